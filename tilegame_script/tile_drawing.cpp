// Host functions that draw: sprites on the picked tile, the planned flight line with its arrow,
// and the aircraft panel of the HUD.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/render_context.h"
#include "tilegame_script/host_functions.h"
#include "tilegame_script/tile_game.h"
#include "tilegame_script/tile_world.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// A unit direction whose component lies beyond this counts as axis-aligned.
constexpr float kAxisAligned = 0.9f;

constexpr float kBarWidthPerRange = 50.0f;
constexpr float kBarHeight = 20.0f;
constexpr float kBarSpacing = 25.0f;
constexpr float kBarInFlight[4] = {42 / 255.0f, 82 / 255.0f, 137 / 255.0f, 1.0f};
constexpr float kBarIdle[4] = {79 / 255.0f, 152 / 255.0f, 255 / 255.0f, 1.0f};

// Truncation toward zero that stays defined for values an int cannot hold.
int32_t truncated(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// (0, 0) stays (0, 0).
Vector2 normalized(float x, float y) {
    Vector3 v = {x, y, 0.0f};
    Vector3::normalize(v);
    return {v.x, v.y};
}

// Direction from the picked tile's point on screen to the mouse, (0, 0) when they meet.
Vector2 mouseDirection(const TileWorld& w) {
    const TileGame& g = *w.game;
    float e = g.viewScale / (g.tileSizeDivisor * 21.0f);
    int64_t dx = int64_t(w.mouse.x) -
                 truncated((float(w.pickedTile.x) - (g.viewCentre.x - g.viewOffset.x - 0.5f)) * e) - g.screenOffset.x;
    int64_t dy = int64_t(w.mouse.y) -
                 truncated((float(w.pickedTile.y) - (g.viewCentre.y - g.viewOffset.y - 0.5f)) * e) - g.screenOffset.y;
    return normalized(float(dx), float(dy));
}

// The rotation about z that turns (0, 1) onto the unit direction d.
Quaternion shortestTurn(Vector2 d) {
    Quaternion q = {0.0f, 0.0f, -d.x, 1.0f + d.y};
    float length = std::sqrt(q.z * q.z + q.w * q.w);
    if (length == 0.0f) return Quaternion::identity();
    return {0.0f, 0.0f, q.z / length, q.w / length};
}

// Draws the tile sprite and puts its rotation and pivot back to rest for the next draw.
void drawTileSprite(TileGame& g) {
    RenderObject::draw(g.tileSprite, g.spriteCamera);
    g.tileSprite.transform.rotation = Quaternion::identity();
    g.tileSprite.pivot = {0.0f, 0.0f, 0.0f};
}

void centreOnTile(RenderObject& o, TilePoint tile) {
    o.pivot = {0.5f, 0.5f, 0.0f};
    o.transform.position.x = float(tile.x) + 0.5f;
    o.transform.position.y = float(tile.y) + 0.5f;
}

}  // namespace

// --- Map sprites ---------------------------------------------------------------------------

void drawSpriteOnTile(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    TileGame& g = *w.game;
    g.tileSprite.transform.position.x = float(w.pickedTile.x);
    g.tileSprite.transform.position.y = float(w.pickedTile.y);
    g.tileSprite.texture = &w.textures[operandU32(operands, 0)];
    RenderObject::draw(g.tileSprite, g.spriteCamera);
}

// Operands: the textures facing +y, -y, -x and +x; between the axes the +y one is turned.
void drawSpriteOnTileFromMouseDirection(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    TileGame& g = *w.game;
    RenderObject& o = g.tileSprite;
    o.transform.position.x = float(w.pickedTile.x);
    o.transform.position.y = float(w.pickedTile.y);
    Vector2 d = mouseDirection(w);
    uint32_t texture = 0;
    if (d.x < -kAxisAligned)
        texture = 2;
    else if (d.x > kAxisAligned)
        texture = 3;
    else if (d.y < -kAxisAligned)
        texture = 1;
    else if (d.y > kAxisAligned)
        texture = 0;
    else {
        centreOnTile(o, w.pickedTile);
        o.transform.rotation = shortestTurn(d);
    }
    o.texture = &w.textures[operandU32(operands, texture)];
    drawTileSprite(g);
}

// Operand: the arrow's texture (three more operands are not read).
void drawPlaneLineMouseDirection(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    TileGame& g = *w.game;
    RenderObject& o = g.tileSprite;
    const TilePoint start = w.pickedTile, end = w.lineEnd;
    for (int64_t x = std::min(start.x, end.x); x <= std::max(start.x, end.x); x++) {
        for (int64_t y = std::min(start.y, end.y); y <= std::max(start.y, end.y); y++) {
            o.texture = &g.lineTileTexture;
            o.transform.position.x = float(x);
            o.transform.position.y = float(y);
            RenderObject::draw(o, g.spriteCamera);
        }
    }
    centreOnTile(o, end);
    o.texture = &w.textures[operandU32(operands, 0)];
    Vector2 d = (end.x == start.x && end.y == start.y)
                    ? mouseDirection(w)
                    : normalized(float(int64_t(end.x) - start.x), float(int64_t(end.y) - start.y));
    const float eighth = kPi / 4.0f, quarter = kPi / 2.0f;  // half the angles of a quarter and a half turn
    if (d.x < -kAxisAligned)
        o.transform.rotation = {0.0f, 0.0f, std::sin(eighth), std::cos(eighth)};
    else if (d.x > kAxisAligned)
        o.transform.rotation = {0.0f, 0.0f, -std::sin(eighth), std::cos(eighth)};
    else if (d.y < -kAxisAligned)
        o.transform.rotation = {0.0f, 0.0f, std::sin(quarter), std::cos(quarter)};
    else if (!(d.y > kAxisAligned))
        o.transform.rotation = shortestTurn(d);
    drawTileSprite(g);
}

void bindHudShader(TileGame& g, Shader& shader) {
    bindShaderInRenderer(&renderContext, &shader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat", g.uiCamera.projection.m);
}

// --- HUD panels ----------------------------------------------------------------------------

// One bar per aircraft of the type, as long as its range plus its fill in fill units.
void drawAircraftTypeUI(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    TileGame& g = *w.game;
    const AircraftType& type = w.aircraftTypes[operandU32(operands, 0)];
    bindHudShader(g, g.barShader);
    for (uint32_t i = 0; i < type.aircraftCount; i++) {
        const Aircraft& a = w.aircraftBars[i];
        sendVector4DToShaderInRenderer(&renderContext, renderContext.currentShader, "color",
                                       a.inFlight ? kBarInFlight : kBarIdle);
        float length = float(a.fill) / float(type.fillUnit) + float(a.range);
        g.bar.transform.scale = {length * kBarWidthPerRange, kBarHeight, 1.0f};
        g.bar.transform.position = {kHudPanelX, kHudPanelTop - kBarSpacing * float(i), -1.0f};
        RenderObject::draw(g.bar, g.uiCamera);
    }
}
