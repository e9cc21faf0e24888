// Model loading: the open with its on-demand expansion, the skeleton load with
// its retry from a rebuilt stream and its lineage, the geometry load, and the
// impostor permission.
#include "engine/model/mdlload.h"

#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlchunklock.h"
#include "engine/model/mdllineage.h"
#include "engine/model/mdlname.h"

namespace {

constexpr unsigned kCodeLineage = 2;
constexpr unsigned kCodeAfterLineage = 4;
// Bone bits that the pose reads from a lineage skeleton: stack code and
// action-point count, light and slot flags.
constexpr uint32_t kLineageBoneBits = 0x1FFF | 0x4000000 | 0x10000000;

}  // namespace

bool ModelExpandFromStream0(uint32_t fileId) {
  HFile source = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_DOWNLOADED, FILE_OPEN_READ, nullptr);
  if (!source) return false;
  unsigned bytes = 0;
  const void* data = FileLock(source, &bytes);
  if (data) {
    MdlBloat(fileId, data, bytes, nullptr);
    FileUnlock(source, data);
  }
  HandleClose(source);
  return true;
}

namespace {

HFile OpenStream2(uint32_t fileId, unsigned flags, unsigned* error) {
  if (!FileArchiveHasFile(nullptr, fileId, MDL_STREAM_EXPANDED)) {
    *error = 2;
    return nullptr;
  }
  return FileOpenArchiveId(nullptr, fileId, MDL_STREAM_EXPANDED, flags, error);
}

void LogOpenFailure(const wchar* name, unsigned error) {
  CFileDisplayName display(name);
  LogMsgA(2, "Model: file '%S' could not be opened (%u)", display.Get(), error);
}

void LogLoadFailure(const wchar* name, unsigned code) {
  CFileDisplayName display(name);
  LogMsgA(2, "Model: load failed on '%S' (%u)", display.Get(), code);
}

void ReadList(HRiff riff, uint32_t id, const wchar* name, MdlStringList* list, bool checkNames = true) {
  MdlChunkLock chunk(riff, id);
  list->Clear();
  if (!chunk.Data()) return;
  CFileDisplayName display(name);
  ModelReadNameList(chunk.Data(), chunk.Bytes(), display.Get(), id, list);
  if (checkNames) ModelRefuseNames(name, list);
}

// Whether a lineage skeleton can stand in for the model's own in the pose.
bool LineageMatches(const CModelSkeleton* model, const CModelSkeleton* lineage) {
  if (!lineage->IsValid() || lineage->m_bones.size() != model->m_bones.size()) return false;
  for (size_t i = 0; i < model->m_bones.size(); ++i)
    if ((model->m_bones[i].flags ^ lineage->m_bones[i].flags) & kLineageBoneBits) return false;
  return true;
}

// Skeleton load steps 2-4 (the lists of step 1 already read).
unsigned LoadSkeleton(CModelSkeleton* s, const wchar* name, HRiff riff) {
  ReadList(riff, MDL_CHUNK_SOUNDS, name, &s->m_soundNames);
  ReadList(riff, MDL_CHUNK_LINEAGE, name, &s->m_lineageNames, false);
  ReadList(riff, MDL_CHUNK_ATTACHMENTS, name, &s->m_attachmentNames);
  s->m_lineage.assign(s->m_lineageNames.Count(), nullptr);
  {
    MdlChunkLock chunk(riff, MDL_CHUNK_SKELETON);
    if (chunk.Data()) {
      unsigned code = ModelParseSkeleton(s, chunk.Data(), chunk.Bytes());
      if (code) {
        LogLoadFailure(name, code);
        s->Clear();
        return code;
      }
    }
  }
  // Lineage, in list order. Lineage files may name lineage files of their
  // own: the chain is capped as the expansion caps its merge.
  static unsigned s_depth = 0;
  for (unsigned i = 0; i < s->m_lineageNames.Count(); ++i) {
    uint32_t fileId = 0;
    wchar path[MDL_NAME_MAX_PATH];
    CModelSkeleton* lineage = nullptr;
    MdlNameClass nameClass = MdlClassifyName(name, s->m_lineageNames.Get(i), MDL_NAME_LINEAGE, &fileId, path);
    if (s_depth >= MDL_LINEAGE_MAX_DEPTH) nameClass = MDL_NAME_REFUSED;
    ++s_depth;
    switch (nameClass) {
      case MDL_NAME_FILE_ID: {
        wchar idPath[FILE_ID_MAX_PATH];
        FileIdToPath(fileId, idPath);
        ModelLoadData(idPath, nullptr, &lineage, nullptr);
        break;
      }
      case MDL_NAME_PATH: ModelLoadData(path, nullptr, &lineage, nullptr); break;
      case MDL_NAME_REFUSED: break;
    }
    --s_depth;
    // A skeleton still loading is the model itself or a file of a cycle.
    if (lineage && !lineage->m_loading && LineageMatches(s, lineage)) {
      ModelDataAddInstance(lineage);
      s->m_lineage[i] = lineage;
      continue;
    }
    LogLoadFailure(name, kCodeLineage);
    // The refused lineage skeleton is left to expire like unused data rather
    // than destroyed: the retry below and every other model naming it find it
    // refused at once, where reloading it each time would repeat the whole
    // chain behind it (twice per level). A skeleton whose load is still
    // running (the model itself, a file of a cycle) belongs to that load.
    if (lineage && !lineage->m_instanceCount && !lineage->m_loading && !lineage->m_unusedLink.IsLinked()) {
      ModelDataAddInstance(lineage);
      ModelDataReleaseInstance(lineage, false);
    }
    s->Clear();
    return kCodeAfterLineage;
  }
  return 0;
}

unsigned LoadGeometry(CModelGeometry* g, const wchar* name, HRiff riff) {
  ReadList(riff, MDL_CHUNK_TEXTURES, name, &g->m_textureNames);
  ReadList(riff, MDL_CHUNK_MATERIALS, name, &g->m_materialNames);
  MdlChunkLock chunk(riff, MDL_CHUNK_GEOMETRY);
  if (!chunk.Data()) return 0;
  unsigned code = ModelParseGeometry(g, chunk.Data(), chunk.Bytes());
  if (code) {
    LogLoadFailure(name, code);
    g->Clear();
  }
  return code;
}

// Step 6: a trivial model, or one whose first cylinder is flat, draws itself
// at every distance.
void DecideImpostor(CModelSkeleton* s, const CModelGeometry* g) {
  if (g->m_geosets.empty() || !(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) return;
  uint64_t lowest = 0;
  for (const MdlGeoset& geoset : g->m_geosets) lowest += geoset.indexCounts[2];
  const size_t parts = g->m_geosets.size() + g->m_cloudCount + g->m_cloths.size() +
                       g->m_lightnings.size() + g->m_streakCount;
  const bool trivial = lowest < 300 && parts < 2;
  const MdlCylinder& c = s->m_cylinders[0];
  if (trivial || std::fabs(c.top - c.bottom) < 2.0f) s->m_skeletonFlags &= ~uint32_t(MODEL_SKELETON_FLAG_IMPOSTOR);
}

void LoadMarked(const wchar* name, CModelGeometry* geometry, CModelSkeleton* skeleton, HandleRec** fileOut);

}  // namespace

void ModelReadNameList(const uint8_t* data, size_t bytes, const wchar* displayName, uint32_t chunkId,
                       MdlStringList* list) {
  MdlCursor cursor(data, bytes);
  if (!MdlReadStringList(&cursor, list)) {
    list->Clear();
    LogMsgA(2, "Model: name list %u of '%S' is invalid", chunkId, displayName);
  }
}

void ModelRefuseNames(const wchar* modelName, MdlStringList* list) {
  for (unsigned i = 0; i < list->Count(); ++i) {
    const wchar* entry = list->Get(i);
    if (!entry[0]) continue;
    uint32_t fileId = 0;
    wchar path[MDL_NAME_MAX_PATH];
    if (MdlClassifyName(modelName, entry, MDL_NAME_DATA, &fileId, path) != MDL_NAME_REFUSED) continue;
    CFileDisplayName display(modelName);
    LogMsgA(2, "Model: refused name '%S' in '%S'", entry, display.Get());
    list->m_chars[list->m_starts[i]] = 0;  // empty: missing for every user
  }
}

HandleRec* ModelOpenFile(const wchar* name, unsigned flags) {
  unsigned error = 0;
  HFile file = nullptr;
  const unsigned openFlags = FILE_OPEN_READ;
  if (uint32_t fileId = FileIdFromPath(name)) {
    file = OpenStream2(fileId, openFlags, &error);
    if (!file && !(flags & MODEL_OPEN_NO_EXPAND) && ModelExpandFromStream0(fileId))
      file = OpenStream2(fileId, openFlags, &error);
  } else {
    file = FileOpen(name, openFlags, &error);
  }
  if (!file && !(flags & MODEL_OPEN_NO_EXPAND)) LogOpenFailure(name, error);
  return file;
}

uint32_t ModelFindData(uint32_t kind, const wchar* name) { return ModelDataFind(kind, name) ? 1 : 0; }

void ModelLoadData(const wchar* name, CModelGeometry** geometryOut, CModelSkeleton** skeletonOut,
                   HandleRec** fileOut) {
  // 1.
  if (fileOut) *fileOut = nullptr;
  CModelGeometry* geometry = nullptr;
  CModelSkeleton* skeleton = nullptr;
  if (geometryOut) {
    geometry = static_cast<CModelGeometry*>(ModelDataFind(MODEL_DATA_GEOMETRY, name));
    *geometryOut = geometry;
    if (!geometry) *geometryOut = geometry = static_cast<CModelGeometry*>(ModelDataCreate(MODEL_DATA_GEOMETRY, name));
    else geometry = nullptr;  // found: not reloaded
  }
  if (skeletonOut) {
    skeleton = static_cast<CModelSkeleton*>(ModelDataFind(MODEL_DATA_SKELETON, name));
    *skeletonOut = skeleton;
    if (!skeleton) *skeletonOut = skeleton = static_cast<CModelSkeleton*>(ModelDataCreate(MODEL_DATA_SKELETON, name));
    else skeleton = nullptr;
  }
  if (!geometry && !skeleton) return;
  if (geometry) geometry->m_loading = true;
  if (skeleton) skeleton->m_loading = true;
  LoadMarked(name, geometry, skeleton, fileOut);
  if (geometry) geometry->m_loading = false;
  if (skeleton) skeleton->m_loading = false;
}

namespace {

void LoadMarked(const wchar* name, CModelGeometry* geometry, CModelSkeleton* skeleton, HandleRec** fileOut) {
  // 2.
  HFile file = ModelOpenFile(name, 0);
  if (!file) return;
  const uint32_t fileId = FileIdFromPath(name);
  // 3.
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  HRiff riff = data ? RiffOpen(RIFF_OPEN_INPLACE, bytes, data) : nullptr;
  const uint32_t type = riff ? RiffGetFileType(riff) : 0;
  if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_PICTURES) {
    CFileDisplayName display(name);
    LogMsgA(2, "Model: invalid model file '%S'", display.Get());
  } else {
    // 4.
    bool skeletonLoaded = false;
    if (skeleton) {
      if (LoadSkeleton(skeleton, name, riff)) {
        CFileDisplayName display(name);
        LogMsgA(1, "Model: rebloating '%S'", display.Get());
        skeleton->Clear();
        HandleClose(riff);
        riff = nullptr;
        FileUnlock(file, data);
        data = nullptr;
        if (fileId && FileArchiveHasFile(nullptr, fileId, MDL_STREAM_DOWNLOADED)) {
          // The rebuilt stream replaces the one this handle read: open it anew.
          HandleClose(file);
          unsigned error = 0;
          file = ModelExpandFromStream0(fileId) ? OpenStream2(fileId, FILE_OPEN_READ, &error) : nullptr;
        }
        if (file) {
          data = FileLock(file, &bytes);
          riff = data ? RiffOpen(RIFF_OPEN_INPLACE, bytes, data) : nullptr;
        }
        if (riff) LoadSkeleton(skeleton, name, riff);
      }
      skeletonLoaded = true;
    }
    // 5.
    if (geometry && riff) {
      LoadGeometry(geometry, name, riff);
      if (!fileId) geometry->m_geometryFlags |= MODEL_GEOMETRY_FLAG_PLAIN_PATH;
      // 6.
      if (skeletonLoaded) DecideImpostor(skeleton, geometry);
    }
  }
  // 7.
  HandleCloseSafe(riff);
  if (data) FileUnlock(file, data);
  if (fileOut) *fileOut = file;
  else HandleCloseSafe(file);
}

}  // namespace
