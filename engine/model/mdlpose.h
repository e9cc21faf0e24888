// The skeleton pose: every bone of the model's skeleton, in skeleton order, is
// evaluated at the current sequence times, mixed with the previous sequence
// or the bone's deformers, built on world transform stack 2 (the stack code of
// each bone returns the stack to its parent's matrix) and stored as a world
// transform slot of the graphics models. Lights, action points with their
// linked models, and particle and streak emitters that hang on the bones are
// placed on the way. Interactive thread only.
#pragma once

#include <cstdint>

class CModel;
class CModelSkeleton;
struct MdlBone;

// Bone flags.
enum : uint32_t {
  MDL_BONE_STACK_CODE = 0xFF,
  MDL_BONE_ACTION_POINT_SHIFT = 8,
  MDL_BONE_ACTION_POINT_MASK = 0x1F,
  MDL_BONE_LIGHT = 0x4000000,
  MDL_BONE_NO_SLOT = 0x10000000,
  MDL_BONE_BILLBOARD = 0x40000000,
  MDL_BONE_BILLBOARD_CYLINDRICAL = 0x80000000,
};

// Cloud flag: the cloud's emitters are expressed against the geometry's root
// slot instead of slot 0.
constexpr uint32_t MDL_CLOUD_FLAG_ROOT_SLOT = 0x80000000;

// Streak emitter records (84 bytes as 21 words): word 0 the flags (0x8: the
// colour follows the sequence), word 1 the streak, word 2 the emitter's index
// in the streak, words 3 and 4 the action points A and B, words 5..7 the base
// position and 8..10 the base direction; 17..19 the streak parameters, 20 the
// colour key.
enum : uint32_t {
  MDL_STREAK_EMITTER_WORD_A = 3,
  MDL_STREAK_EMITTER_WORD_B = 4,
  MDL_STREAK_EMITTER_WORD_POSITION = 5,
  MDL_STREAK_EMITTER_WORD_DIRECTION = 8,
};
// The model's streak emitter state (7 words): the colour row, then the posed
// position and direction (floats) that the pose writes.
enum : uint32_t {
  MDL_STREAK_STATE_ROW = 0,
  MDL_STREAK_STATE_POSITION = 1,
  MDL_STREAK_STATE_DIRECTION = 4,
};

// The rows of the matrix of the unit quaternion (x, y, z, w) with the
// translation t in the fourth column.
void MdlQuaternionRows(const float q[4], const float t[3], float rows[3][4]);

// Poses the model with the previous sequence at weight w (0: the main
// sequence alone). The top of world stack 2 is the model's placement (for a
// linked model, the transform its parent gave it); the stack's depth and top
// are the same afterwards. Ends with the texture animations. Only slots below
// the geometry's world slot count are stored; bones beyond still serve as
// parents.
void MdlPose(CModel* model, float weight);

// The bone's MDL_BONE_TIMES_* bits from its key times in the skeleton's words
// (the loader stores them in MdlBone::sharedTimes; the keys never change after).
uint32_t MdlBoneSharedTimes(const CModelSkeleton* skel, const MdlBone& bone);

// The number of world transform slots the model's geometry has.
uint32_t MdlPoseSlotCount(const CModel* model);
