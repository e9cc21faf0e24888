/*
 * Starts reading a model's archive data before the model is needed, then holds the created model
 * so its data stays loaded. ModelPreload finds or adds a record keyed by file id, and
 * ModelPumpPreloads turns finished reads into models and drops old ones. A record stays in the
 * hash table and the recency list from creation until Destroy, but in the pending list only until
 * Complete has run.
 */
#include "engine/model/mdlpreload.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlobject.h"

namespace {

struct CModelPreload {
  uint32_t fileId = 0;
  HandleRec* file = nullptr;  // the stream-2 read while it is pending
  HModel model = nullptr;     // made when the read completed
  THashLink<CModelPreload> hashLink;
  TLink<CModelPreload> lruLink;
  TLink<CModelPreload> pendingLink;
  CModelPreload() { HashLinkInit(&hashLink); }
};

struct PreloadTable {
  THash<CModelPreload> table{MemberOffsetIn<CModelPreload>(&CModelPreload::hashLink)};
  TList<CModelPreload> lru{MemberOffsetIn<CModelPreload>(&CModelPreload::lruLink)};
  TList<CModelPreload> pending{MemberOffsetIn<CModelPreload>(&CModelPreload::pendingLink)};
  unsigned count = 0;
};

ModelPreloadReadyProc s_ready = nullptr;

PreloadTable& Table() {
  // Allocated on first use and never deleted, so no destructor runs on it at exit.
  static PreloadTable* table = new PreloadTable;
  return *table;
}

CModelPreload* Find(uint32_t fileId) {
  PreloadTable& t = Table();
  for (CModelPreload* r = t.table.FindFirst(THashKeyVal<uint32_t>::Hash(fileId)); r; r = t.table.FindNext(r))
    if (r->fileId == fileId) return r;
  return nullptr;
}

// The completion step: once the read is complete the model is made (while the
// read handle still holds the data) and the read handle goes.
void Complete(CModelPreload* r) {
  if (!r->file || !(s_ready ? s_ready(r->file) : FileIsReady(r->file))) return;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(r->fileId, path);
  const float origin[3] = {0, 0, 0};
  r->model = ModelCreateBasic(path, origin);
  r->pendingLink.Unlink();
  HandleClose(r->file);
  r->file = nullptr;
}

void Destroy(CModelPreload* r) {
  PreloadTable& t = Table();
  // A pending record holds only the read and a completed one at most the model, so either handle
  // may be null here.
  HandleCloseSafe(r->file);
  HandleCloseSafe(r->model);
  --t.count;
  r->hashLink.Unlink();
  r->lruLink.Unlink();
  r->pendingLink.Unlink();
  delete r;
}

}  // namespace

uint32_t ModelPreload(const wchar* fileName) {
  const uint32_t fileId = FileIdFromPath(fileName);
  // 1.
  if (!fileId) return 1;
  PreloadTable& t = Table();
  // 2.
  if (CModelPreload* r = Find(fileId)) {
    if (!r->model) Complete(r);
    t.lru.InsertTail(r);
    return r->model ? 1 : 0;
  }
  // 3.
  if (ModelFindData(MODEL_DATA_GEOMETRY, fileName) || !FileArchiveHasFile(nullptr, fileId, MDL_STREAM_EXPANDED))
    return 1;
  // 4.
  HandleRec* file = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
  if (!file) return 1;
  auto* r = new CModelPreload;
  r->fileId = fileId;
  r->file = file;
  ++t.count;
  t.table.Add(r, THashKeyVal<uint32_t>::Hash(fileId));
  t.lru.InsertTail(r);
  t.pending.InsertTail(r);
  // Tried at once, so a read that has already finished yields 1 from this same call.
  Complete(r);
  return r->model ? 1 : 0;
}

void ModelPumpPreloads() {
  PreloadTable& t = Table();
  for (CModelPreload* r = t.pending.Head(); r;) {
    // Taken before Complete, which unlinks r from the list being walked.
    CModelPreload* next = t.pending.Next(r);
    Complete(r);
    r = next;
  }
  // Pending records count towards the limit but are passed over: with 40 records, 35 of them
  // pending, the 5 completed ones go and 35 remain.
  for (CModelPreload* r = t.lru.Head(); r && t.count > MODEL_PRELOAD_KEEP;) {
    CModelPreload* next = t.lru.Next(r);
    if (!r->file) Destroy(r);
    r = next;
  }
}

void ModelDestroyPreloads() {
  // Each record is in the recency list, pending or not, so emptying it clears everything.
  PreloadTable& t = Table();
  while (CModelPreload* r = t.lru.Head()) Destroy(r);
}

unsigned ModelPreloadCount() { return Table().count; }

void ModelPreloadSetReadyForTest(ModelPreloadReadyProc ready) { s_ready = ready; }
