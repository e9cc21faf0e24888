// The icon caches over a counting texture maker, the four process-wide caches
// over the composite fakes, and skill icon composition as tables of the image
// list calls it makes.
#include "krz/ui/uiicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "engine/frame/frame.h"
#include "krz/const/constdata.h"
#include "krz/ui/uiicon_internal.h"
#include "krz/ui/uihelp_testfakes.h"

namespace {

// A cache whose maker counts and remembers its keys.
class TestCache : public UiIconCache {
 public:
  using UiIconCache::UiIconCache;
  std::vector<uint32_t> made;
  std::vector<HGrTexture> handles;

 protected:
  HGrTexture CreateTexture(uint32_t key) override {
    made.push_back(key);
    handles.push_back(HelpCountingTexture());
    return handles.back();
  }
};

class UiIconCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { HelpFakesReset(); }
};

}  // namespace

TEST_F(UiIconCacheTest, TheKeyAfterAFullCacheReleasesTheLeastRecentlyUsed) {
  TestCache cache(54);
  for (uint32_t key = 1; key <= 54; ++key) cache.Get(key);
  EXPECT_EQ(cache.Count(), 54u);
  // Key 1 is used again: key 2 is now the least recent.
  HGrTexture first = cache.Get(1);
  EXPECT_EQ(cache.made.size(), 54u);
  cache.Get(55);
  EXPECT_EQ(cache.Count(), 54u);
  EXPECT_EQ(g_help.texturesReleased, 1);
  EXPECT_EQ(cache.Get(1), first);
  EXPECT_EQ(cache.made.size(), 55u);
  cache.Get(2);
  EXPECT_EQ(cache.made.back(), 2u);
  EXPECT_EQ(cache.Count(), 54u);
  cache.Clear();
  EXPECT_EQ(g_help.texturesReleased, g_help.texturesMade);
}

TEST_F(UiIconCacheTest, AKeyUsedOnEveryStepIsNeverEvicted) {
  TestCache cache(54);
  for (uint32_t step = 0; step < 500; ++step) {
    cache.Get(7);
    cache.Get(1000 + step);
  }
  EXPECT_EQ(std::count(cache.made.begin(), cache.made.end(), 7u), 1);
  EXPECT_EQ(cache.Count(), 54u);
  cache.Clear();
}

TEST_F(UiIconCacheTest, ForgettingLowersTheCountAndTheDestructorReleasesNothing) {
  std::vector<HGrTexture> handles;
  {
    TestCache cache(3);
    for (uint32_t key = 1; key <= 3; ++key) cache.Get(key);
    EXPECT_TRUE(cache.Forget(2));
    EXPECT_FALSE(cache.Forget(2));
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(g_help.texturesReleased, 1);
    cache.Get(4);
    EXPECT_EQ(g_help.texturesReleased, 1);  // room again: nothing evicted
    handles = cache.handles;
  }
  // The destructor runs at exit, after the device: memory only.
  EXPECT_EQ(g_help.texturesReleased, 1);
  HandleClose(handles[0]);
  HandleClose(handles[2]);
  HandleClose(handles[3]);
}

namespace {

// The image list calls of UiIconDraw, one line each.
std::vector<std::string> g_draw;
HGrTexture g_bits = nullptr;

std::string Fmt(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
void RecSetImage(HFrameImageList, uint32_t index, HGrTexture source, ImgPoint pos, uint32_t,
                 uint32_t) {
  g_draw.push_back("set " + std::to_string(index) + (source == g_bits ? " bits" : "") + " at " +
                   std::to_string(pos.x) + "," + std::to_string(pos.y));
}
void RecCopyImage(HFrameImageList dst, uint32_t dstIndex, HFrameImageList src, uint32_t srcIndex,
                  uint32_t flags) {
  (void)dst;
  g_draw.push_back(std::string(src == UiIconGetOverlays() ? "overlay " : "? ") +
                   std::to_string(srcIndex) + " mode " + std::to_string(flags) + " to " +
                   std::to_string(dstIndex));
}
HGrTexture RecGetImageBits(HFrameImageList, uint32_t index, Vec2*, Vec2*) {
  g_draw.push_back("bits " + std::to_string(index));
  g_bits = HelpCountingTexture();
  return g_bits;
}
void RecAdjustColor(HGrTexture texture, float offset, float scale, float hue, float scale2,
                    float scale3) {
  g_draw.push_back(std::string(texture == g_bits ? "adjust bits " : "adjust ? ") + Fmt(offset) +
                   " " + Fmt(scale) + " " + Fmt(hue) + " " + Fmt(scale2) + " " + Fmt(scale3));
}
const UiIconDrawCalls kRecording = {RecSetImage, RecCopyImage, RecGetImageBits, RecAdjustColor};

// The four caches and the composition on a device (the skill and empty-slot
// textures are opened from files; missing ones give the device's stand-in).
class UiIconTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    HelpFakesReset();
    g_draw.clear();
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    m_skills[size_t(kElite) * CONST_SKILL_BYTES + CONST_SKILL_FLAGS_BYTE] = CONST_SKILL_FLAG_ELITE;
    // Images of the skills used (word 35); the rest have none.
    for (uint32_t skill = 1; skill < 200; ++skill)
      if (skill != kNoImage) m_skills[size_t(skill) * CONST_SKILL_BYTES + CONST_SKILL_FILE_A_BYTE] = 7;
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    UiIconInitOverlays();
  }
  void TearDown() override {
    UiIconSetDrawCalls(nullptr);
    UiIconShutdown();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_PVP_ITEM, nullptr);
    UiCtlFixture::TearDown();
  }
  static constexpr uint32_t kPlain = 10, kElite = 11, kNoImage = 12;
  std::vector<uint8_t> m_skills;
};

