// The system's resolver blocks, so every lookup runs getaddrinfo on a helper
// thread of its own. Helpers are plain detached threads, not named threads: a
// slow resolver must neither hold up the exit nor count as a deadlock. A helper
// hands its answer to the "ExeLookup" thread, which matches it to its record by
// task number; an answer whose record was cancelled meanwhile is dropped.
#include "base/os/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/errdump/err.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/osutf.h"
#include "base/os/thread.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/prop.h"

namespace {

struct LookupRecord {
  TLink<LookupRecord> link;
  uint32_t cancelId;
  uint32_t task;  // the helper's task number; 0 once answered or cancelled
  AddrLookupProc proc;
  unsigned port;
  uintptr_t parameter;
  wchar name[128];
};

// An answer for the lookup thread: task 0 completes the first record that was
// cancelled or could not start, as failed.
struct Answer {
  bool stop;
  uint32_t task;
  int error;
  std::vector<uint32_t> addresses;  // network order
};

// Used by the exit handler while helpers may still run: never destroyed.
struct LookupState {
  CritSect lock;
  LIST_DECLARE(LookupRecord, link) list;
  ThreadHandle* thread = nullptr;
  uint32_t nextCancelId = 1;  // s_nextLookupCancelId, always odd
  uint32_t lastTask = 0;
  std::mutex answerLock;
  std::deque<Answer> answers;
  Event answerEvent{Event::AUTO_RESET};
  std::atomic<AddrLookupResolveHook> hook{nullptr};
};
LookupState& State() {
  static LookupState* s_state = new LookupState;
  return *s_state;
}

void PostAnswer(Answer answer) {
  LookupState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.answerLock);
    state.answers.push_back(std::move(answer));
  }
  state.answerEvent.Set();
}

// Calls the lookup procedure once, with no module context current (a previous
// procedure may have left its own), then frees the record.
void Complete(LookupRecord* record, const std::vector<uint32_t>* addresses) {
  PropContextSet(nullptr);
  std::vector<NetAddress> list;
  if (addresses) {
    list.resize(addresses->size());
    for (size_t i = 0; i < list.size(); ++i) {
      memset(&list[i], 0, sizeof(NetAddress));
      list[i].family = NET_FAMILY_IPV4;
      list[i].address = (*addresses)[i];
      AddrSetPort(record->port, &list[i]);
    }
  }
  record->proc(record->parameter, record->name, unsigned(list.size()),
               list.empty() ? nullptr : list.data());
  ASSERTMSG(!record->link.IsLinked(), "!lookup->link.IsLinked()");
  delete record;
  ExeIoPerfAdd(IOPERF_LOOKUPS_ACTIVE, -1);
}

struct HelperJob {
  uint32_t task;
  char host[128];
};

