// Drawing through the Direct3D 12 backend, read back from the back buffer.
#include <gtest/gtest.h>

#include "d3d12_test_support.h"

namespace {

TEST(D3D12Frame, ClearsFillTheBackBuffer) {
    D3D12TestContext& t = testContext();
    struct Case {
        float rgba[4];
        bool whole;  // clearFrameBuffer instead of the colour
        Rgba expected;
    } cases[] = {
        {{1, 0, 0, 1}, false, {255, 0, 0, 255}},
        {{0.2f, 0.4f, 0.6f, 0.8f}, false, {51, 102, 153, 204}},
        {{0, 0, 0, 0}, true, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        D3D12TestImage image = t.frame([&] {
            if (c.whole) {
                clearFrameBuffer(t.r);
            } else {
                clearColorBufferOnRenderer(t.r, c.rgba);
            }
        });
        ASSERT_EQ(image.width, t.width);
        ASSERT_EQ(image.height, t.height);
        for (auto [x, y] : {std::pair{0, 0}, {t.width - 1, t.height - 1}, {t.width / 2, t.height / 3}}) {
            EXPECT_TRUE(nearColour(image.at(x, y), c.expected)) << describe(image.at(x, y));
        }
    }
}

}  // namespace
