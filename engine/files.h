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
// The same collapse on any writable UTF-8 path.
void collapseParentSegments(char* path);
// True when the relative UTF-8 path, its "segment/../" pairs collapsed, lies inside folder (a
// relative path ending with '/') and names the same file on every platform: every segment
// non-empty, no "." or ".." left, none ending with '.' or ' ' (which Windows drops), no
// backslash, colon, wildcard or control character, no device name such as "NUL" or "COM1".
bool pathStaysInFolder(const char* path, const char* folder);

// The bytes of a "data:...;base64," URI, in a new block; null when it is not one or is damaged.
uint8_t* decodeBase64DataUri(const char* uri, uint64_t& size);

// Opens a file for reading as a C stream, taking a UTF-8 path on every platform.
FILE* openFileForReading(const char* path);
// Bytes from the stream's position to its end, the position kept; -1 when the stream cannot seek.
int64_t bytesLeftInStream(FILE* file);

#ifdef _WIN32
// UTF-8 to UTF-16 into a caller's buffer of capacity units, or into a new malloc'ed block
// when it does not fit; null when the text is not valid. Release with freeWidePath.
wchar_t* widenPath(const char* path, wchar_t* buffer, int capacity);
void freeWidePath(wchar_t* path, const wchar_t* buffer);
#endif
