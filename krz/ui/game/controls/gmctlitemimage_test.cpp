// The item image control: the stack count's digits, the count override, the
// rarity tint, the key badge, the tool tip by style, the placeholder while the
// picture's file downloads, PvP ids beyond their tables, and the class's
// resources released with its last frame.
#include "krz/ui/game/controls/gmctlitemimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frtip_test_seams.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgfile.h"
#include "engine/model/mdlformat.h"
#include "krz/account/acctcli.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemcode.h"
#include "krz/item/itemname.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmtipitem.h"
#include "krz/ui/uiicon.h"
#include "testing/testdir.h"

namespace {
// The icons the icon cache asks for: dyed ones "file flags variant colour",
// plain ones "file flags".
std::vector<std::string> g_dyedIcons, g_plainIcons;
}  // namespace

// The composite's icons, wrapped in this executable to record their fields.
extern "C" {
HGrTexture __real__Z27CompositeLoadUiTextureFlagsjjPj(uint32_t, uint32_t, uint32_t*);
HGrTexture __wrap__Z27CompositeLoadUiTextureFlagsjjPj(uint32_t fileId, uint32_t flags,
                                                      uint32_t* waitFile) {
  g_plainIcons.push_back(std::to_string(fileId) + " " + std::to_string(flags));
  return __real__Z27CompositeLoadUiTextureFlagsjjPj(fileId, flags, waitFile);
}
HGrTexture __real__Z29CompositeLoadUiTextureColoredjjthPj(uint32_t, uint32_t, uint16_t, uint8_t,
                                                         uint32_t*);
HGrTexture __wrap__Z29CompositeLoadUiTextureColoredjjthPj(uint32_t fileId, uint32_t flags,
                                                         uint16_t color, uint8_t material,
                                                         uint32_t* waitFile) {
  g_dyedIcons.push_back(std::to_string(fileId) + " " + std::to_string(flags) + " " +
                        std::to_string(color) + " " + std::to_string(material));
  return __real__Z29CompositeLoadUiTextureColoredjjthPj(fileId, flags, color, material, waitFile);
}
}

namespace {

constexpr uint32_t kItemFile = 0x7100, kLateFile = 0x7102;
// The pictures shown for a model without one (the composite's fallback).
constexpr uint32_t kFallbackPicture = 54560, kFallbackMask = 54561;

// Solid colours of the art, so a model's first texel names its art.
constexpr uint32_t kBaseColor = 0xFF102030, kStateColor = 0xFF203040, kKeyColor = 0xFF304050,
                   kDigitsColor = 0xFF405060, kOverlayBColor = 0xFF506070,
                   kFixedColor = 0xFF607080, kPlaceholderColor = 0xFF708090,
                   kPictureColor = 0xFF8090A0;

void WriteImage(uint32_t fileId, uint8_t stream, ImgDims dims, uint32_t argb) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, argb);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}

// An item's model file: the file itself (stream 0) and its picture.
void WriteModelFile(uint32_t fileId) {
  WriteImage(fileId, 0, {4, 4}, 0xFF000000);
  WriteImage(fileId, MDL_STREAM_PICTURE, {64, 64}, kPictureColor);
}

// Texts as {name, description}, null as "".
using Texts = std::pair<std::u16string, std::u16string>;
Texts TextsOf(const wchar* name, const wchar* description) {
  return {name ? name : u"", description ? description : u""};
}
// What the name composer makes of a definition (quantity 1, value 0, all name
// options): the texts the item client's PvP texts must give.
Texts ComposedTexts(uint32_t nameText, uint32_t type, uint32_t flags, unsigned count,
                    const uint32_t* words) {
  wchar* composed[3] = {};
  const std::u16string base = TextEncode(nameText);
  ItemNameCompose(base.c_str(), 1, type, 0, 255, flags, 0, 0, count, words, &composed[0],
                  &composed[1], &composed[2]);
  const Texts texts = TextsOf(composed[0], composed[2]);
  for (wchar* text : composed) FREE(text);
  return texts;
}

class GmCtlItemImageTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    WriteImage(GM_CTL_ITEM_IMAGE_ART_BASE, 0, {128, 128}, kBaseColor);
    WriteImage(GM_CTL_ITEM_IMAGE_ART_STATE, 0, {128, 128}, kStateColor);
    WriteImage(GM_CTL_ITEM_IMAGE_ART_KEY, 0, {128, 128}, kKeyColor);
    WriteImage(GM_CTL_ITEM_IMAGE_ART_DIGITS, 0, {128, 64}, kDigitsColor);
    WriteImage(GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, 0, {32, 32}, kOverlayBColor);
    WriteImage(GM_CTL_ITEM_IMAGE_ART_FIXED_ICON, 0, {64, 64}, kFixedColor);
    WriteImage(GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER, 0, {64, 64}, kPlaceholderColor);
    WriteImage(kFallbackPicture, 0, {64, 64}, 0xFF999999);
    WriteImage(kFallbackMask, 0, {64, 64}, 0xFFFFFFFF);
    WriteModelFile(kItemFile);
    m_parent = Parent("owner", 0, 0, 1024, 768);
    // Loads an earlier test left waiting for a file that never came stay
    // pending: the art reads below wait for their own loads only.
    GrTextureFileFrameStep();
    m_pendingBefore = GrTextureFilePendingCount();
  }
  void TearDown() override {
    ItemCliReset();
    UiIconShutdown();
    PrefSetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY, 0);
    UiCtlFixture::TearDown();
  }
  static void MakeItem(uint32_t id, uint32_t quantity, uint32_t flags = 0,
                       uint32_t file = kItemFile) {
    ItemCliGeneral({id, file, 2, 0, 0, 0, 0, flags, 0});
    const std::u16string name = TextEncode(37000);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, name.c_str(), 0, nullptr);
  }
  // A control of 47 x 54 at the parent's corner, painted once.
  FrameId Image(uint32_t style, uint32_t item, uint32_t type = GM_CTL_ITEM_TYPE_ITEM) {
    const GmCtlItemImageCreate create{style, 0, item, type};
    const FrameId id = FrameCreate(m_parent, 0, 1, GmCtlItemImageProc, uintptr_t(&create), nullptr);
    FrameSetRect(id, {10, 10}, {47, 54});
    Update();
    return id;
  }
  static void Send(FrameId id, uint32_t msg, uint32_t value) {
    FrameSendMessage(id, msg, &value, nullptr);
  }
  static uint32_t Get(FrameId id, uint32_t msg) {
    uint32_t value = 0xDEAD;
    FrameSendMessage(id, msg, nullptr, &value);
    return value;
  }
  static void SetItem(FrameId id, uint32_t item, uint32_t type) {
    const GmCtlItemImageSetItem set{0, item, type};
    FrameSendMessage(id, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, const_cast<GmCtlItemImageSetItem*>(&set),
                     nullptr);
  }
  // The first texel of the model's texture once this test's loads are in.
  uint32_t ArtColor(HGrModel model) const {
    const std::vector<uint32_t> ids = FrModelTextureIds(model);
    if (ids.empty()) return 0;
    const unsigned before = m_pendingBefore;
    TestWaitUntil([before] {
      GrTextureFileFrameStep();
      return GrTextureFilePendingCount() <= before;
    });
    return FrReadTexture(ids[0], {512, 512}).at(0);
  }
  // The art colours of a layer's models (their first texels).
  std::vector<uint32_t> LayerColors(FrameId id, uint32_t layer) const {
    std::vector<uint32_t> colors;
    for (HGrModel model : Layer(id, layer)) colors.push_back(ArtColor(model));
    return colors;
  }

  FrameId m_parent = 0;
  unsigned m_pendingBefore = 0;
};

