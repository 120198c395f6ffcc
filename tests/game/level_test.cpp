// The level loader: the generated level loads whole; truncated and damaged files are refused
// before anything reaches the backend, and nothing is read outside the file or the block.
#include "game/level.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/files.h"
#include "support/hostile_files.h"
#include "support/hostile_levels.h"
#include "support/image_fixtures.h"
#ifdef _WIN32
#include "support/hostile_devices.h"
#endif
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

// The bytes of a record.
template <typename T>
std::string bytesOf(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Texture slots moved to block offset at; every mesh texture but the one that locates the slots
// (type 0's first) is cleared, so that only the slots' place can refuse the level.
void moveTextureSlots(hostile::LevelBytes& b, uint64_t at) {
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        const EntityType& type = *b.level().type(k);
        for (uint32_t i = 0; i < type.meshCount; i++) b.put<int32_t>(follow<int32_t>(type.meshTextures) + i, 0);
    }
    b.point(*follow<int32_t>(b.level().type(0)->meshTextures), at);
}

// River piece 4 stored with a crowd on type 0's placement, its pickup mesh and trigger count
// raised by the given amounts.
void storeCrowd(hostile::LevelBytes& b, uint32_t extraMesh, uint32_t extraTriggers) {
    LevelEntity& piece = *b.level().entity(4);
    const PickupPlacement& placement = *b.level().type(0)->placement(0);
    b.put<uint32_t>(&piece.type, 0);
    b.put<uint32_t>(&piece.pickupCount, 5);
    b.put<uint32_t>(&piece.firstTrigger, placement.firstTrigger);
    b.put<uint32_t>(&piece.triggerCount, placement.triggerCount + extraTriggers);
    b.put<uint32_t>(&piece.pickupMesh, placement.pickupMesh + extraMesh);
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
        {"a block shorter than its header",
         [](hostile::LevelBytes& b, bool faulty) {
             const uint32_t size = faulty ? 20 : b.dataSize();
             std::memcpy(&b.file[0], &size, 4);
             std::memcpy(&b.file[4], &size, 4);
         }},
        {"river pieces starting inside the block and ending past it",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().entities, b.append(std::string((faulty ? 1 : 10) * sizeof(LevelEntity), '\0')));
             b.put<uint32_t>(&b.level().entityCount, 10);
         }},
        {"barrier slots larger than the whole block, after everything written",
         [](hostile::LevelBytes& b, bool faulty) {
             const EntityType& type = *b.level().type(14);
             b.put<uint32_t>(&type.barrierSlotCount, faulty ? 1u << 20 : 2);
             b.point(type.barrierSlots, b.append(std::string(24, '\0')));
         }},
        {"placements past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             const EntityType& type = *b.level().type(1);
             b.point(type.placements,
                     b.append(faulty ? std::string(8, '\0') : std::string(bytesOf(*type.placement(0)))));
         }},
        {"mesh slots past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().type(3)->meshes, b.append(std::string(faulty ? 8 : 16, '\0')));
         }},
        {"pickup mesh slots on the river pieces",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().type(0)->pickupMeshes,
                     faulty ? b.offset(b.level().entity(0)) : b.append(std::string(8, '\0')));
         }},
        {"mesh slots on another type's",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().type(3)->meshes,
                     faulty ? b.offset(b.level().type(4)->mesh(0)) : b.append(std::string(16, '\0')));
         }},
        {"texture slots on the header",
         [](hostile::LevelBytes& b, bool faulty) {
             moveTextureSlots(b, faulty ? 0 : b.append(std::string(24, '\0')));
         }},
        {"texture slots on entity type 2",
         [](hostile::LevelBytes& b, bool faulty) {
             moveTextureSlots(b, faulty ? b.offset(b.level().type(2)) : b.append(std::string(24, '\0')));
         }},
        {"texture slots on mesh slots",
         [](hostile::LevelBytes& b, bool faulty) {
             moveTextureSlots(b, faulty ? b.offset(b.level().type(1)->mesh(0)) : b.append(std::string(24, '\0')));
         }},
        {"texture slots found through no mesh of entity type 0",
         [](hostile::LevelBytes& b, bool faulty) {
             if (!faulty) return;
             // Type 0 keeps its pickup mesh image and loses its mesh and that mesh's image.
             b.put<uint32_t>(&b.level().type(0)->meshCount, 0);
             const size_t images = 12 + size_t(b.dataSize());
             uint32_t pickupImage = 0, meshImage = 0;
             std::memcpy(&pickupImage, &b.file[images], 4);
             std::memcpy(&meshImage, &b.file[images + 4 + pickupImage], 4);
             b.file.erase(images + 4 + pickupImage, 4 + size_t(meshImage));
         }},
        {"no texture slot reference with textures to load",
         [](hostile::LevelBytes& b, bool faulty) {
             if (faulty) b.put<int32_t>(follow<int32_t>(b.level().type(0)->meshTextures), 0);
         }},
        {"successor lists far past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             if (faulty) b.point(b.level().successors, b.dataSize() + 1000);
         }},
        {"texture references of entity type 0 far past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             if (faulty) b.point(b.level().type(0)->meshTextures, b.dataSize() + 1000);
         }},
        {"a successor table past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             const SuccessorList& list = *b.level().successorList(4);
             b.point(list.types, b.append(std::string((faulty ? 1 : list.count) * sizeof(uint32_t), '\0')));
         }},
        {"a length that is not a number",
         [](hostile::LevelBytes& b, bool faulty) {
             b.put<float>(&b.level().type(3)->length, faulty ? std::nanf("") : 14.0f);
         }},
        {"a length below 0.001",
         [](hostile::LevelBytes& b, bool faulty) {
             // One piece in each chain, so that what pieces this short cost a step stays in budget.
             b.put<uint32_t>(&b.level().entityCount, 1);
             b.put<uint32_t>(&b.level().sceneryCount, 1);
             b.put<float>(&b.level().type(3)->length, faulty ? 0.0009f : 0.001f);
         }},
        {"a length above a million",
         [](hostile::LevelBytes& b, bool faulty) { b.put<float>(&b.level().type(3)->length, faulty ? 1.1e6f : 1e6f); }},
        {"a collision cell table far past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             if (faulty) b.point(b.level().type(2)->cellHulls, b.dataSize() + 1000);
         }},
        {"texture references past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().type(5)->meshTextures, b.append(std::string(faulty ? 4 : 8, '\0')));
         }},
        {"a mesh texture just past the texture slots",
         [](hostile::LevelBytes& b, bool faulty) {
             const uint64_t slots = b.offset(b.level().type(0)->meshTexture(0));
             b.point(*follow<int32_t>(b.level().type(5)->meshTextures), slots + (faulty ? 2 : 1) * sizeof(Texture));
         }},
        {"a mesh texture starting before the texture slots",
         [](hostile::LevelBytes& b, bool faulty) {
             const uint64_t slots = b.offset(b.level().type(0)->meshTexture(0));
             b.point(*follow<int32_t>(b.level().type(5)->meshTextures), faulty ? slots - 4 : slots);
         }},
        {"a river piece at a position that is not a number",
         [](hostile::LevelBytes& b, bool faulty) {
             b.put<float>(&b.level().entity(4)->position.x, faulty ? std::nanf("") : 5.0f);
         }},
        {"a stored crowd with a pickup mesh its type lacks",
         [](hostile::LevelBytes& b, bool faulty) { storeCrowd(b, faulty ? 1 : 0, 0); }},
        {"a stored crowd with triggers its type lacks",
         [](hostile::LevelBytes& b, bool faulty) { storeCrowd(b, 0, faulty ? 1 : 0); }},
        {"a bank piece of type 15",
         [](hostile::LevelBytes& b, bool faulty) {
             b.put<uint32_t>(&b.level().sceneryEntry(3)->type, faulty ? 15 : 14);
         }},
        {"hull plane points past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().type(0)->cellHull(0, 0)->pointsOffset, b.append(std::string(faulty ? 60 : 72, '\0')));
         }},
        {"face ring ends past the block",
         [](hostile::LevelBytes& b, bool faulty) {
             b.point(b.level().type(0)->cellHull(0, 0)->faceEndsOffset, b.append(std::string(faulty ? 20 : 24, '\0')));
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

struct LevelCase {
    const char* name;
    std::string bytes;
    bool loads;
};

// Each case loads with the level's two textures, or is refused with nothing uploaded.
void expectLoads(const std::vector<LevelCase>& cases) {
    for (const LevelCase& c : cases) {
        recording::reset();
        uint8_t* block = loadBytes(c.bytes);
        EXPECT_EQ(block != nullptr, c.loads) << c.name;
        EXPECT_EQ(recording::callsTo("uploadTextureInRenderer").size(), block ? 2u : 0u) << c.name;
        if (!block) {
            EXPECT_TRUE(recording::calls().empty()) << c.name;
        }
        std::free(block);
    }
}

// Counts that cost every step or every frame in proportion: small ones load, those beyond what a
// step or a frame may cost are refused before anything reaches the backend.
TEST(LevelCosts, CountsBeyondAStepOrAFrameAreRefusedAndSmallOnesLoad) {
    const std::string good = readAll(kLevel);
    expectLoads({
        {"13 types with 100,000 barrier slots", hostile::levelBarrierSlots(good), false},
        {"13 types with 40 barrier slots", hostile::levelBarrierSlots(good, 40), true},
        {"a stored crowd of 2^32 - 1", hostile::levelStoredCrowd(good), false},
        {"a stored crowd of 65", hostile::levelStoredCrowd(good, kMaxCrowd + 1), false},
        {"a stored crowd of 64", hostile::levelStoredCrowd(good, kMaxCrowd), true},
        {"pieces 0.001 long", hostile::levelPieceLength(good, 0.001f), false},
        {"pieces 0.5 long", hostile::levelPieceLength(good, 0.5f), true},
    });
}

TEST(LevelCosts, GeneratedLevelLoadsFarBelowEveryBudget) {
    Parsed parsed(readAll(kLevel));
    uint32_t dataSize = 0, textureCount = 0;
    std::memcpy(&dataSize, parsed.file.data(), 4);
    std::memcpy(&textureCount, parsed.file.data() + 8, 4);
    LevelCosts costs;
    ASSERT_TRUE(validateLevelData(parsed.block, dataSize, textureCount, nullptr, &costs));
    EXPECT_LT(costs.recycleWork * 20, kMaxRecycleWork) << costs.recycleWork;
    EXPECT_LT(costs.draws * 10, uint64_t(1) << 14) << costs.draws;
    EXPECT_LT(costs.crowdDraws * 10, kMaxCrowdDraws) << costs.crowdDraws;
    EXPECT_LT(textureCount * 100, kMaxLevelTextures);
}

// The shape of a level for the budget rows: its piece counts, the draws of its costliest type
// (palm trees on type 14), and the barrier slots and length of one type.
struct Shape {
    uint32_t river, bank;
    uint32_t typeDraws = 0;  // 0: the level's own
    int32_t slots = -1;      // barrier slots of type 14, none on the others; -1: the level's own
    uint32_t shortType = 0;  // the type given `length`
    float length = 0.0f;     // 0: the level's own
};

std::string shaped(const std::string& good, const Shape& s) {
    hostile::LevelBytes b(good);
    LevelData& level = b.level();
    b.put<uint32_t>(&level.entityCount, s.river);
    b.point(level.entities, b.append(std::string(size_t(s.river) * sizeof(LevelEntity), '\0')));
    b.put<uint32_t>(&level.sceneryCount, s.bank);
    b.point(level.scenery, b.append(std::string(size_t(s.bank) * sizeof(LevelEntity), '\0')));
    const EntityType& last = *level.type(14);
    if (s.typeDraws) {
        const uint32_t sprites = s.typeDraws - 1 - last.meshCount - last.pickupMeshCount;
        b.put<uint32_t>(&last.spriteCount, sprites);
        b.point(last.spriteOffsets, b.append(std::string(size_t(sprites) * sizeof(Vector3), '\0')));
    }
    if (s.slots >= 0) {
        for (uint32_t k = 0; k < kEntityTypeCount; k++) b.put<uint32_t>(&level.type(k)->barrierSlotCount, 0);
        b.put<uint32_t>(&last.barrierSlotCount, uint32_t(s.slots));
        b.point(last.barrierSlots, b.append(std::string(size_t(s.slots) * sizeof(Vector3), '\0')));
    }
    if (s.length > 0.0f) b.put<float>(&level.type(s.shortType)->length, s.length);
    return b.file;
}

// Each budget of a step or a frame at its bound: a row just inside it loads and costs what the
// bound allows, its twin just past it is refused. Rows vary one count of the level at a time.
TEST(LevelCosts, EachBudgetHoldsAtItsBound) {
    const std::string good = readAll(kLevel);
    uint32_t textureCount = 0;
    std::memcpy(&textureCount, good.data() + 8, 4);
    enum Cost { Crowd, Draws, Recycle };
    struct Row {
        const char* budget;
        Shape shape;
        bool loads;
        Cost cost;
        uint64_t expected;  // the cost of a row that loads
    };
    // Recycling a step with pieces that let the boat pass p of them (p = 1 for lengths over 1):
    // (2p + 1)(2 river + slots + 4) + (bank + p)(2 bank + 2) of at most 65,536.
    const auto shortest = [](uint32_t type, uint32_t passed) {
        return Shape{29, 1, 0, 0, type, 1.0f / (float(passed) - 0.5f)};
    };
    const Row rows[] = {
        // 64 people on each river piece, 8,192 in all.
        {"crowd", {128, 10}, true, Crowd, 8192},
        {"crowd", {129, 10}, false, Crowd, 0},
        // Each river piece draws its type's meshes, sprites and 64 barriers, each bank piece its
        // type's: (draws + 64) river + draws bank of at most 16,384.
        {"barriers' share of the draws", {1, 135, 120}, true, Draws, 184 + 120 * 135},
        {"barriers' share of the draws", {1, 18, 858}, true, Draws, 922 + 858 * 18},
        {"barriers' share of the draws", {1, 18, 859}, false, Draws, 0},
        {"barriers' share of the draws", {2, 126, 127}, true, Draws, 2 * 191 + 127 * 126},
        {"barriers' share of the draws", {2, 1, 5419}, false, Draws, 0},
        // One river piece, one bank piece, lengths over 1: 3 (slots + 6) + 8.
        {"barrier slots' share of the recycling", {1, 1, 0, 21836}, true, Recycle, 65534},
        {"barrier slots' share of the recycling", {1, 1, 0, 21837}, false, Recycle, 0},
        // 29 river pieces, one bank piece, no slots: 128 p + 66, so p = 511 and not 512, whichever
        // type is the shortest.
        {"shortest type's share of the recycling", shortest(0, 511), true, Recycle, 65474},
        {"shortest type's share of the recycling", shortest(0, 512), false, Recycle, 0},
        {"shortest type's share of the recycling", shortest(7, 511), true, Recycle, 65474},
        {"shortest type's share of the recycling", shortest(7, 512), false, Recycle, 0},
        {"shortest type's share of the recycling", shortest(14, 511), true, Recycle, 65474},
        {"shortest type's share of the recycling", shortest(14, 512), false, Recycle, 0},
    };
    for (const Row& row : rows) {
        Shape shape = row.shape;
        if (row.cost == Recycle && shape.slots < 0) shape.slots = 0;
        SCOPED_TRACE(std::string(row.budget) + ": " + std::to_string(shape.river) + " river, " +
                     std::to_string(shape.bank) + " bank, type draws " + std::to_string(shape.typeDraws) + ", slots " +
                     std::to_string(shape.slots) + ", type " + std::to_string(shape.shortType) + " of length " +
                     std::to_string(shape.length));
        hostile::LevelBytes b(shaped(good, shape));
        LevelCosts costs;
        const bool loads = validateLevelData(reinterpret_cast<const uint8_t*>(b.words.data()), b.dataSize(),
                                             textureCount, nullptr, &costs);
        ASSERT_EQ(loads, row.loads);
        if (!loads) continue;
        const uint64_t cost[] = {costs.crowdDraws, costs.draws, costs.recycleWork};
        EXPECT_EQ(cost[row.cost], row.expected);
    }
}

// The allocation size chooses the block: larger than the data it is granted up to a bound, and
// what the loader writes may lie in that room.
TEST(LevelAllocation, ABlockLargerThanTheDataLoadsWithinTheBound) {
    const std::string good = readAll(kLevel);
    const uint32_t dataSize = hostile::LevelBytes(good).dataSize();
    auto withAllocation = [](std::string bytes, uint32_t allocation) {
        std::memcpy(&bytes[4], &allocation, 4);
        return bytes;
    };
    // The Texture slots moved into the room past the data.
    hostile::LevelBytes past(good);
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        const EntityType& type = *past.level().type(k);
        for (uint32_t i = 0; i < type.meshCount; i++) {
            const int32_t& reference = follow<int32_t>(type.meshTextures)[i];
            const uint64_t slot =
                past.offset(follow<Texture>(reference)) - past.offset(past.level().type(0)->meshTexture(0));
            past.point(reference, dataSize + slot);
        }
    }
    expectLoads({
        {"4 GiB asked", hostile::levelAllocationBeyondData(good), true},
        {"1,000 bytes more", withAllocation(good, dataSize + 1000), true},
        {"texture slots in the room past the data", withAllocation(past.file, dataSize + 24), true},
        {"texture slots past the allocation", withAllocation(past.file, dataSize + 20), false},
        {"texture slots past the bound", withAllocation(past.file, 0xFFFFFFFFu), true},
    });
}

// The room granted past the data is capped whatever the allocation asks: texture slots that end
// at the cap load, slots 4 bytes further are refused, however large the allocation.
TEST(LevelAllocation, TheRoomPastTheDataStopsAtTheSlackCap) {
    const std::string good = readAll(kLevel);
    const uint32_t dataSize = hostile::LevelBytes(good).dataSize();
    uint32_t textureCount = 0;
    std::memcpy(&textureCount, good.data() + 8, 4);
    // The Texture slots moved to end `beyond` bytes past the cap, the allocation set.
    auto slotsEndingAt = [&](uint32_t beyond, uint32_t allocation) {
        hostile::LevelBytes b(good);
        const uint64_t start = uint64_t(dataSize) + kMaxLevelSlack + beyond - textureCount * sizeof(Texture);
        const uint64_t first = b.offset(b.level().type(0)->meshTexture(0));
        for (uint32_t k = 0; k < kEntityTypeCount; k++) {
            const EntityType& type = *b.level().type(k);
            for (uint32_t i = 0; i < type.meshCount; i++) {
                const int32_t& reference = follow<int32_t>(type.meshTextures)[i];
                if (reference) b.point(reference, start + (b.offset(follow<Texture>(reference)) - first));
            }
        }
        std::memcpy(&b.file[4], &allocation, 4);
        return b.file;
    };
    const uint32_t cap = dataSize + kMaxLevelSlack;
    expectLoads({
        {"4 GiB asked, slots ending at the cap", slotsEndingAt(0, 0xFFFFFFFFu), true},
        {"4 GiB asked, slots ending 4 bytes past the cap", slotsEndingAt(4, 0xFFFFFFFFu), false},
        {"the cap asked, slots ending at it", slotsEndingAt(0, cap), true},
        {"4 bytes past the cap asked, slots ending there", slotsEndingAt(4, cap + 4), false},
    });
}

// A mesh image that counts indices it does not carry loads nothing for that mesh; the backend
// never gets a count without its data.
TEST(LevelMeshes, AnImageClaimingIndicesItLacksReachesNoBackend) {
    recording::reset();
    uint8_t* block = loadBytes(hostile::levelMeshWithoutIndices(readAll(kLevel)));
    ASSERT_NE(block, nullptr);
    for (const recording::Call& call : recording::calls()) {
        if (call.function == "createIndexBufferInRendererWithData") {
            EXPECT_LT(call.ints.at("indexCount"), 1000) << "an index count without its indices";
        }
    }
    // The first image is type 0's pickup mesh: its slot stays without buffers.
    const GpuMesh& first = *reinterpret_cast<LevelData*>(block)->type(0)->pickupMesh(0);
    EXPECT_EQ(first.vertexBuffer, kInvalidId);
    EXPECT_EQ(first.indexBuffer, kInvalidId);
    std::free(block);
}

// Texture names: each file once, only inside the data folder, within the level's budget.
TEST(LevelTextures, NamesLeavingTheDataFolderOpenNothing) {
    namespace fs = std::filesystem;
    // A readable image beside the data folder, reached by each spelling below.
    writeFixture("outside.png", hostile::pngBomb(8));
    const std::string outside = fs::absolute("outside.png").string();
    const std::string ground = "data/Ombrin/textures/map/ground.png";
    const std::vector<std::string> refused = {
        outside,
        "data/Ombrin/../../outside.png",
        "data/Ombrin/textures/../../../outside.png",
        "./outside.png",
        "outside.png",
        "//localhost/share/outside.png",
        "\\\\localhost\\share\\outside.png",
        "C:/outside.png",
        "data/Ombrin/..\\..\\outside.png",
        "data/Ombrin/textures/map/ground.png:stream",
        "data/Ombrin/textures/map/ground.png.",
        "data/Ombrin/textures/map/ground.png ",
        "data/Ombrin/NUL",
        "data/Ombrin/com1.png",
        std::string("data/Ombrin/textures/map/ground.png\0/../../../outside.png", 35 + 1 + 21),
    };
    for (const std::string& name : refused) {
        uint8_t* block = loadBytes(hostile::levelTextureNames(readAll(kLevel), {ground, name}));
        ASSERT_NE(block, nullptr) << name;
        const Texture& slot = *reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
        EXPECT_EQ(slot.width, 64u) << name;
        EXPECT_EQ((&slot)[1].width, 0u) << name << " was opened";
        std::free(block);
    }
    // Inside the folder a name may climb and come back.
    uint8_t* block = loadBytes(
        hostile::levelTextureNames(readAll(kLevel), {ground, "data/Ombrin/textures/../textures/map/rock.png"}));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0)[1].width, 64u);
    std::free(block);
    fs::remove("outside.png");
}

