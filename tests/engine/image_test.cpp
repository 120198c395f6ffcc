/*
 * Feeds PNG and BMP files built in memory through loadPng and loadTexture and checks the pixels,
 * sizes and formats that come out. A case writes its bytes to the test directory, loads the file,
 * then reads back the last uploadTextureInRenderer call from the recording renderer. That
 * recording is shared by all cases, so it is reset wherever an earlier upload could be mistaken
 * for the current one. A failed loadPng returns null, while a failed loadTexture still uploads,
 * but with no pixels. Texture owns its renderer id and gives it back when destroyed, which the
 * last test checks by counting releases.
 */
#include "engine/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/hostile_files.h"
#include "support/image_fixtures.h"
#include "support/process_memory.h"
#include "support/recording_renderer.h"
#include "support/test_files.h"

namespace {

// Gives each test an empty call recording and a directory for its files; write returns the full
// path, so it can be passed straight to a loader.
class Image : public ::testing::Test {
protected:
    void SetUp() override {
        recording::reset();
        dir = testDirectory("image");
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        writeFixture(path, bytes);
        return path;
    }
    std::string dir;
};

// Copies n bytes of a raw pixel block into a vector so that it can be compared as a whole; the
// caller still has to free the block.
std::vector<uint8_t> block(const uint8_t* pixels, size_t n) {
    return std::vector<uint8_t>(pixels, pixels + n);
}

TEST_F(Image, PngRgbaPremultipliedBottomRowFirst) {
    // Top row first, as the file stores it.
    const std::vector<uint8_t> rows = {200, 100, 50, 128, 255, 255, 255, 128,  //
                                       10,  20,  30, 0,   1,   2,   3,   255};
    const std::string path = write("rgba.png", encodePng(2, 2, PNG_COLOR_TYPE_RGBA, rows));
    uint16_t w = 0, h = 0, channels = 0;
    uint8_t* pixels = loadPng(path.c_str(), &w, &h, &channels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(channels, 4);
    // The lower file row comes first. Colours are multiplied by alpha / 255 and truncated: 200 *
    // 128 / 255 is 100.4, giving 100, and 255 at alpha 128 gives 128. Alpha 0 wipes the colour and
    // alpha 255 leaves it unchanged.
    EXPECT_EQ(block(pixels, 16), (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 3, 255,  //
                                                       100, 50, 25, 128, 128, 128, 128, 128}));
    // loadPng hands over a malloc-style block, so the caller releases it with free.
    free(pixels);
}

TEST_F(Image, EveryKindOfPngGivesEightBitRgbOrRgba) {
    // Two pixels in a row; colour premultiplied by alpha wherever alpha comes out.
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 0, 255}};
    struct Case {
        const char* name;
        int colourType, bitDepth;
        // The row as packed in the file, high bits first: 0x80 at one bit is a white then a black
        // pixel, and 0x10 at two bits is palette entries 0 and 1.
        std::vector<uint8_t> row;
        std::vector<png_color> palette;
        // For gray this is the one level that turns transparent, so 7 becomes four zero bytes. For
        // a palette it is an alpha per entry, and entries past its end are opaque, so {128} leaves
        // the second colour at 255.
        std::vector<uint8_t> transparency;
        std::vector<uint8_t> want;  // 3 or 4 bytes per pixel
    } cases[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}, {1, 2, 3, 4, 5, 6}},
        {"rgba",
         PNG_COLOR_TYPE_RGBA,
         8,
         {200, 100, 50, 128, 10, 20, 30, 255},
         {},
         {},
         {100, 50, 25, 128, 10, 20, 30, 255}},
        {"gray", PNG_COLOR_TYPE_GRAY, 8, {7, 200}, {}, {}, {7, 7, 7, 200, 200, 200}},
        {"gray 1-bit", PNG_COLOR_TYPE_GRAY, 1, {0x80}, {}, {}, {255, 255, 255, 0, 0, 0}},
        {"gray 16-bit", PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xFF, 0xFF}, {}, {}, {18, 18, 18, 255, 255, 255}},
        {"gray with tRNS", PNG_COLOR_TYPE_GRAY, 8, {7, 200}, {}, {7}, {0, 0, 0, 0, 200, 200, 200, 255}},
        {"gray and alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {100, 128, 50, 255},
         {},
         {},
         {50, 50, 50, 128, 50, 50, 50, 255}},
        {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, {0x10}, palette, {}, {255, 0, 0, 0, 0, 255}},
        {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette, {128}, {128, 0, 0, 128, 0, 0, 255, 255}},
        {"rgb 16-bit",
         PNG_COLOR_TYPE_RGB,
         16,
         {0xFF, 0xFF, 0x80, 0x80, 0, 0, 1, 1, 2, 2, 3, 3},
         {},
         {},
         {255, 128, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        const std::string path =
            write("kind.png", encodePng(2, 1, c.colourType, c.row, c.bitDepth, c.palette, c.transparency));
        recording::reset();
        Texture texture;
        loadTexture(texture, path.c_str());
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        ASSERT_NE(upload, nullptr) << c.name;
        // The image has two pixels, so half the expected size is the bytes per pixel: 6 / 2 is 3
        // for RGB and 8 / 2 is 4 for RGBA.
        const int64_t n = int64_t(c.want.size() / 2);
        EXPECT_EQ(texture.id, upload->result) << c.name;
        EXPECT_EQ(upload->arg("width"), 2) << c.name;
        EXPECT_EQ(upload->arg("height"), 1) << c.name;
        EXPECT_EQ(upload->arg("bytesPerPixel"), n) << c.name;
        EXPECT_EQ(upload->arg("pixelFormat"), n == 4 ? kPixelRGBA : kPixelRGB) << c.name;
        EXPECT_EQ(upload->arg("kind"), kTextureColourMipChain) << c.name;
        // The id passed in is the one the texture held before the call; kInvalidId asks for a new
        // texture, whose id the upload returns.
        EXPECT_EQ(upload->arg("id"), kInvalidId) << c.name;
        EXPECT_EQ(upload->pixels, c.want) << c.name;
        // With the id dropped, the destructor has nothing to give back to the renderer.
        texture.id = kInvalidId;
    }
    // Rows still arrive bottom row first.
    const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6};
    uint16_t w = 0, h = 0, channels = 0;
    uint8_t* pixels = loadPng(write("rows.png", encodePng(1, 2, PNG_COLOR_TYPE_RGB, rows)).c_str(), &w, &h, &channels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(block(pixels, 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    free(pixels);
}

TEST_F(Image, PremultiplyMatchesTheFloatFormulaEverywhere) {
    // Every colour value against every alpha, in one 256 x 256 RGBA image.
    std::vector<uint8_t> rows(size_t(256) * 256 * 4);
    for (uint32_t v = 0; v < 256; v++)
        for (uint32_t a = 0; a < 256; a++) {
            // Row v holds one colour value and column a one alpha, so each of the 65536 pairs
            // appears exactly once.
            uint8_t* p = rows.data() + (size_t(v) * 256 + a) * 4;
            p[0] = p[1] = p[2] = uint8_t(v);
            p[3] = uint8_t(a);
        }
    uint16_t w = 0, h = 0, channels = 0;
    uint8_t* pixels =
        loadPng(write("all.png", encodePng(256, 256, PNG_COLOR_TYPE_RGBA, rows)).c_str(), &w, &h, &channels);
    ASSERT_NE(pixels, nullptr);
    for (uint32_t v = 0; v < 256; v++)
        for (uint32_t a = 0; a < 256; a++) {
            // The cast truncates, and the loader has to match that: rounding instead would differ
            // by one for many pairs.
            const uint8_t want = uint8_t(float(v) * float(a) / 255.0f);
            // Rows come back bottom first, so the row written as v is found at 255 - v. Checking
            // the first byte is enough for the formula, as the three colour bytes were written
            // equal.
            ASSERT_EQ(pixels[(size_t(255 - v) * 256 + a) * 4], want) << v << " x " << a;
        }
    free(pixels);
}

TEST_F(Image, PngFailures) {
    const std::string good = encodePng(2, 2, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(12, 9));
    std::string damaged = good;
    // The end chunk takes the last 12 bytes and the checksum the 4 before it, so 20 from the end
    // falls in the compressed data.
    damaged[damaged.size() - 20] ^= 0x55;  // inside the image data: its checksum no longer holds
    std::string notPng = good;
    notPng[1] = 'Q';
    // Recognisable starting values: a load that fails before decoding must leave all three outputs
    // as they were.
    uint16_t w = 7, h = 8, channels = 9;
    for (const std::string& name : {std::string("missing.png")}) {
        EXPECT_EQ(loadPng((dir + "/" + name).c_str(), &w, &h, &channels), nullptr);
    }
    EXPECT_EQ(loadPng(write("not.png", notPng).c_str(), &w, &h, &channels), nullptr);
    // Five bytes are fewer than the eight of a PNG signature.
    EXPECT_EQ(loadPng(write("short.png", good.substr(0, 5)).c_str(), &w, &h, &channels), nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(channels, 9);
    EXPECT_EQ(loadPng(write("damaged.png", damaged).c_str(), &w, &h, &channels), nullptr);

    // An image the texture record cannot size is refused.
    const std::string wide = encodePng(70000, 1, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(70000, 1));
    // Width is a uint16_t, in which 70000 would wrap to 4464 and no longer match the decoded rows.
    EXPECT_EQ(loadPng(write("wide.png", wide).c_str(), &w, &h, &channels), nullptr);

    // A failed read still uploads, with no pixels and one level.
    Texture texture;
    // A size set beforehand survives the failed read and is still passed on. With pixels, 4 x 4
    // would have three levels; without them there is nothing to build smaller levels from, so one
    // is expected.
    texture.width = 4;
    texture.height = 4;
    loadTexture(texture, (dir + "/missing.png").c_str());
    const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
    ASSERT_NE(upload, nullptr);
    EXPECT_TRUE(upload->pixels.empty());
    EXPECT_EQ(upload->arg("mipLevels"), 1);
    EXPECT_EQ(upload->arg("width"), 4);
    texture.id = kInvalidId;
}

// Files that pass the signature and header but would have libpng allocate gigabytes, or the
// texture claim a size that was never decoded.
TEST_F(Image, HostilePngsAllocateNothingAndClaimNoSize) {
    const std::string text = write("huge_text.png", hostile::pngHugeTextChunk());
    const std::string header = write("header_only.png", hostile::pngHeaderOnly());
    for (const std::string& path : {text, header}) {
        uint16_t w = 7, h = 8, channels = 9;
        // The peak is compared rather than current use, so memory that was allocated and freed
        // again within the call counts too.
        const uint64_t before = hostile::peakResidentBytes();
        EXPECT_EQ(loadPng(path.c_str(), &w, &h, &channels), nullptr) << path;
        EXPECT_LT(hostile::peakResidentBytes() - before, uint64_t(64) << 20) << path;
        EXPECT_EQ(w, 7) << path;
        EXPECT_EQ(h, 8) << path;
        EXPECT_EQ(channels, 9) << path;

        recording::reset();
        // Starts at 0 x 0, so any other size in the upload would have come from the header of a
        // file that was never decoded.
        Texture texture;
        loadTexture(texture, path.c_str());
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        ASSERT_NE(upload, nullptr);
        EXPECT_TRUE(upload->pixels.empty()) << path;
        EXPECT_EQ(upload->arg("width"), 0) << path;
        EXPECT_EQ(upload->arg("height"), 0) << path;
        texture.id = kInvalidId;
    }
    // A side past the reader's limit is refused before its rows are allocated; one at the
    // limit decodes.
    uint16_t w = 0, h = 0, channels = 0;
    // The limit is inclusive: a side of 4096 decodes and 4097 does not, so both sides of the
    // boundary are tried.
    EXPECT_EQ(loadPng(write("past_limit.png", hostile::pngBomb(4097)).c_str(), &w, &h, &channels), nullptr);
    uint8_t* pixels = loadPng(write("at_limit.png", hostile::pngBomb(4096)).c_str(), &w, &h, &channels);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(w, 4096);
    std::free(pixels);
}

TEST_F(Image, LowBitDepthPngFillsAWholeBlock) {
    // Four pixels of one bit in a single byte come out as four whole RGB pixels.
    const std::string path = write("bits.png", encodePng(4, 1, PNG_COLOR_TYPE_GRAY, {0xA0}, 1));
    Texture texture;
    loadTexture(texture, path.c_str());
    const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
    // 0xA0 is 1010 0000 and the high bit is the leftmost pixel, giving white, black, white, black.
    // The block must be sized for the 12 expanded bytes, not for the single byte the file row
    // takes.
    EXPECT_EQ(upload->pixels, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}));
    texture.id = kInvalidId;
}

TEST_F(Image, BmpHeadersAndBitFields) {
    // Masks are listed red, green, blue, alpha and apply to a little-endian pixel, so the bytes in
    // the file run blue, green, red, alpha.
    const uint32_t argb[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // Red sits in the top byte and the lowest is unused: bytes 0, 30, 20, 10 read as 0x0A141E00,
    // which is red 10, green 20, blue 30. With no alpha mask the result has three bytes per pixel.
    const uint32_t rgbx[4] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0};
    const uint32_t r565[4] = {0xF800, 0x07E0, 0x001F, 0};
    // The number before the pixel bytes is where they start. The file header takes 14 bytes, so a
    // 124-byte header ends at 138 and 150 leaves a gap of 12; a 40-byte header ends at 54 and its
    // three masks at 66. A reader that assumed a fixed start would pick up the wrong bytes.
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t bytesPerPixel, pixelFormat;
        std::vector<uint8_t> want;  // bottom row first, tightly packed
    } cases[] = {
        // 2 x 2, rows padded to 8 bytes, pixel data after a gap as image editors leave one.
        {"124-byte header, 24-bit",
         encodeBmpWithHeader(124, 2, 2, 24, 0, argb, 150, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         3,
         kPixelBGR,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"124-byte header, 32-bit with alpha",
         encodeBmpWithHeader(124, 2, 1, 32, 3, argb, 138, {10, 20, 30, 128, 1, 2, 3, 255}),
         4,
         kPixelBGRA,
         {5, 10, 15, 128, 1, 2, 3, 255}},
        {"108-byte header, 16-bit 5-6-5",
         encodeBmpWithHeader(108, 2, 1, 16, 3, r565, 122, {0x00, 0xF8, 0xE0, 0x07}),
         3,
         kPixelBGR,
         {0, 0, 255, 0, 255, 0}},
        {"40-byte header, masks after it",
         encodeBmpWithHeader(40, 1, 1, 32, 3, rgbx, 66, {0, 30, 20, 10}),
         3,
         kPixelBGR,
         {30, 20, 10}},
    };
    for (const Case& c : cases) {
        recording::reset();
        Texture texture;
        loadTexture(texture, write("fields.bmp", c.bytes).c_str());
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        ASSERT_NE(upload, nullptr) << c.name;
        EXPECT_EQ(upload->arg("bytesPerPixel"), c.bytesPerPixel) << c.name;
        EXPECT_EQ(upload->arg("pixelFormat"), c.pixelFormat) << c.name;
        // BMP rows are already stored bottom first, so they keep their order and only lose their
        // padding. The 32-bit case is premultiplied as PNG is: 10, 20, 30 at alpha 128 become 5,
        // 10, 15.
        EXPECT_EQ(upload->pixels, c.want) << c.name;
        texture.id = kInvalidId;
    }
}

// Bit fields narrower than a byte scale to the nearest of 0..255, every value of the field.
TEST_F(Image, BmpBitFieldsRoundToTheNearestByte) {
    const uint32_t r565[4] = {0xF800, 0x07E0, 0x001F, 0};
    std::vector<uint8_t> pixels, want;
    for (uint32_t v = 0; v < 32; v++) {
        // Red climbs while blue falls, so swapped channels would show. Red and blue take all 32
        // values of five bits, and green takes the odd values of its six.
        const uint32_t red = v, green = 2 * v + 1, blue = 31 - v;
        const uint32_t pixel = red << 11 | green << 5 | blue;
        // Low byte first, as BMP stores 16-bit pixels. The 32 pixels fill 64 bytes, a multiple of
        // four, so the row needs no padding.
        pixels.insert(pixels.end(), {uint8_t(pixel), uint8_t(pixel >> 8)});
        // Rounding matters here: 3 of 31 is 24.7 and must give 25, where truncating, or repeating
        // the high bits below, gives 24.
        auto nearest = [](uint32_t value, double max) { return uint8_t(std::lround(value * 255.0 / max)); };
        want.insert(want.end(), {nearest(blue, 31), nearest(green, 63), nearest(red, 31)});
    }
    recording::reset();
    Texture texture;
    loadTexture(texture, write("rounding.bmp", encodeBmpWithHeader(108, 32, 1, 16, 3, r565, 122, pixels)).c_str());
    const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->pixels, want);
    texture.id = kInvalidId;
}

