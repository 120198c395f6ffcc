// Everything the game draws, loaded once at start: shaders, font and texts, meshes, textures,
// the person model, the reflection target, the level and the objects placed in the world.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/mesh.h"
#include "engine/render_context.h"
#include "game/game.h"

namespace {

// One row of the shader table. The member pointer names the slot to fill without tying the table
// to one Game, and loadShader reads the rest of the row for that slot.
struct ShaderEntry {
    Shader Game::*field;
    const char* name;
    uint32_t format;
    // Nine is the capacity, and the reflection row fills it, so a tenth uniform needs a larger
    // array. Slots a row leaves out are zeroed.
    UniformDesc uniforms[9];
    // Kept by hand in step with the list above it: a count that is too small would cut the last
    // uniforms off when the list is handed to the renderer.
    uint32_t uniformCount;
    uint32_t cullMode;
    uint32_t blendMode;
};

// The format column has to match the vertex format of the meshes drawn with the shader. The sprite
// quad, for instance, is uploaded as format 0.
const ShaderEntry kShaders[] = {
    {&Game::projectedSpriteShader,
     "projected-sprite",
     0,
     {{"mvMat", 0, 16}, {"projMat", 0, 16}, {"rotMat", 0, 16}, {"origin", 0, 3}},
     4,
     kCullNone,
     kBlendPremultiplied},
    {&Game::basicFixed2dShader, "basic-fixed-2d", 8, {{"mvMat", 0, 16}, {"projMat", 0, 16}}, 2, kCullBack, kBlendAlpha},
    {&Game::textShader, "text", 8, {{"pos", 0, 3}, {"scale", 0, 3}}, 2, kCullBack, kBlendAlpha},
    {&Game::colorShader,
     "color",
     8,
     {{"mvMat", 0, 16}, {"projMat", 0, 16}, {"color", 0, 4}},
     3,
     kCullBack,
     kBlendAlpha},
    {&Game::waterShader,
     "water",
     0,
     {{"mvMat", 0, 16},
      {"modelMat", 0, 16},
      {"projMat", 0, 16},
      {"cameraPosition", 0, 3},
      {"lightDirection", 0, 3},
      {"playerPosition", 0, 3},
      {"dudvOffset", 0, 1},
      {"limits", 0, 2}},
     8,
     kCullNone,
     kBlendAlpha},
    {&Game::reflectionShader,
     "reflection",
     0,
     {{"mvMat", 0, 16},
      {"projMat", 0, 16},
      {"modelMat", 0, 16},
      {"rotMat", 0, 16},
      {"inverseModelMat", 0, 9},
      {"origin", 0, 3},
      {"lightDirection", 0, 3},
      {"cameraAltitude", 0, 1},
      {"waterAltitude", 0, 1}},
     9,
     kCullBack,
     kBlendPremultiplied},
    {&Game::directionalLightShader,
     "basic-directional-light",
     0,
     {{"mvMat", 0, 16}, {"projMat", 0, 16}, {"modelMat", 0, 16}, {"inverseModelMat", 0, 9}, {"lightDirection", 0, 3}},
     5,
     kCullBack,
     kBlendPremultiplied},
    {&Game::triggerShader,
     "trigger",
     0,
     {{"mvMat", 0, 16}, {"projMat", 0, 16}, {"modelMat", 0, 16}, {"time", 0, 1}, {"inverseModelMat", 0, 9}},
     5,
     kCullBack,
     kBlendAlpha},
    {&Game::skinnedShader,
     "skinned_4w_8b",
     4,
     {{"mvMat", 0, 16}, {"projMat", 0, 16}, {"joints", 0, 128}},
     3,
     kCullBack,
     kBlendPremultiplied},
};

constexpr const char kShaderFolder[] = "data/Ombrin/shaders/";

// Builds the path as folder, name and extension, then hands over source, render state and inputs
// before compiling. If the file can't be read, only the source step is skipped.
void loadShader(Shader& shader, const ShaderEntry& entry) {
    const char* extension = getShaderSourceFileExtensionInRenderer(&renderContext);
    // A backend without an extension gets the bare name, which no source file has.
    if (!extension) extension = "";
    // sizeof counts the closing zero of the folder string, hence the minus 1. For "water" and a
    // five-character extension the buffer takes 20 + 5 + 5 + 1 = 31 bytes.
    const size_t folder = sizeof(kShaderFolder) - 1, name = std::strlen(entry.name);
    char* path = static_cast<char*>(std::malloc(std::strlen(extension) + folder + name + 1));
    std::memcpy(path, kShaderFolder, folder);
    std::memcpy(path + folder, entry.name, name);
    // The extra byte copies the extension's closing zero, which also ends the whole path.
    std::memcpy(path + folder + name, extension, std::strlen(extension) + 1);
    char* source = readTextFile(path);
    std::free(path);
    if (source) {
        loadShaderFromSourceInRenderer(&renderContext, &shader, source);
        std::free(source);
    }
    shader.cullMode = entry.cullMode;
    shader.blendMode = entry.blendMode;
    setShaderInputInRenderer(&renderContext, &shader, entry.format, entry.uniforms, entry.uniformCount);
    compileShaderInRenderer(&renderContext, &shader);
}

// Stores pointers to the mesh and texture, so both must outlive the object and stay at their
// address. The rotation is left as it was.
void place(RenderObject& object, GpuMesh* mesh, Texture* texture, Vector3 position, Vector3 scale, Vector3 pivot) {
    object.mesh = mesh;
    object.texture = texture;
    object.transform.position = position;
    object.transform.scale = scale;
    object.pivot = pivot;
}

struct TextureFile {
    Texture Game::*field;
    const char* path;
};

const TextureFile kTextures[] = {
    {&Game::boatTexture, "data/Ombrin/textures/bateau.png"},
    {&Game::manTexture, "data/Ombrin/textures/homme.png"},
    {&Game::womanTexture, "data/Ombrin/textures/femme.png"},
    {&Game::groundTexture, "data/Ombrin/textures/map/ground.png"},
    {&Game::palmTreesTexture, "data/Ombrin/textures/palmiers.png"},
    {&Game::floatingCrocodileTexture, "data/Ombrin/textures/crocodile_flotte.png"},
    {&Game::bankCrocodileTexture, "data/Ombrin/textures/crocodile_sur_rive.png"},
    {&Game::leftHandTexture1, "data/Ombrin/textures/main_gauche_1.png"},
    {&Game::leftHandTexture2, "data/Ombrin/textures/main_gauche_2.png"},
    {&Game::rightHandTexture1, "data/Ombrin/textures/main_droite_1.png"},
    {&Game::rightHandTexture2, "data/Ombrin/textures/main_droite_2.png"},
    {&Game::blackPixelTexture, "data/Ombrin/textures/blackpixel.bmp"},
    {&Game::triggerTexture, "data/Ombrin/textures/trigger.png"},
    {&Game::redPixelTexture, "data/Ombrin/textures/redpixel.png"},
    {&Game::dudvTexture, "data/Ombrin/textures/watermaps/1/dudv.png"},
    {&Game::normalMapTexture, "data/Ombrin/textures/watermaps/1/normalMap.png"},
};

// The HUD font, sized for the window once it has one, and the texts of the user's language.
void loadFontAndTexts(Game& game) {
    // Without FreeType no font is loaded, but the size fields and the texts below are still set.
    if (ensureFreeTypeLibrary()) game.font.loadFont("data/Ombrin/PatuaOne-Regular.ttf");
    game.font.pixelSizeDivisor = 20;
    // One twentieth of the window height, rounded down: 720 gives 36 pixels, and a height of 0
    // gives 0.
    game.font.pixelSize = uint32_t(std::floor(float(game.windowHeight) / 20.0f));
    // Two bytes per language, packed with the first one low: 'e', 'n' (0x65, 0x6E) becomes 0x6E65.
    const uint8_t* code = game.languageCodes + 2 * game.languageIndex;
    game.loadLocalisation(uint16_t(code[0] | code[1] << 8));
}

// The quad of every sprite. Sprites face the camera from behind the quad's front, so their
// normals point backwards.
void buildSpriteMesh(GpuMesh& mesh) {
    // The quad is built in the shared scratch mesh, so what an earlier builder left there has to
    // go first.
    clearMesh();
    buildQuad();
    // The conversion comes before the normals because the loop below finds them at format 0's
    // offset.
    MeshData::convertVertexFormat(scratchMesh, 0);
    computeFlatNormals();
    const int32_t stride = vertexStride(0), normal = kVertexFormats.normalOffset[0];
    // Vertices are a flat run of floats, and both the count and the stride are in floats. A stride
    // of 8 would make 32 floats four vertices, which is why the upload divides.
    for (uint32_t v = 0; v + uint32_t(stride) <= scratchMesh.vertices.count; v += uint32_t(stride)) {
        for (int32_t k = 0; k < 3; k++) scratchMesh.vertices[v + uint32_t(normal + k)] *= -1.0f;
    }
    GpuMesh::upload(mesh, scratchMesh.vertices.data, scratchMesh.vertices.count / uint32_t(stride),
                    scratchMesh.indices.data, scratchMesh.indices.count, 0);
}

// Pickup zones scroll their stripes, so the trigger texture repeats.
void loadTextures(Game& game) {
    for (const TextureFile& file : kTextures) {
        loadTexture(game.*file.field, file.path);
        // The wrap mode is applied through the texture's id, so it has to follow the load.
        if (file.field == &Game::triggerTexture) {
            setTextureWrapModeInRenderer(&renderContext, &game.triggerTexture.id, kWrapRepeat);
        }
    }
}

// The sprites, the person model, the water and the UI panel: meshes, textures and placement.
void placeObjects(Game& game) {
    // The same starting point newGame gives the boat.
    place(game.boat, &game.spriteMesh, &game.boatTexture, {0, 4, 0.03f}, {2, 3.5789473f, 1}, {0.5f, 0.03f, 0});
    place(game.person, &game.personMesh, &game.manTexture, {0, 0, 0.03f}, {1, 1, 1}, {0, 0, 0});
    // A template: drawPalms copies it and adds the world position, so the position here is only a
    // small offset. The floating crocodile works the same way.
    place(game.palmTrees, &game.spriteMesh, &game.palmTreesTexture, {0, 0, 0.03f}, {2, 2.7894738f, 1},
          {0.5f, 0.03f, 0});
    place(game.floatingCrocodile, &game.spriteMesh, &game.floatingCrocodileTexture, {0, 0, 0.03f},
          {4.6153846f, 0.7692308f, 1}, {0.5f, 0.3f, 0});
    Texture* handTextures[4] = {&game.leftHandTexture1, &game.leftHandTexture2, &game.rightHandTexture1,
                                &game.rightHandTexture2};
    // The four textures repeat in turn if there are more than four hands.
    for (uint32_t i = 0; i < kHandCount; i++) {
        place(game.hands[i], &game.spriteMesh, handTextures[i % 4], {0, 0, 0}, {0.76f, 1.45f, 1}, {0.5f, 0, 0});
    }

    // The reflection texture gets its id only later in loadResources. That works because the
    // object keeps a pointer to it.
    place(game.water, &game.spriteMesh, &game.reflectionTexture, {0, -10, 0}, {100, 100, 10}, {0, 0, 0});
    place(game.waterSlab, &game.spriteMesh, &game.redPixelTexture, {0, -10, 0}, {100, 200, 10}, {0, 0.5f, 0});
    // Half of a 180 degree turn about x: sin is 1 and cos about 0. It is multiplied onto the
    // rotation already there, so placing the objects twice would turn the slab back.
    const Quaternion halfTurn{std::sin(1.5707964f), 0, 0, std::cos(1.5707964f)};
    Quaternion::multiply(game.waterSlab.transform.rotation, game.waterSlab.transform.rotation, halfTurn);

    // drawSky copies this panel at twice the scale as its backdrop, so a change here shows in the
    // mirrored sky too.
    place(game.uiPanel, &game.quadMesh, &game.blackPixelTexture, {-100, -100, -1}, {1280, 720, 1}, {0, 0, 0});
}

// The virtual 1280 x 720 space of the HUD: x' = x / 640 - 1, y' = y / 360 - 1, z' = (1 - z) / 6.
void setUiCamera(Camera& camera) {
    Matrix4::identity(camera.view);
    Matrix4::identity(camera.projection);
    camera.projection[0] = 2.0f / 1280.0f;
    camera.projection[5] = 2.0f / 720.0f;
    // Depth runs from z = 1, which lands on 0, to z = -5, which lands on 1. The panel at z = -1
    // lands on 1/3.
    camera.projection[10] = -1.0f / 6.0f;
    // Elements 12 to 14 hold the translation. With the scale above, x = 0 maps to -1, 640 to 0 and
    // 1280 to 1.
    camera.projection[12] = -1.0f;
    camera.projection[13] = -1.0f;
    camera.projection[14] = 1.0f / 6.0f;
}

}  // namespace

