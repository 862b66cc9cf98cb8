/*
 * Holds a mesh's streams in main memory and turns them into device buffers, a byte form and
 * bounding boxes. Edits reach the derived data through a version counter: MarkChanged raises it,
 * and Upload and BoneBounds rebuild when the version they stored no longer equals it. Upload
 * passes the streams through Validate, interleaves them into one vertex buffer, joins the
 * sub-meshes into one index buffer and keeps the handles with the device generation they were made
 * under. Serialize and Parse must agree on field order, and Parse ends in Validate and
 * RecalculateBounds, so a mesh it returns has consistent streams and current bounds.
 */
#include "engine/render/Mesh.h"

#include "engine/core/LittleEndian.h"

#include "engine/core/Log.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Engine {

Mesh::~Mesh() { FreeDevice(); }

void Mesh::ReleaseContent()
{
    // The streams go empty while the object lives on, so the version is raised at the end to make
    // BoneBounds drop its cached boxes.
    FreeDevice();
    vertices.clear();
    normals.clear();
    tangents.clear();
    uv.clear();
    uv2.clear();
    colors.clear();
    boneWeights.clear();
    bindposes.clear();
    subMeshes.clear();
    MarkChanged();
}

void Mesh::FreeDevice()
{
    // Handles mean something only to the device generation that made them. When the generation has
    // moved on they are forgotten without a destroy call, since the same values could now name
    // other objects.
    if (m_Device.generation == GraphicsDevice::Generation()) {
        GraphicsDevice::Current().DestroyVertexArray(m_Device.vertexArray);
        GraphicsDevice::Current().DestroyBuffer(m_Device.vertices);
        GraphicsDevice::Current().DestroyBuffer(m_Device.indices);
    }
    // The reset also sets the stored version to 0. m_Version starts at 1 and only rises, so the
    // emptied copy cannot pass for a current one in Upload.
    m_Device = DeviceCopy{};
}

void Mesh::MarkChanged()
{
    // Raising the version makes both the device copy and the bone boxes stale. Clearing m_Invalid
    // gives a mesh that failed validation another attempt. m_Bounds is not touched, so code that
    // moves vertices also calls RecalculateBounds.
    ++m_Version;
    m_Invalid = false;
}

const std::vector<Bounds>& Mesh::BoneBounds() const
{
    // The cached version starts at 0 and m_Version at 1, so the first call computes the boxes. The
    // returned reference is to the cache itself, and its contents change on the first call after a
    // later MarkChanged.
    if (m_BoneBoundsVersion == m_Version)
        return m_BoneBounds;
    m_BoneBoundsVersion = m_Version;
    std::vector<Vector3> lo(bindposes.size(), Vector3(0.0f)), hi(bindposes.size(), Vector3(0.0f));
    std::vector<bool> used(bindposes.size(), false);
    // This can run on a mesh that was not validated, so the loop stops at the shorter of the two
    // streams and skips bone indices out of range.
    for (std::size_t v = 0; v < boneWeights.size() && v < vertices.size(); ++v)
        for (int k = 0; k < 4; ++k) {
            const int b = boneWeights[v].indices[std::size_t(k)];
            // A slot with zero weight has no pull on the vertex, so counting it would stretch the
            // box of a bone, often bone 0, over vertices it does not move.
            if (boneWeights[v].weights[std::size_t(k)] == 0.0f || b < 0 || std::size_t(b) >= bindposes.size())
                continue;
            const std::size_t i = std::size_t(b);
            // The first vertex of a bone sets both corners. Taking the minimum with the initial
            // zero instead would drag the origin into each box.
            lo[i] = used[i] ? glm::min(lo[i], vertices[v]) : vertices[v];
            hi[i] = used[i] ? glm::max(hi[i], vertices[v]) : vertices[v];
            used[i] = true;
        }
    // Each bone starts with extents of -1, and only bones with a weighted vertex are overwritten.
    // A bone with a single vertex gets extents of 0, which keeps it distinct from an unused one.
    m_BoneBounds.assign(bindposes.size(), Bounds{Vector3(0.0f), Vector3(-1.0f)});
    for (std::size_t i = 0; i < bindposes.size(); ++i)
        if (used[i])
            m_BoneBounds[i] = {(lo[i] + hi[i]) * 0.5f, (hi[i] - lo[i]) * 0.5f};
    return m_BoneBounds;
}

