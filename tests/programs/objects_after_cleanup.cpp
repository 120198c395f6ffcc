// A program of one's own that keeps engine objects in static storage: they are destroyed after
// main returns, once the renderer is cleaned up and, when the program loads its backend, the
// library is gone. It must still end with code 0. Built once per way of reaching a backend;
// with OMBRIN_LOADS_BACKEND it loads the library named by its argument, as Tarnwick does.
#include <windows.h>

#include <cstdio>

#include "engine/entry.h"
#include "engine/gpu_mesh.h"
#include "engine/image.h"
#include "engine/ui_renderer.h"
#include "engine/window_proc.h"
#ifdef OMBRIN_LOADS_BACKEND
#include "engine/renderer_api/renderer_dispatch.h"
#endif

namespace {

Texture globalTexture;

// Blocks that their owners release when they are destroyed, as the engine's own owners do.
struct Pages {
    Texture* block = nullptr;
    ~Pages() { delete[] block; }
} globalPages;

struct Meshes {
    GpuMesh* block = nullptr;
    ~Meshes() { deleteGpuMeshArray(block, 2); }
} globalMeshes;

constexpr int kNothingMade = 3;

int fail(const char* why, int code) {
    std::fprintf(stderr, "%s\n", why);
    return code;
}

// Makes one object of each kind inside a frame; false when the backend handed out no id.
bool makeObjects() {
    Texture& local = []() -> Texture& {
        static Texture kept;
        return kept;
    }();
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    globalPages.block = new Texture[2];
    for (Texture* t : {&globalTexture, &local, &globalPages.block[0], &globalPages.block[1]}) {
        t->width = 2;
        t->height = 2;
        t->bytesPerPixel = 4;
        t->pixelFormat = kPixelRGBA;
        uploadTexture(*t, pixels, kTextureColourMipChain);
        if (t->id == kInvalidId) return false;
    }
    constexpr int32_t kPositionOnly = 3;
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t indices[] = {0, 1, 2};
    globalMeshes.block = new GpuMesh[2];
    for (int i = 0; i < 2; i++) {
        GpuMesh::upload(globalMeshes.block[i], vertices, 3, indices, 3, kPositionOnly);
        if (globalMeshes.block[i].vertexBuffer == kInvalidId) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef OMBRIN_LOADS_BACKEND
    if (argc < 2) return fail("usage: objects_after_cleanup LIBRARY", 2);
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library || !bindRendererApi(library) || !bindRegisterWndProc(library)) return fail("no backend", 2);
#else
    (void)argc;
    (void)argv;
#endif
    registerWndProc(windowProc);
    resetStartState();
    DisplaySettings settings = displaySettings;
    if (!initRenderer(&renderContext, &settings, "Objects after cleanup")) return fail("initRenderer failed", 2);
    beginFrameInRenderer(&renderContext);
    const bool made = makeObjects();
    endFrameInRenderer(&renderContext);
    swapBuffersOnRenderer(&renderContext);
    cleanupRenderer(&renderContext);
#ifdef OMBRIN_LOADS_BACKEND
    FreeLibrary(library);
#endif
    return made ? kExitNormal : fail("the backend made no object", kNothingMade);
}
