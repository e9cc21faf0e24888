// Sequence playback: the sequence records of a model's skeleton, finding and
// starting them, the overlay blend, deformer sequences on single bones, the
// fallback table of sequence ids, and the advance of a model's sequence states
// by the time elapsed since its previous render (loop and hold rules, event
// intervals, the blend weight of the previous sequence). Interactive thread
// only; all times are model units (mdlclock.h).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/model/mdlobject.h"

class CModel;
class CModelSkeleton;
struct MdlEvent;
struct MdlSequence;
struct MdlSequenceState;

// Play flags (one word per sequence state).
enum : uint32_t {
  MODEL_PLAY_AT_END = 0x1,     // start at the end time
  MODEL_PLAY_NO_BLEND = 0x2,   // no fade from the previous sequence, no loop-point cross-fade
  MODEL_PLAY_ONCE = 0x4,       // stop at the end time
  MODEL_PLAY_FROZEN = 0x8,     // the time never advances
  MODEL_PLAY_CONTINUE = 0x10,  // already the main record: keep its time, take the flags
};

// Model flag: an overlay of ModelBlendSequence is active.
constexpr uint32_t MODEL_FLAG_BLEND_ACTIVE = 0x10000;

// The fade from the previous sequence that a start begins: 0.2 s.
constexpr int32_t MODEL_SEQUENCE_FADE_UNITS = 20000;

// The key of the action point whose children keep their own sequence time.
constexpr uint32_t MODEL_KEY_KEEP_CHILD_TIME = 36543;

// --- the operations on models

// The number of records with the id and the index of the first.
void ModelFindSequence(HModel model, uint32_t sequenceId, uint32_t* seqCount,
                       uint32_t* seqStartIndex);
struct MdlSequenceQuery {
  uint32_t id;
  float length;  // seconds
  float value;
};
// An index at or above the count logs and uses index 0; without sequences the
// data are zero.
void ModelQuerySequence(HModel model, uint32_t seqIndex, MdlSequenceQuery* data);
// The record's events and their count (none for an index beyond the table).
// The events belong to the skeleton: valid until the model is closed or its
// composite geometry is rebuilt.
const MdlEvent* ModelGetSequenceEvents(HModel model, uint32_t seqIndex, uint32_t* count);
// Appends every record's id in table order.
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray);
void ModelPlaySequence(HModel model, uint32_t sequenceId, uint32_t playFlags);
void ModelPlaySequenceIndex(HModel model, uint32_t seqIndex, uint32_t playFlags);
// Times in seconds; 0 < ratio <= 1, fadeIn + fadeOut <= blendTime.
void ModelBlendSequence(HModel model, uint32_t seqIndex, float startOffset, float blendTime,
                        float fadeIn, float fadeOut, float blendRatio);
void ModelPlayDeformer(HModel model, uint32_t sequenceId, float weight, uint32_t playFlags);
void ModelSetDeformerPosition(HModel model, uint32_t sequenceId, float fraction);
void ModelStopDeformer(HModel model, uint32_t sequenceId);
// Changes a running deformer layer's weight: sets the weight, clamped to 0..1
// (NaN as 0), of every deformer entry of the id's first record.
void ModelSetSequenceWeight(HModel model, uint32_t sequenceId, float weight);
// Pairs {sequence id, fallback id} (fallback 0xFFFFFFFF: none). Once per
// program; the table is freed at exit.
void ModelSetSequenceFallbacks(uint32_t pairCount, const uint32_t (*pairs)[2]);
// Test seam: frees the table, so that a test can make its own.
void ModelClearSequenceFallbacksForTest();
// A value kept by sequence id on the model and handed to the models linked
// below it at the time of the call (down to MODEL_MAX_LINK_DEPTH levels).
// Only ModelGetSequenceValue reads it (0 when unset).
void ModelSetSequenceValue(HModel model, uint32_t sequenceId, float value);
float ModelGetSequenceValue(HModel model, uint32_t sequenceId);

// --- for the model system's own modules

// One deformer entry: a sequence state on one bone (0-based) at a weight
// (0..1), with the sub id of the deformer table entry that made it. The list
// is sorted by bone index; entries of one bone keep the order they were
// started in.
struct MdlDeformerState {
  uint32_t playFlags = 0;
  int32_t time = 0;
  const MdlSequence* sequence = nullptr;
  uint32_t bone = 0;
  float weight = 0;
  uint32_t subId = 0;
};

// The skeleton that holds the record's key frames and deformer table: the
// model's own for lineage index 0, else lineage skeleton n (counted from 1);
// null when the index names none.
CModelSkeleton* ModelSequenceSkeleton(const CModel* model, const MdlSequence* sequence);
// The record that ModelPlaySequence selects for the id: the first of the id,
// else the first of its fallback (looked up once), else the first record;
// null without sequences.
const MdlSequence* ModelSelectSequence(const CModel* model, uint32_t sequenceId);
// Starts a record (main state, fade, hand-on to following children).
void ModelStartSequence(CModel* model, const MdlSequence* sequence, uint32_t playFlags);
// Adds or restarts the deformer entries of the record's deformer table entry
// (sequence id, sub id).
void ModelAddDeformers(CModel* model, const MdlSequence* sequence, uint32_t subId, float weight,
                       uint32_t playFlags);

// The result of advancing one state: whether it moved, and the intervals
// passed, each [from, to): sound events on sequence-relative times (minus the
// start), attachment events on absolute times. Looping gives two of each.
struct MdlAdvance {
  bool moved = false;
  uint32_t intervals = 0;
  int64_t relative[2][2] = {};
  int64_t absolute[2][2] = {};
};
// Advances {flags, time} of a record by dt (no dispatch).
MdlAdvance ModelAdvanceTime(uint32_t playFlags, int32_t* time, const MdlSequence* sequence,
                            int32_t dt);
// Advances one state of the model and dispatches its intervals' events.
bool ModelAdvanceState(CModel* model, uint32_t playFlags, int32_t* time,
                       const MdlSequence* sequence, int32_t dt);
// Advances the main and previous states and the deformers by dt; sets pose
// dirty when anything moved; returns (and keeps in m_blendWeight) the weight
// of the previous sequence in the pose.
float ModelAdvanceSequences(CModel* model, int32_t dt);
// The blend envelope of the model's blend values (0..1).
float ModelBlendEnvelope(const CModel* model);
// The weight the last advance returned.
float ModelGetBlendWeight(const CModel* model);

// The event dispatch of the advance (mdleffects): sound events of the record
// on the sequence-relative interval [from, to), attachment events on the
// absolute interval [from, to). Intervals are 64-bit, since a time minus a
// start can pass the 32-bit range; an empty one (from >= to) has no events.
void MdlEffectsSoundEvents(CModel* model, const MdlSequence* sequence, int64_t from, int64_t to);
void MdlEffectsAttachmentEvents(CModel* model, const MdlSequence* sequence, int64_t from,
                                int64_t to);
