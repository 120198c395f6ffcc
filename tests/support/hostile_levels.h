// Levels crafted to pass every bounds check and then hurt the game: written slots on the
// block's own structure, an index past a table, an allocation no data fills, collision work no
// step can afford, counts with no cost bound, a mesh that claims data it lacks, texture names
// that leave the data folder or repeat one file. The loader tests and the runs of the game
// under Wine share them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/level.h"

namespace hostile {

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
    uint32_t dataSize() const {
        uint32_t size = 0;
        std::memcpy(&size, file.data(), 4);
        return size;
    }
    // File offset of the first byte after the block and the mesh images: the texture names.
    size_t namesAt() {
        size_t at = 12 + dataSize();
        for (uint32_t k = 0; k < kEntityTypeCount; k++) {
            const EntityType& type = *level().type(k);
            for (uint32_t i = 0; i < type.pickupMeshCount + type.meshCount; i++) {
                uint32_t n = 0;
                std::memcpy(&n, &file[at], 4);
                at += 4 + n;
            }
        }
        return at;
    }
    // Appends bytes to the block in the file (the records found so far keep their offsets);
    // the block offset where they start.
    uint64_t append(const std::string& bytes) {
        const uint32_t at = dataSize(), size = at + uint32_t(bytes.size());
        file.insert(12 + at, bytes);
        std::memcpy(&file[0], &size, 4);
        std::memcpy(&file[4], &size, 4);
        return at;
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

// Placements without triggers whose pickup mesh lies gigabytes past the mesh slots: recycling
// copies it and drawing follows it.
inline std::string levelPickupMeshWithoutTriggers(const std::string& good) {
    LevelBytes b(good);
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        const EntityType& type = *b.level().type(k);
        for (uint32_t i = 0; i < type.placementCount; i++) {
            b.put<uint32_t>(&type.placement(i)->triggerCount, 0);
            b.put<uint32_t>(&type.placement(i)->pickupMesh, 0x20000000);
        }
    }
    return b.file;
}

// The header asks for a 4 GiB block whatever data follows.
inline std::string levelAllocationBeyondData(const std::string& good) {
    std::string bytes = good;
    const uint32_t allocation = 0xFFFFFFFFu;
    std::memcpy(&bytes[4], &allocation, 4);
    return bytes;
}

// Every entity type gets the same `cells` collision cells, each naming all the hulls of type 1:
// the data appended to the block is small, the work of every game step enormous.
inline std::string levelCollisionFanOut(const std::string& good, uint32_t cells = 120000) {
    LevelBytes b(good);
    const EntityType& source = *b.level().type(1);
    const uint64_t hulls = b.offset(follow<ConvexHull>(*follow<int32_t>(source.cellHulls)));
    const uint32_t hullCount = *follow<uint32_t>(source.cellHullCounts);
    const uint64_t at = b.dataSize();
    std::string extra(size_t(cells) * 8, '\0');
    for (uint32_t c = 0; c < cells; c++) {
        const int32_t reference = int32_t(hulls - (at + uint64_t(c) * 4));
        std::memcpy(&extra[size_t(c) * 4], &reference, 4);
        std::memcpy(&extra[size_t(cells + c) * 4], &hullCount, 4);
    }
    b.append(extra);
    const uint32_t grid[3] = {1, 1, cells};
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        const EntityType& type = *b.level().type(k);
        std::memcpy(&b.file[12 + b.offset(type.gridSize)], grid, sizeof grid);
        b.point(type.cellHulls, at);
        b.point(type.cellHullCounts, at + uint64_t(cells) * 4);
    }
    return b.file;
}

// Entity type 0 gets `sprites` palm trees: every piece of it draws them all, every frame.
inline std::string levelManySprites(const std::string& good, uint32_t sprites = 20000) {
    LevelBytes b(good);
    const EntityType& type = *b.level().type(0);
    b.put<uint32_t>(&type.spriteCount, sprites);
    b.point(type.spriteOffsets, b.append(std::string(size_t(sprites) * 12, '\0')));
    return b.file;
}

// ---- counts ------------------------------------------------------------------------------

// Entity types 0 to 12 each get `slots` barrier slots, one shared run of zero offsets: every
// piece recycled draws once per slot.
inline std::string levelBarrierSlots(const std::string& good, uint32_t slots = 100000) {
    LevelBytes b(good);
    const uint64_t at = b.append(std::string(size_t(slots) * 12, '\0'));
    for (uint32_t k = 0; k < 13; k++) {
        const EntityType& type = *b.level().type(k);
        b.put<uint32_t>(&type.barrierSlotCount, slots);
        b.point(type.barrierSlots, at);
    }
    return b.file;
}

// The first river piece, of a type with a pickup, stores a crowd of `people`: the intro draws
// the pieces as stored.
inline std::string levelStoredCrowd(const std::string& good, uint32_t people = 0xFFFFFFFFu) {
    LevelBytes b(good);
    b.put<uint32_t>(&b.level().entity(0)->pickupCount, people);
    return b.file;
}

