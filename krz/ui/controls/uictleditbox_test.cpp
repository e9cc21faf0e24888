// The edit box skin on an engine edit, each art file an image of its own
// colour: the background by focus and read-only state, the input-method
// indicator by focus, kind and mode word (outside state never asserts), the
// caret, composition and text colours, the records of queries 80 and 81, and
// the labelled edit box's routing and layout.
#include "krz/ui/controls/uictleditbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlimecand.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "krz/ui/controls/uictltip.h"
#include "platform/window/desktop.h"

namespace {

constexpr uint32_t IME = CTL_EDIT_STYLE_ENABLE_IME;
constexpr uint32_t INDICATOR_LAYER = 9;
constexpr uint32_t CARET_LAYER = 7;
constexpr uint32_t SELECTION_LAYER = 8;
constexpr uint32_t TEXT_LAYER = 6;
constexpr ImgDims INDICATOR_ART{128, 128};

class UiCtlEditBox : public UiCtlSkinFixture {
 protected:
  void TearDown() override {
    EventSetImeMode(0, 0);
    UiCtlSkinFixture::TearDown();
  }
  FrameId Edit(uint32_t styles = 0) {
    FrameId e = Ctl("e", UiCtlEditProc, styles, 0, 20, 20, 160, 24);
    Step();
    return e;
  }
  // The art files of all the frame's content layers.
  static std::vector<uint32_t> Arts(FrameId id) {
    std::vector<uint32_t> all;
    for (uint32_t layer = 0; layer < 16; ++layer)
      for (uint32_t art : LayerArts(id, layer))
        if (art) all.push_back(art);
    return all;
  }
  // The input method's state as the platform reports it: the event layer's
  // words, and the frame system's mode message to the edit.
  void SetIme(FrameId e, uint32_t kind, uint32_t mode) {
    EventSetImeMode(mode, kind);
    FrameMsgImeMode msg{mode, kind};
    FrameLookup(e)->msg.Send(FRAME_MSG_IME_MODE, &msg, nullptr);
    FrameInvalidate(e);
    Step();
  }
};

TEST_F(UiCtlEditBox, BackgroundArtByFocusAndReadOnly) {
  struct Case {
    bool focused, readOnly;
    uint32_t art;
  } cases[] = {
      {false, false, UI_CTL_EDIT_ART_BACKGROUND},
      {false, true, UI_CTL_EDIT_ART_BACKGROUND},
      {true, false, UI_CTL_EDIT_ART_BACKGROUND_FOCUSED},
      {true, true, UI_CTL_EDIT_ART_BACKGROUND},
  };
  FrameId e = Edit();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.focused) + std::to_string(c.readOnly));
    FrameSetFocus(c.focused ? e : 0);
    CtlEditSetReadOnly(e, c.readOnly);
    FrameInvalidate(e);
    Step();
    EXPECT_EQ(Arts(e), (std::vector<uint32_t>{c.art}));
  }
  EXPECT_EQ(UiCtlEditBackgroundArt(true, false), UI_CTL_EDIT_ART_BACKGROUND_FOCUSED);
  FrameDestroy(e);
}

