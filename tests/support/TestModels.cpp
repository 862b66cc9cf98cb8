/*
 * Turns a Model into glTF 2.0 text and, through Write, into files on disk. Gltf joins the skeleton
 * and the part's extra bones into one node list, works out where each bone stands, and builds the
 * boxes around the skinned ones. Writer packs each array into a single byte buffer and hands back
 * an accessor index, which the JSON then uses to refer to the data. The accessor and view lists go
 * into the document after the last array is packed, and the buffer is then embedded as base64 or
 * handed to the caller.
 */
#include "TestModels.h"

#include "util/Tools.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace TestModels {

namespace {

using nlohmann::json;

// Collects the one binary buffer. Each array adds exactly one view and one accessor, so the two
// lists grow together and an array has the same index in both.
struct Writer {
    std::vector<unsigned char> bytes;
    json views = json::array();
    json accessors = json::array();

    // A float accessor of count elements of the type; returns its index.
    int Floats(const std::vector<float>& values, const char* type, int components, bool bounds = false)
    {
        // glTF wants data aligned to its component size. The padding comes before the offset is
        // taken, so it belongs to no view: after 6 bytes, two zeros are added and the offset is 8.
        while (bytes.size() % 4)
            bytes.push_back(0);
        const std::size_t offset = bytes.size();
        bytes.resize(offset + values.size() * 4);
        std::memcpy(bytes.data() + offset, values.data(), values.size() * 4);
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        // The count is in elements, not numbers: 24 floats of a VEC3 make 8. The view is the one
        // just added.
        json a = {{"bufferView", views.size() - 1},
                  {"componentType", 5126},
                  {"count", values.size() / std::size_t(components)},
                  {"type", type}};
        // glTF requires bounds for vertex positions and for animation key times, so callers ask
        // for them there.
        if (bounds) {
            std::vector<float> lo(std::size_t(components), 1e30f), hi(std::size_t(components), -1e30f);
            // The values are interleaved, so the remainder picks the component: value 4 of a VEC3
            // array is the Y of element 1.
            for (std::size_t i = 0; i < values.size(); ++i) {
                lo[i % std::size_t(components)] = std::min(lo[i % std::size_t(components)], values[i]);
                hi[i % std::size_t(components)] = std::max(hi[i % std::size_t(components)], values[i]);
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        accessors.push_back(a);
        return int(accessors.size()) - 1;
    }
    // As Floats, for unsigned 16-bit values, without bounds. Joints and indices go through here.
    int Shorts(const std::vector<std::uint16_t>& values, const char* type, int components)
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
        const std::size_t offset = bytes.size();
        bytes.resize(offset + values.size() * 2);
        std::memcpy(bytes.data() + offset, values.data(), values.size() * 2);
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 2}});
        accessors.push_back({{"bufferView", views.size() - 1},
                             {"componentType", 5123},
                             {"count", values.size() / std::size_t(components)},
                             {"type", type}});
        return int(accessors.size()) - 1;
    }
};

} // namespace

// Positions are relative to the parent and add up along the chain: Chest stands at 1.0 + 0.2 +
// 0.25 = 1.45, Head at 1.8. The list is built once and shared by its callers.
const std::vector<Bone>& Skeleton()
{
    static const std::vector<Bone> bones = {
        {"Hips", "", 0, 1.0f, 0},          {"Spine", "Hips", 0, 0.2f, 0},      {"Chest", "Spine", 0, 0.25f, 0},
        {"Neck", "Chest", 0, 0.25f, 0},    {"Head", "Neck", 0, 0.1f, 0},       {"LeftArm", "Chest", 0.2f, 0.15f, 0},
        {"RightArm", "Chest", -0.2f, 0.15f, 0},
    };
    return bones;
}