TEST_F(GmCtlItemImageTest, CountDigitsTable) {
  struct Row {
    uint32_t n;
    std::vector<uint8_t> digits;
  } rows[] = {
      {0, {}}, {1, {}}, {2, {2}}, {9, {9}}, {10, {1, 0}}, {250, {2, 5, 0}}, {999, {9, 9, 9}},
      {1000, {1, 0, 0, 0}}, {9999, {9, 9, 9, 9}},
      // Five digits from the server show the most four slots can.
      {12345, {9, 9, 9, 9}}, {0xFFFFFFFE, {9, 9, 9, 9}},
  };
  for (const Row& r : rows) {
    uint8_t digits[GM_CTL_ITEM_IMAGE_DIGIT_SLOTS] = {};
    const uint32_t n = GmCtlItemImageCountDigits(r.n, digits);
    EXPECT_EQ(std::vector<uint8_t>(digits, digits + n), r.digits) << r.n;
  }
}

TEST_F(GmCtlItemImageTest, PaintedDigitsFillTheSlotsFromTheLeft) {
  MakeItem(40, 1);
  const FrameId id = Image(GM_CTL_ITEM_IMAGE_STYLE_COUNT, 40);
  struct Row {
    uint32_t count;
    unsigned models;
  } rows[] = {{1, 0}, {10, 2}, {250, 3}, {12345, 4}};
  for (const Row& r : rows) {
    Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, r.count);
    Update();
    const TArray<HGrModel>& digits = Layer(id, GM_CTL_ITEM_IMAGE_LAYER_DIGITS);
    ASSERT_EQ(digits.Count(), r.models) << r.count;
    for (unsigned k = 0; k < digits.Count(); ++k) {
      EXPECT_NEAR(Bounds(digits[k]).x0, float(k) * 12 / 64, 1e-5) << r.count << " slot " << k;
      EXPECT_EQ(ArtColor(digits[k]), kDigitsColor);
    }
    EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), r.count);
  }
}

TEST_F(GmCtlItemImageTest, OverrideMinusOneGoesBackToTheQuantity) {
  MakeItem(41, 17);
  const FrameId id = Image(GM_CTL_ITEM_IMAGE_STYLE_COUNT, 41);
  EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 17u);
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, 5);
  EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 5u);
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, GM_CTL_ITEM_IMAGE_NO_COUNT);
  EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 17u);
  // A server's count above the largest stack is kept, not fatal.
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, 251);
  EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 251u);
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, 70000);
  Update();
  EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_DIGITS), 4u);
  // Without an item: 0.
  const FrameId empty = Image(0, 0, GM_CTL_ITEM_TYPES);
  EXPECT_EQ(Get(empty, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 0u);
  EXPECT_EQ(Get(empty, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM), 0u);
}

TEST_F(GmCtlItemImageTest, RarityTintTable) {
  constexpr uint32_t W = 0xFFFFFFFF;
  struct Row {
    bool pref;
    int32_t cell;
    uint32_t type, flags, color;
  } rows[] = {
      {true, 0, 0, 0x10, 0xFF00FF00},
      {true, 0, 0, 0x10000010, 0xFFED1C24},
      {true, 0, 0, 0x400000, 0xFFAF78FF},
      {true, 0, 0, 0x420000, 0xFFAF78FF},
      {true, 0, 0, 0x20000, 0xFFFFD232},
      {true, 0, 0, 0x10000000, W},
      {true, 0, 1, 0x10, 0xFF00FF00},
      {true, 0, 2, 0x10, W},       // unlocks are never tinted
      {false, 0, 0, 0x10, W},      // only with the preference
      {true, 2, 0, 0x10, W},       // only on plate cell 0
      {true, 3, 0, 0x20000, W},
  };
  for (const Row& r : rows)
    EXPECT_EQ(GmCtlItemImagePlateColor(r.pref, r.cell, true, r.type, r.flags), r.color)
        << r.pref << " " << r.cell << " " << r.type << " " << std::hex << r.flags;
  EXPECT_EQ(GmCtlItemImagePlateColor(true, 0, false, 0, 0x10), W);

  // Painted: the plate's colour follows the preference.
  MakeItem(42, 1, 0x10);
  const FrameId plain = Image(0, 42);
  ASSERT_EQ(LayerColors(plain, GM_CTL_ITEM_IMAGE_LAYER_PLATE), (std::vector<uint32_t>{kBaseColor}));
  EXPECT_EQ(SubmodelColor(Layer(plain, GM_CTL_ITEM_IMAGE_LAYER_PLATE)[0]), W);
  PrefSetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY, 1);
  Repaint(plain);
  EXPECT_EQ(SubmodelColor(Layer(plain, GM_CTL_ITEM_IMAGE_LAYER_PLATE)[0]), 0xFF00FF00u);
  const FrameId cell2 = Image(GM_CTL_ITEM_IMAGE_STYLE_PLATE2, 42);
  EXPECT_EQ(SubmodelColor(Layer(cell2, GM_CTL_ITEM_IMAGE_LAYER_PLATE)[0]), W);
}

