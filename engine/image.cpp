// PNG and BMP readers and texture upload. Image files are untrusted: a damaged or short file
// gives no pixels, and every block handed to the backend holds at least width x height x
// bytes-per-pixel bytes, since that is what the backend reads.
#include "engine/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/files.h"
#include "engine/render_context.h"

namespace {

// Larger decodes are refused rather than attempted: no texture of the game comes close.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 30;
constexpr uint32_t kMaxSide = 0xFFFF;  // Texture holds 16-bit sizes
// What a PNG file may make libpng allocate, far beyond the game's textures: the sides, the
// ancillary chunks kept and the bytes of one chunk.
constexpr uint32_t kMaxPngSide = 4096;
constexpr uint32_t kMaxPngChunks = 128;
constexpr uint32_t kMaxPngChunkBytes = 8u << 20;
constexpr uint32_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;

int32_t readI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Kept apart from loadPng so that nothing with a destructor lives across the setjmp.
uint8_t* decodePng(png_structp png, png_infop info, FILE* file, uint16_t* width, uint16_t* height, uint16_t* channels) {
    uint8_t* volatile block = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(block);
        std::free(rows);
        return nullptr;
    }
    png_set_read_fn(png, file, readPngData);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_set_chunk_cache_max(png, kMaxPngChunks);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // Text is never shown: its chunks are skipped without being allocated.
    static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    png_read_info(png, info);

    const uint32_t w = png_get_image_width(png, info);
    const uint32_t h = png_get_image_height(png, info);
    const uint32_t bitDepth = png_get_bit_depth(png, info);
    const uint32_t n = png_get_channels(png, info);
    const uint64_t rowSize = (uint64_t(w) * n * bitDepth + 7) / 8;
    // Below 8 bits a row is shorter than the width x channels bytes the backend will read.
    const uint64_t rowSpan = rowSize > uint64_t(w) * n ? rowSize : uint64_t(w) * n;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || rowSpan * h > kMaxPixelBytes) return nullptr;

    block = static_cast<uint8_t*>(std::calloc(size_t(rowSpan * h), 1));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!block || !rows) png_error(png, "out of memory");
    for (uint32_t r = 0; r < h; r++) rows[r] = block + rowSize * (h - 1 - r);
    png_read_image(png, rows);
    std::free(rows);

    if (n == 4) {
        uint8_t* p = block;
        for (uint64_t i = 0; i < uint64_t(w) * h; i++, p += 4) {
            const float a = float(p[3]);
            for (int c = 0; c < 3; c++) p[c] = uint8_t(float(p[c]) * a / 255.0f);
        }
    }
    // Only a decoded image gives its size: a texture claims nothing for a file that failed.
    *width = uint16_t(w);
    *height = uint16_t(h);
    *channels = uint16_t(n);
    return block;
}

// The pixel bytes of an uncompressed 24-bit BMP as they follow the two headers. Null when the
// file is missing or short, or when its bytes cannot cover the width x height pixels that the
// texture will claim.
uint8_t* readBmp(const char* path, uint16_t* width, uint16_t* height, uint32_t* byteCount) {
    FILE* file = openFileForReading(path);
    if (!file) return nullptr;
    uint8_t headers[kBmpFileHeaderBytes + kBmpInfoHeaderBytes];
    uint8_t* pixels = nullptr;
    if (std::fread(headers, 1, sizeof(headers), file) == sizeof(headers)) {
        const uint8_t* info = headers + kBmpFileHeaderBytes;
        const int32_t w = readI32(info + 4), h = readI32(info + 8);
        uint64_t size = uint32_t(readI32(info + 20));
        // A negative side (a top-down file) leaves the size to the field, or refuses the file.
        if (size == 0) size = w < 0 || h < 0 ? UINT64_MAX : uint64_t(w) * uint64_t(h) * 3;
        const uint64_t need = uint64_t(uint16_t(w)) * uint16_t(h) * 3;
        const int64_t left = bytesLeftInStream(file);
        bool ok = left >= 0 && size <= uint64_t(left) && size >= need && size <= kMaxPixelBytes;
        if (ok) pixels = static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1));
        if (pixels && std::fread(pixels, 1, size_t(size), file) != size_t(size)) {
            std::free(pixels);
            pixels = nullptr;
        }
        if (pixels) {
            *width = uint16_t(w);
            *height = uint16_t(h);
            *byteCount = uint32_t(size);
        }
    }
    std::fclose(file);
    return pixels;
}

