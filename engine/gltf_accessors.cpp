// Accessors read from a glTF buffer, every offset and count checked against the data first.
#include <cstring>

#include "engine/gltf_import_parts.h"

namespace gltf_import {

bool accessorData(const GltfDocument& doc, int32_t index, const Buffer& buffer, uint32_t elementBytes,
                  AccessorData& out) {
    if (index < 0 || uint32_t(index) >= doc.accessors.count) return false;
    const GltfAccessor& a = doc.accessors[uint32_t(index)];
    const GltfBufferView& v = a.view;
    if (uint64_t(v.byteOffset) + v.byteLength > buffer.size) return false;
    // With no element size (no or an unknown type) or no stride, any count would fit the view.
    if (a.count && (a.elementSize == 0 || v.byteStride == 0)) return false;
    if (a.count && uint64_t(a.byteOffset) + uint64_t(a.count - 1) * v.byteStride + elementBytes > v.byteLength)
        return false;
    out.base = a.count ? buffer.data + v.byteOffset + a.byteOffset : buffer.data;
    out.count = a.count;
    out.stride = v.byteStride;
    out.componentType = a.componentType;
    return true;
}

uint32_t readUnsigned(const uint8_t* p, uint32_t componentType) {
    switch (componentType) {
        case 5121:
            return p[0];
        case 5123: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 5125: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default:
            return 0;
    }
}

}  // namespace gltf_import