TEST_F(GmCtlItemImageTest, CellsByStyle) {
  struct Row {
    uint32_t style;
    int32_t plate;
    uint32_t state;
  } rows[] = {
      {0, 0, 0},          {0x1, -1, 0},      {0x2, -1, 0},      {0x4, 3, 3},
      {0x1000, 2, 0},     {0x1004, 3, 3},    {0x8, 0, 2},       {0x808, 0, 2},
      {0x800, 0, 1},      {0x80C, 3, 3},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GmCtlItemImagePlateCell(r.style), r.plate) << std::hex << r.style;
    EXPECT_EQ(GmCtlItemImageStateCell(r.style), r.state) << std::hex << r.style;
  }
}

TEST_F(GmCtlItemImageTest, KeyBadgeTable) {
  struct Row {
    uint32_t character;
    int32_t cell;
  } rows[] = {
      {'1', 0}, {'5', 4}, {'9', 8}, {'0', 9}, {'_', 9}, {32, 10}, {43, 21},
      {96, 0},  {104, 8}, {0, -1},  {'A', -1}, {44, -1}, {105, -1}, {0x10041, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(GmCtlItemImageKeyCell(r.character), r.cell) << r.character;

  MakeItem(43, 1);
  const FrameId id = Image(0, 43);
  EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_BADGE), 0u);
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_KEY, '3');
  Update();
  EXPECT_EQ(LayerColors(id, GM_CTL_ITEM_IMAGE_LAYER_BADGE), (std::vector<uint32_t>{kKeyColor}));
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_KEY, 'Z');
  Update();
  EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_BADGE), 0u);
}

