// The character information pane over summaries of the fake account: which
// children show and what they say.
#include "krz/ui/char/uichinfo.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/ui/char/uichselect_testutil.h"

namespace {

class UiChInfoTest : public UiChAccountFixture {
 protected:
  FrameId Pane(const wchar* name) {
    const FrameId parent = Parent("parent", 0, 0, 1024, 768);
    const FrameId pane = FrameCreate(parent, 0, 14, UiChInfoFrameProc, uintptr_t(name), u"Info");
    FrameSetRect(pane, {0, 0}, {300, 300});
    Settle();
    return pane;
  }
  void Show(FrameId pane, const wchar* name) {
    FrameSendMessage(pane, UI_CH_INFO_MSG_SHOW, const_cast<wchar*>(name), nullptr);
    Settle();
  }
  // Lays out until every text the pane waits for has arrived (bounded): a
  // line whose text is still being read has no size and is not visible, and
  // a loaded machine reads the string files late.
  void Settle() {
    Update();
    EXPECT_TRUE(TextPumpUntilSettled([this] { Update(); }));
  }
  static std::u16string Text(FrameId pane, int32_t code) {
    return Coded(FrameGetChild(pane, code));
  }
  static bool Shown(FrameId pane, int32_t code) {
    return FrameIsVisible(FrameGetChild(pane, code));
  }
  template <class T>
  static T Ask(FrameId pane, uint32_t msg) {
    T value{};
    FrameSendMessage(pane, msg, nullptr, &value);
    return value;
  }
};

uint32_t Appearance(uint32_t profession, uint32_t sex) {
  return CharCliAppearanceEncodeSlot(3, profession) | CharCliAppearanceEncodeSlot(6, sex);
}

std::u16string G(const wchar* coded, uint32_t gender) {
  return TextAppend(coded, gender);
}

TEST_F(UiChInfoTest, ShowsWhatTheSummarySays) {
  constexpr uint32_t kMapText = 9001;
  SetMapName(10, kMapText);
  struct Case {
    const char* what;
    std::function<void()> add;
    bool valid;
    bool chapterShown;
    std::function<std::u16string()> location, professions, kind, chapter;
  };
  const auto level = [](uint32_t gender, uint32_t value) {
    return G(TextEncodeParams(458, TEXT_PARAM_NUMBER_1, value, 0), gender);
  };
  const auto name = [](uint32_t id) { return TextEncode(ConstCharGetProfessionNameId(id)); };
  UiChSummary rp;
  rp.appearance = Appearance(3, 1);
  rp.chapter = 2;
  rp.level = 12;
  rp.mapId = 10;
  rp.secondaryProfession = 5;
  AddCharacter(u"Roleplay", rp);
  UiChSummary pvp = rp;
  pvp.pvp = 1;
  pvp.appearance = Appearance(4, 0);
  pvp.secondaryProfession = 0;
  AddCharacter(u"Fighter", pvp);
  AddCharacterBytes(u"Fresh", {0});
  AddCharacterBytes(u"Old", ConvertedSummary());
  UiChSummary odd = rp;
  odd.appearance = Appearance(11, 1);
  odd.secondaryProfession = 12;
  odd.mapId = 900;
  AddCharacter(u"Odd", odd);
  UiChSummary hall = rp;
  hall.guildHall[3] = 7;
  hall.chapter = 9;  // outside the chapter table: no chapter name
  AddCharacter(u"Hall", hall);

  {
    const FrameId pane = Pane(u"Roleplay");
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_NAME),
              CodedOf(TextEncodeParams(8, TEXT_PARAM_LITERAL_1, u"Roleplay", 0)));
    for (int32_t code : {0, 1, 2, 4, 6}) EXPECT_TRUE(Shown(pane, code)) << code;
    EXPECT_FALSE(Shown(pane, UI_CH_INFO_CHILD_INVALID));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_CHAPTER),
              G(TextEncode(ConstChapterGetInfoNameId(2)), 10));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_LEVEL), level(10, 12));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_LOCATION),
              CodedOf(TextEncodeParams(455, TEXT_PARAM_SEGMENT_1, TextEncode(kMapText), 0)));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_KIND), G(TextEncode(456), 10));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_PROFESSIONS),
              G(TextEncodeParams(767, TEXT_PARAM_SEGMENT_1, name(3), TEXT_PARAM_SEGMENT_1 + 1,
                                 name(5), 0),
                10));
    EXPECT_EQ(Ask<int32_t>(pane, UI_CH_INFO_MSG_GET_CHAPTER), 2);
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_PVP), 0u);
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_PRIMARY), 3u);
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_SECONDARY), 5u);
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_VALID), 1u);

    // Another character in the same pane: a PvP one shows no chapter line.
    Show(pane, u"Fighter");
    EXPECT_FALSE(Shown(pane, UI_CH_INFO_CHILD_CHAPTER));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_KIND), G(TextEncode(457), 11));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_PROFESSIONS), G(name(4), 11));
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_PVP), 1u);

    // One zero byte: valid, with an empty location, after a character that had one.
    Show(pane, u"Fresh");
    EXPECT_TRUE(Shown(pane, UI_CH_INFO_CHILD_LOCATION));
    EXPECT_FALSE(Shown(pane, UI_CH_INFO_CHILD_INVALID));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_LOCATION), u"");
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_VALID), 1u);

    // Converted: the name and text 460 only.
    Show(pane, u"Old");
    for (int32_t code : {0, 1, 2, 4, 6}) EXPECT_FALSE(Shown(pane, code)) << code;
    EXPECT_TRUE(Shown(pane, UI_CH_INFO_CHILD_NAME));
    EXPECT_TRUE(Shown(pane, UI_CH_INFO_CHILD_INVALID));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_INVALID).substr(0, CodedOf(TextEncode(460)).size()),
              CodedOf(TextEncode(460)));
    EXPECT_EQ(Ask<int32_t>(pane, UI_CH_INFO_MSG_GET_CHAPTER), -1);
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_PRIMARY), 11u);
    EXPECT_EQ(Ask<uint32_t>(pane, UI_CH_INFO_MSG_GET_VALID), 0u);

    // Professions 11 and 12 are none; map 900 has no name.
    Show(pane, u"Odd");
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_PROFESSIONS), G(TextEncode(3), 10));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_LOCATION), u"");

    // A guild hall names the location 511; chapter 9 names nothing.
    Show(pane, u"Hall");
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_LOCATION),
              CodedOf(TextEncodeParams(455, TEXT_PARAM_SEGMENT_1, TextEncode(511), 0)));
    EXPECT_EQ(Text(pane, UI_CH_INFO_CHILD_CHAPTER), u"");

    // A name not on the account reads as no summary.
    Show(pane, u"Nobody");
    EXPECT_TRUE(Shown(pane, UI_CH_INFO_CHILD_INVALID));
  }
}

TEST_F(UiChInfoTest, MeasuresAtLeastItsMinimumAndStacksInsideTheMargins) {
  UiChSummary rp;
  AddCharacter(u"Anna", rp);
  const FrameId pane = Pane(u"Anna");
  const Vec2 size = FrameCalcSize(pane, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_GE(size.x, 256);
  EXPECT_GE(size.y, 140);
  // The name stands at the top inside the margin of 15.
  Vec2 position, childSize, parentSize;
  uint32_t flags;
  FrameGetGeometry(FrameGetChild(pane, UI_CH_INFO_CHILD_NAME), &position, &childSize, &parentSize,
                   &flags);
  EXPECT_FLOAT_EQ(position.x, 15);
  EXPECT_FLOAT_EQ(position.y + childSize.y, 300 - 15);
}

}  // namespace
