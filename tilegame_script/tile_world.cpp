// The per-tile modifier lists: doubly linked lists threaded through one shared block per pool.
#include "tilegame_script/tile_world.h"

#include <cstdlib>
#include <cstring>

namespace {

// Returns a reference so that callers can relink the list through it. The index it refers to means
// something only while the tile has the flag set.
uint32_t& listHead(Tile& tile, uint16_t flag) {
    return flag == kTileHasWorkerModifiers ? tile.workerModifiers : tile.fireModifiers;
}

}  // namespace

void TileWorld::addModifier(TileModifierPool& pool, uint16_t flag, uint32_t tileIndex, int32_t value) {
    // Growth comes before any link is changed, so a failed allocation leaves every list as it was.
    // Capacity goes 0, 2, 4, 8, and the block moves, so earlier record pointers no longer hold.
    if (pool.count == pool.capacity) {
        uint32_t capacity = (pool.capacity ? pool.capacity : 1) * 2;
        if (pool.capacity & 0x80000000u) return;  // doubling would wrap
        auto* items = static_cast<TileModifier*>(std::malloc(sizeof(TileModifier) * capacity));
        if (!items) return;  // no room: the value is not added
        if (pool.count) std::memcpy(items, pool.items, sizeof(TileModifier) * pool.count);
        std::free(pool.items);
        pool.items = items;
        pool.capacity = capacity;
    }
    Tile& tile = tiles[tileIndex];
    TileModifier& added = pool.items[pool.count];
    // The new record goes to the tail, found by walking the whole list, so values keep the order
    // they were added in and duplicates stay separate.
    if (tile.flags & flag) {
        uint32_t last = listHead(tile, flag);
        while (pool.items[last].next != -1) last = static_cast<uint32_t>(pool.items[last].next);
        pool.items[last].next = static_cast<int32_t>(pool.count);
        added.previous = static_cast<int32_t>(last);
    } else {
        tile.flags |= flag;
        listHead(tile, flag) = pool.count;
        // Tile 5 gives 0x80000005; the top bit tells a tile link from a record index.
        added.previous = static_cast<int32_t>(tileIndex | kModifierTileLink);
    }
    added.next = -1;
    added.value = value;
    pool.count++;
}

TileModifier* TileWorld::findModifier(TileModifierPool& pool, uint16_t flag, uint32_t tileIndex, int32_t value) {
    Tile& tile = tiles[tileIndex];
    if (!(tile.flags & flag)) return nullptr;
    for (int32_t i = static_cast<int32_t>(listHead(tile, flag)); i != -1; i = pool.items[i].next)
        if (pool.items[i].value == value) return &pool.items[i];
    return nullptr;
}

void TileWorld::removeModifier(TileModifierPool& pool, uint16_t flag, uint32_t tileIndex, int32_t value) {
    TileModifier* found = findModifier(pool, flag, tileIndex, value);
    if (!found) return;
    Tile& tile = tiles[tileIndex];
    uint32_t index = static_cast<uint32_t>(found - pool.items);
    if (index == listHead(tile, flag)) {
        if (found->next == -1) {
            // The old head index stays in the tile, but without the flag nothing here reads it.
            tile.flags &= static_cast<uint16_t>(~flag);
        } else {
            listHead(tile, flag) = static_cast<uint32_t>(found->next);
            // The new first record inherits the link to the tile.
            pool.items[found->next].previous = found->previous;
        }
    } else {
        if (found->next != -1) pool.items[found->next].previous = found->previous;
        pool.items[found->previous].next = found->next;
    }
    // Unlinking must come first: the last record may be a neighbour of this one, and its links
    // have to be current when it is moved.
    removeModifierRecord(pool, index);
}

void TileWorld::removeModifierRecord(TileModifierPool& pool, uint32_t record) {
    uint32_t last = pool.count - 1;
    // With five records, releasing record 1 copies record 4 into slot 1, and whatever pointed to 4
    // now points to 1. List order is unchanged, as it lives in the links.
    if (record != last) {
        const TileModifier moved = pool.items[last];
        pool.items[record] = moved;
        uint32_t previous = static_cast<uint32_t>(moved.previous);
        if (previous & kModifierTileLink) {
            uint16_t flag = &pool == &workerModifierPool ? kTileHasWorkerModifiers : kTileHasFireModifiers;
            listHead(tiles[previous & ~kModifierTileLink], flag) = record;
        } else {
            pool.items[previous].next = static_cast<int32_t>(record);
        }
        if (moved.next != -1) pool.items[moved.next].previous = static_cast<int32_t>(record);
    }
    pool.count--;
}
