// Transforms: the 3 x 4 matrix type with its helpers, the five process-wide
// transform stacks (projection, view, world, texture coordinates, bump
// environment) that the engine changes while it records drawing, the screen
// mapping through the projection and view, the transform snapshots that queued
// drawing refers to, and the driver's reads of snapshots and model transforms.
//
// Matrices act on column vectors: p'[r] = m[r][0]*x + m[r][1]*y + m[r][2]*z +
// m[r][3]; the implied fourth row is (0, 0, 0, 1) and A*B applies B first. All
// arithmetic is single precision. The stacks belong to the interactive thread and
// take no lock. Every failed check is a fatal assertion.
//
// Projections map a camera-space point (x, y, z), z forward, to (x', y', w) with
// w = z / D for the depth D given to the projection; x'/w and y'/w run from -1 to
// 1 across the projection rectangle. Rectangles are MathRect {left, top, right,
// bottom} read as {min x, min y, max x, max y}: y grows upward here, so the field
// `top` holds the lower y bound and `bottom` the upper one.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/rtl/math.h"

// Flags: what a matrix may contain. A product's flags are the OR of its
// factors' flags; only normalisation clears bits.
enum : uint32_t {
  GR_MATRIX_ROTATION = 0x1,           // off-diagonal terms in the 3 x 3 part
  GR_MATRIX_SCALE = 0x2,              // rows not of unit length
  GR_MATRIX_NON_UNIFORM_SCALE = 0x4,  // rows of different lengths
  GR_MATRIX_SHEAR = 0x8,              // an off-centre projection or an offset mapping
  GR_MATRIX_ORTHO = 0x10,             // orthographic projection
};

// Twelve floats in three rows of four (translation in the fourth column) and the
// flags: a 52-byte record that other modules copy as it stands.
struct GrMatrix {
  float m[3][4];
  uint32_t flags;
};
static_assert(sizeof(GrMatrix) == 52, "a matrix is copied as a 52-byte record");
static_assert(std::is_trivially_copyable_v<GrMatrix>);

// The stacks.
enum : uint32_t {
  GR_TRANSFORM_PROJECTION = 0,
  GR_TRANSFORM_VIEW = 1,   // world to camera
  GR_TRANSFORM_WORLD = 2,  // object to world
  GR_TRANSFORM_TEXTURE = 3,
  GR_TRANSFORM_BUMP_ENV = 4,
  GR_TRANSFORMS = 5,
};

// What the field of view of a perspective measures.
enum EGrPerspectiveType : uint32_t {
  GR_PERSPECTIVE_DIAGONAL = 0,  // the diagonal, split with the aspect capped at 16:9
  GR_PERSPECTIVE_HORIZONTAL = 1,
  GR_PERSPECTIVE_VERTICAL = 2,
};

// --- stack operations (t is the stack index; every new top is written into the
// next free entry of the stack's fixed block, so none allocates)

void GrTransformPush(uint32_t t);
// Returns to the top saved n positions back.
void GrTransformPop(uint32_t t, uint32_t n);
// Drops n - 1 positions and returns the top to the matrix saved at the position
// reached, which stays saved.
void GrTransformRestore(uint32_t t, uint32_t n);
void GrTransformLoadIdentity(uint32_t t);
// The top, valid until the stack next changes.
const GrMatrix* GrTransformGetTop(uint32_t t);
// Top = a copy of the matrix with its flags. On the projection stack it also
// keeps the inverse projection current; on the projection and view stacks it
// drops the current snapshot.
void GrTransformSetTop(uint32_t t, const GrMatrix& matrix);
// Top = top * the matrix of the rows. On the projection stack the rows' 3 x 3
// part must be a pure rotation: that is the inverse kept for screen mapping.
void GrTransformMultiply(uint32_t t, const float row0[4], const float row1[4],
                         const float row2[4]);
