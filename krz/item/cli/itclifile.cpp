// The file table: the content files the client asked for on items' behalf,
// and the notice 0x10000105 per item once they are present.
#include "krz/composite/composite.h"
#include "krz/download/dnapi.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

namespace {

constexpr uint32_t kEnterFlags = DOWNLOAD_FLAG_DEPENDENCY_MARK | DOWNLOAD_FLAG_HIGH_PRIORITY;
constexpr uint32_t kCompositeFlags = DOWNLOAD_FLAG_HIGH_PRIORITY;

const FileCalls kDownloadCalls = {&DownloadRequest, &DownloadAddDoneCallback,
                                  &DownloadRemoveDoneCallback};
const FileCalls* s_calls = &kDownloadCalls;

uint32_t FileHash(uint32_t fileId) { return THashKeyVal<unsigned>::Hash(fileId); }

FileDef* Find(CFileTable* table, uint32_t fileId) {
  for (FileDef* def = table->defs.FindFirst(FileHash(fileId)); def; def = table->defs.FindNext(def))
    if (def->fileId == fileId) return def;
  return nullptr;
}

void OnFilesDone() {
  CFileTable* table = &ItemCliGetContext()->fileTable;
  // The array is taken first: a notice's receiver may enter files again.
  TArray<uint32_t> pending(std::move(table->pending));
  table->registered = false;
  if (table->notices) {
    for (uint32_t itemId : pending) {
      ItemNoticeWords notice = {{itemId}};
      ModCliNotify(ITEM_NOTICE_FILES_READY, &notice);
    }
  }
  for (FileDef* def = table->defs.Head(); def; def = table->defs.Next(def)) def->done = 1;
}

}  // namespace

void ItemCliSetFileCalls(const FileCalls* calls) { s_calls = calls ? calls : &kDownloadCalls; }

void ItemCliFileEnter(uint32_t itemId, unsigned count, const uint32_t* fileIds) {
  CFileTable* table = &ItemCliGetContext()->fileTable;
  bool added = false;
  for (unsigned n = 0; n < count; ++n) {
    if (Find(table, fileIds[n])) continue;
    FileDef* def = table->pool.New();
    def->fileId = fileIds[n];
    table->defs.Add(def, FileHash(fileIds[n]));
    added = true;
  }
  if (!added) return;
  s_calls->request(count, fileIds, kEnterFlags);
  if (!table->notices) return;
  // The download layer calls back at once when nothing is downloading: the
  // item waits and the flag is set before the call.
  table->pending.Add(itemId);
  if (!table->registered) {
    table->registered = true;
    s_calls->addDone(&OnFilesDone, true);
  }
}

void ItemCliRequestCompositeFiles(const CItem* item) {
  TArray<uint32_t> files(64);
  uint32_t composite = item->data.fileId;
  CompositeGetManifestFiles(1, &composite, &files);
  if (files.Count()) s_calls->request(files.Count(), files.Data(), kCompositeFlags);
}

void ItemCliFileReset(ItemCliContext* context) {
  CFileTable* table = &context->fileTable;
  while (FileDef* def = table->defs.Head()) {
    table->defs.Remove(def);
    table->pool.Delete(def);
  }
  if (table->registered) s_calls->removeDone(&OnFilesDone);
  table->registered = false;
  table->pending.Free();
  table->notices = false;
}

void ItemCliFileFree(ItemCliContext* context) {
  ItemCliFileReset(context);
  context->fileTable.defs.Clear();
  context->fileTable.pool.Destroy();
}

void ItemCliFileEnableNotices(ItemCliContext* context) { context->fileTable.notices = true; }