// The indicator rule, with the mode words that come from outside: a high word
// for a language without modes, or an image past the 49 of the list, draws
// nothing rather than asserting.
TEST_F(UiCtlEditBox, IndicatorImageByFocusKindAndModeWord) {
  struct Case {
    bool focused;
    uint32_t kind, mode;
    int32_t image;
  } cases[] = {
      {false, 1, 1, -1},         {false, 2, 0x30001, -1},  // unfocused: never
      {true, 0, 1, -1},          {true, 5, 1, -1},         // no language, the edit's own mark
      {true, 1, 0, 0},           {true, 1, 1, 1},          {true, 4, 0x8, 4},
      {true, 2, 0x30001, 7},     {true, 3, 0x30001, 18},   {true, 2, 0x10000, 5},
      {true, 3, 0x210000, 48},   // the last image
      {true, 3, 0x220000, -1},   {true, 2, 0xffff0000, -1},  // past the list
      {true, 1, 0x30001, -1},    {true, 4, 0x10000, -1},     // a mode for a language without modes
      {true, 48, 1, 48},         {true, 49, 1, -1},         {true, 0xffffffff, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UiCtlEditIndicatorImage(c.focused, c.kind, c.mode), c.image)
        << c.focused << " " << c.kind << " " << std::hex << c.mode;

  // Drawn on a focused edit from the event layer's words.
  FrameId e = Edit(IME);
  FrameSetFocus(e);
  Step();
  struct Drawn {
    uint32_t kind, mode;
    int32_t image;
  } drawn[] = {{2, 0x30001, 7}, {3, 0x30001, 18}, {1, 1, 1}, {5, 1, -1},
               {1, 0x30001, -1}, {2, 0x7fff0000, -1}};
  for (const Drawn& d : drawn) {
    SCOPED_TRACE(std::to_string(d.kind) + " " + std::to_string(d.mode));
    SetIme(e, d.kind, d.mode);
    if (d.image < 0) {
      EXPECT_EQ(LayerCount(e, INDICATOR_LAYER), 0u);
      continue;
    }
    ASSERT_EQ(LayerCount(e, INDICATOR_LAYER), 1u);
    const ImgPoint corner = ImageCorner(Layer(e, INDICATOR_LAYER)[0], INDICATOR_ART);
    EXPECT_EQ(corner.x, uint32_t(d.image % 7) * 17);
    EXPECT_EQ(corner.y, uint32_t(d.image / 7) * 17);
  }
  // Unfocused: none.
  SetIme(e, 2, 0x30001);
  FrameSetFocus(0);
  FrameInvalidate(e);
  Step();
  EXPECT_EQ(LayerCount(e, INDICATOR_LAYER), 0u);
  FrameDestroy(e);
}

TEST_F(UiCtlEditBox, CaretCompositionAndTextColours) {
  FrameId e = Edit();
  CtlEditSetText(e, u"abcd");
  FrameSetFocus(e);
  CtlEditSetSelection(e, 1, 3);
  FrameInvalidate(e);
  Step();
  ASSERT_EQ(LayerCount(e, SELECTION_LAYER), 1u);
  EXPECT_TRUE(NearColor(TexelColor(Layer(e, SELECTION_LAYER)[0]), UI_CTL_EDIT_COMPOSITION_COLOR));
  CtlEditSetSelection(e, 2, 2);
  FrameInvalidate(e);
  Step();
  ASSERT_EQ(LayerCount(e, CARET_LAYER), 1u);
  EXPECT_TRUE(NearColor(TexelColor(Layer(e, CARET_LAYER)[0]), UI_CTL_EDIT_CARET_COLOR));

  ASSERT_GE(LayerCount(e, TEXT_LAYER), 1u);
  EXPECT_TRUE(TextIs(CtlTextRgb(Layer(e, TEXT_LAYER)[0]), UI_CTL_EDIT_TEXT_COLOR & 0xffffff));
  FrameEnable(e, 0);
  FrameInvalidate(e);
  Step();
  ASSERT_GE(LayerCount(e, TEXT_LAYER), 1u);
  EXPECT_TRUE(
      TextIs(CtlTextRgb(Layer(e, TEXT_LAYER)[0]), UI_CTL_EDIT_TEXT_COLOR_DISABLED & 0xffffff));
  FrameDestroy(e);
}

TEST_F(UiCtlEditBox, QueryRecordsAndInsets) {
  FrameId e = Edit(CTL_EDIT_STYLE_PASSWORD);
  CtlEditCapsWarning warning{nullptr, nullptr};
  FrameSendMessage(e, CTL_EDIT_MSG_QUERY_CAPS_WARNING, nullptr, &warning);
  ASSERT_NE(warning.codedText, nullptr);
  EXPECT_EQ(std::u16string(warning.codedText),
            std::u16string(TextEncode(UI_CTL_EDIT_CAPS_WARNING_TEXT)));
  EXPECT_EQ(warning.proc, UiCtlTipProc);
  CtlEditProcs procs{nullptr, nullptr, nullptr};
  FrameSendMessage(e, CTL_EDIT_MSG_QUERY_PROCS, nullptr, &procs);
  EXPECT_EQ(procs.candProc, UiCtlImeCandProc);
  EXPECT_EQ(procs.readingProc, UiCtlImeReadingProc);
  EXPECT_EQ(procs.scrollProc, UiCtlScrollProc);
  EXPECT_EQ(R(FrameGetInsets(e)), (std::vector<float>{6, 3, 6, 3}));
  FrameDestroy(e);
}

// The engine reads message 80's record: a focused password edit with Caps
// Lock on shows text 42 in a frame wearing the tip look.
TEST_F(UiCtlEditBox, CapsLockWarningOfAPasswordEditShowsText42OnTheTipLook) {
  WinSoftReset();
  WinCreateInfo info;
  info.width = 64;
  info.height = 64;
  info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    return WinDefWindowProc(w, m, wp, lp);
  };
  HWindow window = WinCreate(info);
  ASSERT_TRUE(window);
  WinInputKey(window, 0x3A, false, 0, true, false);
  WinInputKey(window, 0x3A, false, 0, false, false);
  WinMsg m;
  while (WinPeekMessage(nullptr) && WinGetMessage(&m)) {
    WinTranslateMessage(&m);
    WinDispatchMessage(&m);
  }
  ASSERT_TRUE(FrameGetKeyToggle(5));
  FrameId e = Ctl("e", UiCtlEditProc, CTL_EDIT_STYLE_PASSWORD, 0, 200, 200, 200, 24);
  FrameSetFocus(e);
  const FrameId warning = FrameGetChild(e, CTL_EDIT_CHILD_CAPS_WARNING);
  ASSERT_NE(warning, 0u);
  EXPECT_TRUE(FrameHasClass(warning, UiCtlTipProc));
  TArray<wchar> coded;
  CtlTextGetCodedText(warning, &coded);
  ASSERT_GT(coded.Count(), 0u);
  EXPECT_EQ(std::u16string(coded.Data()),
            std::u16string(TextEncode(UI_CTL_EDIT_CAPS_WARNING_TEXT)));
  FrameSetFocus(0);
  FrameDestroy(e);
  WinInputKey(window, 0x3A, false, 0, true, false);
  WinInputKey(window, 0x3A, false, 0, false, false);
  while (WinPeekMessage(nullptr) && WinGetMessage(&m)) {
    WinTranslateMessage(&m);
    WinDispatchMessage(&m);
  }
  WinDestroy(window);
}

