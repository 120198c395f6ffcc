// The monitor list that both backends keep, on the virtual display: one monitor of the screen's size.
#include "engine/monitors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

namespace {

TEST(DisplayMonitors, CountThenListTheScreen) {
    const uint32_t count = listDisplayMonitors(nullptr, 0);
    ASSERT_GE(count, 1u);
    MONITORINFOEXW monitors[8];
    std::memset(monitors, 0xAB, sizeof monitors);
    ASSERT_EQ(listDisplayMonitors(monitors, count), count);
    const RECT& r = monitors[0].rcMonitor;
    EXPECT_EQ(monitors[0].cbSize, sizeof(MONITORINFOEXW));
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(std::wcsncmp(monitors[0].szDevice, L"\\\\.\\DISPLAY", 11), 0);
    // The record past the list is untouched.
    if (count < 8) {
        EXPECT_EQ(monitors[count].cbSize, 0xABABABABu);
    }
}

TEST(DisplayMonitors, ListsNoMoreThanItHasRoomFor) {
    MONITORINFOEXW monitors[2];
    std::memset(monitors, 0xAB, sizeof monitors);
    EXPECT_EQ(listDisplayMonitors(monitors, 1), 1u);
    EXPECT_EQ(monitors[1].cbSize, 0xABABABABu);
}

}  // namespace
