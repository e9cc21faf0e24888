// Sequence playback: finding and starting records, the overlay blend,
// deformers, the fallback table and the advance of the sequence states.
#include "engine/model/mdlseq.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"

namespace {

// --- the fallback table (module state, interactive thread only)

struct FallbackNode : THashKeyVal<uint32_t> {
  uint32_t fallback = 0;
  THashLink<FallbackNode> link;
};

// The hash links the nodes through their own link member, so the array has to outlive the hash.
// Members are destroyed in reverse order of declaration, so with nodes declared first the hash
// goes while its nodes still exist.
struct FallbackTable {
  std::unique_ptr<FallbackNode[]> nodes;
  THashTableDeclare<FallbackNode, THashKeyVal<uint32_t>, &FallbackNode::link> hash;
};

// Null until ModelSetSequenceFallbacks makes the table; ModelSelectSequence then skips the
// fallback step.
FallbackTable* s_fallback = nullptr;

// Runs both as the exit handler and from the test seam. Deleting null does nothing, and the reset
// to null lets a second call pass and a new table be made.
void FreeFallbacks() {
  delete s_fallback;
  s_fallback = nullptr;
}

// A pair with this value is treated like no pair at all: ModelSelectSequence goes on to the first
// record.
constexpr uint32_t kNoFallback = 0xFFFFFFFF;

// --- helpers

int32_t ClampToI32(int64_t v) {
  // The clamp is done in 64 bits before the narrowing, so a sum such as 2147483647 + 1 stays at
  // 2147483647 instead of turning negative.
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

bool HasSequences(const CModel* model) { return model->m_skel && model->m_skel->IsValid(); }

// The index of the first record whose id is not below id (unsigned order).
size_t LowerBound(const CModelSkeleton* skel, uint32_t id) {
  // The binary search needs m_sequences sorted by id in ascending unsigned order, with records of
  // one id side by side. For ids 2, 5, 5, 9 the id 5 gives index 1, 6 gives 3 and 10 gives 4, the
  // table size.
  auto it = std::lower_bound(skel->m_sequences.begin(), skel->m_sequences.end(), id,
                             [](const MdlSequence& s, uint32_t v) { return s.id < v; });
  return size_t(it - skel->m_sequences.begin());
}

// The first record of the id, or null.
const MdlSequence* FindFirst(const CModelSkeleton* skel, uint32_t id) {
  // An id without a record gives the place where it would stand, which is either the table size or
  // a record of a higher id. Hence the range test first and then the comparison of the id.
  const size_t i = LowerBound(skel, id);
  return i < skel->m_sequences.size() && skel->m_sequences[i].id == id ? &skel->m_sequences[i]
                                                                       : nullptr;
}

float Clamp01(float v) { return v > 0 ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// Declared ahead because StartSequence and HandOnToChildren call each other down the tree of
// linked models.
void StartSequence(CModel* model, const MdlSequence* r, uint32_t f, unsigned depth);

// Starts the sequence id on the children that follow the model's sequence,
// down to MODEL_MAX_LINK_DEPTH levels below the model the start began on.
void HandOnToChildren(CModel* model, uint32_t sequenceId, unsigned depth) {
  // Each level down adds 1 to depth, so the recursion ends even if the links form a ring. A model
  // reached at the limit has already been started itself; it just hands nothing further on.
  if (depth >= MODEL_MAX_LINK_DEPTH) return;
  const CModelSkeleton* skel = model->m_skel;
  for (size_t i = 0; i < model->m_actionPoints.size(); ++i) {
    // Action point states and the skeleton's action points run in parallel by index. A state past
    // the end of the skeleton's list gets the key 0.
    const uint32_t key = i < skel->m_actionPoints.size() ? skel->m_actionPoints[i][0] : 0;
    // A start changes no child list: the lists are walked in place.
    for (CModel* child : model->m_actionPoints[i].children) {
      // A skipped child also cuts off the models below it, since they are reached through that
      // child's own start.
      if (!(child->m_flags & MODEL_FLAG_FOLLOW_SEQUENCE) || !HasSequences(child)) continue;
      // The child keeps the play flags of its own main state; the flags given to the parent's
      // start do not reach it.
      uint32_t flags = child->m_main.playFlags;
      if (key == MODEL_KEY_KEEP_CHILD_TIME || (child->m_flags & MODEL_FLAG_ONE_SHOT))
        flags |= MODEL_PLAY_CONTINUE;
      // The id is looked up in the child's own skeleton, fallback included, so parent and child
      // may end up on records with different ids. The record found here is then handed further
      // down by its own id.
      StartSequence(child, ModelSelectSequence(child, sequenceId), flags, depth + 1);
    }
  }
}

// Sound events take the times relative to the record's start, attachment events the absolute ones.
// The sound events of both intervals go out before the first attachment event.
void Dispatch(CModel* model, const MdlSequence* sequence, const MdlAdvance& a) {
  for (uint32_t i = 0; i < a.intervals; ++i)
    MdlEffectsSoundEvents(model, sequence, a.relative[i][0], a.relative[i][1]);
  for (uint32_t i = 0; i < a.intervals; ++i)
    MdlEffectsAttachmentEvents(model, sequence, a.absolute[i][0], a.absolute[i][1]);
}

// There is room for two intervals, the most that ModelAdvanceTime adds for one step. With start
// 1000, a step from 1200 to 1500 is stored as 200 to 500 relative and 1200 to 1500 absolute.
void AddInterval(MdlAdvance* a, int64_t start, int64_t from, int64_t to) {
  a->relative[a->intervals][0] = from - start;
  a->relative[a->intervals][1] = to - start;
  a->absolute[a->intervals][0] = from;
  a->absolute[a->intervals][1] = to;
  ++a->intervals;
}

}  // namespace

// ------------------------------------------------------------------ records

CModelSkeleton* ModelSequenceSkeleton(const CModel* model, const MdlSequence* sequence) {
  if (!sequence->lineage) return model->m_skel;
  const auto& lineage = model->m_skel->m_lineage;
  return sequence->lineage <= lineage.size() ? lineage[sequence->lineage - 1] : nullptr;
}

void ModelFindSequence(HModel model, uint32_t sequenceId, uint32_t* seqCount,
                       uint32_t* seqStartIndex) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(seqCount, "seqCount");
  ASSERTMSG(seqStartIndex, "seqStartIndex");
  const auto& sequences = m->m_skel->m_sequences;
  // For ids 2, 5, 5, 9 the id 5 answers start 1 and count 2. The missing id 6 answers count 0 with
  // start 3, so callers have to look at the count before they use the index.
  const size_t first = LowerBound(m->m_skel, sequenceId);
  size_t end = first;
  while (end < sequences.size() && sequences[end].id == sequenceId) ++end;
  *seqStartIndex = uint32_t(first);
  *seqCount = uint32_t(end - first);
}

void ModelQuerySequence(HModel model, uint32_t seqIndex, MdlSequenceQuery* data) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(data, "data");
  const auto& sequences = m->m_skel->m_sequences;
  // An empty table also comes through here, since index 0 is out of its range too; the test for
  // emptiness must therefore follow before a record is read.
  if (seqIndex >= sequences.size()) {
    CFileDisplayName display(m->m_skel->Name());
    LogMsgA(2, "Attempt to query invalid sequence %d on model %S", int(seqIndex), display.Get());
    seqIndex = 0;
  }
  // A skeleton without sequences answers zeroes.
  if (sequences.empty()) {
    *data = {0, 0, 0};
    return;
  }
  const MdlSequence& r = sequences[seqIndex];
  data->id = r.id;
  // The difference is taken in 64 bits because end minus start can pass the 32-bit range. The
  // factor turns model units into seconds: 20000 units are 0.2 s.
  data->length = float(double(int64_t(r.end) - r.start) * 0.00001);
  data->value = r.value;
}

