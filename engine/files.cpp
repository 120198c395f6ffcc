// File helpers over CreateFileW on Windows and POSIX files on the host, so that everything
// that reads files is testable on both.
#include "engine/files.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

char* basePath = nullptr;

namespace {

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

ReadHandle openRead(const char* path) {
    ReadHandle f;
    wchar_t local[kLocalPathUnits];
    wchar_t* wide = widenPath(path, local, kLocalPathUnits);
    if (!wide) return f;
    f.handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    freeWidePath(wide, local);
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

ReadHandle openRead(const char* path) {
    ReadHandle f;
    if (!path) return f;
    f.fd = open(path, O_RDONLY);
    if (f.fd >= 0) {
        // A directory opens on POSIX but not with CreateFileW; keep both platforms alike.
        struct stat st;
        if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(f.fd);
            f.fd = -1;
        }
    }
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
// gives the same result on the UTF-8 text as on its UTF-16 form.
void collapseParentSegments(char* s) {
    if (!s || !s[0] || !s[1]) return;
    size_t p = 2;
    while (s[p]) {
        if (s[p] == '.' && s[p - 1] == '.' && s[p - 2] == '/' && s[p + 1] == '/') {
            size_t slash = p - 2;
            size_t earlier = slash;
            bool found = false;
            while (earlier > 0) {
                earlier--;
                if (s[earlier] == '/') {
                    found = true;
                    break;
                }
            }
            if (found) {
                size_t rest = p + 2;
                memmove(s + earlier + 1, s + rest, strlen(s + rest) + 1);
                p = earlier + 1;
                if (p < 2) p = 2;  // the look-behind needs two characters
                continue;
            }
        }
        p++;
    }
}

namespace {

// Windows opens these devices whatever folder and extension a name gives them.
bool isDeviceName(const char* segment, size_t length) {
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    size_t stem = 0;
    while (stem < length && segment[stem] != '.') stem++;
    char upper[8] = {};
    if (stem >= sizeof upper) return false;
    for (size_t i = 0; i < stem; i++)
        upper[i] = segment[i] >= 'a' && segment[i] <= 'z' ? char(segment[i] - 32) : segment[i];
    for (const char* device : kDevices) {
        if (strcmp(upper, device) == 0) return true;
    }
    return stem == 4 && (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) && upper[3] >= '0' &&
           upper[3] <= '9';
}

bool plainSegment(const char* segment, size_t length) {
    if (length == 0 || segment[length - 1] == '.' || segment[length - 1] == ' ') return false;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(segment[i]);
        if (c < 0x20 || c == 0x7F || strchr("\\:*?\"<>|", c)) return false;
    }
    return !isDeviceName(segment, length);
}

}  // namespace

bool pathStaysInFolder(const char* path, const char* folder) {
    if (!path || !folder) return false;
    const size_t length = strlen(path), prefix = strlen(folder);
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
    wchar_t local[kLocalPathUnits];
    wchar_t* wide = widenPath(path, local, kLocalPathUnits);
    if (!wide) return nullptr;
    FILE* f = _wfopen(wide, L"rb");
    freeWidePath(wide, local);
    return f;
#else
    return fopen(path, "rb");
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
