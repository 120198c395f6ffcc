// The frame update: clocks, bonus timers, the pause key, the fixed steps of play (steering,
// collision, barriers, pickups, the rising water, the endless level) and the screen buttons.
#include <cmath>

#include "engine/window_proc.h"
#include "game/game.h"

namespace {

// Speeds are distances per fixed step, not per second. At full axis it takes about 100 steps from
// rest to the top speed.
constexpr float kSpeedStep = 0.004f;
constexpr float kMinSpeed = -0.1f;
constexpr float kMaxSpeed = 0.4f;
// Degrees per fixed step, so the limit of 40 is reached on the fourteenth step from straight.
constexpr float kTurnStep = 3.0f;
constexpr float kMaxHeading = 40.0f;
// sweepLevel writes this radius out again as 0.1 in its box, so the two have to change together.
constexpr float kCollisionRadius = 0.1f;
constexpr float kRecycleDistance = 40.0f;
constexpr float kDegrees = 0.017453292f;

float sign(float x) {
    return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f;
}

// The heading returns toward straight by one turn step, stopping at 0.
float straighten(float heading) {
    // From 5 the heading goes to 2, then to -1, whose sign differs, so 0 is returned. A heading of
    // 0 stays 0.
    const float turned = heading - kTurnStep * sign(heading);
    return sign(turned) != sign(heading) ? 0.0f : turned;
}

// Drops the height first, so a purely vertical vector has no direction left to normalize. bounce
// tests for that case.
Vector3 flatNormalized(Vector3 v) {
    v.z = 0;
    Vector3::normalize(v);
    return v;
}

// Lowest and highest x of a run of pieces; ties keep the lower index.
void findExtremes(LevelEntity* entries, uint32_t count, uint32_t& lowest, uint32_t& highest) {
    float sum = 0;
    for (uint32_t i = 0; i < count; i++) sum += entries[i].position.x;
    // The starting minimum lies above the smallest x as long as the other positions sum to more
    // than -100. The maximum starts at 0, so highest stays 0 when no piece has a positive x. The
    // count must be at least 1 for the results to name a piece.
    float minimum = 100 + sum, maximum = 0;
    lowest = highest = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (entries[i].position.x < minimum) {
            minimum = entries[i].position.x;
            lowest = i;
        }
        if (entries[i].position.x > maximum) {
            maximum = entries[i].position.x;
            highest = i;
        }
    }
}

// The point must be in the hull's own coordinates. The bounds reject cheaply, then the point has
// to lie strictly on the positive side of the planes, so one exactly on a plane is outside.
bool insideHull(const ConvexHull& hull, const Vector3& r) {
    if (!Aabb::contains(hull.bounds, r)) return false;
    for (uint32_t k = 0; k < hull.planeCount; k++) {
        if (Vector3::dot(r - hull.points()[k], hull.normals()[k]) <= 0) return false;
    }
    return true;
}

// The speed from the left and right arrows, the heading from the up and down arrows.
void steer(Game& game) {
    const float axisX = inputState.axes[2].x, axisY = inputState.axes[2].y;
    float& speed = game.speed;
    float& heading = game.heading;
    const float oldSpeed = speed;
    if (axisX != 0) {
        // With the axis at 0 this is skipped and the speed holds: there is no drag while playing.
        speed += kSpeedStep * axisX;
        if (speed < kMinSpeed) speed = kMinSpeed;
        if (speed > kMaxSpeed) speed = kMaxSpeed;
        // Mirroring the heading when the boat changes between forward and reverse keeps its
        // sideways drift in the same direction. Going from 0.002 to -0.002 turns a heading of 10
        // into -10.
        if ((speed < 0 && oldSpeed > 0) || (speed > 0 && oldSpeed < 0)) heading = -heading;
    }
    if (axisY == 0) {
        if (heading != 0) heading = straighten(heading);
    } else {
        const float old = heading;
        // In reverse the turn is mirrored as well, so the same key pushes the boat toward the same
        // bank whichever way it moves.
        heading = speed >= 0 ? heading + kTurnStep * axisY : heading - kTurnStep * axisY;
        // Clamps only on the step that crosses the limit: with the axis at 1, 39 would become 42
        // and is set to 40.
        if ((old <= kMaxHeading && heading > kMaxHeading) || (old >= -kMaxHeading && heading < -kMaxHeading)) {
            heading = speed >= 0 ? kMaxHeading * axisY : -kMaxHeading * axisY;
        }
    }
}

