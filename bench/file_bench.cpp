// CRC-32 against zlib's crc32, reading archive streams through the file
// engine (open all, then lock all) against pread of the same byte ranges
// followed by zlib's crc32 (the engine checks every stream's CRC on arrival),
// and a small cached lock while another thread writes large streams against
// the same lock alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/crc32.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "bench/benchmain.h"

namespace {

// Waits (up to 20 s) until the file engine holds no object: every closed
// handle is released and its writes are on disk.
bool EngineIdle() {
  for (int i = 0; i < 20000; ++i) {
    if (!ExeEngineObjectCount()) return true;
    usleep(1000);
  }
  fprintf(stderr, "the file engine still holds %u objects\n", unsigned(ExeEngineObjectCount()));
  return false;
}

// A set of files a group of benchmarks runs on. Only one set lives at a time
// (making one waits for the engine to hold no object, so the handles of
// another would stall it): asking for a set releases the one before, which
// closes its handles and removes its folder. Benchmarks of a group run in any
// order and under any filter; main releases the last set.
struct BenchSet {
  std::string folder;
  virtual ~BenchSet() {
    EngineIdle();
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) fprintf(stderr, "could not remove %s: %s\n", folder.c_str(), error.message().c_str());
  }
  // A new folder for the set under /tmp, named after the group.
  void MakeFolder(const char* group) {
    std::string name = std::string("/tmp/krz_") + group + "_bench_XXXXXX";
    if (!mkdtemp(name.data())) {
      perror("mkdtemp");
      std::abort();
    }
    folder = name;
  }
};

std::unique_ptr<BenchSet> g_set;

template <class Set>
Set& UseSet() {
  if (auto* set = dynamic_cast<Set*>(g_set.get())) return *set;
  g_set.reset();
  g_set = std::make_unique<Set>();
  return static_cast<Set&>(*g_set);
}