void Mesh::RecalculateBounds()
{
    if (vertices.empty()) {
        m_Bounds = {};
        return;
    }
    Vector3 lo = vertices[0], hi = vertices[0];
    for (const Vector3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    // Extents are half sizes: x values from 1 to 5 give a centre of 3 and an extent of 2.
    m_Bounds = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

bool Mesh::Validate(std::string* error) const
{
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    const std::size_t n = vertices.size();
    if (n > MAX_VERTICES)
        return fail(fmt::format("{} vertices, more than the {} a mesh may have", n, MAX_VERTICES));
    // Gives an empty string for a stream that is absent or of the right length and the stream's
    // name otherwise, so the loop below reports the first name that is not empty.
    auto stream = [&](std::size_t size, const char* what) { return size == 0 || size == n ? "" : what; };
    for (const char* bad : {stream(normals.size(), "normals"), stream(tangents.size(), "tangents"),
                            stream(uv.size(), "uv"), stream(uv2.size(), "uv2"), stream(colors.size(), "colors"),
                            stream(boneWeights.size(), "boneWeights")})
        if (*bad)
            return fail(fmt::format("the {} stream does not have one entry per vertex ({})", bad, n));
    if (subMeshes.size() > MAX_SUB_MESHES)
        return fail(fmt::format("{} sub-meshes, more than {}", subMeshes.size(), MAX_SUB_MESHES));
    // Bone indices pick bind poses: a skinned vertex without them would read
    // a matrix that is not there.
    if (!boneWeights.empty() && bindposes.empty())
        return fail("bone weights without bind poses");
    // The four indices are checked whatever their weights, so an unused slot must still hold an
    // index within the bind poses; 0 will do.
    for (const BoneWeight& b : boneWeights)
        for (int i : b.indices)
            if (i < 0 || std::size_t(i) >= bindposes.size())
                return fail(fmt::format("the bone index {} is past the {} bind poses", i, bindposes.size()));
    // Reads each element as a run of packed floats, 3 for a Vector3 and 16 for a Matrix4x4.
    // Colours are left out because they are bytes, and bone weights get their own loop because
    // they mix floats with ints.
    const auto finite = [](const auto& stream) {
        for (const auto& v : stream)
            for (int k = 0; k < int(sizeof v / sizeof(float)); ++k)
                if (!std::isfinite(reinterpret_cast<const float*>(&v)[k]))
                    return false;
        return true;
    };
    if (!finite(vertices) || !finite(normals) || !finite(tangents) || !finite(uv) || !finite(uv2) || !finite(bindposes))
        return fail("a mesh value is not a finite number");
    for (const BoneWeight& b : boneWeights)
        for (float w : b.weights)
            if (!std::isfinite(w))
                return fail("a mesh value is not a finite number");
    // An empty sub-mesh passes. Seven indices fail, as 7 % 3 is 1, and in a mesh without vertices
    // any index at all fails.
    for (std::size_t s = 0; s < subMeshes.size(); ++s) {
        if (subMeshes[s].size() % 3)
            return fail(fmt::format("sub-mesh {} has {} indices, not whole triangles", s, subMeshes[s].size()));
        for (std::uint32_t i : subMeshes[s])
            if (i >= n)
                return fail(fmt::format("sub-mesh {} has the index {} past the {} vertices", s, i, n));
    }
    return true;
}

const Mesh::DeviceCopy* Mesh::Upload()
{
    const std::uint64_t generation = GraphicsDevice::Generation();
    // The copy is reused only if it was made on the present device, from the present version, and
    // holds a vertex buffer. Editing a stream without MarkChanged therefore keeps the old buffers
    // in use.
    if (m_Device.generation == generation && m_Device.version == m_Version && m_Device.vertices)
        return &m_Device;
    // m_Invalid spares a broken mesh from being validated and logged again on each call until
    // MarkChanged clears it. An empty mesh is turned away silently and is not marked.
    if (m_Invalid || vertices.empty())
        return nullptr;
    std::string error;
    if (!Validate(&error)) {
        Log::Errorf("Mesh '{}' cannot be drawn: {}", Name(), error);
        m_Invalid = true;
        return nullptr;
    }
    FreeDevice();
    // Interleaved: position, normal, tangent, uv, uv2, colour, weights, indices.
    std::uint32_t stride = 0;
    bool present[VERTEX_ATTRIBUTE_COUNT] = {};
    VertexLayout layout;
    // Appends one attribute to the vertex: its offset is the stride so far. With positions,
    // normals and uv the offsets are 0, 12 and 24 and the stride ends at 32; with everything
    // present it is 92.
    auto add = [&](bool has, VertexAttribute a, std::uint32_t size) {
        if (!has)
            return;
        layout.slots[int(a)].offset = stride;
        present[int(a)] = true;
        stride += size;
    };
    add(true, VertexAttribute::Position, 12);
    add(!normals.empty(), VertexAttribute::Normal, 12);
    add(!tangents.empty(), VertexAttribute::Tangent, 16);
    add(!uv.empty(), VertexAttribute::TexCoord0, 8);
    add(!uv2.empty(), VertexAttribute::TexCoord1, 8);
    add(!colors.empty(), VertexAttribute::Color, 4);
    add(!boneWeights.empty(), VertexAttribute::BoneWeights, 16);
    add(!boneWeights.empty(), VertexAttribute::BoneIndices, 16);
    // The stride is final only after the last add, so it is written to the slots in a second pass.
    for (int a = 0; a < VERTEX_ATTRIBUTE_COUNT; ++a)
        if (present[a])
            layout.slots[a].stride = stride;

    std::vector<std::uint8_t> data(std::size_t(stride) * vertices.size());
    auto put = [&](std::size_t v, VertexAttribute a, const void* src, std::size_t size) {
        std::memcpy(&data[v * stride + layout.slots[int(a)].offset], src, size);
    };
    // The conditions here must match those given to add, because put writes at the offset that add
    // stored for the attribute.
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        put(v, VertexAttribute::Position, &vertices[v], 12);
        if (!normals.empty())
            put(v, VertexAttribute::Normal, &normals[v], 12);
        if (!tangents.empty())
            put(v, VertexAttribute::Tangent, &tangents[v], 16);
        if (!uv.empty())
            put(v, VertexAttribute::TexCoord0, &uv[v], 8);
        if (!uv2.empty())
            put(v, VertexAttribute::TexCoord1, &uv2[v], 8);
        if (!colors.empty())
            put(v, VertexAttribute::Color, &colors[v], 4);
        if (!boneWeights.empty()) {
            put(v, VertexAttribute::BoneWeights, boneWeights[v].weights.data(), 16);
            // Bone indices go to the device as floats, so they are converted one by one instead of
            // copied as ints. Floats hold whole numbers exactly up to 2^24, far above a usual bone
            // count.
            const float idx[4] = {float(boneWeights[v].indices[0]), float(boneWeights[v].indices[1]),
                                  float(boneWeights[v].indices[2]), float(boneWeights[v].indices[3])};
            put(v, VertexAttribute::BoneIndices, idx, 16);
        }
    }
    std::vector<std::uint32_t> indices;
    m_Device.ranges.clear();
    // One range per sub-mesh, empty ones included, keeps ranges[s] in step with subMeshes[s].
    // Sizes of 6 and 3 give (0, 6) and (6, 3). The indices need no shift because the sub-meshes
    // share one vertex buffer.
    for (const auto& sub : subMeshes) {
        m_Device.ranges.emplace_back(std::uint32_t(indices.size()), std::uint32_t(sub.size()));
        indices.insert(indices.end(), sub.begin(), sub.end());
    }
    GraphicsDevice& device = GraphicsDevice::Current();
    m_Device.vertices = device.CreateBuffer(false, data.size(), data.data(), false);
    m_Device.indices = indices.empty() ? BufferHandle{} : device.CreateBuffer(true, indices.size() * 4, indices.data(), false);
    // A device out of memory makes no buffer: the mesh is not drawn now and
    // tried again the next time.
    if (!m_Device.vertices || (!indices.empty() && !m_Device.indices)) {
        // m_Invalid stays false here, unlike after a failed validation, since the mesh itself is
        // sound.
        Log::Errorf("Mesh '{}' cannot be drawn: the device has no memory for its {} bytes of buffers", Name(),
                    data.size() + indices.size() * 4);
        device.DestroyBuffer(m_Device.vertices);
        device.DestroyBuffer(m_Device.indices);
        m_Device = DeviceCopy{};
        return nullptr;
    }
    m_Device.layout = layout;
    m_Device.vertexArray = device.CreateVertexArray(m_Device.vertices, layout, m_Device.indices);
    // The stamps come last, so the copy counts as current only once it is complete. Callers get a
    // pointer to the member, which a later Upload or ReleaseContent rewrites.
    m_Device.generation = generation;
    m_Device.version = m_Version;
    return &m_Device;
}

// ---- the binary form --------------------------------------------------------

namespace {

constexpr char MESH_MAGIC[8] = {'K', 'W', 'M', 'E', 'S', 'H', 0, 0};
constexpr std::uint32_t MESH_VERSION = 1;
// These bits are part of the stored format, so changing a value would make existing data read
// wrongly.
enum : std::uint32_t {
    HAS_NORMALS = 1, HAS_TANGENTS = 2, HAS_UV = 4, HAS_UV2 = 8, HAS_COLORS = 16, HAS_WEIGHTS = 32
};

} // namespace

// Only the vertex count is written for the per-vertex streams, so each non-empty stream must have
// one entry per vertex or the reader loses its place. Bounds are not stored.
std::vector<std::uint8_t> Mesh::Serialize() const
{
    LittleEndianWriter w;
    w.out.insert(w.out.end(), MESH_MAGIC, MESH_MAGIC + 8);
    w.U32(MESH_VERSION);
    std::uint32_t flags = 0;
    if (!normals.empty()) flags |= HAS_NORMALS;
    if (!tangents.empty()) flags |= HAS_TANGENTS;
    if (!uv.empty()) flags |= HAS_UV;
    if (!uv2.empty()) flags |= HAS_UV2;
    if (!colors.empty()) flags |= HAS_COLORS;
    if (!boneWeights.empty()) flags |= HAS_WEIGHTS;
    w.U32(flags);
    w.U32(std::uint32_t(vertices.size()));
    w.U32(std::uint32_t(bindposes.size()));
    w.U32(std::uint32_t(subMeshes.size()));
    for (auto& v : vertices) w.Floats(&v.x, 3);
    for (auto& v : normals) w.Floats(&v.x, 3);
    for (auto& v : tangents) w.Floats(&v.x, 4);
    for (auto& v : uv) w.Floats(&v.x, 2);
    for (auto& v : uv2) w.Floats(&v.x, 2);
    // Red lands in the lowest byte, so the bytes appear in the order r, g, b, a.
    for (auto& c : colors) w.U32(std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | std::uint32_t(c.a) << 24);
    for (auto& b : boneWeights) {
        w.Floats(b.weights.data(), 4);
        for (int i : b.indices)
            w.U32(std::uint32_t(i));
    }
    for (auto& m : bindposes) w.Floats(&m[0][0], 16);
    for (std::size_t s = 0; s < subMeshes.size(); ++s) {
        w.U32(std::uint32_t(subMeshes[s].size()));
        for (std::uint32_t i : subMeshes[s])
            w.U32(i);
        // A sub-mesh without a name is written with length 0, so after Parse materialNames has one
        // entry per sub-mesh even if it was empty before.
        const std::string material = s < materialNames.size() ? materialNames[s] : std::string();
        w.U32(std::uint32_t(material.size()));
        w.out.insert(w.out.end(), material.begin(), material.end());
    }
    return w.out;
}

std::shared_ptr<Mesh> Mesh::Parse(std::span<const std::uint8_t> bytes, std::string name, std::string* error)
{
    // Each refusal below is thrown, and the handler turns it, like a failed allocation, into a
    // null result with the reason. The half-read mesh is released on the way out.
    try {
        LittleEndianReader r{bytes, "a mesh"};
        // The magic is compared straight from the span and not through the reader, so the length
        // has to be checked first.
        r.Need(8);
        if (std::memcmp(bytes.data(), MESH_MAGIC, 8) != 0)
            throw std::runtime_error("not a mesh (no KWMESH magic)");
        r.at = 8;
        if (const std::uint32_t version = r.U32(); version != MESH_VERSION)
            throw std::runtime_error(fmt::format("mesh version {} (this reader knows {})", version, MESH_VERSION));
        const std::uint32_t flags = r.U32();
        const std::uint32_t n = r.U32();
        const std::uint32_t poses = r.U32();
        const std::uint32_t subs = r.U32();
        if (n > MAX_VERTICES || poses > 1024 || subs > MAX_SUB_MESHES)
            throw std::runtime_error("mesh counts beyond the limits");
        // Every vertex takes at least 12 bytes: refuse counts the file cannot hold
        // before reserving memory for them.
        r.Need(std::size_t(n) * 12);
        auto mesh = std::make_shared<Mesh>(std::move(name));
        mesh->vertices.resize(n);
        for (auto& v : mesh->vertices) r.Floats(&v.x, 3);
        if (flags & HAS_NORMALS) { r.Need(std::size_t(n) * 12); mesh->normals.resize(n); for (auto& v : mesh->normals) r.Floats(&v.x, 3); }
        if (flags & HAS_TANGENTS) { r.Need(std::size_t(n) * 16); mesh->tangents.resize(n); for (auto& v : mesh->tangents) r.Floats(&v.x, 4); }
        if (flags & HAS_UV) { r.Need(std::size_t(n) * 8); mesh->uv.resize(n); for (auto& v : mesh->uv) r.Floats(&v.x, 2); }
        if (flags & HAS_UV2) { r.Need(std::size_t(n) * 8); mesh->uv2.resize(n); for (auto& v : mesh->uv2) r.Floats(&v.x, 2); }
        if (flags & HAS_COLORS) {
            r.Need(std::size_t(n) * 4);
            mesh->colors.resize(n);
            for (auto& c : mesh->colors) {
                const std::uint32_t v = r.U32();
                c = Color32(std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24));
            }
        }
        if (flags & HAS_WEIGHTS) {
            r.Need(std::size_t(n) * 32);
            mesh->boneWeights.resize(n);
            for (auto& b : mesh->boneWeights) {
                r.Floats(b.weights.data(), 4);
                for (int& i : b.indices) {
                    // A stored value of 2^31 or more turns negative in the int, which the first
                    // half of the test catches. The pose count comes from the header, so indices
                    // can be checked before the poses are read.
                    i = int(r.U32());
                    if (i < 0 || std::uint32_t(i) >= poses)
                        throw std::runtime_error(poses ? "a bone index past the bind poses"
                                                       : "bone weights without bind poses");
                }
            }
        }
        r.Need(std::size_t(poses) * 64);
        mesh->bindposes.resize(poses);
        for (auto& m : mesh->bindposes) r.Floats(&m[0][0], 16);
        // The sum is 64 bits wide: 256 sub-meshes of nearly 2^32 indices stay below 2^40, so it
        // cannot wrap around under the limit.
        std::uint64_t total = 0;
        for (std::uint32_t s = 0; s < subs; ++s) {
            const std::uint32_t count = r.U32();
            total += count;
            if (total > MAX_INDICES)
                throw std::runtime_error("more indices than a mesh may have");
            r.Need(std::size_t(count) * 4);
            std::vector<std::uint32_t> indices(count);
            for (auto& i : indices) i = r.U32();
            mesh->subMeshes.push_back(std::move(indices));
            const std::uint32_t length = r.U32();
            if (length > 1024)
                throw std::runtime_error("a material name longer than 1024 bytes");
            r.Need(length);
            // The name is taken directly from the span, so the reader's position must be moved
            // past it by hand.
            mesh->materialNames.emplace_back(reinterpret_cast<const char*>(bytes.data() + r.at), length);
            r.at += length;
        }
        if (r.at != bytes.size())
            throw std::runtime_error("bytes after the end of the mesh");
        std::string why;
        // Catches what the reads above let through: values that are not finite, sub-meshes that
        // are not whole triangles and indices past the vertices.
        if (!mesh->Validate(&why))
            throw std::runtime_error(why);
        mesh->RecalculateBounds();
        return mesh;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
}

} // namespace Engine