// Moves the boat along its heading and what is left of a bounce; returns where it got to.
Vector3 moveBoat(Game& game) {
    const float theta = game.heading * kDegrees;
    // Heading 0 points along +x, up the river. The bounce velocity is added on top of the steered
    // move.
    game.playerPosition =
        game.playerPosition + Vector3(std::cos(theta), std::sin(theta), 0) * game.speed + game.velocity;
    game.velocity = game.velocity * 0.95f;
    // Cuts the tail of the decay once the length falls below about 0.022. A bounce of 0.2 is gone
    // after 43 steps.
    if (Vector3::dot(game.velocity, game.velocity) < 0.0005f) game.velocity = Vector3(0, 0, 0);
    if (game.heading >= 180) {
        game.heading -= 360;
    } else if (game.heading <= -180) {
        game.heading += 360;
    }
    return game.playerPosition;
}

// The sweep's scratch hull, with room for the most planes a level hull may have. Its arrays are
// found by offsets from the record, so it stays where it was made.
struct ScratchHull {
    ConvexHull hull{};
    Vector3 normals[kMaxHullPlanes];
    Vector3 points[kMaxHullPlanes];

    ScratchHull() {
        // Offsets are counted in bytes from the offset field itself, not from the start of the
        // hull. The ConvexHull copied out alone would no longer reach its arrays.
        hull.normalsOffset = int32_t(reinterpret_cast<char*>(normals) - reinterpret_cast<char*>(&hull.normalsOffset));
        hull.pointsOffset = int32_t(reinterpret_cast<char*>(points) - reinterpret_cast<char*>(&hull.pointsOffset));
    }
    ScratchHull(const ScratchHull&) = delete;
    ScratchHull& operator=(const ScratchHull&) = delete;
};

// The earliest contact of one collision pass, and the position of the river piece it touched.
struct LevelContact {
    bool hit;
    Vector3 normal;
    Vector3 piece;
};

// One collision pass: the boat's sphere swept from before to candidate against every hull of
// every river piece, the fraction of each sweep shared by the whole pass.
LevelContact sweepLevel(LevelData& data, const Vector3& before, const Vector3& candidate, ConvexHull& scratch) {
    LevelContact contact{false, Vector3(0, 0, 0), Vector3(0, 0, 0)};
    // Raises the sphere by its radius, so that it rests on the boat's position instead of being
    // centred on it.
    const Vector3 lift(0, 0, kCollisionRadius);
    // The sweeps share running, and a hit replaces the stored contact only if running has dropped
    // below best. After a hit at 0.6, one at 0.3 takes over.
    float best = 2000, running = 10000;
    for (uint32_t e = 0; e < data.entityCount; e++) {
        const LevelEntity& entity = *data.entity(e);
        const EntityType& type = *data.type(entity.type);
        // Hulls belong to the type and are shared by its pieces, so the sweep is moved into the
        // piece's space rather than the hulls into the world.
        const Vector3 from = before - entity.position + lift;
        const Vector3 to = candidate - entity.position + lift;
        // The box surrounds the sphere at the end of the move and picks the hulls worth sweeping.
        const Aabb box{to - Vector3(0.1f, 0.1f, 0.1f), to + Vector3(0.1f, 0.1f, 0.1f)};
        for (uint32_t cell = 0; cell < type.cellCount(); cell++) {
            for (uint32_t h = 0; h < type.hullCount(cell); h++) {
                const ConvexHull& hull = *type.cellHull(cell, h);
                if (!Aabb::intersects(hull.bounds, box)) continue;
                Vector3 normal(0, 0, 0), point(0, 0, 0);
                if (sweepSphereConvex(hull, from, to, kCollisionRadius, normal, point, scratch, running)) {
                    contact.hit = true;
                    if (best > running) {
                        best = running;
                        contact.normal = normal;
                        contact.piece = entity.position;
                    }
                }
            }
        }
    }
    return contact;
}

