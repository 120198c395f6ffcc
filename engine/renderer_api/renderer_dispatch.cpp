// Tarnwick's side of the render-backend interface: the table filled from a backend library
// and the interface functions that forward through it, all expanded from the one list.
#include "engine/renderer_api/renderer_dispatch.h"

RendererApi rendererApi;
static_assert(sizeof(RendererApi) == (kKeptEntryPointCount + 1) * sizeof(void*), "one slot per E row");

namespace {

// Converting the looked-up address to the entry point's type goes through void* on purpose:
// a direct cast from FARPROC draws a function-type warning for every entry.
template <typename Entry>
bool keep(Entry& entry, void* address) {
    entry = reinterpret_cast<Entry>(address);
    return address != nullptr;
}

}  // namespace

bool bindRendererApiWith(RendererApi& api, void* module, SymbolLookup lookup) {
    bool complete = true;
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) \
    if (number <= kBoundLookupCount) {                                   \
        void* address = lookup(module, #name);                           \
        RENDERER_API_KEEP_##e(name)                                      \
    }
#define RENDERER_API_KEEP_1(name) complete = keep(api.name, address) && complete;
#define RENDERER_API_KEEP_0(name) (void)address;
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_KEEP_0
#undef RENDERER_API_KEEP_1
#undef RENDERER_API_FUNCTION
    return complete;
}

#ifdef _WIN32
namespace {
void* lookUpExport(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
}  // namespace

bool bindRendererApi(HMODULE module) {
    return bindRendererApiWith(rendererApi, module, lookUpExport);
}

bool bindRegisterWndProc(HMODULE module) {
    return keep(rendererApi.registerWndProc, lookUpExport(module, "registerWndProc"));
}
#endif

// The interface under its plain names, so that engine and game code read the same in every
// program.
extern "C" {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) \
    RENDERER_API_FORWARD_##e(name, result, params, args)
#define RENDERER_API_FORWARD_1(name, result, params, args) \
    result name params {                                   \
        return rendererApi.name args;                      \
    }
#define RENDERER_API_FORWARD_0(name, result, params, args)
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FORWARD_0
#undef RENDERER_API_FORWARD_1
#undef RENDERER_API_FUNCTION
}
