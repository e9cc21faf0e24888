// The developer sound and text-style dialogs: the value and description
// texts, the listener's distance model, the category volumes read from a
// small category profile, and the items of the text-style dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frtext.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/dialog/dlgdevsound.h"
#include "krz/ui/dialog/dlgdevtext.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/testdir.h"

// The listener's distance model, recorded (linked before the sound library,
// this one is taken).
namespace {
// One entry per call, in call order, so a test can check both how often the listener was set and
// the last values it got.
std::vector<std::vector<float>> g_listener;
}
void SndSetListenerParams(float rolloff, float minScale, float maxScale, float range) {
  g_listener.push_back({rolloff, minScale, maxScale, range});
}

namespace {

// Builds the coded string the way both dialogs do, with the same text number 8 and literal slot,
// so a child's whole coded text can be compared without decoding it.
std::u16string Literal(const std::u16string& text) {
  return TextEncodeParams(8, TEXT_PARAM_LITERAL_1, text.c_str(), 0);
}

// A text with no coded characters gives an empty string; Data() is read only when Count() is not
// zero.
std::u16string Coded(FrameId text) {
  TArray<wchar> coded;
  CtlTextGetCodedText(text, &coded);
  return coded.Count() ? std::u16string(coded.Data()) : u"";
}

std::u16string Value(int32_t rowCode, int32_t value) {
  wchar buf[64];
  DlgDevSoundFormatValue(rowCode, value, buf, 64);
  return buf;
}

std::u16string Derived(bool maximum, uint32_t def, uint32_t percent) {
  wchar buf[64];
  DlgDevSoundFormatDerived(maximum, def, percent, buf, 64);
  return buf;
}

// The expected strings fix units and signs: the rolloff 150 is divided by 100 to 1.50, the percent
// rows keep their integer, and a category falls to the plain signed format. The last row code is
// 14 + 3 * 22 = 80, the label of the last category.
TEST(DlgDevSoundText, ValuesAndDerivedDistances) {
  const struct {
    int32_t row, value;
    const char16_t* text;
  } cases[] = {
      {DLG_DEV_SOUND_ROLLOFF, 150, u"1.50"},  {DLG_DEV_SOUND_ROLLOFF, 0, u"0.00"},
      {DLG_DEV_SOUND_MIN, 30, u"30%"},        {DLG_DEV_SOUND_MAX, 1200, u"1200%"},
      {DLG_DEV_SOUND_DEFAULT, 90, u"90'"},    {DLG_DEV_SOUND_CATEGORY, -4000, u"-4000"},
      {DLG_DEV_SOUND_CATEGORY + 3 * 22, 0, u"0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.row, c.value), c.text) << c.row << " " << c.value;
  // 90 feet at 30 percent is 90 * 30 / 100 = 27 feet; at 1200 percent it is 1080 feet.
  EXPECT_EQ(Derived(false, 90, 30), u"DefMinDist: 27.00'");
  EXPECT_EQ(Derived(true, 90, 1200), u"DefMaxDist: 1080.00'");
  // A short buffer keeps what fits.
  wchar small[6];
  DlgDevSoundFormatDerived(true, 90, 1200, small, 6);
  // Six characters include the terminator, so five letters remain.
  EXPECT_EQ(std::u16string(small), u"DefMa");
}

std::u16string Describe(int32_t index, uint32_t font, uint32_t flags, uint32_t color, float h) {
  wchar buf[512];
  DlgDevTextDescribe(index, FrameTextStyle{font, flags, color, nullptr}, h, buf, 512);
  return buf;
}

// Style and font numbers index separate tables, so the full text pairs style 3 with font 2 to show
// that neither is read from the other's table. The partial cases then cover the edges: the last
// named style and font (11 and 7), the first ones past them (12 and 8), and effect bits with and
// without a name.
TEST(DlgDevTextDescription, StylesFontsEffectsAndColours) {
  EXPECT_EQ(Describe(3, 2, 0, 0xFF0A0B0C, 12.5f),
            u"    * Style: CONTROL (3)\n    * Font: TITLEBAR (2)\n    * Effects: 0\n"
            u"    * Color (RGB): 0xABC (10, 11, 12)\n    * Height: 12.5\n\n");
  // In 0x201 bit 0 is Bold and bit 9 lies past the nine effect names, so it shows as a question
  // mark. In 0x60 bits 5 and 6 are set, which gives the two shadow names in bit order.
  const struct {
    int32_t index;
    uint32_t font, flags;
    const char16_t* part;
  } cases[] = {
      {0, 0, 0x3, u"    * Effects: 0x3 (Bold, Hotkey)\n"},
      {0, 0, 0x201, u"    * Effects: 0x201 (Bold, ?)\n"},
      {0, 0, 0x100, u"    * Effects: 0x100 (Underline)\n"},
      {0, 0, 0x60, u"(Shadow Inverse, Shadow Soft)"},
      {12, 0, 0, u"    * Style: ? (12)\n"},
      {11, 7, 0, u"    * Style: CINECAPTION (11)\n    * Font: BANNER (7)\n"},
      {0, 8, 0, u"    * Font: ? (8)\n"},
  };
  for (const auto& c : cases) {
    const std::u16string text = Describe(c.index, c.font, c.flags, 0xFFFFFFFF, 10);
    EXPECT_NE(text.find(c.part), std::u16string::npos) << c.index << " " << c.flags;
  }
  // Without effects the parenthesised list must not be opened at all.
  EXPECT_EQ(Describe(0, 0, 0, 0xFF0000FF, 1).find(u"(\n"), std::u16string::npos);
  EXPECT_NE(Describe(0, 0, 0, 0xFFFF00FF, 1).find(u"0xFF0FF (255, 0, 255)"), std::u16string::npos);
}

// Each test starts from an empty listener record and the four categories of the small profile. The
// sound dialog's own statics are not reset here, so a test that changes a distance value has to
// put it back itself.
class DlgDev : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestReset();
    DlgOptTestUseStrings();
    g_listener.clear();
    // Categories are global, so old ones are dropped before the profile is loaded; otherwise a
    // leftover could answer a lookup that should fall back to the default category.
    SndCategoryDestroyAll();
    const std::string dir = TestMakeDir("dlgdev_categories");
    TestWriteFile(dir + "/cat.ini",
                  "[default]\nVolume = -100\n[fires]\nVolume = -5000\n[woosh]\nVolume = 300\n"
                  "[speech]\nVolume = -1234\n");
    SndLoadCategories(TestWidePath(dir + "/cat.ini").c_str());
    m_host = Parent("host", 0, 0, 1024, 768);
  }
  void TearDown() override {
    // The dialog hangs below the host and has to go with it: the sound dialog counts its instances
    // in a static, and a survivor would make the next creation fatal.
    FrameDestroy(m_host);
    SndCategoryDestroyAll();
    UiCtlFixture::TearDown();
  }
  FrameId Sound() {
    m_dialog = FrameCreate(m_host, 0, 16, DlgDevSoundProc, 0, nullptr);
    Step(0);
    return m_dialog;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
  // Plays a user's drag: it sets the slider and then sends the parent the change notification
  // itself. The value passes through intptr_t so that a negative volume keeps its sign until
  // DlgDevSoundProc casts it back. Tests that count listener calls rely on one Move giving one
  // notification.
  void Move(int32_t sliderCode, int32_t value) {
    CtlSliderSetValue(Child(sliderCode), value);
    FrameNotifyParent(Child(sliderCode), CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(intptr_t(value)), 0);
    Step(0);
  }
  FrameId m_host = 0, m_dialog = 0;
};

// Expects the initial distance values 100, 30, 1200 and 90, which live in statics, so it depends
// on other tests restoring them. The volumes come from the profile, read again at each creation.
TEST_F(DlgDev, SoundDialogShowsTheModuleStateAndTheClampedCategoryVolumes) {
  Sound();
  EXPECT_TRUE(FrameTestStyles(m_dialog, 0x20));
  EXPECT_EQ(Coded(Child(0)), Literal(u"FallOff"));
  EXPECT_TRUE(FrameTestStyles(Child(0), 0xA0000));
  const struct {
    int32_t row, value;
  } rows[] = {{DLG_DEV_SOUND_ROLLOFF, 100}, {DLG_DEV_SOUND_MIN, 30}, {DLG_DEV_SOUND_MAX, 1200},
              {DLG_DEV_SOUND_DEFAULT, 90}};
  for (const auto& r : rows) {
    EXPECT_EQ(CtlSliderGetValue(Child(r.row + 1)), r.value) << r.row;
    EXPECT_EQ(Coded(Child(r.row + 2)), Literal(Value(r.row, r.value))) << r.row;
  }
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_DEF_MIN)), Literal(u"DefMinDist: 27.00'"));
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_DEF_MAX)), Literal(u"DefMaxDist: 1080.00'"));
  // Categories: "default" -100, "watfall" (no category of its own) the
  // default's -100, "fires" -5000 clamped to -4000, "woosh" 300 to 0.
  const struct {
    uint32_t k;
    int32_t volume;
  } cats[] = {{0, -100}, {1, -4000}, {2, -100}, {12, 0}, {22, -1234}};
  for (const auto& c : cats) {
    const int32_t code = DLG_DEV_SOUND_CATEGORY + int32_t(3 * c.k);
    EXPECT_EQ(DlgDevSoundGetCategoryVolume(c.k), c.volume) << c.k;
    EXPECT_EQ(CtlSliderGetValue(Child(code + 1)), c.volume) << c.k;
    EXPECT_EQ(Coded(Child(code + 2)), Literal(Value(code, c.volume))) << c.k;
    // The names are plain ASCII, so widening them character by character gives the label text.
    const std::string name = DlgDevSoundCategoryName(c.k);
    EXPECT_EQ(Coded(Child(code)), Literal(std::u16string(name.begin(), name.end()))) << c.k;
    EXPECT_TRUE(FrameTestStyles(Child(code), 0x20000));
  }
  // The code 14 + 3 * 23 = 83 would be the label of a 24th category.
  EXPECT_FALSE(Child(DLG_DEV_SOUND_CATEGORY + 3 * 23));
  // The form: 404 wide, a row of 24 for each slider and derived text.
  int32_t w = 0, h = 0;
  FrFormGetDefaultSize(FrameLookup(m_dialog), &w, &h);
  EXPECT_EQ(w, 404);
  // Four distance rows, two derived texts and 23 categories make 29 rows, 696 units high.
  EXPECT_EQ(h, 24 * (4 + 2 + 23));
  // Opening the dialog only displays the values; the listener is set when a distance slider moves.
  EXPECT_TRUE(g_listener.empty());
}