// Where the candidate p goes after the j-th contact of the step, whose normal is normals[j - 1]:
// along the contact, along the crease of two contacts, or back to o. Positions are relative to
// the touched piece (o before the step, n after the move). hit is cleared when it goes no further.
Vector3 slide(const Vector3 normals[2], uint32_t j, const Vector3& o, const Vector3& n, const Vector3& p, bool& hit) {
    const Vector3 m = flatNormalized(normals[j - 1]);
    // Takes out the part of the move along the normal. From o = (0, 0) to p = (0.3, 0.2) against
    // the normal (-1, 0), this leaves (0, 0.2).
    const Vector3 along = p - m * Vector3::dot(p - o, m);
    Vector3 w;
    if (along.x == p.x && along.y == p.y && along.z == p.z) {
        w = p;
        hit = false;
    } else if (j == 1) {
        // One contact: sliding along it is enough.
        w = along;
    } else if (Vector3::dot(normals[0], normals[1]) < 0) {
        // The two normals oppose each other, as in a narrowing gap, so there is no way on.
        w = o;
    } else {
        Vector3 k;
        // The cross product of the two normals runs along the crease between the surfaces.
        Vector3::cross(k, normals[0], normals[1]);
        k = flatNormalized(k);
        // The intended end point projected onto the crease through o. If the slid point falls on
        // the other side of it from n, it has crossed the crease and the boat goes back to o.
        const Vector3 q = o + k * Vector3::dot(n - o, k);
        Vector3 a = n - q, b = along - q;
        Vector3::normalize(a);
        Vector3::normalize(b);
        w = Vector3::dot(a, b) < 0 ? o : along;
    }
    // A slide that would carry the boat backwards against its intended move is dropped.
    if (Vector3::dot(n - o, w - o) < 0) {
        w = o;
        hit = false;
    }
    return w;
}

// The velocity a step that hit something leaves: the move reflected about the contacts' summed
// horizontal normal, at half the speed.
Vector3 bounce(const Vector3 normals[2], uint32_t hits, const Vector3& before, const Vector3& moved, float speed) {
    // The direction comes from the actual move, so it already accounts for reversing. That is why
    // the speed enters below by its size alone.
    Vector3 d = moved - before;
    Vector3::normalize(d);
    Vector3 g(0, 0, 0);
    for (uint32_t i = 0; i < hits; i++) g = g + flatNormalized(normals[i]);
    Vector3::normalize(g);
    // The negated test also catches a length that is not a number.
    const float gg = Vector3::dot(g, g);
    // Only vertical contacts: no direction to bounce along.
    if (!(gg > 0)) return Vector3(0, 0, 0);
    // Head-on, d = (1, 0, 0) and g = (-1, 0, 0) give (-1, 0, 0), so a boat at 0.4 rebounds at 0.2
    // per step.
    Vector3 r = d - g * (2 * Vector3::dot(d, g) / gg);
    Vector3::normalize(r);
    return r * (std::fabs(speed) * 0.5f);
}

// A crocodile in the way stops the boat dead, puts it back out of its reach and knocks it back.
void stopAtBarriers(Game& game, LevelData& data, const Vector3& before) {
    for (uint32_t e = 0; e < data.entityCount; e++) {
        LevelEntity& entity = *data.entity(e);
        for (uint32_t b = 0; b < entity.barrierCount && b < kMaxBarriers; b++) {
            const Vector3& barrier = entity.barriers[b];
            const Vector3 p = game.playerPosition;
            // The reach runs from 2.5 short of the barrier to 1 past it in x, and from 0.1 below
            // to 0.5 above it in y.
            if (barrier.x - 2.5f <= p.x && p.x < barrier.x + 1 && barrier.y - 0.1f <= p.y && p.y < barrier.y + 0.5f) {
                // Must come before the speed is cleared: 0.3 becomes a push of -0.1 down the
                // river.
                game.velocity = Vector3(-game.speed / 3, 0, 0);
                game.speed = 0;
                game.heading = 0;
                // A boat that entered from the side goes back to where the step began. One that
                // came up the river is set at the near edge: for a barrier at x = 10 that is 7.5.
                game.playerPosition = before.x > barrier.x - 2.5f ? before : Vector3(barrier.x - 2.5f, p.y, p.z);
            }
        }
    }
}

// The boat inside a piece's pickup zone takes its whole crowd aboard, once.
void pickUpCrowds(Game& game, LevelData& data) {
    for (uint32_t e = 0; e < data.entityCount; e++) {
        LevelEntity& entity = *data.entity(e);
        // An empty crowd marks a zone already used, which is what limits a pickup to one.
        if (entity.pickupCount == 0) continue;
        const EntityType& type = *data.type(entity.type);
        const Vector3 r = game.playerPosition - entity.position;
        for (uint32_t h = 0; h < entity.triggerCount; h++) {
            if (insideHull(*type.triggerHull(entity.firstTrigger + h), r)) {
                // Only queued here; updateWith hands the bonuses out one at a time.
                game.pendingBonuses += entity.pickupCount;
                entity.pickupCount = 0;
                break;
            }
        }
    }
}

}  // namespace

