#include "tools/kwpack/ModelImport.h"

#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/render/Mesh.h"

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_INCLUDE_JSON
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <utility>

namespace fs = std::filesystem;

namespace KWPack {

namespace {

[[noreturn]] void Fail(const fs::path& file, const std::string& why)
{
    throw std::runtime_error(file.string() + ": " + why);
}

// Images are kept as their file bytes; the packer checks they decode.
bool KeepImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
               int size, void*)
{
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// The accessor's elements as floats, count x components, checked against
// its buffer.
std::vector<float> Floats(const tinygltf::Model& m, int index, int components, const fs::path& file)
{
    if (index < 0 || std::size_t(index) >= m.accessors.size())
        Fail(file, "an accessor index is out of range");
    const auto& a = m.accessors[std::size_t(index)];
    if (a.bufferView < 0 || std::size_t(a.bufferView) >= m.bufferViews.size())
        Fail(file, "an accessor without a buffer view");
    const auto& view = m.bufferViews[std::size_t(a.bufferView)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= m.buffers.size())
        Fail(file, "a buffer view without a buffer");
    const auto& buffer = m.buffers[std::size_t(view.buffer)].data;
    const int have = tinygltf::GetNumComponentsInType(std::uint32_t(a.type));
    if (have != components)
        Fail(file, "an attribute with " + std::to_string(have) + " components where " + std::to_string(components) +
                       " are expected");
    const int componentSize = tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType));
    if (componentSize <= 0)
        Fail(file, "an accessor of an unknown component type");
    const std::size_t element = std::size_t(componentSize) * std::size_t(components);
    const std::size_t stride = view.byteStride ? view.byteStride : element;
    // Every size is checked before it is multiplied: a count from the file
    // can make any product wrap round past the buffer's end.
    std::size_t last = 0;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset ||
        a.byteOffset > view.byteLength ||
        (a.count > 0 && (__builtin_mul_overflow(a.count - 1, stride, &last) ||
                         __builtin_add_overflow(last, element, &last) || last > view.byteLength - a.byteOffset)))
        Fail(file, "an accessor runs past the end of its buffer (a truncated file?)");
    const std::size_t start = view.byteOffset + a.byteOffset;
    std::vector<float> out(a.count * std::size_t(components));
    for (std::size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < components; ++c) {
            const unsigned char* p = buffer.data() + start + i * stride + std::size_t(c * componentSize);
            float v = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, p, 4); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = float(*p) / (a.normalized ? 255.0f : 1.0f); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t s;
                std::memcpy(&s, p, 2);
                v = float(s) / (a.normalized ? 65535.0f : 1.0f);
                break;
            }
            default: Fail(file, "an attribute of an unsupported component type");
            }
            if (!std::isfinite(v))
                Fail(file, "an attribute value that is not a finite number");
            out[i * std::size_t(components) + std::size_t(c)] = v;
        }
    return out;
}

std::vector<std::uint32_t> Indices(const tinygltf::Model& m, int index, std::size_t vertices, const fs::path& file)
{
    if (index < 0 || std::size_t(index) >= m.accessors.size())
        Fail(file, "an accessor index is out of range");
    const auto& a = m.accessors[std::size_t(index)];
    if (a.type != TINYGLTF_TYPE_SCALAR)
        Fail(file, "indices that are not scalars");
    if (a.bufferView < 0 || std::size_t(a.bufferView) >= m.bufferViews.size())
        Fail(file, "indices without a buffer view");
    const auto& view = m.bufferViews[std::size_t(a.bufferView)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= m.buffers.size())
        Fail(file, "a buffer view without a buffer");
    const auto& buffer = m.buffers[std::size_t(view.buffer)].data;
    const int size = tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType));
    if (size != 1 && size != 2 && size != 4)
        Fail(file, "indices of an unsupported type");
    std::size_t bytes = 0;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset ||
        a.byteOffset > view.byteLength || __builtin_mul_overflow(a.count, std::size_t(size), &bytes) ||
        bytes > view.byteLength - a.byteOffset)
        Fail(file, "indices run past the end of their buffer (a truncated file?)");
    const std::size_t start = view.byteOffset + a.byteOffset;
    std::vector<std::uint32_t> out(a.count);
    for (std::size_t i = 0; i < a.count; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, buffer.data() + start + i * std::size_t(size), std::size_t(size));
        if (v >= vertices)
            Fail(file, "an index past the primitive's vertices");
        out[i] = v;
    }
    return out;
}