TEST_F(DlgDev, DistanceSlidersReachTheListenerAtOnce) {
  Sound();
  Move(DLG_DEV_SOUND_ROLLOFF + 1, 150);
  ASSERT_EQ(g_listener.size(), 1u);
  // The percent values arrive as factors and the 90 feet as 90 * 12 = 1080. Comparing floats
  // exactly works because each quotient rounds to the same float as its literal.
  EXPECT_EQ(g_listener.back(), (std::vector<float>{1.5f, 0.3f, 12.0f, 1080.0f}));
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_ROLLOFF + 2)), Literal(u"1.50"));
  Move(DLG_DEV_SOUND_DEFAULT + 1, 100);
  // The rolloff of 1.5 from the first move is still there: each move sends the four values
  // together.
  EXPECT_EQ(g_listener.back(), (std::vector<float>{1.5f, 0.3f, 12.0f, 1200.0f}));
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_DEF_MIN)), Literal(u"DefMinDist: 30.00'"));
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_DEF_MAX)), Literal(u"DefMaxDist: 1200.00'"));
  // A category slider only stores its word.
  Move(DLG_DEV_SOUND_CATEGORY + 3 * 4 + 1, -2500);
  EXPECT_EQ(g_listener.size(), 2u);
  EXPECT_EQ(DlgDevSoundGetCategoryVolume(4), -2500);
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_CATEGORY + 3 * 4 + 2)), Literal(u"-2500"));
  // The values outlive the dialog.
  FrameDestroy(m_dialog);
  Sound();
  EXPECT_EQ(CtlSliderGetValue(Child(DLG_DEV_SOUND_ROLLOFF + 1)), 150);
  EXPECT_EQ(Coded(Child(DLG_DEV_SOUND_DEFAULT + 2)), Literal(u"100'"));
  // Put the module state back for the other tests.
  Move(DLG_DEV_SOUND_ROLLOFF + 1, 100);
  // Category 4 needs no such step, since creating the dialog reads the volumes afresh.
  Move(DLG_DEV_SOUND_DEFAULT + 1, 90);
  EXPECT_EQ(DlgDevSoundGetState().rolloff, 100u);
}