// Fills the Game in dependency order: meshes and textures before the objects placed with them, the
// skeleton's arrays before the person model.
void Game::loadResources() {
    for (const ShaderEntry& entry : kShaders) loadShader(this->*entry.field, entry);
    // The renderer is given this pointer for resizes, so the Game must stay at its address from
    // here on.
    registerForOnResizeInRenderer(&renderContext, &Game::onResize, this);
    loadFontAndTexts(*this);
    GpuMesh::loadFromFile(quadMesh, "data/Ombrin/quad.mesh");
    buildSpriteMesh(spriteMesh);
    loadTextures(*this);
    clearMesh();

    // Room for eight joints, 8 x 64 bytes of matrices and 8 x 4 bytes of parents, matching the 128
    // floats of the skinned shader's "joints". The person uses five.
    personSkeleton.inverseBindMatrices = static_cast<Matrix4*>(std::malloc(512));
    personSkeleton.parents = static_cast<int32_t*>(std::malloc(32));
    personSkeleton.jointCount = 5;
    loadPersonModel(personAnimations, personSkeleton, &personMesh);

    placeObjects(*this);
    loadRenderTextureInRenderer(&renderContext, &reflectionTarget);
    // Shares the target's colour image, so the target must exist first.
    reflectionTexture.id = reflectionTarget.colourTexture;
    level = loadLevel("data/Ombrin/level");
    setUiCamera(uiCamera);
}