void Game::update(float dt) {
    updateWith(dt, pollInput);
}

// Takes the input source as a parameter, so the frame logic can run on input other than pollInput.
// Bonus timers advance before the input is read and in whatever state the game is, pause included.
void Game::updateWith(float dt, void (*poll)()) {
    for (float& phase : phases) {
        // Phases cycle within -1 to 1, one round taking 0.4 seconds: 0.8 plus 0.5 wraps to -0.7.
        // drawCrowds uses 1 - phase * phase, which is equal at both ends, so the wrap causes no
        // jump.
        phase += 5 * dt;
        while (phase > 1) phase -= 2;
    }
    clock += dt;
    if (pendingBonuses != 0) {
        bonusSpawnClock += dt;
        // At most one bonus starts per frame, and the clock restarts from 0 without carrying time
        // over.
        if (bonusSpawnClock > 0.025f) {
            bonusSpawnClock = 0;
            pendingBonuses--;
            for (float& timer : bonusTimers) {
                // A timer at or past kBonusDuration is an idle slot; setting it to 0 starts it.
                if (timer >= kBonusDuration) {
                    timer = 0;
                    break;
                }
            }
        }
    }
    for (float& timer : bonusTimers) {
        if (timer < kBonusDuration) {
            timer += dt;
            // Raised once per bonus, when its timer runs out. From then on the timer counts as
            // idle.
            if (timer >= kBonusDuration) multiplier++;
        }
    }
    poll();

    if (state == kStatePlaying || state == kStatePaused || state == kStateCaught) {
        // The latch makes a held key count as one press; it is released only when the key comes
        // up.
        if (inputState.escapeDown && !escapeLatch) {
            escapeLatch = 1;
            if (state == kStatePaused) {
                // The state before the pause isn't stored, so it is worked out again from the
                // water.
                state = waterCaughtBoat(playerPosition.x) ? kStateCaught : kStatePlaying;
            } else {
                state = kStatePaused;
            }
        } else if (!inputState.escapeDown && escapeLatch) {
            escapeLatch = 0;
        }
    }

    if (state == kStatePlaying || state == kStateCaught) {
        stepAccumulator += dt;
        // Runs whole steps and keeps the remainder: time worth three and a half steps runs three
        // and leaves half for the next frame.
        for (uint32_t n = 0; stepAccumulator > kFixedStep; n++) {
            if (n == kMaxStepsPerFrame) {
                // The time past the cap is dropped: the game slows down rather than falling behind.
                stepAccumulator = std::fmod(stepAccumulator, kFixedStep);
                break;
            }
            stepAccumulator -= kFixedStep;
            fixedStep();
        }
    }

    if (state == kStateTitle) {
        updateCamera(&playerPosition);
        if (isButtonClicked(&playButton)) {
            newGame(kStatePlaying);
            // Full timers are idle ones, so no bonus from an earlier run carries on.
            for (float& timer : bonusTimers) timer = kBonusDuration;
        }
    }
    if (state == kStateIntro) {
        updateCamera(&playerPosition);
        // Comes after the title's test, so the click that opens the title can't also press its
        // play button in the same frame.
        if (isButtonClicked(&introButton)) newGame(kStateTitle);
    }
    if (state == kStatePaused) {
        // fixedStep doesn't run in a pause, so an ending already under way is kept moving from
        // here with the frame's own time.
        if (waterCaughtBoat(playerPosition.x)) {
            updateCamera(&playerPosition);
            updateEndingAnimation(fieldOfView, dt);
        }
        if (isButtonClicked(&backButton)) newGame(kStateTitle);
    }
}

// Resets one run and enters newState. The bonus timers are not touched here; the play button
// clears them itself.
void Game::newGame(uint32_t newState) {
    playerPosition = Vector3(0, 4, 0.03f);
    boat.transform.position = playerPosition;
    velocity = Vector3(0, 0, 0);
    speed = 0;
    heading = 0;
    waterRiseRate = 0.1f;
    fieldOfView = 50;
    // Derived from the boat's position, so it follows that reset: the water starts 20 behind the
    // boat.
    waterAltitude = playerPosition.x - 20;
    altitudeScore = 0;
    multiplier = 1;
    pendingBonuses = 0;
    state = newState;
    resetEntities();
}

