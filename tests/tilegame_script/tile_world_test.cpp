#include <vector>

#include "tilegame_script/tile_world_fixture.h"

namespace {

struct ModifierPools : TileWorldFixture {
    // Values of the tile's list, head first, checking every back link on the way.
    std::vector<int32_t> list(const TileModifierPool& pool, uint16_t flag, uint32_t tile) {
        std::vector<int32_t> values;
        if (!(tiles[tile].flags & flag)) return values;
        int32_t i = int32_t(flag == kTileHasWorkerModifiers ? tiles[tile].workerModifiers : tiles[tile].fireModifiers);
        int32_t expectedPrevious = int32_t(tile | kModifierTileLink);
        while (i != -1) {
            EXPECT_LT(uint32_t(i), pool.count);
            if (uint32_t(i) >= pool.count) break;
            EXPECT_EQ(pool.items[i].previous, expectedPrevious) << "record " << i;
            values.push_back(pool.items[i].value);
            expectedPrevious = i;
            i = pool.items[i].next;
        }
        return values;
    }
    std::vector<int32_t> fire(uint32_t tile) { return list(world.fireModifierPool, kTileHasFireModifiers, tile); }
    void addFire(uint32_t tile, int32_t value) {
        world.addModifier(world.fireModifierPool, kTileHasFireModifiers, tile, value);
    }
    void removeFire(uint32_t tile, int32_t value) {
        world.removeModifier(world.fireModifierPool, kTileHasFireModifiers, tile, value);
    }
};

TEST_F(ModifierPools, BlockDoublesFromTwo) {
    const TileModifierPool& pool = world.fireModifierPool;
    const uint32_t expectedCapacity[] = {2, 2, 4, 4, 8};
    for (int32_t i = 0; i < 5; i++) {
        addFire(at(1, 1), 100 + i);
        EXPECT_EQ(pool.count, uint32_t(i + 1));
        EXPECT_EQ(pool.capacity, expectedCapacity[i]);
    }
    EXPECT_EQ(fire(at(1, 1)), (std::vector<int32_t>{100, 101, 102, 103, 104}));
}

TEST_F(ModifierPools, RemovingTheHeadPromotesTheNextRecord) {
    addFire(5, 7);
    addFire(5, 8);
    EXPECT_EQ(tiles[5].fireModifiers, 0u);
    EXPECT_EQ(fire(5), (std::vector<int32_t>{7, 8}));
    removeFire(5, 7);
    EXPECT_EQ(world.fireModifierPool.count, 1u);
    EXPECT_TRUE(tiles[5].flags & kTileHasFireModifiers);
    EXPECT_EQ(fire(5), (std::vector<int32_t>{8}));  // checks previous = the tile link
    removeFire(5, 8);
    EXPECT_EQ(world.fireModifierPool.count, 0u);
    EXPECT_FALSE(tiles[5].flags & kTileHasFireModifiers);
    EXPECT_EQ(world.fireModifierPool.capacity, 2u);  // the block never shrinks
}

TEST_F(ModifierPools, ReleasingMovesTheLastRecordAndItsNeighboursFollow) {
    // Two interleaved lists in one block: tile 1 gets 10, 11, 12, 13 and tile 2 gets 20, 21.
    addFire(1, 10);
    addFire(2, 20);
    addFire(1, 11);
    addFire(1, 12);
    addFire(2, 21);
    addFire(1, 13);
    struct Step {
        uint32_t tile;
        int32_t value;
        std::vector<int32_t> tile1, tile2;
    };
    const Step steps[] = {
        {1, 99, {10, 11, 12, 13}, {20, 21}},  // no such value: nothing changes
        {3, 10, {10, 11, 12, 13}, {20, 21}},  // a tile without a list
        {1, 11, {10, 12, 13}, {20, 21}},      // middle of a list; the moved record (13) was a tail
        {2, 20, {10, 12, 13}, {21}},          // a head; the moved record (21) is the new head
        {1, 13, {10, 12}, {21}},              // a tail
        {1, 10, {12}, {21}},
        {2, 21, {12}, {}},
    };
    for (const Step& s : steps) {
        removeFire(s.tile, s.value);
        EXPECT_EQ(fire(1), s.tile1) << "after removing " << s.value;
        EXPECT_EQ(fire(2), s.tile2) << "after removing " << s.value;
        EXPECT_EQ(world.fireModifierPool.count, s.tile1.size() + s.tile2.size());
    }
}

TEST_F(ModifierPools, MovedRecordKeepsItsNextLinked) {
    addFire(1, 10);
    addFire(1, 11);
    addFire(2, 20);
    addFire(2, 21);
    removeFire(1, 10);  // 21 moves to the bottom slot, below 20, its previous
    EXPECT_EQ(fire(2), (std::vector<int32_t>{20, 21}));
    removeFire(1, 11);  // now 20, the last record, moves while its next lies below it
    EXPECT_EQ(fire(1), std::vector<int32_t>{});
    EXPECT_EQ(fire(2), (std::vector<int32_t>{20, 21}));
    EXPECT_EQ(tiles[2].fireModifiers, 1u);
}

TEST_F(ModifierPools, PoolsKeepTheirOwnHeadsAndFlags) {
    world.addModifier(world.workerModifierPool, kTileHasWorkerModifiers, 4, 1);
    world.addModifier(world.workerModifierPool, kTileHasWorkerModifiers, 6, 2);
    addFire(6, 3);
    EXPECT_EQ(tiles[6].workerModifiers, 1u);
    EXPECT_EQ(tiles[6].fireModifiers, 0u);
    world.removeModifier(world.workerModifierPool, kTileHasWorkerModifiers, 4, 1);  // moves record 1 to slot 0
    EXPECT_EQ(tiles[6].workerModifiers, 0u);
    EXPECT_EQ(list(world.workerModifierPool, kTileHasWorkerModifiers, 6), (std::vector<int32_t>{2}));
    EXPECT_EQ(fire(6), (std::vector<int32_t>{3}));
    EXPECT_EQ(tiles[4].flags, 0);
}

}  // namespace
