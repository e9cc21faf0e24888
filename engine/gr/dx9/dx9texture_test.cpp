// Driver textures against a fake engine texture set, with the stand-in behind.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grid.h"
#include "platform/d3d9/d3d9.h"
#include "testing/testdir.h"

namespace {

// The state the fake callbacks answer from. The default is a 64 x 64 texture with its full chain
// (64, 32, 16, 8, 4, 2, 1: seven levels) and one candidate format. The two colors differ so that a
// texel shows which path wrote it: `color` comes from a whole-level upload, `rectColor` from a
// region update.
struct FakeTexture {
  uint32_t type = 0, width = 64, height = 64, levels = 7, flags = 0;
  std::vector<std::pair<uint32_t, uint32_t>> formats{{0, 32}};  // (format, bits per pixel)
  uint32_t color = 0xFF102030, rectColor = 0xFFA0B0C0;
};
// Keyed by engine texture id. The callbacks look ids up with operator[], so an id that no test set
// up gets a default entry instead of failing.
std::map<uint32_t, FakeTexture> g_textures;
// One line per logged callback in call order, "name id level" or similar. Tests check both the
// number and the order, and clear it before a step whose calls they want alone.
std::vector<std::string> g_calls;

// Fills the half-open rectangle [x1, x2) x [y1, y2). `bits` is the address of texel (0, 0) of the
// level, not of the rectangle, and an empty range writes nothing.
void Fill(uint8_t* bits, uint32_t pitch, uint32_t bpp, uint32_t x1, uint32_t y1, uint32_t x2,
          uint32_t y2, uint32_t color) {
  for (uint32_t y = y1; y < y2; ++y)
    for (uint32_t x = x1; x < x2; ++x) memcpy(bits + y * pitch + x * (bpp / 8), &color, bpp / 8);
}

IGrCallbackTable FakeTable() {
  IGrCallbackTable t = dx9test::FakeDeviceTable();
  // The driver's metric and mode writes land in the fake device.
  t.deviceSetMetric = [](uint32_t, uint32_t mode, uint32_t metric, uint32_t value, bool) {
    // Only writes for the current mode are kept; a metric written for another mode is dropped.
    if (mode == dx9test::Fake().mode) dx9test::Fake().Set(metric, value);
  };
  t.deviceSetMode = [](uint32_t, uint32_t mode, bool) { dx9test::Fake().mode = mode; };
  t.idMarkUsed = [](uint32_t, uint32_t type, uint32_t id) {
    g_calls.push_back("mark " + std::to_string(type) + " " + std::to_string(id));
  };
  t.textureGetType = [](uint32_t id) { return g_textures[id].type; };
  t.textureGetInfo = [](uint32_t id, uint32_t* dims, uint32_t* levels, uint32_t* flags) {
    const FakeTexture& f = g_textures[id];
    dims[0] = f.width;
    dims[1] = f.height;
    *levels = f.levels;
    *flags = f.flags;
  };
  t.textureGetUploadFormat = [](uint32_t id, uint32_t n, uint32_t* format, uint32_t* bpp) {
    const FakeTexture& f = g_textures[id];
    // The end of the candidate list: false and the "no format" value tell the driver to stop
    // asking. `bpp` is left as it was.
    if (n >= f.formats.size()) {
      *format = DX_TEXTURE_FORMAT_NONE;
      return false;
    }
    *format = f.formats[n].first;
    *bpp = f.formats[n].second;
    return true;
  };
  t.textureBlt = [](uint32_t id, void* bits, uint32_t format, uint32_t pitch, uint32_t level) {
    const FakeTexture& f = g_textures[id];
    // Logged before the format check, so uploads in formats that this fake cannot fill are still
    // counted.
    g_calls.push_back("blt " + std::to_string(id) + " " + std::to_string(level));
    if (format != 0) return;
    // Each level halves the size but never goes below 1: an 8 x 4 texture at level 3 is 1 x 1, not
    // 1 x 0.
    Fill(static_cast<uint8_t*>(bits), pitch, 32, 0, 0, std::max(f.width >> level, 1u),
         std::max(f.height >> level, 1u), f.color);
  };
  t.textureBltRect = [](uint32_t id, void* const* bits, uint32_t format, const uint32_t* point,
                        const uint32_t* size, const uint32_t* pitches, const uint32_t* rect,
                        uint32_t levels) {
    const FakeTexture& f = g_textures[id];
    g_calls.push_back("bltrect " + std::to_string(id) + " " + std::to_string(levels));
    // The driver has to pass the rectangle's top left corner as the point and the size of the
    // whole texture, not of the rectangle, as the size.
    EXPECT_EQ(point[0], rect[0]);
    EXPECT_EQ(point[1], rect[1]);
    EXPECT_EQ(size[0], f.width);
    EXPECT_EQ(size[1], f.height);
    if (format != 0) return;
    // Left and top round down and right and bottom round up, so a texel that is only partly
    // covered is written too. A right edge of 5 becomes (5 + 1) >> 1 = 3 at level 1. Fill adds the
    // rectangle's offset, so bits[l] has to point at the start of level l.
    for (uint32_t l = 0; l < levels; ++l)
      Fill(static_cast<uint8_t*>(bits[l]), pitches[l], 32, rect[0] >> l, rect[1] >> l,
           (rect[2] + (1u << l) - 1) >> l, (rect[3] + (1u << l) - 1) >> l, f.rectColor);
  };
  t.textureReleaseBits = [](uint32_t id) { g_calls.push_back("releasebits " + std::to_string(id)); };
  return t;
}
// At namespace scope because SetUp hands out its address, so it has to outlive each fixture.
IGrCallbackTable g_table = FakeTable();

using dx9test::Exec;
using dx9test::Record;

// The logged calls that start with the prefix, in order. "blt " needs its trailing space, or it
// would match the "bltrect" lines as well.
std::vector<std::string> Calls(const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& c : g_calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// The full text of the log that LogCount took last, for failure messages.
std::string g_lastLog;
// Counts the lines that start with the prefix. It takes the whole log, so lines that did not match
// are gone for the next call, and each count covers only what happened since the previous one.
size_t LogCount(const char* prefix) {
  size_t n = 0;
  std::string& all = g_lastLog;
  all.clear();
  for (const std::string& line : d3d9::testing::LogTake()) {
    n += line.rfind(prefix, 0) == 0;
    all += line + "\n";
  }
  return n;
}

class Dx9TextureTest : public ::testing::Test {
 protected:
  // The hooks go in before the device starts, so that they are already in place when it is
  // created. The start helper asserts inside its own function, which would only return from there;
  // the wrapper makes such a failure end the set-up too.
  void SetUp() override {
    dx9test::ResetStandIn();
    IDxTextureInstallHooks(IDxGetHooks());
    g_textures.clear();
    g_calls.clear();
    dx9test::ResetFake("Texture test");
    ASSERT_NO_FATAL_FAILURE(dx9test::StartFakeDevice(&g_table, &m_c));
  }
  void TearDown() override {
    dx9test::FinishFakeDevice();
    // Restored here as well because the setting is global and would otherwise carry over into the
    // next test.
    d3d9::testing::HideS3tc(false);
  }
  uint32_t Settings(uint32_t bits) {
    std::vector<uint8_t> r = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
    DdiPut32(r.data(), DdiSettings::BITS, bits);
    return Exec(r);
  }
  // The position in the list is the sampler number. An empty list binds zero textures, which
  // unbinds everything.
  void Bind(std::initializer_list<uint32_t> ids, float use = 1.0f) {
    std::vector<uint32_t> v(ids);
    IDxTextureBind(m_c, use, uint32_t(v.size()), v.data());
  }
  // Reads a level's CPU copy (the managed pool keeps it).
  uint32_t Texel(uint32_t id, uint32_t level, uint32_t x, uint32_t y) {
    IDirect3DTexture9* t = IDxTextureGetD3d(m_c, id);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t v = 0;
    // Rows are Pitch bytes apart, which may be more than width x 4. The x * 4 step holds for
    // 32-bit formats only.
    memcpy(&v, static_cast<uint8_t*>(lr.pBits) + y * uint32_t(lr.Pitch) + x * 4, 4);
    t->UnlockRect(level);
    return v;
  }
  IDx9::DxContext* m_c = nullptr;
};

TEST(Dx9TextureTables, FormatsBitsAndSizes) {
  EXPECT_EQ(IDxTextureD3dFormat(0), uint32_t(D3DFMT_A8R8G8B8));
  EXPECT_EQ(IDxTextureD3dFormat(10), 0u);
  EXPECT_EQ(IDxTextureD3dFormat(13), 0u);
  EXPECT_EQ(IDxTextureD3dFormat(20), 0u);
  EXPECT_EQ(IDxTextureD3dFormat(21), uint32_t(D3DFMT_DXT5));
  EXPECT_EQ(IDxTextureD3dFormat(22), uint32_t(D3DFMT_DXT5));
  EXPECT_EQ(IDxTextureD3dFormat(99), 0u);
  EXPECT_TRUE(IDxTextureFormatHasAlpha(12));
  EXPECT_FALSE(IDxTextureFormatHasAlpha(1));
  EXPECT_EQ(IDxFormatBitsPerPixel(20), 24u);
  // DXT1 stores a 4 x 4 block in 8 bytes, which is 4 bits per pixel; DXT3 takes 16 bytes per
  // block, so 8.
  EXPECT_EQ(IDxFormatBitsPerPixel(D3DFMT_DXT1), 4u);
  EXPECT_EQ(IDxFormatBitsPerPixel(D3DFMT_DXT3), 8u);
  EXPECT_EQ(IDxFormatBitsPerPixel(114), 0u);
  // A 16384-square ARGB chain is 1 GiB x 4 / 3: computed in 64 bits it does not wrap.
  EXPECT_EQ(IDxTextureMemoryBytes(16384, 16384, 32, 15, 0), 1431655765ull);
  // A skip of 2 makes 16 x 16 the top level: 1024 bytes, x 4 / 3 = 1365 in integers. The 4 / 3 is
  // the limit of 1 + 1/4 + 1/16 and so on, the sum over the levels.
  EXPECT_EQ(IDxTextureMemoryBytes(64, 64, 32, 7, 2), 16ull * 16 * 4 * 4 / 3);
  EXPECT_EQ(IDxTextureMemoryBytes(64, 64, 32, 1, 2), 64ull * 64 * 4) << "one level: no skip";
  D3DSURFACE_DESC desc{};
  desc.Format = D3DFMT_A8R8G8B8;
  // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits; at 4 bytes per pixel the result is
  // 2^34.
  desc.Width = desc.Height = 65536;
  EXPECT_EQ(IDxSurfaceBytes(desc), 1ull << 34);
}

TEST_F(Dx9TextureTest, TheFormatSetsComeFromTheProbe) {
  // Both sets are bit masks indexed by the engine's pixel format number.
  uint32_t formats = IDxTextureSupportedFormats(m_c);
  EXPECT_TRUE(formats & 1) << "ARGB 8888";
  EXPECT_FALSE(formats & (1u << 10)) << "no Direct3D format";
  uint32_t targets = IDxTextureSupportedRenderTargets(m_c);
  EXPECT_TRUE(targets & 1);
  EXPECT_FALSE(targets & (1u << 12)) << "A8 is stored with a swizzle and is never a target";
  EXPECT_TRUE(m_c->adapter.caps & 0x80000);
  EXPECT_TRUE(m_c->adapter.caps & 0x100000);
}

TEST_F(Dx9TextureTest, CreationUploadsEveryLevelAndReportsTheId) {
  g_textures[5] = FakeTexture{};
  g_textures[5].flags = 0x20000;
  d3d9::testing::LogEnable(true);
  Bind({5});
  EXPECT_EQ(LogCount("SetTexture(0, texture)"), 1u);
  std::vector<std::string> blts = Calls("blt ");
  ASSERT_EQ(blts.size(), 7u);
  EXPECT_EQ(blts[6], "blt 5 6");
  EXPECT_EQ(Calls("releasebits").size(), 1u);
  EXPECT_EQ(Calls("mark"), std::vector<std::string>{"mark 10 5"});
  DxTextureInfo info = IDxTextureInspect(m_c, 5);
  EXPECT_TRUE(info.hasD3d);
  EXPECT_EQ(info.bytes, 64ull * 64 * 4 * 4 / 3);
  EXPECT_EQ(info.stamp, m_c->frameCounter);
  // Level 3 is 8 x 8, so (7, 7) is its last texel and shows that the upload reached the far
  // corner.
  EXPECT_EQ(Texel(5, 3, 7, 7), 0xFF102030u);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(IDxTextureGetSize(m_c, 5, &w, &h), 1u);
  EXPECT_EQ(w, 64u);
  // Id 6 was never bound. `w` still holds 64 from the call before, so the zero below proves that
  // the outputs are written on failure too.
  EXPECT_EQ(IDxTextureGetSize(m_c, 6, &w, &h), 0u);
  EXPECT_EQ(w, 0u);
}

TEST_F(Dx9TextureTest, CandidateFormats) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> formats;
    uint32_t flags, compat;
    bool hideS3tc;
    uint32_t want, levels;
  } cases[] = {
      // DXT1 refused by the device: the next candidate.
      {{{15, 4}, {0, 32}}, 0, 0, true, 0, 7},
      // DXT1 skipped under the compatibility flag for flagged textures.
      {{{15, 4}, {0, 32}}, 0x80, 0x200000, false, 0, 7},
      // None supported: the last candidate is kept, as a 4 x 4 placeholder.
      {{{10, 8}, {13, 8}}, 0, 0, false, 13, 1},
  };
  // Each case takes a new id, so its texture is built afresh and goes through the choice of format
  // again.
  uint32_t id = 1;
  for (const Case& k : cases) {
    d3d9::testing::HideS3tc(k.hideS3tc);
    // The supported set is stored, not probed at each creation, so it has to be rebuilt after the
    // device's answer changes.
    IDxTextureUpdateFormats(m_c);
    m_c->adapter.compatFlags = k.compat;
    g_textures[id] = FakeTexture{};
    g_textures[id].formats = k.formats;
    g_textures[id].flags = k.flags;
    Bind({id});
    DxTextureInfo info = IDxTextureInspect(m_c, id);
    EXPECT_EQ(info.format, k.want) << id;
    EXPECT_EQ(info.levels, k.levels) << id;
    EXPECT_TRUE(info.hasD3d) << id;
    ++id;
  }
  d3d9::testing::HideS3tc(false);
}