TEST_F(Image, BmpAndOtherNames) {
    // 4 x 2, image size field 0: 24 bytes follow the headers.
    std::vector<uint8_t> bgr(24);
    for (size_t i = 0; i < bgr.size(); i++) bgr[i] = uint8_t(10 * (i + 1));
    const std::string bmp = encodeBmp(4, 2, 0, bgr);
    Texture texture;
    // The extra text after the pixels must not disturb the load: with the size field at 0, the
    // length follows from 4 x 2 at 3 bytes, which is 24.
    loadTexture(texture, write("image.bmp", bmp + "trailing").c_str());
    const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
    EXPECT_EQ(texture.width, 4);
    EXPECT_EQ(texture.height, 2);
    EXPECT_EQ(upload->arg("bytesPerPixel"), 3);
    EXPECT_EQ(upload->arg("pixelFormat"), kPixelBGR);
    // The shorter side sets the number of levels: 4 x 2 halves once to 2 x 1 and stops there.
    EXPECT_EQ(upload->arg("mipLevels"), 2);
    EXPECT_EQ(upload->pixels, bgr);

    // Any other name: BMP pixels widened to four bytes, the fourth repeating the third.
    Texture other;
    // The extension is matched by case, so .PNG does not select the PNG reader and the file is
    // read as a BMP.
    loadTexture(other, write("image.PNG", encodeBmp(1, 1, 0, {10, 20, 30})).c_str());
    upload = recording::lastCallTo("uploadTextureInRenderer");
    EXPECT_EQ(upload->arg("bytesPerPixel"), 4);
    EXPECT_EQ(upload->arg("pixelFormat"), kPixelBGRA);
    // The fourth byte is not used as an alpha: premultiplying by 30 would have turned the colours
    // into 1, 2, 3.
    EXPECT_EQ(upload->pixels, (std::vector<uint8_t>{10, 20, 30, 30}));
    EXPECT_NE(other.id, texture.id);
}

