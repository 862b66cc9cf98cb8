/*
 * Turns one glTF 2.0 file into engine assets: meshes, materials, images, animation clips and a
 * JSON template of the node tree. ImportModel loads the file through its own file callbacks,
 * proves that the nodes form a tree and then drives Importer in a fixed order. Place names the
 * scene's nodes, CheckSkins vets the skins they use, NodeJson walks the tree again and builds
 * meshes, materials and images on first use, and Animations ties curves to the paths Place stored.
 * Geometry and rotations are mirrored in X on the way. Input that a check rejects ends in Fail,
 * which throws with the file's path; parts the engine has no use for are dropped with a warning.
 */
#include "tools/kwpack/ModelImport.h"

#include "engine/anim/AnimationClip.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"

#define GLM_ENABLE_EXPERIMENTAL
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_INCLUDE_JSON
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;
using nlohmann::json;

namespace KWPack {

namespace {

// Never returns, so a caller can use it as the last branch of a choice and still leave its
// variables set on every path that goes on, as the interpolation in Animations does.
[[noreturn]] void Fail(const fs::path& file, const std::string& why)
{
    throw std::runtime_error(file.string() + ": " + why);
}

// Images are kept as their file bytes; the packer checks they decode.
bool KeepImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
               int size, void*)
{
    // Copied, because the pointer is only lent for this call. ImageAsset later hands these same
    // undecoded bytes to out.images.
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// The reference points into the model, so it is good for as long as the model is. tinygltf marks
// an absent index with -1; the signed test comes first, since the cast would turn it into a huge
// number.
const tinygltf::Accessor& AccessorAt(const tinygltf::Model& m, int index, const fs::path& file)
{
    if (index < 0 || std::size_t(index) >= m.accessors.size())
        Fail(file, "an accessor index is out of range");
    return m.accessors[std::size_t(index)];
}

// The accessor's elements as floats, count x components, checked against
// its buffer. Normalised integers become 0 to 1 (or -1 to 1); others keep
// their whole value (joint indices).
std::vector<float> Floats(const tinygltf::Model& m, int index, int components, const fs::path& file)
{
    // The indices are followed one link at a time, accessor to view to buffer, and each is proven
    // before it is used. Nothing may be read from the buffer until the size check further down has
    // passed.
    const auto& a = AccessorAt(m, index, file);
    if (a.sparse.isSparse)
        Fail(file, "sparse accessors are not supported");
    if (a.bufferView < 0 || std::size_t(a.bufferView) >= m.bufferViews.size())
        Fail(file, "an accessor without a buffer view");
    const auto& view = m.bufferViews[std::size_t(a.bufferView)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= m.buffers.size())
        Fail(file, "a buffer view without a buffer");
    const auto& buffer = m.buffers[std::size_t(view.buffer)].data;
    // The component count of the accessor's type, such as 3 for VEC3 or 16 for MAT4. It has to
    // match what the caller asked for, because callers step through the result with a fixed width
    // (3 * i, j * 16) and do not look at the type again.
    const int have = tinygltf::GetNumComponentsInType(std::uint32_t(a.type));
    if (have != components)
        Fail(file, "an attribute with " + std::to_string(have) + " components where " + std::to_string(components) +
                       " are expected");
    const int componentSize = tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType));
    if (componentSize <= 0)
        Fail(file, "an accessor of an unknown component type");
    const std::size_t element = std::size_t(componentSize) * std::size_t(components);
    // A stride of 0 means the elements are packed. Three floats then step by 12 bytes, while the
    // same three in an interleaved view of stride 32 step by 32 and skip the other attributes.
    const std::size_t stride = view.byteStride ? view.byteStride : element;
    // Every size is checked before it is multiplied: a count from the file
    // can make any product wrap round past the buffer's end.
    std::size_t last = 0;
    // The last element counts with its own size, not a whole stride, as an interleaved view may
    // end right after it. With a view of 100 bytes, an accessor offset of 4 and packed elements of
    // 12, a count of 8 needs 7 * 12 + 12 = 96 bytes and just fits; 9 needs 108 and fails. A count
    // of 0 skips the sum, so that count - 1 cannot wrap round.
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset ||
        a.byteOffset > view.byteLength ||
        (a.count > 0 && (__builtin_mul_overflow(a.count - 1, stride, &last) ||
                         __builtin_add_overflow(last, element, &last) || last > view.byteLength - a.byteOffset)))
        Fail(file, "an accessor runs past the end of its buffer (a truncated file?)");
    const std::size_t start = view.byteOffset + a.byteOffset;
    // Allocated only now: the check above ties the count to the buffer's real length, so a false
    // count in a small file cannot ask for a huge vector.
    std::vector<float> out(a.count * std::size_t(components));
    for (std::size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < components; ++c) {
            // The address need not be aligned for its type, so wider values are copied out with
            // memcpy instead of being read through a cast pointer.
            const unsigned char* p = buffer.data() + start + i * stride + std::size_t(c * componentSize);
            float v = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, p, 4); break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = float(*p) / (a.normalized ? 255.0f : 1.0f); break;
            case TINYGLTF_COMPONENT_TYPE_BYTE:
                // Signed bytes reach -128, and -128 / 127 is about -1.008, hence the lower bound
                // of -1. The 16-bit case below does the same for -32768.
                v = a.normalized ? std::max(float(std::int8_t(*p)) / 127.0f, -1.0f) : float(std::int8_t(*p));
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t s;
                std::memcpy(&s, p, 2);
                v = float(s) / (a.normalized ? 65535.0f : 1.0f);
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::int16_t s;
                std::memcpy(&s, p, 2);
                v = a.normalized ? std::max(float(s) / 32767.0f, -1.0f) : float(s);
                break;
            }
            default: Fail(file, "an attribute of an unsupported component type");
            }
            // Only float sources can get here with a NaN or an infinity. Stopping them at this one
            // place lets the callers do arithmetic on the values without testing each again,
            // though their own products may still overflow.
            if (!std::isfinite(v))
                Fail(file, "an attribute value that is not a finite number");
            out[i * std::size_t(components) + std::size_t(c)] = v;
        }
    return out;
}

// Lets Primitive find out whether COLOR_0 has 3 or 4 components before it calls Floats, which
// wants the exact number.
int Components(const tinygltf::Model& m, int index, const fs::path& file)
{
    return tinygltf::GetNumComponentsInType(std::uint32_t(AccessorAt(m, index, file).type));
}

