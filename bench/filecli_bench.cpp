// The dependency expansion against a post-order walk written here over
// std::unordered_set, on a generated 100k-entry list with shared dependencies
// (layers: each entry depends on up to four entries of the layers below). The
// client expands thousands of base ids at start; the input is the number of
// base ids requested.
//
// The progress query the download layer makes every frame, while the client
// asks for 256 files and saves a 24 MiB download, against the same query with
// no store running (the ratio is what a frame loses to a store); input
// <MiB>/<older>: with older 1 the archive holds an older version of each file
// asked for, which the store retires as it asks. Both archives hold 100000
// other files, so that a commit writes a file table of a large archive's size.
// Counters: ns_per_query (the mean), slowest_ms, and ask_ms and ask_cpu_ms (the
// request of a round's files, made under the client's lock: its time and the
// asking thread's processor time in it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/os/datadir.h"
#include "base/os/exe/mem.h"
#include "base/rtl/endian.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/prop.h"
#include "net/filecli/fcdep.h"
#include "testing/peers/fcfakeserver.h"
#include "net/filecli/fcinternal.h"
#include "net/filecli/filecli.h"

namespace {

constexpr uint32_t kEntries = 100000;
constexpr uint32_t kFirstBase = 0x10000;

struct List {
  std::vector<uint8_t> bytes;
  std::unordered_map<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>>
      deps;  // base -> file, deps
};

const List& TheList() {
  static List* list = [] {
    auto* l = new List;
    std::mt19937 rng(7);
    std::vector<uint32_t> words{0};
    for (uint32_t i = 0; i < kEntries; ++i) {
      uint32_t base = kFirstBase + i;
      uint32_t file = 0x200000 + i;
      std::vector<uint32_t> d;
      unsigned n = i < 64 ? 0 : rng() % 5;
      for (unsigned j = 0; j < n; ++j) d.push_back(kFirstBase + rng() % i);  // shared, acyclic
      words.push_back(file);
      words.push_back(base);
      for (uint32_t x : d) words.push_back(x);
      words.push_back(0);
      l->deps[base] = {file, d};
    }
    l->bytes.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreU32(l->bytes.data() + 4 * i, words[i]);
    return l;
  }();
  return *list;
}

std::vector<uint32_t> Request(size_t n) {
  std::mt19937 rng(11);
  std::vector<uint32_t> out(n);
  for (auto& b : out) b = kFirstBase + rng() % kEntries;
  return out;
}

void BM_FcDepExpand(benchmark::State& state) {
  const List& list = TheList();
  FcDepLoad(unsigned(list.bytes.size()), list.bytes.data());
  std::vector<uint32_t> request = Request(size_t(state.range(0)));
  FcDepState* dep = nullptr;
  TArray<FcPair> pairs;
  size_t emitted = 0;
  for (auto _ : state) {
    pairs.Clear();
    for (uint32_t b : request) pairs.Push({0, b});
    FcDepExpand(&pairs, &dep, 0);
    emitted = pairs.Count();
    benchmark::DoNotOptimize(pairs.Data());
  }
  FcDepFreeState(dep);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(request.size()));
  state.counters["emitted"] = double(emitted);
}

void BM_FcDepExpand_std(benchmark::State& state) {
  const List& list = TheList();
  std::vector<uint32_t> request = Request(size_t(state.range(0)));
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (auto _ : state) {
    out.clear();
    std::unordered_set<uint32_t> done, open;
    std::vector<std::pair<uint32_t, bool>> stack;
    for (auto it = request.rbegin(); it != request.rend(); ++it)
      if (list.deps.count(*it)) stack.push_back({*it, false});
    while (!stack.empty()) {
      auto [b, marked] = stack.back();
      stack.pop_back();
      const auto& entry = list.deps.at(b);
      if (marked) {
        if (done.insert(b).second) out.push_back({entry.first, b});
        continue;
      }
      if (done.count(b) || !open.insert(b).second) continue;
      stack.push_back({b, true});
      for (uint32_t d : entry.second)
        if (list.deps.count(d)) stack.push_back({d, false});
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(request.size()));
  state.counters["emitted"] = double(out.size());
}

BENCHMARK(BM_FcDepExpand)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FcDepExpand_std)->Arg(1000)->Arg(10000);

