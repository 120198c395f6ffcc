// The worker panel of the HUD: one animated portrait per worker of a group.
#include <cstring>

#include "engine/render_context.h"
#include "tilegame_script/host_functions.h"
#include "tilegame_script/tile_game.h"
#include "tilegame_script/tile_world.h"
#include "tilegame_script/worker_animation.h"

namespace {

constexpr float kPortraitSize = 96.0f;
constexpr float kPortraitSpacing = 32.0f;

// Joint matrices of a worker's current animation frame; the identity where the animation gives none.
void workerJointMatrices(const TileWorld& w, const Skeleton& skeleton, const Worker& worker, Matrix4* matrices) {
    for (uint32_t j = 0; j < kMaxSkeletonJoints; j++) Matrix4::identity(matrices[j]);
    const WorkerAnimation& animation = w.workerAnimations[worker.animation];
    if (animation.kind == kWorkerAnimationClip) {
        const AnimationClip& clip = animation.clip;
        Transform pose[kMaxSkeletonJoints];
        for (Transform& t : pose) Transform::identity(t);
        AnimationClip::sample(clip, skeleton, pose, AnimationClip::loopTime(clip, worker.animationTime), -1);
        Skeleton::computeJointMatrices(skeleton, pose, matrices);
    } else if (animation.kind == kWorkerAnimationMatrices) {
        std::memcpy(matrices, animation.matrices, sizeof(Matrix4) * skeleton.jointCount);
    }
}

}  // namespace

// One animated portrait per worker of the group, left to right.
void drawWorkerUI(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    TileGame& g = *w.game;
    const WorkerGroup& group = w.workerGroups[operandU32(operands, 0)];
    bindHudShader(g, g.portraitShader);
    RenderObject& o = g.portrait;
    const Vector3 savedScale = o.transform.scale;
    o.transform.scale = {kPortraitSize, kPortraitSize, 1.0f};
    for (uint32_t i = 0; i < group.workerCount; i++) {
        const Worker& worker = group.workers[i];
        o.mesh = &w.workerMesh;
        o.transform.rotation = Quaternion::identity();
        o.texture = &w.textures[worker.texture];
        o.transform.position = {o.transform.scale.x * 0.5f + kHudPanelX + kPortraitSpacing * float(i),
                                kHudPanelTop - o.transform.scale.y, 0.0f};
        // The pose and matrices hold the shader's eight joints; a bigger skeleton keeps its first eight.
        Skeleton skeleton = w.workerSkeletons[group.workerTypes[worker.type].model];
        if (skeleton.jointCount > kMaxSkeletonJoints) skeleton.jointCount = kMaxSkeletonJoints;
        Matrix4 matrices[kMaxSkeletonJoints];
        workerJointMatrices(w, skeleton, worker, matrices);
        sendSkeletonToShaderInRenderer(&renderContext, renderContext.currentShader, "joints", matrices[0].m,
                                       static_cast<uint32_t>(skeleton.jointCount));
        const WorkerMeshRange& range = w.workerMeshRanges[w.workerTypes[worker.type].model];
        RenderObject::drawRange(o, g.uiCamera, range.firstIndex, range.indexCount);
    }
    o.transform.scale = savedScale;
}
