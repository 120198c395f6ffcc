// Placeholder until the glTF and GLB import lands: nothing is read yet.
#include "engine/gltf.h"

bool loadGltfMesh(const char*) {
    return false;
}

bool loadGlbModel(const char*, Skeleton*, AnimationClip*, Array<AnimationClip>*, Array<char*>*) {
    return false;
}
