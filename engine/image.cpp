// PNG and BMP readers and texture upload. Image files are untrusted: a damaged or short file
// gives no pixels, and every block handed to the backend holds at least width x height x
// bytes-per-pixel bytes, since that is what the backend reads.
#include "engine/image.h"

#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr uint32_t kBmpV5HeaderBytes = 124;

int32_t readI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Colour times alpha / 255, truncated. In integers: V x A is exact and never lands within
// float rounding of a multiple of 255 unless it is one, so this equals the float formula; for
// x up to 65535, (x + 1 + (x >> 8)) >> 8 is x / 255 truncated. Four pixels at a time where the
// processor has SSE2 (every x86-64 one); opaque runs take no arithmetic.
void premultiply(uint8_t* p, uint64_t pixels) {
    uint64_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), opaque = _mm_set1_epi8(-1);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    auto scaled = [&](__m128i x) {
        const __m128i product = _mm_mullo_epi16(x, _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF));
        const __m128i quotient =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, one), _mm_srli_epi16(product, 8)), 8);
        return _mm_or_si128(_mm_andnot_si128(alphaLanes, quotient), _mm_and_si128(alphaLanes, x));
    };
    for (; i + 4 <= pixels; i += 4, p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, opaque)) & 0x8888) == 0x8888) continue;
        const __m128i out = _mm_packus_epi16(scaled(_mm_unpacklo_epi8(v, zero)), scaled(_mm_unpackhi_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    }
#endif
    for (; i < pixels; i++, p += 4) {
        const uint32_t a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; c++) {
            const uint32_t x = p[c] * a;
            p[c] = uint8_t((x + 1 + (x >> 8)) >> 8);
        }
    }
}

// Kept apart from loadPng so that nothing with a destructor lives across the setjmp.
uint8_t* decodePng(png_structp png, png_infop info, FILE* file, uint16_t* width, uint16_t* height, uint16_t* channels,
                   uint64_t maxBytes) {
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
    // The header alone decides: an image over the budget costs nothing but its header.
    if (textureBytes(png_get_image_width(png, info), png_get_image_height(png, info)) > maxBytes) return nullptr;

    // Whatever the file stores (palette, gray, tRNS, 1 to 16 bits), 8-bit RGB or RGBA comes out.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const uint32_t w = png_get_image_width(png, info);
    const uint32_t h = png_get_image_height(png, info);
    const uint32_t n = png_get_channels(png, info);
    const uint64_t rowSize = uint64_t(w) * n;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || rowSize * h > kMaxPixelBytes) return nullptr;
    if (png_get_rowbytes(png, info) != rowSize) png_error(png, "unexpected row size");

    block = static_cast<uint8_t*>(std::malloc(size_t(rowSize * h)));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!block || !rows) png_error(png, "out of memory");
    for (uint32_t r = 0; r < h; r++) rows[r] = block + rowSize * (h - 1 - r);
    if (passes == 1) {
        // Each row premultiplied while it is still in the cache.
        for (uint32_t r = 0; r < h; r++) {
            png_read_row(png, rows[r], nullptr);
            if (n == 4) premultiply(rows[r], w);
        }
    } else {
        png_read_image(png, rows);
        if (n == 4) premultiply(block, uint64_t(w) * h);
    }
    std::free(rows);
    // Only a decoded image gives its size: a texture claims nothing for a file that failed.
    *width = uint16_t(w);
    *height = uint16_t(h);
    *channels = uint16_t(n);
    return block;
}

uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One channel of a bit-field pixel: the bits under the mask, scaled to 0..255.
struct BmpChannel {
    uint32_t mask = 0, shift = 0, max = 0;

    explicit BmpChannel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!(m & 1)) m >>= 1, shift++;
        max = m;
    }
    uint8_t of(uint32_t pixel) const {
        return max ? uint8_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max) : 0;
    }
};