TEST_F(Image, BadBmpUploadsNoPixels) {
    const std::vector<uint8_t> bgr(24, 5);
    // The 4 x 2 image needs 54 header bytes and 24 pixel bytes. The cases stop one byte short of
    // the headers, leave only 6 pixel bytes, claim 1000 bytes or just 6, turn the height negative,
    // or give sides whose product overflows 32 bits. The last one repeats the short claim under a
    // name without extension, which takes the widening path.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.bmp", ""},
        {"headers.bmp", encodeBmp(4, 2, 0, bgr).substr(0, 53)},
        {"short.bmp", encodeBmp(4, 2, 0, bgr).substr(0, 60)},
        {"size_past_end.bmp", encodeBmp(4, 2, 1000, bgr)},
        {"size_below_image.bmp", encodeBmp(4, 2, 6, bgr)},
        {"negative.bmp", encodeBmp(4, -2, 0, bgr)},
        {"huge.bmp", encodeBmp(0x7FFFFFFF, 0x7FFFFFFF, 0, bgr)},
        {"x", encodeBmp(4, 2, 6, bgr)},
    };
    for (const Case& c : cases) {
        recording::reset();
        Texture texture;
        loadTexture(texture, write(c.name, c.bytes).c_str());
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        ASSERT_NE(upload, nullptr) << c.name;
        EXPECT_TRUE(upload->pixels.empty()) << c.name;
        // A refused header must not leave its size in the texture, which would then describe
        // pixels that do not exist.
        EXPECT_EQ(texture.width, 0) << c.name;
        texture.id = kInvalidId;
    }
    Texture texture;
    loadTexture(texture, (dir + "/missing.bmp").c_str());
    EXPECT_TRUE(recording::lastCallTo("uploadTextureInRenderer")->pixels.empty());
    texture.id = kInvalidId;
}

