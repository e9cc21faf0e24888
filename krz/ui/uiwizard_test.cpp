// The wizard buttons' class records, the wizard page masks, the store panes
// and the three-component spring.
#include "krz/ui/uiwizard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/math.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "testing/testdir.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"

// The shell's recorded calls (uiapi_test.cpp).
std::vector<std::string> UiTestTakeCalls();

namespace {

// The recorded line of UiPlaySound for a file id.
std::string SoundLine(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  char line[64];
  // Only the first two units of the path go into the line, each as four hex digits. The format has
  // to match the recorder's text exactly, because the tests compare whole strings.
  std::snprintf(line, sizeof(line), "SndPlay %04x %04x 0x2042", path[0], path[1]);
  return line;
}

std::vector<std::string> Sounds() {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start of the line. Recorded calls of other kinds
  // are taken along and dropped.
  for (const std::string& line : UiTestTakeCalls())
    if (line.rfind("SndPlay", 0) == 0) out.push_back(line);
  return out;
}

// Art is read by file id from the default archive: an empty one (a missing
// art file draws the device's placeholder texture).
HArchive s_archive = nullptr;
// The counter gives each call a directory of its own, "uiwizard1", then "uiwizard2". ASSERT_NE
// needs a function that returns void, so the handle is passed on through s_archive.
void OpenEmptyArchive() {
  static int s_count = 0;
  const std::string dir = TestMakeDir("uiwizard" + std::to_string(++s_count));
  unsigned error = 0;
  s_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(s_archive, nullptr);
  FileArchiveSetDefault(s_archive);
}
// The default is cleared before the handle is closed, so it does not go on naming a closed
// archive.
void CloseArchive() {
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(s_archive);
  s_archive = nullptr;
}

class UiWizard : public CtlFixture {
 protected:
  // The archive is opened before the base fixture starts and closed after it ends, so it is there
  // for as long as frames may paint. The last call discards shell calls recorded up to this point.
  void SetUp() override {
    OpenEmptyArchive();
    CtlFixture::SetUp();
    UseStrings({u"zero"});
    UiTestTakeCalls();
  }
  void TearDown() override {
    CtlFixture::TearDown();
    CloseArchive();
  }
  // Message 4 as the frame system asks it, with the create parameter preset.
  static FrameClassInfo Info(FrameProc proc, uint32_t* styles, FrameProc* base,
                             uintptr_t* baseParam) {
    uint32_t flags = 0;
    // The record points at the caller's variables, so the answers are read there and the tests
    // ignore the returned copy.
    FrameClassInfo info{0, styles, 0, base, &flags, baseParam};
    // Frame id 0 will do, since the procedure is called directly and no frame is created.
    FrameMsgHeader hdr{0, FRAME_MSG_CLASS_INFO, nullptr, 0, 0, 0};
    proc(&hdr, &info, nullptr);
    return info;
  }
};

TEST_F(UiWizard, ButtonClassesNameTheirStyleBaseAndCaption) {
  struct Case {
    FrameProc proc;
    uint32_t styles;
    uint32_t text;
  } cases[] = {
      {StoreBtnCancelProc, 0x22000, 24},
      {StoreBtnNextProc, 0x24000, 28},
      {StoreBtnPrevProc, 0x22000, 27},
      {StoreBtnCheckoutNextProc, 0x24000, 37736},
  };
  for (const Case& c : cases) {
    // The preset bit shows that styles are merged, not assigned: Cancel must end with 0x1 |
    // 0x22000 = 0x22001.
    uint32_t styles = 0x1;
    FrameProc base = nullptr;
    uintptr_t param = 0;
    Info(c.proc, &styles, &base, &param);
    EXPECT_EQ(styles, 0x1 | c.styles) << c.text;
    EXPECT_EQ(base, UiCtlBtnProc) << c.text;
    // This stops the test before a null pointer would be read as a string.
    ASSERT_NE(param, 0u);
    const auto* caption = reinterpret_cast<const wchar*>(param);
    EXPECT_EQ(std::u16string(caption), std::u16string(TextEncode(c.text))) << c.text;
    // Encoded once: the second record names the same buffer.
    uintptr_t again = 0;
    Info(c.proc, &styles, &base, &again);
    EXPECT_EQ(again, param);
  }
  uint32_t styles = 0;
  FrameProc base = nullptr;
  uintptr_t param = 0;
  Info(StorePaneWarning, &styles, &base, &param);
  EXPECT_EQ(base, CtlTextProc);
  EXPECT_EQ(std::u16string(reinterpret_cast<const wchar*>(param)),
            std::u16string(TextEncode(40542)));
}

TEST_F(UiWizard, ButtonsBuildOnTheProductButton) {
  const FrameId next = Placed("Next", 10, 10, 100, 30, 0, 0, StoreBtnNextProc);
  EXPECT_TRUE(FrameHasClass(next, UiCtlBtnProc));
  // Both bits, 0x20000 and 0x4000, must have reached the styles of a real frame, not just the
  // class record.
  EXPECT_EQ(FrameTestStyles(next, 0x24000), 0x24000u);
}

TEST(UiWizardPages, EveryPageShowsExactlyOneOfPrevAndCancel) {
  for (uint32_t page = 0; page < UI_WIZARD_PAGES; ++page) {
    const bool prev = UI_WIZARD_MASK_BTN_PREV & (1u << page);
    const bool cancel = UI_WIZARD_MASK_BTN_CANCEL & (1u << page);
    // For two bools "not equal" is an exclusive or, so a page with both buttons fails as well as
    // one with neither. Page 22 is in 0x400FFF only, page 23 in 0xBFF000 only.
    EXPECT_NE(prev, cancel) << "page " << page;
    EXPECT_EQ(bool(UI_WIZARD_MASK_BORDER & (1u << page)), page >= 15 && page <= 21) << page;
  }
  EXPECT_EQ(UI_WIZARD_PAGES_GROUP_TWO, 0x7F0u);
}

TEST_F(UiWizard, LogoLeavesOnALeftClickOnly) {
  const FrameId parent = Parent("parent", 0, 0, 800, 600);
  const FrameId logo = Placed("Logo", 10, 10, 512, 128, parent, 0, StorePaneLogo);
  const FrameId text = FrameGetChild(logo, 0);
  ASSERT_NE(text, 0u);
  EXPECT_TRUE(FrameHasClass(text, CtlTextProc));
  EXPECT_EQ(CtlTextGetColor(text), 0xFFFFFFFFu);
  FrameSetMouseFlags(logo, 0x7, 0);
  Update();
  // Clears earlier notifications with code 6, so the checks below count only those caused by the
  // clicks.
  TakeNotifications(6);
  auto click = [this](uint32_t button) {
    // The point 100, 50 lies inside the pane, which spans 10..522 by 10..138. The press carries
    // the button as a mask, 1 for button 0 and 4 for button 2, and the release carries 0.
    Feed({MoveRec(100, 50), DownRec(button, 100, 50, 1u << button), UpRec(button, 100, 50, 0)});
  };

  // The other button goes first, while both records are empty, so anything it caused would show up
  // before the left click.
  click(2);
  EXPECT_TRUE(TakeNotifications(6).empty());
  EXPECT_TRUE(Sounds().empty());

  click(0);
  // The string is the code 6 followed by the two zero arguments the pane passes to
  // FrameNotifyParent.
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 0 0"}));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{SoundLine(175330)}));
}

// Checks that one paint adds a single piece of art to each pane, in layer 1 for the logo and layer
// 0 for the bar. The archive is empty, so the picture itself is not tested.
TEST_F(UiWizard, PanesPaintTheirArt) {
  const FrameId logo = Placed("Logo", 10, 10, 512, 128, 0, 0, StorePaneLogo);
  const FrameId bar = Placed("TopBar", 10, 200, 300, 8, 0, 0, StorePaneTopBar);
  Update();
  EXPECT_EQ(LayerCount(logo, 1), 1u);
  EXPECT_EQ(LayerCount(bar, 0), 1u);
}

// Runs the three-component spring beside three separate MathSpringDamp1 springs from the same
// start. Values and velocities are compared for exact equality, so both functions must round
// alike, and a change to the arithmetic of one has to be made in the other.
TEST(UiWizardSpring, ThreeComponentSpring) {
  struct Case {
    const char* name;
    MathSpring3 start;
    float dt;
  } cases[] = {
      {"at rest, small step", {0.3f, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}}, 0.016f},
      {"at rest, long step", {0.3f, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}}, 100.0f},
      {"no time", {0.3f, {1, 2, 3}, {4, -5, 6}, {1, 2, 3}}, 0.0f},
      {"a long step lands", {0.3f, {0, 0, 0}, {4, -5, 6}, {0, 0, 0}}, 100.0f},
      {"a short step", {0.5f, {0, 1, -2}, {4, -5, 6}, {0.5f, 0, -1}}, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MathSpring3 s = c.start;
    const float z = MathSpringDamp3(&s, c.dt);
    EXPECT_EQ(z, s.velocity.z);
    // Indexing from the address of x reaches y and z only because the three floats lie next to
    // each other in that order.
    const float* start = &c.start.value.x;
    const float* value = &s.value.x;
    for (int axis = 0; axis < 3; ++axis) {
      MathSpring1 one{c.start.smoothTime, start[axis], (&c.start.target.x)[axis],
                      (&c.start.velocity.x)[axis]};
      MathSpringDamp1(&one, c.dt);
      EXPECT_EQ(value[axis], one.value) << axis;
      EXPECT_EQ((&s.velocity.x)[axis], one.velocity) << axis;
      const float target = (&c.start.target.x)[axis];
      // With no time passed nothing may move, even though this case starts away from its target
      // with a velocity of 1, 2, 3.
      if (c.dt == 0) {
        EXPECT_EQ(value[axis], start[axis]);
        EXPECT_EQ((&s.velocity.x)[axis], (&c.start.velocity.x)[axis]);
      }
      // A step of 100 is over 300 times the smooth time of 0.3, so the value must have arrived.
      // The sign test works in both directions: from 0 to 4 the value may not exceed 4, and from 0
      // to -5 it may not fall below -5.
      if (c.dt >= 100) {
        EXPECT_NEAR(value[axis], target, 1e-4f);
        // Not past the target: on the start's side of it, or on it.
        EXPECT_GE((value[axis] - target) * (start[axis] - target), 0.0f);
      }
    }
  }
}

}  // namespace
