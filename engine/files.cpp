// File helpers over CreateFileW on Windows and POSIX files on the host, so that everything
// that reads files is testable on both.
#include "engine/files.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

char* basePath = nullptr;

namespace {

// Windows opens these devices whatever folder and extension a name gives them: it reads a
// name up to its first '.', without the spaces and colons before that, in any case; COM and LPT
// take a digit or a superscript one, two or three.
bool isDeviceName(const char* segment, size_t length) {
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    size_t stem = 0;
    while (stem < length && segment[stem] != '.') stem++;
    while (stem > 0 && (segment[stem - 1] == ' ' || segment[stem - 1] == ':')) stem--;
    char upper[8] = {};
    if (stem >= sizeof upper) return false;
    for (size_t i = 0; i < stem; i++)
        upper[i] = segment[i] >= 'a' && segment[i] <= 'z' ? char(segment[i] - 32) : segment[i];
    for (const char* device : kDevices) {
        if (strcmp(upper, device) == 0) return true;
    }
    if (memcmp(upper, "COM", 3) != 0 && memcmp(upper, "LPT", 3) != 0) return false;
    const unsigned char* port = reinterpret_cast<const unsigned char*>(upper + 3);
    return (stem == 4 && port[0] >= '0' && port[0] <= '9') ||
           (stem == 5 && port[0] == 0xC2 && (port[1] == 0xB9 || port[1] == 0xB2 || port[1] == 0xB3));
}

// True when any segment of the path, between '/' or '\\', names a device.
bool namesDevice(const char* path) {
    for (const char* segment = path;;) {
        const char* end = segment;
        while (*end && *end != '/' && *end != '\\') end++;
        if (isDeviceName(segment, size_t(end - segment))) return true;
        if (!*end) return false;
        segment = end + 1;
    }
}

#ifdef _WIN32
constexpr int kLocalPathUnits = 512;

struct ReadHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool ok() const { return handle != INVALID_HANDLE_VALUE; }
    uint32_t size() const { return GetFileSize(handle, nullptr); }
    uint32_t read(void* into, uint32_t n) const {
        DWORD got = 0;
        ReadFile(handle, into, n, &got, nullptr);
        return got;
    }
    ~ReadHandle() {
        if (ok()) CloseHandle(handle);
    }
};

// Devices, pipes and directories are refused before a byte is read: a read from a serial port
// or a pipe may never return. A name that Windows resolves to a device is not even opened.
HANDLE openRegularFile(const char* path, DWORD share) {
    if (!path || namesDevice(path)) return INVALID_HANDLE_VALUE;
    wchar_t local[kLocalPathUnits];
    wchar_t* wide = widenPath(path, local, kLocalPathUnits);
    if (!wide) return INVALID_HANDLE_VALUE;
    HANDLE handle = CreateFileW(wide, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    freeWidePath(wide, local);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

ReadHandle openRead(const char* path) {
    ReadHandle f;
    f.handle = openRegularFile(path, FILE_SHARE_READ);
    return f;
}
#else
struct ReadHandle {
    int fd = -1;
    bool ok() const { return fd >= 0; }
    uint32_t size() const {
        struct stat st;
        if (fstat(fd, &st) != 0) return 0;
        return uint32_t(uint64_t(st.st_size));
    }
    uint32_t read(void* into, uint32_t n) const {
        char* p = static_cast<char*>(into);
        uint32_t total = 0;
        while (total < n) {
            ssize_t got = ::read(fd, p + total, n - total);
            if (got <= 0) break;
            total += uint32_t(got);
        }
        return total;
    }
    ~ReadHandle() {
        if (ok()) close(fd);
    }
};

// A directory opens on POSIX but not with CreateFileW, and a read from a device or a pipe may
// never return: only regular files are kept, and names that Windows opens as devices are
// refused, on both platforms alike. Opening does not wait for a pipe's writer.
int openRegularFile(const char* path) {
    if (!path || namesDevice(path)) return -1;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

ReadHandle openRead(const char* path) {
    ReadHandle f;
    f.fd = openRegularFile(path);
    return f;
}
#endif

}  // namespace

#ifdef _WIN32
wchar_t* widenPath(const char* path, wchar_t* buffer, int capacity) {
    if (!path) return nullptr;
    int units = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    wchar_t* out = buffer;
    if (units >= capacity) {
        out = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * size_t(units)));
        if (!out) return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, 0, path, -1, out, units);
    return out;
}

void freeWidePath(wchar_t* path, const wchar_t* buffer) {
    if (path != buffer) free(path);
}
#endif

uint32_t getFileSize(const char* path) {
    ReadHandle f = openRead(path);
    return f.ok() ? f.size() : 0;
}

void* readFile(const char* path, void* buffer, uint64_t capacity) {
    ReadHandle f = openRead(path);
    if (!f.ok()) return nullptr;
    uint32_t size = f.size();
    void* into = buffer;
    if (!buffer || capacity < size) {
        // malloc(0) may return null; a readable empty file still gets a block.
        into = malloc(size ? size : 1);
        if (!into) return nullptr;
    }
    f.read(into, size);
    return into;
}

char* readTextFile(const char* path, uint64_t* length) {
    ReadHandle f = openRead(path);
    if (!f.ok()) return nullptr;
    uint32_t size = f.size();
    char* text = static_cast<char*>(malloc(size_t(size) + 1));
    if (!text) return nullptr;
    uint32_t got = f.read(text, size);
    // After a short read the text still ends where the bytes do.
    text[got] = 0;
    text[size] = 0;
    if (length) *length = got;
    return text;
}

