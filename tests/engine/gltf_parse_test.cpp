/*
 * Parses small glTF JSON texts and checks the document that parseGltf fills, the uri and byte
 * length it returns beside it, and the hierarchy queries that run over the parsed nodes. Most
 * texts come from doc(), which supplies the asset member, and each goes through a Parsed object
 * that owns the result. References and pointers taken into p.d are therefore good only while that
 * Parsed is in scope. Refusals are checked as strictly as successes: a refused text has to leave
 * the outputs at their starting values and the document empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/gltf.h"

namespace {

const std::string kAsset = "\"asset\":{\"version\":\"2.0\"}";

// The members text is either empty or starts with a comma, because it is pasted straight after the
// asset member. doc("") gives the smallest document the parser accepts.
std::string doc(const std::string& members) {
    return "{" + kAsset + members + "}";
}

// The outputs start from values that no test document contains, so a test can tell "not written"
// from "written with a default".
struct Parsed {
    GltfDocument d;
    bool ok = false;
    char uri[kGltfUriCapacity] = "untouched";
    uint32_t byteLength = 12345;

    explicit Parsed(const std::string& text) { ok = parseGltf(text.c_str(), uri, byteLength, d); }
    // This also runs after a refused parse, so releaseGltfDocument has to cope with a document
    // that parseGltf turned down.
    ~Parsed() { releaseGltfDocument(d); }
};

// One comparison with zero covers all eleven record arrays. An array added to GltfDocument has to
// be added here too, or the refusal checks will not notice records left in it.
uint32_t totalRecords(const GltfDocument& d) {
    return d.animations.count + d.bufferViews.count + d.nodes.count + d.meshes.count + d.accessors.count +
           d.materials.count + d.skins.count + d.images.count + d.textures.count + d.samplers.count + d.cameras.count;
}

TEST(GltfParse, AssetVersionAndBuffers) {
    {
        Parsed p(doc(""));
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(totalRecords(p.d), 0u);
        EXPECT_STREQ(p.uri, "untouched");
        EXPECT_EQ(p.byteLength, 12345u);
    }
    // Anything after the root value is ignored, as in a GLB JSON chunk.
    EXPECT_TRUE(Parsed(doc("") + "\x01garbage}}]").ok);
    {
        // A buffer without a uri still reports its length, and the uri output keeps what the
        // caller had in it.
        Parsed p(doc(",\"buffers\":[{\"byteLength\":64}]"));
        EXPECT_TRUE(p.ok);
        EXPECT_STREQ(p.uri, "untouched");
        EXPECT_EQ(p.byteLength, 64u);
    }
    {
        Parsed p(doc(",\"buffers\":[{\"uri\":\"a b.bin\",\"byteLength\":8}]"));
        EXPECT_TRUE(p.ok);
        EXPECT_STREQ(p.uri, "a b.bin");
        EXPECT_EQ(p.byteLength, 8u);
    }
    // Refused: nothing written, not even the outputs.
    const std::string refused[] = {
        "{\"asset\":{\"version\":\"3.0\"}}",
        "{\"asset\":{}}",
        "{\"nodes\":[]}",
        "not json",
        "",
        "[1,2]",
        doc(",\"buffers\":[{\"uri\":\"a.bin\"},{\"uri\":\"b.bin\"}]"),
        doc(",\"buffers\":[]"),
        doc(",\"buffers\":[{\"uri\":\"" + std::string(kGltfUriCapacity, 'u') + "\"}]"),
        doc(",\"buffers\":[{\"uri\":\"a.bin\"}],\"nodes\":[{\"translation\":[1,2]}]"),
    };
    // The last text is the strictest: its buffer is valid and comes before the broken node, so the
    // uri can be handed out only once the whole document has passed. The uri of kGltfUriCapacity
    // characters fails by one, since the terminating zero needs a place as well.
    for (const std::string& text : refused) {
        Parsed p(text);
        // The message is cut to 80 characters because one of the texts holds a uri as long as the
        // whole buffer.
        EXPECT_FALSE(p.ok) << text.substr(0, 80);
        EXPECT_STREQ(p.uri, "untouched");
        EXPECT_EQ(p.byteLength, 12345u);
        EXPECT_EQ(totalRecords(p.d), 0u);
    }
    // The version test is not a comparison with "2.0": an older version and a word that is no
    // number both pass, while "3.0" and a missing version are refused above.
    EXPECT_TRUE(Parsed("{\"asset\":{\"version\":\"1.0\"}}").ok);
    EXPECT_TRUE(Parsed("{\"asset\":{\"version\":\"banana\"}}").ok);
}

TEST(GltfParse, MalformedShapesAreRefusedNotReadPastTheirEnd) {
    // Each text breaks one thing: an index past its array (view 1 where one view exists), an array
    // that is too short (15 numbers for a matrix, one "min" for a VEC3), or a JSON value of the
    // wrong kind. A missing member is fine in many of these places, but a present one has to have
    // the right shape.
    const std::string cases[] = {
        ",\"accessors\":[{\"bufferView\":0,\"type\":\"SCALAR\",\"componentType\":5126}]",  // no such view
        ",\"bufferViews\":[{\"byteLength\":4}],\"images\":[{\"bufferView\":1}]",
        ",\"accessors\":[{\"type\":\"VEC3\",\"componentType\":5126,\"min\":[0],\"max\":[1,2,3]}]",
        ",\"nodes\":[{\"rotation\":[0,0,1]}]",
        ",\"nodes\":[{\"scale\":[1,1]}]",
        ",\"nodes\":[{\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]}]",
        ",\"nodes\":[{\"mesh\":\"0\"}]",
        ",\"nodes\":[{\"children\":[\"1\"]}]",
        ",\"nodes\":[{\"name\":7}]",
        ",\"nodes\":[3]",
        ",\"nodes\":{\"0\":{}}",
        ",\"meshes\":[{\"primitives\":[{\"attributes\":[0]}]}]",
        ",\"accessors\":[{\"count\":null}]",
        ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1]}}]",
        ",\"animations\":[{\"channels\":[{\"target\":{\"path\":5}}]}]",
    };
    for (const std::string& c : cases) EXPECT_FALSE(Parsed(doc(c)).ok) << c;

    // Nesting deeper than any call stack could take.
    EXPECT_TRUE(Parsed("{" + kAsset + ",\"extras\":" + std::string(200000, '[') + std::string(200000, ']') + "}").ok);
    // Here neither the arrays nor the root object are closed. With the line above, this shows that
    // depth alone is no reason to refuse, but running out of text while skipping an unused member
    // is.
    EXPECT_FALSE(Parsed("{" + kAsset + ",\"extras\":" + std::string(200000, '[')).ok);
}

TEST(GltfParse, AccessorsViewsAndBounds) {
    Parsed p(
        doc(",\"bufferViews\":[{\"buffer\":0,\"byteOffset\":4,\"byteLength\":32,\"target\":34962},"
            "{\"byteLength\":8,\"byteStride\":12}],"
            "\"accessors\":["
            "{\"bufferView\":0,\"byteOffset\":2,\"componentType\":5123,\"count\":2,\"type\":\"MAT2\","
            "\"min\":[1,2,3,65537],\"max\":[4,5,6,7]},"
            "{\"bufferView\":0,\"componentType\":5124,\"count\":1,\"type\":\"MAT2\"},"
            "{\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0]},"
            "{\"bufferView\":1,\"componentType\":5126,\"count\":1,\"type\":\"VEC3\",\"sparse\":{},"
            "\"min\":[-1.5,0,0],\"max\":[2.5,0,0]},"
            "{\"bufferView\":0,\"componentType\":5121,\"count\":1.0,\"type\":\"vec2\"},"
            "{\"bufferView\":0,\"componentType\":5125,\"count\":1,\"type\":\"SCALAR\",\"min\":[4294967295],"
            "\"max\":[4294967296]}]"));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.d.bufferViews.count, 2u);
    const GltfBufferView& v0 = p.d.bufferViews[0];
    EXPECT_EQ(v0.byteOffset, 4u);
    EXPECT_EQ(v0.byteLength, 32u);
    EXPECT_EQ(v0.byteStride, 0u);  // the document's own view keeps 0
    EXPECT_EQ(v0.target, 34962);
    // A view without a target reads -1, so it can be told from one that names a target.
    EXPECT_EQ(p.d.bufferViews[1].target, -1);
    ASSERT_EQ(p.d.accessors.count, 6u);

    const GltfAccessor& mat2 = p.d.accessors[0];
    // A MAT2 has four components and 5123 takes two bytes each, so 4 x 2 = 8.
    EXPECT_EQ(mat2.elementSize, 8u);
    // The accessor carries its own version of the view with the stride filled in from the element
    // size. The document's view 0 keeps 0, as checked above.
    EXPECT_EQ(mat2.view.byteStride, 8u);
    // The two offsets stay apart: 4 from the view and 2 from the accessor. Whoever reads the data
    // has to add them, which puts the first element at byte 6 of the buffer.
    EXPECT_EQ(mat2.view.byteOffset, 4u);
    EXPECT_EQ(mat2.byteOffset, 2u);
    EXPECT_EQ(mat2.count, 2u);
    EXPECT_FALSE(mat2.unbacked);
    ASSERT_EQ(mat2.bounds.count, 4u);
    uint16_t mm[2];
    // A bound stores the minimum and then the maximum, packed in the accessor's component type.
    // For 5123 that is two bytes each, so four bytes hold the pair and the bytes after it stay
    // zero.
    std::memcpy(mm, mat2.bounds[3].bytes, 4);
    EXPECT_EQ(mm[0], 1u);  // low 16 bits of 65537
    EXPECT_EQ(mm[1], 7u);
    EXPECT_EQ(mat2.bounds[3].bytes[4], 0u);

    // This component type gives no element size for a MAT2, yet the accessor is kept. The number
    // of bounds follows from the type alone, so there are four even though the text has neither
    // "min" nor "max".
    EXPECT_EQ(p.d.accessors[1].elementSize, 0u);
    EXPECT_EQ(p.d.accessors[1].bounds.count, 4u);

    const GltfAccessor& loose = p.d.accessors[2];
    EXPECT_TRUE(loose.unbacked);
    EXPECT_EQ(loose.view.byteLength, 0u);
    // Without a view the stride still comes from the element: three floats of 4 bytes make 12.
    EXPECT_EQ(loose.view.byteStride, 12u);
    EXPECT_EQ(loose.view.target, -1);
    // The text has a "min" of zeros and no "max". All three bounds exist anyway, and both halves
    // of each read as zero.
    ASSERT_EQ(loose.bounds.count, 3u);
    for (const GltfAccessorBound& b : loose.bounds)
        for (uint8_t byte : b.bytes) EXPECT_EQ(byte, 0u);

    const GltfAccessor& sparse = p.d.accessors[3];
    // A "sparse" member makes the accessor count as unbacked even though it names a view.
    EXPECT_TRUE(sparse.unbacked);
    EXPECT_EQ(sparse.view.byteStride, 12u);  // the file's stride stays
    float f[2];
    std::memcpy(f, sparse.bounds[0].bytes, 8);
    EXPECT_EQ(f[0], -1.5f);
    EXPECT_EQ(f[1], 2.5f);

    EXPECT_EQ(p.d.accessors[4].count, 1u);  // a whole-valued float count
    // Type names are matched by case: "vec2" is not "VEC2", so there are no components to size or
    // bound, but the document is still accepted.
    EXPECT_EQ(p.d.accessors[4].bounds.count, 0u);
    EXPECT_EQ(p.d.accessors[4].elementSize, 0u);

    // These bounds must not pass through a float, which would round 4294967295 up to 4294967296.
    // The maximum is exactly 2^32, and its low 32 bits are 0.
    uint32_t u[2];
    std::memcpy(u, p.d.accessors[5].bounds[0].bytes, 8);
    EXPECT_EQ(u[0], 4294967295u);
    EXPECT_EQ(u[1], 0u);
}

TEST(GltfParse, NodesSkinsMeshesAndMaterials) {
    Parsed p(doc(
        ",\"nodes\":[{\"children\":[1,2],\"name\":\"root\",\"weights\":[0.5]},"
        "{\"translation\":[9,9,9],\"matrix\":[2,0,0,0,0,3,0,0,0,0,4,0,5,6,7,1],\"mesh\":0,\"skin\":0},"
        "{\"rotation\":[0,0,1,0],\"scale\":[2,2,2]}],"
        "\"skins\":[{\"joints\":[1,2]},{\"inverseBindMatrices\":3,\"skeleton\":1,\"joints\":[]}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2,"
        "\"TEXCOORD_1\":3,\"COLOR_0\":4,\"JOINTS_0\":5,\"WEIGHTS_0\":6,\"TANGENT\":7,\"_OTHER\":8},"
        "\"indices\":9,\"material\":0,\"targets\":[{\"POSITION\":1},{\"NORMAL\":2,\"TANGENT\":3}]},"
        "{\"attributes\":{}}],\"weights\":[0.25,0.75]}],"
        "\"materials\":[{\"normalTexture\":{\"index\":3}},"
        "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.1,0.2,0.3,0.4],\"baseColorTexture\":{\"texCoord\":1},"
        "\"metallicFactor\":0},\"alphaMode\":\"Mask\",\"doubleSided\":true,\"normalTexture\":{\"index\":2,"
        "\"scale\":0.5},\"emissiveFactor\":[1,0.5,0],\"alphaCutoff\":0.25},"
        "{\"pbrMetallicRoughness\":{},\"alphaMode\":\"BLEND\",\"doubleSided\":1}],"
        "\"samplers\":[{\"magFilter\":9728}],\"textures\":[{\"source\":2}],"
        "\"images\":[{\"uri\":\"t.png\"},{\"mimeType\":\"image/png\"}],"
        "\"cameras\":[{\"type\":\"orthographic\",\"orthographic\":{\"xmag\":1,\"ymag\":2,\"zfar\":3,\"znear\":0.5}},"
        "{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,\"znear\":0.1}},{\"type\":\"fisheye\"}]"));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.d.nodes.count, 3u);
    const GltfNode& root = p.d.nodes[0];
    EXPECT_STREQ(root.name, "root");
    ASSERT_EQ(root.children.count, 2u);
    EXPECT_EQ(root.children[1], 2u);
    EXPECT_EQ(root.mesh, -1);
    // Transform members that are left out give the identity: w is 1 for the rotation and each
    // scale is 1.
    EXPECT_EQ(root.rotation.w, 1.0f);
    EXPECT_EQ(root.scale.y, 1.0f);
    EXPECT_EQ(root.weights.count, 1u);
    const GltfNode& m = p.d.nodes[1];
    EXPECT_EQ(m.translation.x, 5.0f);  // the matrix wins over "translation"
    EXPECT_EQ(m.translation.z, 7.0f);
    // The matrix is column-major, so its first three columns have lengths 2, 3 and 4, which become
    // the scale, and its last column gives the translation 5, 6, 7. Nothing is left for the
    // rotation but the identity.
    EXPECT_NEAR(m.scale.x, 2.0f, 1e-6f);
    EXPECT_NEAR(m.scale.y, 3.0f, 1e-6f);
    EXPECT_NEAR(m.scale.z, 4.0f, 1e-6f);
    EXPECT_NEAR(m.rotation.w, 1.0f, 1e-6f);
    EXPECT_EQ(m.name, nullptr);
    EXPECT_EQ(m.mesh, 0);
    EXPECT_EQ(m.skin, 0);
    EXPECT_EQ(p.d.nodes[2].rotation.z, 1.0f);
    EXPECT_EQ(p.d.nodes[2].scale.x, 2.0f);

    ASSERT_EQ(p.d.skins.count, 2u);
    // A missing "skeleton" reads as 0, the same as naming node 0, while missing inverse bind
    // matrices read as -1.
    EXPECT_EQ(p.d.skins[0].skeleton, 0);
    EXPECT_EQ(p.d.skins[0].inverseBindMatrices, -1);
    EXPECT_EQ(p.d.skins[0].joints.count, 2u);
    EXPECT_EQ(p.d.skins[1].skeleton, 1);
    EXPECT_EQ(p.d.skins[1].inverseBindMatrices, 3);

    ASSERT_EQ(p.d.meshes.count, 1u);
    ASSERT_EQ(p.d.meshes[0].primitives.count, 2u);
    const GltfPrimitive& pr = p.d.meshes[0].primitives[0];
    const int32_t got[] = {pr.position, pr.normal,   pr.texcoord0, pr.texcoord1, pr.color0,
                           pr.joints0,  pr.weights0, pr.tangent,   pr.indices,   pr.material};
    // Both lists follow the same order, and the loop's 10 is their length. The step from 7 to 9 is
    // the "_OTHER" attribute, whose accessor 8 must not land in any field.
    const int32_t want[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(pr.mode, -1);
    ASSERT_EQ(pr.targets.count, 2u);
    EXPECT_EQ(pr.targets[0].position, 1u);
    // Attributes missing from a morph target read 0, unlike those of a primitive, which read -1 as
    // in the second primitive below.
    EXPECT_EQ(pr.targets[0].normal, 0u);
    EXPECT_EQ(pr.targets[1].tangent, 3u);
    EXPECT_EQ(p.d.meshes[0].primitives[1].position, -1);
    EXPECT_EQ(p.d.meshes[0].weights.count, 2u);

    ASSERT_EQ(p.d.materials.count, 3u);
    const GltfMaterial& plain = p.d.materials[0];  // no pbrMetallicRoughness: nothing else read
    EXPECT_EQ(plain.normalTexture.index, -1);
    EXPECT_EQ(plain.baseColorFactor[3], 1.0f);
    EXPECT_EQ(plain.alphaCutoff, 0.5f);
    const GltfMaterial& full = p.d.materials[1];
    EXPECT_EQ(full.baseColorFactor[2], 0.3f);
    // A texture object without an "index" means texture 0. A texture member that is absent
    // altogether gives -1, as metallicRoughnessTexture shows.
    EXPECT_EQ(full.baseColorTexture.index, 0);
    EXPECT_EQ(full.baseColorTexture.texCoord, 1u);
    // An explicit 0 has to survive; the default of 1 applies only to a missing factor, as with the
    // roughness on the next line.
    EXPECT_EQ(full.metallicFactor, 0.0f);
    EXPECT_EQ(full.roughnessFactor, 1.0f);
    EXPECT_EQ(full.metallicRoughnessTexture.index, -1);
    EXPECT_EQ(full.normalTexture.index, 2);
    EXPECT_EQ(full.normalScale, 0.5f);
    EXPECT_EQ(full.occlusionStrength, 1.0f);
    EXPECT_EQ(full.emissiveFactor.y, 0.5f);
    EXPECT_EQ(full.alphaMode, GltfAlphaOpaque);  // "Mask" is not "MASK"
    EXPECT_EQ(full.alphaCutoff, 0.25f);
    EXPECT_TRUE(full.doubleSided);
    EXPECT_EQ(p.d.materials[2].alphaMode, GltfAlphaBlend);
    EXPECT_FALSE(p.d.materials[2].doubleSided);  // only the literal true

    ASSERT_EQ(p.d.samplers.count, 1u);
    // The text sets magFilter alone, so the other values here are the defaults for missing
    // members.
    EXPECT_EQ(p.d.samplers[0].minFilter, 9987u);
    EXPECT_EQ(p.d.samplers[0].magFilter, 9728u);
    EXPECT_EQ(p.d.samplers[0].wrapT, 10497u);
    // A texture without a "sampler" reads 0, not -1.
    EXPECT_EQ(p.d.textures[0].sampler, 0u);
    EXPECT_EQ(p.d.textures[0].source, 2u);
    EXPECT_STREQ(p.d.images[0].uri, "t.png");
    EXPECT_EQ(p.d.images[0].mimeType, nullptr);
    EXPECT_STREQ(p.d.images[1].mimeType, "image/png");
    EXPECT_EQ(p.d.images[1].view.target, -1);

    ASSERT_EQ(p.d.cameras.count, 3u);
    EXPECT_EQ(p.d.cameras[0].type, GltfCameraOrthographic);
    // Both camera kinds share this field: ymag for the orthographic one, yfov for the perspective
    // one. The shared horizontal field reads 0 when a perspective camera gives no aspect ratio.
    EXPECT_EQ(p.d.cameras[0].fovOrYmag, 2.0f);
    EXPECT_EQ(p.d.cameras[0].znear, 0.5f);
    EXPECT_EQ(p.d.cameras[1].type, GltfCameraPerspective);
    EXPECT_EQ(p.d.cameras[1].aspectOrXmag, 0.0f);
    EXPECT_NEAR(p.d.cameras[1].fovOrYmag, 0.8f, 1e-7f);
    // A camera of unknown type keeps its place in the array, so the indices of later cameras would
    // not shift; its numbers stay 0.
    EXPECT_EQ(p.d.cameras[2].zfar, 0.0f);
}

TEST(GltfParse, Animations) {
    Parsed p(
        doc(",\"animations\":[{\"name\":\"walk\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,"
            "\"path\":\"rotation\"}},{\"target\":{\"path\":\"weights\"}},{\"target\":{\"node\":1,"
            "\"path\":\"bogus\"}}],\"samplers\":[{\"input\":-1,\"output\":2},{\"input\":3,\"output\":4},"
            "{\"input\":5,\"output\":6,\"interpolation\":\"CUBICSPLINE\"},{\"input\":5,\"output\":6,"
            "\"interpolation\":\"cubic\"}]},{}]"));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.d.animations.count, 2u);
    const GltfAnimation& a = p.d.animations[0];
    EXPECT_STREQ(a.name, "walk");
    ASSERT_EQ(a.channels.count, 3u);
    EXPECT_EQ(a.channels[0].node, 2);
    EXPECT_EQ(a.channels[0].path, GltfPathRotation);
    // The second channel names neither node nor sampler. The node then reads -1 and the sampler 0.
    EXPECT_EQ(a.channels[1].node, -1);
    EXPECT_EQ(a.channels[1].sampler, 0u);
    EXPECT_EQ(a.channels[1].path, GltfPathWeights);
    // An unknown path string is kept as a channel of unknown path, whereas a path that is not a
    // string makes the whole document fail, as in the malformed cases.
    EXPECT_EQ(a.channels[2].path, GltfPathUnknown);
    ASSERT_EQ(a.samplers.count, 3u);  // the one with a negative input is left out
    // The samplers after the dropped one move down: the text's second sampler, with input 3, is
    // now entry 0.
    EXPECT_EQ(a.samplers[0].input, 3);
    EXPECT_EQ(a.samplers[0].output, 4);
    EXPECT_EQ(a.samplers[0].interpolation, GltfLinear);
    EXPECT_EQ(a.samplers[1].interpolation, GltfCubicSpline);
    // An interpolation name that is not recognised falls back to linear, just like a missing one.
    EXPECT_EQ(a.samplers[2].interpolation, GltfLinear);
    EXPECT_EQ(p.d.animations[1].name, nullptr);
    EXPECT_EQ(p.d.animations[1].samplers.count, 0u);
}

TEST(GltfHierarchy, FirstMeshNodeWorldTransform) {
    Parsed p(
        doc(",\"meshes\":[{},{}],\"nodes\":[{\"children\":[1],\"translation\":[1,0,0],\"scale\":[2,2,2]},"
            "{\"mesh\":1,\"translation\":[0,1,0]},{\"children\":[1],\"translation\":[50,0,0]},"
            "{\"mesh\":0}]"));
    ASSERT_TRUE(p.ok);
    Transform world;
    const GltfNode* node = nullptr;
    const GltfMesh* mesh = findFirstMeshNode(p.d, world, &node);
    // The search goes by node order, not mesh order: node 1 comes before node 3, although node 3
    // holds mesh 0. The results are compared by address, so they have to point into the document's
    // own arrays.
    EXPECT_EQ(mesh, &p.d.meshes[1]);
    EXPECT_EQ(node, &p.d.nodes[1]);
    // Node 0 is the parent (lowest index), not node 2.
    EXPECT_NEAR(world.position.x, 1.0f, 1e-6f);
    // The parent's scale applies to the child's offset before its translation is added: (1,0,0) +
    // 2 x (0,1,0) = (1,2,0).
    EXPECT_NEAR(world.position.y, 2.0f, 1e-6f);
    EXPECT_NEAR(world.scale.z, 2.0f, 1e-6f);

    Parsed none(doc(",\"meshes\":[{}],\"nodes\":[{},{\"mesh\":1}]"));  // mesh index past the meshes
    ASSERT_TRUE(none.ok);
    Transform untouched{Vector3(7, 7, 7), Vector3(1, 1, 1), Quaternion{0, 0, 0, 1}};
    // When nothing is found the caller's transform stays as it was. The last argument may be null.
    EXPECT_EQ(findFirstMeshNode(none.d, untouched, nullptr), nullptr);
    EXPECT_EQ(untouched.position.x, 7.0f);
}

TEST(GltfHierarchy, DescendantsAndCommonAncestors) {
    //      0          4 (root)    5 <-> 6 (a cycle), 7 lists a child that does not exist
    //     / \.
    //    1   2
    //    |
    //    3
    Parsed p(
        doc(",\"nodes\":[{\"children\":[1,2]},{\"children\":[3]},{},{},{},{\"children\":[6]},"
            "{\"children\":[5]},{\"children\":[99,0]}]"));
    ASSERT_TRUE(p.ok);
    const Array<GltfNode>& n = p.d.nodes;
    EXPECT_TRUE(GltfNode::hasDescendant(n[0], n[3], n));
    EXPECT_FALSE(GltfNode::hasDescendant(n[3], n[0], n));
    // A node does not count as its own descendant, unless a cycle leads back to it as for node 5
    // below.
    EXPECT_FALSE(GltfNode::hasDescendant(n[2], n[2], n));
    // Node 7 lists the missing child 99 first. The search has to pass over it and go on through 0
    // and 1 to reach 3.
    EXPECT_TRUE(GltfNode::hasDescendant(n[7], n[3], n));
    EXPECT_EQ(lowestCommonAncestor(&n[1], &n[2], n), &n[0]);  // siblings
    EXPECT_EQ(lowestCommonAncestor(&n[3], &n[2], n), &n[0]);
    EXPECT_EQ(lowestCommonAncestor(&n[1], &n[3], n), &n[1]);  // a node and its child
    EXPECT_EQ(lowestCommonAncestor(&n[3], &n[3], n), &n[1]);  // a node with itself: its parent
    EXPECT_EQ(lowestCommonAncestor(&n[4], &n[2], n), nullptr);
    EXPECT_EQ(lowestCommonAncestor(&n[4], &n[7], n), nullptr);
    // Cycles end.
    EXPECT_TRUE(GltfNode::hasDescendant(n[5], n[5], n));
    // Nodes 5 and 6 are each other's parent, so the walk up from 5 meets no root and needs another
    // way to stop.
    EXPECT_EQ(lowestCommonAncestor(&n[4], &n[5], n), nullptr);
    Parsed loop(doc(",\"meshes\":[{}],\"nodes\":[{\"children\":[1]},{\"children\":[0],\"mesh\":0}]"));
    Transform world;
    // Both nodes have a parent, so no root ends the chain. The test asks only that the call
    // returns and finds the mesh; the transform is left unchecked.
    EXPECT_NE(findFirstMeshNode(loop.d, world, nullptr), nullptr);
}

}  // namespace
