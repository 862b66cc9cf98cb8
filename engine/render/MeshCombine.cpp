/*
 * Joins several meshes into one and then shrinks the joined bone list. CombineMeshes first walks
 * the entries to check them and add up sizes, then walks them again to append each one's data to
 * local streams, and only at the end moves these into the target. MergeSharedBones can follow on
 * the result: it maps each bind pose to the first equal one of the same bone and rewrites the
 * weights through that map. Both finish a change with MarkChanged, so the device copy and bone
 * boxes get rebuilt.
 */
#include "engine/render/MeshCombine.h"

#include "engine/core/Log.h"
#include "engine/core/Vectors.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace Engine {

namespace {

bool Fail(std::string* error, std::string why)
{
    // Logging comes before the move, which may leave the string empty.
    Log::Errorf("CombineMeshes: {}", why);
    if (error)
        *error = std::move(why);
    return false;
}

// Bind poses equal up to the rounding that two exporters of one skeleton
// give the same matrix.
bool SamePose(const Matrix4x4& a, const Matrix4x4& b)
{
    // The tolerance is 1e-4 for entries up to 1 in size and grows with larger ones: an entry of
    // 250, such as a translation, may differ by 0.025.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::fabs(a[c][r] - b[c][r]) > 1e-4f * std::fmax(1.0f, std::fabs(a[c][r])))
                return false;
    return true;
}

} // namespace