// An image costs four bytes a pixel on every mip level, whatever the file stores, and is judged
// from its header: at its cost it loads, a byte below it is refused, and a file cut a few bytes
// past its header is refused the same way as the whole file.
TEST_F(Image, EveryKindOfImageIsChargedFromItsHeader) {
    const uint32_t argb[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const uint32_t r555[4] = {0x7C00, 0x03E0, 0x001F, 0};
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 0, 255}};
    struct Case {
        const char* name;
        std::string bytes;
        // A PNG has 8 signature bytes and a 25-byte header chunk, 33 in all. A BMP has 14 bytes
        // plus its header: 54 with the 40-byte one and 138 with the 124-byte one.
        size_t headerBytes;  // signature and header chunk, or BMP headers and masks
        uint16_t width, height;
        // Levels are summed until the shorter side reaches 1: 6 x 4 costs 96, then 3 x 2 costs 24
        // and 1 x 1 costs 4, together 124. A 9 x 1 image has one level and costs 36.
        uint64_t cost;
    } cases[] = {
        {"rgba.png", encodePng(6, 4, PNG_COLOR_TYPE_RGB_ALPHA, std::vector<uint8_t>(96, 200)), 33, 6, 4, 96 + 24 + 4},
        {"gray-1-bit.png", encodePng(6, 4, PNG_COLOR_TYPE_GRAY, std::vector<uint8_t>(4, 0xA0), 1), 33, 6, 4,
         96 + 24 + 4},
        {"rgb-16-bit.png", encodePng(6, 4, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(144, 7), 16), 33, 6, 4,
         96 + 24 + 4},
        {"palette.png", encodePng(8, 2, PNG_COLOR_TYPE_PALETTE, std::vector<uint8_t>(16, 1), 8, palette), 33, 8, 2,
         64 + 16},
        {"wide.png", encodePng(9, 1, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(27, 3)), 33, 9, 1, 36},
        {"bgr.bmp", encodeBmp(6, 4, 0, std::vector<uint8_t>(80, 9)), 54, 6, 4, 96 + 24 + 4},
        {"rgb-555.bmp", encodeBmpWithHeader(40, 6, 4, 16, 0, r555, 54, std::vector<uint8_t>(48, 9)), 54, 6, 4,
         96 + 24 + 4},
        {"bgra.bmp", encodeBmpWithHeader(124, 4, 4, 32, 3, argb, 138, std::vector<uint8_t>(64, 9)), 138, 4, 4,
         64 + 16 + 4},
        {"bgr-widened", encodeBmp(1, 4, 0, std::vector<uint8_t>(16, 9)), 54, 1, 4, 16},
    };
    for (const Case& c : cases) {
        const std::string whole = write(c.name, c.bytes);
        // Six bytes past the header are too few for the pixels, but enough for the size and so the
        // cost to be known.
        const std::string cut = write(std::string("cut-") + c.name, c.bytes.substr(0, c.headerBytes + 6));
        struct Load {
            const std::string& path;
            uint64_t budget;
            bool loads;
        } loads[] = {{whole, c.cost, true}, {whole, c.cost - 1, false}, {cut, c.cost - 1, false}};
        for (const Load& load : loads) {
            SCOPED_TRACE(load.path + " with " + std::to_string(load.budget) + " bytes");
            recording::reset();
            Texture texture;
            loadTexture(texture, load.path.c_str(), load.budget);
            const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
            ASSERT_NE(upload, nullptr);
            EXPECT_EQ(upload->pixels.empty(), !load.loads);
            EXPECT_EQ(texture.width, load.loads ? c.width : 0);
            EXPECT_EQ(texture.height, load.loads ? c.height : 0);
            if (load.loads) {
                // Ties the loader's charge to textureBytes: both must count the same levels, or a
                // texture could be accepted at one price and accounted at another.
                EXPECT_EQ(textureBytes(texture.width, texture.height), c.cost);
            }
            texture.id = kInvalidId;
        }
    }
}

