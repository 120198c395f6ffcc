/*
 * Runs the script drawing functions against a recording renderer and checks the draws that reach
 * it: texture, place, camera, colours and joints. The helper draws() replays the recorded calls
 * into one record for each draw, with the state that held at that moment. The fixtures give
 * textures, cameras and matrices distinct values, so a draw that uses the wrong one shows it in
 * its numbers. The recording builds up over a test, so it is reset before each row that counts
 * draws. The functions also work on shared render objects, which must be left as later draws
 * expect them.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "support/recording_renderer.h"
#include "tilegame_script/tile_world_fixture.h"
#include "tilegame_script/worker_animation.h"

namespace {

// One draw as the backend saw it: the texture bound to slot 0 and the model and model-view
// matrices sent.
struct Draw {
    std::string function;
    // Stays -1 when no texture was bound before the draw.
    int64_t texture = -1;
    std::vector<float> model, modelView;
    // Filled by draws that use only a part of the index buffer.
    int64_t firstIndex = -1, indexCount = -1;

    // The matrix is stored column by column, with the translation in elements 12 to 14, so
    // apply(0, 0) gives the place where the model's origin lands.
    Vector3 apply(float x, float y, float z = 0) const {
        return {model[0] * x + model[4] * y + model[8] * z + model[12],
                model[1] * x + model[5] * y + model[9] * z + model[13],
                model[2] * x + model[6] * y + model[10] * z + model[14]};
    }
};

// The draws recorded so far, each checked to be seen through the given camera.
std::vector<Draw> draws(const Camera& camera) {
    std::vector<Draw> out;
    // Carried over from one draw to the next, as renderer state is: a draw that binds no texture
    // of its own uses the one bound before.
    Draw current;
    for (const recording::Call& c : recording::calls()) {
        if (c.function == "bindTextureInRenderer") current.texture = c.arg("id");
        if (c.function == "sendMatrix4x4ToShaderInRenderer" && c.text == "modelMat") current.model = c.floats;
        if (c.function == "sendMatrix4x4ToShaderInRenderer" && c.text == "mvMat") current.modelView = c.floats;
        if (c.function == "drawIndexedInRenderer" || c.function == "drawIndexedSubIndexSetInRenderer") {
            current.function = c.function;
            if (c.ints.count("firstIndex")) {
                current.firstIndex = c.arg("firstIndex");
                current.indexCount = c.arg("indexCount");
            }
            // Stored before the checks, so a draw with a missing matrix still counts towards the
            // number of draws.
            out.push_back(current);
            Matrix4 model, expected;
            EXPECT_EQ(current.model.size(), 16u);
            EXPECT_EQ(current.modelView.size(), 16u);
            // The copy and the comparison below need all 16 elements.
            if (current.model.size() != 16 || current.modelView.size() != 16) continue;
            std::copy(current.model.begin(), current.model.end(), model.m);
            // The model-view matrix must be view times model. The two test cameras are moved a
            // thousand units and more apart, so the wrong one misses the tolerance by far.
            Matrix4::multiply(camera.view, model, expected);
            for (int i = 0; i < 16; i++) EXPECT_NEAR(current.modelView[i], expected.m[i], 1e-3f) << "element " << i;
        }
    }
    return out;
}

void expectPoint(Vector3 p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

// A tile world with mesh, textures and two cameras ready for drawing. Each test starts from an
// empty recording and the same view.
struct TileDrawing : TileWorldFixture {
    GpuMesh mesh;

    TileDrawing() {
        recording::reset();
        // Texture i gets id 100 + i, so a recorded id tells which operand chose it; 99 is the line
        // tile.
        for (uint32_t i = 0; i < textures.size(); i++) textures[i].id = 100 + i;
        game.lineTileTexture.id = 99;
        for (RenderObject* o : {&game.tileSprite, &game.bar, &game.portrait}) {
            RenderObject::init(*o);
            o->mesh = &mesh;
            o->texture = &textures[0];
        }
        // Two views that no draw can confuse.
        Matrix4::identity(game.spriteCamera.view);
        Matrix4::translate(Vector3(1000, 0, 0), game.spriteCamera.view);
        Matrix4::identity(game.uiCamera.view);
        Matrix4::translate(Vector3(0, -2000, 7), game.uiCamera.view);
        // Sixteen different numbers, so a projection with elements out of place does not match.
        for (int i = 0; i < 16; i++) game.uiCamera.projection.m[i] = float(i);
        // e = 42 / (1 x 21) = 2 pixels per tile; the view puts tile (x, y) at (2x + 100, 2y + 50).
        game.viewScale = 42;
        game.tileSizeDivisor = 1;
        // The 0.5 added to a tile number gives its centre: x is (x + 0.5 - 0.75 + 0.25) * 2 + 100
        // = 2x + 100, and y is (y + 0.5 - 0.5) * 2 + 50 = 2y + 50.
        game.viewCentre = {0.75f, 0.5f};
        game.viewOffset = {0.25f, 0};
        game.screenOffset = {100, 50};
    }
    ~TileDrawing() override {
        for (Texture& t : textures) t.id = kInvalidId;  // nothing to give back to the recorder
        game.lineTileTexture.id = kInvalidId;
    }
    // The tile sprite is shared, so a rotation or pivot left over from one draw would show in the
    // next.
    void expectSpriteAtRest() {
        const Quaternion& q = game.tileSprite.transform.rotation;
        EXPECT_EQ(q.x, 0);
        EXPECT_EQ(q.y, 0);
        EXPECT_EQ(q.z, 0);
        EXPECT_EQ(q.w, 1);
        EXPECT_EQ(game.tileSprite.pivot.x, 0);
        EXPECT_EQ(game.tileSprite.pivot.y, 0);
    }
};

TEST_F(TileDrawing, SpriteOnThePickedTile) {
    world.pickedTile = {3, 2};
    // Only x and y come from the tile; the sprite's own depth has to survive.
    game.tileSprite.transform.position.z = 0.5f;
    run("drawSpriteOnTile", {5});
    std::vector<Draw> d = draws(game.spriteCamera);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].texture, 105);
    expectPoint(d[0].apply(0, 0), 3, 2, 0.5f);
    EXPECT_EQ(recording::callsTo("bindShaderInRenderer").size(), 0u);  // the caller's shader
}

TEST_F(TileDrawing, SpriteFacingTheMouse) {
    world.pickedTile = {3, 2};  // on screen at (106, 54)
    const float r = std::sqrt(0.5f);
    struct Row {
        TilePoint mouse;
        int64_t texture;
        bool turned;
        Vector2 up;  // where the sprite's (0, 1) points when turned
    };
    // The operands stand for up, down, left and right. Mouse (96, 55) is 10 left of the tile's
    // point and 1 above it, so the left texture, 102, is drawn as it is. At (110, 58) both
    // distances are 4, which belongs to no side, and texture 100 is turned to point at the mouse.
    // With the mouse on the point itself there is no direction, and up stays (0, 1).
    const Row rows[] = {
        {{96, 55}, 102, false, {}},      {{116, 53}, 103, false, {}},     {{105, 44}, 101, false, {}},
        {{107, 64}, 100, false, {}},     {{106, 54}, 100, true, {0, 1}},  {{110, 58}, 100, true, {r, r}},
        {{102, 58}, 100, true, {-r, r}}, {{110, 50}, 100, true, {r, -r}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mouse " << row.mouse.x << "," << row.mouse.y);
        // Without this, draws() would return the draws of the earlier rows as well.
        recording::reset();
        world.mouse = row.mouse;
        run("drawSpriteOnTileFromMouseDirection", {0, 1, 2, 3});
        std::vector<Draw> d = draws(game.spriteCamera);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].texture, row.texture);
        if (row.turned) {
            expectPoint(d[0].apply(0.5f, 0.5f), 3.5f, 2.5f, 0);  // turned about the tile's centre
            expectPoint(d[0].apply(0.5f, 1.5f), 3.5f + row.up.x, 2.5f + row.up.y, 0);
        } else {
            expectPoint(d[0].apply(0, 0), 3, 2, 0);
            expectPoint(d[0].apply(0, 1), 3, 3, 0);
        }
        expectSpriteAtRest();
    }
}

// A point beyond what an int holds counts from the nearest one it holds, and a point that is
// no number at all from 0.
TEST_F(TileDrawing, MouseDirectionTruncatesTheTilePointTowardZero) {
    // With no offsets, the mouse position is compared directly with the truncated tile point.
    game.viewOffset = {0, 0};
    game.screenOffset = {0, 0};
    const float twoTo31 = 2147483648.0f;
    struct Row {
        float viewCentre, viewScale, tileSizeDivisor;  // e = scale / (divisor x 21)
        TilePoint picked, mouse;
        int64_t texture;  // 100 + the operand chosen
    };
    // In the first four rows the mouse is one pixel from the truncated point. Tile -1 at 2^31
    // pixels per tile lies at -2^31, so its distance to a mouse at 0 is 2^31, more than an int
    // holds, and must still count as right. With an infinite scale, tile 0 gives 0 times infinity,
    // which is no number and counts as 0.
    const Row rows[] = {
        // Tile (x, y) lies at 2x - 2.75, 2y - 2.75 before truncation: tile 0 at -2 (not -3),
        // tile 3 at 3 (not 4), tile 2 at 1.
        {1.875f, 42, 1, {0, 0}, {-1, -2}, 103},  // (1, 0): right
        {1.875f, 42, 1, {0, 2}, {-3, 1}, 102},   // (-1, 0): left
        {1.875f, 42, 1, {3, 2}, {3, 0}, 101},    // (0, -1): down
        {1.875f, 42, 1, {3, 0}, {3, -1}, 100},   // (0, 1): up
        // e = 2^31: tile 1 lies just past the largest int, so the mouse at 0 is to its left.
        {0.5f, 21 * twoTo31, 1, {1, 0}, {0, 0}, 102},
        {0.5f, 21 * twoTo31, 1, {2, 0}, {0, 0}, 102},
        {0.5f, 21 * twoTo31, 1, {-1, 0}, {0, 0}, 103},  // -2^31 fits
        {0.5f, 21 * twoTo31, 1, {-2, 0}, {0, 0}, 103},
        {0.5f, 21 * twoTo31, 1, {0, 1}, {0, 0}, 101},
        {0.5f, 21 * twoTo31, 1, {0, -2}, {0, 0}, 100},
        {0.5f, 1, 0, {1, 0}, {0, 0}, 102},  // an infinite scale
        {0.5f, 0, 0, {1, 1}, {5, 0}, 103},  // 0 / 0: no number, counted as 0
        {0.5f, 0, 0, {1, 1}, {0, -5}, 101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << row.viewScale << " / " << row.tileSizeDivisor << ", tile "
                                        << row.picked.x << "," << row.picked.y);
        recording::reset();
        // The same centre on both axes, so the same sums hold for x and for y.
        game.viewCentre = {row.viewCentre, row.viewCentre};
        game.viewScale = row.viewScale;
        game.tileSizeDivisor = row.tileSizeDivisor;
        world.pickedTile = row.picked;
        world.mouse = row.mouse;
        run("drawSpriteOnTileFromMouseDirection", {0, 1, 2, 3});
        std::vector<Draw> d = draws(game.spriteCamera);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].texture, row.texture);
        expectPoint(d[0].apply(0, 1), float(row.picked.x), float(row.picked.y) + 1, 0);  // not turned
    }
}

TEST_F(TileDrawing, PlaneLineAndItsArrow) {
    const float r1 = 2 / std::sqrt(5.0f), r2 = 1 / std::sqrt(5.0f);
    struct Row {
        TilePoint start, end;
        std::vector<TilePoint> tiles;
        Vector2 up;  // where the arrow's (0, 1) points
    };
    // The tiles fill the rectangle between start and end, column by column from the lowest,
    // whichever end the line starts from. (4, 5) to (2, 5) gives the same three tiles as the
    // reverse, and (0, 0) to (1, 3) gives 2 * 4 = 8. Only the arrow follows the direction: (0, 0)
    // to (2, 1) turns it to (2, 1) / sqrt(5).
    const Row rows[] = {
        {{2, 5}, {4, 5}, {{2, 5}, {3, 5}, {4, 5}}, {1, 0}},
        {{4, 5}, {2, 5}, {{2, 5}, {3, 5}, {4, 5}}, {-1, 0}},
        {{1, 3}, {1, 1}, {{1, 1}, {1, 2}, {1, 3}}, {0, -1}},
        {{1, 1}, {1, 2}, {{1, 1}, {1, 2}}, {0, 1}},
        // steep, yet within the +y band: the arrow is not turned
        {{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}, {0, 1}},
        {{0, 0}, {2, 1}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}, {r1, r2}},
        {{3, 2}, {3, 2}, {{3, 2}}, {-1, 0}},  // one tile: toward the mouse, at (96, 55)
    };
    // Matters for the one-tile row. Tile (3, 2) is on screen at (106, 54), so the mouse is 10 to
    // the left and 1 above, near enough to the side for the arrow to point straight left.
    world.mouse = {96, 55};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start.x << "," << row.start.y << " to " << row.end.x << ","
                                        << row.end.y);
        recording::reset();
        world.pickedTile = row.start;
        world.lineEnd = row.end;
        // The first operand gives the arrow's texture in these rows, whichever way it points; the
        // arrow is turned instead of swapped for another texture.
        run("drawPlaneLineMouseDirection", {4, 0, 0, 0});
        std::vector<Draw> d = draws(game.spriteCamera);
        // One draw for each tile, then the arrow, which comes last and stands on the line's end
        // tile.
        ASSERT_EQ(d.size(), row.tiles.size() + 1);
        for (size_t i = 0; i < row.tiles.size(); i++) {
            EXPECT_EQ(d[i].texture, 99);
            expectPoint(d[i].apply(0, 0), float(row.tiles[i].x), float(row.tiles[i].y), 0);
            // Together with the corner above, this shows that the tile pictures are not turned,
            // whatever the arrow does.
            expectPoint(d[i].apply(0, 1), float(row.tiles[i].x), float(row.tiles[i].y) + 1, 0);
        }
        const Draw& arrow = d.back();
        EXPECT_EQ(arrow.texture, 104);
        expectPoint(arrow.apply(0.5f, 0.5f), row.end.x + 0.5f, row.end.y + 0.5f, 0);
        expectPoint(arrow.apply(0.5f, 1.5f), row.end.x + 0.5f + row.up.x, row.end.y + 0.5f + row.up.y, 0);
        expectSpriteAtRest();
    }
}

TEST_F(TileDrawing, AircraftBars) {
    aircraft[0].inFlight = 1;
    aircraft[0].fill = 50;
    aircraft[0].range = 3;
    aircraft[1].range = 2;
    aircraft[2].range = 9;  // past the type's count
    world.aircraftBars = aircraft.data();
    // Type 1 has a count of 2, so the first two aircraft get a bar each and the third must add
    // none.
    aircraftTypes[1] = {nullptr, 100, 2};
    run("drawAircraftTypeUI", {1});

    const recording::Call* bind = recording::lastCallTo("bindShaderInRenderer");
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->shader, &game.barShader);
    // The projection has to be the first matrix sent, ahead of the draws that need it.
    const recording::Call& projection = *recording::callsTo("sendMatrix4x4ToShaderInRenderer")[0];
    EXPECT_EQ(projection.text, "projMat");
    EXPECT_EQ(projection.floats, std::vector<float>(game.uiCamera.projection.m, game.uiCamera.projection.m + 16));

    // One colour for each bar, as parts of 255 with an alpha of 1.
    std::vector<const recording::Call*> colours = recording::callsTo("sendVector4DToShaderInRenderer");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0]->text, "color");
    EXPECT_EQ(colours[0]->floats, (std::vector<float>{42 / 255.0f, 82 / 255.0f, 137 / 255.0f, 1}));
    EXPECT_EQ(colours[1]->floats, (std::vector<float>{79 / 255.0f, 152 / 255.0f, 1, 1}));
    EXPECT_EQ(colours[1]->shader, &game.barShader);

    std::vector<Draw> d = draws(game.uiCamera);
    ASSERT_EQ(d.size(), 2u);
    // Opposite corners of the unit model give place and size: the first bar is 175 wide, 20 high
    // and 1 deep, the second is 100 wide and starts 25 lower.
    expectPoint(d[0].apply(0, 0), 16, 620.8f, -1);
    expectPoint(d[0].apply(1, 1, 1), 16 + 175, 620.8f + 20, 0);
    expectPoint(d[1].apply(0, 0), 16, 595.8f, -1);
    expectPoint(d[1].apply(1, 1, 1), 16 + 100, 595.8f + 20, 0);
}

// Adds a panel of four workers: two on a looping clip, one on ready-made matrices and one on a
// clip of a single frame. The world gets plain pointers to these members, so they have to live as
// long as it is drawn from.
struct WorkerPanel : TileDrawing {
    // One-joint skeletons (type 0: skeleton 1) and a ten-joint one (type 1: skeleton 0).
    int32_t parents[10] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    Matrix4 inverseBind[10];
    // Both skeletons share the parent and bind arrays; only the joint count differs, 10 against 1.
    Skeleton skeletons[2] = {{parents, inverseBind, 10}, {parents, inverseBind, 1}};
    // This table and worldTypes number the types the opposite way round. Worker type 0 must get
    // skeleton 1 from the group's entry; the world's entry would give skeleton 0, and eight joints
    // would be sent instead of one.
    WorkerType groupTypes[2] = {{1}, {0}};
    WorkerType worldTypes[2] = {{0}, {1}};
    WorkerMeshRange ranges[2] = {{0, 6, {}}, {30, 12, {}}};
    Transform frames[2];
    Transform singleFrame[1];
    Matrix4 ready[10];
    WorkerAnimation animations[3];
    Worker workers[4] = {};
    WorkerGroup groups[2];

    WorkerPanel() {
        // Identity bind matrices leave a pose as it is, so the joint matrices sent can be read
        // straight off the frames.
        for (Matrix4& m : inverseBind) Matrix4::identity(m);
        for (Transform& t : frames) Transform::identity(t);
        // The joint moves 2 along x in one second, so its x is twice the looped time.
        frames[1].position = {2, 0, 0};
        Transform::identity(singleFrame[0]);
        singleFrame[0].position = {0, 5, 0};
        for (int j = 0; j < 10; j++) {
            Matrix4::identity(ready[j]);
            // Joint j is shifted by j, so a matrix taken from the wrong slot shows in its x.
            ready[j].m[12] = float(j);
        }
        animations[0].kind = kWorkerAnimationClip;
        animations[0].clip = {1, 2, frames};  // one second from frame 0 to frame 1
        animations[1].kind = kWorkerAnimationMatrices;
        animations[1].matrices = ready;
        animations[2].kind = kWorkerAnimationClip;
        animations[2].clip = {30, 1, singleFrame};  // no length at all
        // worker: type, texture, animation, time
        const struct {
            uint32_t type, texture, animation;
            float time;
        } setup[4] = {{0, 3, 0, 2000.5f}, {0, 4, 0, 1.25f}, {1, 5, 1, 0}, {0, 6, 2, 7}};
        for (int i = 0; i < 4; i++) {
            workers[i].type = setup[i].type;
            workers[i].texture = setup[i].texture;
            workers[i].animation = setup[i].animation;
            workers[i].animationTime = setup[i].time;
        }
        // Only group 1 is filled in, and the tests pass 1 as the operand.
        groups[1] = {4, workers, groupTypes};
        world.workerGroups = groups;
        world.workerSkeletons = skeletons;
        world.workerAnimations = animations;
        world.workerTypes = worldTypes;
        world.workerMeshRanges = ranges;
        world.workerMesh = {7, 8};
        // The panel draws at a size of its own and must put this scale back afterwards.
        game.portrait.transform.scale = {3, 4, 5};
        // Left turned by whatever drew with it last; portraits stand upright.
        game.portrait.transform.rotation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    }
};

TEST_F(WorkerPanel, PortraitsWithTheirPoses) {
    run("drawWorkerUI", {1});
    const recording::Call* bind = recording::lastCallTo("bindShaderInRenderer");
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->shader, &game.portraitShader);
    EXPECT_EQ(recording::callsTo("sendMatrix4x4ToShaderInRenderer")[0]->text, "projMat");

    std::vector<const recording::Call*> joints = recording::callsTo("sendSkeletonToShaderInRenderer");
    std::vector<Draw> d = draws(game.uiCamera);
    ASSERT_EQ(joints.size(), 4u);
    ASSERT_EQ(d.size(), 4u);
    struct Expected {
        int64_t texture, firstIndex, indexCount;
        uint32_t jointCount;
        float jointX, jointY;  // translation of joint 0
    };
    // Frame 1 has x = 2, so 0.5 s gives 1 and 0.25 s gives 0.5. The clip of one frame has no
    // length to loop over, so at 7 s its pose is still that frame, with y = 5.
    const Expected expected[4] = {
        {103, 0, 6, 1, 1, 0},     // 2000.5 s comes down to 0.5 s: halfway to frame 1
        {104, 0, 6, 1, 0.5f, 0},  // 1.25 s loops down to 0.25 s
        {105, 30, 12, 8, 0, 0},   // ready-made matrices, the first eight joints
        {106, 0, 6, 1, 0, 5},     // a one-frame clip
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(testing::Message() << "worker " << i);
        EXPECT_EQ(joints[i]->text, "joints");
        // The ten-joint skeleton sends 8 matrices, the others their single one.
        EXPECT_EQ(joints[i]->arg("count"), expected[i].jointCount);
        ASSERT_GE(joints[i]->floats.size(), 16u);
        EXPECT_NEAR(joints[i]->floats[12], expected[i].jointX, 1e-5f);
        EXPECT_NEAR(joints[i]->floats[13], expected[i].jointY, 1e-5f);
        if (expected[i].jointCount == 8) {
            ASSERT_EQ(joints[i]->floats.size(), 8u * 16u);
            // The x translation of the eighth matrix, joint 7, which shows that the joints arrive
            // in order up to the last one sent.
            EXPECT_EQ(joints[i]->floats[7 * 16 + 12], 7);
        }
        EXPECT_EQ(d[i].function, "drawIndexedSubIndexSetInRenderer");
        EXPECT_EQ(d[i].texture, expected[i].texture);
        EXPECT_EQ(d[i].firstIndex, expected[i].firstIndex);
        EXPECT_EQ(d[i].indexCount, expected[i].indexCount);
        // Portraits are 96 wide but only 32 apart, so neighbours overlap: worker 0 covers x from
        // 64 to 160 and worker 1 from 96 to 192. The upright corners also show that the rotation
        // left in the portrait is not used.
        expectPoint(d[i].apply(0, 0), 64 + 32.0f * i, 524.8f, 0);
        expectPoint(d[i].apply(1, 1), 64 + 32.0f * i + 96, 524.8f + 96, 0);
    }
    EXPECT_EQ(recording::lastCallTo("drawIndexedSubIndexSetInRenderer")->arg("vertexBuffer"), 7);
    // The mesh stays set on the portrait after the call, while the scale is the one from before
    // it.
    EXPECT_EQ(game.portrait.mesh, &world.workerMesh);
    EXPECT_EQ(game.portrait.transform.scale.x, 3);
    EXPECT_EQ(game.portrait.transform.scale.y, 4);
    EXPECT_EQ(game.portrait.transform.scale.z, 5);
}

TEST_F(WorkerPanel, ClipOfASkeletonBeyondEightJoints) {
    // Ten root joints over two frames: joint j at (j, 0, 0), then at (j, 10, 0). A frame holds
    // all ten joints, though only eight are drawn.
    int32_t roots[10];
    // Stored frame after frame, so frame 1 begins at entry 10. Stepping by the eight drawn joints
    // would begin it at entry 8 and blend joint 0 with joint 8 of frame 0.
    Transform tenJoints[2 * 10];
    for (int j = 0; j < 10; j++) {
        // Each joint is a root, so its matrix is its own position. In the fixture's chain, joint 7
        // would add up the positions of joints 0 to 7.
        roots[j] = -1;
        Transform::identity(tenJoints[j]);
        tenJoints[j].position = {float(j), 0, 0};
        Transform::identity(tenJoints[10 + j]);
        tenJoints[10 + j].position = {float(j), 10, 0};
    }
    skeletons[0].parents = roots;
    // Takes the place of the ready-made matrices that worker 2 uses; its type has the ten-joint
    // skeleton.
    animations[1].kind = kWorkerAnimationClip;
    animations[1].clip = {1, 2, tenJoints};
    // Halfway through the one-second clip: y is halfway from 0 to 10, and x stays at j.
    workers[2].animationTime = 0.5f;
    run("drawWorkerUI", {1});
    std::vector<const recording::Call*> joints = recording::callsTo("sendSkeletonToShaderInRenderer");
    ASSERT_EQ(joints.size(), 4u);
    EXPECT_EQ(joints[2]->arg("count"), 8);
    ASSERT_EQ(joints[2]->floats.size(), 8u * 16u);
    for (int j = 0; j < 8; j++) {
        EXPECT_FLOAT_EQ(joints[2]->floats[j * 16 + 12], float(j)) << "joint " << j;
        EXPECT_FLOAT_EQ(joints[2]->floats[j * 16 + 13], 5) << "joint " << j;
    }
}

}  // namespace
