// The fourteen interleaved vertex layouts that every mesh reader, converter, drawer and
// render backend shares. Offsets and strides count 4-byte slots; -1 means the layout lacks
// the channel. Channels always come in this order: position, texture coordinates, colour,
// normal, joints (4 x i32), weights (4 x f32), mesh index (i32).
#pragma once

#include <cstdint>

constexpr int32_t kVertexFormatCount = 14;

struct VertexFormatTable {
    int32_t positionFloats[kVertexFormatCount];
    int32_t positionOffset[kVertexFormatCount];
    int32_t texcoordOffset[kVertexFormatCount];
    int32_t colourFloats[kVertexFormatCount];
    int32_t colourOffset[kVertexFormatCount];
    int32_t normalOffset[kVertexFormatCount];
    int32_t jointsOffset[kVertexFormatCount];
    int32_t weightsOffset[kVertexFormatCount];
    int32_t meshIndexOffset[kVertexFormatCount];
    int32_t stride[kVertexFormatCount];
};

//                                                0   1   2   3   4   5   6   7   8   9  10  11  12  13
inline constexpr VertexFormatTable kVertexFormats = {
    /* positionFloats  */ {3, 3, 3, 3, 3, 3, 2, 2, 2, 3, 3, 2, 2, 2},
    /* positionOffset  */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* texcoordOffset  */ {3, 3, 3, -1, 3, 3, 2, 2, 2, 3, 3, 2, 2, -1},
    /* colourFloats    */ {3, -1, -1, -1, 3, -1, 1, 3, 4, -1, 3, -1, 3, 4},
    /* colourOffset    */ {5, -1, -1, -1, 5, -1, 4, 4, 4, -1, 5, -1, 4, 2},
    /* normalOffset    */ {8, 5, -1, -1, 8, 5, -1, -1, -1, -1, 8, -1, 7, -1},
    /* jointsOffset    */ {-1, -1, -1, -1, 11, 8, -1, -1, -1, -1, 11, -1, 10, -1},
    /* weightsOffset   */ {-1, -1, -1, -1, 15, 12, -1, -1, -1, -1, 15, -1, 14, -1},
    /* meshIndexOffset */ {-1, -1, -1, -1, -1, -1, -1, -1, -1, 5, 19, 4, 18, -1},
    /* stride          */ {11, 8, 5, 3, 19, 16, 5, 7, 8, 6, 20, 5, 19, 6},
};

inline int32_t vertexStride(int32_t format) {
    return kVertexFormats.stride[format];
}