// A file whose header asks for more than an image may take is refused before its pixels are
// read: whole or cut after its header, it costs the process nothing.
TEST_F(Image, AnImageOverTheBudgetIsNeverDecoded) {
    // 4096 x 8192 at 16 bits: 64 MiB in the file, 128 MiB and its mips once uploaded.
    const uint32_t r555[4] = {0x7C00, 0x03E0, 0x001F, 0};
    std::string bytes = encodeBmpWithHeader(40, 4096, 8192, 16, 0, r555, 54, {});
    const std::string cut = write("cut.bmp", bytes + std::string(16, '\x55'));
    // Grows the file to its full pixel size, so that this copy is refused for its cost and not for
    // being short.
    bytes.resize(bytes.size() + (size_t(64) << 20), '\x55');
    const std::string whole = write("whole.bmp", bytes);
    bytes = std::string();
    for (const std::string& path : {whole, cut}) {
        SCOPED_TRACE(path);
        recording::reset();
        const uint64_t before = hostile::peakResidentBytes();
        Texture texture;
        // No budget is passed, so the default one applies, and it has to lie below the cost of
        // this image.
        loadTexture(texture, path.c_str());
        // The bound of 16 MiB is far below the 64 MiB of pixel data, so reading the pixels before
        // judging the header would break it.
        EXPECT_LT(hostile::peakResidentBytes() - before, uint64_t(16) << 20);
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        ASSERT_NE(upload, nullptr);
        EXPECT_TRUE(upload->pixels.empty());
        EXPECT_EQ(texture.width, 0);
        texture.id = kInvalidId;
    }
}

