// Tarnwick's binding of a backend library by name: the table of the entry points that the
// engine and the game call, the lookup that fills it, and (in renderer_dispatch.cpp) the
// interface functions under their plain names, forwarding through the table. Brantor and
// Glimmet do not link this: their backend defines the same names directly.
#pragma once

#include "engine/renderer_api/renderer_api.h"

// The 44 bound entry points and registerWndProc, one member per E row of the list.
struct RendererApi {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) RENDERER_API_MEMBER_##e(name, result, params)
#define RENDERER_API_MEMBER_1(name, result, params) result(*name) params;
#define RENDERER_API_MEMBER_0(name, result, params)
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_MEMBER_0
#undef RENDERER_API_MEMBER_1
#undef RENDERER_API_FUNCTION
};

extern RendererApi rendererApi;

// Number of names looked up by the binding (every row but registerWndProc) and of entry
// points it keeps.
constexpr int kBoundLookupCount = 95;
constexpr int kKeptEntryPointCount = 44;

// Resolves a symbol of a loaded module; null when it is not there.
using SymbolLookup = void* (*)(void* module, const char* name);

// Looks up rows 1 to 95 in binding order, one lookup each, and keeps the E rows in api
// (registerWndProc is left as it was). False when one of the kept entry points is missing:
// the entry must never call into such a library.
bool bindRendererApiWith(RendererApi& api, void* module, SymbolLookup lookup);

#ifdef _WIN32
// bindRendererApiWith over GetProcAddress, into rendererApi. The library counts as started only
// once initRenderer succeeds on it: until then, and from cleanupRenderer on, the calls that give
// an object back (textures, buffers) do nothing, as the library may be gone by then.
bool bindRendererApi(HMODULE module);
// The entry's own lookup of registerWndProc, into rendererApi; false when it is missing.
bool bindRegisterWndProc(HMODULE module);
#endif
