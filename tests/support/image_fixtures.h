// Image files made by the tests: PNG through libpng's writer, BMP by hand.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_files.h"

// A PNG of the given libpng colour type from rows stored top row first.
// Palette images take `palette`; `transparency` is a palette's alpha list, or for gray and RGB
// one colour value (every channel) that stands for transparent.
inline std::string encodePng(uint32_t width, uint32_t height, int colourType, const std::vector<uint8_t>& rows,
                             int bitDepth = 8, const std::vector<png_color>& palette = {},
                             const std::vector<uint8_t>& transparency = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!transparency.empty()) {
        png_color_16 colour{0, transparency[0], transparency[0], transparency[0], transparency[0]};
        png_set_tRNS(png, info, transparency.data(), int(transparency.size()), &colour);
    }
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rowPointers(height);
    for (uint32_t r = 0; r < height; r++) rowPointers[r] = const_cast<png_bytep>(rows.data() + r * rowBytes);
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 24-bit BMP: 14-byte file header, 40-byte information header, then the pixel bytes.
inline std::string encodeBmp(int32_t width, int32_t height, uint32_t imageSizeField,
                             const std::vector<uint8_t>& pixels) {
    std::string out = "BM";
    appendBytes(out, uint32_t(54 + pixels.size()));
    appendBytes(out, uint32_t(0));
    appendBytes(out, uint32_t(54));
    appendBytes(out, uint32_t(40));
    appendBytes(out, width);
    appendBytes(out, height);
    appendBytes(out, uint16_t(1));
    appendBytes(out, uint16_t(24));
    appendBytes(out, uint32_t(0));
    appendBytes(out, imageSizeField);
    for (int i = 0; i < 4; i++) appendBytes(out, uint32_t(0));
    out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return out;
}

// A BMP with an information header of `infoBytes` (40, 108 or 124), pixel data at `offset` (at
// least right after the headers and any masks), `bits` per pixel, a compression of 0 or 3
// (bit fields) and masks R, G, B, A: after a 40-byte header the three colour masks follow it.
inline std::string encodeBmpWithHeader(uint32_t infoBytes, int32_t width, int32_t height, uint16_t bits,
                                       uint32_t compression, const uint32_t (&masks)[4], uint32_t offset,
                                       const std::vector<uint8_t>& pixels) {
    std::string info;
    appendBytes(info, infoBytes);
    appendBytes(info, width);
    appendBytes(info, height);
    appendBytes(info, uint16_t(1));
    appendBytes(info, bits);
    appendBytes(info, compression);
    appendBytes(info, uint32_t(pixels.size()));
    for (int i = 0; i < 4; i++) appendBytes(info, uint32_t(0));
    if (infoBytes > 40 || compression == 3)
        for (int i = 0; i < (infoBytes > 40 ? 4 : 3); i++) appendBytes(info, masks[i]);
    while (info.size() < infoBytes) info.push_back(0);
    std::string out = "BM";
    appendBytes(out, uint32_t(offset + pixels.size()));
    appendBytes(out, uint32_t(0));
    appendBytes(out, offset);
    out += info;
    out.resize(offset, 0);
    out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return out;
}
