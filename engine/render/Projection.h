#pragma once
// Projections for cameras that look through something: a window that is not
// centred on the view (an off-axis frustum) and a near plane that is not
// square to the view (an oblique one, so a reflection keeps only what lies
// in front of its mirror).
//
// The engine's camera space looks down +z (left-handed, as the camera's
// world-to-camera matrix gives it) and clip depth runs from -w (near) to w
// (far).
#include "engine/core/Math.h"

namespace Engine {

// The perspective frustum through the near-plane window from (left, bottom)
// to (right, top) at distance n, ending at f.
Matrix4x4 OffAxisPerspective(float left, float right, float bottom, float top, float n, float f);

// The plane through point with normal (pointing to the side kept), in the
// space worldToCamera maps to, as (normal, distance) with
// dot(normal, p) + distance >= 0 on the kept side. side -1 keeps the other.
Vector4 CameraSpacePlane(const Matrix4x4& worldToCamera, Vector3 point, Vector3 normal, float side = 1.0f);

// The projection with its near plane replaced by the camera-space plane
// clipPlane (Lengyel's oblique frustum): everything else about the
// projection stays, its far plane tilts to keep the depth range usable.
Matrix4x4 ObliqueNearPlane(const Matrix4x4& projection, Vector4 clipPlane);

// The reflection about the plane (a, b, c, d) (unit normal (a, b, c)): a
// world-space matrix that maps each point to its mirror image.
Matrix4x4 ReflectionMatrix(Vector4 plane);

} // namespace Engine
