// Host functions on the tile under the script: temperatures and fire, obstacles, markers, the
// worker and fire modifier lists, the current worker, the tool-placing state and the planned
// flight line of an aircraft.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/window_proc.h"
#include "tilegame_script/host_functions.h"
#include "tilegame_script/tile_world.h"

namespace {

// Reads and changes the world around the tile whose index is currentTile, which must lie in the
// grid, and passes results back on the script's stack. The temperature functions and the fire step
// share one array, while modifier calls pair a pool with its tile flag and hand over to TileWorld.
// A flight line is built in order: refreshPickedTilePosition puts both ends on the hovered tile,
// computePlanePassageLine moves and limits the far end, and confirmPlanePassageLine sends an
// aircraft along it.
constexpr int32_t kFireTemperature = 12000;
constexpr int32_t kDryTemperature = -12000;
constexpr int32_t kDryingSpeed = 10;

uint32_t current(const ScriptContext* c) {
    return static_cast<uint32_t>(c->world->currentTile);
}
Tile& currentTile(ScriptContext* c) {
    return c->world->tiles[current(c)];
}
int32_t& currentTemperature(ScriptContext* c) {
    return c->world->temperatures[current(c)];
}

// Scripts count in wrapping 32-bit arithmetic.
int32_t wrappingAdd(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++, so the sum is taken unsigned: INT32_MAX + 1 becomes
    // INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void setFlag(Tile& tile, uint16_t flag, bool on) {
    tile.flags = on ? static_cast<uint16_t>(tile.flags | flag) : static_cast<uint16_t>(tile.flags & ~flag);
}

// Index of the current tile's neighbour at (dx, dy); false outside the grid.
bool neighbour(const TileWorld& w, int32_t dx, int32_t dy, uint32_t& index) {
    // Without columns the remainder and division below would divide by zero.
    if (w.width == 0) return false;
    uint32_t c = static_cast<uint32_t>(w.currentTile);
    // Column and row are tested apart so that a step cannot wrap into another row. With width 4,
    // tile 5 is (1, 1): dx = -1 gives tile 4, while dx = -2 gives x = -1 and fails instead of
    // reaching tile 3. The 64-bit sums cannot overflow, and index stays unset on failure.
    int64_t x = int64_t(c % w.width) + dx;
    int64_t y = int64_t(c / w.width) + dy;
    if (x < 0 || x >= int64_t(w.width) || y < 0 || y >= int64_t(w.height)) return false;
    index = static_cast<uint32_t>(y) * w.width + static_cast<uint32_t>(x);
    return true;
}

int64_t distance(int32_t a, int32_t b) {
    // The gap between two int32_t values can reach 4294967295, which needs 64 bits.
    return std::abs(int64_t(a) - int64_t(b));
}

// Shortens one axis of the line to the limit, keeping the side of the start it lies on.
bool clampAxis(int32_t start, int32_t& end, uint32_t limit) {
    if (distance(end, start) <= int64_t(limit)) return false;
    // With start 2 and limit 3, an end of 9 becomes 5 and an end of -4 becomes -1.
    end = static_cast<int32_t>(end > start ? int64_t(start) + limit : int64_t(start) - limit);
    return true;
}

void modifierAdd(ScriptContext* c, TileModifierPool& pool, uint16_t flag, const uint8_t* operands) {
    c->world->addModifier(pool, flag, current(c), operandS32(operands, 0));
}

void modifierRemove(ScriptContext* c, TileModifierPool& pool, uint16_t flag, const uint8_t* operands) {
    c->world->removeModifier(pool, flag, current(c), operandS32(operands, 0));
}

void modifierReplace(ScriptContext* c, TileModifierPool& pool, uint16_t flag, const uint8_t* operands) {
    // The value changes inside its record, so the list's order and links stay as they are; without
    // a match nothing happens.
    TileModifier* m = c->world->findModifier(pool, flag, current(c), operandS32(operands, 0));
    if (m) m->value = operandS32(operands, 1);
}

}  // namespace

// --- Temperatures and fire -----------------------------------------------------------------

// Replaces the speed the caller keeps on top of the stack.
void setFirePropagationSpeed(ScriptContext* c, const uint8_t* operands) {
    // Taking one value off and putting one back leaves the stack's depth unchanged.
    c->popU32();
    c->pushS32(operandS32(operands, 0));
}

void setTemperature(ScriptContext* c, const uint8_t* operands) {
    currentTemperature(c) = operandS32(operands, 0);
}

void increaseTemperature(ScriptContext* c, const uint8_t* operands) {
    int32_t& t = currentTemperature(c);
    t = wrappingAdd(t, operandS32(operands, 0));
}