Engine::Matrix4x4 NodeMatrix(const tinygltf::Node& n, const fs::path& file)
{
    for (const auto* values : {&n.matrix, &n.translation, &n.scale, &n.rotation})
        for (double d : *values)
            if (!(std::abs(d) <= double(std::numeric_limits<float>::max())))
                Fail(file, "a node's transform has a value past the float range");
    if (n.matrix.size() == 16) {
        Engine::Matrix4x4 m;
        for (int i = 0; i < 16; ++i)
            glm::value_ptr(m)[i] = float(n.matrix[std::size_t(i)]);
        return m;
    }
    Engine::Vector3 t(0.0f), s(1.0f);
    Engine::Quaternion r(1, 0, 0, 0);
    if (n.translation.size() == 3)
        t = {float(n.translation[0]), float(n.translation[1]), float(n.translation[2])};
    if (n.scale.size() == 3)
        s = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
    if (n.rotation.size() == 4)
        r = Engine::Quaternion(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
    return Engine::TRS(t, r, s);
}

struct Importer {
    const tinygltf::Model& model;
    const fs::path& file;
    Engine::Mesh& mesh;
    int depth = 0;
    std::vector<std::uint32_t> unlit; // vertices whose normals are to come from their faces

    void Node(int index, const Engine::Matrix4x4& parent)
    {
        if (index < 0 || std::size_t(index) >= model.nodes.size())
            Fail(file, "a node index is out of range");
        if (++depth > 64)
            Fail(file, "nodes nested deeper than 64 (or in a cycle)");
        const tinygltf::Node& n = model.nodes[std::size_t(index)];
        const Engine::Matrix4x4 world = parent * NodeMatrix(n, file);
        if (n.mesh >= 0) {
            if (std::size_t(n.mesh) >= model.meshes.size())
                Fail(file, "a mesh index is out of range");
            for (const auto& p : model.meshes[std::size_t(n.mesh)].primitives)
                Primitive(p, world);
        }
        for (int child : n.children)
            Node(child, world);
        --depth;
    }

    // The area-weighted normal of the faces around each vertex in unlit; a
    // vertex of no face with an area keeps the default.
    void FaceNormals(const std::vector<std::uint32_t>& indices)
    {
        std::vector<Engine::Vector3> sum(mesh.vertices.size(), Engine::Vector3(0.0f));
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const Engine::Vector3& a = mesh.vertices[indices[t]];
            // Clockwise front faces in a left-handed world: this order points out of the front.
            const Engine::Vector3 face = glm::cross(mesh.vertices[indices[t + 1]] - a, mesh.vertices[indices[t + 2]] - a);
            if (std::isfinite(face.x) && std::isfinite(face.y) && std::isfinite(face.z))
                for (int k = 0; k < 3; ++k)
                    sum[indices[t + std::size_t(k)]] += face;
        }
        for (std::uint32_t v : unlit) {
            const float length = glm::length(sum[v]);
            if (length > 0 && std::isfinite(length))
                mesh.normals[v] = sum[v] / length;
        }
        unlit.clear();
    }

    void Primitive(const tinygltf::Primitive& p, const Engine::Matrix4x4& world)
    {
        if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES)
            Fail(file, "only triangle primitives are supported");
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end())
            Fail(file, "a primitive without positions");
        const std::vector<float> positions = Floats(model, pos->second, 3, file);
        const std::size_t n = positions.size() / 3;
        const std::size_t base = mesh.vertices.size();
        if (base + n > Engine::Mesh::MAX_VERTICES)
            Fail(file, "more vertices than a mesh may have");
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(world)));
        auto get = [&](const char* name, int components) {
            auto it = p.attributes.find(name);
            return it == p.attributes.end() ? std::vector<float>() : Floats(model, it->second, components, file);
        };
        const std::vector<float> normals = get("NORMAL", 3);
        const std::vector<float> uv0 = get("TEXCOORD_0", 2);
        const std::vector<float> uv1 = get("TEXCOORD_1", 2);
        std::vector<float> colors;
        int colorComponents = 4;
        if (auto it = p.attributes.find("COLOR_0"); it != p.attributes.end()) {
            if (it->second < 0 || std::size_t(it->second) >= model.accessors.size())
                Fail(file, "an accessor index is out of range");
            colorComponents = tinygltf::GetNumComponentsInType(std::uint32_t(model.accessors[std::size_t(it->second)].type));
            if (colorComponents != 3 && colorComponents != 4)
                Fail(file, "colours of neither 3 nor 4 components");
            colors = Floats(model, it->second, colorComponents, file);
        }
        for (const auto* stream : {&normals, &uv0, &uv1})
            if (!stream->empty() && stream->size() / (stream == &normals ? 3 : 2) != n)
                Fail(file, "an attribute with another count than the positions");
        if (!colors.empty() && colors.size() / std::size_t(colorComponents) != n)
            Fail(file, "colours with another count than the positions");
        // Streams a primitive lacks are filled so every vertex of the mesh has them.
        auto fill = [&](auto& stream, auto value, bool present) {
            if (!present && stream.empty())
                return;
            stream.resize(base, value);
        };
        fill(mesh.normals, Engine::Vector3(0, 0, -1), !normals.empty());
        fill(mesh.uv, Engine::Vector2(0), !uv0.empty());
        fill(mesh.uv2, Engine::Vector2(0), !uv1.empty());
        fill(mesh.colors, Engine::Color32(255, 255, 255, 255), !colors.empty());
        for (std::size_t i = 0; i < n; ++i) {
            Engine::Vector3 v = Engine::Vector3(world * Engine::Vector4(positions[3 * i], positions[3 * i + 1],
                                                                        positions[3 * i + 2], 1.0f));
            v.x = -v.x;
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                Fail(file, "a position is past the float range once its nodes' transforms are applied");
            mesh.vertices.push_back(v);
            if (!mesh.normals.empty() || !normals.empty()) {
                Engine::Vector3 nn(0, 0, -1);
                if (!normals.empty()) {
                    const Engine::Vector3 t =
                        normalMatrix * Engine::Vector3(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
                    const float length = glm::length(t);
                    if (length > 1e-20f && std::isfinite(length)) {
                        nn = t / length;
                        nn.x = -nn.x;
                    } else {
                        // A zero normal (or one a flattening node made zero)
                        // gets its faces' normal once the triangles are known.
                        unlit.push_back(std::uint32_t(base + i));
                    }
                }
                mesh.normals.push_back(nn);
            }
            // glTF's UV origin is the top-left corner; the engine's the bottom-left.
            if (!mesh.uv.empty() || !uv0.empty())
                mesh.uv.push_back(uv0.empty() ? Engine::Vector2(0) : Engine::Vector2(uv0[2 * i], 1.0f - uv0[2 * i + 1]));
            if (!mesh.uv2.empty() || !uv1.empty())
                mesh.uv2.push_back(uv1.empty() ? Engine::Vector2(0) : Engine::Vector2(uv1[2 * i], 1.0f - uv1[2 * i + 1]));
            if (!mesh.colors.empty() || !colors.empty()) {
                Engine::Color32 c(255, 255, 255, 255);
                if (!colors.empty()) {
                    auto b = [](float f) { return std::uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
                    const float* q = &colors[i * std::size_t(colorComponents)];
                    c = {b(q[0]), b(q[1]), b(q[2]), colorComponents == 4 ? b(q[3]) : std::uint8_t(255)};
                }
                mesh.colors.push_back(c);
            }
        }
        std::vector<std::uint32_t> indices;
        if (p.indices >= 0) {
            indices = Indices(model, p.indices, n, file);
        } else {
            indices.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                indices[i] = std::uint32_t(i);
        }
        if (indices.size() % 3)
            Fail(file, "a triangle primitive whose index count is not a multiple of three");
        for (auto& i : indices)
            i += std::uint32_t(base);
        // glTF's front faces wind counter-clockwise, and mirrored into the
        // left-handed world they still do seen from the front; the engine's
        // wind clockwise, so each triangle is turned round.
        for (std::size_t t = 0; t < indices.size(); t += 3)
            std::swap(indices[t + 1], indices[t + 2]);
        if (!unlit.empty())
            FaceNormals(indices);
        if (mesh.subMeshes.size() >= Engine::Mesh::MAX_SUB_MESHES)
            Fail(file, "more primitives than a mesh may have sub-meshes");
        mesh.subMeshes.push_back(std::move(indices));
        mesh.materialNames.push_back(p.material >= 0 ? std::to_string(p.material) : std::string());
    }
};

} // namespace

