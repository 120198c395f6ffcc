// A render backend for tests: every interface function is defined, each call is recorded with
// its scalar arguments by parameter name, its uniform name and the data it carries, and ids are
// handed out the way a backend does (a create with -1 allocates, released ids are reused).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/renderer_api/renderer_api.h"

namespace recording {

struct Call {
    std::string function;
    // Integer and bool arguments by their parameter names (ids, counts, formats, sizes, slots).
    std::map<std::string, int64_t> ints;
    // The text argument: the uniform name of a send call, a shader source, a window title.
    std::string text;
    Shader* shader = nullptr;
    // Float data: matrices, vectors and single floats sent to shaders, and vertices uploaded.
    std::vector<float> floats;
    std::vector<uint32_t> indices;      // index uploads
    std::vector<uint8_t> pixels;        // texture uploads: width x height x bytesPerPixel bytes
    std::vector<std::string> uniforms;  // names given to setShaderInputInRenderer
    uint32_t result = kInvalidId;       // the id a create or update call returned

    // The argument of that name; the test fails loudly (std::out_of_range) when there is none.
    int64_t arg(const std::string& name) const { return ints.at(name); }
};

struct Options {
    bool initResult = true;
    uint32_t maxTextureSize = 4096;
    const char* shaderExtension = ".glsl";
    // Updates hand back a fresh id instead of the one given, as a backend may when a buffer grows.
    bool updatesMoveIds = false;
    // Texture uploads keep their pixels; benchmarks that upload often turn it off.
    bool keepPixels = true;
};

// Forgets every call, id and registered callback and restores the default options.
void reset();
Options& options();

const std::vector<Call>& calls();
std::vector<std::string> functionNames();
std::vector<const Call*> callsTo(const std::string& function);
// The last call of that function, or null.
const Call* lastCallTo(const std::string& function);

}  // namespace recording
