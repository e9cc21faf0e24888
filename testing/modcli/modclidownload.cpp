// The recording file client of the module clients' tests (see modclitest.h).
#include <mutex>

#include "krz/download/dnapi.h"
#include "krz/download/dninternal.h"
#include "net/filecli/filecli.h"
#include "testing/modcli/modclitest.h"

namespace {

// Replaces the file client with one that transfers nothing: it logs requests and cancels as text
// lines and reports progress from two counters. Requests raise the created count, and downloads
// stay pending until ModCliFakeFileClientFinish makes the settled count match.
// ModCliFakeFileClientInstall comes first, as it puts the call table in place and clears the
// earlier state.
std::mutex s_lock;
uint32_t s_created = 0, s_settled = 0;

void Line(const std::string& line) {
  std::lock_guard<std::mutex> guard(s_lock);
  ModCliFakeFileClientLines().push_back(line);
}

void Start(CExeArchive*, const wchar*, unsigned) {}
void Shutdown() {}
uint32_t Request(const uint32_t* ids, unsigned count, unsigned options) {
  std::string line = "request " + std::to_string(options);
  for (unsigned n = 0; n < count; ++n) line += " " + std::to_string(ids[n]);
  Line(line);
  // The running count doubles as the task number, so the first request after an install gets 1.
  return ++s_created;
}
uint32_t RequestProgram() { return 0; }
void Cancel(uint32_t task) { Line("cancel " + std::to_string(task)); }
unsigned GetState(uint32_t) { return FILECLI_STATE_CONNECTED; }
unsigned GetProgress(FcProgress* progress) {
  *progress = {};
  progress->downloadIndex = s_settled;
  progress->indexTotal = s_created;
  // With nothing requested both counts are 0, which already reads as complete.
  return s_settled == s_created ? FILECLI_STATE_COMPLETE : FILECLI_STATE_CONNECTED;
}
unsigned GetProgramFileId(uint32_t*) { return FILECLI_STATE_CONNECTED; }
void SetMode(unsigned) {}
unsigned Poll() { return 0; }

// Filled by position, so the order must match the members of DownloadFcCalls.
const DownloadFcCalls kCalls = {Start,          Shutdown,    Request,
                                RequestProgram, Cancel, GetState, GetProgress,
                                GetProgramFileId, SetMode, Poll};

}  // namespace

std::vector<std::string>& ModCliFakeFileClientLines() {
  static std::vector<std::string> lines;
  return lines;
}

void ModCliFakeFileClientInstall() {
  DownloadTestReset();
  DownloadTestSetFcCalls(&kCalls);
  s_created = s_settled = 0;
  std::lock_guard<std::mutex> guard(s_lock);
  ModCliFakeFileClientLines().clear();
}

void ModCliFakeFileClientFinish() {
  // Must precede the poll, since GetProgress reports completion only when both counts agree.
  s_settled = s_created;
  uint64_t bytes = 0;
  DownloadPoll(&bytes);
}