TEST_F(GmCtlItemImageTest, PartsByStyleAndItem) {
  MakeItem(44, 1);
  // Without an item: the plate and the state overlay only.
  const FrameId empty = Image(GM_CTL_ITEM_IMAGE_STYLE_COUNT | GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_A, 0,
                              GM_CTL_ITEM_TYPES);
  EXPECT_EQ(LayerColors(empty, GM_CTL_ITEM_IMAGE_LAYER_PLATE), (std::vector<uint32_t>{kBaseColor}));
  EXPECT_EQ(LayerColors(empty, GM_CTL_ITEM_IMAGE_LAYER_STATE), (std::vector<uint32_t>{kStateColor}));
  for (uint32_t layer : {GM_CTL_ITEM_IMAGE_LAYER_ICON, GM_CTL_ITEM_IMAGE_LAYER_BADGE,
                         GM_CTL_ITEM_IMAGE_LAYER_DIGITS})
    EXPECT_EQ(LayerCount(empty, layer), 0u) << layer;

  const FrameId full = Image(GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_A, 44);
  EXPECT_EQ(LayerColors(full, GM_CTL_ITEM_IMAGE_LAYER_ICON), (std::vector<uint32_t>{kPictureColor}));
  EXPECT_EQ(SubmodelColor(Layer(full, GM_CTL_ITEM_IMAGE_LAYER_ICON)[0]), 0xFFFFFFFFu);
  EXPECT_EQ(LayerColors(full, GM_CTL_ITEM_IMAGE_LAYER_BADGE), (std::vector<uint32_t>{kDigitsColor}));
  // Overlay B wins over A; no plate under 0x1; the fixed icon under 0x200;
  // the dimmed icon at alpha 192.
  Send(full, GM_CTL_ITEM_IMAGE_MSG_SET_STYLE,
       GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_A | GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_B | 0x1 |
           GM_CTL_ITEM_IMAGE_STYLE_FIXED_ICON | GM_CTL_ITEM_IMAGE_STYLE_DIMMED);
  Update();
  EXPECT_EQ(LayerColors(full, GM_CTL_ITEM_IMAGE_LAYER_BADGE), (std::vector<uint32_t>{kOverlayBColor}));
  EXPECT_EQ(LayerCount(full, GM_CTL_ITEM_IMAGE_LAYER_PLATE), 0u);
  EXPECT_EQ(LayerColors(full, GM_CTL_ITEM_IMAGE_LAYER_ICON), (std::vector<uint32_t>{kFixedColor}));
  EXPECT_EQ(SubmodelColor(Layer(full, GM_CTL_ITEM_IMAGE_LAYER_ICON)[0]), 0xC0FFFFFFu);
  // Every part is scaled by the height x 1.1111112: the plate's quad is one
  // model unit high.
  Send(full, GM_CTL_ITEM_IMAGE_MSG_SET_STYLE, 0);
  Update();
  EXPECT_NEAR(Bounds(Layer(full, GM_CTL_ITEM_IMAGE_LAYER_PLATE)[0]).y1, 1.0f, 1e-6);
}

TEST_F(GmCtlItemImageTest, ToolTipByStyleAndItem) {
  MakeItem(45, 1);
  FrTipForTest tip{};
  const FrameId id = Image(0, 45);
  ASSERT_TRUE(FrTipGetForTest(id, &tip));
  EXPECT_EQ(tip.proc, GmTipItemProc);
  EXPECT_EQ(tip.styles & 0x1000, 0x1000u);
  ASSERT_EQ(tip.bytes, sizeof(GmTipItemCreate));
  EXPECT_EQ(static_cast<const GmTipItemCreate*>(tip.param)->id, 45u);
  EXPECT_EQ(static_cast<const GmTipItemCreate*>(tip.param)->flags, 255u);
  // With an override: the context tip with the count.
  Send(id, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, 7);
  ASSERT_TRUE(FrTipGetForTest(id, &tip));
  EXPECT_EQ(tip.proc, GmTipItemContextProc);
  EXPECT_EQ(static_cast<const GmTipItemContextCreate*>(tip.param)->context, 7u);
  // Without an item the tip goes.
  SetItem(id, 0, GM_CTL_ITEM_TYPE_ITEM);
  EXPECT_FALSE(FrTipGetForTest(id, &tip));
  // PvP items and unlocks take their own tips.
  SetItem(id, 5, GM_CTL_ITEM_TYPE_PVP_UNLOCK);
  ASSERT_TRUE(FrTipGetForTest(id, &tip));
  EXPECT_EQ(tip.proc, GmTipItemUnlockProc);
  // Styles 0x8 and 0x400 set no tip.
  for (uint32_t style : {GM_CTL_ITEM_IMAGE_STYLE_DIMMED, GM_CTL_ITEM_IMAGE_STYLE_NO_TIP}) {
    const FrameId none = Image(style, 45);
    SetItem(none, 45, GM_CTL_ITEM_TYPE_ITEM);
    Send(none, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, 3);
    EXPECT_FALSE(FrTipGetForTest(none, &tip)) << style;
  }
}

