// The tool tips and the message dialog body: the width limits by style, a
// content tip's messages, rebuild and destruction, and the skins the body gives
// a message dialog.
#include "krz/ui/uitip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uimsgdlgbody.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kNoticeA = 0x10000105, kNoticeB = 0x10000106;

// A content that logs what the tip asks of it.
struct ProbeLog {
  std::vector<uint32_t> msgs;  // OnFrameMsg's message ids
  std::vector<uint32_t> destroyFlags;
  std::vector<uint32_t> ids;   // what GetMsgIds appends
  uint32_t textId = 1;
  uint32_t rebuildOn = 0;      // OnFrameMsg answers 1 for this id
  uint32_t factoryData = 0;
};
// The tests never hold the content object, which the tip creates through the factory, so it
// reports through this global. SetUp resets it.
ProbeLog g_probe;

class ProbeContent : public UiTipContent {
 public:
  // Reads textId at the time of the call, so a test can change it and then see whether the tip
  // asked for the text again.
  const wchar* GetText() override { return TextEncode(g_probe.textId); }
  uint32_t OnFrameMsg(const FrameMsgHeader* hdr, void*, void*) override {
    g_probe.msgs.push_back(hdr->msgId);
    return hdr->msgId == g_probe.rebuildOn ? 1 : 0;
  }
  void GetMsgIds(TArray<uint32_t>* ids) override {
    // The tip must pass an array that grows by 64 entries, its kMsgIdChunk.
    EXPECT_EQ(ids->Chunk(), 64u);
    for (uint32_t id : g_probe.ids) ids->Add(id);
  }
  // Logs the flags first, because the base then deletes the object when bit 0 is set.
  void Destroy(uint32_t flags) override {
    g_probe.destroyFlags.push_back(flags);
    UiTipContent::Destroy(flags);
  }
};

// Keeps the data field to show that the create parameter reached the factory.
UiTipContent* ProbeFactory(const UiTipContentCreate* create) {
  g_probe.factoryData = create->data;
  return new ProbeContent();
}

// The width child 0 was last measured at.
float g_measuredWidth = -1;

class UiTipTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_probe = ProbeLog();
    m_parent = Parent("owner", 0, 0, 1024, 768);
  }
  void TearDown() override {
    // MeasuredAt leaves a measure handler in g_skin; clearing it keeps it out of the next test.
    g_skin.clear();
    UiCtlFixture::TearDown();
  }
  FrameId ContentTip(uint32_t styles = UI_TIP_STYLE_NARROW) {
    // 77 is an arbitrary value that the test finds again in factoryData.
    UiTipContentCreate create{ProbeFactory, 77};
    return FrameCreate(m_parent, styles, 1, UiTipContentProc, uintptr_t(&create), nullptr);
  }
  // Asks the text child for its coded string, so it returns what is shown and not what the content
  // would answer now.
  static std::u16string CodedText(FrameId tip) {
    TArray<wchar> text;
    FrameSendMessage(FrameGetChild(tip, UI_TIP_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr,
                     &text);
    return text.Count() ? std::u16string(text.Data()) : std::u16string();
  }
  // Measures the tip offered (width, 500) and returns the width its text got.
  static float MeasuredAt(FrameId tip, float width) {
    const FrameId text = FrameGetChild(tip, UI_TIP_CHILD_TEXT);
    // Records the width offered to the text and then lets the default handling continue, so the
    // measure itself is unchanged.
    g_skin[FRAME_MSG_MEASURE] = [](const FrameMsgHeader* hdr, void* param, void* reply) {
      g_measuredWidth = static_cast<const FrameMsgMeasure*>(param)->width;
      return FrameDefProc(hdr, param, reply);
    };
    // The recording class is added only once, even if the same tip is measured again.
    if (!FrameHasClass(text, CtlSkinProc)) FrameAddClass(text, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    // No real width is negative, so a measure that never reaches the text shows up as -1.
    g_measuredWidth = -1;
    // The tip skin's insets come off the limits before the tip measures.
    const FrameMsgInsets insets = FrameGetInsets(tip);
    // The insets are added so that, once the skin has taken them off, the tip is offered exactly
    // the width asked for.
    FrameCalcSize(tip, {width + insets.left + insets.right, 500});
    return g_measuredWidth;
  }

  FrameId m_parent = 0;
};

}  // namespace

TEST_F(UiTipTest, WidthLimitFollowsTheStyle) {
  struct Row {
    uint32_t styles;
    float offered, measured;
  } rows[] = {
      {0x1000, 150, 150}, {0x1000, 800, 200}, {0x3000, 800, 200},
      {0, 800, 400},      {0, 300, 300},      {0x2000, 800, 600},
  };
  // The rows cover both sides of each rule: an offer below the limit is kept (150 and 300), a
  // larger one is cut to 200, 400 or 600, and 0x3000 shows that narrow wins over wide.
  for (const Row& r : rows) {
    const std::u16string coded = TextEncode(1);
    const FrameId tip =
        FrameCreate(m_parent, r.styles, 1, UiTipTextProc, uintptr_t(coded.c_str()), nullptr);
    EXPECT_EQ(MeasuredAt(tip, r.offered), r.measured) << std::hex << r.styles << " " << r.offered;
    // Each row's tip uses child id 1 under the same parent, so it is destroyed before the next one
    // is made.
    FrameDestroy(tip);
  }
  EXPECT_EQ(UiTipWidthLimit(0x1000), 200);
  EXPECT_EQ(UiTipWidthLimit(0x2000), 600);
  EXPECT_EQ(UiTipWidthLimit(0), 400);
}

