// The animations of the worker models that the worker panel plays: a clip sampled at the
// worker's time, or joint matrices made ready by the tile game.
#pragma once

#include <cstdint>

#include "engine/animation.h"
#include "engine/math3d.h"

enum WorkerAnimationKind : uint32_t {
    kWorkerAnimationClip = 0,
    kWorkerAnimationMatrices = 1,  // ready-made joint matrices, one per joint
};

struct WorkerAnimation {
    uint32_t kind;
    union {
        AnimationClip clip;
        Matrix4* matrices;
    };
};