TEST_F(GmCtlItemImageTest, PvpIdsBeyondTheirTablesShowNoItem) {
  const FrameId id = Image(GM_CTL_ITEM_IMAGE_STYLE_COUNT, 0, GM_CTL_ITEM_TYPES);
  struct Row {
    uint32_t item, type;
  } rows[] = {{ITEM_PVP_ITEM_COUNT, GM_CTL_ITEM_TYPE_PVP_ITEM},
              {0xFFFFFFFF, GM_CTL_ITEM_TYPE_PVP_ITEM},
              {ITEM_PVP_UNLOCK_COUNT, GM_CTL_ITEM_TYPE_PVP_UNLOCK},
              {0x80000000, GM_CTL_ITEM_TYPE_PVP_UNLOCK}};
  for (const Row& r : rows) {
    SetItem(id, r.item, r.type);
    Update();
    EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM), 0u) << r.item << " " << r.type;
    EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_ICON), 0u);
    FrTipForTest tip{};
    EXPECT_FALSE(FrTipGetForTest(id, &tip));
  }
  // The last index of each table is still an item.
  SetItem(id, ITEM_PVP_UNLOCK_COUNT - 1, GM_CTL_ITEM_TYPE_PVP_UNLOCK);
  EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM), ITEM_PVP_UNLOCK_COUNT - 1);
}

// One PvP item record written by hand in its layout: the icon, the control's
// plate tint and the item texts read the same fields. Its colour word, read
// as flags, would be a green composite part; its flags pick gold.
TEST_F(GmCtlItemImageTest, PvpItemRecordIsReadAlikeByTheIconAndTheItemTexts) {
  constexpr uint32_t kIndex = 7, kName = 37000, kType = 2, kColor = 0x14, kFlags = 0x40020000;
  // The one modifier word: an attribute (5) and value (9) of kind 1; the word
  // past the count, a requirement of kind 633, is not the item's.
  const uint32_t modifier = ItemCodeMake(1, (5 << 8) | 9);
  std::vector<uint8_t> table(size_t(ITEM_PVP_ITEM_COUNT) * ITEM_PVP_ITEM_BYTES, 0);
  uint8_t* record = &table[kIndex * ITEM_PVP_ITEM_BYTES];
  const auto put = [record](unsigned at, uint32_t value) { memcpy(record + at, &value, 4); };
  put(0, kItemFile);  // the icon's model file
  put(4, kName);
  put(8, kType);
  put(12, kColor);
  record[16] = 3;    // profession
  record[17] = 1;    // chapter
  record[18] = 1;    // modifier word count
  put(20, 0x10000);  // kind mask
  put(24, kFlags);
  put(28, modifier);
  put(32, ItemCodeMake(ITEM_CODE_REQUIREMENT, (6 << 8) | 4));
  ConstDataOverrideForTest(CONST_TABLE_PVP_ITEM, table.data());

  PrefSetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY, 1);
  g_dyedIcons.clear();
  const GmCtlItemImageCreate create{0, 3, kIndex, GM_CTL_ITEM_TYPE_PVP_ITEM};
  const FrameId id = FrameCreate(m_parent, 0, 1, GmCtlItemImageProc, uintptr_t(&create), nullptr);
  FrameSetRect(id, {10, 10}, {47, 54});
  Update();
  EXPECT_EQ(g_dyedIcons, (std::vector<std::string>{std::to_string(kItemFile) + " " +
                                                   std::to_string(kFlags) + " 3 " +
                                                   std::to_string(kColor)}));
  EXPECT_EQ(LayerColors(id, GM_CTL_ITEM_IMAGE_LAYER_ICON), (std::vector<uint32_t>{kPictureColor}));
  EXPECT_EQ(SubmodelColor(Layer(id, GM_CTL_ITEM_IMAGE_LAYER_PLATE)[0]), 0xFFFFD232u);

  const wchar* name = nullptr;
  const wchar* description = nullptr;
  ItemCliGetPvpItemText(kIndex, 255, &name, &description);
  EXPECT_EQ(TextsOf(name, description), ComposedTexts(kName, kType, kFlags, 1, &modifier));
  uint32_t attribute = 0, level = 0;
  EXPECT_FALSE(ItemCliGetPvpItemRequirement(kIndex, &attribute, &level));
  EXPECT_EQ(attribute, 5u);
  EXPECT_EQ(level, 9u);
  ConstDataOverrideForTest(CONST_TABLE_PVP_ITEM, nullptr);
}