// Reads an index list widened to 32 bits. Each value is checked against the primitive's own vertex
// count, so that once Primitive has added its base, the lookups in mesh.vertices stay inside the
// array.
std::vector<std::uint32_t> Indices(const tinygltf::Model& m, int index, std::size_t vertices, const fs::path& file)
{
    const auto& a = AccessorAt(m, index, file);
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
    // Indices are read as packed, with no stride, so the bytes needed are simply count times size.
    // The product is checked for overflow before it is compared with what the view has left.
    std::size_t bytes = 0;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset ||
        a.byteOffset > view.byteLength || __builtin_mul_overflow(a.count, std::size_t(size), &bytes) ||
        bytes > view.byteLength - a.byteOffset)
        Fail(file, "indices run past the end of their buffer (a truncated file?)");
    const std::size_t start = view.byteOffset + a.byteOffset;
    std::vector<std::uint32_t> out(a.count);
    for (std::size_t i = 0; i < a.count; ++i) {
        std::uint32_t v = 0;
        // Copies 1, 2 or 4 bytes into a zeroed 32-bit value. This relies on a little-endian
        // machine, where the file's low byte lands in the low byte of v: the bytes 34 12 (hex)
        // become 0x1234. Without the zero above, the upper bytes would be left over from the last
        // round.
        std::memcpy(&v, buffer.data() + start + i * std::size_t(size), std::size_t(size));
        if (v >= vertices)
            Fail(file, "an index past the primitive's vertices");
        out[i] = v;
    }
    return out;
}

// The mirror of X that takes glTF's right-handed space into the engine's.
Engine::Vector3 Mirror(Engine::Vector3 v) { return {-v.x, v.y, v.z}; }
// A mirror of X keeps turns about X and reverses turns about Y and Z, so y and z change sign. A
// turn of 90 degrees about Y becomes one of -90 degrees about Y.
Engine::Quaternion Mirror(Engine::Quaternion q) { return Engine::Quaternion(q.w, q.x, -q.y, -q.z); }
// Mirrors a whole transform by going into glTF's space, applying it and coming back; the mirror is
// its own inverse, so the same matrix stands on both sides. A move by (5, 0, 0) becomes (-5, 0, 0)
// and the identity stays the identity. MeshAsset uses it so that bind poses agree with the
// mirrored vertices and nodes.
Engine::Matrix4x4 Mirror(const Engine::Matrix4x4& m)
{
    const Engine::Matrix4x4 s = glm::scale(Engine::Matrix4x4(1.0f), Engine::Vector3(-1, 1, 1));
    return s * m * s;
}

// A node's transform in separate parts. The defaults make up the identity (the quaternion's first
// number is w), so a node that gives none of them comes out unmoved.
struct Local {
    Engine::Vector3 position{0.0f};
    Engine::Quaternion rotation{1, 0, 0, 0};
    Engine::Vector3 scale{1.0f};
    Engine::Matrix4x4 Matrix() const { return Engine::TRS(position, rotation, scale); }
};

// The node's transform in glTF's space.
Local NodeLocal(const tinygltf::Node& n, const fs::path& file)
{
    // The test is written as "not at most" so that a NaN fails too, since every comparison with
    // NaN is false. It has to run before the casts to float below.
    for (const auto* values : {&n.matrix, &n.translation, &n.scale, &n.rotation})
        for (double d : *values)
            if (!(std::abs(d) <= double(std::numeric_limits<float>::max())))
                Fail(file, "a node's transform has a value past the float range");
    Local l;
    // A matrix takes the place of the separate properties, which are then not looked at. glTF and
    // glm both store it column by column, so the 16 numbers are copied in order.
    if (n.matrix.size() == 16) {
        Engine::Matrix4x4 m;
        for (int i = 0; i < 16; ++i)
            glm::value_ptr(m)[i] = float(n.matrix[std::size_t(i)]);
        Engine::Vector3 skew;
        Engine::Vector4 perspective;
        // Only scale, rotation and position are kept; the skew and perspective parts are dropped.
        // A matrix that flattens an axis, such as one with a scale of 0, cannot be split and is
        // refused.
        if (!glm::decompose(m, l.scale, l.rotation, l.position, skew, perspective))
            Fail(file, "a node's matrix is not a transform (it cannot be split into a position, rotation and scale)");
        l.rotation = glm::normalize(l.rotation);
        return l;
    }
    if (n.translation.size() == 3)
        l.position = {float(n.translation[0]), float(n.translation[1]), float(n.translation[2])};
    if (n.scale.size() == 3)
        l.scale = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
    if (n.rotation.size() == 4) {
        // glTF lists x, y, z, w, while this constructor takes w first: hence the order 3, 0, 1, 2.
        const Engine::Quaternion q(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]),
                                   float(n.rotation[2]));
        const float length = glm::length(q);
        // A quaternion of zero length would divide into NaNs, and one with huge components can
        // overflow its length to infinity. Both become the identity.
        l.rotation = length > 1e-12f && std::isfinite(length) ? q / length : Engine::Quaternion(1, 0, 0, 0);
    }
    return l;
}