bool CombineMeshes(Mesh& into, std::span<const CombineInstance> entries, bool mergeSubMeshes, bool useMatrices,
                   std::string* error)
{
    // This pass only reads, so any failure in it leaves the target as it was. Validation here also
    // lets the second pass index sub-meshes and copy streams without further checks.
    std::size_t vertexCount = 0, indexCount = 0, poseCount = 0;
    bool normals = false, tangents = false, uv = false, uv2 = false, colors = false, weights = false;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const Mesh* m = entries[e].mesh.get();
        if (!m)
            return Fail(error, fmt::format("entry {} has no mesh", e));
        if (entries[e].subMeshIndex < 0 || entries[e].subMeshIndex >= m->SubMeshCount())
            return Fail(error, fmt::format("entry {}: mesh '{}' has no sub-mesh {} (it has {})", e, m->Name(),
                                           entries[e].subMeshIndex, m->SubMeshCount()));
        std::string why;
        if (!m->Validate(&why))
            return Fail(error, fmt::format("entry {}: mesh '{}': {}", e, m->Name(), why));
        vertexCount += m->vertices.size();
        indexCount += m->subMeshes[std::size_t(entries[e].subMeshIndex)].size();
        poseCount += m->bindposes.size();
        // One entry with a stream is enough for the result to have it; the entries without it are
        // padded in the second pass.
        normals |= !m->normals.empty();
        tangents |= !m->tangents.empty();
        uv |= !m->uv.empty();
        uv2 |= !m->uv2.empty();
        colors |= !m->colors.empty();
        weights |= !m->boneWeights.empty();
    }
    if (vertexCount > Mesh::MAX_VERTICES)
        return Fail(error, fmt::format("{} vertices, more than the {} a mesh may have", vertexCount,
                                       Mesh::MAX_VERTICES));
    if (indexCount > Mesh::MAX_INDICES)
        return Fail(error, fmt::format("{} indices, more than {}", indexCount, Mesh::MAX_INDICES));
    // The number of sub-meshes can pass the limit only when each entry keeps its own, as merging
    // always gives one.
    if (!mergeSubMeshes && entries.size() > Mesh::MAX_SUB_MESHES)
        return Fail(error, fmt::format("{} sub-meshes, more than {}", entries.size(), Mesh::MAX_SUB_MESHES));

    // Building in locals lets the target also be one of the sources, since nothing in it changes
    // until all entries have been read.
    std::vector<Vector3> vertices, normalStream;
    std::vector<Vector4> tangentStream;
    std::vector<Vector2> uvStream, uv2Stream;
    std::vector<Color32> colorStream;
    std::vector<BoneWeight> weightStream;
    std::vector<Matrix4x4> poses;
    std::vector<std::vector<std::uint32_t>> subMeshes;
    std::vector<std::string> materialNames;
    vertices.reserve(vertexCount);
    if (normals)
        normalStream.reserve(vertexCount);
    if (tangents)
        tangentStream.reserve(vertexCount);
    if (uv)
        uvStream.reserve(vertexCount);
    if (uv2)
        uv2Stream.reserve(vertexCount);
    if (colors)
        colorStream.reserve(vertexCount);
    if (weights)
        weightStream.reserve(vertexCount);
    poses.reserve(poseCount);
    // The single merged sub-mesh is made up front, so with no entries at all the result still has
    // one, empty.
    if (mergeSubMeshes)
        subMeshes.emplace_back().reserve(indexCount);
    else
        subMeshes.reserve(entries.size());
    bool named = false;

    for (const CombineInstance& entry : entries) {
        const Mesh& m = *entry.mesh;
        const std::size_t n = m.vertices.size();
        // Both bases are taken before this entry appends anything. If earlier entries brought 100
        // vertices and 20 bind poses, this entry's vertex index 5 becomes 105 and its bone index 3
        // becomes 23.
        const auto base = std::uint32_t(vertices.size());
        const int poseBase = int(poses.size());
        const Matrix4x4& t = entry.transform;
        // Normals need the inverse transpose to stay perpendicular under uneven scaling. With x
        // scaled by 2, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalizing, whereas the
        // plain matrix would tilt it to (2, 1, 0).
        const glm::mat3 normalMatrix = useMatrices ? glm::transpose(glm::inverse(glm::mat3(t))) : glm::mat3(1.0f);
        if (useMatrices) {
            for (const Vector3& v : m.vertices)
                vertices.push_back(Vector3(t * Vector4(v, 1.0f)));
        } else {
            vertices.insert(vertices.end(), m.vertices.begin(), m.vertices.end());
        }
        if (normals) {
            // Padding by exactly n entries keeps the stream level with the positions, so the next
            // entry's values land on its own vertices.
            if (m.normals.empty())
                normalStream.resize(normalStream.size() + n, Vector3(0.0f));
            else if (useMatrices)
                for (const Vector3& v : m.normals)
                    normalStream.push_back(Normalize(normalMatrix * v));
            else
                normalStream.insert(normalStream.end(), m.normals.begin(), m.normals.end());
        }
        if (tangents) {
            if (m.tangents.empty())
                tangentStream.resize(tangentStream.size() + n, Vector4(0.0f));
            else if (useMatrices)
                for (const Vector4& v : m.tangents)
                    tangentStream.push_back(Vector4(Normalize(glm::mat3(t) * Vector3(v)), v.w));
            else
                tangentStream.insert(tangentStream.end(), m.tangents.begin(), m.tangents.end());
        }
        if (uv) {
            if (m.uv.empty())
                uvStream.resize(uvStream.size() + n, Vector2(0.0f));
            else
                uvStream.insert(uvStream.end(), m.uv.begin(), m.uv.end());
        }
        if (uv2) {
            if (m.uv2.empty())
                uv2Stream.resize(uv2Stream.size() + n, Vector2(0.0f));
            else
                uv2Stream.insert(uv2Stream.end(), m.uv2.begin(), m.uv2.end());
        }
        if (colors) {
            if (m.colors.empty())
                colorStream.resize(colorStream.size() + n, Color32(255, 255, 255, 255));
            else
                colorStream.insert(colorStream.end(), m.colors.begin(), m.colors.end());
        }
        if (weights) {
            if (m.boneWeights.empty()) {
                // The padded weights keep bone index 0, which is valid in the result: weights
                // exist here only if some entry has them, and Validate demands bind poses for such
                // an entry.
                weightStream.resize(weightStream.size() + n, BoneWeight{});
            } else {
                for (BoneWeight w : m.boneWeights) {
                    for (int& i : w.indices)
                        i += poseBase;
                    weightStream.push_back(w);
                }
            }
        }
        if (useMatrices) {
            // A stored vertex is now t * v, so the pose p * inverse(t) takes it to p * v, the same
            // bone-space point as before.
            const Matrix4x4 back = glm::inverse(t);
            for (const Matrix4x4& p : m.bindposes)
                poses.push_back(p * back);
        } else {
            poses.insert(poses.end(), m.bindposes.begin(), m.bindposes.end());
        }
        const std::vector<std::uint32_t>& source = m.subMeshes[std::size_t(entry.subMeshIndex)];
        std::vector<std::uint32_t>& target = mergeSubMeshes ? subMeshes[0] : subMeshes.emplace_back();
        if (!mergeSubMeshes)
            target.reserve(source.size());
        // Only the chosen sub-mesh's triangles are copied, though all vertices of the mesh were.
        // Two entries that name the same mesh therefore each bring a full set of vertices.
        for (std::uint32_t i : source)
            target.push_back(base + i);
        if (!mergeSubMeshes) {
            const std::size_t k = std::size_t(entry.subMeshIndex);
            materialNames.push_back(k < m.materialNames.size() ? m.materialNames[k] : std::string());
            named |= !materialNames.back().empty();
        }
    }

    into.vertices = std::move(vertices);
    into.normals = std::move(normalStream);
    into.tangents = std::move(tangentStream);
    into.uv = std::move(uvStream);
    into.uv2 = std::move(uv2Stream);
    into.colors = std::move(colorStream);
    into.boneWeights = std::move(weightStream);
    into.bindposes = std::move(poses);
    into.subMeshes = std::move(subMeshes);
    // A list made up of empty names alone is dropped, and a merged sub-mesh never gets a name.
    if (!named)
        materialNames.clear();
    into.materialNames = std::move(materialNames);
    // The bounds must follow the move of the vertices, as they are computed from the target's own
    // stream.
    into.RecalculateBounds();
    into.MarkChanged();
    return true;
}

