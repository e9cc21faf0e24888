// The outside path-finding library's wrapper against the tests' library (a
// square mesh with one slanted wall), against one whose entry gives no root,
// and without a library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/map/pathengine/pathengine.h"
#include "testing/logcapture.h"

namespace {

// Selects a library for one test and restores the default afterwards.
struct Library {
  explicit Library(const char16_t* path) { PeSetLibraryPath(path); }
  ~Library() { PeSetLibraryPath(nullptr); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

std::u16string Wide(const char* s) { return std::u16string(s, s + strlen(s)); }

const char kWall[] = "wall";

// The test library's own counters and hooks, through a handle of the test.
template <class F>
F Hook(const char* name) {
  void* module = dlopen(KRZ_TEST_PATHLIB, RTLD_NOW | RTLD_NOLOAD);
  if (!module) return nullptr;
  F f = reinterpret_cast<F>(dlsym(module, name));
  dlclose(module);
  return f;
}

struct Points {
  float p[4][4] = {};
  unsigned count = 99;
};

Points Move(PeObject* pe, float x, float y, float vx, float vy, bool stop) {
  Points out;
  const float start[2] = {x, y}, vector[2] = {vx, vy};
  PeQueryMove(pe, start, vector, stop, 4, &out.count, out.p);
  return out;
}

Points Path(PeObject* pe, bool smooth) {
  Points out;
  const float a[2] = {100, 100}, b[2] = {900, 900};
  PeQueryPath(pe, a, b, smooth, 0, 4, &out.count, out.p);
  return out;
}

void ExpectNoMesh(PeObject* pe) {
  ASSERT_NE(pe, nullptr);
  EXPECT_FALSE(PeHasMesh(pe));
  float altitude = 5;
  const float point[2] = {300, 200};
  EXPECT_FALSE(PeQueryAltitude(pe, point, &altitude));
  EXPECT_EQ(altitude, 0.0f);
  EXPECT_EQ(Path(pe, true).count, 0u);
  EXPECT_EQ(Move(pe, 100, 100, 10, 0, false).count, 0u);
}

TEST(PathEngine, WithoutLibraryOrRootNothingHasAMesh) {
  for (const char* path : {"/nonexistent/PathEngine.so", KRZ_TEST_PATHLIB_NOROOT}) {
    SCOPED_TRACE(path);
    const std::u16string wide = Wide(path);
    Library library(wide.c_str());
    PeObject* created = PeCreate();
    ExpectNoMesh(created);
    PeDestroy(created);
    PeObject* empty = PeCreateFromChunk(0, nullptr);
    ExpectNoMesh(empty);
    PeDestroy(empty);
    PeObject* withData = PeCreateFromChunk(4, kWall);
    ExpectNoMesh(withData);
    PeDestroy(withData);
  }
}

TEST(PathEngine, RelativePathIsRefused) {
  TestLogCapture log;
  Library library(u"PathEngine.so");
  PeObject* pe = PeCreateFromChunk(4, kWall);
  ExpectNoMesh(pe);
  PeDestroy(pe);
  EXPECT_TRUE(log.Contains(u"Path library not loaded: its path is not absolute"));
}

TEST(PathEngine, RefusedChunkGivesNoneAndUnloads) {
  TestLogCapture log;
  const std::u16string wide = Wide(KRZ_TEST_PATHLIB);
  Library library(wide.c_str());
  EXPECT_EQ(PeCreateFromChunk(4, "mesh"), nullptr);
  EXPECT_EQ(dlopen(KRZ_TEST_PATHLIB, RTLD_NOW | RTLD_NOLOAD), nullptr);
  // The library reported through the error handler, with a null text.
  EXPECT_EQ(log.Severity(u"Path error (Mesh): (null)"), 2);
  // A zero-byte chunk loads without a mesh even with the library.
  PeObject* empty = PeCreateFromChunk(0, nullptr);
  ExpectNoMesh(empty);
  PeDestroy(empty);
}

class PathEngineMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    pe = PeCreateFromChunk(4, kWall);
    ASSERT_NE(pe, nullptr);
    ASSERT_TRUE(PeHasMesh(pe));
    live = Hook<int (*)()>("PeTestLiveObjects");
    ASSERT_NE(live, nullptr);
  }
  void TearDown() override { PeDestroy(pe); }

