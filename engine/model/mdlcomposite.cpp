// Composite models: creation from a private skeleton copy, the rebuild from
// combined geometry files with the action point states carried over.
#include "engine/model/mdlcomposite.h"

#include <functional>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlseq.h"

namespace {

constexpr uint32_t kDetailFadeInPending = 0x10;
constexpr uint32_t kDetailKeep = 0x8FFFFFF9;

void CopyNames(MdlStringList* dst, const MdlStringList& src) {
  dst->Clear();
  for (unsigned i = 0; i < src.m_chars.Count(); ++i) dst->m_chars.Push(src.m_chars[i]);
  for (unsigned i = 0; i < src.m_starts.Count(); ++i) dst->m_starts.Push(src.m_starts[i]);
}

// The loaded contents of src into the empty copy (not its lineage or parent).
// The copy owns its arrays: combining rewrites them, which must never reach
// the file skeleton that other models share.
void CopyContents(CModelSkeleton* dst, const CModelSkeleton* src) {
  dst->m_skeletonFlags = src->m_skeletonFlags;
  dst->m_fileFlags = src->m_fileFlags;
  dst->m_modelSignature = src->m_modelSignature;
  dst->m_visSignature = src->m_visSignature;
  dst->m_classFlags = src->m_classFlags;
  for (unsigned i = 0; i < 3; ++i) dst->m_cylinders[i] = src->m_cylinders[i];
  dst->m_linkId = src->m_linkId;
  dst->m_scale = src->m_scale;
  dst->m_impostorDistance = src->m_impostorDistance;
  dst->m_finalPops = src->m_finalPops;
  dst->m_boneWord = src->m_boneWord;
  dst->m_secondaryWord = src->m_secondaryWord;
  dst->m_words = src->m_words;
  dst->m_sequences = src->m_sequences;
  dst->m_events = src->m_events;
  dst->m_soundSequences = src->m_soundSequences;
  dst->m_soundBodies = src->m_soundBodies;
  dst->m_keyTable = src->m_keyTable;
  dst->m_bones = src->m_bones;
  dst->m_visTracks = src->m_visTracks;
  dst->m_secondaries = src->m_secondaries;
  dst->m_colourTracks = src->m_colourTracks;
  dst->m_cloudScales = src->m_cloudScales;
  dst->m_scalarTracks = src->m_scalarTracks;
  dst->m_byteTracks = src->m_byteTracks;
  dst->m_vectorTracks = src->m_vectorTracks;
  dst->m_deformers = src->m_deformers;
  dst->m_attachments = src->m_attachments;
  dst->m_actionPoints = src->m_actionPoints;
  CopyNames(&dst->m_soundNames, src->m_soundNames);
  CopyNames(&dst->m_lineageNames, src->m_lineageNames);
  CopyNames(&dst->m_attachmentNames, src->m_attachmentNames);
}

// Fills copy (empty, parent none) from parent and gives it copies of the
// parent's lineage; every parent gains an instance.
void FillCopy(CModelSkeleton* copy, CModelSkeleton* parent) {
  ASSERTMSG(!parent->m_parent, "!m_parent");
  ModelDataAddInstance(parent);
  copy->m_parent = parent;
  CopyContents(copy, parent);
  for (CModelSkeleton* lineage : parent->m_lineage) {
    ASSERTMSG(lineage, "m_lineage[i]");
    ASSERTMSG(!lineage->m_parent, "!m_lineage[i]->m_parent");
    CModelSkeleton* lineageCopy = new CModelSkeleton(lineage->Name());
    ModelDataAddInstance(lineageCopy);
    ModelDataAddInstance(lineage);
    lineageCopy->m_parent = lineage;
    CopyContents(lineageCopy, lineage);
    copy->m_lineage.push_back(lineageCopy);
  }
}

struct SavedDeformer {
  size_t record;
  uint32_t subId;
  float weight;
  uint32_t playFlags;
};

constexpr size_t kNoRecord = ~size_t(0);

size_t RecordIndex(const CModelSkeleton* skel, const MdlSequence* sequence) {
  if (!sequence || skel->m_sequences.empty()) return kNoRecord;
  const MdlSequence* first = skel->m_sequences.data();
  const std::less<const MdlSequence*> before;
  if (before(sequence, first) || !before(sequence, first + skel->m_sequences.size()))
    return kNoRecord;
  return size_t(sequence - first);
}

const MdlSequence* Record(const CModelSkeleton* skel, size_t index) {
  return index < skel->m_sequences.size() ? &skel->m_sequences[index] : nullptr;
}

}  // namespace

HModel ModelCreateComposite(const wchar* skelFileName, const float* position, uint32_t flags,
                            const HGrTexture* blitTextures) {
  ASSERTMSG(skelFileName, "skelFileName");
  CModelSkeleton* file = nullptr;
  ModelLoadData(skelFileName, nullptr, &file, nullptr);
  CModelSkeleton* copy = new CModelSkeleton(skelFileName);
  FillCopy(copy, file);
  CModelGeometry* geom = new CModelGeometry(u"");
  return ModelCreateFromData(copy, geom, position, flags | MODEL_CREATE_NO_IMPOSTOR, blitTextures);
}

bool ModelIsComposite(HModel model) {
  const CModelSkeleton* skel = ModelFromHandle(model)->m_skel;
  return skel->m_parent &&
         ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !skel->IsValid());
}