TEST_F(Dx9TextureTest, LodSkipFollowsTheDetailLevel) {
  struct Case {
    uint32_t width, height, levels, flags, want;
  } cases[] = {
      {64, 64, 7, 0, 2}, {64, 64, 7, 0x8, 1}, {64, 64, 7, 0x10, 0},
      {4, 4, 3, 0, 0},   {8, 4, 2, 0, 1},     // at most levels - 1
  };
  // The metric has to be in place before the settings record runs, because the skips expected
  // below depend on level 2 having reached the driver before the textures are built.
  dx9test::Fake().Set(GR_METRIC_TEXTURE_REDUCE, 2);
  ASSERT_EQ(Settings(0x8000), DDI_OK);
  uint32_t id = 1;
  for (const Case& k : cases) {
    g_textures[id] = FakeTexture{};
    g_textures[id].width = k.width;
    g_textures[id].height = k.height;
    g_textures[id].levels = k.levels;
    g_textures[id].flags = k.flags;
    Bind({id});
    EXPECT_EQ(IDxTextureInspect(m_c, id).lodSkip, k.want) << id;
    ++id;
  }
  // Back to 0: every skip returns.
  IDxTextureSetDetail(m_c, 0);
  // Nothing is bound again here: the detail change has to reach driver textures that already
  // exist.
  for (uint32_t i = 1; i < id; ++i) EXPECT_EQ(IDxTextureInspect(m_c, i).lodSkip, 0u) << i;
}

