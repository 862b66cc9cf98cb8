#pragma once
// Merging meshes into one, as dressed characters and static batches need.
//
// Each entry names a mesh and one of its sub-meshes. The merged mesh holds
// every vertex of each entry's mesh (entry order), the entry's sub-mesh
// triangles with their indices moved past the earlier entries' vertices, and
// the entries' bind poses one after another, each bone weight's index moved
// past the earlier entries' bind poses: so a skinned renderer drawing the
// merged mesh takes the concatenation of every entry's bone list, in entry
// order. A stream that some entry lacks is filled for its vertices (zero
// normals, tangents and texture coordinates, white colours, weights of zero).
#include "engine/core/Math.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine {

struct CombineInstance {
    std::shared_ptr<Mesh> mesh;
    int subMeshIndex = 0;
    // Applied to the entry's vertices when matrices are used; otherwise left
    // as it is (all zero by default).
    Matrix4x4 transform{0.0f};
};

// Fills into from the entries. mergeSubMeshes: one sub-mesh holding every
// entry's triangles, else one sub-mesh per entry (and the entry's material
// name). useMatrices: each entry's vertices, normals and tangents moved by
// its matrix (its bind poses by the inverse, so that skinning poses them as
// before); otherwise the vertices stay in each source mesh's own space.
// False, with the reason logged and in error, and into unchanged, for an
// entry without a mesh or with a sub-mesh it does not have, or a result past
// the mesh limits.
bool CombineMeshes(Mesh& into, std::span<const CombineInstance> entries, bool mergeSubMeshes = true,
                   bool useMatrices = true, std::string* error = nullptr);

// Folds the bind poses of a skinned mesh that name the same bone with the
// same bind pose into the first of them, renumbering the bone weights, and
// shortens the bone list to match (bones[i] goes with bindposes[i]): a
// merged character lists each shared bone once, however many of its parts
// were rigged to it, which keeps it within the bones a draw takes. Gone bones
// are not folded. The posed mesh is the same before and after. Returns the
// number of bind poses folded away.
int MergeSharedBones(Mesh& mesh, std::vector<Handle<Transform>>& bones);

} // namespace Engine