// Top = top * translation; changes the top in place unless it is a saved entry.
void GrTransformTranslate(uint32_t t, const Vec3& v);
// Top = top * rotation by the angle (radians) about the unit axis.
void GrTransformRotate(uint32_t t, float angle, const Vec3& axis);
void GrTransformScale(uint32_t t, const Vec3& scale);
void GrTransformScaleUniform(uint32_t t, float scale);
// Top = top * (scale, then offset).
void GrTransformScaleTranslate(uint32_t t, const Vec3& scale, const Vec3& offset);
// Top = top * the view from eye to target (up: unit length within 0.01).
void GrTransformLookAt(uint32_t t, const Vec3& eye, const Vec3& target, const Vec3& up);
// Top = top * the perspective projection whose view pyramid cuts the rectangle
// at distance depth.
void GrTransformFrustum(uint32_t t, const MathRect& rect, float depth);
void GrTransformOrtho(uint32_t t, const MathRect& rect, float depth);
// A frustum with a centred rectangle from the field of view (radians).
void GrTransformPerspective(uint32_t t, float fov, float depth, float aspect, uint32_t type);
// The same with the aspect of the current device's back buffer (1 when unknown).
void GrTransformPerspectiveScreen(uint32_t t, float fov, float depth, uint32_t type);
// Top = top * the mapping of the source rectangle onto the target rectangle,
// offset and scaled; projective: the offset scales with depth.
void GrTransformRemapRect(uint32_t t, const MathRect& source, const MathRect& target,
                          const Vec2& offset, const Vec2& scale, uint32_t projective);
// Removes parts of the top (GrMatrixNormalize's modes).
void GrTransformNormalize(uint32_t t, uint32_t mode);
// Pops one position; the new top is the inverse of the old top times the
// restored matrix.
void GrTransformPopInverse(uint32_t t);
// Top = top * the inverse of the view top.
void GrTransformMultiplyInverseView(uint32_t t);

// --- queries (they leave the snapshot alone)

// The points transformed in place by the top, or by its inverse when inverse != 0.
void GrTransformPoints(uint32_t t, uint32_t inverse, uint32_t count, Vec3* points);
// The same without translation.
void GrTransformVectors(uint32_t t, uint32_t inverse, uint32_t count, Vec3* vectors);
// Each four-float vector replaced by vector x GrMatrixProjectionTo4x4(projection).
void GrTransformProjectVectors(uint32_t count, float* vectors);
// The world point under the normalised screen point (x, y), -1..1 across the
// projection rectangle, on the far plane (far != 0) or the near plane.
void GrTransformScreenToWorld(Vec3* out, float x, float y, uint32_t far);
// The unit world-space direction through the screen point.
void GrTransformScreenToRay(Vec3* out, float x, float y);
// The half extents per unit depth of the projection.
void GrTransformGetFovTangents(Vec2* out);
// The field of view expressed for another perspective type.
float GrTransformConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType);

// --- matrix helpers

void GrMatrixIdentity(GrMatrix* m);
// dest = a * b.
void GrMatrixMultiply(GrMatrix* dest, const GrMatrix& a, const GrMatrix& b);
// dest = m * R and dest = R * m, R given by its rows and flags.
void GrMatrixMultiplyRows(GrMatrix* dest, const GrMatrix& m, const float r0[4],
                          const float r1[4], const float r2[4], uint32_t flags);
void GrMatrixPreMultiplyRows(GrMatrix* dest, const float r0[4], const float r1[4],
                             const float r2[4], uint32_t flags, const GrMatrix& m);