TEST_F(Dx9TextureTest, BindingTheSameIdsTwiceSetsNothing) {
  for (uint32_t id : {1u, 2u, 3u}) g_textures[id] = FakeTexture{};
  d3d9::testing::LogEnable(true);
  Bind({1, 2});
  EXPECT_EQ(LogCount("SetTexture("), 2u) << g_lastLog;
  Bind({1, 2});
  EXPECT_EQ(LogCount("SetTexture("), 0u) << g_lastLog;
  // Fewer samplers unbind the rest; an invalid id unbinds its sampler.
  Bind({DDI_INVALID_ID});
  // Compared as a whole to fix the exact calls: sampler 0 is cleared by the invalid id and sampler
  // 1 because the count fell from 2 to 1. Samplers 2 to 6 were empty already and get no call.
  std::vector<std::string> log = d3d9::testing::LogTake();
  EXPECT_EQ(log, (std::vector<std::string>{"SetTexture(0, null) = 0", "SetTexture(1, null) = 0"}));
  Bind({3, 1});
  EXPECT_EQ(LogCount("SetTexture("), 2u);
  // Freeing a bound texture unbinds it, so the id binds again once rebuilt.
  std::vector<uint8_t> r = Record(DDI_CMD_RELEASE_ID, DdiReleaseId::SIZE);
  DdiPut32(r.data(), DdiReleaseId::TYPE, DDI_ID_TEXTURE);
  DdiPut32(r.data(), DdiReleaseId::ID, 3);
  ASSERT_EQ(Exec(r), DDI_OK);
  EXPECT_FALSE(IDxTextureInspect(m_c, 3).exists);
  EXPECT_EQ(LogCount("SetTexture(0, null)"), 1u);
  // The release dropped only the driver's object. The engine's entry for id 3 is still in
  // g_textures, so this bind builds the texture again.
  Bind({3, 1});
  EXPECT_EQ(LogCount("SetTexture(0, texture)"), 1u);
}

