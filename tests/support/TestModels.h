#pragma once
// A small generator of rigged glTF models for tests: a body on a humanoid
// skeleton and costume parts rigged to a copy of that skeleton, which may
// carry extra bones of their own (hair chains, a skirt bone). Each skinned
// mesh is a box around each bone it names, weighted to that bone; a body
// also carries an animation with a linear, a step and a cubic-spline
// channel.
#include <filesystem>
#include <string>
#include <vector>

namespace TestModels {

// The body's skeleton, parents before children: Hips, Spine, Chest, Neck,
// Head, LeftArm, RightArm.
struct Bone {
    std::string name;
    std::string parent; // "" for the root
    float x, y, z;      // local position, glTF space
};
const std::vector<Bone>& Skeleton();

struct Model {
    std::string name = "Body";
    // Bones of the skeleton copy and extras the mesh is skinned to (boxes
    // around each, in this order); empty: every skeleton bone.
    std::vector<std::string> skinBones;
    // Bones the part adds below skeleton bones.
    std::vector<Bone> extraBones;
    // The weights of each box split 0.5 / 0.25 between its bone and the
    // bone's parent, summing to 0.75 rather than 1.
    bool unnormalisedWeights = false;
    // A clip "wave": Head turning (linear), LeftArm stepping up (step) and
    // Spine swaying (cubic spline), over 1 second.
    bool animation = true;
    // A base colour (linear) for the one material.
    float color[4] = {0.8f, 0.5f, 0.3f, 1.0f};
    // Write the buffer as NAME.bin beside the .gltf instead of inside it.
    bool externalBuffer = false;
};

// The glTF text; with externalBuffer, the buffer's bytes go to *buffer.
std::string Gltf(const Model& model, std::vector<unsigned char>* buffer = nullptr);
// Writes folder/NAME.gltf (and NAME.bin) and returns the .gltf's path.
std::filesystem::path Write(const std::filesystem::path& folder, const Model& model);

} // namespace TestModels
