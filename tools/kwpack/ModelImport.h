#pragma once
// glTF 2.0 models (.gltf with its files beside it, or .glb) imported into the
// engine's mesh format: every primitive of every mesh of the default scene's
// nodes becomes a sub-mesh, placed by its node's transform; positions,
// normals, the first two UV sets and colours are kept. Each glTF material
// becomes a material on the lit diffuse shader with its base colour and base
// colour texture. glTF is right-handed; the engine's world is left-handed,
// so X is mirrored (which also turns the winding the engine's way).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Engine {
class Mesh;
}

namespace KWPack {

// The most bytes a model may take: its own file and the buffer and image
// files it names, together.
inline constexpr std::uint64_t MAX_MODEL_BYTES = 256u << 20;

struct ImportedModel {
    std::shared_ptr<Engine::Mesh> mesh;
    struct Material {
        std::string name;
        std::string json; // docs/formats.md, "Material"
    };
    std::vector<Material> materials;
    struct Image {
        std::string name;
        std::vector<std::uint8_t> bytes; // PNG or JPEG
    };
    std::vector<Image> images;
};

// Throws std::runtime_error naming the file and the fault for a malformed,
// truncated or unsupported model.
ImportedModel ImportModel(const std::filesystem::path& file, const std::string& assetName);

} // namespace KWPack
