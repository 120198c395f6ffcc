// What a skinned GLB load fills: the caller's skeleton, bind pose, clips and names, with room
// for the most joints a skeleton may have.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"

struct GlbOutputs {
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 ibm[kMaxSkeletonJoints];
    Transform bindFrames[kMaxSkeletonJoints];
    Skeleton skeleton{parents, ibm, 0};
    AnimationClip bind{0, 0, bindFrames};
    Array<AnimationClip> clips;
    Array<char*> names;

    ~GlbOutputs() { releaseClips(); }
    void releaseClips() {
        for (AnimationClip& c : clips) std::free(c.frames);
        clips.count = 0;
        releaseGltfNames(names);
    }
    // Writes the file at the path and loads it with every output.
    bool loadFile(const std::string& path, const std::vector<uint8_t>& glb) {
        if (!writeFixtureFile(path, glb)) return false;
        return loadGlbModel(path.c_str(), &skeleton, &bind, &clips, &names);
    }
    const Transform& frame(uint32_t clip, uint32_t f, uint32_t j) const {
        return clips[clip].frames[f * skeleton.jointCount + j];
    }
};