void decreaseTemperature(ScriptContext* c, const uint8_t* operands) {
    int32_t& t = currentTemperature(c);
    // Subtracts unsigned instead of adding the negated operand, because negating INT32_MIN would
    // overflow.
    t = static_cast<int32_t>(static_cast<uint32_t>(t) - operandU32(operands, 0));
}

void getTemperature(ScriptContext* c, const uint8_t*) {
    c->pushS32(currentTemperature(c));
}
void dryTemperature(ScriptContext* c, const uint8_t*) {
    c->pushS32(kDryTemperature);
}
void fireTemperature(ScriptContext* c, const uint8_t*) {
    c->pushS32(kFireTemperature);
}
// Also "firePropagationSpeed".
void dryingSpeed(ScriptContext* c, const uint8_t*) {
    c->pushS32(kDryingSpeed);
}

void neighbourTileTemperature(ScriptContext* c, const uint8_t* operands) {
    uint32_t n;
    // Outside the grid the script gets 0, the same as from a tile at temperature 0.
    c->pushS32(neighbour(*c->world, operandS32(operands, 0), operandS32(operands, 1), n) ? c->world->temperatures[n]
                                                                                         : 0);
}

void getPopulationOnNeighbourTile(ScriptContext* c, const uint8_t* operands) {
    uint32_t n;
    c->pushS32(neighbour(*c->world, operandS32(operands, 0), operandS32(operands, 1), n) ? c->world->population[n] : 0);
}

void setNeighbourTileTemperature(ScriptContext* c, const uint8_t* operands) {
    uint32_t n;
    if (neighbour(*c->world, operandS32(operands, 0), operandS32(operands, 1), n))
        c->world->temperatures[n] = operandS32(operands, 2);
}

// Each burning neighbour adds the gain; a tile with none cools toward 0.
void hardCodedDefaultFirePropagation(ScriptContext* c, const uint8_t* operands) {
    const TileWorld& w = *c->world;
    // A world without columns has no tile to warm or cool.
    if (w.width == 0) return;
    int32_t gain = operandS32(operands, 0);
    uint32_t i = current(c);
    int32_t t = w.temperatures[i];
    // A burning tile keeps its temperature here: it neither warms further nor cools.
    if (t >= kFireTemperature) return;
    // Reads the live array, so a tile that catches fire in one call already counts as burning for
    // tiles handled after it.
    auto burning = [&](uint32_t n) { return w.temperatures[n] >= kFireTemperature; };
    int32_t s = t;
    // Each edge test comes before its read, so no index leaves the grid. In a grid 4 wide and 3
    // high, tiles 0 to 3 have no row above, tiles 8 to 11 none below, and tile 4 does not take
    // tile 3 for its left neighbour. A tile at 11990 with gain 5 and two burning neighbours
    // reaches 12000 and burns.
    if (i >= w.width && burning(i - w.width)) s = wrappingAdd(s, gain);
    if (i < w.width * (w.height - 1) && burning(i + w.width)) s = wrappingAdd(s, gain);
    if (i % w.width > 0 && burning(i - 1)) s = wrappingAdd(s, gain);
    if (i % w.width < w.width - 1 && i < w.width * w.height && burning(i + 1)) s = wrappingAdd(s, gain);
    // Compares the sum, not the number of burning neighbours: with gain 0 the tile still cools.
    // Cooling stops at 0, so 7 becomes 0 and not -3, and temperatures below 0 stay put.
    if (s != t)
        w.temperatures[i] = s;
    else if (t > 0)
        w.temperatures[i] = std::max(t - kDryingSpeed, 0);
}

void setTileBurnt(ScriptContext* c, const uint8_t* operands) {
    // Only the operand's lowest byte is read, so 256 would count as off.
    setFlag(currentTile(c), kTileBurnt, operands[0] != 0);
}

// --- Obstacles, types and markers ----------------------------------------------------------

void isTileObstacle(ScriptContext* c, const uint8_t*) {
    c->pushByte((currentTile(c).flags & kTileObstacle) ? 1 : 0);
}

void setObstacleAtCoordinates(ScriptContext* c, const uint8_t* operands) {
    // Operand 0 is a tile index rather than a pair of coordinates; byte 4 is the lowest byte of
    // operand 1.
    setFlag(c->world->tiles[operandU32(operands, 0)], kTileObstacle, operands[4] != 0);
}

void isTileOfType(ScriptContext* c, const uint8_t* operands) {
    c->pushByte(int32_t(currentTile(c).type) == operandS32(operands, 0) ? 1 : 0);
}

void markerOnCurrentTileIs(ScriptContext* c, const uint8_t* operands) {
    c->pushByte(c->world->markers[current(c)] == operandS32(operands, 0) ? 1 : 0);
}

