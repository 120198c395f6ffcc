// The level loader: the generated level loads whole; truncated and damaged files are refused
// before anything reaches the backend, and nothing is read outside the file or the block.
#include "game/level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "engine/files.h"
#include "support/hostile_files.h"
#include "support/hostile_levels.h"
#include "support/recording_renderer.h"
#include "support/test_files.h"

namespace {

const char* const kLevel = "data/Ombrin/level";

std::string readAll(const char* path) {
    const uint32_t size = getFileSize(path);
    char* data = static_cast<char*>(readFile(path, nullptr, 0));
    std::string bytes(data ? data : "", data ? size : 0);
    std::free(data);
    return bytes;
}

// The file's LevelData, copied to an aligned block so that the tests can walk it.
struct Parsed {
    std::string file;
    uint8_t* block;
    explicit Parsed(const std::string& bytes) : file(bytes) {
        uint32_t dataSize;
        std::memcpy(&dataSize, file.data(), 4);
        block = static_cast<uint8_t*>(std::malloc(dataSize));
        std::memcpy(block, file.data() + 12, dataSize);
    }
    ~Parsed() { std::free(block); }
    LevelData& level() { return *reinterpret_cast<LevelData*>(block); }
    // File offset of a field inside the block.
    size_t at(const void* field) const { return 12 + size_t(static_cast<const uint8_t*>(field) - block); }
};

// Each test writes its own fixture: tests run in parallel processes in one folder.
uint8_t* loadBytes(const std::string& bytes) {
    const std::string name = std::string("level_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    writeFixture(name, bytes);
    return loadLevel(name.c_str());
}

template <typename T>
void put(std::string& bytes, size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof value);
}

TEST(Level, GeneratedLevelLoadsWithItsMeshesAndTextures) {
    recording::reset();
    uint8_t* block = loadLevel(kLevel);
    ASSERT_NE(block, nullptr);
    LevelData& level = *reinterpret_cast<LevelData*>(block);
    EXPECT_GE(level.entityCount, 6u);
    EXPECT_EQ(level.sceneryCount, level.entityCount);
    uint32_t meshes = 0;
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        EntityType& type = *level.type(k);
        meshes += type.meshCount + type.pickupMeshCount;
        for (uint32_t i = 0; i < type.meshCount; i++) {
            EXPECT_NE(type.mesh(i)->vertexBuffer, kInvalidId);
            ASSERT_NE(type.meshTexture(i), nullptr);
            EXPECT_NE(type.meshTexture(i)->id, kInvalidId);
        }
    }
    EXPECT_EQ(recording::callsTo("createVertexInputBufferInRenderer").size(), meshes);
    // Texture slot 0 is where type 0's first mesh texture points.
    EXPECT_EQ(recording::callsTo("uploadTextureInRenderer").size(), 2u);
    std::free(block);
}

TEST(Level, MissingFileAndEveryTruncationAreRefusedWithNothingUploaded) {
    EXPECT_EQ(loadLevel("data/Ombrin/no-such-level"), nullptr);
    const std::string good = readAll(kLevel);
    ASSERT_GT(good.size(), 1000u);
    recording::reset();
    // Every short prefix, then a sample across the mesh and name sections.
    for (size_t n = 0; n < good.size(); n += n < 64 ? 1 : 61) {
        uint8_t* block = loadBytes(good.substr(0, n));
        EXPECT_EQ(block, nullptr) << "prefix of " << n << " bytes";
        std::free(block);
    }
    EXPECT_EQ(loadBytes(good.substr(0, good.size() - 1)), nullptr);
    EXPECT_TRUE(recording::calls().empty());
}

// Levels that pass every bounds check but let the loader or the game rewrite the structure
// they read, index past a table, allocate what no data fills, or cost seconds per step.
TEST(Level, HostileLevelsAreRefusedWithNothingUploaded) {
    const std::string good = readAll(kLevel);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bank pieces over the header", hostile::levelSceneryOverHeader(good)},
        {"texture slots on entity type 1", hostile::levelTextureSlotsOnTypeOne(good)},
        {"pickup mesh out of range without triggers", hostile::levelPickupMeshWithoutTriggers(good)},
        {"allocation beyond the data", hostile::levelAllocationBeyondData(good)},
        {"collision cells fanning out to all hulls", hostile::levelCollisionFanOut(good)},
        {"palm trees beyond any frame", hostile::levelManySprites(good)},
    };
    recording::reset();
    for (const auto& c : cases) {
        uint8_t* block = loadBytes(c.bytes);
        EXPECT_EQ(block, nullptr) << c.name;
        std::free(block);
    }
    EXPECT_TRUE(recording::calls().empty());
    // The same fan-out over a few cells, and a few more palms, make levels like any other.
    for (const std::string& fine : {hostile::levelCollisionFanOut(good, 4), hostile::levelManySprites(good, 40)}) {
        uint8_t* block = loadBytes(fine);
        EXPECT_NE(block, nullptr);
        std::free(block);
    }
}