// One step of the simulation. The water moves first, so the rest of the step is judged against its
// new height.
void Game::fixedStep() {
    updateWaterRise();
    if (state == kStateCaught) {
        speed -= 0.01f;
        if (speed < 0) {
            speed = 0;
            velocity = Vector3(0, 0, 0);
        }
        heading = straighten(heading);
        updateCamera(&playerPosition);
        // The animation gets the field of view from before this step's narrowing. From 50 down to
        // 40 takes about 100 steps.
        const float before = fieldOfView;
        if (fieldOfView > 40) fieldOfView -= 0.1f;
        updateEndingAnimation(before, kFixedStep);
    }
    if (state == kStatePlaying) {
        // Half the distance, rounded down: x = 7 scores 3. The test keeps a negative x from being
        // converted to an unsigned number.
        altitudeScore = playerPosition.x > 0 ? uint64_t(playerPosition.x * 0.5f) : 0;
        steer(*this);
        const Vector3 before = playerPosition;
        const Vector3 moved = moveBoat(*this);
        // Walls are resolved before barriers and pickups, so those two see the corrected position.
        collideWithLevel(before, moved);
        if (LevelData* data = levelData()) {
            stopAtBarriers(*this, *data, before);
            pickUpCrowds(*this, *data);
        }
        updateCamera(&playerPosition);
        // Checked on the final position. The ending's own branch lies above, so it begins with the
        // next step.
        if (waterCaughtBoat(playerPosition.x)) state = kStateCaught;
    }
    recycleEntities();
}

void Game::collideWithLevel(const Vector3& before, const Vector3& moved) {
    LevelData* data = levelData();
    if (!data) return;
    ScratchHull scratch;
    Vector3 normals[2];
    uint32_t hits = 0;
    bool hit = true;
    // The second pass tests the position the first one slid to. slide clears hit when there is
    // nothing further to resolve, which ends the loop early.
    for (int pass = 0; pass < 2 && hit; pass++) {
        const Vector3 candidate = playerPosition;
        const LevelContact contact = sweepLevel(*data, before, candidate, scratch.hull);
        hit = contact.hit;
        if (!hit) break;
        // Hits beyond the second of a step keep the last slot.
        const uint32_t j = hits < 2 ? ++hits : 2;
        normals[j - 1] = contact.normal;
        const Vector3& piece = contact.piece;
        playerPosition = slide(normals, j, before - piece, moved - piece, candidate - piece, hit) + piece;
    }
    if (hits == 0) return;
    // The slid positions only find the second contact. After a hit the boat returns to where the
    // step began, and the bounce moves it from the next step on.
    playerPosition = before;
    velocity = bounce(normals, hits, before, moved, speed);
    speed = 0;
    heading = 0;
}

void Game::recycleEntities() {
    LevelData* data = levelData();
    if (!data) return;
    // Repeats until the rearmost piece is within 40 of the boat. Each round puts that piece in
    // front, so piece lengths must be positive for the loop to end.
    for (;;) {
        uint32_t lowest, highest;
        findExtremes(data->entity(0), data->entityCount, lowest, highest);
        LevelEntity& low = *data->entity(lowest);
        if (!(low.position.x < playerPosition.x - kRecycleDistance)) break;
        const LevelEntity& high = *data->entity(highest);
        const uint32_t highType = high.type;
        // Joins the new piece to the end of the front one. It is placed before the barriers are
        // chosen, since they are stored in world coordinates.
        low.position.x = high.position.x + data->type(highType)->length;
        const SuccessorList& next = *data->successorList(highType);
        // The front piece's type decides which types may follow it. Its list must not be empty,
        // because its count is the divisor.
        low.type = data->successor(highType, GameRandom::next(randomState) % next.count);
        const EntityType& type = *data->type(low.type);

        // Barriers grow likelier with the score: 1500 gives 50. The test below includes the limit,
        // so 51 of 100 draws pass there and 1 of 100 at a score of 0.
        const uint32_t chance = uint32_t(float(altitudeScore) / 3000.0f * 100.0f);
        low.barrierCount = 0;
        for (uint32_t s = 0; s < type.barrierSlotCount; s++) {
            const bool taken = GameRandom::next(randomState) % 100 <= chance;
            // A piece holds 64 barriers; further slots still draw, so the sequence is kept.
            if (taken && low.barrierCount < kMaxBarriers)
                low.barriers[low.barrierCount++] = low.position + *type.barrierSlot(s);
        }
        low.pickupCount = 0;
        // A type without placements makes no draw here. Otherwise 74 of 100 values bring a crowd.
        if (type.placementCount && GameRandom::next(randomState) % 100 > 25) {
            const PickupPlacement& placement = *type.placement(GameRandom::next(randomState) % type.placementCount);
            low.crowdOffset = placement.crowdOffset;
            low.firstTrigger = placement.firstTrigger;
            low.triggerCount = placement.triggerCount;
            low.pickupMesh = placement.pickupMesh;
            // From 20 people at a score of 0, over 42 at 1500, to 64 at 3000, and more beyond
            // that.
            low.pickupCount = uint32_t(float(altitudeScore) / 3000.0f * 44.0f) + 20;
        }
    }
    for (;;) {
        uint32_t lowest, highest;
        findExtremes(data->sceneryEntry(0), data->sceneryCount, lowest, highest);
        LevelEntity& low = *data->sceneryEntry(lowest);
        if (!(low.position.x < playerPosition.x - kRecycleDistance)) break;
        const uint32_t highType = data->sceneryEntry(highest)->type;
        // Jumps by the length of the whole row: ten pieces of length 12 move by 120. This leaves
        // no gap as long as the bank types share one length.
        low.position.x += float(data->sceneryCount) * data->type(highType)->length;
        low.type = data->successor(highType, GameRandom::next(randomState) % data->successorList(highType)->count);
    }
}