TEST_F(Image, MipLevelsAndTextureOwnership) {
    struct Case {
        uint16_t width, height;
        uint32_t kind;
        bool pixels;
        // The count is the number of times the shorter side can be halved down to 1, plus one: 512
        // gives 10 and 2 gives 2. A side of 0, a null pixel pointer or kind 1 gives a single
        // level.
        int64_t levels;
    } cases[] = {{1024, 512, 0, true, 10}, {2, 8, 0, true, 2}, {2, 8, 1, true, 1},
                 {2, 8, 0, false, 1},      {1, 1, 0, true, 1}, {0, 5, 0, true, 1}};
    // One byte per pixel at the largest size in the table, so every case can read its pixels from
    // this buffer.
    std::vector<uint8_t> pixels(1024 * 512);
    for (const Case& c : cases) {
        Texture texture;
        texture.width = c.width;
        texture.height = c.height;
        texture.bytesPerPixel = 1;
        uploadTexture(texture, c.pixels ? pixels.data() : nullptr, c.kind);
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        EXPECT_EQ(upload->arg("mipLevels"), c.levels) << c.width << "x" << c.height << " kind " << c.kind;
        EXPECT_EQ(upload->arg("kind"), c.kind);
        EXPECT_EQ(upload->arg("wrapMode"), 0);
        EXPECT_EQ(upload->arg("byteSize"), 0);
        // Uploading again replaces the same texture.
        const uint32_t id = texture.id;
        // The texture now holds a valid id, which is passed back in so that the renderer reuses
        // it; a new id here would leave the old texture without an owner.
        uploadTexture(texture, nullptr, c.kind);
        EXPECT_EQ(recording::lastCallTo("uploadTextureInRenderer")->arg("id"), id);
        EXPECT_EQ(texture.id, id);
    }

    // Drops the releases made by the textures of the loop above, so that the count below covers
    // only this block.
    recording::reset();
    {
        Texture first;
        first.id = 5;
        Texture second(std::move(first));
        // The source gives up its id on a move; otherwise both destructors would release texture
        // 5.
        EXPECT_EQ(first.id, kInvalidId);
        Texture third;
        third.id = 6;
        third = std::move(second);  // third's own texture goes back first
        EXPECT_EQ(third.id, 5u);
    }
    const auto releases = recording::callsTo("pushFreeTextureDescriptorInRenderer");
    // Exactly two: 6 when it is overwritten, then 5 when third goes out of scope. The two textures
    // that were moved from must release nothing.
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0]->arg("id"), 6);
    EXPECT_EQ(releases[1]->arg("id"), 5);
}

}  // namespace