// Each check with a pair of levels that differ only in the fault it looks for: the faulty one is
// refused with nothing uploaded, its twin loads.
TEST(Level, EachCheckRefusesItsFaultAndLetsItsTwinLoad) {
    const std::string good = readAll(kLevel);
    struct Row {
        const char* fault;
        std::function<void(hostile::LevelBytes&, bool faulty)> make;
    };
    const Row rows[] = {
        {"palm offsets starting inside the block and ending past it",
         [](hostile::LevelBytes& b, bool faulty) {
             const EntityType& type = *b.level().type(14);
             b.put<uint32_t>(&type.spriteCount, 2);
             b.point(type.spriteOffsets, b.append(std::string(faulty ? 12 : 24, '\0')));
         }},
        {"no bank pieces",
         [](hostile::LevelBytes& b, bool faulty) { b.put<uint32_t>(&b.level().sceneryCount, faulty ? 0 : 1); }},
        {"an earlier face ring ending past the vertices, the last one inside",
         [](hostile::LevelBytes& b, bool faulty) {
             const ConvexHull& hull = *b.level().type(0)->cellHull(0, 0);
             const uint32_t ends[6] = {faulty ? 30u : 4u, 8, 12, 16, 20, 24};
             std::string rings(sizeof ends + 24 * sizeof(Vector3), '\0');
             std::memcpy(&rings[0], ends, sizeof ends);
             const uint64_t at = b.append(rings);
             b.point(hull.faceEndsOffset, at);
             b.point(hull.verticesOffset, at + sizeof ends);
         }},
        {"a hull with more planes than a step's scratch holds",
         [](hostile::LevelBytes& b, bool faulty) {
             // One river piece leaves the collision budget room for the largest hull.
             b.put<uint32_t>(&b.level().entityCount, 1);
             const ConvexHull& hull = *b.level().type(0)->cellHull(0, 0);
             const uint32_t planes = faulty ? 257 : 256;
             const uint64_t at = b.append(std::string(planes * 2 * sizeof(Vector3), '\0'));
             b.put<uint32_t>(&hull.planeCount, planes);
             b.point(hull.normalsOffset, at);
             b.point(hull.pointsOffset, at + planes * sizeof(Vector3));
         }},
        {"a mesh texture between two texture slots",
         [](hostile::LevelBytes& b, bool faulty) {
             const uint64_t slots = b.offset(b.level().type(0)->meshTexture(0));
             b.point(*follow<int32_t>(b.level().type(5)->meshTextures), slots + (faulty ? 4 : sizeof(Texture)));
         }},
        {"palm offsets off the 4-byte grid",
         [](hostile::LevelBytes& b, bool faulty) {
             const EntityType& type = *b.level().type(0);
             b.point(type.spriteOffsets, b.offset(type.spriteOffset(0)) + (faulty ? 2 : 4));
         }},
    };
    for (const Row& row : rows) {
        for (const bool faulty : {true, false}) {
            hostile::LevelBytes bytes(good);
            row.make(bytes, faulty);
            recording::reset();
            uint8_t* block = loadBytes(bytes.file);
            EXPECT_EQ(block == nullptr, faulty) << row.fault << (faulty ? "" : ", the twin");
            if (faulty) {
                EXPECT_TRUE(recording::calls().empty()) << row.fault;
            }
            std::free(block);
        }
    }
}

// The collision budget holds for a whole step, both passes over every piece: the largest fan-out
// of collision cells that loads costs a step at most the budget, more than half of it, and one
// cell more is refused.
TEST(Level, TheCollisionBudgetCountsBothPassesOfAStep) {
    const std::string good = readAll(kLevel);
    uint32_t textureCount = 0;
    std::memcpy(&textureCount, good.data() + 8, 4);
    const auto fits = [&](uint32_t cells, uint64_t& work) {
        hostile::LevelBytes b(hostile::levelCollisionFanOut(good, cells));
        return validateLevelData(reinterpret_cast<const uint8_t*>(b.words.data()), b.dataSize(), textureCount, &work);
    };
    uint64_t work = 0;
    uint32_t fitting = 4, refused = 120000;
    ASSERT_TRUE(fits(fitting, work));
    ASSERT_FALSE(fits(refused, work));
    while (refused - fitting > 1) {
        const uint32_t cells = (fitting + refused) / 2;
        (fits(cells, work) ? fitting : refused) = cells;
    }
    ASSERT_TRUE(fits(fitting, work));
    EXPECT_LE(work, kMaxCollisionWork) << fitting << " cells";
    EXPECT_GT(work, kMaxCollisionWork / 2) << fitting << " cells";
}