// --- progress queries during a store

constexpr uint32_t kStoreMiB = 24;
constexpr uint32_t kRounds = 16;          // rounds of one rig
constexpr uint32_t kBasesPerRound = 256;  // base ids one round asks for
constexpr uint32_t kRoundBase = 0x50000;  // base ids: kRoundBase + round * kBasesPerRound + i
constexpr uint32_t kRoundFile = 0x150000; // their file ids (never sent by the server)
constexpr uint32_t kOlderFile = 0x100000; // their older versions' file ids
constexpr uint32_t kOtherFile = 0x300000; // the archive's other files
constexpr uint32_t kOtherFiles = 100000;
constexpr uint32_t kWarmBase = 0x4F000;   // a small file fetched first, with the list
constexpr uint32_t kWarmFile = 0x14F000;
constexpr uint32_t kListFile = 0x11001;
constexpr uint32_t kProgramFile = 0x12006;
constexpr auto kSetUpLimit = std::chrono::seconds(120);  // for anything the set-up waits for

// Waits until done() (polled every millisecond) for at most limit of wall time.
template <class F>
bool WaitUntil(F done, std::chrono::seconds limit = kSetUpLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The calling thread's processor time.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const std::vector<uint8_t>& Download() {
  static const std::vector<uint8_t>* data = [] {
    auto* d = new std::vector<uint8_t>(size_t(kStoreMiB) << 20);
    std::mt19937 random(24);
    for (uint8_t& b : *d) b = uint8_t(random());
    return d;
  }();
  return *data;
}

// The folder of an archive holding the other files, made once and copied for
// every rig (removed at exit).
std::string g_otherFolder;

const std::string& OtherFilesArchive() {
  static const std::string* path = [] {
    char name[] = "/tmp/krz_fcbench_other.XXXXXX";
    g_otherFolder = mkdtemp(name);
    auto* p = new std::string(g_otherFolder + "/Content.dat");
    std::u16string wide(p->begin(), p->end());
    unsigned error = 0;
    CExeArchive* archive = ExeArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                          nullptr, nullptr);
    if (!archive) return p;
    ExeArchiveSetAutoFlush(archive, false);
    uint8_t bytes[64];
    for (uint32_t i = 0; i < kOtherFiles; ++i) {
      for (unsigned j = 0; j < sizeof(bytes); ++j) bytes[j] = uint8_t(i * 7 + j * 13);
      uintptr_t hold = 0;
      ExeArchiveStreamOpen(archive, kOtherFile + i, 0, FILE_OPEN_WRITE, &hold);
      ExeArchiveStreamWrite(archive, kOtherFile + i, 0, bytes, sizeof(bytes), 0, &hold);
      ExeArchiveStreamClose(archive, kOtherFile + i, 0, &hold);
    }
    ExeArchiveSetAutoFlush(archive, true);
    ExeArchiveFlush(archive);
    ExeArchiveRelease(archive);
    WaitUntil([] { return ExeEngineObjectCount() == 0; });
    return p;
  }();
  return *path;
}

// The client on a loopback file server and an archive of its own (a copy of
// the other files). Each round asks for kBasesPerRound files the server never
// sends (their requests stay in flight) and hands the first one's download
// over as the socket thread does, below the store's priority threshold: it is
// saved as stream 255. A rig lives for one run of a benchmark: the dependency
// table is the process's, and BM_FcDepExpand loads a list of its own into it.
struct StoreRig {
  FakeFileServer server;
  std::string folder;
  CExeArchive* archive = nullptr;
  PropContext* context = nullptr;
  uint32_t next = 0;
  double askSeconds = 0;        // in FcRequest, over the rounds
  double askCpuSeconds = 0;     // of that, the asking thread's processor time
  const char* error = nullptr;  // why the rig cannot run