const MdlEvent* ModelGetSequenceEvents(HModel model, uint32_t seqIndex, uint32_t* count) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(count, "count");
  const CModelSkeleton* skel = m->m_skel;
  *count = 0;
  if (seqIndex >= skel->m_sequences.size()) return nullptr;
  const MdlSequence& r = skel->m_sequences[seqIndex];
  // The sum is formed in 64 bits: in 32 bits a firstEvent of 0xFFFFFFFF with 2 events would wrap
  // to 1 and pass the test. A range reaching past the event table answers null with a count of 0.
  if (!r.eventCount || uint64_t(r.firstEvent) + r.eventCount > skel->m_events.size())
    return nullptr;
  *count = r.eventCount;
  return &skel->m_events[r.firstEvent];
}

void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(sequenceArray, "sequenceArray");
  // Ids are appended without clearing the array, and an id with several records appears once for
  // each of them.
  for (const MdlSequence& r : m->m_skel->m_sequences) sequenceArray->Add(r.id);
}

// ------------------------------------------------------------------ starting

const MdlSequence* ModelSelectSequence(const CModel* model, uint32_t sequenceId) {
  if (!HasSequences(model)) return nullptr;
  const CModelSkeleton* skel = model->m_skel;
  // 1.
  const MdlSequence* r = FindFirst(skel, sequenceId);
  // 2. The fallback table is consulted once, never for the fallback id.
  if (!r && s_fallback) {
    const FallbackNode* pair = s_fallback->hash.Find(THashKeyVal<uint32_t>(sequenceId));
    // With pairs A to B and B to C, a skeleton lacking both A and B plays its first record, even
    // if it has C.
    if (pair && pair->fallback != kNoFallback) r = FindFirst(skel, pair->fallback);
  }
  // 3.
  return r ? r : &skel->m_sequences[0];
}

