// Files crafted to pass a loader's first checks and then hurt the game: images and models that
// ask for gigabytes (levels: hostile_levels.h). The loader tests and the runs of the game under
// Wine share them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gltf_fixtures.h"

namespace hostile {

// ---- PNG --------------------------------------------------------------------------------

inline std::string pngChunk(const char* type, const std::string& data, uint32_t claimedLength) {
    std::string out;
    for (int i = 3; i >= 0; i--) out += char(claimedLength >> (8 * i));
    out += std::string(type, 4) + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    for (int i = 3; i >= 0; i--) out += char(crc >> (8 * i));
    return out;
}

inline std::string pngHeader(uint32_t width, uint32_t height) {
    std::string ihdr;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; i--) ihdr += char(v >> (8 * i));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr, 13);
}

// 45 bytes: a 1 x 1 image, then a text chunk that claims 0x7FFFFFF0 bytes.
inline std::string pngHugeTextChunk() {
    std::string out = pngHeader(1, 1);
    const uint32_t length = 0x7FFFFFF0u;
    for (int i = 3; i >= 0; i--) out += char(length >> (8 * i));
    return out + "tEXtabcd";
}

// 45 bytes: a 16384 x 16384 RGBA header and an empty data chunk.
inline std::string pngHeaderOnly() {
    return pngHeader(16384, 16384) + pngChunk("IDAT", "", 0);
}

// A side x side RGBA image of zeros: a few kilobytes that decode to side x side x 4 bytes. Each
// row names the given filter; the Paeth filter (4) makes decoding slowest.
inline std::string pngBomb(uint32_t side, uint8_t rowFilter = 0) {
    std::vector<uint8_t> rows(size_t(side) * (1 + size_t(side) * 4), 0);
    for (size_t row = 0; row < side; row++) rows[row * (1 + size_t(side) * 4)] = rowFilter;
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, rows.data(), uLong(rows.size()), 9);
    packed.resize(packedSize);
    return pngHeader(side, side) + pngChunk("IDAT", packed, uint32_t(packed.size())) + pngChunk("IEND", "", 0);
}

// ---- BMP --------------------------------------------------------------------------------

// A 16-bit BMP of side x side, 2 bytes a pixel in the file and 4 once uploaded, followed by
// `pixelBytes` bytes of its pixels (side x side x 2 for the whole image).
inline std::string bmp16(uint32_t side, size_t pixelBytes) {
    std::string out = "BM";
    auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    u32(uint32_t(54 + pixelBytes));
    u32(0);
    u32(54);
    u32(40);
    u32(side);
    u32(side);
    u32(1 | 16u << 16);                  // one plane, 16 bits
    for (int i = 0; i < 6; i++) u32(0);  // no compression, size from the sides, no palette
    out.resize(out.size() + pixelBytes, '\x55');
    return out;
}

// ---- glTF -------------------------------------------------------------------------------

inline std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A skinned triangle whose index accessor has no type over 4 bytes: every count fits.
inline std::string glbUntypedIndices(uint32_t count) {
    RigFixture rig;
    rig.f.add(std::vector<uint32_t>{0}, 5125, "SCALAR", 1);
    rig.f.accessors += ",{\"bufferView\":" + std::to_string(rig.f.viewCount - 1) +
                       ",\"componentType\":5125,\"count\":" + std::to_string(count) + "}";
    rig.idx = rig.f.accessorCount++;
    return text(rig.f.glb(rig.rest()));
}

// A skinned triangle drawn with `mode` (4 list, 5 strip, 6 fan) through `count` one-byte
// indices that are all zeros but one sparse substitution: a few kilobytes whatever the count.
inline std::string glbSparseIndices(int mode, uint32_t count) {
    RigFixture rig;
    const uint8_t zero = 0;
    const int at = rig.f.view(&zero, 1), value = rig.f.view(&zero, 1);
    rig.f.accessors +=
        ",{\"componentType\":5121,\"count\":" + std::to_string(count) +
        ",\"type\":\"SCALAR\",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" + std::to_string(at) +
        ",\"componentType\":5121},\"values\":{\"bufferView\":" + std::to_string(value) + "}}}";
    rig.idx = rig.f.accessorCount++;
    std::string rest = rig.rest();
    const std::string indices = "\"indices\":";
    rest.insert(rest.find(indices), "\"mode\":" + std::to_string(mode) + ",");
    return text(rig.f.glb(rest));
}

// A skinned triangle with `clips` animations that share one input of `keys` key times.
inline std::string glbManyLongClips(uint32_t clips, uint32_t keys) {
    RigFixture rig;
    std::vector<float> times(keys);
    for (uint32_t k = 0; k < keys; k++) times[k] = float(k) / 30.0f;
    const int input = rig.times(times);
    const int output = rig.f.add(std::vector<float>{0, 0, 0, 1}, 5126, "VEC4", 4);
    for (uint32_t a = 0; a < clips; a++) {
        if (a) rig.animations += ",";
        rig.animations += "{\"samplers\":[{\"input\":" + std::to_string(input) +
                          ",\"output\":" + std::to_string(output) +
                          "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}]}";
    }
    return text(rig.f.glb(rig.rest()));
}

}  // namespace hostile