  explicit StoreRig(bool older) {
    char name[] = "/tmp/krz_fcbench.XXXXXX";
    folder = mkdtemp(name);
    std::error_code copyError;
    std::filesystem::copy_file(OtherFilesArchive(), folder + "/Content.dat", copyError);
    if (copyError) {
      error = "the archive of other files could not be made";
      return;
    }
    std::u16string wideFolder(folder.begin(), folder.end());
    DataDirSet(wideFolder.c_str());
    std::u16string path = wideFolder + u"/Content.dat";
    unsigned openError = 0;
    archive = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &openError, nullptr,
                             nullptr);
    if (!archive) {
      error = "the archive did not open";
      return;
    }
    std::vector<uint32_t> words{0, kWarmFile, kWarmBase, 0};
    for (uint32_t i = 0; i < kRounds * kBasesPerRound; ++i)
      words.insert(words.end(), {kRoundFile + i, kRoundBase + i, 0});
    std::vector<uint8_t> list(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreU32(list.data() + 4 * i, words[i]);
    server.SetFile(kListFile, list);
    server.SetFile(kWarmFile, std::vector<uint8_t>(4096, 7));
    server.SetInfo(kProgramFile, kListFile);
    context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(context);
    std::string host = "127.0.0.1:" + std::to_string(server.Port());
    std::u16string wideHost(host.begin(), host.end());
    FcStart(archive, wideHost.c_str(), 0);
    FcSetMode(2);  // priority 1 downloads are saved, not stored
    uint32_t warm = kWarmBase;
    uint32_t task = FcRequest(&warm, 1, 2);
    if (!WaitUntil([&] { return FcGetTaskState(task) == FILECLI_STATE_COMPLETE; })) {
      error = "the file client did not load its list";
      return;
    }
    // The older versions come after the list loaded (which would have retired
    // them all at once): the store retires each as a round asks for its file.
    if (older) {
      uint8_t bytes[256] = {};
      for (uint32_t i = 0; i < kRounds * kBasesPerRound; ++i) {
        uintptr_t hold = 0;
        ExeArchiveStreamOpen(archive, kOlderFile + i, 0, FILE_OPEN_WRITE, &hold);
        ExeArchiveStreamWrite(archive, kOlderFile + i, 0, bytes, sizeof(bytes), 0, &hold);
        ExeArchiveStreamClose(archive, kOlderFile + i, 0, &hold);
        ExeArchiveLink(archive, kRoundBase + i, kOlderFile + i);
      }
      if (ExeArchiveFlush(archive)) error = "the older versions could not be stored";
    }
    Download();
  }
  ~StoreRig() {
    if (archive) {
      FcShutdown();
      ExeArchiveRelease(archive);
    }
    PropContextSet(nullptr);
    if (context) PropContextDestroy(context);
    WaitUntil([] { return ExeEngineObjectCount() == 0; });
    std::error_code removeError;
    std::filesystem::remove_all(folder, removeError);
    if (removeError) fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
  // Every round's files were asked for. A round's ids cannot serve again: the
  // store keeps their records on its books after the round.
  bool Spent() const { return next == kRounds; }
  // One round, on its own thread (the store's walks run on the asking
  // thread): asks for the round's files, waits until the first is requested,
  // hands its download over and waits until it is saved. The set-up's waits
  // are as long as the machine needs; false (with error set) after the limit.
  bool Round(uint32_t* task) {
    PropContextSet(context);
    uint32_t bases[kBasesPerRound];
    for (uint32_t i = 0; i < kBasesPerRound; ++i) bases[i] = kRoundBase + next * kBasesPerRound + i;
    uint32_t fileId = kRoundFile + next * kBasesPerRound;
    ++next;
    auto t0 = std::chrono::steady_clock::now();
    double cpu0 = ThreadCpuSeconds();
    *task = FcRequest(bases, kBasesPerRound, 1);
    askCpuSeconds += ThreadCpuSeconds() - cpu0;
    askSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WaitUntil([&] {
          for (auto [file, delta] : server.Requests())
            if (file == fileId) return true;
          return false;
        })) {
      error = "a round's request did not reach the server";
      return false;
    }
    const std::vector<uint8_t>& download = Download();
    auto* data = static_cast<uint8_t*>(ALLOC(download.size()));
    memcpy(data, download.data(), download.size());
    uint32_t bytes = uint32_t(download.size());
    if (!FcStoreDownload(fileId, 0x1234, bytes, bytes, data)) {
      error = "a round's download was refused";
      return false;
    }
    if (!WaitUntil([&] { return ExeArchiveHasStream(archive, fileId, 255); })) {
      error = "a round's download was not saved";
      return false;
    }
    // Its saved stream goes (its space is reused).
    ExeArchiveDelete(archive, fileId);
    return true;
  }
  void EndRound(uint32_t task) { FcCancelTask(task); }
};

