// Every shader source under data/Ombrin/shaders builds for its backend: the HLSL ones compile,
// both entry points, with the platform's HLSL compiler (Wine's accepts a subset of the
// language), and the GLSL ones compile and link through the OpenGL backend. A broken source
// fails here, with the compiler's messages, rather than vanishing silently at run time.
#include <d3d11shader.h>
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

// The pixel stage's inputs that its vertex stage does not write, as the pipeline would find
// them: the HLSL side of a link.
std::string unwrittenPixelInputs(ID3DBlob* vertexCode, ID3DBlob* pixelCode) {
    ID3D11ShaderReflection* vertex = nullptr;
    ID3D11ShaderReflection* pixel = nullptr;
    std::string missing;
    if (FAILED(D3DReflect(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), IID_ID3D11ShaderReflection,
                          reinterpret_cast<void**>(&vertex))) ||
        FAILED(D3DReflect(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), IID_ID3D11ShaderReflection,
                          reinterpret_cast<void**>(&pixel)))) {
        missing = "(no reflection)";
    } else {
        D3D11_SHADER_DESC vertexDesc, pixelDesc;
        vertex->GetDesc(&vertexDesc);
        pixel->GetDesc(&pixelDesc);
        for (UINT i = 0; i < pixelDesc.InputParameters; i++) {
            D3D11_SIGNATURE_PARAMETER_DESC in;
            pixel->GetInputParameterDesc(i, &in);
            if (in.SystemValueType != D3D_NAME_UNDEFINED) continue;
            bool written = false;
            for (UINT k = 0; k < vertexDesc.OutputParameters && !written; k++) {
                D3D11_SIGNATURE_PARAMETER_DESC out;
                vertex->GetOutputParameterDesc(k, &out);
                written = _stricmp(out.SemanticName, in.SemanticName) == 0 && out.SemanticIndex == in.SemanticIndex &&
                          (out.Mask & in.Mask) == in.Mask;
            }
            if (!written) missing += std::string(" ") + in.SemanticName + std::to_string(in.SemanticIndex);
        }
    }
    if (vertex) vertex->Release();
    if (pixel) pixel->Release();
    return missing;
}

TEST(GameShaders, EveryHlslSourceCompilesBothStagesThatMatch) {
    for (const std::string& name : shaderNames(L"data/Ombrin/shaders/*.hlsl", ".hlsl")) {
        const std::string path = kShaderFolder + name + ".hlsl";
        char* source = readTextFile(path.c_str());
        ASSERT_NE(source, nullptr) << path;
        const char* stages[2][3] = {{"VSMain", "vs_5_0", "vertex shader"}, {"PSMain", "ps_5_0", "pixel shader"}};
        ID3DBlob* codes[2] = {};
        for (int i = 0; i < 2; i++) {
            const auto& stage = stages[i];
            ID3DBlob* errors = nullptr;
            const HRESULT result = D3DCompile(source, strlen(source), stage[2], nullptr, nullptr, stage[0], stage[1], 0,
                                              0, &codes[i], &errors);
            std::string message =
                errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                       : "";
            EXPECT_TRUE(SUCCEEDED(result) && codes[i]) << name << " " << stage[0] << ": " << message;
            if (errors) errors->Release();
        }
        if (codes[0] && codes[1]) {
            EXPECT_EQ(unwrittenPixelInputs(codes[0], codes[1]), "") << name << ": pixel inputs the vertex stage lacks";
        }
        for (ID3DBlob* code : codes)
            if (code) code->Release();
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