TEST(Level, GeneratedLevelStaysFarBelowTheCollisionBudget) {
    Parsed parsed(readAll(kLevel));
    uint32_t dataSize = 0, textureCount = 0;
    std::memcpy(&dataSize, parsed.file.data(), 4);
    std::memcpy(&textureCount, parsed.file.data() + 8, 4);
    uint64_t work = 0;
    ASSERT_TRUE(validateLevelData(parsed.block, dataSize, textureCount, &work));
    EXPECT_GT(work, 0u);
    EXPECT_LT(work * 100, kMaxCollisionWork) << work;
}

TEST(Level, AllocationSmallerThanTheDataStillHoldsIt) {
    std::string bytes = readAll(kLevel);
    put<uint32_t>(bytes, 4, 0);
    uint8_t* block = loadBytes(bytes);
    EXPECT_NE(block, nullptr);
    std::free(block);
}

TEST(Level, DamagedBlocksAreRefused) {
    const std::string good = readAll(kLevel);
    struct Case {
        const char* name;
        std::function<void(Parsed&, std::string&)> damage;
    };
    const Case cases[] = {
        {"data size past the file", [](Parsed&, std::string& b) { put<uint32_t>(b, 0, uint32_t(b.size())); }},
        {"no entities", [](Parsed& p, std::string& b) { put<uint32_t>(b, p.at(&p.level().entityCount), 0); }},
        {"entity count past the block",
         [](Parsed& p, std::string& b) { put<uint32_t>(b, p.at(&p.level().entityCount), 1000000); }},
        {"entity types before the block",
         [](Parsed& p, std::string& b) { put<int32_t>(b, p.at(&p.level().entityTypes), -1000); }},
        {"misaligned scenery",
         [](Parsed& p, std::string& b) { put<int32_t>(b, p.at(&p.level().scenery), p.level().scenery + 2); }},
        {"entity type 15", [](Parsed& p, std::string& b) { put<uint32_t>(b, p.at(&p.level().entity(0)->type), 15); }},
        {"65 barriers",
         [](Parsed& p, std::string& b) { put<uint32_t>(b, p.at(&p.level().entity(2)->barrierCount), 65); }},
        {"empty successor list",
         [](Parsed& p, std::string& b) { put<uint32_t>(b, p.at(&p.level().successorList(4)->count), 0); }},
        {"successor type 15",
         [](Parsed& p, std::string& b) {
             const SuccessorList& list = *p.level().successorList(0);
             put<uint32_t>(b, p.at(follow<uint32_t>(list.types)), 15);
         }},
        {"hull with 257 planes",
         [](Parsed& p, std::string& b) {
             put<uint32_t>(b, p.at(&p.level().type(0)->cellHull(0, 0)->planeCount), kMaxHullPlanes + 1);
         }},
        {"hull normals past the block",
         [](Parsed& p, std::string& b) {
             put<int32_t>(b, p.at(&p.level().type(0)->cellHull(0, 0)->normalsOffset), 1 << 30);
         }},
        {"collision grid too large",
         [](Parsed& p, std::string& b) { put<uint32_t>(b, p.at(&p.level().type(1)->gridSize[2]), 1u << 20); }},
        {"pickup mesh out of range",
         [](Parsed& p, std::string& b) {
             EntityType& t = *p.level().type(0);
             put<uint32_t>(b, p.at(&follow<PickupPlacement>(t.placements)->pickupMesh), t.pickupMeshCount);
         }},
        {"trigger hulls past the block",
         [](Parsed& p, std::string& b) {
             EntityType& t = *p.level().type(0);
             put<uint32_t>(b, p.at(&follow<PickupPlacement>(t.placements)->triggerCount), 100000);
         }},
        {"zero length", [](Parsed& p, std::string& b) { put<float>(b, p.at(&p.level().type(3)->length), 0.0f); }},
        {"mesh texture outside the block",
         [](Parsed& p, std::string& b) {
             put<int32_t>(b, p.at(follow<int32_t>(p.level().type(5)->meshTextures)), -(1 << 28));
         }},
        {"texture slots past the block", [](Parsed&, std::string& b) { put<uint32_t>(b, 8, 100000); }},
        {"mesh image larger than the file",
         [](Parsed& p, std::string& b) {
             uint32_t dataSize;
             std::memcpy(&dataSize, b.data(), 4);
             put<uint32_t>(b, 12 + dataSize, 1u << 30);
             (void)p;
         }},
    };
    recording::reset();
    for (const Case& c : cases) {
        std::string bytes = good;
        Parsed parsed(good);
        c.damage(parsed, bytes);
        uint8_t* block = loadBytes(bytes);
        EXPECT_EQ(block, nullptr) << c.name;
        std::free(block);
    }
    EXPECT_TRUE(recording::calls().empty());
}

}  // namespace