// Every entity type gets the given length: short pieces are recycled many to a step.
inline std::string levelPieceLength(const std::string& good, float length) {
    LevelBytes b(good);
    for (uint32_t k = 0; k < kEntityTypeCount; k++) b.put<float>(&b.level().type(k)->length, length);
    return b.file;
}

// ---- missing data ------------------------------------------------------------------------

// The first mesh image claims `indices` indices but carries no index block.
inline std::string levelMeshWithoutIndices(const std::string& good, uint32_t indices = 0x10000000u) {
    LevelBytes b(good);
    const size_t image = 12 + b.dataSize() + 4;
    std::memcpy(&b.file[image + 8], &indices, 4);
    const int32_t none = 0;
    std::memcpy(&b.file[image + 16], &none, 4);
    return b.file;
}

// ---- names -------------------------------------------------------------------------------

// The level's texture names replaced by these, in slots of their own; the meshes keep the slot
// numbers they had.
inline std::string levelTextureNames(const std::string& good, const std::vector<std::string>& names) {
    LevelBytes b(good);
    const uint64_t oldSlots = b.offset(b.level().type(0)->meshTexture(0));
    const uint64_t slots = b.append(std::string(names.size() * 12, '\0'));
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        const EntityType& type = *b.level().type(k);
        for (uint32_t i = 0; i < type.meshCount; i++) {
            const int32_t& reference = follow<int32_t>(type.meshTextures)[i];
            if (reference) b.point(reference, slots + (b.offset(follow<Texture>(reference)) - oldSlots));
        }
    }
    std::string section;
    for (const std::string& name : names) {
        const uint32_t n = uint32_t(name.size());
        section.append(reinterpret_cast<const char*>(&n), 4).append(name);
    }
    b.file.replace(b.namesAt(), std::string::npos, section);
    const uint32_t count = uint32_t(names.size());
    std::memcpy(&b.file[8], &count, 4);
    return b.file;
}

// Spellings that Windows resolves to a device whatever folder they lie in: spaces and dots
// before one or more extensions, any case, the superscript digits of COM and LPT, the console's
// own names. Each is a file name to put after a folder. The spellings of COM and LPT with the
// given port digit are those that hostile::DeviceWatch can take under Wine.
inline std::vector<std::string> deviceSpellings(char port = '9') {
    const std::string com = std::string("COM") + port, lpt = std::string("LPT") + port;
    return {"AUX .png",
            "COM1 .png",
            "COM1  .png",
            "AUX .tar.png",
            "aux.png",
            "Nul. .png",
            "NUL .png",
            "prn .bmp",
            "con.a.b.c.png",
            "LPT1 .png",
            "lpt0.png",
            "COM\xC2\xB9 .png",
            "LPT\xC2\xB3.png",
            "CONIN$ .png",
            "conout$  .x.png",
            "CONOUT$.png",
            "AUX .png/x.png",
            lpt + " .png",
            "lpt" + std::string(1, port) + "  .tar.png",
            "Com" + std::string(1, port) + ". .png",
            com + ".x.png",
            com + " .png/x.png"};
}

// True for the spellings of NUL and of COM and LPT with the given port digit: a test under Wine
// may let a faulty loader open them (NUL reads nothing, hostile::DeviceWatch takes the others),
// never the machine's own ports.
inline bool deviceSafeUnderWine(const std::string& spelling, char port = '9') {
    std::string stem = spelling.substr(0, 4);
    for (char& c : stem) c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
    return stem.compare(0, 3, "NUL") == 0 || stem == std::string("COM") + port || stem == std::string("LPT") + port;
}

// count spellings of the path that differ only in the case of its letters after the data
// folder ("data/Ombrin/"), the first one as given.
inline std::vector<std::string> caseVariants(const std::string& path, uint32_t count) {
    std::vector<std::string> out;
    const size_t from = path.find('/', path.find('/') + 1) + 1;
    for (uint32_t v = 0; v < count; v++) {
        std::string name = path;
        uint32_t bits = v;
        for (size_t i = from; i < name.size(); i++) {
            const bool letter = (name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z');
            if (!letter) continue;
            if (bits & 1) name[i] = char(name[i] ^ 0x20);
            bits >>= 1;
        }
        out.push_back(name);
    }
    return out;
}

// A name of exactly `length` bytes (at least target's + 5) that climbs into folders and back
// out of them after the folder's prefix, and collapses to target.
inline std::string climbingName(const std::string& target, size_t length) {
    const size_t prefix = target.find('/', target.find('/') + 1) + 1;  // "data/Ombrin/"
    std::string climbs;
    size_t left = length - target.size();
    for (; left >= 10; left -= 5) climbs += "x/../";
    climbs += std::string(left - 4, 'x') + "/../";
    return target.substr(0, prefix) + climbs + target.substr(prefix);
}

}  // namespace hostile