void setMarkerOnCurrentTile(ScriptContext* c, const uint8_t* operands) {
    c->world->markers[current(c)] = operandS32(operands, 0);
}

// The marker follows the direction of the drag: m0 to m3 for +y, -y, -x, +x.
void chooseMarkerFromOrientation(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    int64_t dX = distance(w.dragStart.x, w.mouse.x);
    int64_t dY = distance(w.dragStart.y, w.mouse.y);
    // Stands when both distances are equal, which includes a mouse that has not moved.
    uint32_t chosen = 1;
    // The longer axis wins: a drag from (10, 10) to (4, 12) has dX = 6 and dY = 2 and goes toward
    // -x, so operand 2 is chosen.
    if (dX > dY)
        chosen = w.mouse.x < w.dragStart.x ? 2 : 3;
    else if (dX < dY)
        chosen = w.mouse.y < w.dragStart.y ? 1 : 0;
    // Goes to the picked tile, not to the current one as in setMarkerOnCurrentTile.
    w.markers[w.pickedTileIndex] = operandS32(operands, chosen);
}

// --- Modifier lists ------------------------------------------------------------------------

void tileHasBonhommeModifiers(ScriptContext* c, const uint8_t*) {
    // The flag has to be asked, not the head index, because 0 is a valid record number.
    c->pushByte((currentTile(c).flags & kTileHasWorkerModifiers) ? 1 : 0);
}

void addBonhommeModifierToTile(ScriptContext* c, const uint8_t* operands) {
    modifierAdd(c, c->world->workerModifierPool, kTileHasWorkerModifiers, operands);
}

void removeBonhommeModifierFromTile(ScriptContext* c, const uint8_t* operands) {
    modifierRemove(c, c->world->workerModifierPool, kTileHasWorkerModifiers, operands);
}

void replaceBonhommeModifierOnTile(ScriptContext* c, const uint8_t* operands) {
    modifierReplace(c, c->world->workerModifierPool, kTileHasWorkerModifiers, operands);
}

void addFireModifierToTile(ScriptContext* c, const uint8_t* operands) {
    modifierAdd(c, c->world->fireModifierPool, kTileHasFireModifiers, operands);
}

void removeFireModifierFromTile(ScriptContext* c, const uint8_t* operands) {
    modifierRemove(c, c->world->fireModifierPool, kTileHasFireModifiers, operands);
}

void replaceFireModifierOnTile(ScriptContext* c, const uint8_t* operands) {
    modifierReplace(c, c->world->fireModifierPool, kTileHasFireModifiers, operands);
}

// --- The current worker --------------------------------------------------------------------

void setDirection(ScriptContext* c, const uint8_t* operands) {
    c->world->currentWorker->direction = {operandS32(operands, 0), operandS32(operands, 1)};
}

// Moves the worker's head count from its old tile to the new one.
void setPosition(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    Worker& worker = *w.currentWorker;
    TilePoint to = {operandS32(operands, 0), operandS32(operands, 1)};
    // Both the old and the new position must lie in the grid, as they index the array directly. If
    // they are the same tile, both references name one count, which ends unchanged.
    int32_t& before = w.population[uint32_t(worker.position.y) * w.width + uint32_t(worker.position.x)];
    before = wrappingAdd(before, -1);
    int32_t& after = w.population[uint32_t(to.y) * w.width + uint32_t(to.x)];
    after = wrappingAdd(after, 1);
    // Stored last, because the old position is needed above to find the count to lower.
    worker.position = to;
}

void setFrameCountOnTile(ScriptContext* c, const uint8_t* operands) {
    c->world->currentWorker->frameCount = operandS32(operands, 0);
}

void getFrameCountOnTile(ScriptContext* c, const uint8_t*) {
    c->pushS32(c->world->currentWorker->frameCount);
}

// --- Tools and flight lines ----------------------------------------------------------------

void mouseLeftDown(ScriptContext* c, const uint8_t*) {
    c->pushByte(inputState.frameMouseLeftDown);
}

void tryToPlaceTool(ScriptContext* c, const uint8_t*) {
    c->world->placingTool = 1;
}
void endTryToPlaceTool(ScriptContext* c, const uint8_t*) {
    c->world->placingTool = 0;
}

void setNeededReservoirContent(ScriptContext* c, const uint8_t* operands) {
    c->world->neededReservoirContent = operandS32(operands, 0);
}

