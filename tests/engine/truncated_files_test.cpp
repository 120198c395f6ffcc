// Every loader is fed every strict prefix of a valid file: each must fail cleanly (the host
// build's AddressSanitizer catches any read past a buffer), and the full file must load.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/gpu_mesh.h"
#include "engine/image.h"
#include "engine/mesh.h"
#include "support/image_fixtures.h"
#include "support/recording_renderer.h"
#include "support/test_files.h"

namespace {

class TruncatedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        recording::reset();
        scratchMesh.vertices.release();
        scratchMesh.indices.release();
        scratchMesh.format = 0;
        dir = testDirectory("truncated");
    }
    void TearDown() override {
        scratchMesh.vertices.release();
        scratchMesh.indices.release();
        scratchMesh.format = 0;
    }

    // Calls check(path, length) for each prefix and then for the whole file.
    template <typename Check>
    void everyPrefix(const std::string& name, const std::string& bytes, Check check) {
        const std::string path = dir + "/" + name;
        for (size_t n = 0; n <= bytes.size(); n++) {
            writeFixture(path, bytes.substr(0, n));
            check(path, n == bytes.size(), n);
        }
    }
    std::string dir;
};

std::string validMeshFile() {
    std::string bytes;
    appendBytes(bytes, uint16_t(1));
    appendBytes(bytes, uint32_t(3));
    appendBytes(bytes, uint32_t(3));
    for (int i = 0; i < 24; i++) appendBytes(bytes, float(i));
    for (uint32_t i : {0u, 1u, 2u}) appendBytes(bytes, i);
    return bytes;
}

// Vertex block first, index block last, each ending where the next begins.
std::string validMeshImage() {
    std::string bytes;
    for (uint32_t v : {1u, 3u, 3u}) appendBytes(bytes, v);
    appendBytes(bytes, int32_t(20 - 12));
    appendBytes(bytes, int32_t(20 + 96 - 16));
    for (int i = 0; i < 24; i++) appendBytes(bytes, float(i));
    for (uint32_t i : {0u, 1u, 2u}) appendBytes(bytes, i);
    return bytes;
}

TEST_F(TruncatedFiles, MeshLoaders) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"m.mesh", validMeshFile()},
        {"m.dmesh", validMeshImage()},
        {"m.json", R"({"model":{"vertices":[{"x":1,"y":2,"z":3},{"x":4},{"y":5}],"uvs":[{"u":1,"v":2}],)"
                   R"("colors":[{"r":1,"g":1,"b":1}],"indices":[{"a":0,"b":1,"c":2}]}})"},
    };
    for (const Case& c : cases) {
        everyPrefix(c.name, c.bytes, [&](const std::string& path, bool whole, size_t n) {
            scratchMesh.vertices.release();
            scratchMesh.indices.release();
            const bool loaded = loadMesh(path.c_str());
            if (whole) {
                EXPECT_TRUE(loaded) << c.name;
                EXPECT_EQ(scratchMesh.indices.count, 3u) << c.name;
            } else {
                // JSON that does not parse is "no model": true, with nothing read.
                EXPECT_EQ(loaded, std::string(c.name) == "m.json") << c.name << " " << n;
                EXPECT_EQ(scratchMesh.vertices.count, 0u) << c.name << " " << n;
            }
        });
    }
}

TEST_F(TruncatedFiles, MeshImagesInPlace) {
    const std::string image = validMeshImage();
    for (size_t n = 0; n <= image.size(); n++) {
        // An exact-size heap copy, so that a read past the prefix is caught.
        std::vector<uint8_t> prefix(image.begin(), image.begin() + n);
        GpuMesh mesh;
        EXPECT_EQ(GpuMesh::uploadMeshImage(mesh, prefix.data(), prefix.size()), n == image.size()) << n;
    }
}

TEST_F(TruncatedFiles, ImageLoaders) {
    std::vector<uint8_t> rgba(5 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t(i * 7);
    const std::string png = encodePng(5, 3, PNG_COLOR_TYPE_RGBA, rgba);
    uint16_t w = 0, h = 0, channels = 0;
    const std::string reference = dir + "/reference.png";
    writeFixture(reference, png);
    uint8_t* full = loadPng(reference.c_str(), &w, &h, &channels);
    ASSERT_NE(full, nullptr);
    const std::vector<uint8_t> decoded(full, full + rgba.size());
    free(full);

    everyPrefix("p.png", png, [&](const std::string& path, bool whole, size_t n) {
        uint8_t* pixels = loadPng(path.c_str(), &w, &h, &channels);
        // The closing chunk is not needed to decode, so the last prefixes may still succeed.
        if (whole) {
            EXPECT_NE(pixels, nullptr);
        }
        if (pixels) {
            EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + rgba.size()), decoded) << n;
        }
        free(pixels);
    });

    std::vector<uint8_t> bgr(4 * 3 * 3);
    for (size_t i = 0; i < bgr.size(); i++) bgr[i] = uint8_t(i + 1);
    const std::string bmp = encodeBmp(4, 3, 0, bgr);
    for (const char* name : {"b.bmp", "b.dat"}) {
        everyPrefix(name, bmp, [&](const std::string& path, bool whole, size_t n) {
            Texture texture;
            loadTexture(texture, path.c_str());
            const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
            ASSERT_NE(upload, nullptr);
            EXPECT_EQ(upload->pixels.empty(), !whole) << name << " " << n;
        });
    }
}

}  // namespace