int MergeSharedBones(Mesh& mesh, std::vector<Handle<Transform>>& bones)
{
    const std::size_t count = mesh.bindposes.size();
    // Maps old bind pose indices to new ones. For the bones hip, knee, hip, foot with equal hip
    // poses it becomes 0, 1, 0, 2, and one pose is folded away.
    std::vector<int> to(count);
    std::vector<Matrix4x4> poses;
    std::vector<Handle<Transform>> kept;
    poses.reserve(count);
    kept.reserve(count);
    // The kept entries of each bone, by the bone's id: a bone rigged with two
    // bind poses keeps both.
    std::unordered_map<ObjectId, std::vector<int>> seen;
    seen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A bind pose past the end of the bone list gets an empty handle and is treated like a
        // gone bone: it is kept, with an entry of its own.
        const Handle<Transform> bone = i < bones.size() ? bones[i] : Handle<Transform>();
        const Transform* t = bone.Get();
        int at = -1;
        std::vector<int>* same = t ? &seen[t->InstanceId()] : nullptr;
        // Candidates are compared with the pose that was kept first, so small differences do not
        // add up along a chain of near-equal poses.
        if (same)
            for (int k : *same)
                if (SamePose(poses[std::size_t(k)], mesh.bindposes[i])) {
                    at = k;
                    break;
                }
        if (at < 0) {
            at = int(poses.size());
            poses.push_back(mesh.bindposes[i]);
            kept.push_back(bone);
            if (same)
                same->push_back(at);
        }
        to[i] = at;
    }
    const int folded = int(count - poses.size());
    // Without duplicates neither the mesh nor the bone list is touched, and the device copy stays
    // valid.
    if (folded == 0)
        return 0;
    // Folding can leave a vertex with the same bone in two slots. Their weights still add up to
    // the same pull, so the slots need not be joined.
    for (BoneWeight& w : mesh.boneWeights)
        for (int& i : w.indices)
            if (i >= 0 && std::size_t(i) < count)
                i = to[std::size_t(i)];
    mesh.bindposes = std::move(poses);
    bones = std::move(kept);
    // The vertices did not move, so the mesh bounds still hold, but the weights on the device and
    // the boxes per bone follow the old numbering.
    mesh.MarkChanged();
    return folded;
}

} // namespace Engine