// A glTF linear colour as the engine's materials take it (gamma-encoded
// sRGB, which is what the renderer shows unconverted).
double ToGamma(double linear)
{
    // Clamping first keeps negative numbers out of pow and makes a factor above 1 plain full
    // brightness. Dark values take the straight part of the curve (0.001 gives 0.01292), the
    // others the power part (0.5 gives about 0.735).
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Each float is widened to the double that JSON numbers are held in, so 0.1f is written as
// 0.10000000149011612 and reads back as the same float.
json Numbers(std::initializer_list<float> values)
{
    json a = json::array();
    for (float v : values)
        a.push_back(v);
    return a;
}

// The state of one import. The four references are not owned, so what they name must outlive it.
// The vectors below are indexed by node and must be sized before Place runs. ImportModel fills the
// struct by position, so a field that is added or moved means a change to that initialiser as
// well.
struct Importer {
    const tinygltf::Model& model;
    const fs::path& file;
    const std::string& assetName;
    ImportedModel& out;

    // Per node: its name among its siblings and its path below the root
    // ("" for nodes outside the scene).
    std::vector<std::string> names;
    std::vector<std::string> paths;
    // -1 for a root, and for nodes outside the scene; RootBone's walks upward stop there.
    std::vector<int> parent;
    std::vector<bool> inScene;
    // An empty name is an answer as well: that mesh was tried and has nothing to draw, so it is
    // not built again.
    std::map<std::pair<int, int>, std::string> meshAssets; // (mesh, skin) -> asset
    std::map<int, std::string> materialAssets;
    // Empty until the first primitive without a material asks for it.
    std::string defaultMaterial;
    std::map<std::tuple<int, int, int, bool>, std::string> imageAssets; // (source, wrap, filter, mipmaps)
    // Texts already reported, so that a complaint repeated for many primitives or channels appears
    // in out.warnings once.
    std::set<std::string> warned;

    void Warn(const std::string& what)
    {
        if (warned.insert(what).second)
            out.warnings.push_back(file.string() + ": " + what);
    }

    // ---- the node tree ----

    void Place(int index, int parentIndex, const std::string& parentPath, int depth,
               const Engine::Matrix4x4& parentWorld, std::set<std::string>& siblingNames)
    {
        // Roots are at depth 1. The limit bounds this recursion and also NodeJson's, which follows
        // the same children later without a depth test of its own.
        if (depth > MAX_NODE_DEPTH)
            Fail(file, "nodes nested deeper than " + std::to_string(MAX_NODE_DEPTH));
        const tinygltf::Node& n = model.nodes[std::size_t(index)];
        std::string name = n.name;
        // A slash separates the parts of a path: kept as it is, a node named "arm/left" would read
        // as "left" below "arm". It becomes "arm_left".
        std::replace(name.begin(), name.end(), '/', '_');
        if (name.empty())
            name = "node" + std::to_string(index);
        // Paths name objects, so siblings need names of their own.
        if (siblingNames.count(name)) {
            // Three siblings named "bone" become "bone", "bone (1)" and "bone (2)". The loop tests
            // the new name too, so it moves on to the next number if an earlier sibling was
            // already called "bone (1)". Bones and animation curves find their nodes by path, so a
            // repeated name would make them ambiguous.
            std::string base = name;
            for (int k = 1; siblingNames.count(name); ++k)
                name = base + " (" + std::to_string(k) + ")";
            Warn("two nodes under one parent are named '" + base + "': the later is '" + name + "'");
        }
        siblingNames.insert(name);
        names[std::size_t(index)] = name;
        // Stored before the children are visited, since they build their paths on it. They receive
        // a reference into this vector, so it must not be resized during the walk.
        paths[std::size_t(index)] = parentPath.empty() ? name : parentPath + "/" + name;
        parent[std::size_t(index)] = parentIndex;
        inScene[std::size_t(index)] = true;
        // Used for the range check alone; NodeJson writes the local values. Two nested scales of
        // 1e30 are each a good float, but together give 1e60, far past the float limit of about
        // 3.4e38.
        const Engine::Matrix4x4 world = parentWorld * NodeLocal(n, file).Matrix();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (!std::isfinite(world[c][r]))
                    Fail(file, "node " + std::to_string(index) +
                                   " is past the float range once its parents' transforms are applied");
        // A new set for each node, as names need to differ only among the children of one parent.
        std::set<std::string> children;
        for (int child : n.children)
            Place(child, index, paths[std::size_t(index)], depth + 1, world, children);
    }

    // Writes the node and everything below it, building the assets it draws with on the way. It
    // needs the names from Place and the checks of CheckSkins, so both have to run first.
    // Properties at their defaults are not written.
    json NodeJson(int index)
    {
        const tinygltf::Node& n = model.nodes[std::size_t(index)];
        const Local l = NodeLocal(n, file);
        json j;
        j["name"] = names[std::size_t(index)];
        const Engine::Vector3 p = Mirror(l.position);
        const Engine::Quaternion q = Mirror(l.rotation);
        // Mirror turns an x of 0 into -0, which still compares equal to 0, so an unmoved node gets
        // no position.
        if (p != Engine::Vector3(0.0f))
            j["position"] = Numbers({p.x, p.y, p.z});
        // Written as x, y, z, w, although the constructor in the comparison takes w first.
        if (q != Engine::Quaternion(1, 0, 0, 0))
            j["rotation"] = Numbers({q.x, q.y, q.z, q.w});
        // Scale needs no mirroring: a stretch along an axis is the same seen from either side.
        if (l.scale != Engine::Vector3(1.0f))
            j["scale"] = Numbers({l.scale.x, l.scale.y, l.scale.z});
        json components = json::array();
        if (n.mesh >= 0) {
            // Renderer and MeshAsset index the model with these two numbers unchecked, so the
            // tests have to come before the call.
            if (std::size_t(n.mesh) >= model.meshes.size())
                Fail(file, "a mesh index is out of range");
            if (n.skin >= 0 && std::size_t(n.skin) >= model.skins.size())
                Fail(file, "a skin index is out of range");
            Renderer(n, components);
        }
        if (!components.empty())
            j["components"] = std::move(components);
        json children = json::array();
        for (int child : n.children)
            children.push_back(NodeJson(child));
        if (!children.empty())
            j["children"] = std::move(children);
        return j;
    }

    // True only if each primitive has both attributes, because all of them share the mesh's one
    // list of bone weights. A mesh without primitives counts as unskinned.
    bool HasSkinAttributes(const tinygltf::Mesh& mesh) const
    {
        for (const auto& p : mesh.primitives)
            if (!p.attributes.count("JOINTS_0") || !p.attributes.count("WEIGHTS_0"))
                return false;
        return !mesh.primitives.empty();
    }

    void Renderer(const tinygltf::Node& n, json& components)
    {
        const tinygltf::Mesh& gm = model.meshes[std::size_t(n.mesh)];
        int skin = n.skin;
        if (skin >= 0 && !HasSkinAttributes(gm)) {
            Warn("mesh " + std::to_string(n.mesh) + " is skinned without joints and weights: drawn unskinned");
            // From here on the node is treated like one without a skin. MeshAsset then sees the
            // key (mesh, -1) and shares the plain asset with any other node that draws this mesh
            // unskinned.
            skin = -1;
        }
        const std::string mesh = MeshAsset(n.mesh, skin);
        if (mesh.empty())
            return; // points and lines alone
        // One name for each sub-mesh and in the same order, which is how a material finds the
        // triangles it covers.
        const auto& subMeshes = MeshOf(mesh).materialNames;
        json materials = json::array();
        for (const auto& m : subMeshes)
            materials.push_back(m);
        if (skin < 0) {
            components.push_back({{"type", "MeshFilter"}, {"fields", {{"sharedMesh", mesh}}}});
            components.push_back({{"type", "MeshRenderer"}, {"fields", {{"sharedMaterials", materials}}}});
            return;
        }
        const tinygltf::Skin& s = model.skins[std::size_t(skin)];
        json bones = json::array();
        // Kept in the skin's own order, since the bone indices in the vertices and the mesh's
        // bindposes both count by it. CheckSkins has already shown that each joint is a scene
        // node, so each has a path.
        for (int joint : s.joints)
            bones.push_back(paths[std::size_t(joint)]);
        components.push_back({{"type", "SkinnedMeshRenderer"},
                              {"fields",
                               {{"sharedMesh", mesh},
                                {"sharedMaterials", materials},
                                {"bones", bones},
                                {"rootBone", RootBone(s)}}}});
    }

    // The skin's own skeleton root, else the nearest node above or at every
    // joint, else the model's root.
    std::string RootBone(const tinygltf::Skin& s) const
    {
        if (s.skeleton >= 0 && std::size_t(s.skeleton) < model.nodes.size() && inScene[std::size_t(s.skeleton)])
            return paths[std::size_t(s.skeleton)];
        // Holds the chain of nodes from the root down to the first joint; every joint then cuts it
        // back to the part its own chain shares. For joints at A/B/C and A/B/D it goes from A, B,
        // C to A, B, and the result is the path A/B. The skin must have at least one joint, which
        // CheckSkins sees to.
        std::vector<int> common;
        for (int at = s.joints.front(); at >= 0; at = parent[std::size_t(at)])
            common.insert(common.begin(), at);
        for (int joint : s.joints) {
            std::vector<int> chain;
            for (int at = joint; at >= 0; at = parent[std::size_t(at)])
                chain.insert(chain.begin(), at);
            std::size_t same = 0;
            while (same < common.size() && same < chain.size() && common[same] == chain[same])
                ++same;
            common.resize(same);
        }
        // Nothing is left when the joints hang below different roots; the empty path then stands
        // for the model's root.
        return common.empty() ? std::string() : paths[std::size_t(common.back())];
    }

    // Has to run after Place, which fills inScene, and before NodeJson, as the code that builds
    // skinned meshes indexes nodes by joint without testing. Skins that no scene node uses are
    // passed over, so an error in one of them does not stop the import.
    void CheckSkins()
    {
        // The skins the scene's nodes draw with.
        std::set<std::size_t> used;
        // An index past the skins is skipped here; NodeJson reports it if the node has a mesh.
        for (std::size_t n = 0; n < model.nodes.size(); ++n)
            if (inScene[n] && model.nodes[n].skin >= 0 && std::size_t(model.nodes[n].skin) < model.skins.size())
                used.insert(std::size_t(model.nodes[n].skin));
        for (std::size_t i : used) {
            const tinygltf::Skin& s = model.skins[i];
            const std::string which = "skin " + std::to_string(i);
            if (s.joints.empty())
                Fail(file, which + " has no joints");
            if (s.joints.size() > std::size_t(Engine::MAX_BONES))
                Fail(file, which + " has " + std::to_string(s.joints.size()) + " joints, more than the " +
                               std::to_string(Engine::MAX_BONES) + " bones a skinned mesh may have");
            for (int joint : s.joints)
                if (joint < 0 || std::size_t(joint) >= model.nodes.size() || !inScene[std::size_t(joint)])
                    Fail(file, which + " names joint node " + std::to_string(joint) +
                                   ", which is not a node of the scene's skeleton");
        }
    }

    // ---- meshes ----

    Engine::Mesh& MeshOf(const std::string& name)
    {
        // The name comes from MeshAsset, which has just found or added the mesh. A miss would be a
        // mistake in this code and not in the file, hence the different exception below.
        for (auto& m : out.meshes)
            if (m.name == name)
                return *m.mesh;
        throw std::logic_error("no mesh " + name);
    }

    // Returns the asset's name, building the mesh on first use, or an empty string if it has no
    // triangles to draw. The key includes the skin because bone weights and bind poses are stored
    // in the mesh: one glTF mesh drawn with two skins gives two assets.
    std::string MeshAsset(int meshIndex, int skin)
    {
        const auto key = std::make_pair(meshIndex, skin);
        if (auto it = meshAssets.find(key); it != meshAssets.end())
            return it->second;
        std::string name = assetName + "_mesh" + std::to_string(meshIndex);
        // The first use of mesh 2 in "hero" is named "hero_mesh2". If it is used again with skin
        // 1, that one is "hero_mesh2_skin1". As each pair is built once, the names do not clash.
        for (const auto& [k, v] : meshAssets)
            if (k.first == meshIndex)
                name = assetName + "_mesh" + std::to_string(meshIndex) + "_skin" + std::to_string(skin);
        auto mesh = std::make_shared<Engine::Mesh>(name);
        const tinygltf::Mesh& gm = model.meshes[std::size_t(meshIndex)];
        for (const auto& p : gm.primitives)
            Primitive(*mesh, p, skin);
        if (skin >= 0) {
            const tinygltf::Skin& s = model.skins[std::size_t(skin)];
            std::vector<float> matrices;
            if (s.inverseBindMatrices >= 0) {
                matrices = Floats(model, s.inverseBindMatrices, 16, file);
                if (matrices.size() != s.joints.size() * 16)
                    Fail(file, "skin " + std::to_string(skin) + " has another number of inverse bind matrices than joints");
            }
            // One bind pose for each joint, in joint order. A skin without matrices gets
            // identities, which is what glTF prescribes.
            for (std::size_t j = 0; j < s.joints.size(); ++j) {
                Engine::Matrix4x4 m(1.0f);
                if (!matrices.empty())
                    for (int k = 0; k < 16; ++k)
                        glm::value_ptr(m)[k] = matrices[j * 16 + std::size_t(k)];
                mesh->bindposes.push_back(Mirror(m));
            }
        }
        // Happens when the mesh has no primitives or just points and lines. The empty name goes
        // into the cache, and Renderer then adds no components.
        if (mesh->subMeshes.empty()) {
            meshAssets.emplace(key, std::string());
            return {};
        }
        std::string why;
        // Checked before the mesh is added to out.meshes, so a mesh that fails never reaches the
        // result.
        if (!mesh->Validate(&why))
            Fail(file, "mesh " + std::to_string(meshIndex) + ": " + why);
        mesh->RecalculateBounds();
        out.meshes.push_back({name, mesh});
        meshAssets.emplace(key, name);
        return name;
    }

    // Triangles of the primitive's mode, in glTF's winding.
    std::vector<std::uint32_t> Triangles(const tinygltf::Primitive& p, std::size_t vertices)
    {
        std::vector<std::uint32_t> list;
        // Without an index list the vertices are used in their stored order, as if the list were
        // 0, 1, 2 and so on.
        if (p.indices >= 0) {
            list = Indices(model, p.indices, vertices, file);
        } else {
            list.resize(vertices);
            for (std::size_t i = 0; i < vertices; ++i)
                list[i] = std::uint32_t(i);
        }
        const int mode = p.mode == -1 ? TINYGLTF_MODE_TRIANGLES : p.mode;
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            if (list.size() % 3)
                Fail(file, "a triangle primitive whose index count is not a multiple of three");
            return list;
        }
        std::vector<std::uint32_t> tris;
        // A strip or fan of N entries has N - 2 triangles: 5 entries make 3 triangles, or 9
        // indices. The test keeps N - 2 from wrapping round for shorter lists, which yield no
        // triangles.
        if (list.size() >= 3)
            tris.reserve((list.size() - 2) * 3);
        // A strip 0, 1, 2, 3 becomes (0, 1, 2) and (2, 1, 3), both wound the same way. A fan of
        // the same entries becomes (0, 1, 2) and (0, 2, 3), all sharing the first entry.
        for (std::size_t i = 2; i < list.size(); ++i) {
            if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                // Every other triangle of a strip is listed the other way round.
                if (i % 2 == 0)
                    tris.insert(tris.end(), {list[i - 2], list[i - 1], list[i]});
                else
                    tris.insert(tris.end(), {list[i - 1], list[i - 2], list[i]});
            } else {
                tris.insert(tris.end(), {list[0], list[i - 1], list[i]});
            }
        }
        return tris;
    }

    // The base colour texture's set of texture coordinates (0 or 1).
    int TexCoordSet(int material) const
    {
        // A bad material index is not reported here, as MaterialAsset fails on it at the end of
        // Primitive.
        if (material < 0 || std::size_t(material) >= model.materials.size())
            return 0;
        const int set = model.materials[std::size_t(material)].pbrMetallicRoughness.baseColorTexture.texCoord;
        return set == 1 ? 1 : 0;
    }

    void Primitive(Engine::Mesh& mesh, const tinygltf::Primitive& p, int skin)
    {
        // Adds one primitive as one sub-mesh. All primitives of a mesh share its vertex arrays, so
        // this one's vertices go after those already there and its indices are shifted to match. A
        // mode of -1 means unset and is read as triangles, glTF's default.
        const int mode = p.mode == -1 ? TINYGLTF_MODE_TRIANGLES : p.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
            Warn("points and lines are left out (mesh " + mesh.Name() + ")");
            return;
        }
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end())
            Fail(file, "a primitive without positions");
        const std::vector<float> positions = Floats(model, pos->second, 3, file);
        const std::size_t n = positions.size() / 3;
        // The number of vertices before this primitive, taken before any is added. Padding, index
        // shifting and the unlit list all count from it.
        const std::size_t base = mesh.vertices.size();
        if (base + n > Engine::Mesh::MAX_VERTICES)
            Fail(file, "more vertices than a mesh may have");
        // An attribute the primitive lacks comes back as an empty vector, and the rest of the
        // method takes empty to mean absent.
        auto get = [&](const char* name, int components) {
            auto it = p.attributes.find(name);
            return it == p.attributes.end() ? std::vector<float>() : Floats(model, it->second, components, file);
        };
        const std::vector<float> normals = get("NORMAL", 3);
        // The set the material's texture reads goes first.
        const int set = TexCoordSet(p.material);
        // If the base colour texture reads set 1, the two sets trade places, so that the engine's
        // first UVs are the ones this texture needs.
        const std::vector<float> uv0 = get(set == 1 ? "TEXCOORD_1" : "TEXCOORD_0", 2);
        const std::vector<float> uv1 = get(set == 1 ? "TEXCOORD_0" : "TEXCOORD_1", 2);
        std::vector<float> colors;
        int colorComponents = 4;
        if (auto it = p.attributes.find("COLOR_0"); it != p.attributes.end()) {
            colorComponents = Components(model, it->second, file);
            if (colorComponents != 3 && colorComponents != 4)
                Fail(file, "colours of neither 3 nor 4 components");
            colors = Floats(model, it->second, colorComponents, file);
        }
        std::vector<float> joints[2], weights[2];
        if (skin >= 0)
            for (int k = 0; k < 2; ++k) {
                joints[k] = get(k ? "JOINTS_1" : "JOINTS_0", 4);
                weights[k] = get(k ? "WEIGHTS_1" : "WEIGHTS_0", 4);
                // Also catches a set with only one half present: JOINTS_1 without WEIGHTS_1
                // compares 4 * n with 0. Weights relies on the two being equally long.
                if (joints[k].size() != weights[k].size())
                    Fail(file, "joints and weights of different counts");
            }
        for (const auto* stream : {&normals, &uv0, &uv1})
            if (!stream->empty() && stream->size() / (stream == &normals ? 3 : 2) != n)
                Fail(file, "an attribute with another count than the positions");
        for (const auto& stream : joints)
            if (!stream.empty() && stream.size() / 4 != n)
                Fail(file, "joints with another count than the positions");
        if (!colors.empty() && colors.size() / std::size_t(colorComponents) != n)
            Fail(file, "colours with another count than the positions");
        // Streams a primitive lacks are filled so every vertex of the mesh has them.
        auto fill = [&](auto& stream, auto value, bool present) {
            // Neither this primitive nor an earlier one has the stream, so it stays empty for the
            // whole mesh.
            if (!present && stream.empty())
                return;
            // Pads the vertices of earlier primitives. If the first had 100 vertices without
            // colours and the second has colours, the list grows to 100 whites before the real
            // ones follow. A stream already in use is base long, and the resize changes nothing.
            stream.resize(base, value);
        };
        fill(mesh.normals, Engine::Vector3(0, 0, -1), !normals.empty());
        fill(mesh.uv, Engine::Vector2(0), !uv0.empty());
        fill(mesh.uv2, Engine::Vector2(0), !uv1.empty());
        fill(mesh.colors, Engine::Color32(255, 255, 255, 255), !colors.empty());
        if (skin >= 0)
            fill(mesh.boneWeights, Engine::BoneWeight{{1, 0, 0, 0}, {0, 0, 0, 0}}, true);
        const std::size_t jointCount = skin >= 0 ? model.skins[std::size_t(skin)].joints.size() : 0;
        std::vector<std::uint32_t> unlit; // vertices whose normals are to come from their faces
        for (std::size_t i = 0; i < n; ++i) {
            mesh.vertices.push_back(Mirror(Engine::Vector3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2])));
            // Once a mesh has normals, each later vertex must add one, or the list would fall out
            // of step with the vertices. The second half of the test covers the mesh's very first
            // vertex, when the list is still empty. The same pattern holds for the UVs and colours
            // below.
            if (!mesh.normals.empty() || !normals.empty()) {
                Engine::Vector3 nn(0, 0, -1);
                if (!normals.empty()) {
                    const Engine::Vector3 t(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
                    const float length = glm::length(t);
                    // Dividing by a length of almost nothing would give a useless direction. Such
                    // vertices take the default normal for now and are noted for FaceNormals.
                    if (length > 1e-20f && std::isfinite(length))
                        nn = Mirror(t / length);
                    else
                        unlit.push_back(std::uint32_t(base + i)); // a zero normal: its faces' once known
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
                    // Clamped before rounding so the result fits a byte: 0.5 gives 127.5, which
                    // rounds to 128, and 1.7 gives 255.
                    auto b = [](float f) { return std::uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
                    const float* q = &colors[i * std::size_t(colorComponents)];
                    c = {b(q[0]), b(q[1]), b(q[2]), colorComponents == 4 ? b(q[3]) : std::uint8_t(255)};
                }
                mesh.colors.push_back(c);
            }
            if (skin >= 0)
                mesh.boneWeights.push_back(Weights(joints, weights, i, jointCount));
        }
        // Triangles counts from the primitive's first vertex, so base is added next: with 100
        // vertices already in the mesh, index 3 becomes 103. Its result is a whole number of
        // triples, which the swap below depends on.
        std::vector<std::uint32_t> indices = Triangles(p, n);
        for (auto& i : indices)
            i += std::uint32_t(base);
        // glTF's front faces wind counter-clockwise, and mirrored into the
        // left-handed world they still do seen from the front; the engine's
        // wind clockwise, so each triangle is turned round.
        for (std::size_t t = 0; t < indices.size(); t += 3)
            std::swap(indices[t + 1], indices[t + 2]);
        // Must follow both the shift by base and the swap, because FaceNormals looks up vertices
        // of the whole mesh and takes the triangles as clockwise. It must also come before the
        // indices are moved away.
        if (!unlit.empty())
            FaceNormals(mesh, indices, unlit);
        if (mesh.subMeshes.size() >= Engine::Mesh::MAX_SUB_MESHES)
            Fail(file, "more primitives than a mesh may have sub-meshes");
        // The sub-mesh and its material name are added together, which keeps the two lists equally
        // long for Renderer.
        mesh.subMeshes.push_back(std::move(indices));
        mesh.materialNames.push_back(MaterialAsset(p.material));
    }

    // The four strongest of up to eight influences, their weights made to
    // sum to one; a vertex whose weights are all zero follows its first
    // joint alone.
    Engine::BoneWeight Weights(const std::vector<float> (&joints)[2], const std::vector<float> (&weights)[2],
                               std::size_t vertex, std::size_t jointCount)
    {
        // Room for two sets of four influences.
        std::pair<float, int> all[8];
        int count = 0;
        for (int k = 0; k < 2; ++k) {
            if (joints[k].empty())
                continue;
            for (int c = 0; c < 4; ++c) {
                const float j = joints[k][vertex * 4 + std::size_t(c)];
                const float w = weights[k][vertex * 4 + std::size_t(c)];
                // Written as "not at least 0" so that anything but a number from 0 up is refused.
                // The joint is checked even if its weight is 0, because it may still end up in the
                // stored indices.
                if (!(j >= 0) || std::size_t(j) >= jointCount)
                    Fail(file, "a vertex names joint " + std::to_string(j) + " of a skin of " +
                                   std::to_string(jointCount) + " joints");
                all[count++] = {std::max(w, 0.0f), int(j)};
            }
        }
        // Strongest first. The sort is stable, so influences of equal weight stay in the file's
        // order and the same input picks the same four each time.
        std::stable_sort(all, all + count, [](const auto& a, const auto& b) { return a.first > b.first; });
        Engine::BoneWeight bw;
        float sum = 0;
        for (int c = 0; c < 4 && c < count; ++c) {
            bw.weights[std::size_t(c)] = all[c].first;
            bw.indices[std::size_t(c)] = all[c].second;
            sum += all[c].first;
        }
        // Dropping the weaker influences leaves a sum below one, so the rest are scaled up. Of
        // 0.4, 0.3, 0.2, 0.05 and 0.05 the first four add up to 0.95, and the 0.4 becomes about
        // 0.421.
        if (sum > 0) {
            for (float& w : bw.weights)
                w /= sum;
        } else {
            bw.weights = {1, 0, 0, 0};
            bw.indices = {count ? int(joints[0][vertex * 4]) : 0, 0, 0, 0};
        }
        return bw;
    }

    // The area-weighted normal of the faces around each vertex in unlit; a
    // vertex of no face with an area keeps the default.
    void FaceNormals(Engine::Mesh& mesh, const std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>& unlit)
    {
        // Sized for the whole mesh, since the indices already include the base. Only the current
        // primitive's faces are added, so those of its neighbours have no say.
        std::vector<Engine::Vector3> sum(mesh.vertices.size(), Engine::Vector3(0.0f));
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const Engine::Vector3& a = mesh.vertices[indices[t]];
            // Clockwise front faces in a left-handed world: this order points out of the front.
            const Engine::Vector3 face = glm::cross(mesh.vertices[indices[t + 1]] - a, mesh.vertices[indices[t + 2]] - a);
            // The cross product's length is twice the triangle's area, so adding it unscaled gives
            // larger faces more weight. A face whose product overflowed is left out, or it would
            // spoil the sum for all its corners.
            if (std::isfinite(face.x) && std::isfinite(face.y) && std::isfinite(face.z))
                for (int k = 0; k < 3; ++k)
                    sum[indices[t + std::size_t(k)]] += face;
        }
        for (std::uint32_t v : unlit) {
            const float length = glm::length(sum[v]);
            // Faces without area, or ones that cancel out, leave a sum of zero; the vertex then
            // keeps the (0, 0, -1) that Primitive gave it.
            if (length > 0 && std::isfinite(length))
                mesh.normals[v] = sum[v] / length;
        }
    }

    // ---- materials and images ----

    std::string MaterialAsset(int index)
    {
        // Primitives without a material carry -1. They all share one asset, which is written the
        // first time it is asked for.
        if (index < 0) {
            // glTF's default material: white, opaque, one-sided.
            if (defaultMaterial.empty()) {
                defaultMaterial = assetName + "_default";
                json j;
                j["shader"] = "Model/Lit";
                j["properties"]["_Color"] = {1.0, 1.0, 1.0, 1.0};
                out.materials.push_back({defaultMaterial, j.dump()});
            }
            return defaultMaterial;
        }
        if (std::size_t(index) >= model.materials.size())
            Fail(file, "a material index is out of range");
        if (auto it = materialAssets.find(index); it != materialAssets.end())
            return it->second;
        const auto& mat = model.materials[std::size_t(index)];
        const auto& pbr = mat.pbrMetallicRoughness;
        json j;
        std::string shader = "Model/Lit";
        // The shader's name is put together from parts: a double-sided material in MASK mode gets
        // "Model/Lit Cutout Double-Sided". An unknown mode is refused, as there is no name to
        // build for it.
        if (mat.alphaMode == "MASK")
            shader += " Cutout";
        else if (mat.alphaMode == "BLEND")
            shader += " Transparent";
        else if (mat.alphaMode != "OPAQUE" && !mat.alphaMode.empty())
            Fail(file, "material " + std::to_string(index) + " has the unknown alpha mode '" + mat.alphaMode + "'");
        if (mat.doubleSided)
            shader += " Double-Sided";
        j["shader"] = shader;
        auto& props = j["properties"];
        // Reads one entry of a factor, falling back to the given default if the list is too short
        // or the number is not finite.
        auto factor = [](const std::vector<double>& f, std::size_t i, double otherwise) {
            return i < f.size() && std::isfinite(f[i]) ? f[i] : otherwise;
        };
        // Only the colour is gamma-encoded. Alpha is an opacity and not a light level, so it is
        // just clamped.
        props["_Color"] = {ToGamma(factor(pbr.baseColorFactor, 0, 1)), ToGamma(factor(pbr.baseColorFactor, 1, 1)),
                           ToGamma(factor(pbr.baseColorFactor, 2, 1)),
                           std::clamp(factor(pbr.baseColorFactor, 3, 1), 0.0, 1.0)};
        props["_EmissionColor"] = {ToGamma(factor(mat.emissiveFactor, 0, 0)), ToGamma(factor(mat.emissiveFactor, 1, 0)),
                                   ToGamma(factor(mat.emissiveFactor, 2, 0)), 1.0};
        props["_Cutoff"] = std::isfinite(mat.alphaCutoff) ? mat.alphaCutoff : 0.5;
        if (pbr.baseColorTexture.index >= 0)
            props["_MainTex"] = {{"texture", ImageAsset(pbr.baseColorTexture.index)}};
        if (mat.emissiveTexture.index >= 0) {
            props["_EmissionMap"] = {{"texture", ImageAsset(mat.emissiveTexture.index)}};
            // A texture scales a factor of 0 to nothing: glTF's default factor is black.
        }
        const std::string name = assetName + "_" + std::to_string(index);
        out.materials.push_back({name, j.dump()});
        materialAssets.emplace(index, name);
        return name;
    }

    std::string ImageAsset(int texture)
    {
        // Callers pass only indices of 0 and up, so the upper bound is all there is to test.
        if (std::size_t(texture) >= model.textures.size())
            Fail(file, "a material's texture index is out of range");
        const auto& t = model.textures[std::size_t(texture)];
        const int source = t.source;
        if (source < 0 || std::size_t(source) >= model.images.size())
            Fail(file, "a texture without an image");
        // A texture without a sampler keeps the defaults of TextureSettings, apart from the line
        // below.
        Engine::TextureSettings settings;
        settings.readable = false;
        if (t.sampler >= 0) {
            if (std::size_t(t.sampler) >= model.samplers.size())
                Fail(file, "a texture's sampler index is out of range");
            const auto& s = model.samplers[std::size_t(t.sampler)];
            // The engine's textures wrap alike on both axes: S decides.
            settings.wrapMode = s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE       ? Engine::WrapMode::Clamp
                                : s.wrapS == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT ? Engine::WrapMode::Mirror
                                                                                   : Engine::WrapMode::Repeat;
            // The four mipmap filters have consecutive values, so a range test covers them. An
            // unset filter is -1 and falls outside, which means no mipmaps.
            const bool mips = s.minFilter >= TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST &&
                              s.minFilter <= TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
            settings.mipmaps = mips;
            // Nearest magnification decides first, whatever the minifying filter says. Otherwise
            // only the fully linear mipmap filter gives Trilinear.
            settings.filterMode = s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? Engine::FilterMode::Point
                                  : s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR
                                      ? Engine::FilterMode::Trilinear
                                      : Engine::FilterMode::Bilinear;
        }
        // Settings belong to the image asset, so one image used in two ways needs two assets,
        // while textures that agree in image and settings share one.
        const auto key = std::make_tuple(source, int(settings.wrapMode), int(settings.filterMode), settings.mipmaps);
        if (auto it = imageAssets.find(key); it != imageAssets.end())
            return it->second;
        std::string name = assetName + "_image" + std::to_string(source);
        int uses = 0;
        // Counts the assets already made from this image. In "hero" the first from image 0 is
        // "hero_image0", and one with other settings is "hero_image0_1".
        for (const auto& [k, v] : imageAssets)
            uses += std::get<0>(k) == source;
        if (uses)
            name += "_" + std::to_string(uses);
        out.images.push_back({name, model.images[std::size_t(source)].image, settings});
        imageAssets.emplace(key, name);
        return name;
    }

    // ---- animations ----

    void Animations(json& root)
    {
        // Holds asset names, which are built from the animation's index. The readable name goes
        // into clip->name and may be changed below to keep it apart from the others.
        json clips = json::array();
        std::set<std::string> clipNames;
        for (std::size_t a = 0; a < model.animations.size(); ++a) {
            const auto& anim = model.animations[a];
            const std::string which = "animation " + std::to_string(a);
            std::string clipName = anim.name.empty() ? "animation" + std::to_string(a) : anim.name;
            // Two animations named "walk" become "walk" and "walk (1)". A name is entered in the
            // set only when its clip is kept, so a clip that is dropped does not use one up.
            for (int k = 1; clipNames.count(clipName); ++k)
                clipName = (anim.name.empty() ? "animation" + std::to_string(a) : anim.name) + " (" +
                           std::to_string(k) + ")";
            auto clip = std::make_shared<Engine::AnimationClip>(assetName + "_anim" + std::to_string(a));
            clip->name = clipName;
            for (const auto& channel : anim.channels) {
                if (channel.sampler < 0 || std::size_t(channel.sampler) >= anim.samplers.size())
                    Fail(file, which + " has a channel without a sampler");
                if (channel.target_node < 0 || std::size_t(channel.target_node) >= model.nodes.size())
                    Fail(file, which + " animates a node that does not exist");
                // Place gave such a node no path, so a curve for it would have nothing to refer
                // to.
                if (!inScene[std::size_t(channel.target_node)]) {
                    Warn(which + " animates node " + std::to_string(channel.target_node) +
                         ", which is not in the scene: left out");
                    continue;
                }
                Engine::CurveTarget target;
                if (channel.target_path == "translation")
                    target = Engine::CurveTarget::Position;
                else if (channel.target_path == "rotation")
                    target = Engine::CurveTarget::Rotation;
                else if (channel.target_path == "scale")
                    target = Engine::CurveTarget::Scale;
                else {
                    Warn(which + " animates '" + channel.target_path + "' (morph weights): left out");
                    continue;
                }
                const auto& sampler = anim.samplers[std::size_t(channel.sampler)];
                Engine::Interpolation interpolation;
                if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR")
                    interpolation = Engine::Interpolation::Linear;
                else if (sampler.interpolation == "STEP")
                    interpolation = Engine::Interpolation::Step;
                else if (sampler.interpolation == "CUBICSPLINE")
                    interpolation = Engine::Interpolation::CubicSpline;
                else
                    Fail(file, which + " has the unknown interpolation '" + sampler.interpolation + "'");
                const std::vector<float> times = Floats(model, sampler.input, 1, file);
                const int width = Engine::Width(target);
                std::vector<float> values = Floats(model, sampler.output, width, file);
                // A cubic spline stores three entries for each key: the incoming tangent, the
                // value and the outgoing tangent. Ten rotation keys therefore need 10 * 4 * 3 =
                // 120 floats, against 40 for the other modes.
                const std::size_t per = interpolation == Engine::Interpolation::CubicSpline ? 3 : 1;
                if (values.size() != times.size() * std::size_t(width) * per)
                    Fail(file, which + " has another number of values than its key times call for");
                // The same change of sign as in Mirror, so that curves agree with the node
                // transforms. Rotations are stored here as x, y, z, w, so entries 1 and 2 are y
                // and z. Spline tangents are mirrored along with the values.
                for (std::size_t v = 0; v < values.size(); v += std::size_t(width)) {
                    float* x = &values[v];
                    if (target == Engine::CurveTarget::Position) {
                        x[0] = -x[0];
                    } else if (target == Engine::CurveTarget::Rotation) {
                        x[1] = -x[1];
                        x[2] = -x[2];
                    }
                }
                // Splines are left alone: tangents are not unit quaternions, and scaling a value
                // without its tangents would alter the curve. A key of zero length becomes the
                // identity, with w last.
                if (target == Engine::CurveTarget::Rotation && per == 1)
                    for (std::size_t v = 0; v < values.size(); v += 4) {
                        float* q = &values[v];
                        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                        if (length > 1e-12f)
                            for (int c = 0; c < 4; ++c)
                                q[c] /= length;
                        else
                            q[0] = q[1] = q[2] = 0, q[3] = 1;
                    }
                // AddCurve reports curves it refuses with invalid_argument; turning that into Fail
                // adds the file and the animation to the message.
                try {
                    clip->AddCurve(paths[std::size_t(channel.target_node)], target, interpolation, times, values);
                } catch (const std::invalid_argument& e) {
                    Fail(file, which + ": " + e.what());
                }
            }
            if (clip->curves.empty()) {
                Warn(which + " animates nothing the engine plays: left out");
                continue;
            }
            clipNames.insert(clipName);
            // The name has to be read before the next line moves the clip away.
            clips.push_back(clip->Name());
            out.clips.push_back(std::move(clip));
        }
        if (clips.empty())
            return;
        // The component goes on the model's root, from where the curves' paths start. The first
        // clip kept is also the one set as "clip".
        root["components"] = json::array(
            {{{"type", "Animation"}, {"fields", {{"clip", clips[0]}, {"clips", clips}}}}});
    }
};

} // namespace