void refreshPickedTilePosition(ScriptContext* c, const uint8_t*) {
    TileWorld& w = *c->world;
    w.pickedTile = w.hoveredTile;
    // Each index is kept beside its point, row by row; equal indices tell computePlanePassageLine
    // that the line has no axis yet.
    w.pickedTileIndex = uint32_t(w.hoveredTile.y) * w.width + uint32_t(w.hoveredTile.x);
    w.lineEnd = w.hoveredTile;
    w.lineEndTileIndex = w.pickedTileIndex;
}

// Keeps the planned line along one axis and within the longest range of the type's aircraft.
void computePlanePassageLine(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    const TilePoint start = w.pickedTile;
    // A hovered tile in the start's row or column becomes the end at once. Otherwise the line
    // keeps its axis and follows only that coordinate: from (2, 2) to (5, 2), hovering (7, 4)
    // moves the end to (7, 2).
    if (w.hoveredTile.x == start.x || w.hoveredTile.y == start.y) {
        w.lineEndTileIndex = uint32_t(w.hoveredTile.y) * w.width + uint32_t(w.hoveredTile.x);
        w.lineEnd = w.hoveredTile;
    } else if (w.pickedTileIndex != w.lineEndTileIndex) {
        if (w.lineEnd.x != start.x)
            w.lineEnd.x = w.hoveredTile.x;
        else if (w.lineEnd.y != start.y)
            w.lineEnd.y = w.hoveredTile.y;
    }
    const AircraftType& type = w.aircraftTypes[operandU32(operands, 0)];
    uint32_t range = 0;
    // Aircraft in flight count here too, although confirmPlanePassageLine picks only an idle one,
    // so a line can be longer than any idle aircraft reaches.
    for (uint32_t i = 0; i < type.aircraftCount; i++) range = std::max(range, type.aircraft[i].range);
    // Range counts tiles including the start, so range 5 allows 4 steps; the test for 0 keeps the
    // unsigned subtraction from wrapping.
    uint32_t limit = range ? range - 1 : 0;
    // The second axis is skipped once the first is cut, which is enough for a line along one axis.
    if (clampAxis(start.x, w.lineEnd.x, limit) || clampAxis(start.y, w.lineEnd.y, limit))
        w.neededReservoirContent = static_cast<int32_t>(limit);
}

// Sends the first idle aircraft of the type that reaches far enough along the planned line.
void confirmPlanePassageLine(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    w.neededReservoirContent = 0;
    const TilePoint start = w.pickedTile;
    const TilePoint end = w.lineEnd;
    // Counts both ends: (2, 2) to (5, 2) is 3 + 0 + 1 = 4 tiles, and a single tile is 1.
    uint32_t length = static_cast<uint32_t>(distance(start.x, end.x) + distance(start.y, end.y) + 1);
    const AircraftType& type = w.aircraftTypes[operandU32(operands, 0)];
    Aircraft* a = nullptr;
    for (uint32_t i = 0; i < type.aircraftCount && !a; i++)
        if (type.aircraft[i].range >= length && !type.aircraft[i].inFlight) a = &type.aircraft[i];
    // With no match no aircraft changes, but the needed content has already been reset to 0.
    if (!a) return;
    a->inFlight = 1;
    // Both parts are cleared because the helpers below set only the one along their axis.
    a->direction = {0, 0};
    const int32_t width = static_cast<int32_t>(w.width);
    const int32_t height = static_cast<int32_t>(w.height);
    // Enter from outside the grid on the side the line (or the drag) starts from.
    auto alongX = [&](bool forward) {
        // In a grid 4 wide, flying toward +x starts at x = -1 and toward -x at x = 4. The other
        // coordinate is left to the caller.
        a->entryTile.x = forward ? -1 : width;
        a->direction.x = forward ? 1 : -1;
    };
    auto alongY = [&](bool forward) {
        a->entryTile.y = forward ? -1 : height;
        a->direction.y = forward ? 1 : -1;
    };
    // A single tile gives no direction, so the drag decides by its longer axis. A tie flies toward
    // -y, in line with the marker that chooseMarkerFromOrientation picks then.
    if (start.x == end.x && start.y == end.y) {
        a->entryTile = start;
        int64_t dX = distance(w.dragStart.x, w.mouse.x);
        int64_t dY = distance(w.dragStart.y, w.mouse.y);
        if (dX > dY)
            alongX(w.mouse.x >= w.dragStart.x);
        else if (dX < dY)
            alongY(w.mouse.y >= w.dragStart.y);
        else
            alongY(false);
    } else if (start.x == end.x) {
        a->entryTile.x = start.x;
        alongY(start.y < end.y);
    } else if (start.y == end.y) {
        a->entryTile.y = start.y;
        alongX(start.x < end.x);
    }
    // Copied only now, when the branches above have settled both coordinates of the entry tile.
    a->position = a->entryTile;
    a->lineLength = length;
    a->lineStart = start;
}
