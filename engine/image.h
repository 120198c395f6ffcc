// Image files into textures: PNG through libpng and uncompressed 24-bit BMP, read into pixel
// blocks stored bottom row first, and the engine's Texture record that owns a backend texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderer_api/renderer_api.h"

struct png_struct_def;

struct Texture {
    uint32_t id = kInvalidId;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bytesPerPixel = 0;
    uint16_t pixelFormat = 0;

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Moving hands the backend texture over; the source no longer owns one.
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    // Gives the backend texture back (pushFreeTextureDescriptorInRenderer).
    ~Texture();
};

// The most one image may take once uploaded, mips included; no texture of the game comes close.
constexpr uint64_t kMaxTextureBytes = uint64_t(128) << 20;

// Levels of the mip chain that uploadTexture asks for: 1 + floor(log2(min(width, height))).
uint16_t mipLevelCount(uint32_t width, uint32_t height);
// What an image of these sides costs once uploaded with its mip chain: four bytes a pixel on
// every level, whatever the file stores. 0 for an empty image.
uint64_t textureBytes(uint32_t width, uint32_t height);

// A new malloc'ed block of the decoded rows, bottom row first, colour premultiplied by alpha
// for four channels; null when the file is missing, not a PNG, damaged, larger than the
// reader's limits or than maxBytes once uploaded (judged from its header, before any pixel is
// read). The out-values are written only with a decoded image.
uint8_t* loadPng(const char* path, uint16_t* width, uint16_t* height, uint16_t* channels,
                 uint64_t maxBytes = kMaxTextureBytes);
// libpng's read callback: the file is the read structure's I/O pointer.
void readPngData(png_struct_def* png, uint8_t* destination, size_t byteCount);

// Reads ".png" and ".bmp" files (other names as BMP widened to four bytes per pixel) and
// uploads them with a backend-made mip chain. An unreadable image, or one whose header asks for
// more than maxBytes (textureBytes), uploads no pixels; such an image is never decoded.
void loadTexture(Texture& texture, const char* path, uint64_t maxBytes = kMaxTextureBytes);
// Uploads the pixels (or none) as the texture's contents and keeps the id the backend returns.
void uploadTexture(Texture& texture, const uint8_t* pixels, uint32_t kind);
