#pragma once
// glTF 2.0 models (.gltf with its files beside it, or .glb) imported as the
// engine's assets: the model becomes a template of one scene object per node
// (its name and transform) under a root named after the model, with mesh
// renderers, skinned mesh renderers (bone list in joint order, root bone,
// bind poses from the inverse bind matrices) and an Animation component
// holding one clip per glTF animation. Each glTF mesh becomes a mesh (its
// primitives the sub-meshes, in the mesh's own space), each material a
// material on the built-in "Model/Lit" shaders, each image a texture with its
// sampler's settings. glTF is right-handed; the engine's world is
// left-handed, so X is mirrored everywhere (positions, rotations, matrices,
// animation keys), which also turns the winding the engine's way.
// docs/formats.md, "glTF models", gives the whole mapping.
#include "engine/assets/AssetBundle.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Engine {
class Mesh;
class AnimationClip;
}

namespace KWPack {

// The most bytes a model may take: its own file and the buffer and image
// files it names, together.
inline constexpr std::uint64_t MAX_MODEL_BYTES = 256u << 20;
// How deep nodes may nest below a scene's roots.
inline constexpr int MAX_NODE_DEPTH = 64;

struct ImportedModel {
    // The template, to be stored under the model's asset name.
    std::string templateJson;
    struct NamedMesh {
        std::string name;
        std::shared_ptr<Engine::Mesh> mesh;
    };
    std::vector<NamedMesh> meshes;
    struct Material {
        std::string name;
        std::string json; // docs/formats.md, "Material"
    };
    std::vector<Material> materials;
    struct Image {
        std::string name;
        std::vector<std::uint8_t> bytes; // PNG or JPEG
        Engine::TextureSettings settings;
    };
    std::vector<Image> images;
    // Stored under their Name(); states play them under their name.
    std::vector<std::shared_ptr<Engine::AnimationClip>> clips;
    // What was left out (a points primitive, morph weights), for the packer
    // to report.
    std::vector<std::string> warnings;
    // The files beside the model that it read (buffers, images).
    std::vector<std::filesystem::path> files;
};

// Throws std::runtime_error naming the file and the fault for a malformed,
// truncated or unsupported model.
ImportedModel ImportModel(const std::filesystem::path& file, const std::string& assetName);

} // namespace KWPack