// ---------------------------------------------------------------------------
// The labelled edit box

class UiCtlLabeledEdit : public UiCtlEditBox {
 protected:
  FrameId Labeled() {
    static const std::u16string label = Id(0);
    UiCtlLabeledEditCreate create{IME, label.c_str()};
    FrameId l = Ctl("l", UiCtlLabeledEditProc, 0, reinterpret_cast<uintptr_t>(&create), 20, 20,
                    300, 30);
    Step();
    return l;
  }
};

TEST_F(UiCtlLabeledEdit, ClassMessagesReachTheEditAndNotificationsTheParent) {
  FrameId l = Labeled();
  const FrameId edit = FrameGetChild(l, UI_CTL_LABELED_EDIT_CHILD_EDIT);
  const FrameId label = FrameGetChild(l, UI_CTL_LABELED_EDIT_CHILD_LABEL);
  ASSERT_TRUE(edit && label);
  EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
  EXPECT_TRUE(FrameHasClass(label, CtlTextMlProc));
  EXPECT_EQ(FrameLookup(edit)->styles & (IME | 0x300), IME | 0x300u);
  Notes();

  // 70..81 go to the edit.
  CtlEditSetText(l, u"xyz");
  EXPECT_EQ(CtlEditGetTextLength(edit), 3u);
  EXPECT_EQ(CtlEditGetTextLength(l), 3u);
  CtlEditSetReadOnly(l, true);
  EXPECT_TRUE(CtlEditIsReadOnly(edit));
  CtlEditProcs procs{nullptr, nullptr, nullptr};
  FrameSendMessage(l, CTL_EDIT_MSG_QUERY_PROCS, nullptr, &procs);
  EXPECT_EQ(procs.candProc, UiCtlImeCandProc);

  // The edit's notifications 6..11 reach the parent unchanged, with the
  // labelled edit as their sender.
  Notes();
  for (uint32_t code = 6; code <= 12; ++code) FrameNotifyParent(edit, code, code * 10, 0);
  const std::vector<std::string> notes = Notes();
  std::vector<std::string> want;
  for (uint32_t code = 6; code <= 11; ++code)
    want.push_back(std::to_string(code) + " 0 " + std::to_string(code * 10));
  EXPECT_EQ(notes, want);
  FrameDestroy(l);
}

TEST_F(UiCtlLabeledEdit, LabelAtTheLeftTheEditInTheRest) {
  FrameId l = Labeled();
  PumpUntil([&] {
    Step();
    Vec2 s{};
    FrameSendMessage(l, UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE, nullptr, &s);
    return s.x > 0;
  });
  const FrameId edit = FrameGetChild(l, UI_CTL_LABELED_EDIT_CHILD_EDIT);
  const FrameId label = FrameGetChild(l, UI_CTL_LABELED_EDIT_CHILD_LABEL);
  Vec2 size{};
  FrameSendMessage(l, UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE, nullptr, &size);
  const Vec2 calc = FrameCalcSize(label, {0, 0});
  EXPECT_EQ(size.x, calc.x);
  EXPECT_EQ(size.y, calc.y);
  EXPECT_GT(size.x, 0);
  FrameUpdateLayout(l);
  Step();
  const FrameRect lr = FrameLookup(label)->rect.frame, er = FrameLookup(edit)->rect.frame;
  const FrameRect pr = FrameLookup(l)->rect.client;
  EXPECT_FLOAT_EQ(lr.x0, pr.x0);
  EXPECT_NEAR(lr.x1 - lr.x0, size.x, 0.01);
  EXPECT_NEAR(er.x0, lr.x1 + FrameGetFontHeight(l) / 2, 0.01);
  EXPECT_FLOAT_EQ(er.x1, pr.x1);
  // The label centred on the edit.
  EXPECT_NEAR((lr.y0 + lr.y1) / 2, (er.y0 + er.y1) / 2, 0.51);
  FrameDestroy(l);
}

}  // namespace