TEST_F(Dx9TextureTest, CommandThirtyThreeNamesIdsByBit) {
  g_textures[3] = FakeTexture{};
  g_textures[32] = FakeTexture{};
  std::vector<uint8_t> r = Record(DDI_CMD_TEXTURE_USE, DdiTextureUse::Size(2));
  DdiPut32(r.data(), DdiTextureUse::COUNT, 2);
  // The id is word index x 32 + bit: bit 3 of word 0 is id 3, and bit 0 of word 1 is id 32.
  DdiPut32(r.data(), DdiTextureUse::WORDS, 1u << 3);
  DdiPut32(r.data(), DdiTextureUse::WORDS + 4, 1u);
  ASSERT_EQ(Exec(r), DDI_OK);
  EXPECT_EQ(Calls("mark"), (std::vector<std::string>{"mark 10 3", "mark 10 32"}));
  EXPECT_EQ(IDxTextureInspect(m_c, 32).stamp, m_c->frameCounter);
  // 131072 / 3 truncates to 43690, the same as two chains counted at 21845 each, so the comparison
  // is exact.
  EXPECT_EQ(m_c->resourceBytes, 2u * 64 * 64 * 4 * 4 / 3);
  // Used again in the frame: counted once; the recency list puts it last.
  Bind({3});
  EXPECT_EQ(m_c->resourceBytes, 2u * 64 * 64 * 4 * 4 / 3);
  // `count` starts as the room in `ids` and comes back as the number of ids listed.
  uint32_t ids[4], count = 4;
  IDxTextureRecency(m_c, ids, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(ids[0], 32u);
  EXPECT_EQ(ids[1], 3u);
}

TEST_F(Dx9TextureTest, RegionUpdateWritesTheRectangleInEveryLevel) {
  g_textures[7] = FakeTexture{};
  g_textures[7].width = g_textures[7].height = 16;
  g_textures[7].levels = 3;
  Bind({7});
  std::vector<uint8_t> r = Record(DDI_CMD_TEXTURE_REGION, DdiTextureRegion::SIZE);
  DdiPut32(r.data(), DdiTextureRegion::TEXTURE, 7);
  const uint32_t rect[4] = {4, 8, 99, 16};  // right clamped to 16
  for (uint32_t i = 0; i < 4; ++i) DdiPut32(r.data(), DdiTextureRegion::RECT + i * 4, rect[i]);
  ASSERT_EQ(Exec(r), DDI_OK);
  EXPECT_EQ(Calls("bltrect"), std::vector<std::string>{"bltrect 7 3"});
  // The rectangle starts at (4, 8) in level 0, (2, 4) in level 1 and (1, 2) in level 2. After
  // clamping, it reaches the right and bottom edges, so only the left and top need testing.
  for (uint32_t level = 0; level < 3; ++level) {
    uint32_t size = 16 >> level;
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x) {
        bool inside = x >= (4u >> level) && y >= (8u >> level);
        EXPECT_EQ(Texel(7, level, x, y), inside ? 0xFFA0B0C0u : 0xFF102030u)
            << level << ": " << x << ", " << y;
      }
  }
  // An empty rectangle does nothing.
  g_calls.clear();
  // Left 16 meets the clamped right edge of 16, so the width is zero.
  DdiPut32(r.data(), DdiTextureRegion::RECT, 16);
  ASSERT_EQ(Exec(r), DDI_OK);
  EXPECT_TRUE(Calls("bltrect").empty());
  // While the device is lost the texture is freed instead.
  m_c->devLost = true;
  // Left goes back to 0 so that the rectangle is not empty; otherwise the update could return
  // early without reaching the lost-device path.
  DdiPut32(r.data(), DdiTextureRegion::RECT, 0);
  ASSERT_EQ(Exec(r), DDI_OK);
  m_c->devLost = false;
  EXPECT_FALSE(IDxTextureInspect(m_c, 7).exists);
}