bool endsWith(const char* text, const char* suffix) {
    size_t n = std::strlen(text), k = std::strlen(suffix);
    return n >= k && std::memcmp(text + n - k, suffix, k) == 0;
}

}  // namespace

Texture::Texture(Texture&& other) noexcept
    : id(other.id),
      width(other.width),
      height(other.height),
      bytesPerPixel(other.bytesPerPixel),
      pixelFormat(other.pixelFormat) {
    other.id = kInvalidId;
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        this->~Texture();
        id = std::exchange(other.id, kInvalidId);
        width = other.width;
        height = other.height;
        bytesPerPixel = other.bytesPerPixel;
        pixelFormat = other.pixelFormat;
    }
    return *this;
}

Texture::~Texture() {
    if (id != kInvalidId) pushFreeTextureDescriptorInRenderer(&renderContext, id);
    id = kInvalidId;
}

void readPngData(png_struct_def* png, uint8_t* destination, size_t byteCount) {
    if (!png) return;
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    // A short read is a damaged file: libpng must not go on with bytes that were never read.
    if (!file || std::fread(destination, byteCount, 1, file) != 1) png_error(png, "unexpected end of file");
}

uint8_t* loadPng(const char* path, uint16_t* width, uint16_t* height, uint16_t* channels) {
    FILE* file = openFileForReading(path);
    if (!file) return nullptr;
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    uint8_t* pixels = info ? decodePng(png, info, file, width, height, channels) : nullptr;
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return pixels;
}

void loadTexture(Texture& texture, const char* path) {
    uint8_t* pixels = nullptr;
    if (path && endsWith(path, ".bmp")) {
        uint32_t bytes = 0;
        pixels = readBmp(path, &texture.width, &texture.height, &bytes);
        if (pixels) {
            texture.bytesPerPixel = 3;
            texture.pixelFormat = kPixelBGR;
        }
    } else if (path && endsWith(path, ".png")) {
        uint16_t channels = texture.bytesPerPixel;
        pixels = loadPng(path, &texture.width, &texture.height, &channels);
        texture.bytesPerPixel = channels;
        if (channels == 1) texture.pixelFormat = kPixelR8;
        if (channels == 3) texture.pixelFormat = kPixelRGB;
        if (channels == 4) texture.pixelFormat = kPixelRGBA;
    } else if (path) {
        uint32_t bytes = 0;
        uint8_t* bgr = readBmp(path, &texture.width, &texture.height, &bytes);
        if (bgr) {
            const uint32_t count = bytes / 3;
            pixels = static_cast<uint8_t*>(std::malloc(size_t(count) * 4 + 1));
            for (uint32_t i = 0; pixels && i < count; i++) {
                std::memcpy(pixels + size_t(i) * 4, bgr + size_t(i) * 3, 3);
                pixels[size_t(i) * 4 + 3] = bgr[size_t(i) * 3 + 2];
            }
            std::free(bgr);
            if (pixels) {
                texture.bytesPerPixel = 4;
                texture.pixelFormat = kPixelBGRA;
            }
        }
    }
    uploadTexture(texture, pixels, kTextureColourMipChain);
    std::free(pixels);
}

void uploadTexture(Texture& texture, const uint8_t* pixels, uint32_t kind) {
    uint16_t levels = 1;
    if (kind == kTextureColourMipChain && pixels) {
        uint32_t m = texture.width < texture.height ? texture.width : texture.height;
        while (m > 1) {
            m >>= 1;
            levels++;
        }
    }
    texture.id =
        uploadTextureInRenderer(&renderContext, pixels, 0, texture.width, texture.height, kind, kWrapMirroredRepeat, 1,
                                levels, texture.bytesPerPixel, texture.pixelFormat, texture.id);
}