void ModelStartSequence(CModel* model, const MdlSequence* r, uint32_t f) {
  StartSequence(model, r, f, 0);
}

namespace {

// Makes r the main sequence and decides what becomes of the old one, held in m_previous and
// weighted by the m_blend values. One m_previous serves both fades and overlays, so a start has to
// choose which of the two poses goes on fading. The old main state must be copied there before it
// is overwritten.
void StartSequence(CModel* model, const MdlSequence* r, uint32_t f, unsigned depth) {
  if (!r) return;
  // 1.
  if ((f & MODEL_PLAY_CONTINUE) && r == model->m_main.sequence) {
    // Just the flags change: the time, a running fade and the children stay as they are, as the
    // return comes before the hand-on.
    model->m_main.playFlags = f;
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
    return;
  }
  if (f & MODEL_PLAY_NO_BLEND) {
    // 2.
    model->m_blendScale = 0;
    // The zero duration stops a plain fade and the cleared flag stops an overlay;
    // ModelAdvanceSequences tests both, so both have to be reset.
    model->m_blendElapsed = 0;
    model->m_blendDuration = 0;
    model->m_flags &= ~MODEL_FLAG_BLEND_ACTIVE;
  } else if (model->m_flags & MODEL_FLAG_BLEND_ACTIVE) {
    // 3.
    const float w = ModelBlendEnvelope(model) * model->m_blendScale;
    // w is the share of m_previous in the pose. Below one half the main sequence dominates, so it
    // becomes the new m_previous at the share 1 - w it had: envelope 0.5 at scale 0.6 gives w 0.3
    // and a new scale of 0.7. From one half up the overlay stays and the old main state is
    // dropped.
    if (w < 0.5f) {
      model->m_previous = model->m_main;
      model->m_blendScale = 1.0f - w;
      model->m_blendDuration = ModelSecondsToUnits(w * 0.2f);
      model->m_blendFadeIn = 0;
      model->m_blendFadeOut = model->m_blendDuration;
    }
  } else if (model->m_blendElapsed >= model->m_blendDuration ||
             ModelBlendEnvelope(model) * model->m_blendScale < 0.5f) {
    // 4. A fade from the sequence that played; a restart within the first
    // half of a fade keeps the older one fading.
    model->m_previous = model->m_main;
    // With a fade-out as long as the whole blend, the old sequence starts at full weight and falls
    // evenly: 1 at elapsed 0, 0.75 at 5000 units, 0.5 at 10000.
    model->m_blendScale = 1.0f;
    model->m_blendDuration = MODEL_SEQUENCE_FADE_UNITS;
    model->m_blendFadeIn = 0;
    model->m_blendFadeOut = MODEL_SEQUENCE_FADE_UNITS;
    model->m_blendElapsed = 0;
  }
  // 5.
  model->m_main = {f, (f & MODEL_PLAY_AT_END) ? r->end : r->start, r};
  // Needed even if the time never moves afterwards, as with a frozen state, because the record
  // itself may have changed.
  model->m_flags |= MODEL_FLAG_POSE_DIRTY;
  // 6.
  HandOnToChildren(model, r->id, depth);
}

}  // namespace