TEST_F(UiTipTest, TextTipShowsItsTextOnTheTipSkinAndNeverTakesThePointer) {
  const std::u16string coded = TextEncode(2);
  const FrameId tip = FrameCreate(m_parent, 0, 1, UiTipTextProc, uintptr_t(coded.c_str()), nullptr);
  EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
  const FrameId text = FrameGetChild(tip, UI_TIP_CHILD_TEXT);
  ASSERT_TRUE(text);
  EXPECT_TRUE(FrameHasClass(text, CtlTextMlProc));
  EXPECT_EQ(FrameSetMouseFlags(text, 0, 0), 0u);
  // The text must be the very string given at creation, unchanged.
  EXPECT_EQ(CodedText(tip), coded);
}

TEST_F(UiTipTest, ContentWithoutIdsStillSeesEveryMessage) {
  const FrameId tip = ContentTip();
  EXPECT_EQ(g_probe.factoryData, 77u);
  EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
  // Drops what was logged during creation, so that only the messages sent below count.
  g_probe.msgs.clear();
  FrameShow(tip, 0);
  FrameSendMessage(tip, 0x1234, nullptr, nullptr);
  // Not subscribed: a broadcast notice never arrives.
  FrameBroadcast(kNoticeA, nullptr, nullptr);
  // Fatal, because back() below needs a log that is not empty.
  ASSERT_FALSE(g_probe.msgs.empty());
  EXPECT_NE(std::find(g_probe.msgs.begin(), g_probe.msgs.end(), FRAME_MSG_SHOW), g_probe.msgs.end());
  // The directly sent message is still the last one logged, which also shows that the broadcast
  // after it did not arrive.
  EXPECT_EQ(g_probe.msgs.back(), 0x1234u);
  // The measure is the tip's own: the content never sees it.
  MeasuredAt(tip, 800);
  EXPECT_EQ(std::find(g_probe.msgs.begin(), g_probe.msgs.end(), FRAME_MSG_MEASURE), g_probe.msgs.end());
}

TEST_F(UiTipTest, NoticeRebuildsTheTextAndDestroyFreesTheContentOnce) {
  // The tip subscribes to both notices, but the content asks for a rebuild only on the second.
  g_probe.ids = {kNoticeA, kNoticeB};
  g_probe.rebuildOn = kNoticeB;
  const FrameId tip = ContentTip();
  EXPECT_EQ(CodedText(tip), std::u16string(TextEncode(1)));
  // Changes what GetText would return without telling the tip. The old text must stay until a
  // notice leads to a rebuild.
  g_probe.textId = 3;
  FrameBroadcast(kNoticeA, nullptr, nullptr);  // seen, no rebuild
  EXPECT_EQ(CodedText(tip), std::u16string(TextEncode(1)));
  FrameBroadcast(kNoticeB, nullptr, nullptr);
  EXPECT_EQ(CodedText(tip), std::u16string(TextEncode(3)));
  // One broadcast must reach the content exactly once.
  EXPECT_EQ(std::count(g_probe.msgs.begin(), g_probe.msgs.end(), kNoticeA), 1);
  EXPECT_TRUE(g_probe.destroyFlags.empty());
  FrameDestroy(tip);
  // A single entry of value 1: the content was destroyed once, with the bit that frees it.
  EXPECT_EQ(g_probe.destroyFlags, (std::vector<uint32_t>{1}));
}

TEST_F(UiTipTest, TipWithStateOrWithoutFactoryAsserts) {
  UiTipContentCreate none{nullptr, 0};
  EXPECT_ASSERTS(FrameCreate(m_parent, 0, 2, UiTipContentProc, uintptr_t(&none), nullptr),
                 "createParam.factory");
  // A null create parameter is caught by its own assertion, before the factory is looked at.
  EXPECT_ASSERTS(FrameCreate(m_parent, 0, 3, UiTipContentProc, 0, nullptr), "msg.createParam");
  EXPECT_ASSERTS(FrameCreate(m_parent, 0, 4, UiTipTextProc, 0, nullptr), "msg.createParam");
}

TEST_F(UiTipTest, MessageDialogBodyGivesTheProductSkins) {
  // The plain DlgMsgProc runs through the same checks as a contrast: it must have none of the
  // product skins, so the skins found on the body can only come from the body.
  for (FrameProc proc : {UiMsgDlgBodyProc, DlgMsgProc}) {
    const bool body = proc == UiMsgDlgBodyProc;
    const FrameId dlg =
        FrameCreate(m_parent, DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_BTN_DEFAULT5, 5, proc,
                    uintptr_t(TextEncode(1)), nullptr);
    EXPECT_TRUE(FrameHasClass(dlg, DlgMsgProc));
    // Zeroed first, so that a skin the dialog does not fill in reads as null.
    DlgMsgSkins skins{};
    FrameSendMessage(dlg, DLG_MSG_MSG_GET_SKINS, nullptr, &skins);
    EXPECT_EQ(skins.buttonSkin, body ? UiCtlBtnProc : nullptr);
    EXPECT_EQ(skins.viewSkin, body ? UiCtlViewProc : nullptr);
    for (int32_t code : {DLG_MSG_CHILD_BTN_CANCEL, DLG_MSG_CHILD_BTN_5}) {
      const FrameId btn = FrameGetChild(dlg, code);
      ASSERT_TRUE(btn) << code;
      // Compared with body, not just tested for true, so the plain dialog's buttons must lack the
      // product skin.
      EXPECT_EQ(FrameHasClass(btn, UiCtlBtnProc), body) << code;
    }
    EXPECT_EQ(FrameHasClass(FrameGetChild(dlg, DLG_MSG_CHILD_VIEW), UiCtlViewProc), body);
    FrameDestroy(dlg);
  }
}
