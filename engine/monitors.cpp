// Monitor listing over EnumDisplayMonitors, for both render backends.
#include "engine/monitors.h"

namespace {

struct MonitorList {
    MONITORINFOEXW* monitors;
    uint32_t capacity;
    uint32_t count;
};

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* list = reinterpret_cast<MonitorList*>(data);
    // Counting mode: capacity plays no part here.
    if (!list->monitors) {
        list->count++;
        return TRUE;
    }
    // FALSE stops the enumeration: with capacity 2, the third monitor leaves count at 2.
    if (list->count >= list->capacity) return FALSE;
    MONITORINFOEXW* info = &list->monitors[list->count++];
    *info = {};
    // Must precede the call, which tells from it that the device name fits.
    info->cbSize = sizeof(MONITORINFOEXW);
    GetMonitorInfoW(monitor, info);
    return TRUE;
}

}  // namespace

uint32_t listDisplayMonitors(MONITORINFOEXW* monitors, uint32_t capacity) {
    // Zero capacity selects counting even with an array.
    MonitorList list = {capacity ? monitors : nullptr, capacity, 0};
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&list));
    return list.count;
}