TEST_F(Dx9TextureTest, BalancingRaisesAtMostFourInOrderAndRecoversOneAfter600Frames) {
  // Six 64-square chains used in this frame with different use values; the
  // budget fits about two.
  const float uses[6] = {5, 1, 4, 2, 6, 3};
  for (uint32_t id = 1; id <= 6; ++id) {
    g_textures[id] = FakeTexture{};
    Bind({id}, uses[id - 1]);
  }
  g_textures[7] = FakeTexture{};
  g_textures[7].flags = 0x20;  // excluded from balancing
  Bind({7}, 100);
  // The six chains take 6 x 21845 = 131070 bytes. With four of them at skip 1 (5461 bytes each)
  // they still take 65534, above this 44690, so it is the limit of four per call that stops the
  // raising, not the budget.
  m_c->videoMemoryAtReset = 2 * 21845 + 1000;
  IDxTextureBalanceMemory(m_c, 0);
  // Skip ascending, then use value descending: 5 (6), 1 (5), 3 (4), 6 (3).
  uint32_t raised = 0;
  // A sum of 4 together with a skip of 1 on each of the four named textures proves that the others
  // were left at 0.
  for (uint32_t id = 1; id <= 7; ++id) raised += IDxTextureInspect(m_c, id).lodSkip;
  EXPECT_EQ(raised, 4u);
  for (uint32_t id : {5u, 1u, 3u, 6u}) EXPECT_EQ(IDxTextureInspect(m_c, id).lodSkip, 1u) << id;
  EXPECT_EQ(IDxTextureInspect(m_c, 7).lodSkip, 0u);
  // Too much of the budget taken by the device's own surfaces: nothing.
  IDxTextureBalanceMemory(m_c, m_c->videoMemoryAtReset);
  for (uint32_t id : {2u, 4u}) EXPECT_EQ(IDxTextureInspect(m_c, id).lodSkip, 0u) << id;

  // A roomy budget: after more than 600 frames one texture regains a level,
  // the one with the highest skip and the lowest use value.
  m_c->videoMemoryAtReset = 64u << 20;
  uint32_t start = m_c->frameCounter;
  // Balancing runs at exactly 600 frames and at 601, and the checks below allow one lowered skip
  // over both calls together.
  for (uint32_t frame : {start + 600, start + 601}) {
    m_c->frameCounter = frame;
    // Every texture is bound again to renew its use value and its frame stamp. The empty bind,
    // joined by the comma operator into the same loop body, leaves no sampler holding a texture
    // when balancing runs.
    for (uint32_t id = 1; id <= 6; ++id) Bind({id}, uses[id - 1]), Bind({});
    IDxTextureBalanceMemory(m_c, 0);
  }
  uint32_t lowered = 0;
  for (uint32_t id : {5u, 1u, 3u, 6u}) lowered += IDxTextureInspect(m_c, id).lodSkip == 0;
  EXPECT_EQ(lowered, 1u);
  EXPECT_EQ(IDxTextureInspect(m_c, 6).lodSkip, 0u) << "use value 3 is the lowest of the four";
}