// The first dialog is still alive, so the creation count is 1 when the second one checks it.
TEST_F(DlgDev, ASecondSoundDialogIsFatal) {
  Sound();
  EXPECT_ASSERTS(FrameCreate(m_host, 0, 17, DlgDevSoundProc, 0, nullptr), "!s_instance++");
}

TEST_F(DlgDev, TextDialogListsEveryStyleAndColourToken) {
  m_dialog = FrameCreate(m_host, 0, 17, DlgDevTextProc, 0, u"DevText");
  Step(0);
  EXPECT_TRUE(FrameTestStyles(m_dialog, 0x20));
  const FrameId view = FrameGetChild(m_dialog, 0);
  ASSERT_TRUE(view);
  EXPECT_TRUE(FrameTestStyles(view, 0x20380));
  // The items are children of the view's page, not of the dialog, so they are looked up through
  // the list.
  const FrameId list = CtlViewGetPageFrame(view);
  wchar description[512];
  for (int32_t i = 0; i < int32_t(DLG_DEV_TEXT_STYLES); ++i) {
    const FrameId sample = CtlFrameListGetItemFrameId(list, 2 * i);
    const FrameId text = CtlFrameListGetItemFrameId(list, 2 * i + 1);
    ASSERT_TRUE(sample && text) << i;
    EXPECT_EQ(Coded(sample), std::u16string(TextEncode(41))) << i;
    EXPECT_EQ(FrameLookup(sample)->textStyle, i);
    // The description is rebuilt from the live style with the dialog's own function, so this loop
    // checks that the text reaches its item; the wording itself is fixed by the description test
    // above.
    DlgDevTextDescribe(i, FrameTextStyleGet(i), FrameTextStyleGetHeight(i), description, 512);
    EXPECT_EQ(Coded(text), Literal(description)) << i;
    EXPECT_EQ(CtlTextGetColor(text), DLG_DEV_TEXT_DESCRIPTION_COLOR);
  }
  for (int32_t j = 0; j < int32_t(DLG_DEV_TEXT_TOKENS); ++j) {
    // Tokens start at code 30, directly after the two items of each style.
    const FrameId item = CtlFrameListGetItemFrameId(list, 30 + j);
    ASSERT_TRUE(item) << j;
    EXPECT_EQ(FrameLookup(item)->textStyle, 9);
    const std::u16string token = DlgDevTextToken(uint32_t(j));
    EXPECT_EQ(Coded(item), Literal(u"<c=" + token + u">" + token + u"</c>")) << j;
  }
  // A spelled-out token fixes the table order, which the loop above cannot do because it reads its
  // expectation from the same table.
  EXPECT_EQ(Coded(CtlFrameListGetItemFrameId(list, 30 + 13)), Literal(u"<c=@Quest>@Quest</c>"));
}

}  // namespace
