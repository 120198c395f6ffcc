// Writes seeds large enough to reach the costs that grow with a file's sizes, which mutations of
// the game's small files never get to: texture names of a mebibyte, names of devices and of one
// file in many cases, and images past the texture budget.
//   fuzz_seeds level <corpus> <level file>     fuzz_seeds image <corpus>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files.h"
#include "support/hostile_files.h"
#include "support/hostile_levels.h"

namespace {

bool write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string readAll(const char* path) {
    std::string bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f) return bytes;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

bool levelSeeds(const std::string& corpus, const char* levelFile) {
    const std::string level = readAll(levelFile);
    if (level.size() < 12) return false;
    const std::string ground = "data/Ombrin/textures/map/ground.png";
    std::vector<std::string> devices = {ground};
    for (const std::string& device : hostile::deviceSpellings()) devices.push_back("data/Ombrin/" + device);
    return write(corpus + "/long-names",
                 hostile::levelTextureNames(level, {ground, hostile::climbingName(ground, 1 << 20),
                                                    hostile::climbingName(ground, kMaxPathUnits + 1)})) &&
           write(corpus + "/device-names", hostile::levelTextureNames(level, devices)) &&
           write(corpus + "/case-variants", hostile::levelTextureNames(level, hostile::caseVariants(ground, 1024)));
}

// A 16-bit BMP header of 16384 x 16384 (512 MiB of pixels) over 64 KiB of them.
std::string bmpOverBudget() {
    std::string bmp(54, '\0');
    auto put = [&](size_t at, uint32_t value) { std::memcpy(&bmp[at], &value, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(10, 54);  // pixel data offset
    put(14, 40);  // info header size
    put(18, 16384);
    put(22, 16384);
    put(26, 1u | (16u << 16));  // one plane, 16 bits
    return bmp + std::string(65536, '\x5A');
}

// The image target's first byte chooses the reader: 0 PNG, 1 BMP.
bool imageSeeds(const std::string& corpus) {
    return write(corpus + "/png-over-budget", '\0' + hostile::pngBomb(8192)) &&
           write(corpus + "/png-header-only", '\0' + hostile::pngHeaderOnly()) &&
           write(corpus + "/bmp-16-bit-over-budget", '\1' + bmpOverBudget());
}

}  // namespace

int main(int argc, char** argv) {
    const bool ok = argc >= 3 && ((std::strcmp(argv[1], "level") == 0 && argc == 4 && levelSeeds(argv[2], argv[3])) ||
                                  (std::strcmp(argv[1], "image") == 0 && imageSeeds(argv[2])));
    if (!ok) std::fprintf(stderr, "usage: fuzz_seeds level <corpus> <level file> | image <corpus>\n");
    return ok ? 0 : 1;
}