TEST_F(Dx9TextureTest, ResetRecreatesMissingTexturesPriorityThenLargerFirst) {
  // Textures whose creation failed have no Direct3D object and are made again
  // after a reset: flag 0x200 first, then by memory size.
  const uint32_t sizes[4] = {16, 64, 32, 8};
  for (uint32_t id = 1; id <= 4; ++id) {
    g_textures[id] = FakeTexture{};
    g_textures[id].width = g_textures[id].height = sizes[id - 1];
    g_textures[id].levels = 1;
  }
  g_textures[4].flags = 0x200;
  // The first four creations fail, one for each of ids 1 to 4. Textures 5 and 6 come later and
  // succeed.
  d3d9::testing::Inject(d3d9::testing::Op::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, 0, 4);
  for (uint32_t id = 1; id <= 4; ++id) Bind({id});
  for (uint32_t id = 1; id <= 4; ++id) EXPECT_FALSE(IDxTextureInspect(m_c, id).hasD3d) << id;
  Bind({});
  g_textures[5] = FakeTexture{};
  Bind({5});
  // The smallest of all, but a render target: released by the reset and made
  // again before everything else.
  g_textures[6] = FakeTexture{};
  g_textures[6].width = g_textures[6].height = 4;
  g_textures[6].levels = 1;
  g_textures[6].flags = 0x10000;
  Bind({6});
  Bind({});
  g_calls.clear();
  // Throws away the lines logged so far, so that only the creations made by the reset are read
  // below.
  d3d9::testing::LogTake();
  d3d9::testing::LogEnable(true);
  ASSERT_EQ(Exec(Record(DDI_CMD_RESET, DdiReset::SIZE)), DDI_OK);
  EXPECT_FALSE(m_c->devLost);
  std::vector<std::string> creates;
  for (const std::string& line : d3d9::testing::LogTake())
    if (line.rfind("CreateTexture(", 0) == 0) creates.push_back(line.substr(0, line.find(')')));
  d3d9::testing::LogEnable(false);
  // Four textures that had failed plus the released render target. Texture 5 kept its Direct3D
  // object and is not created again.
  ASSERT_EQ(creates.size(), 5u);
  EXPECT_EQ(creates[0], "CreateTexture(4, 4, 1, 21, usage 1, pool 0") << "the render target first";
  std::vector<std::string> blts = Calls("blt ");
  // Id 4 is the smallest of these but has the priority flag; then come 64, 32 and 16 square. The
  // render target is missing from the list because its contents are not uploaded from the engine.
  EXPECT_EQ(blts, (std::vector<std::string>{"blt 4 0", "blt 2 0", "blt 3 0", "blt 1 0"}));
  for (uint32_t id = 1; id <= 6; ++id) EXPECT_TRUE(IDxTextureInspect(m_c, id).hasD3d) << id;
  EXPECT_EQ(Texel(5, 0, 1, 1), 0xFF102030u) << "a managed texture survives the reset";
}

TEST_F(Dx9TextureTest, FreeingTheCurrentRenderTargetIsFatal) {
  g_textures[9] = FakeTexture{};
  g_textures[9].flags = 0x10000;
  Bind({9});
  Bind({});
  // Unbinding alone does not free the driver's object; it stays until it is released.
  EXPECT_TRUE(IDxTextureInspect(m_c, 9).exists);
  m_c->devRenderTarget = 9;
  EXPECT_ASSERTS(IDxTextureFree(m_c, 9), "textureId != IDxDeviceGetRenderTarget(context)");
  // With the render target cleared, the same free passes the assertion, which shows that it was
  // the current target, not the texture's flag, that blocked it.
  m_c->devRenderTarget = DDI_INVALID_ID;
  IDxTextureFree(m_c, 9);
  EXPECT_FALSE(IDxTextureInspect(m_c, 9).exists);
}

}  // namespace
