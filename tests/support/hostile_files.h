// Files crafted to pass a loader's first checks and then hurt the game: a level whose written
// slots lie on its own structure, images and models that ask for gigabytes. The loader tests
// and the runs of the game under Wine share them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gltf_fixtures.h"
#include "game/level.h"

#ifdef _WIN32
#include <psapi.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace hostile {

// ---- level ------------------------------------------------------------------------------

// The level file with its LevelData copied to an aligned block, to find fields by their records.
struct LevelBytes {
    std::string file;
    std::vector<uint32_t> words;

    explicit LevelBytes(const std::string& bytes) : file(bytes) {
        uint32_t dataSize = 0;
        std::memcpy(&dataSize, file.data(), 4);
        words.resize(dataSize / 4 + 1);
        std::memcpy(words.data(), file.data() + 12, dataSize);
    }
    LevelData& level() { return *reinterpret_cast<LevelData*>(words.data()); }
    uint64_t offset(const void* field) const {
        return uint64_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(words.data()));
    }
    template <typename T>
    void put(const void* field, T value) {
        std::memcpy(&file[12 + offset(field)], &value, sizeof value);
    }
    // Points the reference in the file at the block offset target.
    void point(const int32_t& reference, uint64_t target) {
        put<int32_t>(&reference, int32_t(target - offset(&reference)));
    }
};

// The bank pieces start on the block's header: a new game overwrites the entity count.
inline std::string levelSceneryOverHeader(const std::string& good) {
    LevelBytes b(good);
    b.point(b.level().scenery, 0);
    return b.file;
}

// The Texture slots lie on entity type 1: loading the textures rewrites its counts.
inline std::string levelTextureSlotsOnTypeOne(const std::string& good) {
    LevelBytes b(good);
    b.point(*follow<int32_t>(b.level().type(0)->meshTextures), b.offset(b.level().type(1)));
    return b.file;
}

// A placement without triggers whose pickup mesh does not exist: recycling copies it.
inline std::string levelPickupMeshWithoutTriggers(const std::string& good) {
    LevelBytes b(good);
    const PickupPlacement& placement = *b.level().type(0)->placement(0);
    b.put<uint32_t>(&placement.triggerCount, 0);
    b.put<uint32_t>(&placement.pickupMesh, 1000000);
    return b.file;
}

// The header asks for a 4 GiB block whatever data follows.
inline std::string levelAllocationBeyondData(const std::string& good) {
    std::string bytes = good;
    const uint32_t allocation = 0xFFFFFFFFu;
    std::memcpy(&bytes[4], &allocation, 4);
    return bytes;
}

// Entity type 1 gets `cells` collision cells, every one naming all of the type's hulls: the
// data appended to the block is small, the work of every game step enormous.
inline std::string levelCollisionFanOut(const std::string& good, uint32_t cells = 30000) {
    LevelBytes b(good);
    EntityType& type = *b.level().type(1);
    const uint64_t hulls = b.offset(follow<ConvexHull>(*follow<int32_t>(type.cellHulls)));
    const uint32_t hullCount = *follow<uint32_t>(type.cellHullCounts);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, good.data(), 4);
    std::string extra(size_t(cells) * 8, '\0');
    for (uint32_t c = 0; c < cells; c++) {
        const uint64_t at = dataSize + uint64_t(c) * 4;
        const int32_t reference = int32_t(hulls - at);
        std::memcpy(&extra[size_t(c) * 4], &reference, 4);
        std::memcpy(&extra[size_t(cells + c) * 4], &hullCount, 4);
    }
    const uint32_t grid[3] = {1, 1, cells};
    std::memcpy(&b.file[12 + b.offset(type.gridSize)], grid, sizeof grid);
    b.put<int32_t>(&type.cellHulls, int32_t(dataSize - b.offset(&type.cellHulls)));
    b.put<int32_t>(&type.cellHullCounts, int32_t(dataSize + cells * 4 - b.offset(&type.cellHullCounts)));
    const uint32_t newSize = dataSize + uint32_t(extra.size());
    std::memcpy(&b.file[0], &newSize, 4);
    std::memcpy(&b.file[4], &newSize, 4);
    return b.file.substr(0, 12 + dataSize) + extra + b.file.substr(12 + dataSize);
}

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

// A skinned triangle with `clips` animations that share one input of `keys` key times.
inline std::string glbManyLongClips(uint32_t clips, uint32_t keys) {
    RigFixture rig;
    std::vector<float> times(keys);
    for (uint32_t k = 0; k < keys; k++) times[k] = float(k) / float(keys);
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

// ---- memory -----------------------------------------------------------------------------

// The most memory the process has held resident so far, in bytes.
inline uint64_t peakResidentBytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    using Query = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    if (!query || !query(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
#endif
}

}  // namespace hostile
