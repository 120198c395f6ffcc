// The worker panel of the HUD: one animated portrait per worker of a group.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/render_context.h"
#include "tilegame_script/host_functions.h"
#include "tilegame_script/tile_game.h"
#include "tilegame_script/tile_world.h"
#include "tilegame_script/worker_animation.h"

namespace {

constexpr float kPortraitSize = 96.0f;
constexpr float kPortraitSpacing = 32.0f;

// Joint matrices of the first kMaxSkeletonJoints joints of a worker's current animation frame;
// the identity where the animation gives none.
void workerJointMatrices(const TileWorld& w, const Skeleton& skeleton, const Worker& worker, Matrix4* matrices) {
    for (uint32_t j = 0; j < kMaxSkeletonJoints; j++) Matrix4::identity(matrices[j]);
    const uint64_t drawn = std::min<uint64_t>(skeleton.jointCount, kMaxSkeletonJoints);
    const WorkerAnimation& animation = w.workerAnimations[worker.animation];
    if (animation.kind == kWorkerAnimationClip) {
        const AnimationClip& clip = animation.clip;
        // A clip's frames hold every joint of the skeleton, so it is sampled whole, into a pose
        // of that size, even though only the first joints are drawn.
        Transform local[kMaxSkeletonJoints];
        Transform* pose = local;
        if (skeleton.jointCount > kMaxSkeletonJoints) {
            if (skeleton.jointCount > SIZE_MAX / sizeof(Transform)) return;
            pose = static_cast<Transform*>(std::malloc(size_t(skeleton.jointCount) * sizeof(Transform)));
            if (!pose) return;
        }
        for (uint64_t j = 0; j < std::max<uint64_t>(skeleton.jointCount, kMaxSkeletonJoints); j++)
            Transform::identity(pose[j]);
        AnimationClip::sample(clip, skeleton, pose, AnimationClip::loopTime(clip, worker.animationTime), -1);
        // A joint's parent comes before it, so the first joints need no later one.
        Skeleton::computeJointMatrices(Skeleton{skeleton.parents, skeleton.inverseBindMatrices, drawn}, pose, matrices);
        if (pose != local) std::free(pose);
    } else if (animation.kind == kWorkerAnimationMatrices) {
        std::memcpy(matrices, animation.matrices, sizeof(Matrix4) * drawn);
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
        // The matrices hold the shader's eight joints; a bigger skeleton sends its first eight.
        const Skeleton& skeleton = w.workerSkeletons[group.workerTypes[worker.type].model];
        Matrix4 matrices[kMaxSkeletonJoints];
        workerJointMatrices(w, skeleton, worker, matrices);
        sendSkeletonToShaderInRenderer(
            &renderContext, renderContext.currentShader, "joints", matrices[0].m,
            static_cast<uint32_t>(std::min<uint64_t>(skeleton.jointCount, kMaxSkeletonJoints)));
        const WorkerMeshRange& range = w.workerMeshRanges[w.workerTypes[worker.type].model];
        RenderObject::drawRange(o, g.uiCamera, range.firstIndex, range.indexCount);
    }
    o.transform.scale = savedScale;
}
