// Tarnwick's side of the render-backend interface: the table filled from a backend library
// and the interface functions that forward through it, all expanded from the one list.
#include "engine/renderer_api/renderer_dispatch.h"

#include <string_view>

RendererApi rendererApi;
static_assert(sizeof(RendererApi) == (kKeptEntryPointCount + 1) * sizeof(void*), "one slot per E row");

namespace {

// From an initRenderer that succeeded to the next cleanupRenderer or binding.
bool backendStarted = false;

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
    backendStarted = false;
    return bindRendererApiWith(rendererApi, module, lookUpExport);
}

bool bindRegisterWndProc(HMODULE module) {
    return keep(rendererApi.registerWndProc, lookUpExport(module, "registerWndProc"));
}
#endif

namespace {

// What a call means for the backend's life, as far as forwarding it must know.
enum class CallRole { starts, ends, givesBack, other };

constexpr CallRole roleOf(std::string_view name) {
    if (name == "initRenderer") return CallRole::starts;
    if (name == "cleanupRenderer") return CallRole::ends;
    if (name == "pushFreeTextureDescriptorInRenderer" || name == "deleteVertexInputBufferInRenderer" ||
        name == "deleteIndexBufferInRenderer")
        return CallRole::givesBack;
    return CallRole::other;
}

template <CallRole role, typename Entry>
struct Forward {
    Entry entry;

    template <typename... Args>
    auto operator()(Args... args) const {
        if constexpr (role == CallRole::starts) {
            backendStarted = entry(args...);
            return backendStarted;
        } else if constexpr (role == CallRole::ends) {
            entry(args...);
            backendStarted = false;
        } else if constexpr (role == CallRole::givesBack) {
            // Engine objects may outlive the backend (a static Texture is destroyed after WinMain
            // has released the library): what they give back then has nowhere to go.
            if (backendStarted) entry(args...);
        } else {
            return entry(args...);
        }
    }
};

template <CallRole role, typename Entry>
Forward<role, Entry> forward(Entry entry) {
    return Forward<role, Entry>{entry};
}

}  // namespace

// The interface under its plain names, so that engine and game code read the same in every
// program.
extern "C" {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) \
    RENDERER_API_FORWARD_##e(name, result, params, args)
#define RENDERER_API_FORWARD_1(name, result, params, args)    \
    result name params {                                      \
        return forward<roleOf(#name)>(rendererApi.name) args; \
    }
#define RENDERER_API_FORWARD_0(name, result, params, args)
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FORWARD_0
#undef RENDERER_API_FORWARD_1
#undef RENDERER_API_FUNCTION
}
