#pragma once
// 4x4 transform functions. Matrices are GLM's column-major mat4 acting on column
// vectors, so A * B applies B first; m[3] holds the translation.
#include "engine/core/Math.h"

namespace Engine {

inline const Matrix4x4 MATRIX_IDENTITY{1.0f};

// Scale, then rotate, then translate.
Matrix4x4 TRS(Vector3 translation, Quaternion rotation, Vector3 scale);
// The general inverse. A singular matrix has none and gives the zero matrix,
// so everything maps to the origin instead of to NaN: objects scaled to zero
// (hidden by a scale tween, say) are ordinary in a running game and must not
// poison the transforms below them.
Matrix4x4 Inverse(const Matrix4x4& m);
bool IsInvertible(const Matrix4x4& m);

// A point with the projective divide, for any matrix including projections.
Vector3 MultiplyPoint(const Matrix4x4& m, Vector3 point);
// A point through an affine transform (the bottom row is taken as 0 0 0 1).
Vector3 MultiplyPoint3x4(const Matrix4x4& m, Vector3 point);
// A direction: rotated and scaled, never translated.
Vector3 MultiplyVector(const Matrix4x4& m, Vector3 vector);

inline Vector3 GetPosition(const Matrix4x4& m) { return Vector3(m[3]); }
// The lengths of the basis columns, the scale of a TRS matrix without shear.
Vector3 GetScale(const Matrix4x4& m);
// The rotation of a TRS matrix; a mirror (negative determinant) is folded into
// the X axis, and a matrix with a zero-length axis gives the identity.
Quaternion GetRotation(const Matrix4x4& m);

} // namespace Engine
