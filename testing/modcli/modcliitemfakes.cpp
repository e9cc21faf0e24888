// The recording fakes of the item client's neighbours (see modclitest.h). One
// object file: a test that calls ModCliItemFake links these in place of the
// least forms.
#include <cstdio>
#include <mutex>

#include "krz/agentview/avitem.h"
#include "krz/composite/composite.h"
#include "krz/item/cli/itclipriv.h"
#include "testing/modcli/modclitest.h"

namespace {

// Stands in for the item client's neighbours by writing their calls as text lines into one shared
// log, which ModCliItemFakeCalls hands over. Manifest and book lookups answer from maps the test
// fills. Download callbacks run at once, or wait in s_waiting while downloadBusy is set, until
// ModCliItemFakeFinishDownloads runs them. The lock covers the log.
std::mutex s_lock;
std::vector<void (*)()> s_waiting;

void Call(const std::string& line) {
  std::lock_guard<std::mutex> guard(s_lock);
  ModCliItemFake().calls.push_back(line);
}
// Puts a space before each value, so the result joins directly to a name: "AvItemPickUp" with 5
// and 1 reads "AvItemPickUp 5 1".
std::string Args(std::initializer_list<uint32_t> values) {
  std::string text;
  for (uint32_t v : values) text += " " + std::to_string(v);
  return text;
}

int32_t FakeRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
  char text[32];
  // Flags are in hex, ids in decimal: flags 3 with ids 10 and 11 log "DownloadRequest 0x3 10 11".
  snprintf(text, sizeof(text), "DownloadRequest 0x%x", flags);
  std::string line = text;
  for (unsigned n = 0; n < count; ++n) line += " " + std::to_string(ids[n]);
  Call(line);
  return 1;
}
void FakeAddDone(void (*callback)(), bool) {
  Call("DownloadAddDoneCallback");
  // When idle, the callback runs before this returns and is never queued.
  if (!ModCliItemFake().downloadBusy) {
    callback();
    return;
  }
  s_waiting.push_back(callback);
}
void FakeRemoveDone(void (*callback)()) {
  Call("DownloadRemoveDoneCallback");
  std::erase(s_waiting, callback);
}
const ItemClient::FileCalls kFakeCalls = {&FakeRequest, &FakeAddDone, &FakeRemoveDone};

}  // namespace

ModCliItemFakes& ModCliItemFake() {
  static ModCliItemFakes fakes;
  return fakes;
}

std::vector<std::string> ModCliItemFakeCalls() {
  std::lock_guard<std::mutex> guard(s_lock);
  std::vector<std::string> calls;
  // Swapping empties the log, so each call returns just the lines since the previous one.
  calls.swap(ModCliItemFake().calls);
  return calls;
}

void ModCliItemFakeDownloads() {
  // Drops callbacks left waiting by an earlier test.
  s_waiting.clear();
  ItemCliSetFileCalls(&kFakeCalls);
}

void ModCliItemFakeFinishDownloads() {
  std::vector<void (*)()> waiting;
  // Emptied before the callbacks run, so one that registers again joins the next batch instead of
  // changing the list being walked.
  waiting.swap(s_waiting);
  for (auto callback : waiting) callback();
}

void AvCreateItem(uint32_t agent, uint32_t item) { Call("AvCreateItem" + Args({agent, item})); }
void AvItemRemove(uint32_t agent) { Call("AvItemRemove" + Args({agent})); }
void AvItemSetAssigned(uint32_t agent, uint32_t assigned) {
  Call("AvItemSetAssigned" + Args({agent, assigned}));
}
void AvItemRefresh(uint32_t agent) { Call("AvItemRefresh" + Args({agent})); }
void AvItemPickUp(uint32_t agent, uint32_t picking) { Call("AvItemPickUp" + Args({agent, picking})); }
void AvAgentItemAction(uint32_t itemAgent, uint32_t actor) {
  Call("AvAgentItemAction" + Args({itemAgent, actor}));
}
void CompositeItemDataChanged(uint32_t item) { Call("CompositeItemDataChanged" + Args({item})); }
void CompositeGetManifestFiles(unsigned count, const uint32_t* ids, TArray<uint32_t>* files) {
  for (unsigned n = 0; n < count; ++n) {
    auto it = ModCliItemFake().manifests.find(ids[n]);
    // An id without a manifest adds nothing and is no error; files are appended in the order of
    // ids.
    if (it == ModCliItemFake().manifests.end()) continue;
    for (uint32_t file : it->second) files->Add(file);
  }
}
void ItemCliBookFiles(uint32_t book, TArray<uint32_t>* files) {
  auto it = ModCliItemFake().books.find(book);
  if (it == ModCliItemFake().books.end()) return;
  for (uint32_t file : it->second) files->Add(file);
}