// Names that Windows opens as a device, and names too long for it, open nothing. On the host
// each device spelling is a readable image, so a loader that lets one through reads it; under
// Wine the spellings of COM8 and LPT8 lead to a pipe that sees every open, and those of the
// other ports are not tried.
TEST(LevelTextures, NamesOfDevicesAndNamesTooLongOpenNothing) {
    const std::string folder =
        std::string("data/Ombrin/") + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    makeDirectory(folder);
    const std::string ground = "data/Ombrin/textures/map/ground.png";
    std::vector<std::string> refused;
#ifdef _WIN32
    hostile::DeviceWatch watch('8');
    ASSERT_TRUE(watch.works());
#endif
    for (const std::string& device : hostile::deviceSpellings('8')) {
#ifdef _WIN32
        if (!hostile::deviceSafeUnderWine(device, '8')) continue;
#else
        if (device.find('/') == std::string::npos) writeFixture(folder + device, hostile::pngBomb(8));
#endif
        refused.push_back(folder + device);
    }
    // One UTF-16 unit past what Windows opens, and a mebibyte, each collapsing to a good name.
    refused.push_back(hostile::climbingName(ground, kMaxPathUnits + 1));
    refused.push_back(hostile::climbingName(ground, 1 << 20));
    for (const std::string& name : refused) {
        uint8_t* block = loadBytes(hostile::levelTextureNames(readAll(kLevel), {ground, name}));
        ASSERT_NE(block, nullptr) << name.substr(0, 80);
        const Texture& slot = *reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
        EXPECT_EQ(slot.width, 64u);
        EXPECT_EQ((&slot)[1].width, 0u) << name.substr(0, 80) << " (" << name.size() << " bytes) was opened";
        std::free(block);
    }
#ifdef _WIN32
    EXPECT_EQ(watch.opened(), 0) << "a device was opened";
#endif
    // The twins: a name just as long as Windows opens, and names beside the device names.
    const std::vector<std::string> loaded = {hostile::climbingName(ground, kMaxPathUnits), folder + "AUXX .png",
                                             folder + "COM10.png", folder + "NULL .png"};
    for (size_t i = 1; i < loaded.size(); i++) writeFixture(loaded[i], hostile::pngBomb(8));
    for (const std::string& name : loaded) {
        uint8_t* block = loadBytes(hostile::levelTextureNames(readAll(kLevel), {ground, name}));
        ASSERT_NE(block, nullptr) << name;
        const Texture& slot = *reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
        EXPECT_NE((&slot)[1].width, 0u) << name.substr(0, 80) << " (" << name.size() << " bytes) was not opened";
        std::free(block);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// Windows opens names that differ in case, or in the dots and spaces it drops, as one file: each
// file is decoded and uploaded once however it is spelled.
TEST(LevelTextures, NamesDifferingOnlyInCaseLoadOnce) {
    std::vector<std::string> names = hostile::caseVariants("data/Ombrin/textures/map/ground.png", 64);
    const std::vector<std::string> rocks = hostile::caseVariants("data/Ombrin/textures/map/rock.png", 16);
    names.insert(names.end(), rocks.begin(), rocks.end());
    names.push_back("data/Ombrin/TEXTURES/Map/../map/GROUND.PNG");
    recording::reset();
    uint8_t* block = loadBytes(hostile::levelTextureNames(readAll(kLevel), names));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(recording::callsTo("uploadTextureInRenderer").size(), 2u);
    const Texture* slots = reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
    EXPECT_EQ(slots[0].width, 64u);
    EXPECT_EQ(slots[64].width, 64u);
    EXPECT_NE(slots[0].id, slots[64].id);
    for (uint32_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(slots[i].id, slots[i < 64 || i == 80 ? 0 : 64].id) << names[i];
    }
    std::free(block);
}

TEST(LevelTextures, EachFileLoadsOnceAndAllWithinTheBudget) {
    const std::string good = readAll(kLevel);
    // 1,000 names of one file, some spelled another way: one upload, one id in every slot.
    std::vector<std::string> same(1000, "data/Ombrin/textures/map/ground.png");
    same[7] = "data/Ombrin/textures/map/../map/ground.png";
    recording::reset();
    uint8_t* block = loadBytes(hostile::levelTextureNames(good, same));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(recording::callsTo("uploadTextureInRenderer").size(), 1u);
    const Texture* slots = reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
    for (uint32_t i = 0; i < 1000; i++) ASSERT_EQ(slots[i].id, slots[0].id) << i;
    std::free(block);

    // More names than a level may hold are refused.
    block = loadBytes(hostile::levelTextureNames(good, std::vector<std::string>(20000, same[0])));
    EXPECT_EQ(block, nullptr);
    std::free(block);

    // Eight distinct 2048 x 2048 images, 21 MB each with their mips: those past the budget stay empty.
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> large;
    const std::string image = hostile::pngBomb(2048);
    for (int i = 0; i < 8; i++) {
        large.push_back("data/Ombrin/" + name + std::to_string(i) + ".png");
        writeFixture(large.back(), image);
    }
    recording::reset();
    block = loadBytes(hostile::levelTextureNames(good, large));
    ASSERT_NE(block, nullptr);
    slots = reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
    uint64_t bytes = 0;
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < 8; i++) {
        bytes += uint64_t(slots[i].width) * slots[i].height * slots[i].bytesPerPixel * 4 / 3;
        loaded += slots[i].width != 0;
    }
    EXPECT_GE(loaded, 2u);
    EXPECT_LT(loaded, 8u);
    EXPECT_LE(bytes, kMaxLevelTextureBytes);
    std::free(block);
    for (const std::string& path : large) std::remove(path.c_str());
}

// The level's textures share one budget, charged from each image's header before a pixel is
// read: six 2048 x 2048 images with their mips leave 8 bytes of it, which a 1 x 2 image takes
// and a 2 x 2 one (20 bytes) does not. A refused image never reaches the backend.
TEST(LevelTextures, AnImagePastWhatIsLeftOfTheBudgetIsNeverDecoded) {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string large = hostile::pngBomb(2048);
    const struct {
        std::string bytes;
        uint16_t width;  // 0: refused
    } rows[] = {{large, 2048},
                {large, 2048},
                {large, 2048},
                {large, 2048},
                {large, 2048},
                {large, 2048},
                {large, 0},
                {encodePng(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, std::vector<uint8_t>(16, 9)), 0},
                {encodePng(1, 2, PNG_COLOR_TYPE_RGB_ALPHA, std::vector<uint8_t>(8, 9)), 1},
                {encodePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, std::vector<uint8_t>(4, 9)), 0}};
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.push_back("data/Ombrin/" + name + std::to_string(names.size()) + ".png");
        writeFixture(names.back(), row.bytes);
    }
    recording::reset();
    uint8_t* block = loadBytes(hostile::levelTextureNames(readAll(kLevel), names));
    ASSERT_NE(block, nullptr);
    const Texture* slots = reinterpret_cast<LevelData*>(block)->type(0)->meshTexture(0);
    size_t withPixels = 0, loaded = 0;
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(slots[i].width, rows[i].width) << names[i];
        loaded += rows[i].width != 0;
    }
    for (const recording::Call* upload : recording::callsTo("uploadTextureInRenderer"))
        withPixels += !upload->pixels.empty();
    EXPECT_EQ(withPixels, loaded) << "a refused image reached the backend";
    std::free(block);
    for (const std::string& path : names) std::remove(path.c_str());
}

}  // namespace