// A broadcast listener for the item notice.
std::vector<uintptr_t> g_notices;
uintptr_t NoticeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_ICON_NOTICE_ITEM_CHANGED);
  if (hdr->msgId == UI_ICON_NOTICE_ITEM_CHANGED) g_notices.push_back(uintptr_t(param));
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

TEST_F(UiIconTest, DrawComposesTheSlotAndItsOverlays) {
  UiIconSetDrawCalls(&kRecording);
  struct Case {
    uint32_t skill, flags;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {kPlain, UI_ICON_DRAW_EMPTY, {"set 3 at 0,0", "overlay 0 mode 2 to 3"}},
      {kPlain, 0, {"set 3 at 4,4", "overlay 0 mode 2 to 3"}},
      {kElite, 0, {"set 3 at 4,4", "overlay 0 mode 2 to 3", "overlay 2 mode 3 to 3"}},
      {0, 0, {"overlay 1 mode 2 to 3"}},
      // A skill without an image: its overlays only.
      {kNoImage, 0, {"overlay 0 mode 2 to 3"}},
      {0, 0x10 | 0x8, {"overlay 1 mode 2 to 3", "overlay 4 mode 3 to 3", "overlay 3 mode 3 to 3"}},
      {kPlain, UI_ICON_DRAW_DIMMED,
       {"set 3 at 4,4", "overlay 0 mode 2 to 3", "bits 3", "adjust bits 0 1 0 0.25 1",
        "set 3 bits at 0,0"}},
      // A skill id from the server beyond the skill table draws as no skill.
      {CONST_SKILLS, 0, {"overlay 1 mode 2 to 3"}},
      {0xFFFFFFFF, 0x8, {"overlay 1 mode 2 to 3", "overlay 3 mode 3 to 3"}},
  };
  for (const Case& c : cases) {
    g_draw.clear();
    UiIconDraw(nullptr, 3, c.skill, c.flags);
    EXPECT_EQ(g_draw, c.calls) << c.skill << " flags " << c.flags;
  }
  EXPECT_EQ(g_help.texturesReleased, 1);  // the read-back texture
  g_draw.clear();
  UiIconDrawFile(nullptr, 5, u"icon.dds");
  EXPECT_EQ(g_draw, (std::vector<std::string>{"set 5 at 0,0", "overlay 0 mode 2 to 5"}));
}

TEST_F(UiIconTest, ItemIconsAreDuplicatesAndForgettingBroadcasts) {
  FrameCreate(0, 0, 91, NoticeProc, 0, u"Notices");
  g_notices.clear();
  HGrTexture a = UiIconGetItemTexture(42);
  HGrTexture b = UiIconGetItemTexture(42);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->object, b->object);
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"CompositeLoadItemUiTexture 42"}));
  HandleClose(a);
  HandleClose(b);
  // An item that is not cached still tells the windows.
  UiIconForgetItem(43);
  EXPECT_EQ(g_notices, (std::vector<uintptr_t>{43}));
  UiIconForgetItem(42);
  EXPECT_EQ(g_help.texturesReleased, 1);
  EXPECT_EQ(g_notices, (std::vector<uintptr_t>{43, 42}));
  UiIconForgetItemQuiet(44);
  EXPECT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(UiIconItemCache().Count(), 0u);
}

