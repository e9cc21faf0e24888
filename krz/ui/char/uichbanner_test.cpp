// The store banner: the offer rules over content masks and features, the
// texts of offers and flag modes, and the sizes before and after message 70.
#include "krz/ui/char/uichbanner.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/char/uichselect_testutil.h"

namespace {

// Checks the banner's offer choice, texts, sizes and click notification against account data set
// by each test. Masks and features go in first, because a banner picks its offer when it is
// created. The frame tests then place a banner under an owner whose procedure counts clicks, send
// it flags and read back its size and coded texts. The text lookups are also called directly,
// without a frame.
void SetMasks(uint64_t a, uint64_t b) {
  uint8_t bytes[16];
  for (unsigned k = 0; k < 8; ++k) {
    // Mask A fills bytes 0 to 7 and mask B bytes 8 to 15, lowest byte first. A B of 0x200020000
    // therefore puts 0x02 in bytes 10 and 12.
    bytes[k] = uint8_t(a >> (8 * k));
    bytes[8 + k] = uint8_t(b >> (8 * k));
  }
  GcApiStoreContentMasks(bytes, 0, 8);
}

// Outlives a single test, so a test that counts clicks resets it first.
uint32_t s_clicks = 0;
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY &&
      static_cast<const FrameNotifyRecord*>(param)->code == UI_CH_BANNER_NOTIFY_CLICKED &&
      static_cast<const FrameNotifyRecord*>(param)->childCode == 9)
    ++s_clicks;
  return FrameDefProc(hdr, param, reply);
}