void ModelSetCompositeGeometry(HModel model, uint32_t geomCount, const wchar* const* geomFileNames,
                               uint32_t* results) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(geomCount, "geomCount");
  ASSERTMSG(geomFileNames, "geomFileNames");
  CModelSkeleton* skel = m->m_skel;
  ASSERTMSG((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !skel->IsValid(),
            "(m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !m_skel->IsValid()");
  ASSERTMSG(skel->m_parent, "m_parent");
  // The sets, the graphics model and every part.
  ModelFreeBuild(m);
  // Keep the action point states (keys and children) and the deformers.
  std::vector<uint32_t> oldKeys;
  for (const auto& point : skel->m_actionPoints) oldKeys.push_back(point[0]);
  std::vector<MdlActionPointState> oldStates = std::move(m->m_actionPoints);
  m->m_actionPoints.clear();
  // The deformers, and the sequence states by record index: the refresh
  // below replaces the records they point to.
  std::vector<SavedDeformer> deformers;
  for (const MdlDeformerState& d : m->m_deformers)
    deformers.push_back({RecordIndex(skel, d.sequence), d.subId, d.weight, d.playFlags});
  m->m_deformers.clear();
  const size_t mainIndex = RecordIndex(skel, m->m_main.sequence);
  const size_t previousIndex = RecordIndex(skel, m->m_previous.sequence);
  // A fresh copy of the file skeleton and its lineage.
  CModelSkeleton* parent = skel->m_parent;
  ModelDataAddInstance(parent);  // kept across the clear
  skel->Clear();
  FillCopy(skel, parent);
  ModelDataReleaseInstance(parent, false);
  CModelGeometry* geom = m->m_geom;
  geom->Clear();
  if (m->m_detailState & kDetailFadeInPending)
    m->m_flags &= ~uint32_t(MODEL_CREATE_NO_TEXTURE_WAIT);
  m->m_detailState = (m->m_detailState & kDetailKeep) | 1;
  if (m->m_flags & MODEL_CREATE_NO_BLIT_TEXTURES)
    geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_COMPOSITE;
  // The parts.
  std::vector<CModelGeometry*> parts(geomCount, nullptr);
  bool drawable = skel->IsValid();
  for (uint32_t i = 0; i < geomCount; ++i) {
    ModelLoadData(geomFileNames[i], &parts[i], nullptr, nullptr);
    ModelDataAddInstance(parts[i]);
    drawable = drawable && parts[i]->HasContent();
  }
  for (const CModelSkeleton* lineage : skel->m_lineage) drawable = drawable && lineage->IsValid();
  if (drawable) {
    std::vector<uint32_t> scratch(geomCount, 0);
    MdlCombineGeometry(geom, geomCount, parts.data(), skel, m->m_blitTextures,
                       results ? results : scratch.data());
  }
  for (CModelGeometry* part : parts) ModelDataReleaseInstance(part, false);
  // The rebuild.
  ModelBuild(m);
  if (m->m_grModel) GrModelSetLayer(m->m_grModel, 1);
  if (m->m_grEffectModel) GrModelSetLayer(m->m_grEffectModel, 1);
  // New states; the children of keys the skeleton still has move over.
  m->m_actionPoints.clear();
  m->m_actionPoints.resize(skel->m_actionPoints.size());
  for (size_t old = 0; old < oldStates.size(); ++old) {
    for (size_t k = 0; k < skel->m_actionPoints.size(); ++k) {
      if (skel->m_actionPoints[k][0] != oldKeys[old]) continue;
      MdlActionPointState& target = m->m_actionPoints[k];
      if (!target.children.empty()) break;  // the first old state of the key wins
      target = std::move(oldStates[old]);
      target.enabled = 1;
      oldStates[old].children.clear();
      break;
    }
  }
  // Children of keys the skeleton lost are released.
  for (MdlActionPointState& state : oldStates) {
    for (CModel* child : state.children) {
      child->m_flags &= ~uint32_t(MODEL_FLAG_LINKED);
      ASSERT(m->m_linkCount);
      --m->m_linkCount;
      child->Release();
    }
  }
  // The states point into the refreshed table; the saved deformers start
  // again in their order, each with the sub id that made it.
  m->m_main.sequence = Record(skel, mainIndex);
  m->m_previous.sequence = Record(skel, previousIndex);
  if (!m->m_main.sequence && skel->IsValid())
    m->m_main = {0, skel->m_sequences[0].start, &skel->m_sequences[0]};
  for (size_t i = 0; i < deformers.size(); ++i) {
    const SavedDeformer& d = deformers[i];
    bool seen = false;  // one start per (record, sub id): the first restarts them all
    for (size_t k = 0; k < i && !seen; ++k)
      seen = deformers[k].record == d.record && deformers[k].subId == d.subId;
    if (!seen) ModelAddDeformers(m, Record(skel, d.record), d.subId, d.weight, d.playFlags);
  }
  m->m_visibility = 0xFFFFFFFF;
  m->m_flags |= MODEL_FLAG_POSE_DIRTY;
  if (m->m_appliedOpacity != 255) m->m_flags |= MODEL_FLAG_RECOLOR;
}

void ModelSetCompositeGeometryIds(HModel model, uint32_t count, const uint32_t* fileIds,
                                  uint32_t* results) {
  ASSERTMSG(count, "geomCount");
  std::vector<std::vector<wchar>> paths(count, std::vector<wchar>(FILE_ID_MAX_PATH));
  std::vector<const wchar*> names(count);
  for (uint32_t i = 0; i < count; ++i) {
    FileIdToPath(fileIds[i], paths[i].data());
    names[i] = paths[i].data();
  }
  ModelSetCompositeGeometry(model, count, names.data(), results);
}
