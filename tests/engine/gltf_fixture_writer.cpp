// Writes the test fixtures as files into a folder, for checking them with other glTF readers.
#include <cstdio>
#include <string>

#include "engine/gltf_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    TriangleFixture t;
    const bool ok = writeFixtureFile(dir + "triangle.glb", t.f.glb(t.rest(t.attributes()))) &&
                    writeFixtureFile(dir + "triangle.gltf", t.f.json(t.rest(t.attributes()), "triangle.bin")) &&
                    writeFixtureFile(dir + "triangle.bin", t.f.paddedBin()) &&
                    writeFixtureFile(dir + "two_joint_strip.glb", skinnedStripGlb(1, 2, 3)) &&
                    writeFixtureFile(dir + "strip.glb", skinnedStripGlb(3, 3, 4)) &&
                    writeFixtureFile(dir + "large_strip.glb", skinnedStripGlb(99, 8, 30, 100));
    return ok ? 0 : 1;
}