// An uncompressed BMP read from the file header's pixel-data offset, rows tightly packed and
// bottom row first: 24-bit pixels as stored (B, G, R); 16- and 32-bit pixels through their
// bit-field masks (the 40-byte header's defaults, or those of the 108- and 124-byte headers)
// into B, G, R, and A when the file has an alpha mask, colour premultiplied as for PNG. Null
// when the file is missing, of another kind or short; the image-size field, when set, must
// cover the rows and lie within the file. An image over maxBytes (textureBytes) is refused
// from its header.
uint8_t* readBmp(const char* path, uint16_t* width, uint16_t* height, uint16_t* bytesPerPixel, uint64_t maxBytes) {
    FILE* file = openFileForReading(path);
    if (!file) return nullptr;
    uint8_t headers[kBmpFileHeaderBytes + kBmpV5HeaderBytes + 12] = {};
    uint8_t* pixels = nullptr;
    uint8_t* rows = nullptr;
    const uint8_t* info = headers + kBmpFileHeaderBytes;
    bool ok = std::fread(headers, 1, kBmpFileHeaderBytes + 4, file) == kBmpFileHeaderBytes + 4;
    const uint32_t infoBytes = readU32(info);
    ok = ok && infoBytes >= kBmpInfoHeaderBytes && infoBytes <= kBmpV5HeaderBytes;
    ok = ok && std::fread(headers + kBmpFileHeaderBytes + 4, 1, infoBytes - 4, file) == infoBytes - 4;
    const int32_t w = readI32(info + 4), h = readI32(info + 8);
    uint16_t bits;
    std::memcpy(&bits, info + 14, 2);
    const uint32_t compression = readU32(info + 16);
    // Bit fields after a 40-byte header follow it (with alpha for compression 6); larger headers
    // hold them inside.
    const uint32_t maskBytes = infoBytes >= 52 ? 0 : compression == 3 ? 12 : compression == 6 ? 16 : 0;
    if (ok && maskBytes) ok = std::fread(headers + kBmpFileHeaderBytes + infoBytes, 1, maskBytes, file) == maskBytes;
    const bool fields = compression == 3 || compression == 6;
    ok = ok && w > 0 && h > 0 && w <= int32_t(kMaxSide) && h <= int32_t(kMaxSide) &&
         textureBytes(uint32_t(w), uint32_t(h)) <= maxBytes &&
         ((bits == 24 && compression == 0) || ((bits == 16 || bits == 32) && (compression == 0 || fields)));
    if (ok) {
        uint32_t r = bits == 16 ? 0x7C00 : 0xFF0000, g = bits == 16 ? 0x03E0 : 0xFF00, b = bits == 16 ? 0x1F : 0xFF;
        uint32_t a = 0;
        if (fields) {
            r = readU32(info + 40), g = readU32(info + 44), b = readU32(info + 48);
            if (infoBytes >= 56 || compression == 6) a = readU32(info + 52);
        }
        const BmpChannel channels[4] = {BmpChannel(b), BmpChannel(g), BmpChannel(r), BmpChannel(a)};
        const uint32_t n = a ? 4 : 3;
        const uint64_t stride = (uint64_t(bits) * uint32_t(w) + 31) / 32 * 4;
        // The last row's padding may be missing.
        const uint64_t need = stride * uint32_t(h - 1) + (uint64_t(bits) * uint32_t(w) + 7) / 8;
        const uint64_t size = readU32(info + 20) ? readU32(info + 20) : need;
        const uint32_t offset = readU32(headers + 10);
        ok = size >= need && size <= kMaxPixelBytes && std::fseek(file, long(offset), SEEK_SET) == 0;
        const int64_t left = ok ? bytesLeftInStream(file) : -1;
        ok = ok && left >= 0 && size <= uint64_t(left);
        if (ok) rows = static_cast<uint8_t*>(std::malloc(size_t(stride * uint32_t(h))));
        if (rows && std::fread(rows, 1, size_t(need), file) == size_t(need))
            pixels = static_cast<uint8_t*>(std::malloc(size_t(uint64_t(w) * uint32_t(h) * n)));
        for (uint32_t y = 0; pixels && y < uint32_t(h); y++) {
            const uint8_t* from = rows + stride * y;
            uint8_t* to = pixels + uint64_t(y) * uint32_t(w) * n;
            if (bits == 24) {
                std::memcpy(to, from, size_t(w) * 3);
                continue;
            }
            for (uint32_t x = 0; x < uint32_t(w); x++, to += n) {
                uint32_t v = 0;
                std::memcpy(&v, from + x * (bits / 8), bits / 8);
                for (uint32_t c = 0; c < n; c++) to[c] = channels[c].of(v);
            }
        }
        if (pixels) {
            if (n == 4) premultiply(pixels, uint64_t(w) * uint32_t(h));
            *width = uint16_t(w);
            *height = uint16_t(h);
            *bytesPerPixel = uint16_t(n);
        }
    }
    std::free(rows);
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

uint16_t mipLevelCount(uint32_t width, uint32_t height) {
    uint16_t levels = 1;
    for (uint32_t m = width < height ? width : height; m > 1; m >>= 1) levels++;
    return levels;
}

uint64_t textureBytes(uint32_t width, uint32_t height) {
    uint64_t bytes = 0;
    for (uint16_t level = 0, levels = mipLevelCount(width, height); level < levels; level++)
        bytes += uint64_t(width >> level) * (height >> level) * 4;
    return bytes;
}

uint8_t* loadPng(const char* path, uint16_t* width, uint16_t* height, uint16_t* channels, uint64_t maxBytes) {
    FILE* file = openFileForReading(path);
    if (!file) return nullptr;
    uint8_t signature[8];
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    uint8_t* pixels = info ? decodePng(png, info, file, width, height, channels, maxBytes) : nullptr;
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return pixels;
}

void loadTexture(Texture& texture, const char* path, uint64_t maxBytes) {
    uint8_t* pixels = nullptr;
    if (path && endsWith(path, ".bmp")) {
        uint16_t n = 0;
        pixels = readBmp(path, &texture.width, &texture.height, &n, maxBytes);
        if (pixels) {
            texture.bytesPerPixel = n;
            texture.pixelFormat = n == 4 ? kPixelBGRA : kPixelBGR;
        }
    } else if (path && endsWith(path, ".png")) {
        uint16_t channels = texture.bytesPerPixel;
        pixels = loadPng(path, &texture.width, &texture.height, &channels, maxBytes);
        texture.bytesPerPixel = channels;
        if (channels == 1) texture.pixelFormat = kPixelR8;
        if (channels == 3) texture.pixelFormat = kPixelRGB;
        if (channels == 4) texture.pixelFormat = kPixelRGBA;
    } else if (path) {
        uint16_t n = 0;
        uint8_t* bgr = readBmp(path, &texture.width, &texture.height, &n, maxBytes);
        if (bgr) {
            const uint32_t count = uint32_t(texture.width) * texture.height;
            pixels = static_cast<uint8_t*>(std::malloc(size_t(count) * 4 + 1));
            for (uint32_t i = 0; pixels && i < count; i++) {
                std::memcpy(pixels + size_t(i) * 4, bgr + size_t(i) * n, 3);
                pixels[size_t(i) * 4 + 3] = bgr[size_t(i) * n + 2];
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
    const uint16_t levels = kind == kTextureColourMipChain && pixels ? mipLevelCount(texture.width, texture.height) : 1;
    texture.id =
        uploadTextureInRenderer(&renderContext, pixels, 0, texture.width, texture.height, kind, kWrapMirroredRepeat, 1,
                                levels, texture.bytesPerPixel, texture.pixelFormat, texture.id);
}
