// Every shader source under data/Ombrin/shaders builds for its backend: the HLSL ones compile,
// both entry points, with the platform's HLSL compiler (Wine's accepts a subset of the
// language), and the GLSL ones compile and link through the OpenGL backend. A broken source
// fails here, with the compiler's messages, rather than vanishing silently at run time.
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/opengl3/gl_test_window.h"
#include "engine/files.h"

namespace {

const char* const kShaders[] = {"projected-sprite", "basic-fixed-2d",          "text",    "color",        "water",
                                "reflection",       "basic-directional-light", "trigger", "skinned_4w_8b"};

const char* const kShaderFolder = "data/Ombrin/shaders/";

// The names of the shaders with that extension in the data folder, and a failure for each
// of the game's shaders that is not among them.
std::vector<std::string> shaderNames(const wchar_t* pattern, const char* extension) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            char name[MAX_PATH];
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, MAX_PATH, nullptr, nullptr);
            std::string file = name;
            names.push_back(file.substr(0, file.size() - std::strlen(extension)));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    for (const char* game : kShaders)
        EXPECT_NE(std::find(names.begin(), names.end(), game), names.end()) << game << extension << " is missing";
    return names;
}

TEST(GameShaders, EveryHlslSourceCompilesBothStages) {
    for (const std::string& name : shaderNames(L"data/Ombrin/shaders/*.hlsl", ".hlsl")) {
        const std::string path = kShaderFolder + name + ".hlsl";
        char* source = readTextFile(path.c_str());
        ASSERT_NE(source, nullptr) << path;
        const char* stages[2][3] = {{"VSMain", "vs_5_0", "vertex shader"}, {"PSMain", "ps_5_0", "pixel shader"}};
        for (const auto& stage : stages) {
            ID3DBlob* code = nullptr;
            ID3DBlob* errors = nullptr;
            const HRESULT result = D3DCompile(source, strlen(source), stage[2], nullptr, nullptr, stage[0], stage[1], 0,
                                              0, &code, &errors);
            std::string message =
                errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                       : "";
            EXPECT_TRUE(SUCCEEDED(result) && code) << name << " " << stage[0] << ": " << message;
            if (code) code->Release();
            if (errors) errors->Release();
        }
        std::free(source);
    }
}

// The backend keeps no messages of a failed build: the stages are built again here, split
// as the backend splits them, for the compiler's and the linker's logs.
std::string glslLogs(const char* source) {
    const GlEntryPoints& gl = glEntryPoints;
    std::string logs;
    const GLuint program = gl.glCreateProgram();
    const struct {
        GLenum type;
        const char* define;
    } stages[] = {{GL_VERTEX_SHADER, "#define VERTEX_SHADER_SOURCE\n"},
                  {GL_FRAGMENT_SHADER, "#define FRAGMENT_SHADER_SOURCE\n"}};
    GLuint objects[2];
    for (int i = 0; i < 2; i++) {
        char* text = glStageSource(source, stages[i].define);
        objects[i] = gl.glCreateShader(stages[i].type);
        gl.glShaderSource(objects[i], 1, &text, nullptr);
        std::free(text);
        gl.glCompileShader(objects[i]);
        char log[4096] = {};
        gl.glGetShaderInfoLog(objects[i], sizeof log, nullptr, log);
        if (log[0]) logs += std::string(i == 0 ? "vertex stage:\n" : "fragment stage:\n") + log;
        gl.glAttachShader(program, objects[i]);
    }
    gl.glLinkProgram(program);
    char log[4096] = {};
    gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
    if (log[0]) logs += std::string("link:\n") + log;
    gl.glDeleteProgram(program);
    for (GLuint object : objects) gl.glDeleteShader(object);
    return logs;
}

TEST(GameShaders, EveryGlslSourceCompilesAndLinksInTheOpenGlBackend) {
    Renderer& r = gltest::renderer();
    for (const std::string& name : shaderNames(L"data/Ombrin/shaders/*.glsl", ".glsl")) {
        const std::string path = kShaderFolder + name + ".glsl";
        char* source = readTextFile(path.c_str());
        ASSERT_NE(source, nullptr) << path;
        Shader shader = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendAlpha};
        loadShaderFromSourceInRenderer(&r, &shader, source);
        if (!compileShaderInRenderer(&r, &shader)) ADD_FAILURE() << path << " does not build:\n" << glslLogs(source);
        std::free(source);
        std::free(shader.inputs);
    }
}

}  // namespace