void ModelPlaySequence(HModel model, uint32_t sequenceId, uint32_t playFlags) {
  CModel* m = ModelFromHandle(model);
  ModelStartSequence(m, ModelSelectSequence(m, sequenceId), playFlags);
}

// Reaches a particular one among several records of the same id, without any fallback. Following
// children still get the id, so they select a record by their own table.
void ModelPlaySequenceIndex(HModel model, uint32_t seqIndex, uint32_t playFlags) {
  CModel* m = ModelFromHandle(model);
  if (!HasSequences(m)) return;
  ASSERTMSG(seqIndex < m->m_skel->m_sequences.size(), "seqIndex < m_skel->m_seqCount");
  ModelStartSequence(m, &m->m_skel->m_sequences[seqIndex], playFlags);
}

void ModelBlendSequence(HModel model, uint32_t seqIndex, float startOffset, float blendTime,
                        float fadeIn, float fadeOut, float blendRatio) {
  CModel* m = ModelFromHandle(model);
  const int32_t s0 = ModelSecondsToUnits(startOffset);
  const int32_t d = ModelSecondsToUnits(blendTime);
  const int32_t fi = ModelSecondsToUnits(fadeIn);
  const int32_t fo = ModelSecondsToUnits(fadeOut);
  // 1.
  ASSERTMSG(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
  // 2.
  if (!HasSequences(m)) return;
  // Ramps that do not overlap are what ModelBlendEnvelope relies on, as it tests the fade-in
  // before the fade-out. The sum is taken in 64 bits so that two long ramps cannot overflow.
  ASSERTMSG(int64_t(fi) + fo <= d && fi >= 0 && fo >= 0, "rampInTime+rampOutTime<=blendTime");
  // 3.
  if (m->m_flags & MODEL_FLAG_BLEND_ACTIVE) return;
  // 4. The start offset stays within the record.
  ASSERTMSG(seqIndex < m->m_skel->m_sequences.size(), "seqIndex < m_skel->m_seqCount");
  // From here on a fade still running from an earlier start is replaced, because the overlay uses
  // the same m_previous and blend values.
  const MdlSequence* r = &m->m_skel->m_sequences[seqIndex];
  // For a record from 1000 to 5000, an offset of 9000 units gives 5000 and one of -500 gives 1000.
  const int64_t time =
      std::max<int64_t>(r->start, std::min<int64_t>(int64_t(r->start) + s0, r->end));
  // Play flags of 0 let the overlay loop if its record has a loop span; how long it is seen
  // depends on the blend duration and not on the record's length.
  m->m_previous = {0, int32_t(time), r};
  m->m_blendElapsed = 0;
  m->m_blendScale = blendRatio;
  m->m_blendDuration = d;
  m->m_blendFadeIn = fi;
  m->m_blendFadeOut = fo;
  m->m_flags |= MODEL_FLAG_BLEND_ACTIVE | MODEL_FLAG_POSE_DIRTY;
  // 5.
  HandOnToChildren(m, r->id, 0);
}

// ------------------------------------------------------------------ deformers

void ModelAddDeformers(CModel* model, const MdlSequence* r, uint32_t subId, float weight,
                       uint32_t playFlags) {
  // 1.
  if (!HasSequences(model) || !r) return;
  weight = Clamp01(weight);
  // 2. Playing already: restart.
  bool found = false;
  // One record can drive several bones, so the search does not stop at the first match. Running
  // entries keep their weight; ModelSetSequenceWeight changes it.
  for (MdlDeformerState& entry : model->m_deformers) {
    if (entry.sequence != r) continue;
    found = true;
    entry.playFlags = playFlags;
    if (!(playFlags & MODEL_PLAY_CONTINUE)) entry.time = r->start;
  }
  if (found) {
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
    return;
  }
  // 3.
  const CModelSkeleton* skel = ModelSequenceSkeleton(model, r);
  const MdlDeformer* entry = nullptr;
  if (skel) {
    auto it = std::lower_bound(skel->m_deformers.begin(), skel->m_deformers.end(),
                               std::pair<uint32_t, uint32_t>(r->id, subId),
                               [](const MdlDeformer& d, const std::pair<uint32_t, uint32_t>& k) {
                                 return d.sequenceId != k.first ? d.sequenceId < k.first
                                                                : d.subId < k.second;
                               });
    // The search stops at the first sub id not below the one asked for, and just the sequence id
    // is compared here. With entries (7,2) and (7,5), asking for (7,0) gives (7,2); asking for
    // (7,6) gives nothing. The sub id stored below is therefore the one found, not the one asked
    // for.
    if (it != skel->m_deformers.end() && it->sequenceId == r->id) entry = &*it;
  }
  if (!entry) {
    CFileDisplayName display(model->m_skel->Name());
    LogMsg(0, u"model %s has no deformers for sequence 0x%x:%d", display.Get(), r->id, int(subId));
    return;
  }
  // Bone numbers count from 1; one that names no bone of the model is damaged
  // data and drives nothing.
  const size_t boneCount = model->m_skel->m_bones.size();
  for (uint32_t i = 0; i < entry->count; ++i) {
    // The bone list lies in the skeleton's word table; a list running past its end is cut short
    // there, and the bones before that point still get their entries.
    if (uint64_t(entry->bones) + i >= skel->m_words.size()) break;
    const uint32_t bone = *skel->Words(entry->bones + i);
    if (bone == 0 || bone > boneCount) continue;
    model->m_deformers.push_back({playFlags, r->start, r, bone - 1, weight, entry->subId});
  }
  // Stable: deformers of one bone apply in the order they were started.
  std::stable_sort(
      model->m_deformers.begin(), model->m_deformers.end(),
      [](const MdlDeformerState& a, const MdlDeformerState& b) { return a.bone < b.bone; });
  model->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

void ModelPlayDeformer(HModel model, uint32_t sequenceId, float weight, uint32_t playFlags) {
  CModel* m = ModelFromHandle(model);
  // An exact lookup without the fallback table: an id the skeleton lacks is logged and nothing
  // plays, unlike ModelPlaySequence.
  const MdlSequence* r = FindFirst(m->m_skel, sequenceId);
  if (!r) {
    CFileDisplayName display(m->m_skel->Name());
    LogMsg(0, u"model %s has no deformers for sequence 0x%x", display.Get(), sequenceId);
    return;
  }
  // Sub id 0 stands below or at any other, so the search finds the record's entry with the lowest
  // sub id.
  ModelAddDeformers(m, r, 0, weight, playFlags);
}

void ModelSetDeformerPosition(HModel model, uint32_t sequenceId, float fraction) {
  CModel* m = ModelFromHandle(model);
  if (!HasSequences(m)) return;
  const MdlSequence* r = FindFirst(m->m_skel, sequenceId);
  if (!r) return;
  const double f = Clamp01(fraction);
  // For a record from 1000 to 5000 the fraction 0.25 gives 1000 + 1000 = 2000. The product is
  // formed in double because a float cannot hold large unit counts exactly.
  const int64_t time = int64_t(r->start) + int64_t(f * double(int64_t(r->end) - r->start));
  for (MdlDeformerState& entry : m->m_deformers)
    if (entry.sequence == r) entry.time = ClampToI32(time);
  m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

void ModelSetSequenceWeight(HModel model, uint32_t sequenceId, float weight) {
  CModel* m = ModelFromHandle(model);
  if (!HasSequences(m)) return;
  const MdlSequence* r = FindFirst(m->m_skel, sequenceId);
  if (!r) return;
  const float w = float(Clamp01(weight));
  // Reaches just the entries running now; a deformer started later takes the weight given to its
  // own start.
  for (MdlDeformerState& entry : m->m_deformers)
    if (entry.sequence == r) entry.weight = w;
  m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

void ModelStopDeformer(HModel model, uint32_t sequenceId) {
  CModel* m = ModelFromHandle(model);
  if (!HasSequences(m)) return;
  const MdlSequence* r = FindFirst(m->m_skel, sequenceId);
  if (!r) return;
  // Removes the record's entries on all bones at once. The others keep their order, so the list
  // stays sorted by bone without a new sort.
  std::erase_if(m->m_deformers, [r](const MdlDeformerState& e) { return e.sequence == r; });
  m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

void ModelSetSequenceFallbacks(uint32_t pairCount, const uint32_t (*pairs)[2]) {
  ASSERTMSG(!s_fallback, "!s_fallback");
  ASSERTMSG(pairs || !pairCount, "pairs");
  s_fallback = new FallbackTable;
  static bool s_registered = false;
  // Tests can free the table and set another, so this flag keeps the exit handler from being
  // registered again.
  if (!s_registered) {
    s_registered = true;
    std::atexit(FreeFallbacks);
  }
  // The array gets its full size before the first Add and never grows, since the hash links the
  // nodes in place and a move would break those links.
  s_fallback->nodes = std::make_unique<FallbackNode[]>(pairCount);
  for (uint32_t i = 0; i < pairCount; ++i) {
    FallbackNode& node = s_fallback->nodes[i];
    node.m_value = pairs[i][0];
    node.fallback = pairs[i][1];
    s_fallback->hash.Add(&node);
  }
}

void ModelClearSequenceFallbacksForTest() { FreeFallbacks(); }

namespace {

// Updates the entry of the id or appends one, so an id stands at most once in a model's list.
// Unlike HandOnToChildren it goes to the linked children whatever their flags, with or without
// sequences.
void SetSequenceValue(CModel* model, uint32_t sequenceId, float value, unsigned depth) {
  bool found = false;
  for (auto& [id, v] : model->m_sequenceValues)
    if (id == sequenceId) {
      v = value;
      found = true;
    }
  if (!found) model->m_sequenceValues.push_back({sequenceId, value});
  // Tested after the value is stored, so models at the last level still receive it. The limit also
  // ends the recursion if links form a ring.
  if (depth >= MODEL_MAX_LINK_DEPTH) return;
  for (MdlActionPointState& point : model->m_actionPoints)
    for (CModel* child : point.children) SetSequenceValue(child, sequenceId, value, depth + 1);
}

}  // namespace

void ModelSetSequenceValue(HModel model, uint32_t sequenceId, float value) {
  SetSequenceValue(ModelFromHandle(model), sequenceId, value, 0);
}

float ModelGetSequenceValue(HModel model, uint32_t sequenceId) {
  for (const auto& [id, v] : ModelFromHandle(model)->m_sequenceValues)
    if (id == sequenceId) return v;
  // An unset id and one set to 0 give the same answer.
  return 0.0f;
}

// ------------------------------------------------------------------ the advance

MdlAdvance ModelAdvanceTime(uint32_t playFlags, int32_t* time, const MdlSequence* sequence,
                            int32_t dt) {
  MdlAdvance a;
  // loopStart counts from the record's start, unlike start and end, which are absolute times. The
  // 64-bit copies keep the sums and differences below from overflowing.
  const int64_t s = sequence->start, e = sequence->end, l = sequence->loopStart;
  // 1.
  if (playFlags & MODEL_PLAY_FROZEN) {
    // Reports movement although the time stands still, which keeps a frozen deformer in the list:
    // ModelAdvanceSequences drops entries that did not move. A zero-length record reports none.
    a.moved = s != e;
    return a;
  }
  // 2. In 64 bits: old + dt may pass the 32-bit range.
  const int64_t old = *time;
  const int64_t next = old + dt;
  // 3.
  if (s <= next && next < e) {
    *time = int32_t(next);
    // The usual case: the step ends inside the record, so one interval from the old to the new
    // time covers it.
    AddInterval(&a, s, old, next);
    a.moved = true;
    return a;
  }
  // 4. A zero-length sequence stays at its one time.
  if (s == e) {
    *time = int32_t(s);
    // Nothing moved and no interval was passed, so no events are sent and a deformer on such a
    // record leaves the list at its first advance.
    return a;
  }
  // 5. Play once, also for a record whose loop start leaves no loop span.
  const int64_t p = s + l;
  // Without a loop span the modulo further down would divide by zero or work on a negative span,
  // so such records are sorted out here.
  if ((playFlags & MODEL_PLAY_ONCE) || l < 0 || p >= e) {
    *time = int32_t(e);
    // Already held at the end: reporting no movement stops the last events from repeating and lets
    // a finished deformer be removed.
    if (old >= e) return a;
    AddInterval(&a, s, old, e);
    a.moved = true;
    return a;
  }
  // 6. Looping over [P, E). A time that lands on E exactly stays there for
  // this frame, and only [old, E) was passed: the loop span's events come
  // when the next frame wraps (as [P, current) then), not twice.
  const int64_t span = e - p;
  // With start 0, end 1000 and loopStart 200 the span is 800. A step of 100 from 950 gives next
  // 1050 and current 200 + 850 % 800 = 250, with intervals [950, 1000) and [200, 250). A step of
  // 1700 also lands on 250 with the same two intervals: events of whole loops skipped in one step
  // are not repeated.
  int64_t current = e;
  if (next > e)
    current = p + (next - p) % span;
  else if (next < p)
    current = e - (e - next) % span;
  *time = int32_t(current);
  AddInterval(&a, s, old, e);
  if (next != e) AddInterval(&a, s, p, current);
  a.moved = true;
  return a;
}

bool ModelAdvanceState(CModel* model, uint32_t playFlags, int32_t* time,
                       const MdlSequence* sequence, int32_t dt) {
  // A state may hold no record, for instance before the first start; it then counts as not moved.
  if (!sequence) return false;
  const MdlAdvance a = ModelAdvanceTime(playFlags, time, sequence, dt);
  // The new time is already stored when the events go out.
  Dispatch(model, sequence, a);
  return a.moved;
}

// A trapezoid over the elapsed time. With duration 10000, fade-in 2000 and fade-out 4000, elapsed
// 500 gives 0.25, 3000 gives 1 and 9000 gives 1 - 3000 / 4000 = 0.25. The tests for ramps above 0
// keep the divisions from a zero divisor.
float ModelBlendEnvelope(const CModel* model) {
  const int32_t e = model->m_blendElapsed, d = model->m_blendDuration;
  const int32_t fi = model->m_blendFadeIn, fo = model->m_blendFadeOut;
  if (e < fi && fi > 0) return 1.0f - float(int64_t(fi) - e) / float(fi);
  if (int64_t(e) > int64_t(d) - fo && fo > 0)
    return 1.0f - float(int64_t(e) - (int64_t(d) - fo)) / float(fo);
  return 1.0f;
}

namespace {

// Adds dt to the blend's elapsed time; true while 0 < elapsed < duration.
bool BlendRuns(CModel* model, int32_t dt) {
  const int64_t elapsed = int64_t(model->m_blendElapsed) + dt;
  model->m_blendElapsed = ClampToI32(elapsed);
  // The unclamped sum is compared, so the answer does not depend on the clamp of the stored value.
  return elapsed > 0 && elapsed < model->m_blendDuration;
}

void AdvancePrevious(CModel* model, int32_t dt) {
  // The outgoing sequence runs on under its own play flags, and its events are sent while it
  // fades.
  MdlSequenceState& p = model->m_previous;
  if (ModelAdvanceState(model, p.playFlags, &p.time, p.sequence, dt))
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

}  // namespace

// The main state moves first, because the loop-point mix below is computed from its new time. The
// weight w stays 0 unless an overlay, a fade or that mix sets it.
float ModelAdvanceSequences(CModel* model, int32_t dt) {
  float w = 0;
  MdlSequenceState& main = model->m_main;
  // 1.
  if (ModelAdvanceState(model, main.playFlags, &main.time, main.sequence, dt))
    model->m_flags |= MODEL_FLAG_POSE_DIRTY;
  // 2. An overlay of ModelBlendSequence.
  if (model->m_flags & MODEL_FLAG_BLEND_ACTIVE) {
    if (BlendRuns(model, dt)) {
      w = ModelBlendEnvelope(model) * model->m_blendScale;
      AdvancePrevious(model, dt);
    } else {
      // The duration must be zeroed along with the flag: step 3 still runs in this call and would
      // otherwise take the ended overlay for a fade and add dt a second time.
      model->m_blendElapsed = 0;
      model->m_blendDuration = 0;
      model->m_flags &= ~MODEL_FLAG_BLEND_ACTIVE;
      w = 0;
    }
  }
  // 3.
  if (!(model->m_flags & MODEL_FLAG_BLEND_ACTIVE)) {
    if (model->m_blendDuration != 0) {
      // The fade from the previous sequence.
      if (BlendRuns(model, dt)) {
        w = ModelBlendEnvelope(model) * model->m_blendScale;
        AdvancePrevious(model, dt);
      } else {
        // A zero duration marks the fade as over, so from the next advance on the loop-point mix
        // can apply.
        model->m_blendDuration = 0;
        model->m_blendElapsed = 0;
      }
    } else if (const MdlSequence* r = main.sequence;
               r && !(main.playFlags & (MODEL_PLAY_NO_BLEND | MODEL_PLAY_ONCE)) &&
               r->loopStart == 0 && int64_t(r->end) - r->start > MODEL_SEQUENCE_FADE_UNITS) {
      // The loop-point cross-fade: an even mix of the last and the first
      // frame at the loop point, falling to the plain main pose 0.1 s on
      // either side. The frozen other end is not advanced.
      const int64_t fromStart = int64_t(main.time) - r->start;
      // The record is longer than 20000 units, so the two distances add up to more than that and
      // at most one of them is below 10000.
      const int64_t toEnd = int64_t(r->end) - main.time;
      if (fromStart < MODEL_SEQUENCE_FADE_UNITS / 2) {
        model->m_previous = {main.playFlags, r->end, r};
        // The weight comes from w directly here, not from the envelope times the scale.
        model->m_blendScale = 0;
        // Right at the start the weight is 0.5, 4000 units later 0.5 - 0.2 = 0.3, and at 10000
        // units it reaches 0.
        w = 0.5f - float(fromStart) / 20000.0f;
      } else if (toEnd < MODEL_SEQUENCE_FADE_UNITS / 2) {
        model->m_previous = {main.playFlags, r->start, r};
        model->m_blendScale = 0;
        w = 0.5f - float(toEnd) / 20000.0f;
      }
    }
  }
  // 4. An entry that did not move has ended and leaves at once.
  for (size_t i = 0; i < model->m_deformers.size();) {
    MdlDeformerState& entry = model->m_deformers[i];
    if (ModelAdvanceState(model, entry.playFlags, &entry.time, entry.sequence, dt)) {
      model->m_flags |= MODEL_FLAG_POSE_DIRTY;
      ++i;
    } else {
      // The next entry moves into place i, so i is not raised here, and the reference to the entry
      // must not be used after this. Erasing keeps the order by bone.
      model->m_deformers.erase(model->m_deformers.begin() + ptrdiff_t(i));
    }
  }
  // 5.
  model->m_blendWeight = w;
  return w;
}

// A sequence started since the last ModelAdvanceSequences is not yet reflected in this value.
float ModelGetBlendWeight(const CModel* model) { return model->m_blendWeight; }