void* HelperProc(void* param) {
  HelperJob* job = static_cast<HelperJob*>(param);
  ErrInstallThreadSignalStack();
  Answer answer{false, job->task, 0, {}};
  if (AddrLookupResolveHook hook = State().hook.load(); hook && !hook(job->host)) {
    answer.error = EAI_NONAME;
    delete job;
    PostAnswer(std::move(answer));
    ErrReleaseThreadSignalStack();
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int error;
  do {
    error = getaddrinfo(job->host, nullptr, &hints, &result);
  } while (error == EAI_SYSTEM && errno == EINTR);
  if (error == 0) {
    for (addrinfo* info = result; info; info = info->ai_next) {
      if (info->ai_family != AF_INET || info->ai_addrlen < sizeof(sockaddr_in)) continue;
      answer.addresses.push_back(reinterpret_cast<sockaddr_in*>(info->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(result);
  } else {
    answer.error = error;
  }
  delete job;
  PostAnswer(std::move(answer));
  ErrReleaseThreadSignalStack();
  return nullptr;
}

bool StartHelper(uint32_t task, const char* host) {
  HelperJob* job = new HelperJob{task, {}};
  snprintf(job->host, sizeof(job->host), "%s", host);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, HelperProc, job);
  pthread_attr_destroy(&attr);
  if (error) delete job;
  return error == 0;
}

uint32_t LookupThreadProc(uintptr_t) {
  LookupState& state = State();
  PropContextSet(nullptr);
  for (bool stop = false; !stop;) {
    state.answerEvent.Wait(EVENT_INFINITE);
    for (;;) {
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(state.answerLock);
        if (state.answers.empty()) break;
        answer = std::move(state.answers.front());
        state.answers.pop_front();
      }
      if (answer.stop) {
        stop = true;
        break;
      }
      LookupRecord* record;
      {
        CritSectLock lock(&state.lock);
        for (record = state.list.Head(); record && record->task != answer.task;
             record = state.list.Next(record)) {
        }
        if (record) {
          record->task = 0;
          state.list.Unlink(record);
        }
      }
      if (record) Complete(record, answer.error ? nullptr : &answer.addresses);
    }
  }
  // Every record still outstanding completes as failed; late answers are dropped.
  for (;;) {
    LookupRecord* record;
    {
      CritSectLock lock(&state.lock);
      record = state.list.PopHead();
      if (!record) break;
      record->task = 0;
    }
    Complete(record, nullptr);
  }
  return 0;
}

}  // namespace

void AddrLookup(uint32_t* cancelId, AddrLookupProc proc, const wchar* name, unsigned defaultPort,
                uintptr_t parameter) {
  ASSERT(cancelId);
  ASSERT(proc);
  ASSERT(name);
  ExeIoInitialize();
  ExeIoPerfAdd(IOPERF_LOOKUPS_ACTIVE, 1);
  ExeIoPerfAdd(IOPERF_LOOKUPS_STARTED, 1);

  // The host is cut at the first ":"; the number after it, when non-zero,
  // replaces the default port. A port that does not fit fails the lookup.
  char host[128];
  OsUtf16ToUtf8(host, sizeof(host), name);
  unsigned port = defaultPort;
  bool valid = true;
  if (char* colon = strchr(host, ':')) {
    *colon = 0;
    wchar digits[32];
    size_t n = 0;
    for (const char* c = colon + 1; *c && n + 1 < arrsize(digits); ++c) digits[n++] = wchar(*c);
    digits[n] = 0;
    uint32_t value;
    AddrReadNumber(digits, &value);
    if (value > 65535) valid = false;
    if (value) port = value;
  }

  LookupRecord* record = new LookupRecord;
  record->proc = proc;
  record->port = port;
  record->parameter = parameter;
  size_t i = 0;
  for (; name[i] && i + 1 < arrsize(record->name); ++i) record->name[i] = name[i];
  record->name[i] = 0;

  LookupState& state = State();
  CritSectLock lock(&state.lock);
  if (!state.thread) state.thread = ThreadCreate(LookupThreadProc, 0, u"ExeLookup");
  state.list.InsertTail(record);
  ASSERTMSG(state.nextCancelId & 1, "s_nextLookupCancelId & 1");
  state.nextCancelId += 2;
  record->cancelId = *cancelId = state.nextCancelId;
  if (++state.lastTask == 0) ++state.lastTask;
  record->task = state.lastTask;
  if (!valid || !StartHelper(record->task, host)) {
    record->task = 0;
    PostAnswer({false, 0, -1, {}});
  }
}

void AddrLookupCancel(AddrLookupProc proc, uint32_t cancelId) {
  LookupState& state = State();
  CritSectLock lock(&state.lock);
  for (LookupRecord* record = state.list.Head(); record; record = state.list.Next(record)) {
    if (record->proc != proc || (cancelId && record->cancelId != cancelId) || !record->task)
      continue;
    record->task = 0;  // the helper's answer no longer matches
    PostAnswer({false, 0, -1, {}});
  }
}

void AddrLookupShutdown(unsigned waitMs) {
  LookupState& state = State();
  ThreadHandle* thread;
  {
    CritSectLock lock(&state.lock);
    thread = state.thread;
    state.thread = nullptr;
  }
  if (!thread) return;
  PostAnswer({true, 0, 0, {}});
  ThreadWait(thread, waitMs);
  ThreadClose(thread);
}

void AddrLookupSetResolveHook(AddrLookupResolveHook hook) { State().hook.store(hook); }
