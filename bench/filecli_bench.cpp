// The dependency expansion against a post-order walk written here over
// std::unordered_set, on a generated 100k-entry list with shared dependencies
// (layers: each entry depends on up to four entries of the layers below). The
// client expands thousands of base ids at start; the input is the number of
// base ids requested.
//
// The progress query the download layer makes every frame, while the client
// stores a 24 MiB download, against the same query with no store running
// (the ratio is what a frame loses to a store).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "net/filecli/fcfakeserver.h"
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
constexpr uint32_t kRounds = 400;            // base ids the list names, one per store
constexpr uint32_t kRoundBase = 0x50000;     // base id of round i: kRoundBase + i
constexpr uint32_t kRoundFile = 0x150000;    // its file id (never sent by the server)
constexpr uint32_t kWarmBase = 0x4F000;      // a small file fetched first, with the list
constexpr uint32_t kWarmFile = 0x14F000;
constexpr uint32_t kListFile = 0x11001;
constexpr uint32_t kProgramFile = 0x12006;

// The client on a loopback file server and an archive of its own. Each round
// asks for a file the server never sends (its request stays in flight) and
// hands the download over as the socket thread does, below the store's
// priority threshold: it is saved as stream 255.
struct StoreRig {
  FakeFileServer server;
  std::string folder;
  CExeArchive* archive = nullptr;
  PropContext* context = nullptr;
  std::vector<uint8_t> download;
  uint32_t next = 0;
  bool ok = false;

  StoreRig() {
    char name[] = "/tmp/krz_fcbench.XXXXXX";
    folder = mkdtemp(name);
    std::u16string wideFolder(folder.begin(), folder.end());
    DataDirSet(wideFolder.c_str());
    std::u16string path = wideFolder + u"/Content.dat";
    unsigned error = 0;
    archive = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr,
                             nullptr);
    if (!archive) return;
    std::vector<uint32_t> words{0, kWarmFile, kWarmBase, 0};
    for (uint32_t i = 0; i < kRounds; ++i) {
      words.insert(words.end(), {kRoundFile + i, kRoundBase + i, 0});
    }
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
    ok = WaitUntil([&] { return FcGetTaskState(task) == FILECLI_STATE_COMPLETE; });
    std::mt19937 random(24);
    download.resize(size_t(kStoreMiB) << 20);
    for (uint8_t& b : download) b = uint8_t(random());
  }
  ~StoreRig() {
    if (archive) {
      FcShutdown();
      ExeArchiveRelease(archive);
    }
    PropContextSet(nullptr);
    if (context) PropContextDestroy(context);
    WaitUntil([] { return ExeEngineObjectCount() == 0; });
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
  template <class F>
  static bool WaitUntil(F done) {
    for (int i = 0; i < 20000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Every round's file was asked for. A round's id cannot serve again: the
  // store keeps its saved download on its books after EndRound.
  bool Spent() const { return next == kRounds; }
  // Asks for the next round's file and waits until its request is in flight.
  bool BeginRound(uint32_t* fileId, uint32_t* task) {
    if (!ok || Spent()) return false;
    uint32_t base = kRoundBase + next;
    *fileId = kRoundFile + next++;
    *task = FcRequest(&base, 1, 1);
    uint32_t id = *fileId;
    return WaitUntil([&] {
      for (auto [file, delta] : server.Requests())
        if (file == id) return true;
      return false;
    });
  }
  // The round's task goes, and so does its saved stream (its space is reused).
  void EndRound(uint32_t fileId, uint32_t task) {
    FcCancelTask(task);
    ExeArchiveDelete(archive, fileId);
  }
};

StoreRig* g_rig = nullptr;

// A spent rig gives way to a new one (client, server and archive), so a
// benchmark runs as many rounds, and repetitions, as it is asked for.
void RenewRigIfSpent() {
  if (!g_rig->Spent()) return;
  delete g_rig;
  g_rig = new StoreRig;
}

// One query, timed; the slowest is kept.
double TimedQuery(double* slowest) {
  auto t0 = std::chrono::steady_clock::now();
  FcProgress progress{};
  benchmark::DoNotOptimize(FcGetProgress(&progress));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (s > *slowest) *slowest = s;
  return s;
}

// Runs the rounds of a benchmark: round(query) makes its queries through
// query() and returns false when it cannot run. The time is the queries' own.
template <class Round>
void QueryRounds(benchmark::State& state, Round round) {
  if (!g_rig->ok) {
    state.SkipWithError("the file client did not start");
    return;
  }
  int64_t queries = 0;
  double slowest = 0;
  for (auto _ : state) {
    double busy = 0;
    auto query = [&] {
      busy += TimedQuery(&slowest);
      ++queries;
    };
    if (!round(query)) {
      state.SkipWithError("a round could not begin");
      return;
    }
    state.SetIterationTime(busy);
  }
  state.SetItemsProcessed(queries);
  state.counters["slowest_ms"] = slowest * 1000;
}

// Queries back to back while one 24 MiB download is handed over and saved.
void BM_ProgressWhileStoring(benchmark::State& state) {
  QueryRounds(state, [](auto& query) {
    RenewRigIfSpent();
    uint32_t fileId = 0, task = 0;
    if (!g_rig->BeginRound(&fileId, &task)) return false;
    auto* data = static_cast<uint8_t*>(ALLOC(g_rig->download.size()));
    memcpy(data, g_rig->download.data(), g_rig->download.size());
    uint32_t bytes = uint32_t(g_rig->download.size());
    std::atomic<bool> storing{true};
    std::thread socket([&] {
      FcStoreDownload(fileId, 0x1234, bytes, bytes, data);
      StoreRig::WaitUntil([&] { return ExeArchiveHasStream(g_rig->archive, fileId, 255); });
      storing = false;
    });
    while (storing) query();
    socket.join();
    g_rig->EndRound(fileId, task);
    return true;
  });
}

// The same queries with no store running, for as long as a store takes.
void BM_ProgressWhileStoring_idle(benchmark::State& state) {
  QueryRounds(state, [](auto& query) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < end) query();
    return true;
  });
}

BENCHMARK(BM_ProgressWhileStoring)->Arg(kStoreMiB)->UseManualTime();
BENCHMARK(BM_ProgressWhileStoring_idle)->Arg(kStoreMiB)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_rig = new StoreRig;
  benchmark::RunSpecifiedBenchmarks();
  delete g_rig;
  benchmark::Shutdown();
  return 0;
}
