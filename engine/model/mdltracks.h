// Key tracks: the two key-time searches, the track evaluation helpers the pose
// and the effects share (vector, quaternion, colour, scalar and byte tracks),
// the clock-looping time of tracks that repeat on the model clock, and the
// surface passes of one animation pass: texture animations, submodel colours,
// material constants and visibility. Interactive thread only.
//
// Key times are model time units (i32). A track holds no keys or at least two
// whose times increase; a damaged track with one key holds that key's value,
// and keys out of order never divide by zero (the searches keep the bracket
// t[lo] <= t < t[lo + 1]).
#pragma once

#include <cstdint>

class CModel;
class CModelSkeleton;
struct MdlBinaryConst;
struct MdlKeyBlock;
struct MdlSequence;

// The lower key and the factor (0..1) of t among count key times.
struct MdlKeyPosition {
  uint32_t lo;
  float f;
};

// Interpolation search: t <= t[0] gives (0, 0), t >= t[n - 1] gives (n - 2, 1),
// otherwise the bracket with f = (t - t[lo]) / (t[lo + 1] - t[lo]), both
// differences taken in 64 bits and then converted to f32. One key gives (0, 0);
// no keys too (callers hold a default then).
MdlKeyPosition MdlKeySearch(const uint32_t* times, uint32_t count, int32_t t);
// Event search: the last index whose time is <= t, n - 1 when t >= t[n - 1],
// 0 when t < t[0] (or count < 2).
uint32_t MdlKeySearchEvent(const uint32_t* times, uint32_t count, int32_t t);

// The time of a track that loops on the model clock: clock mod |last - first|,
// 0 when the two are equal. The period is taken in 64 bits by its magnitude,
// so the result is never negative.
int32_t MdlClockLoopTime(int64_t clock, int32_t first, int32_t last);
// The same for a track: its first and last key times (0 without keys).
int32_t MdlTrackClockTime(int64_t clock, const uint32_t* times, uint32_t count);

// Tracks laid out as count key times followed by count values. Every helper
// holds the only key of a one-key track and leaves out untouched for none.
// Linear per component (width floats per key).
void MdlTrackVector(const uint32_t* times, const float* values, uint32_t count, uint32_t width,
                    int32_t t, float* out);
// Normalised linear interpolation of quaternions (x, y, z, w).
void MdlTrackQuaternion(const uint32_t* times, const float* values, uint32_t count, int32_t t,
                        float out[4]);
// nlerp(a, b, f): the second operand's sign follows the shortest arc; the
// result is normalised by a square root when |r|^2 lies outside [0.9, 1.1],
// else by two Newton steps of the reciprocal square root from 1.
void MdlNlerp(const float a[4], const float b[4], float f, float out[4]);
// A colour track (keys ARGB words): channel bytes 0..2 truncated from the
// interpolation, byte 3 = trunc(opacity * interpolated alpha).
uint32_t MdlTrackColour(const uint32_t* times, const uint32_t* colours, uint32_t count, int32_t t,
                        float opacity);

// The colour track row (1-based) of the skeleton at t with the opacity factor;
// white with alpha trunc(opacity * 255) when the skeleton has no colour tracks,
// and the same for a row beyond its tracks (a lineage skeleton's list may be
// shorter than the one the row was bound to).
uint32_t MdlColourTrackValue(const CModelSkeleton* skel, uint32_t row, int32_t t, float opacity);

// The main sequence's time and the skeleton that holds its key frames (the
// model's own for lineage index 0 or a lineage skeleton that is missing).
int32_t MdlMainTime(const CModel* model);
const CModelSkeleton* MdlSequenceSkeleton(const CModel* model, const MdlSequence* sequence);

// The emitting flags of the model's particle clouds (one per cloud, 1 until a
// visibility track switches the cloud off), sized to the clouds on first use.
int32_t* MdlCloudEmitting(CModel* model);

// The surface passes (each only for a built model).
// Texture animations: texture transform i of graphics model 1 per secondary
// animation record i of the model's own skeleton, evaluated at the main time
// (blended with the previous sequence's time at weight w) or on the clock.
void MdlTextureAnimations(CModel* model, float weight);
// Submodel colours of graphics model 1 from the colour tracks of the main
// sequence's skeleton (or the base colour when a recolour was requested).
void MdlSubmodelColours(CModel* model);
// The four floats of a material constant record at the main time or on the
// clock, by the kinds table of its word 0 (bits 0x2, 0x4) over the model's own
// skeleton's tracks; zeros without a track.
void MdlMaterialConstantValue(const CModel* model, const MdlBinaryConst& record, float out[4]);
// Material constants of the binary materials, per submodel, by the kinds table.
void MdlMaterialConstants(CModel* model);
// Visibility tracks of the main sequence's skeleton over the geometry's object
// lists, in index order, each gated by its controlling track.
void MdlVisibility(CModel* model);