// An icon made while its model file is not downloaded is the fallback
// picture: kept while the file is missing, made again by the first request
// after the file is in the archive (the windows repaint with the real one).
TEST_F(UiIconTest, AFallbackIconIsMadeAgainOnceItsFileArrives) {
  constexpr uint32_t kModelFile = 0x6F01;
  ASSERT_FALSE(FileArchiveHasFile(nullptr, kModelFile, 0));
  g_help.iconWaitFile = kModelFile;
  HandleClose(UiIconGetItemTexture(42));
  HandleClose(UiIconGetItemTexture(42));
  HandleClose(UiIconGetItemTexture(43));  // another item between the two
  HandleClose(UiIconGetItemTexture(42));
  EXPECT_EQ(std::count(g_help.calls.begin(), g_help.calls.end(), "CompositeLoadItemUiTexture 42"), 1);

  HFile file = FileOpenArchiveId(nullptr, kModelFile, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  FileWrite(file, bytes, sizeof bytes);
  HandleClose(file);
  g_help.iconWaitFile = 0;
  g_help.calls.clear();
  const int released = g_help.texturesReleased;
  HandleClose(UiIconGetItemTexture(42));
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"CompositeLoadItemUiTexture 42"}));
  EXPECT_EQ(g_help.texturesReleased, released + 1);  // the fallback
  EXPECT_EQ(UiIconItemCache().Count(), 2u);
  // The real icon is kept.
  HandleClose(UiIconGetItemTexture(42));
  HandleClose(UiIconGetItemTexture(43));
  HandleClose(UiIconGetItemTexture(42));
  EXPECT_EQ(g_help.calls.size(), 2u);  // 43 made again, its file arrived too
  FileArchiveDelete(nullptr, kModelFile);
}

TEST_F(UiIconTest, PvpIconsByIndexAndVariantAndUnlocks) {
  std::vector<uint8_t> items(size_t(ITEM_PVP_ITEM_COUNT) * ITEM_PVP_ITEM_BYTES, 0);
  uint8_t* five = &items[5 * ITEM_PVP_ITEM_BYTES];
  five[0] = 0x09, five[1] = 0x03;  // file 777
  five[12] = 9;                    // colour word
  five[24] = 4;                    // item flags
  ConstDataOverrideForTest(CONST_TABLE_PVP_ITEM, items.data());
  HandleClose(UiIconGetPvpItemTexture(5, 1));
  HandleClose(UiIconGetPvpItemTexture(5, 2));
  HandleClose(UiIconGetPvpItemTexture(5, 1));
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"CompositeLoadUiTextureColored 777 4 1 9",
                                                    "CompositeLoadUiTextureColored 777 4 2 9"}));
  EXPECT_EQ(UiIconPvpItemCache().Count(), 2u);
  g_help.calls.clear();
  HandleClose(UiIconGetPvpUnlockTexture(3));
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"CompositeLoadUiTextureFlags 0 0"}));
  // Indexes from server data beyond the tables get no icon.
  g_help.calls.clear();
  EXPECT_EQ(UiIconGetPvpItemTexture(ITEM_PVP_ITEM_COUNT, 0), nullptr);
  EXPECT_EQ(UiIconGetPvpUnlockTexture(ITEM_PVP_UNLOCK_COUNT), nullptr);
  EXPECT_TRUE(g_help.calls.empty());
}

TEST_F(UiIconTest, AfterShutdownEmptiedCachesKeepAFullSetAgain) {
  for (uint32_t id = 1; id <= 60; ++id) HandleClose(UiIconGetItemTexture(id));
  for (uint32_t id = 1; id <= 70; ++id) UiIconSkillCache().Get(id);
  EXPECT_EQ(UiIconItemCache().Count(), 54u);
  EXPECT_EQ(UiIconSkillCache().Count(), 64u);
  UiIconShutdown();
  EXPECT_EQ(UiIconItemCache().Count(), 0u);
  EXPECT_EQ(UiIconSkillCache().Count(), 0u);
  EXPECT_EQ(g_help.texturesReleased, 60);
  UiIconInitOverlays();
  for (uint32_t id = 101; id <= 154; ++id) HandleClose(UiIconGetItemTexture(id));
  for (uint32_t id = 101; id <= 164; ++id) UiIconSkillCache().Get(id);
  EXPECT_EQ(g_help.texturesReleased, 60);  // nothing evicted
  EXPECT_EQ(UiIconItemCache().Count(), 54u);
  EXPECT_EQ(UiIconSkillCache().Count(), 64u);
}

TEST_F(UiIconTest, CreateImageListInBothForms) {
  for (uint32_t flags : {0u, UI_ICON_LIST_OVERLAY_LAYER}) {
    HFrameImageList list = UiIconCreateImageList(8, flags);
    ASSERT_TRUE(list);
    EXPECT_EQ(FrameImageListGetDims(list).x, 56);
    HandleClose(list);
  }
}