  const std::u16string path = Wide(KRZ_TEST_PATHLIB);
  Library library{path.c_str()};
  PeObject* pe = nullptr;
  int (*live)() = nullptr;
};

TEST_F(PathEngineMesh, Altitude) {
  float altitude = 5;
  const float on[2] = {300.4f, 199.6f}, off[2] = {2000, 0};
  EXPECT_TRUE(PeQueryAltitude(pe, on, &altitude));
  EXPECT_EQ(altitude, -50.0f);  // the negated height at (300, 200)
  EXPECT_FALSE(PeQueryAltitude(pe, off, &altitude));
  EXPECT_EQ(altitude, 0.0f);
}

TEST_F(PathEngineMesh, PathsAreReleased) {
  const int before = live();
  Points p = Path(pe, false);
  ASSERT_EQ(p.count, 2u);
  EXPECT_EQ(p.p[1][0], 900.0f);
  EXPECT_EQ(p.p[1][1], 900.0f);
  p = Path(pe, true);
  ASSERT_EQ(p.count, 3u);
  EXPECT_EQ(p.p[1][0], 500.0f);
  EXPECT_EQ(p.p[1][1], 501.0f);
  EXPECT_EQ(p.p[1][2], 0.0f);
  EXPECT_EQ(live(), before);
  // An end off the mesh: no path.
  const float a[2] = {100, 100}, far[2] = {5000, 100};
  PeQueryPath(pe, a, far, false, 0, 4, &p.count, p.p);
  EXPECT_EQ(p.count, 0u);
}

TEST_F(PathEngineMesh, Moves) {
  // Free: the target alone.
  Points p = Move(pe, 100, 100, 300, 50, false);
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p.p[0][0], 400.0f);
  EXPECT_EQ(p.p[0][1], 150.0f);
  // Blocked by the wall E0 = (500, 800), E = (100, -600) moving M = (800, 10):
  // H = 10 * 100 + 800 * 600 = 481000, s = (800 * 300 - 10 * 400) / H, the
  // contact (trunc(549.06), trunc(505.61)) = (549, 505) lies right of the
  // edge ((49 * -600) > (-295 * 100)), so x moves one unit (E.y < 0): (550, 505).
  p = Move(pe, 100, 500, 800, 10, true);
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p.p[0][0], 550.0f);
  EXPECT_EQ(p.p[0][1], 505.0f);
  // Sliding: q = (100 * 800 - 600 * 10) / 370000 = 0.2, v = (20, -120), the
  // slide's end (570, 385) is not right of the edge: it is reached.
  p = Move(pe, 100, 500, 800, 10, false);
  ASSERT_EQ(p.count, 2u);
  EXPECT_EQ(p.p[0][0], 550.0f);
  EXPECT_EQ(p.p[1][0], 570.0f);
  EXPECT_EQ(p.p[1][1], 385.0f);
  EXPECT_EQ(live(), 0);
  // A zero-length edge ends the move at the contact (H = 0: the start).
  auto setEdge = Hook<void (*)(int32_t, int32_t, int32_t, int32_t)>("PeTestSetEdge");
  ASSERT_NE(setEdge, nullptr);
  setEdge(500, 500, 500, 500);
  p = Move(pe, 100, 500, 800, 10, false);
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p.p[0][0], 100.0f);
  EXPECT_EQ(p.p[0][1], 500.0f);
  // A start off the mesh, or beyond the rounding range: nothing.
  EXPECT_EQ(Move(pe, -50, 500, 800, 10, false).count, 0u);
  EXPECT_EQ(Move(pe, 1e30f, 500, 800, 10, false).count, 0u);
  EXPECT_EQ(Move(pe, 100, 500, 1e30f, 10, false).count, 0u);
}

}  // namespace
