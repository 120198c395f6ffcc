// The game's HLSL sources compile, both entry points, with the platform's HLSL compiler (Wine's
// accepts a subset of the language; a source outside it fails here rather than at start-up).
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "engine/files.h"

namespace {

const char* const kShaders[] = {"projected-sprite", "basic-fixed-2d",          "text",    "color",        "water",
                                "reflection",       "basic-directional-light", "trigger", "skinned_4w_8b"};

TEST(GameShaders, EveryHlslSourceCompilesBothStages) {
    for (const char* name : kShaders) {
        const std::string path = std::string("data/Ombrin/shaders/") + name + ".hlsl";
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

}  // namespace
