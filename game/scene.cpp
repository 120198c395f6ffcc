// The scene pass: the level, its sprites, the boat, the ending's hands and the crowds, drawn
// once mirrored into the reflection target and once into the letterbox.
#include <cmath>

#include "engine/render_context.h"
#include "game/game.h"

namespace {

const Vector3 kXAxis(1, 0, 0);

Shader* current() {
    return renderContext.currentShader;
}

// Turns a sprite about x toward the eye; false, with the rotation kept, when it looks straight up.
bool face(Quaternion& rotation, const Vector3& p, const Vector3& e, bool flattenZ, Vector3* direction = nullptr) {
    Vector3 d = p - e;
    d.x = 0;
    if (d.y < 1) d.y = 1;
    if (flattenZ) d.z /= 3;
    Vector3::normalize(d);
    if (direction) *direction = d;
    if (d.x == 0 && d.y == 0 && d.z == 1) return false;
    Quaternion::fromTo(rotation, Vector3(0, 0, -1), d);
    return true;
}

// Sprites that turn upside down in the mirrored pass instead of facing the eye.
void faceOrFlip(Quaternion& rotation, const Vector3& p, const Vector3& e, bool flattenZ, bool reflection) {
    if (reflection) {
        Quaternion::fromAxisAngle(rotation, kXAxis, 180);
    } else {
        face(rotation, p, e, flattenZ);
    }
}

void sendOrigin(const RenderObject& object, float heightDivisor) {
    const Vector3 origin(object.pivot.x, object.pivot.y,
                         heightDivisor ? object.pivot.z + object.transform.scale.y / heightDivisor : object.pivot.z);
    sendVector3DToShaderInRenderer(&renderContext, current(), "origin", &origin);
}

void sendIdentityRotation() {
    Matrix4 identity;
    Matrix4::identity(identity);
    sendMatrix4x4ToShaderInRenderer(&renderContext, current(), "rotMat", identity.m);
}

void sendProjection(const Camera& camera) {
    sendMatrix4x4ToShaderInRenderer(&renderContext, current(), "projMat", camera.projection.m);
}

bool hasBuffers(const GpuMesh* mesh) {
    return mesh && mesh->vertexBuffer != kInvalidId && mesh->indexBuffer != kInvalidId;
}

// The mirrored pass starts from the sky and the water slab, behind everything and writing no depth.
void drawSky(Game& game, const Camera& camera) {
    enableDepthMaskOnRenderer(&renderContext, false);
    bindShaderInRenderer(&renderContext, &game.colorShader);
    const float sky[4] = {0.6f, 0.7f, 0.9f, 1};
    sendVector4DToShaderInRenderer(&renderContext, current(), "color", sky);
    sendProjection(game.uiCamera);
    RenderObject backdrop = game.uiPanel;
    backdrop.transform.scale = backdrop.transform.scale * 2;
    if (hasBuffers(backdrop.mesh)) RenderObject::draw(backdrop, game.uiCamera);

    bindShaderInRenderer(&renderContext, &game.directionalLightShader);
    sendProjection(camera);
    const Vector3 slabLight = normalized(Vector3(1, 1, 1));
    sendVector3DToShaderInRenderer(&renderContext, current(), "lightDirection", &slabLight);
    RenderObject& slab = game.waterSlab;
    slab.transform.position =
        Vector3(game.waterAltitude - slab.transform.scale.x, game.cameraEye.y - 10, game.water.transform.position.z);
    if (hasBuffers(slab.mesh)) RenderObject::draw(slab, camera);
    enableDepthMaskOnRenderer(&renderContext, true);
}

// The meshes of every river piece, then of every bank piece.
void drawLevelPieces(Game& game, LevelData* data, const Camera& camera) {
    bindShaderInRenderer(&renderContext, &game.directionalLightShader);
    sendProjection(camera);
    const Vector3 levelLight = normalized(Vector3(1, 1, -1));
    sendVector3DToShaderInRenderer(&renderContext, current(), "lightDirection", &levelLight);
    if (!data) return;
    for (uint32_t pass = 0; pass < 2; pass++) {
        const uint32_t count = pass == 0 ? data->entityCount : data->sceneryCount;
        for (uint32_t i = 0; i < count; i++) {
            const LevelEntity& entry = pass == 0 ? *data->entity(i) : *data->sceneryEntry(i);
            EntityType& type = *data->type(entry.type);
            RenderObject piece;
            RenderObject::init(piece);
            piece.transform.position = entry.position;
            for (uint32_t j = 0; j < type.meshCount; j++) {
                piece.mesh = type.mesh(j);
                // A mesh stored without a texture is drawn with the ground's.
                Texture* texture = type.meshTexture(j);
                piece.texture = texture ? texture : &game.groundTexture;
                if (hasBuffers(piece.mesh)) RenderObject::draw(piece, camera);
            }
        }
    }
}

// The striped zones where people wait, see-through over the pieces.
void drawPickupZones(Game& game, LevelData* data, const Camera& camera) {
    if (!data) return;
    enableDepthMaskOnRenderer(&renderContext, false);
    for (uint32_t i = 0; i < data->entityCount; i++) {
        const LevelEntity& entity = *data->entity(i);
        if (entity.pickupCount == 0) continue;
        RenderObject zone;
        RenderObject::init(zone);
        zone.mesh = data->type(entity.type)->pickupMesh(entity.pickupMesh);
        zone.texture = &game.triggerTexture;
        zone.transform.position = entity.position;
        bindShaderInRenderer(&renderContext, &game.triggerShader);
        sendFloatToShaderInRenderer(&renderContext, current(), "time", game.clock);
        sendProjection(camera);
        if (hasBuffers(zone.mesh)) RenderObject::draw(zone, camera);
    }
    enableDepthMaskOnRenderer(&renderContext, true);
}

// The mirrored sprites are lit along the mirrored view.
void bindSpriteShader(Game& game, Shader* spriteShader, const Camera& camera, bool reflection) {
    bindShaderInRenderer(&renderContext, spriteShader);
    if (reflection) {
        const float w = game.water.transform.position.z;
        const Vector3 mirroredEye(game.cameraEye.x, game.cameraEye.y, w - game.cameraEye.z);
        const Vector3 mirroredCentre(game.cameraFocus.x, game.cameraFocus.y, w - game.cameraFocus.z + 0.02f);
        const Vector3 light = normalized(mirroredCentre - mirroredEye);
        sendVector3DToShaderInRenderer(&renderContext, current(), "lightDirection", &light);
    }
    sendProjection(camera);
}

// The palm trees are drawn in two rows around the boat so that it stands between them.
enum PalmSide { kBehindBoat, kInFrontOfBoat };

// Palm trees behind the boat, or level with or in front of it (no farther from the camera).
void drawPalms(Game& game, LevelData* data, const Camera& camera, bool reflection, PalmSide side) {
    if (!data) return;
    for (uint32_t pass = 0; pass < 2; pass++) {
        const bool scenery = pass == 0;
        const uint32_t count = scenery ? data->sceneryCount : data->entityCount;
        for (uint32_t i = 0; i < count; i++) {
            const LevelEntity& entry = scenery ? *data->sceneryEntry(i) : *data->entity(i);
            const EntityType& type = *data->type(entry.type);
            for (uint32_t j = 0; j < type.spriteCount; j++) {
                const Vector3 q = entry.position + *type.spriteOffset(j);
                RenderObject palm = game.palmTrees;
                palm.transform.position = palm.transform.position + q;
                const bool inFront = game.boat.transform.position.y >= palm.transform.position.y;
                if (inFront != (side == kInFrontOfBoat)) continue;
                faceOrFlip(palm.transform.rotation, q, game.cameraEye, !scenery, reflection);
                sendIdentityRotation();
                sendOrigin(palm, 35);
                RenderObject::draw(palm, camera);
            }
        }
    }
}

// The boat turns with the heading; in the ending it rocks and sinks sideways.
void drawBoat(Game& game, const Camera& camera, bool reflection, const Vector3& eye, bool ending) {
    RenderObject ship = game.boat;
    Vector3 d;
    Vector3 u(0, 0, 0);
    if (face(ship.transform.rotation, ship.transform.position, eye, false, &d)) Vector3::cross(u, kXAxis, d);
    Quaternion turn;
    Quaternion::fromAxisAngle(turn, Vector3(0, 0.45f, reflection ? -0.25f : 0.25f), game.heading);
    Matrix4 turnMatrix;
    Matrix4::identity(turnMatrix);
    Quaternion::toRotationMatrix(turn, turnMatrix);
    sendMatrix4x4ToShaderInRenderer(&renderContext, current(), "rotMat", turnMatrix.m);
    if (ending) {
        Quaternion rock;
        Quaternion::fromAxisAngle(rock, Vector3(0, 1, 0), game.boatRockAngle);
        Quaternion::multiply(ship.transform.rotation, ship.transform.rotation, rock);
        ship.transform.position = ship.transform.position + normalized(u) * game.boatSinkDepth;
    }
    sendOrigin(ship, 25);
    RenderObject::draw(ship, camera);
}

// The hands of the ending wave over the water and write no depth. Each hand keeps the facing
// it gets here, so one that would look straight up keeps its last.
void drawHands(Game& game, const Camera& camera, const Vector3& eye) {
    enableDepthMaskOnRenderer(&renderContext, false);
    for (uint32_t i = 0; i < kHandCount; i++) {
        Vector3 handDirection;
        face(game.hands[i].transform.rotation, game.hands[i].transform.position, eye, false, &handDirection);
        Vector3 side;
        Vector3::cross(side, kXAxis, handDirection);
        RenderObject hand = game.hands[i];
        Quaternion swing;
        Quaternion::fromAxisAngle(swing, Vector3(0, 1, 0), game.handAngles[i]);
        Quaternion::multiply(hand.transform.rotation, hand.transform.rotation, swing);
        hand.transform.position = hand.transform.position + normalized(side) * game.handBobOffsets[i];
        sendIdentityRotation();
        sendOrigin(hand, 35);
        RenderObject::draw(hand, camera);
    }
    enableDepthMaskOnRenderer(&renderContext, true);
}

// The people waiting on each river piece, in rows of fifteen, swaying and animated.
void drawCrowds(Game& game, LevelData* data, const Camera& camera, bool reflection) {
    if (!data) return;
    bindShaderInRenderer(&renderContext, &game.skinnedShader);
    sendProjection(camera);
    for (uint32_t e = 0; e < data->entityCount && hasBuffers(game.person.mesh); e++) {
        const LevelEntity& entity = *data->entity(e);
        const uint32_t n = entity.pickupCount;
        const float a = n >= 15 ? -1.5f : float(n / 2) * -0.2f;
        float b = float(n / 15 + 1) * 0.1f, c = b;
        for (uint32_t i = 0; i < n; i++) {
            RenderObject member = game.person;
            const Vector3 base = member.transform.position + entity.crowdOffset;
            const uint32_t column = i % 15;
            float x = float(column) * 0.2f + a + base.x;
            if (i % 30 > 15) x += 0.1f;
            if (column == 0) {
                b -= 0.1f;
                c -= 0.1f;
            }
            float y = b + base.y;
            if (i % 2 == 0) y -= 0.05f;
            const float z = c + base.z;
            member.transform.position = Vector3(x, y, z) + entity.position;
            member.texture = i % 2 == 0 ? &game.womanTexture : game.person.texture;
            const Vector3 toMember = member.transform.position - game.cameraEye;
            Vector3 side;
            Vector3::cross(side, kXAxis, toMember);
            // The table holds 64 phases; larger crowds reuse them in turn.
            const float phase = game.phases[i % kPhaseCount];
            member.transform.position = member.transform.position + normalized(side) * ((1 - phase * phase) * 0.15f);
            faceOrFlip(member.transform.rotation, toMember + game.cameraEye, game.cameraEye, true, reflection);
            game.sendPersonPose(i);
            RenderObject::draw(member, camera);
        }
    }
}

// The crocodiles that bar the river. They send no turn of their own and take the last one the
// sprite shader received: the identity after a palm or a hand, else the boat's.
void drawCrocodiles(Game& game, LevelData* data, const Camera& camera, Shader* spriteShader, bool reflection) {
    if (!data) return;
    bindShaderInRenderer(&renderContext, spriteShader);
    sendProjection(camera);
    for (uint32_t e = 0; e < data->entityCount; e++) {
        const LevelEntity& entity = *data->entity(e);
        for (uint32_t k = 0; k < entity.barrierCount && k < kMaxBarriers; k++) {
            RenderObject crocodile = game.floatingCrocodile;
            crocodile.transform.position = crocodile.transform.position + entity.barriers[k];
            faceOrFlip(crocodile.transform.rotation, entity.barriers[k], game.cameraEye, true, reflection);
            sendOrigin(crocodile, 0);
            RenderObject::draw(crocodile, camera);
        }
    }
}

}  // namespace

void Game::renderScene(const Camera* camera, Shader* spriteShader, bool reflection, const Vector3* eye) {
    const bool ending = (state == kStateCaught || waterCaughtBoat(playerPosition.x)) && fieldOfView < 50;
    LevelData* data = levelData();
    if (reflection) drawSky(*this, *camera);
    drawLevelPieces(*this, data, *camera);
    drawPickupZones(*this, data, *camera);
    bindSpriteShader(*this, spriteShader, *camera, reflection);
    drawPalms(*this, data, *camera, reflection, kBehindBoat);
    drawBoat(*this, *camera, reflection, *eye, ending);
    if (ending) drawHands(*this, *camera, *eye);
    drawPalms(*this, data, *camera, reflection, kInFrontOfBoat);
    drawCrowds(*this, data, *camera, reflection);
    drawCrocodiles(*this, data, *camera, spriteShader, reflection);
}
