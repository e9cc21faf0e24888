// The weapon bar drawn for real over the Direct3D 9 back end, read back and
// compared with its golden per route: four slots in a row, set 2 active (at
// full size with its glow) and bound to the key '3' (a key badge), set 0 with
// a weapon and an off-hand item, the others empty with the blank key cell.
// The art is patterned so that each part shows which it is: the background's
// left half a dark plate with a light rim, its right half the orange glow;
// the key font a white bar as long as its cell's number + 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frrect.h"
#include "engine/model/mdlformat.h"
#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmweaponbar.h"
#include "krz/ui/uiicon.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kAgent = 7;
constexpr uint32_t kSwordFile = 0x7100, kShieldFile = 0x7101;
constexpr float kCropW = 240, kCropH = 80;

class GmWeaponBarPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The background: two 64 x 64 halves.
    Write(GM_WEAPON_BAR_ART_BACKGROUND, UiPixelDds({128, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t cx = x % 64;
            const bool rim = cx < 3 || y < 3 || cx >= 61 || y >= 61;
            if (x < 64) return rim ? 0xFFB0B0C0 : 0xFF303848;
            return rim ? 0xFFFFA020 : 0;
          }));
    // The key font: 24 x 24 cells in five columns of a 128 x 128 texture.
    Write(GM_WEAPON_BAR_ART_KEY_FONT, UiPixelDds({128, 128}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 24, row = y / 24, cx = x % 24, cy = y % 24;
            if (col > 4 || row > 4) return 0;
            const uint32_t cell = row * 5 + col;
            if (cell == GM_WEAPON_SLOT_KEY_CELL_BLANK) return 0;
            if (cy >= 10 && cy < 14 && cx >= 2 && cx < 2 + 2 * (cell + 1) && cx < 22)
              return 0xFFFFFFFF;
            return 0xE0202020;
          }));
    WritePicture(kSwordFile, 0xFFC0C0C0, true);
    WritePicture(kShieldFile, 0xFF4080E0, false);
  }
  // An item's model file and its picture: a diagonal blade or a round
  // shield, see-through elsewhere.
  void WritePicture(uint32_t file, uint32_t colour, bool blade) {
    Write(file, UiPixelDds({4, 4}, [](uint32_t, uint32_t) { return 0xFF000000u; }));
    const std::string picture = UiPixelDds({64, 64}, [&](uint32_t x, uint32_t y) -> uint32_t {
      if (blade) return (x + y > 56 && x + y < 72 && x > 8 && x < 56) ? colour : 0;
      const int dx = int(x) - 40, dy = int(y) - 40;
      return dx * dx + dy * dy < 18 * 18 ? colour : 0;
    });
    HFile handle = FileOpenArchiveId(nullptr, file, MDL_STREAM_PICTURE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(handle, nullptr);
    FileWrite(handle, picture.data(), unsigned(picture.size()));
    HandleClose(handle);
  }
  void TearDown() override {
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_keys);
    ItemCliReset();
    UiIconShutdown();
    UiCtlPixelFixture::TearDown();
  }
  static void MakeItem(uint32_t id, uint32_t file) {
    ItemCliGeneral({id, file, 2, 0, 0, 0, 0, 0, 0});
    const std::u16string name = TextEncode(1);
    ItemCliDetail(ItemCliFindItem(id), 0, 1, name.c_str(), 0, nullptr);
  }

  uint32_t m_keys[FRAME_KEY_REMAP_COUNT] = {};
};

TEST_F(GmWeaponBarPixel, FourSlotsWithSetTwoActiveAndAKeyBadge) {
  FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_keys);
  uint32_t keys[FRAME_KEY_REMAP_COUNT];
  for (uint32_t i = 0; i < FRAME_KEY_REMAP_COUNT; ++i)
    keys[i] = m_keys[i] >= GM_WEAPON_BAR_KEY_ACTION_SET0 &&
                      m_keys[i] < GM_WEAPON_BAR_KEY_ACTION_SET0 + GM_WEAPON_BAR_SETS
                  ? 0
                  : m_keys[i];
  keys['3'] = GM_WEAPON_BAR_KEY_ACTION_SET0 + 2;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, keys);
  for (uint32_t s = 0; s < GM_WEAPON_BAR_SETS; ++s) PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + s, 1);
  ItemClient::CInventory* inventory = ItemCliCreateInventory(kAgent, 0);
  MakeItem(40, kSwordFile);
  MakeItem(41, kShieldFile);
  ItemCliSetEquipSet(inventory, 0, ItemCliFindItem(40), ItemCliFindItem(41));
  ItemCliSetEquipSet(inventory, 2, ItemCliFindItem(40), nullptr);
  inventory->currentSet = 2;
  const FrameId bar = FrameCreate(m_root, 0, 113, GmWeaponBarProc, 0, u"WeaponBar");
  FrameSetRect(bar, {10, 10}, {208, 52});
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "weapon_bar", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
}

}  // namespace