std::vector<uint8_t> RandomBytes(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = uint8_t(random());
  return out;
}

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(size_t(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(0, data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void BM_Crc32_zlib(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(size_t(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(65536);
BENCHMARK(BM_Crc32_zlib)->Arg(64)->Arg(65536);

// An archive of streams stored uncompressed: 300 small (1 KiB) and 40 large
// (256 KiB), with the byte range of each in the file.
struct StreamSet : BenchSet {
  std::string osPath;
  HArchive archive = nullptr;
  std::vector<uint32_t> ids;
  std::vector<std::pair<uint64_t, uint32_t>> ranges;
  uint64_t totalBytes = 0;

  StreamSet() {
    MakeFolder("file");
    osPath = folder + "/bench.dat";
    wchar path[OS_PATH_BYTES];
    PathFromOs(path, OS_PATH_BYTES, osPath.c_str());
    unsigned error;
    archive = FileArchiveOpen(path, FILE_OPEN_WRITE, &error);
    std::vector<std::vector<uint8_t>> contents;
    CExeArchive* engine = static_cast<CExeArchive*>(FileArchiveGetEngine(archive));
    for (uint32_t i = 0; i < 340; ++i) {
      uint32_t fileId = i + 1;
      contents.push_back(RandomBytes(i < 300 ? 1024 : 256 * 1024, fileId));
      uintptr_t hold = 0;
      ExeArchiveStreamWrite(engine, fileId, 0, contents.back().data(),
                            unsigned(contents.back().size()), ARCHIVE_WRITE_STORED, &hold);
      ExeArchiveStreamClose(engine, fileId, 0, &hold);
      ids.push_back(fileId);
    }
    HandleClose(archive);
    EngineIdle();
    // Find each stream's bytes in the file.
    std::string image;
    int fd = open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) image.append(buffer, size_t(n));
    close(fd);
    for (const std::vector<uint8_t>& c : contents) {
      size_t at = image.find(std::string(c.begin(), c.end()));
      ranges.emplace_back(at, uint32_t(c.size()));
      totalBytes += c.size();
    }
    archive = FileArchiveOpen(path, 0, &error);
  }
  ~StreamSet() override {
    if (archive) HandleClose(archive);
  }
};

StreamSet& Set() { return UseSet<StreamSet>(); }

void BM_ReadStreams(benchmark::State& state) {
  StreamSet& set = Set();
  std::vector<HFile> files(set.ids.size());
  for (auto _ : state) {
    for (size_t i = 0; i < files.size(); ++i)
      files[i] = FileOpenArchiveId(set.archive, set.ids[i], 0, FILE_OPEN_READ, nullptr);
    for (HFile file : files) {
      unsigned bytes;
      const void* data = FileLock(file, &bytes);
      benchmark::DoNotOptimize(data);
      FileUnlock(file, data);
      HandleClose(file);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.totalBytes));
}
void BM_ReadStreams_pread(benchmark::State& state) {
  StreamSet& set = Set();
  int fd = open(set.osPath.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<std::vector<uint8_t>> buffers(set.ranges.size());
  for (auto _ : state) {
    for (size_t i = 0; i < set.ranges.size(); ++i) {
      buffers[i].resize(set.ranges[i].second);
      ssize_t n = pread(fd, buffers[i].data(), set.ranges[i].second, off_t(set.ranges[i].first));
      benchmark::DoNotOptimize(n);
    }
    for (const std::vector<uint8_t>& b : buffers)
      benchmark::DoNotOptimize(crc32(0, b.data(), uInt(b.size())));
  }
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.totalBytes));
}
BENCHMARK(BM_ReadStreams)->Name("BM_ReadStreams/stored")->UseRealTime();
BENCHMARK(BM_ReadStreams_pread)->Name("BM_ReadStreams_pread/stored")->UseRealTime();

// The latency of a small cached lock (a standalone file already read) while
// another thread writes a large compressible archive stream over and over
// (compressed and committed by the engine), against the same lock with no
// writer. Work on one file must not stall the bookkeeping of another.
struct LockWhileWriting : BenchSet {
  HArchive archive = nullptr;
  HFile small = nullptr;
  LockWhileWriting() {
    MakeFolder("lock");
    wchar path[OS_PATH_BYTES];
    PathFromOs(path, OS_PATH_BYTES, (folder + "/bench.dat").c_str());
    unsigned error;
    archive = FileArchiveOpen(path, FILE_OPEN_WRITE, &error);
    PathFromOs(path, OS_PATH_BYTES, (folder + "/small.txt").c_str());
    HFile create = FileOpen(path, FILE_OPEN_WRITE, &error);
    FileWrite(create, "a small settings file", 21);
    FileFlush(create, &error);
    HandleClose(create);
    small = FileOpen(path, FILE_OPEN_READ, &error);
    unsigned bytes;
    FileUnlock(small, FileLock(small, &bytes));  // read once: later locks are cached
  }
  ~LockWhileWriting() override {
    if (small) HandleClose(small);
    if (archive) HandleClose(archive);
  }
};

LockWhileWriting& LockSet() { return UseSet<LockWhileWriting>(); }

std::vector<uint8_t> TextLike(size_t bytes) {
  static const char kWords[][8] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "a ",
                                   "lazy ", "dog. ", "\n"};
  std::mt19937 random(7);
  std::vector<uint8_t> out;
  out.reserve(bytes);
  while (out.size() < bytes) {
    const char* word = kWords[random() % 10];
    for (const char* c = word; *c && out.size() < bytes; ++c) out.push_back(uint8_t(*c));
  }
  return out;
}

void LockLatency(benchmark::State& state, bool writing) {
  LockWhileWriting& set = LockSet();
  std::vector<uint8_t> data = TextLike(size_t(state.range(0)));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> written{0};
  std::thread writer;
  if (writing) {
    writer = std::thread([&] {
      HFile file = FileOpenArchiveId(set.archive, 1, 0, FILE_OPEN_WRITE, nullptr);
      while (!stop.load()) {
        FileWrite(file, data.data(), unsigned(data.size()));
        written.fetch_add(1);
      }
      HandleClose(file);
    });
    while (!written.load()) std::this_thread::yield();  // the writer is under way
  }
  for (auto _ : state) {
    unsigned bytes;
    const void* locked = FileLock(set.small, &bytes);
    benchmark::DoNotOptimize(locked);
    FileUnlock(set.small, locked);
  }
  stop.store(true);
  if (writer.joinable()) writer.join();
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["streams_written"] = double(written.load());
}
void BM_FileLockWhileWriting(benchmark::State& state) { LockLatency(state, true); }
void BM_FileLockWhileWriting_idle(benchmark::State& state) { LockLatency(state, false); }
BENCHMARK(BM_FileLockWhileWriting)->Arg(1 << 20)->Arg(10 << 20)->UseRealTime();
BENCHMARK(BM_FileLockWhileWriting_idle)->Arg(1 << 20)->Arg(10 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] { g_set.reset(); });
}
