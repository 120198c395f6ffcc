// Uploads and draws of meshes through the render-backend interface. Every uniform and draw goes
// to the shader that is current in the render context at that call.
#include "engine/gpu_mesh.h"

#include "engine/mesh.h"
#include "engine/render_context.h"

namespace {

// Turns vertex and index data into a pair of backend buffers and draws them with their matrices.
// The other mesh uploads all end in GpuMesh::upload, the one place that changes the buffer ids. An
// object's draw builds its model matrix, combines it with the camera's view and binds the texture,
// then calls the mesh draw, which sends three matrices before it issues the draw. All of this
// works on the shared renderContext, so the wanted shader must be current beforehand.
void sendDrawMatrices(const Matrix4& model, const Matrix4& mv) {
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "modelMat", model.m);
    // The inverse of the rotation-and-scale part; a singular part is sent as it is.
    Matrix3 inverse{{model[0], model[1], model[2], model[4], model[5], model[6], model[8], model[9], model[10]}};
    Matrix3::inverse(inverse, inverse);
    sendMatrix3x3ToShaderInRenderer(&renderContext, renderContext.currentShader, "inverseModelMat", inverse.m);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "mvMat", mv.m);
}

// Each step multiplies on the right, so a vertex meets them in reverse: pivot, scale, rotation,
// position. With position x = 10, scale 2 and pivot x = 1, a vertex at x = 1 lands on 10 and one
// at x = 2 lands on 12.
void modelMatrix(const RenderObject& object, Matrix4& model) {
    const Transform& t = object.transform;
    Matrix4::identity(model);
    Matrix4::translate(t.position, model);
    Matrix4 rotation;
    // toRotationMatrix writes just the nine rotation elements; the identity supplies the rest.
    Matrix4::identity(rotation);
    Quaternion::toRotationMatrix(t.rotation, rotation);
    Matrix4::multiply(model, rotation, model);
    Matrix4::scale(t, model);
    Matrix4::translate(Vector3(-object.pivot.x, -object.pivot.y, -object.pivot.z), model);
}

// Reads object.texture, which must be set by now.
void prepareObject(const RenderObject& object, const Camera& camera, Matrix4& model, Matrix4& mv) {
    modelMatrix(object, model);
    Matrix4::multiply(camera.view, model, mv);
    bindTextureInRenderer(&renderContext, object.texture->id, 0);
}

}  // namespace

void GpuMesh::upload(GpuMesh& mesh, const float* vertices, uint32_t vertexCount, const uint32_t* indices,
                     uint32_t indexCount, int32_t format) {
    // A count without its data would have the backend read that much from nowhere.
    if ((!vertices && vertexCount) || (!indices && indexCount)) return;
    // Each buffer is judged by its own id, so one can be created while the other is updated.
    if (mesh.vertexBuffer == kInvalidId) {
        mesh.vertexBuffer = createVertexInputBufferInRenderer(&renderContext, vertexCount, vertices, uint32_t(format));
    } else {
        mesh.vertexBuffer = updateVertexInputBufferInRenderer(&renderContext, mesh.vertexBuffer, vertexCount, vertices,
                                                              uint32_t(format));
    }
    if (mesh.indexBuffer == kInvalidId) {
        mesh.indexBuffer = createIndexBufferInRendererWithData(&renderContext, indexCount, indices);
    } else {
        mesh.indexBuffer = updateIndexBufferInRenderer(&renderContext, mesh.indexBuffer, indexCount, indices);
    }
}

// Dividing before multiplying drops an unfinished triangle: 8 indices give 8 / 3 * 3 = 6.
void GpuMesh::uploadMeshData(GpuMesh& mesh, const MeshData& data) {
    upload(mesh, data.vertices.data, vertexCountOf(data), data.indices.data, data.indices.count / 3 * 3, data.format);
}

void GpuMesh::loadFromFile(GpuMesh& mesh, const char* path) {
    loadMesh(path);
    uploadMeshData(mesh, scratchMesh);
}

bool GpuMesh::uploadMeshImage(GpuMesh& mesh, const void* image, uint64_t size) {
    MeshImageBlocks blocks;
    if (!findMeshImageBlocks(image, size, blocks)) return false;
    // upload would refuse such blocks without a word; testing here as well lets the caller see
    // false.
    if ((!blocks.vertices && blocks.vertexCount) || (!blocks.indices && blocks.indexCount)) return false;
    upload(mesh, blocks.vertices, blocks.vertexCount, blocks.indices, blocks.indexCount, int32_t(blocks.format));
    return true;
}

void GpuMesh::draw(const GpuMesh& mesh, const Matrix4& model, const Matrix4& mv) {
    sendDrawMatrices(model, mv);
    drawIndexedInRenderer(&renderContext, renderContext.currentShader, mesh.indexBuffer, mesh.vertexBuffer);
}

// The range goes to the backend as given, so the caller must keep it inside the uploaded indices.
void GpuMesh::drawRange(const GpuMesh& mesh, const Matrix4& model, const Matrix4& mv, uint32_t firstIndex,
                        uint32_t indexCount) {
    sendDrawMatrices(model, mv);
    drawIndexedSubIndexSetInRenderer(&renderContext, renderContext.currentShader, mesh.indexBuffer, mesh.vertexBuffer,
                                     firstIndex, indexCount);
}

// Leaves the object without mesh or texture; both must be set before it is drawn, since the draws
// dereference them.
RenderObject& RenderObject::init(RenderObject& object) {
    object.mesh = nullptr;
    object.texture = nullptr;
    Transform::identity(object.transform);
    object.pivot = Vector3(0, 0, 0);
    return object;
}

void RenderObject::draw(const RenderObject& object, const Camera& camera) {
    Matrix4 model, mv;
    prepareObject(object, camera, model, mv);
    GpuMesh::draw(*object.mesh, model, mv);
}

void RenderObject::drawRange(const RenderObject& object, const Camera& camera, uint32_t firstIndex,
                             uint32_t indexCount) {
    Matrix4 model, mv;
    prepareObject(object, camera, model, mv);
    GpuMesh::drawRange(*object.mesh, model, mv, firstIndex, indexCount);
}
