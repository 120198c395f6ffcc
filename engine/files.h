// Whole-file readers and the program's base path. Paths are UTF-8 with '/' inside the
// program; they become UTF-16 only at the Windows call.
#pragma once

#include <cstdint>
#include <cstdio>

// The directory of the program file, '/' as separator, ending with '/'. Made by the entry.
extern char* basePath;

// Size of the file in bytes (low 32 bits); 0 when it cannot be opened.
uint32_t getFileSize(const char* path);
// Reads the whole file into buffer when it is given and large enough, else into a new
// malloc'ed block of exactly the file size. Null when the file cannot be opened.
void* readFile(const char* path, void* buffer, uint64_t capacity);
// The whole file in a new malloc'ed block with a 0 byte after the content; null on failure.
// length, when given, receives the number of bytes read (the 0 byte follows them too).
char* readTextFile(const char* path, uint64_t* length = nullptr);
// Collapses "segment/../" pairs in basePath, in place.
void normalizeBasePath();
// The same collapse on any writable UTF-8 path, in time linear in its length.
void collapseParentSegments(char* path);

// The longest name, in UTF-16 units, that the Windows file functions the engine calls open
// without the long-path prefix: MAX_PATH less its terminator. A name from a file that is longer
// cannot open there, so it is refused before any work is done on it.
constexpr uint32_t kMaxPathUnits = 259;
// True when the bytes are valid UTF-8 of at most kMaxPathUnits UTF-16 units. Looks at no more
// than 3 x kMaxPathUnits bytes, whatever length is given.
bool pathFitsPlatform(const char* bytes, uint64_t length);
// True when the relative UTF-8 path fits the platform, and, its "segment/../" pairs collapsed,
// lies inside folder (a relative path ending with '/') and names the same file on every
// platform: every segment non-empty, no "." or ".." left, none ending with '.' or ' ' (which
// Windows drops), no backslash, colon, wildcard or control character, and none that Windows
// opens as a device ("NUL", "aux .png", "COM1  .tar.png", "CONOUT$", "LPT\u00B9").
bool pathStaysInFolder(const char* path, const char* folder);
// The key under which Windows finds the UTF-8 name's file: each segment without its trailing
// dots and spaces, letters of the Basic Multilingual Plane upper-cased. Names with one key open
// one file there. A new malloc'ed text; null when the name is not valid UTF-8.
char* windowsNameKey(const char* name);

// The bytes of a "data:...;base64," URI, in a new block; null when it is not one or is damaged.
uint8_t* decodeBase64DataUri(const char* uri, uint64_t& size);

// Opens a file for reading as a C stream, taking a UTF-8 path on every platform; null when the
// path names anything but a regular file (a device, a pipe, a directory), checked before reading.
FILE* openFileForReading(const char* path);
// Bytes from the stream's position to its end, the position kept; -1 when the stream cannot seek.
int64_t bytesLeftInStream(FILE* file);

#ifdef _WIN32
// UTF-8 to UTF-16 into a caller's buffer of capacity units, or into a new malloc'ed block
// when it does not fit; null when the text is not valid. Release with freeWidePath.
wchar_t* widenPath(const char* path, wchar_t* buffer, int capacity);
void freeWidePath(wchar_t* path, const wchar_t* buffer);
#endif