class UiChBannerTest : public UiChAccountFixture {
 protected:
  FrameId Banner() {
    // The child code 9 given to the banner below is the one OwnerProc filters on; with another
    // code no click would be counted.
    const FrameId owner = Placed("owner", 0, 0, 1024, 768, 0, 0, OwnerProc);
    const FrameId banner = FrameCreate(owner, 0, 9, UiChBannerProc, 0, u"Purchase");
    Update();
    return banner;
  }
  static Vec2 Size(FrameId banner) {
    return FrameCalcSize(banner, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  }
  static void SetFlags(FrameId banner, uint32_t flags) {
    // The flags travel as the pointer value itself, which is how the banner reads them; nothing is
    // dereferenced.
    FrameSendMessage(banner, UI_CH_BANNER_MSG_SET_FLAGS, reinterpret_cast<void*>(uintptr_t(flags)),
                     nullptr);
  }
};

// Owning these passes no owned-list row.
const std::vector<std::pair<uint16_t, uint16_t>> kOwnsAll = {
    {1, 5}, {28, 1}, {29, 1}, {30, 1}, {31, 1}, {32, 1}, {90, 2}, {91, 2}, {93, 1}};

TEST_F(UiChBannerTest, TheFirstPassingRuleGivesTheOffer) {
  struct Case {
    const char* what;
    uint64_t a, b;
    std::vector<std::pair<uint16_t, uint16_t>> features;
    uint32_t offer;
  };
  const Case cases[] = {
      {"no rule passes", 0x7, 0x200020000, kOwnsAll, UI_CH_BANNER_OFFER_NONE},
      {"lacking A 0x1 and B 0x3F80 wins whatever else", 0, 0, kOwnsAll, 31},
      {"lacking A 0x1 and B 0x3F80, nothing owned", 0x6, 0x10, {}, 31},
      {"lacking A 0x4", 0x3, 0x3F80, {}, 14},
      {"rows 7-9 owned: the next rows", 0x7, 0x20000, {{91, 2}}, 61},
      {"rows 7-9 not yet owned", 0x7, 0x20000, {{91, 1}}, 87},
      {"feature 27 rows", 0x7, 0x200020000, {{1, 5}, {28, 1}, {29, 1}, {30, 1}, {90, 2}, {91, 2},
                                             {93, 1}, {27, 1}}, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the 61 case B holds 0x20000, which rejects the rows for 17, and a count of 2 for feature
    // 91 rejects those for 87. With a count of 1 the first row for 87 passes.
    SetMasks(c.a, c.b);
    SetFeatures(c.features);
    EXPECT_EQ(UiChBannerChooseOffer(), c.offer);
  }
}

TEST_F(UiChBannerTest, NoSizeBeforeMessage70ThenTheOffersOrTheFlagModesDesign) {
  SetMasks(0x7, 0x200020000);
  SetFeatures(kOwnsAll);
  // The account data above must be in place by now, or the banner would settle on another offer.
  const FrameId banner = Banner();
  EXPECT_EQ(Size(banner).x, 0);
  EXPECT_EQ(Size(banner).y, 0);
  EXPECT_EQ(Coded(FrameGetChild(banner, UI_CH_BANNER_CHILD_LINE1)), CodedOf(TextEncode(33141)));
  // Flags of 0 still count as the message, so the no-offer width appears: 256 - 2 * 20 = 216.
  SetFlags(banner, 0);
  EXPECT_EQ(Size(banner).x, 216);
  EXPECT_EQ(Size(banner).y, 256);
  SetFlags(banner, 0x4);
  EXPECT_EQ(Size(banner).x, 263);
  EXPECT_EQ(Size(banner).y, 392);
  EXPECT_EQ(Coded(FrameGetChild(banner, UI_CH_BANNER_CHILD_LINE1)), CodedOf(TextEncode(78771)));
  EXPECT_EQ(Coded(FrameGetChild(banner, UI_CH_BANNER_CHILD_LINE2)), CodedOf(TextEncode(78769)));
  // New flags replace the old ones. Were they merged, the 0x4 sent before would keep the size at
  // 263 x 392.
  SetFlags(banner, 0x20);
  EXPECT_EQ(Size(banner).x, 244);
  EXPECT_EQ(Size(banner).y, 256);
}

TEST_F(UiChBannerTest, FlagModesInTheirOrder) {
  uint32_t line1 = 0, line2 = 0;
  SetMasks(0, 0);  // mask B lacks 0x20000: the first 0x100 row comes before 0x80
  ASSERT_TRUE(UiChBannerFlagTexts(0x180, &line1, &line2));
  EXPECT_EQ(line1, 92305u);
  EXPECT_EQ(line2, 1u);
  SetMasks(0, 0x20000);
  ASSERT_TRUE(UiChBannerFlagTexts(0x180, &line1, &line2));
  EXPECT_EQ(line1, 92301u);
  // With 0x20000 in B the first 0x100 row is skipped, and the later unconditional one supplies the
  // same text.
  ASSERT_TRUE(UiChBannerFlagTexts(0x100, &line1, &line2));
  EXPECT_EQ(line1, 92305u);
  ASSERT_TRUE(UiChBannerFlagTexts(0x8000, &line1, &line2));
  EXPECT_EQ(line1, 94707u);
  EXPECT_EQ(line2, 94706u);
  EXPECT_FALSE(UiChBannerFlagTexts(0x1, &line1, &line2));
  UiChBannerOfferTexts(87, &line1, &line2);
  EXPECT_EQ(line1, 82397u);
  EXPECT_EQ(line2, 94065u);
  UiChBannerOfferTexts(50, &line1, &line2);
  EXPECT_EQ(line1, 82393u);
  // 12 lies in no range of the offer table, so the default texts come back.
  UiChBannerOfferTexts(12, &line1, &line2);
  EXPECT_EQ(line1, 33141u);
  EXPECT_EQ(line2, 1u);
}

TEST_F(UiChBannerTest, TheButtonAndALeftClickTellTheOwner) {
  s_clicks = 0;
  const FrameId banner = Banner();
  SetFlags(banner, 0);
  // Sent in the button's name, so the banner receives it as a child notification and passes its
  // own click code on to the owner.
  FrameNotifyParent(FrameGetChild(banner, UI_CH_BANNER_CHILD_BUTTON), 6, 0, 0);
  EXPECT_EQ(s_clicks, 1u);
}

}  // namespace
