// Windows only: points the devices COMn and LPTn at a pipe of the test process, so that a file
// name that Windows resolves to one of them, in whatever spelling, shows as a client of the pipe
// instead of reaching a port of the machine. The pipe never sends a byte: a reader that opened it
// waits, as it would on a port.
#pragma once

#include <windows.h>

#include <string>

namespace hostile {

// Tests that may run side by side watch ports of different numbers.
struct DeviceWatch {
    static constexpr int kInstances = 8;
    std::wstring devices[2];
    std::wstring target;  // the pipe's name in the object namespace
    HANDLE pipes[kInstances] = {};
    OVERLAPPED waits[kInstances] = {};
    bool defined[2] = {};

    explicit DeviceWatch(char port) {
        devices[0] = std::wstring(L"COM") + wchar_t(port);
        devices[1] = std::wstring(L"LPT") + wchar_t(port);
        const std::wstring name = L"ombrin-device-watch-" + std::to_wstring(GetCurrentProcessId());
        target = L"\\Device\\NamedPipe\\" + name;
        for (int i = 0; i < kInstances; i++) {
            pipes[i] = CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_BYTE, kInstances, 0, 0, 0, nullptr);
            waits[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            listen(i);
        }
        for (int d = 0; d < 2; d++) {
            dropLeftover(devices[d]);
            defined[d] = DefineDosDeviceW(DDD_RAW_TARGET_PATH, devices[d].c_str(), target.c_str());
        }
    }
    ~DeviceWatch() {
        for (int d = 0; d < 2; d++)
            if (defined[d])
                DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, devices[d].c_str(), target.c_str());
        for (int i = 0; i < kInstances; i++) {
            if (pipes[i] != INVALID_HANDLE_VALUE) CloseHandle(pipes[i]);
            if (waits[i].hEvent) CloseHandle(waits[i].hEvent);
        }
    }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // A watch of a test that was stopped before its end leaves its definition behind; the
    // devices of the system are left as they are.
    static void dropLeftover(const std::wstring& device) {
        const std::wstring ours = L"\\Device\\NamedPipe\\ombrin-device-watch-";
        wchar_t current[512] = {};
        if (QueryDosDeviceW(device.c_str(), current, 512) && std::wstring(current).rfind(ours, 0) == 0)
            DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, device.c_str(), current);
    }

    void listen(int i) {
        if (pipes[i] == INVALID_HANDLE_VALUE) return;
        ResetEvent(waits[i].hEvent);
        if (!ConnectNamedPipe(pipes[i], &waits[i]) && GetLastError() == ERROR_PIPE_CONNECTED) SetEvent(waits[i].hEvent);
    }
    // Clients that have opened either device so far.
    int opened() const {
        int n = 0;
        for (int i = 0; i < kInstances; i++) n += WaitForSingleObject(waits[i].hEvent, 0) == WAIT_OBJECT_0;
        return n;
    }
    // True when opening each device by its plain name reaches the pipe; the pipe is then ready
    // again for the names under test.
    bool works() {
        bool seen = defined[0] && defined[1];
        for (int d = 0; d < 2 && seen; d++) {
            const int before = opened();
            HANDLE h =
                CreateFileW(devices[d].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            seen = h != INVALID_HANDLE_VALUE && opened() == before + 1;
        }
        for (int i = 0; i < kInstances; i++) {
            if (WaitForSingleObject(waits[i].hEvent, 0) != WAIT_OBJECT_0) continue;
            DisconnectNamedPipe(pipes[i]);
            listen(i);
        }
        return seen && opened() == 0;
    }
};

}  // namespace hostile