// One PvP unlock record written by hand in its layout: the icon and the
// unlock's texts (with its default words, through the account client) read
// the same fields; the texts take the flags without bit 0.
TEST_F(GmCtlItemImageTest, PvpUnlockRecordIsReadAlikeByTheIconAndTheItemTexts) {
  constexpr uint32_t kIndex = 9, kName = 37001, kFlags = 0x20011;
  const uint32_t words[2] = {ItemCodeMake(1, (5 << 8) | 9),
                             ItemCodeMake(ITEM_CODE_REQUIREMENT, (6 << 8) | 4)};
  std::vector<uint8_t> table(size_t(ITEM_PVP_UNLOCK_COUNT) * ITEM_PVP_UNLOCK_BYTES, 0);
  uint8_t* record = &table[kIndex * ITEM_PVP_UNLOCK_BYTES];
  const auto put = [record](unsigned at, uint32_t value) { memcpy(record + at, &value, 4); };
  put(0, kItemFile);  // the icon's model file
  put(4, kName);
  put(8, 2);          // default word count
  put(12, 0x100000);  // kind mask
  put(16, kFlags);
  record[20] = 7;   // item type
  record[21] = 1;   // chapter
  record[22] = 11;  // profession: any
  record[23] = 3;   // sort key
  put(24, words[0]);
  put(28, words[1]);
  put(32, ItemCodeMake(1, (7 << 8) | 2));  // past the count
  ConstDataOverrideForTest(CONST_TABLE_PVP_UNLOCK, table.data());

  g_plainIcons.clear();
  const FrameId id = Image(0, kIndex, GM_CTL_ITEM_TYPE_PVP_UNLOCK);
  EXPECT_EQ(g_plainIcons,
            (std::vector<std::string>{std::to_string(kItemFile) + " " + std::to_string(kFlags)}));
  EXPECT_EQ(LayerColors(id, GM_CTL_ITEM_IMAGE_LAYER_ICON), (std::vector<uint32_t>{kPictureColor}));

  const wchar* text = nullptr;
  const wchar* value = nullptr;
  AccountCliPvpUnlockDescribe(kIndex, 255, &text, &value);
  EXPECT_EQ(TextsOf(text, value), ComposedTexts(kName, 8 /* an upgrade */, kFlags & ~1u, 2, words));
  ConstDataOverrideForTest(CONST_TABLE_PVP_UNLOCK, nullptr);
}

TEST_F(GmCtlItemImageTest, PlaceholderWaitsForTheFileThenFadesAndRepaints) {
  MakeItem(46, 1, 0, kLateFile);
  const FrameId id = Image(0, 46);
  const FrameId placeholder = FrameGetChild(id, 0);
  ASSERT_TRUE(placeholder);
  EXPECT_TRUE(FrameHasClass(placeholder, GmCtlItemImagePlaceholderProc));
  // Made in the paint, it is placed by the next layout.
  Update();
  EXPECT_EQ(LayerColors(placeholder, 0), (std::vector<uint32_t>{kPlaceholderColor}));
  // Still missing: it keeps waiting at full opacity.
  Step(0.35f);
  EXPECT_EQ(FrameGetOpacity(placeholder), 1.0f);
  const HGrModel before = Layer(id, GM_CTL_ITEM_IMAGE_LAYER_ICON)[0];
  WriteModelFile(kLateFile);
  Step(0.1f);
  // The control painted again and the placeholder fades over 0.75 s.
  EXPECT_NE(Layer(id, GM_CTL_ITEM_IMAGE_LAYER_ICON)[0], before);
  Step(0.375f);
  EXPECT_GT(FrameGetOpacity(placeholder), 0.2f);
  EXPECT_LT(FrameGetOpacity(placeholder), 0.8f);
  Step(0.5f);
  EXPECT_EQ(FrameGetOpacity(placeholder), 0.0f);
  // A new item takes the placeholder away; one whose file is here needs none.
  MakeItem(47, 1);
  SetItem(id, 47, GM_CTL_ITEM_TYPE_ITEM);
  Update();
  EXPECT_FALSE(FrameIsValid(placeholder));
  EXPECT_FALSE(FrameGetChild(id, 0));
}