ImportedModel ImportModel(const fs::path& file, const std::string& assetName)
{
    // With an error code, a missing file ends in Fail's message instead of a filesystem exception.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec)
        Fail(file, "cannot be read");
    if (size > MAX_MODEL_BYTES)
        Fail(file, "larger than " + std::to_string(MAX_MODEL_BYTES) + " bytes");

    // Declared ahead of the loader's state and the importer, because both hold on to it:
    // files.read points at its file list and Importer keeps a reference.
    ImportedModel out;
    tinygltf::TinyGLTF loader;
    // Takes the place of tinygltf's own image decoding, which the defines at the top switch off.
    loader.SetImageLoader(KeepImage, nullptr);
    // External files only from the model's own folder.
    const fs::path folder = fs::weakly_canonical(fs::absolute(file).parent_path());
    // State for the callbacks below. They are plain function pointers and cannot capture, so they
    // reach it through user_data.
    struct Files {
        fs::path folder;
        std::uint64_t left; // of MAX_MODEL_BYTES, after the model's own file
        std::vector<fs::path>* read;
    } files{folder, MAX_MODEL_BYTES - size, &out.files};
    tinygltf::FsCallbacks fsc{};
    fsc.FileExists = [](const std::string& path, void*) { return fs::is_regular_file(path); };
    fsc.ExpandFilePath = [](const std::string& path, void*) { return path; };
    fsc.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
        Files& files = *static_cast<Files*>(user);
        // Resolved the same way as the folder, with links and ".." worked out, so the comparison
        // is between real places. For a folder /m/hero, a target of /m/tex/a.png gives
        // "../tex/a.png" and is refused.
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
        // A file that shrank since it was measured makes the read fail, and one that grew still
        // has a byte to peek at. Either way the load stops instead of going on with part of a
        // file.
        if (!in || !in.read(reinterpret_cast<char*>(out->data()), std::streamsize(bytes)) || in.peek() != EOF) {
            *err = "cannot read " + path + " (or it changed while it was read)";
            return false;
        }
        files.left -= bytes;
        files.read->push_back(target);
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

    Importer importer{model, file, assetName, out, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    const std::size_t nodes = model.nodes.size();
    importer.names.assign(nodes, {});
    importer.paths.assign(nodes, {});
    importer.parent.assign(nodes, -1);
    importer.inScene.assign(nodes, false);

    // A glTF node has at most one parent (the scene is a root's): so the
    // walk below visits each node once, where a node listed twice, or by two
    // parents, would double the walks at every level, and a cycle is never
    // entered.
    std::vector<std::uint8_t> parents(nodes);
    // Called for the roots and then for every node's children, including nodes outside the scene.
    // A root that is also listed as a child is counted twice and refused, which is how a cycle
    // through a root is caught.
    auto adopt = [&](int node) {
        if (node < 0 || std::size_t(node) >= nodes)
            Fail(file, "a node index is out of range");
        if (parents[std::size_t(node)]++)
            Fail(file, "node " + std::to_string(node) +
                           " has more than one parent (a glTF node has at most one; a scene's root has none)");
    };
    std::vector<int> roots;
    if (!model.scenes.empty()) {
        // Without a default scene the first one is used. Nodes of other scenes get no path and are
        // not written.
        const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
        if (std::size_t(sceneIndex) >= model.scenes.size())
            Fail(file, "the default scene does not exist");
        roots = model.scenes[std::size_t(sceneIndex)].nodes;
    } else {
        // No scene: every node no other names is a root.
        std::vector<bool> child(nodes);
        // Child indices out of range are skipped here, because adopt reports them just below.
        for (const auto& n : model.nodes)
            for (int c : n.children)
                if (c >= 0 && std::size_t(c) < nodes)
                    child[std::size_t(c)] = true;
        for (std::size_t i = 0; i < nodes; ++i)
            if (!child[i])
                roots.push_back(int(i));
    }
    for (int node : roots)
        adopt(node);
    for (const auto& n : model.nodes)
        for (int c : n.children)
            adopt(c);
    std::set<std::string> rootNames;
    // The roots share one set of names, as they are siblings below the model's root. They start
    // with an empty path, so a root's path is its bare name.
    for (int node : roots)
        importer.Place(node, -1, "", 1, Engine::Matrix4x4(1.0f), rootNames);
    importer.CheckSkins();

    json root;
    root["name"] = assetName;
    json children = json::array();
    for (int node : roots)
        children.push_back(importer.NodeJson(node));
    if (nodes == 0) {
        // A model of meshes alone: one object each.
        for (std::size_t m = 0; m < model.meshes.size(); ++m) {
            // A stand-alone node with just a mesh, and so without a skin, lets Renderer build the
            // components as it does for real nodes.
            tinygltf::Node n;
            n.mesh = int(m);
            json components = json::array();
            importer.Renderer(n, components);
            children.push_back({{"name", "mesh" + std::to_string(m)}, {"components", components}});
        }
    }
    // Reached if the scene lists no roots, or if there are neither nodes nor meshes.
    if (children.empty())
        Fail(file, "the model has no nodes");
    // Needs only the paths from Place. It adds its component to the root object, next to the
    // children set on the following line.
    importer.Animations(root);
    root["children"] = std::move(children);
    out.templateJson = root.dump();
    return out;
}

} // namespace KWPack