// '/' and '.' are single bytes in UTF-8 and never part of a longer sequence, so the collapse
// gives the same result on the UTF-8 text as on its UTF-16 form. Segments are copied down one
// by one; a ".." followed by '/' takes back the segment written last, unless that is the first
// (no '/' before it). Every byte is copied once and taken back at most once.
void collapseParentSegments(char* s) {
    if (!s || !s[0] || !s[1]) return;
    size_t read = 0, written = 0, segments = 0;
    while (s[read]) {
        size_t end = read;
        while (s[end] && s[end] != '/') end++;
        const bool parent = end - read == 2 && s[read] == '.' && s[read + 1] == '.' && s[end] == '/';
        if (parent && segments >= 2) {
            // The segment written last ends with its '/' at written - 1.
            size_t slash = written - 2;
            while (s[slash] != '/') slash--;
            written = slash + 1;
            segments--;
            read = end + 1;
            continue;
        }
        while (read < end) s[written++] = s[read++];
        if (s[read] == '/') s[written++] = s[read++];
        segments++;
    }
    s[written] = 0;
}

namespace {

bool plainSegment(const char* segment, size_t length) {
    if (length == 0 || segment[length - 1] == '.' || segment[length - 1] == ' ') return false;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(segment[i]);
        if (c < 0x20 || c == 0x7F || strchr("\\:*?\"<>|", c)) return false;
    }
    return !isDeviceName(segment, length);
}

}  // namespace

bool pathFitsPlatform(const char* bytes, uint64_t length) {
    // A UTF-16 unit takes at most three bytes of UTF-8.
    if (!bytes || length > 3 * uint64_t(kMaxPathUnits)) return false;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes);
    uint64_t units = 0;
    for (uint64_t at = 0; at < length;) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(p + at, utf8proc_ssize_t(length - at), &c);
        if (used <= 0) return false;
        at += uint64_t(used);
        units += c >= 0x10000 ? 2 : 1;
    }
    return units <= kMaxPathUnits;
}

char* windowsNameKey(const char* name) {
    if (!name) return nullptr;
    const size_t length = strlen(name);
    // Upper-casing a character of the Basic Multilingual Plane takes at most three bytes.
    char* key = static_cast<char*>(malloc(length * 3 + 1));
    if (!key) return nullptr;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name);
    size_t at = 0, out = 0, segment = 0;
    while (true) {
        if (name[at] == '/' || !name[at]) {
            // "." and ".." are steps, not names; other names lose their trailing dots and spaces.
            const bool step = (out - segment == 1 && key[segment] == '.') ||
                              (out - segment == 2 && key[segment] == '.' && key[segment + 1] == '.');
            while (!step && out > segment && (key[out - 1] == '.' || key[out - 1] == ' ')) out--;
            if (!name[at]) break;
            key[out++] = '/';
            segment = out;
            at++;
            continue;
        }
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(p + at, utf8proc_ssize_t(length - at), &c);
        if (used <= 0) {
            free(key);
            return nullptr;
        }
        at += size_t(used);
        if (c < 0x10000) c = utf8proc_toupper(c);
        out += size_t(utf8proc_encode_char(c, reinterpret_cast<utf8proc_uint8_t*>(key + out)));
    }
    key[out] = 0;
    return key;
}

bool pathStaysInFolder(const char* path, const char* folder) {
    if (!path || !folder) return false;
    const size_t length = strnlen(path, 3 * kMaxPathUnits + 1), prefix = strlen(folder);
    if (!pathFitsPlatform(path, length)) return false;
    char* collapsed = static_cast<char*>(malloc(length + 1));
    if (!collapsed) return false;
    memcpy(collapsed, path, length + 1);
    collapseParentSegments(collapsed);
    bool inside = strncmp(collapsed, folder, prefix) == 0;
    for (const char* segment = collapsed + prefix; inside;) {
        const char* slash = strchr(segment, '/');
        const size_t n = slash ? size_t(slash - segment) : strlen(segment);
        inside = plainSegment(segment, n);
        if (!slash) break;
        segment = slash + 1;
    }
    free(collapsed);
    return inside;
}

void normalizeBasePath() {
    collapseParentSegments(basePath);
}

FILE* openFileForReading(const char* path) {
    if (!path) return nullptr;
#ifdef _WIN32
    // Shared as the runtime's own streams share their files.
    HANDLE handle = openRegularFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
    return f;
#else
    const int fd = openRegularFile(path);
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f && fd >= 0) close(fd);
    return f;
#endif
}

int64_t bytesLeftInStream(FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return int64_t(end) - here;
}

uint8_t* decodeBase64DataUri(const char* uri, uint64_t& size) {
    const char* comma = std::strchr(uri, ',');
    if (!comma || comma - uri < 7 || std::strncmp(comma - 7, ";base64", 7) != 0) return nullptr;
    const char* text = comma + 1;
    const size_t length = std::strlen(text);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(length / 4 * 3 + 3));
    if (!out) return nullptr;
    uint32_t bits = 0, held = 0;
    uint64_t n = 0;
    size_t i = 0;
    for (; i < length && text[i] != '='; i++) {
        const char c = text[i];
        const int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                      : c >= 'a' && c <= 'z' ? c - 'a' + 26
                      : c >= '0' && c <= '9' ? c - '0' + 52
                      : c == '+'             ? 62
                      : c == '/'             ? 63
                                             : -1;
        if (v < 0) {
            std::free(out);
            return nullptr;
        }
        bits = (bits << 6) | uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[n++] = uint8_t(bits >> held);
        }
    }
    // Only padding may follow the data.
    for (; i < length; i++)
        if (text[i] != '=') {
            std::free(out);
            return nullptr;
        }
    size = n;
    return out;
}
