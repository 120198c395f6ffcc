// Placeholder until the glTF and GLB import lands: the two loaders that loadMesh dispatches to.
// The import replaces this header and engine/gltf.cpp.
#pragma once

#include "engine/growable_array.h"

struct Skeleton;
struct AnimationClip;

bool loadGltfMesh(const char* path);
bool loadGlbModel(const char* path, Skeleton* skeleton, AnimationClip* bindPose, Array<AnimationClip>* clips,
                  Array<char*>* names);