void Game::updateWaterRise() {
    // g is the boat's lead over the water, and the branches below set the pace by it. On the first
    // step of a game the lead is 20, so the second branch lifts the rate from 0.1 to 0.14.
    const float x = playerPosition.x, g = x - waterAltitude;
    float& rate = waterRiseRate;
    float rise = rate;
    if (g > 20) {
        if (rate > 0.7f) rate -= 0.04f;
        if (rate < 0.7f) rate += 0.08f;
        // Far behind, the water moves at 0.6, faster than the boat's top speed of 0.4. The rate
        // meanwhile builds up toward 0.7 and takes effect once the lead is down to 20.
        rise = 0.6f;
    } else if (g > 10) {
        if (rate > 0.55f) rate -= 0.02f;
        if (rate < 0.4f) rate += 0.04f;
        rise = rate;
    } else if (x > 20 && g > 5) {
        if (rate > 0.5f) rate -= 0.02f;
        if (rate < 0.35f) rate += 0.04f;
        rise = rate;
    } else if (x < 20 || g < 2) {
        if (rate > 0.125f) rate -= 0.01f;
        if (rate < 0.125f) rate = 0.125f;
        rise = rate;
    } else {
        if (rate > 0.3f) rate -= 0.01f;
        if (rate < 0.3f) rate += 0.1f;
        if (rate < 0.125f) rate = 0.125f;
        rise = rate;
    }
    waterAltitude += rise;
    // Keeps the water from running more than 50 ahead of the boat once it has passed it.
    if (waterAltitude > playerPosition.x + 50) waterAltitude = playerPosition.x + 50;
}

void Game::resetEntities() {
    LevelData* data = levelData();
    if (!data) return;
    const float length = data->type(0)->length;
    float x = -20;
    // One loop lays both rows on the same x, so it runs for the longer one.
    const uint32_t count = data->entityCount > data->sceneryCount ? data->entityCount : data->sceneryCount;
    for (uint32_t i = 0; i < count; i++) {
        if (i < data->entityCount) {
            LevelEntity& entity = *data->entity(i);
            entity.position = Vector3(x, -3, 0);
            entity.type = 0;
            entity.barrierCount = 0;
            // The opening stretch has no barriers or crowds; they come when pieces are recycled.
            entity.pickupCount = 0;
        }
        if (i < data->sceneryCount) {
            LevelEntity& bank = *data->sceneryEntry(i);
            bank.position = Vector3(x, 17, 0);
            // Bank types alternate between 13 and 14, so the level must define at least 15 types.
            bank.type = i % 2 == 0 ? 13 : 14;
        }
        x += length;
    }
    // Set after the loop, which gives the river pieces type 0. Pieces 3 to 5 keep the spacing of
    // type 0, and a level with fewer pieces takes only those that fit.
    const uint32_t startTypes[3] = {8, 7, 9};
    for (uint32_t i = 3; i < 6 && i < data->entityCount; i++) data->entity(i)->type = startTypes[i - 3];
}