// One query, timed; the slowest is kept.
double TimedQuery(double* slowest) {
  auto t0 = std::chrono::steady_clock::now();
  FcProgress progress{};
  benchmark::DoNotOptimize(FcGetProgress(&progress));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (s > *slowest) *slowest = s;
  return s;
}

// Runs the rounds of a benchmark on a rig of its own (state.range(1): with
// older versions): round(rig, query) makes its queries through query() and
// returns false when it cannot run (the rig's error tells why). The time is
// the queries' own.
template <class Round>
void QueryRounds(benchmark::State& state, Round round) {
  const bool older = state.range(1) != 0;
  auto rig = std::make_unique<StoreRig>(older);
  int64_t queries = 0, rounds = 0;
  double slowest = 0, total = 0, ask = 0, askCpu = 0;
  for (auto _ : state) {
    if (!rig->error && rig->Spent()) {
      // A new rig (client, server and archive): a benchmark runs as many
      // rounds as it is asked for.
      ask += rig->askSeconds;
      askCpu += rig->askCpuSeconds;
      rig.reset();
      rig = std::make_unique<StoreRig>(older);
    }
    double busy = 0;
    auto query = [&] {
      busy += TimedQuery(&slowest);
      ++queries;
    };
    if (rig->error || !round(*rig, query)) {
      state.SkipWithError(rig->error ? rig->error : "a round failed");
      break;
    }
    state.SetIterationTime(busy);
    total += busy;
    ++rounds;
  }
  ask += rig->askSeconds;
  askCpu += rig->askCpuSeconds;
  state.SetItemsProcessed(queries);
  state.counters["slowest_ms"] = slowest * 1000;
  state.counters["ns_per_query"] = queries ? total * 1e9 / double(queries) : 0;
  state.counters["ask_ms"] = rounds ? ask * 1000 / double(rounds) : 0;
  state.counters["ask_cpu_ms"] = rounds ? askCpu * 1000 / double(rounds) : 0;
}

// Queries back to back while a round asks for its files and one 24 MiB
// download is handed over and saved.
void BM_ProgressWhileStoring(benchmark::State& state) {
  QueryRounds(state, [](StoreRig& rig, auto& query) {
    std::atomic<bool> running{true};
    bool ok = false;
    uint32_t task = 0;
    std::thread asking([&] {
      ok = rig.Round(&task);
      running = false;
    });
    while (running) query();
    asking.join();
    rig.EndRound(task);
    return ok;
  });
}

// The same queries with no store running, for as long as a round takes.
void BM_ProgressWhileStoring_idle(benchmark::State& state) {
  QueryRounds(state, [](StoreRig&, auto& query) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < end) query();
    return true;
  });
}

BENCHMARK(BM_ProgressWhileStoring)->Args({kStoreMiB, 0})->Args({kStoreMiB, 1})->UseManualTime();
BENCHMARK(BM_ProgressWhileStoring_idle)->Args({kStoreMiB, 0})->Args({kStoreMiB, 1})->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code removeError;
  if (!g_otherFolder.empty()) std::filesystem::remove_all(g_otherFolder, removeError);
  return 0;
}