std::string Gltf(const Model& model, std::vector<unsigned char>* external)
{
    // Bones: the skeleton copy, then the part's extras; nodes 0 and 1 are the
    // armature and the mesh object.
    std::vector<Bone> bones = Skeleton();
    // Extras follow the skeleton so that they can hang from its bones. An extra below another
    // extra must come after it, or the parent lookup below throws. Names are map keys and must be
    // unique.
    bones.insert(bones.end(), model.extraBones.begin(), model.extraBones.end());
    std::map<std::string, int> index; // bone name -> node
    json nodes = json::array();
    // These two must stay first: the scene lists nodes 0 and 1 as its roots, and a joint's number
    // is its node's minus 2.
    nodes.push_back({{"name", "Armature"}, {"children", json::array()}});
    nodes.push_back({{"name", model.name + "Mesh"}, {"mesh", 0}, {"skin", 0}});
    std::map<std::string, std::array<float, 3>> world;
    for (const Bone& b : bones) {
        const int node = int(nodes.size());
        index[b.name] = node;
        nodes.push_back({{"name", b.name}, {"translation", {b.x, b.y, b.z}}});
        std::array<float, 3> at = {b.x, b.y, b.z};
        if (b.parent.empty()) {
            nodes[0]["children"].push_back(node);
        } else {
            auto it = index.find(b.parent);
            if (it == index.end())
                throw std::invalid_argument("bone " + b.name + " names the unknown parent " + b.parent);
            nodes[std::size_t(it->second)]["children"].push_back(node);
            // No bone is rotated or scaled, so the world position is simply the parent's plus the
            // local offset.
            const auto& p = world.at(b.parent);
            at = {p[0] + b.x, p[1] + b.y, p[2] + b.z};
        }
        world[b.name] = at;
    }
    // With no names given, only the skeleton's bones get boxes. Extra bones still become joints of
    // the skin.
    std::vector<std::string> skinned = model.skinBones;
    if (skinned.empty())
        for (const Bone& b : Skeleton())
            skinned.push_back(b.name);

    // Joints: every bone, in node order; a box of 8 corners around each
    // skinned bone, weighted to it.
    std::vector<float> positions, normals, weights;
    std::vector<std::uint16_t> joints, indices;
    std::map<std::string, std::string> parentOf;
    for (const Bone& b : bones)
        parentOf[b.name] = b.parent;
    const float h = 0.05f;
    for (const std::string& name : skinned) {
        // A name that is neither a skeleton bone nor an extra throws std::out_of_range here.
        const auto& c = world.at(name);
        const int joint = index.at(name) - 2;
        const std::string& p = parentOf.at(name);
        // The root has no parent and names itself twice, so split weights both fall on it.
        const int parentJoint = p.empty() ? joint : index.at(p) - 2;
        const auto first = std::uint16_t(positions.size() / 3);
        for (int k = 0; k < 8; ++k) {
            // The bits of k choose the corner: k = 5 has bits 0 and 2 set and gives +x, -y, +z.
            // The face table below relies on this numbering.
            const float dx = (k & 1) ? h : -h, dy = (k & 2) ? h : -h, dz = (k & 4) ? h : -h;
            positions.insert(positions.end(), {c[0] + dx, c[1] + dy, c[2] + dz});
            const float l = std::sqrt(3.0f);
            // Each normal points from the centre through its corner. Its parts are 1 or -1 divided
            // by the root of 3, about 0.577, which gives length 1.
            normals.insert(normals.end(), {dx / h / l, dy / h / l, dz / h / l});
            joints.insert(joints.end(), {std::uint16_t(joint), std::uint16_t(parentJoint), 0, 0});
            if (model.unnormalisedWeights)
                weights.insert(weights.end(), {0.5f, 0.25f, 0, 0});
            else
                weights.insert(weights.end(), {1, 0, 0, 0});
        }
        // Counter-clockwise seen from outside, as glTF's front faces are.
        const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        for (const auto& f : faces)
            for (int v : f)
                indices.push_back(std::uint16_t(first + v));
    }
    Writer w;
    const int pos = w.Floats(positions, "VEC3", 3, true);
    const int nor = w.Floats(normals, "VEC3", 3);
    const int jnt = w.Shorts(joints, "VEC4", 4);
    const int wgt = w.Floats(weights, "VEC4", 4);
    const int idx = w.Shorts(indices, "SCALAR", 1);
    // Inverse bind matrices: each bone's world place undone.
    std::vector<float> ibm;
    std::vector<int> jointNodes;
    // The same order as the node loop, so that entry j of both lists belongs to joint j in the
    // vertex data.
    for (const Bone& b : bones) {
        const auto& at = world.at(b.name);
        // glTF matrices are column-major, so the translation sits in elements 12 to 14; for Head,
        // element 13 is -1.8.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at[0], -at[1], -at[2], 1};
        ibm.insert(ibm.end(), m, m + 16);
        jointNodes.push_back(index.at(b.name));
    }
    const int inverse = w.Floats(ibm, "MAT4", 16);

    json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "kwclient test models"}};
    doc["scene"] = 0;
    doc["scenes"] = {{{"nodes", {0, 1}}}};
    doc["nodes"] = nodes;
    doc["skins"] = {{{"joints", jointNodes}, {"inverseBindMatrices", inverse}, {"skeleton", index.at("Hips")}}};
    doc["materials"] = {{{"name", model.name + "Material"},
                         {"pbrMetallicRoughness",
                          {{"baseColorFactor", {model.color[0], model.color[1], model.color[2], model.color[3]}}}}}};
    doc["meshes"] = {{{"name", model.name},
                      {"primitives",
                       {{{"attributes", {{"POSITION", pos}, {"NORMAL", nor}, {"JOINTS_0", jnt}, {"WEIGHTS_0", wgt}}},
                         {"indices", idx},
                         {"material", 0}}}}}};
    if (model.animation) {
        const float turn = std::sin(0.25f), cosTurn = std::cos(0.25f); // half of 0.5 radians about Y
        const int times3 = w.Floats({0.0f, 0.5f, 1.0f}, "SCALAR", 1, true);
        // Quaternions as x, y, z, w: the rest pose, the turn, the rest pose again.
        const int head = w.Floats({0, 0, 0, 1, 0, turn, 0, cosTurn, 0, 0, 0, 1}, "VEC4", 4);
        // Animated translations replace the node's own, so the rest offset is repeated in the
        // keys. With STEP the arm jumps from 0.15 to 0.3 at half a second and back at the end.
        const int arm = w.Floats({0.2f, 0.15f, 0, 0.2f, 0.3f, 0, 0.2f, 0.15f, 0}, "VEC3", 3);
        // In-tangent, value, out-tangent per key.
        const int sway = w.Floats({0, 0, 0, 0, 0.2f, 0, 0.4f, 0, 0, 0, 0, 0, 0.1f, 0.2f, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0.2f, 0, 0, 0, 0},
                                  "VEC3", 3);
        doc["animations"] = {{{"name", "wave"},
                              {"samplers",
                               {{{"input", times3}, {"output", head}, {"interpolation", "LINEAR"}},
                                {{"input", times3}, {"output", arm}, {"interpolation", "STEP"}},
                                {{"input", times3}, {"output", sway}, {"interpolation", "CUBICSPLINE"}}}},
                              {"channels",
                               {{{"sampler", 0}, {"target", {{"node", index.at("Head")}, {"path", "rotation"}}}},
                                {{"sampler", 1}, {"target", {{"node", index.at("LeftArm")}, {"path", "translation"}}}},
                                {{"sampler", 2}, {"target", {{"node", index.at("Spine")}, {"path", "translation"}}}}}}}};
    }
    // Copied only now, because the animation above still adds to both lists.
    doc["accessors"] = w.accessors;
    doc["bufferViews"] = w.views;
    if (model.externalBuffer) {
        // The text names the .bin file even when the caller passes no place for its bytes.
        if (external)
            *external = w.bytes;
        doc["buffers"] = {{{"byteLength", w.bytes.size()}, {"uri", model.name + ".bin"}}};
    } else {
        const std::string base64 = KWFramework::Tools::Encode(
            std::string_view(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size()));
        doc["buffers"] = {{{"byteLength", w.bytes.size()}, {"uri", "data:application/octet-stream;base64," + base64}}};
    }
    return doc.dump(1);
}

std::filesystem::path Write(const std::filesystem::path& folder, const Model& model)
{
    std::filesystem::create_directories(folder);
    std::vector<unsigned char> buffer;
    const std::string text = Gltf(model, &buffer);
    // The text refers to the buffer by bare file name, so both files must share this folder and
    // the model's name.
    const auto path = folder / (model.name + ".gltf");
    // The stream is a temporary that closes at the end of the statement, so the text is flushed
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    if (model.externalBuffer)
        std::ofstream(folder / (model.name + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
    return path;
}

} // namespace TestModels
