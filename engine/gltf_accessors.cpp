// Accessors read from a glTF buffer, every offset and count checked against the data first.
#include <cmath>
#include <cstring>

#include "engine/gltf_import_parts.h"

namespace gltf_import {

namespace {

// Sparse accessors together make at most this many bytes (64 MB): the data costs the file
// nothing when the base is zeros.
constexpr uint64_t kMaxSparseBytes = uint64_t(1) << 26;

// `bytes` bytes at `offset` into the view, or null when they are not all inside it and the buffer.
const uint8_t* viewBytes(const GltfBufferView& v, const Buffer& buffer, uint64_t offset, uint64_t bytes) {
    if (uint64_t(v.byteOffset) + v.byteLength > buffer.size || offset + bytes > v.byteLength) return nullptr;
    return buffer.data + v.byteOffset + offset;
}

}  // namespace

bool resolveSparseAccessors(const GltfDocument& doc, const Buffer& buffer, SparseStore& store) {
    // The cap holds for the file: all of them are counted before any is made, and then made in
    // one block, so that neither a refusal nor the block's growth costs more than the cap.
    uint64_t total = 0;
    for (const GltfAccessor& a : doc.accessors) {
        if (!a.hasSparse) continue;
        const uint64_t bytes = uint64_t(a.count) * a.elementSize;
        if (bytes > kMaxSparseBytes - total) return false;
        total += bytes;
    }
    store.at.resize(doc.accessors.count);
    store.bytes.reserve(uint32_t(total));
    for (uint32_t i = 0; i < doc.accessors.count; i++) {
        const GltfAccessor& a = doc.accessors[i];
        store.at[i] = SparseStore::kNoSparse;
        if (!a.hasSparse) continue;
        const GltfAccessorSparse& s = a.sparse;
        const uint32_t indexSize = s.indicesComponentType == 5121   ? 1
                                   : s.indicesComponentType == 5123 ? 2
                                   : s.indicesComponentType == 5125 ? 4
                                                                    : 0;
        const uint64_t bytes = uint64_t(a.count) * a.elementSize;
        if (!indexSize || !a.elementSize || s.count == 0 || s.count > a.count || !s.indicesViewPresent ||
            !s.valuesViewPresent)
            return false;
        const uint8_t* indices = viewBytes(s.indicesView, buffer, s.indicesByteOffset, uint64_t(s.count) * indexSize);
        const uint8_t* values = viewBytes(s.valuesView, buffer, s.valuesByteOffset, uint64_t(s.count) * a.elementSize);
        if (!indices || !values) return false;
        const uint8_t* base = nullptr;
        if (a.hasView) {
            base = viewBytes(a.view, buffer, a.byteOffset, uint64_t(a.count - 1) * a.view.byteStride + a.elementSize);
            if (!base) return false;
        }
        const uint64_t at = store.bytes.count;
        store.bytes.resize(uint32_t(at + bytes));
        uint8_t* dense = store.bytes.data + at;
        for (uint32_t e = 0; e < a.count; e++) {
            if (base)
                std::memcpy(dense + uint64_t(e) * a.elementSize, base + uint64_t(e) * a.view.byteStride, a.elementSize);
            else
                std::memset(dense + uint64_t(e) * a.elementSize, 0, a.elementSize);
        }
        for (uint32_t k = 0; k < s.count; k++) {
            const uint32_t e = readUnsigned(indices + uint64_t(k) * indexSize, s.indicesComponentType);
            if (e >= a.count) return false;
            std::memcpy(dense + uint64_t(e) * a.elementSize, values + uint64_t(k) * a.elementSize, a.elementSize);
        }
        store.at[i] = at;
    }
    return true;
}

bool accessorData(const GltfDocument& doc, int32_t index, const Buffer& buffer, uint32_t elementBytes,
                  AccessorData& out) {
    if (index < 0 || uint32_t(index) >= doc.accessors.count) return false;
    const GltfAccessor& a = doc.accessors[uint32_t(index)];
    if (a.hasSparse) {
        // Only the whole data made by resolveSparseAccessors is read, never the base alone.
        if (!buffer.sparse || uint32_t(index) >= buffer.sparse->at.count) return false;
        const uint64_t at = buffer.sparse->at[uint32_t(index)];
        if (at == SparseStore::kNoSparse || elementBytes > a.elementSize) return false;
        out.base = buffer.sparse->bytes.data + at;
        out.count = a.count;
        out.stride = a.elementSize;
        out.componentType = a.componentType;
        return true;
    }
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

float readNormalisedComponent(const uint8_t* p, uint32_t componentType) {
    switch (componentType) {
        case 5120:
            return std::fmax(float(int8_t(p[0])) / 127.0f, -1.0f);
        case 5121:
            return float(p[0]) / 255.0f;
        case 5122: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return std::fmax(float(v) / 32767.0f, -1.0f);
        }
        case 5123:
            return float(readUnsigned(p, componentType)) / 65535.0f;
        case 5126: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default:
            return 0.0f;
    }
}

}  // namespace gltf_import