// dest = m * T(v); dest = T(v) * m. Both keep m's flags.
void GrMatrixTranslate(GrMatrix* dest, const GrMatrix& m, const Vec3& v);
void GrMatrixAddTranslation(GrMatrix* dest, const Vec3& v, const GrMatrix& m);
// In place. A matrix whose determinant is within 1e-8 of zero becomes all
// zeros (flags kept); mirrored matrices invert normally.
void GrMatrixInverse(GrMatrix* m);
// In place, for rotation with uniform scale and translation only.
void GrMatrixInverseUniform(GrMatrix* m);
// Mode 0x2 removes rotation (keeping the row lengths, or the identity with 0x4),
// 0x4 removes scale (unit rows), 0x1 removes translation.
void GrMatrixNormalize(GrMatrix* m, uint32_t mode);
// Builds and classifies (rotation and scale flags, never shear).
void GrMatrixFromRows(GrMatrix* m, const float r0[4], const float r1[4], const float r2[4]);
// A texture-coordinate mapping from two rows (factor of u, factor of v, offset).
void GrMatrixFrom2dRows(GrMatrix* m, const Vec3& a, const Vec3& b);
float GrMatrixGetMaxScale(const GrMatrix& m);
// Inverse mappings of a matrix without non-uniform scale.
Vec3 GrMatrixInvTransformPoint(const GrMatrix& m, const Vec3& p);
Vec3 GrMatrixInvTransformVector(const GrMatrix& m, const Vec3& v);
// Row-major 4 x 4 forms for row vectors (clip = (x, y, z, 1) * M).
void GrMatrixTo4x4(const GrMatrix& m, float* out);
// Depth 0 at 1/1024 of the projection's depth, 1 at the depth.
void GrMatrixProjectionTo4x4(const GrMatrix& m, float* out);
// The ray space along a unit forward direction from the origin: rows
// normalise(up x forward), normalise(forward x row 0), forward; flags rotation.
GrMatrix* GrMatrixLookAlong(GrMatrix* out, const Vec3& origin, const Vec3& forward,
                            const Vec3& up);

// --- transform snapshots

class CGrTransformSnapshot;

// The snapshot of the current projection and view, built on first request after
// they change; no reference is added: a holder adds its own and gives it back
// with GrTransformReleaseSnapshot. Needs a graphics device.
CGrTransformSnapshot* GrTransformGetSnapshot();
// Drops one reference; the last one recycles the snapshot.
void GrTransformReleaseSnapshot(CGrTransformSnapshot* snapshot);
// Fills the current snapshot's occluder planes from count quads of four world
// points: five planes each, the eye on the positive side of the quad plane.
void GrTransformSetOccluders(uint32_t count, const Vec3* quads);
// The five frustum planes (sides, then far; normals outward) and the five
// corner points (apex, then the far corners).
void GrSnapshotGetFrustum(const CGrTransformSnapshot* snapshot, const MathPlane** planes,
                          const Vec3** points);
void GrSnapshotGetCullInfo(const CGrTransformSnapshot* snapshot, uint32_t* id,
                           const MathPlane** planes, float* depthSpan,
                           uint32_t* occluderCount, const MathPlane** occluders);
const GrMatrix* GrSnapshotGetView(const CGrTransformSnapshot* snapshot);
// When the last device goes: releases the current snapshot and frees the spare
// ones.
void GrTransformShutdown();

// --- the driver's reads (callback slots 38 to 43; 4 x 4 matrices as in
// GrMatrixTo4x4). Array results live in one buffer per operation that its next
// call reuses.

void IGrTransformGetSnapshot(uint32_t snapshotId, float* view, float* projection, float* eye);
// Per world transform of the submodel: the view-depth plane in its space.
void IGrTransformGetSubmodelView(uint32_t snapshotId, uint32_t modelId, uint32_t submodel,
                                 const float** planes);
void IGrModelGetSubmodelTransforms(uint32_t modelId, uint32_t submodel,
                                   const GrMatrix** transforms);
void IGrModelGetSubmodelMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                 const float** matrices);
// The draw code's direct read: twelve floats (the rows) per transform.
void IGrModelGetSubmodelMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                    const float** matrices);
// Four floats (m00, m10, m01, m11) per listed index; entries of -1 are skipped.
void IGrModelGetBumpMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                             const float** out);
// A 4 x 4 matrix per listed index: 3-D form where the entry's flag is set, else
// the 2-D texture form; entries of -1 are skipped.
void IGrModelGetTexCoordMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                 const uint32_t* flags3d, const float** out);
