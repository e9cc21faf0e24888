// Downloaded models end to end: the real file client fetches two model files
// from the loopback file server and stores them through the download layer's
// store-time hooks, which expand them with the model expansion on the file
// client's own thread. The archive then holds each model's download and its
// expanded, collision and picture streams, and the lineage file named by the
// second model (its dependency, stored first) is merged into its skeleton.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/download/dnapi.h"
#include "krz/download/dnbloat.h"
#include "krz/download/dninternal.h"
#include "testing/peers/fcfakeserver.h"
#include "net/filecli/filecli.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Base ids and the file ids of their current versions.
enum : uint32_t {
  LINEAGE = 0x5100,  // a type-2 model: the lineage file
  MODEL = 0x5101,    // a type-5 model naming it, with pictures
  VERSION = 0x40000,
  LIST = 0x41001,
  PROGRAM = 0x42006,
};

std::vector<uint8_t> DepList(const std::vector<std::vector<uint32_t>>& entries) {
  std::vector<uint8_t> out(4, 0);
  auto push = [&](uint32_t v) {
    uint8_t w[4];
    StoreU32(w, v);
    out.insert(out.end(), w, w + 4);
  };
  for (const std::vector<uint32_t>& e : entries) {  // {file id, base id, dependencies...}
    for (uint32_t v : e) push(v);
    push(0);
  }
  return out;
}

// An n x n grid in z = 0 with one texture set and a little relief, so that its
// detail levels are real reductions.
MdlTestDlGeoset Grid(unsigned n) {
  MdlTestDlGeoset g;
  g.positions.clear();
  g.normals.clear();
  g.indices.clear();
  std::vector<std::array<float, 2>> uv;
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x) {
      g.positions.push_back({float(x), float(y), float((x * 7 + y * 3) % 5) * 0.01f});
      g.normals.push_back({0, 0, 1});
      uv.push_back({float(x) / float(n), float(y) / float(n)});
    }
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1);
      uint16_t d = uint16_t(a + n + 1), c = uint16_t(d + 1);
      g.indices.insert(g.indices.end(), {a, b, c, a, c, d});
    }
  g.texSets = {uv};
  g.groupVertexCounts = {uint16_t(g.positions.size())};
  return g;
}

MdlTestDlSkeleton Skeleton(uint32_t sequenceId) {
  MdlTestDlSkeleton s;
  s.bones.resize(2);
  s.sequences.clear();
  MdlTestSequence q;
  q.id = sequenceId;
  s.sequences.push_back(q);
  return s;
}

std::u16string IdName(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return path;
}

std::vector<uint8_t> Stream(uint32_t fileId, uint8_t stream) {
  std::vector<uint8_t> out;
  if (!FileArchiveHasFile(nullptr, fileId, stream)) return out;
  HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
  if (!file) return out;
  unsigned bytes = 0;
  if (const auto* p = static_cast<const uint8_t*>(FileLock(file, &bytes))) {
    out.assign(p, p + bytes);
    FileUnlock(file, p);
  }
  HandleClose(file);
  return out;
}

std::vector<uint8_t> ChunkOf(const std::vector<uint8_t>& image, uint32_t chunkId) {
  std::vector<uint8_t> out;
  HRiff riff = RiffOpen(0, unsigned(image.size()), image.data());
  if (!riff) return out;
  unsigned bytes = 0;
  if (const auto* p = static_cast<const uint8_t*>(RiffChunkLock(riff, chunkId, &bytes))) {
    out.assign(p, p + bytes);
    RiffChunkUnlock(riff, chunkId);
  }
  HandleClose(riff);
  return out;
}

// The threads the expansions ran on, by file id.
std::mutex g_threadsLock;
std::vector<std::pair<uint32_t, std::thread::id>> g_threads;
void RecordThread(uint32_t fileId) {
  std::lock_guard<std::mutex> hold(g_threadsLock);
  g_threads.emplace_back(fileId, std::this_thread::get_id());
}