TEST_F(GmCtlItemImageTest, ItemTakenAwayByTheServerStillPaints) {
  MakeItem(50, 12, 0x10);
  PrefSetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY, 1);
  const FrameId id = Image(GM_CTL_ITEM_IMAGE_STYLE_COUNT, 50);
  EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_DIGITS), 2u);
  ItemCliRemoveItem(ItemCliFindItem(50));
  Repaint(id);
  EXPECT_EQ(Get(id, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT), 0u);
  EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_DIGITS), 0u);
  EXPECT_EQ(LayerCount(id, GM_CTL_ITEM_IMAGE_LAYER_ICON), 1u);
  EXPECT_EQ(SubmodelColor(Layer(id, GM_CTL_ITEM_IMAGE_LAYER_PLATE)[0]), 0xFFFFFFFFu);
  EXPECT_FALSE(FrameGetChild(id, 0));
}

TEST_F(GmCtlItemImageTest, MeasureAnswersTheSetSize) {
  const FrameId id = Image(0, 0, GM_CTL_ITEM_TYPES);
  EXPECT_EQ(FrameCalcSize(id, {500, 500}).x, 1.0f);
  const Vec2 size{52, 64};
  FrameSendMessage(id, GM_CTL_ITEM_IMAGE_MSG_SET_SIZE, const_cast<Vec2*>(&size), nullptr);
  const Vec2 measured = FrameCalcSize(id, {500, 500});
  EXPECT_EQ(measured.x, 52);
  EXPECT_EQ(measured.y, 64);
}

// Controls of the class made and destroyed again leave nothing behind. The
// first round also makes what the process keeps (the class's art, quads and
// placeholder list live until the frame system's last frame is gone; the
// icon caches keep their entries): the second round must leave the handle
// count where it found it.
class GmCtlItemImageClassTest : public GmCtlItemImageTest {};

TEST_F(GmCtlItemImageClassTest, ControlsMadeAgainLeaveNothingBehind) {
  MakeItem(48, 1, 0, kLateFile);
  MakeItem(49, 3);
  const auto round = [&] {
    const uint32_t handles = HandleLiveCount();
    const FrameId a = Image(GM_CTL_ITEM_IMAGE_STYLE_COUNT | GM_CTL_ITEM_IMAGE_STYLE_OVERLAY_B, 49);
    Send(a, GM_CTL_ITEM_IMAGE_MSG_SET_KEY, '2');
    const FrameId b = Image(0, 48);  // with its placeholder
    Update();
    ASSERT_TRUE(FrameGetChild(b, 0));
    EXPECT_GT(HandleLiveCount(), handles);
    FrameDestroy(a);
    FrameDestroy(b);
    Update();
  };
  round();
  const uint32_t kept = HandleLiveCount();
  round();
  EXPECT_EQ(HandleLiveCount(), kept);
}

TEST_F(GmCtlItemImageTest, CallerFaultsAreFatal) {
  const FrameId id = Image(0, 0, GM_CTL_ITEM_TYPES);
  EXPECT_ASSERTS(FrameSendMessage(id, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, nullptr, nullptr), "data");
  EXPECT_ASSERTS(FrameSendMessage(id, GM_CTL_ITEM_IMAGE_MSG_SET_SIZE, nullptr, nullptr), "data");
}

}  // namespace