ImportedModel ImportModel(const fs::path& file, const std::string& assetName)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec)
        Fail(file, "cannot be read");
    if (size > MAX_MODEL_BYTES)
        Fail(file, "larger than " + std::to_string(MAX_MODEL_BYTES) + " bytes");

    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(KeepImage, nullptr);
    // External files only from the model's own folder.
    const fs::path folder = fs::weakly_canonical(fs::absolute(file).parent_path());
    struct Files {
        fs::path folder;
        std::uint64_t left; // of MAX_MODEL_BYTES, after the model's own file
    } files{folder, MAX_MODEL_BYTES - size};
    tinygltf::FsCallbacks fsc{};
    fsc.FileExists = [](const std::string& path, void*) { return fs::is_regular_file(path); };
    fsc.ExpandFilePath = [](const std::string& path, void*) { return path; };
    fsc.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
        Files& files = *static_cast<Files*>(user);
        const fs::path target = fs::weakly_canonical(path);
        const auto rel = target.lexically_relative(files.folder);
        if (rel.empty() || rel.native().starts_with("..")) {
            *err = "refers to " + path + ", outside the model's folder";
            return false;
        }
        // Measured before it is read: a small model may name a huge (or
        // sparse) file.
        std::error_code ec;
        const std::uint64_t bytes = fs::file_size(target, ec);
        if (ec) {
            *err = "cannot read " + path;
            return false;
        }
        if (bytes > files.left) {
            *err = path + " is larger than " + std::to_string(files.left) + " bytes, which with the model's other files would be more than the " +
                   std::to_string(MAX_MODEL_BYTES) + " a model may take";
            return false;
        }
        std::ifstream in(target, std::ios::binary);
        out->resize(std::size_t(bytes));
        if (!in || !in.read(reinterpret_cast<char*>(out->data()), std::streamsize(bytes)) || in.peek() != EOF) {
            *err = "cannot read " + path + " (or it changed while it was read)";
            return false;
        }
        files.left -= bytes;
        return true;
    };
    fsc.WriteWholeFile = nullptr;
    fsc.user_data = &files;
    loader.SetFsCallbacks(fsc);

    tinygltf::Model model;
    std::string error, warning;
    const bool binary = file.extension() == ".glb";
    const bool ok = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, file.string())
                           : loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
    if (!ok)
        Fail(file, "not a glTF 2.0 model we can read: " + (error.empty() ? warning : error));

    ImportedModel out;
    out.mesh = std::make_shared<Engine::Mesh>(assetName);
    Importer importer{model, file, *out.mesh, 0, {}};
    const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (!model.scenes.empty()) {
        if (std::size_t(sceneIndex) >= model.scenes.size())
            Fail(file, "the default scene does not exist");
        // A glTF node has at most one parent (the scene is a root's): so the
        // walk below visits each node once, where a node listed twice, or
        // by two parents, would double the walks at every level.
        std::vector<std::uint8_t> parents(model.nodes.size());
        auto adopt = [&](int node) {
            if (node < 0 || std::size_t(node) >= model.nodes.size())
                Fail(file, "a node index is out of range");
            if (parents[std::size_t(node)]++)
                Fail(file, "node " + std::to_string(node) +
                               " has more than one parent (a glTF node has at most one; a scene's root has none)");
        };
        for (int node : model.scenes[std::size_t(sceneIndex)].nodes)
            adopt(node);
        for (const auto& n : model.nodes)
            for (int child : n.children)
                adopt(child);
        for (int node : model.scenes[std::size_t(sceneIndex)].nodes)
            importer.Node(node, Engine::Matrix4x4(1.0f));
    } else {
        for (std::size_t m = 0; m < model.meshes.size(); ++m)
            for (const auto& p : model.meshes[m].primitives)
                importer.Primitive(p, Engine::Matrix4x4(1.0f));
    }
    if (out.mesh->vertices.empty())
        Fail(file, "the model has no triangles");

    // Materials, named after the model; sub-meshes refer to them by name.
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const auto& mat = model.materials[i];
        const auto& pbr = mat.pbrMetallicRoughness;
        nlohmann::json j;
        j["shader"] = "Legacy/Diffuse";
        auto& props = j["properties"];
        props["_Color"] = {pbr.baseColorFactor.size() > 0 ? pbr.baseColorFactor[0] : 1.0,
                           pbr.baseColorFactor.size() > 1 ? pbr.baseColorFactor[1] : 1.0,
                           pbr.baseColorFactor.size() > 2 ? pbr.baseColorFactor[2] : 1.0,
                           pbr.baseColorFactor.size() > 3 ? pbr.baseColorFactor[3] : 1.0};
        const int tex = pbr.baseColorTexture.index;
        if (tex >= 0) {
            if (std::size_t(tex) >= model.textures.size())
                Fail(file, "a material's texture index is out of range");
            const int source = model.textures[std::size_t(tex)].source;
            if (source < 0 || std::size_t(source) >= model.images.size())
                Fail(file, "a texture without an image");
            const std::string imageName = assetName + "_image" + std::to_string(source);
            bool have = false;
            for (const auto& img : out.images)
                have = have || img.name == imageName;
            if (!have)
                out.images.push_back({imageName, model.images[std::size_t(source)].image});
            props["_MainTex"] = {{"texture", imageName}};
        }
        out.materials.push_back({assetName + "_" + std::to_string(i), j.dump()});
    }
    for (auto& name : out.mesh->materialNames)
        if (!name.empty())
            name = assetName + "_" + name;
    std::string why;
    if (!out.mesh->Validate(&why))
        Fail(file, why);
    out.mesh->RecalculateBounds();
    return out;
}

} // namespace KWPack