TEST(DownloadModelEndToEnd, DownloadedModelsAreExpandedOnTheFileClientThread) {
  const std::string dir = TestMakeDir("dnmodel_e2e");
  DownloadTestSetProgramPath(TestWidePath(dir + "/Krz").c_str());
  DownloadTestSetExpanders(nullptr);  // the real expansions
  ASSERT_TRUE(DownloadOpenArchiveFile(true));
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContextSet(context);
  FcSetBloatHooks(DownloadBloatNeeds, DownloadBloatFile);  // as DownloadInitialize sets them
  // Undone however the test ends, so later tests find no client or archive.
  struct Cleanup {
    PropContext* context;
    bool started = false;
    ~Cleanup() {
      if (started) FcShutdown();
      MdlBloatSetTurnHook(nullptr);
      FcSetBloatHooks(nullptr, nullptr);
      PropContextSet(nullptr);
      PropContextDestroy(context);
      FileArchiveSetDefault(nullptr);
      DownloadReleaseArchive();
      for (int i = 0; i < 5000 && ExeEngineObjectCount(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      DownloadTestSetProgramPath(nullptr);
    }
  } cleanup{context};
  {
    std::lock_guard<std::mutex> hold(g_threadsLock);
    g_threads.clear();
  }
  MdlBloatSetTurnHook(RecordThread);

  MdlTestDlGeometry geometry;
  geometry.geosets = {Grid(8)};
  geometry.reduction2 = 0.3f;
  geometry.reduction4 = 3.0f;
  const MdlBytes lineage = MdlTestBuildRiff(2, {{MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(Skeleton(8))},
                                                {MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk({})}});
  const MdlBytes picture = {'p', 'i', 'c'};
  const MdlBytes model = MdlTestBuildRiff(
      5, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(geometry)},
          {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(Skeleton(3))},
          {MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk({IdName(VERSION + LINEAGE)})},
          {MDL_CHUNK_PICTURE, picture}});

  FakeFileServer server;
  server.SetFile(VERSION + LINEAGE, lineage);
  server.SetFile(VERSION + MODEL, model);
  server.SetFile(PROGRAM, {'x'});
  server.SetFile(LIST, DepList({{VERSION + LINEAGE, LINEAGE}, {VERSION + MODEL, MODEL, LINEAGE}}));
  server.SetInfo(PROGRAM, LIST);
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const std::u16string override(host.begin(), host.end());

  TestLogCapture log;
  FcStart(DownloadGetArchiveInterface(), override.c_str(), 0);
  cleanup.started = true;
  const uint32_t base = MODEL;
  const uint32_t task = FcRequest(&base, 1, 1);
  ASSERT_NE(task, 0u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FcGetTaskState(task) != FILECLI_STATE_COMPLETE && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(FcGetTaskState(task), unsigned(FILECLI_STATE_COMPLETE));
  FcShutdown();
  cleanup.started = false;
  MdlBloatSetTurnHook(nullptr);

  EXPECT_FALSE(log.Contains(u"Model Decomp failed"));
  EXPECT_FALSE(log.Contains(u"failed to combine skeleton"));
  EXPECT_FALSE(log.Contains(u"expansion failed"));
  // Stream 0 as downloaded; the expanded, collision and picture streams beside it.
  EXPECT_EQ(Stream(VERSION + LINEAGE, MDL_STREAM_DOWNLOADED), lineage);
  EXPECT_EQ(Stream(VERSION + MODEL, MDL_STREAM_DOWNLOADED), model);
  EXPECT_FALSE(Stream(VERSION + LINEAGE, MDL_STREAM_EXPANDED).empty());
  const std::vector<uint8_t> expanded = Stream(VERSION + MODEL, MDL_STREAM_EXPANDED);
  EXPECT_FALSE(Stream(VERSION + MODEL, MDL_STREAM_COLLISION).empty());
  EXPECT_EQ(Stream(VERSION + MODEL, MDL_STREAM_PICTURE), picture);

  // The geometry has three detail levels that the walker accepts, the second
  // and third reduced.
  const std::vector<uint8_t> geometryChunk = ChunkOf(expanded, MDL_CHUNK_GEOMETRY);
  MdlChunkLayout layout;
  ASSERT_TRUE(MdlWalkGeometry(geometryChunk.data(), geometryChunk.size(), &layout));
  const uint8_t* geoset = geometryChunk.data() + layout.sections[MDL_GEO_SECTION_GEOSETS].offset;
  const uint32_t full = LoadU32(geoset + MDL_GEOSET_OFS_INDICES1);
  EXPECT_EQ(full, 8u * 8u * 6u);
  EXPECT_LT(LoadU32(geoset + MDL_GEOSET_OFS_INDICES2), full);
  EXPECT_LE(LoadU32(geoset + MDL_GEOSET_OFS_INDICES4), LoadU32(geoset + MDL_GEOSET_OFS_INDICES2));

  // The lineage file, stored first as the model's dependency, was read from
  // the archive: its sequence 8 follows the model's own 3.
  EXPECT_EQ(ChunkOf(expanded, MDL_CHUNK_LINEAGE).empty(), false);
  const std::vector<uint8_t> skeleton = ChunkOf(expanded, MDL_CHUNK_SKELETON);
  MdlSkeletonEntry entry;
  ASSERT_TRUE(PartialSkeleton(skeleton.data(), skeleton.size(), &entry));
  ASSERT_EQ(entry.sequenceCount, 2u);
  EXPECT_EQ(LoadU32(entry.sequences + MDL_SEQ_OFS_ID), 3u);
  EXPECT_EQ(LoadU32(entry.sequences + MDL_SEQUENCE_BYTES + MDL_SEQ_OFS_ID), 8u);
  EXPECT_EQ(entry.sequences[MDL_SEQUENCE_BYTES + MDL_SEQ_OFS_LINEAGE], 1);

  // Each model was expanded once, on the file client's thread, not this one.
  std::vector<std::pair<uint32_t, std::thread::id>> threads;
  {
    std::lock_guard<std::mutex> hold(g_threadsLock);
    threads = g_threads;
  }
  std::set<uint32_t> expandedIds;
  for (const auto& [fileId, thread] : threads) {
    expandedIds.insert(fileId);
    EXPECT_NE(thread, std::this_thread::get_id()) << std::hex << fileId;
  }
  EXPECT_EQ(expandedIds, (std::set<uint32_t>{VERSION + LINEAGE, VERSION + MODEL}));

  // The loader expanding the stored stream 0 again gives the same bytes.
  const std::vector<uint8_t> stored = Stream(VERSION + MODEL, MDL_STREAM_DOWNLOADED);
  EXPECT_TRUE(MdlBloat(VERSION + MODEL, stored.data(), unsigned(stored.size()), nullptr));
  EXPECT_EQ(Stream(VERSION + MODEL, MDL_STREAM_EXPANDED), expanded);
}

}  // namespace
