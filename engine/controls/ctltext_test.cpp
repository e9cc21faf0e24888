// The text control: coded and literal texts, decoding across language changes
// with stale answers ignored, measuring, and the model variant's colour.
#include "engine/controls/ctltext.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the control through its wrappers or by raw message and reads the results back as narrow
// strings, sizes and model colours; the parent's notices come from the base fixture as lines.
class CtlText : public CtlViewFixture {
 protected:
  // The coded pointer travels in the creation parameter, and null makes a control without text.
  // The code identifies the control in the parent's notes: code 4 shows up as the middle number of
  // "6 4 0".
  FrameId Text(const std::string& label, uint32_t styles = 0, const wchar* coded = nullptr,
               int32_t code = 0) {
    return Ctl(label, CtlTextProc, styles, reinterpret_cast<uintptr_t>(coded), 10, 10, 200, 40, 0,
               code);
  }
  static std::string Decoded(FrameId id) {
    TArray<wchar> text;
    CtlTextGetDecodedText(id, &text);
    return Narrow(text.Count() ? &text[0] : nullptr);
  }
  static std::string CodedOf(FrameId id) {
    TArray<wchar> text;
    CtlTextGetCodedText(id, &text);
    return Narrow(text.Count() ? &text[0] : nullptr);
  }
  static Vec2 Measure(FrameId id, float w, float h) {
    // Starting at -1 tells a handler that wrote nothing from one that answered a size of 0.
    Vec2 size{-1, -1};
    FrameMsgMeasure msg{w, h, &size};
    FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
    return size;
  }
  static uint32_t Color(HGrModel model) { return GrModelFromHandle(model)->m_submodel[0].color; }
};

TEST_F(CtlText, TheDecodedTextArrivesLaterAndTheParentHearsOfIt) {
  std::u16string coded = Id(1);
  FrameId t = Text("t", 0, coded.c_str(), 4);
  // The mouse passes through a text control.
  EXPECT_EQ(FrameSetMouseFlags(t, 0, 0), 0u);
  EXPECT_EQ(CodedOf(t), Narrow(coded.c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  // Notification 6 from the control with code 4, and the request key 0.
  EXPECT_EQ(Notes(), Lines{"6 4 0"});
  EXPECT_EQ(Decoded(t), "one");
  Step();
  EXPECT_GT(LayerCount(t, 6), 0u);
}

TEST_F(CtlText, NothingIsDecodedBeforeTheAnswerAndALiteralIsItsOwnCodedText) {
  std::u16string late = Id(5);  // its file is not there
  FrameId t = Text("t", 0, late.c_str());
  Pump();
  EXPECT_EQ(Decoded(t), "");
  Step();
  EXPECT_EQ(LayerCount(t, 6), 0u);
  CtlTextSetText(t, u"plain");
  EXPECT_EQ(CodedOf(t), "plain");
  EXPECT_EQ(Decoded(t), "plain");
  // The earlier request's answer no longer counts.
  WriteLateFile();
  // No event marks an answer that is ignored, so the loop only gives the late one ample turns to
  // arrive.
  for (int i = 0; i < 200; ++i) Pump();
  EXPECT_EQ(Decoded(t), "plain");
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlText, ALanguageChangeDecodesAgainWithItsFlag) {
  std::u16string coded = Id(2);
  FrameId t = Text("t", 0, coded.c_str(), 1);
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  // Notes hands out and empties the list, so the next wait can end only on the second decode.
  Notes();
  FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_LAYOUT | FRAME_LANGUAGE_FLAG);
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  // The last number is the key of the request, 1 here because FRAME_LANGUAGE_FLAG was set.
  EXPECT_EQ(Notes(), Lines{"6 1 1"});
  EXPECT_EQ(Decoded(t), "two");
  // A literal text stays as it is.
  CtlTextSetText(t, u"kept");
  FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_LAYOUT);
  for (int i = 0; i < 20; ++i) Pump();
  EXPECT_EQ(Notes(), Lines{});
  EXPECT_EQ(Decoded(t), "kept");
}

TEST_F(CtlText, OnlyTheAnswerToTheLatestRequestIsTaken) {
  // A request with key 0, one with key 1 after a language change, then a new
  // string with key 0 (which replaces the first request): the key-1 answer for
  // the replaced string must not win whatever the order of arrival.
  std::u16string five = Id(5), six = Id(6);
  FrameId t = Text("t", 0, five.c_str(), 2);
  FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_LAYOUT | FRAME_LANGUAGE_FLAG);
  CtlTextSetCodedText(t, six.c_str());
  // The awaited request hides any text, so the new string reads as empty until its answer comes.
  EXPECT_EQ(Decoded(t), "");
  WriteLateFile();
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  for (int i = 0; i < 200; ++i) Pump();
  // Exactly one note, with key 0: neither answer for the replaced string was reported.
  EXPECT_EQ(Notes(), Lines{"6 2 0"});
  EXPECT_EQ(Decoded(t), "six");
}

TEST_F(CtlText, MeasureFollowsTheTextAndTheSingleLineStyle) {
  FrameId single = Text("single", CTLTEXT_STYLE_SINGLE_LINE);
  FrameId multi = Text("multi");
  float fh = FrameTextStyleGetHeight(0);
  // Without text the single-line control measures 0 by one font height, the other one 0 by 0.
  EXPECT_EQ(Measure(single, 200, 100).x, 0);
  EXPECT_EQ(Measure(single, 200, 100).y, fh);
  EXPECT_EQ(Measure(multi, 200, 100).x, 0);
  EXPECT_EQ(Measure(multi, 200, 100).y, 0);
  CtlTextSetText(multi, u"abc");
  // The control measures with layout flags 0 because it was made without styles, so the direct
  // call must pass 0 too.
  Vec2 expected = FrameMeasureText(multi, u"abc", 0xFFFFFFFF, {0, 0, 200, 100}, 0,
                                   FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  EXPECT_GT(expected.x, 0);
  EXPECT_EQ(Measure(multi, 200, 100).x, expected.x);
  EXPECT_EQ(Measure(multi, 200, 100).y, expected.y);
  // Five layout flags fill the bits of 0x1F; the model style must add none.
  EXPECT_EQ(CtlTextLayoutFlags(CTLTEXT_STYLE_HCENTER | CTLTEXT_STYLE_RIGHT | CTLTEXT_STYLE_BOTTOM |
                               CTLTEXT_STYLE_VCENTER | CTLTEXT_STYLE_SINGLE_LINE |
                               CTLTEXT_STYLE_MODEL),
            0x1Fu);
}

TEST_F(CtlText, TheModelVariantRecoloursItsModelsWithoutARebuild) {
  FrameId t = Text("t", CTLTEXT_STYLE_MODEL);
  CtlTextSetText(t, u"ab");
  Step();
  ASSERT_GT(LayerCount(t, 6), 0u);
  HGrModel model = LayerModel(t, 6, 0);
  // White is the model colour until one is set.
  EXPECT_EQ(Color(model), 0xFFFFFFFFu);
  CtlTextSetModelColor(t, 0xFF00FF00);
  EXPECT_EQ(Color(model), 0xFF00FF00u);
  // A paint of other layers keeps the models on screen, and their colour.
  FrameInvalidateLayers(t, 1);
  Step();
  // The same handle shows that the text layer was not rebuilt.
  ASSERT_EQ(LayerModel(t, 6, 0), model);
  CtlTextSetModelColor(t, 0xFF0000FF);
  EXPECT_EQ(Color(model), 0xFF0000FFu);
  // A rebuild colours the new models.
  FrameInvalidateLayers(t, 1u << 6);
  Step();
  EXPECT_EQ(Color(LayerModel(t, 6, 0)), 0xFF0000FFu);
}

TEST_F(CtlText, ColourAndEffectChangesRebuildOnlyWhenTheyDiffer) {
  FrameId t = Text("t");
  CtlTextSetText(t, u"ab");
  Step();
  uint32_t red = 0xFFFF0000;
  CtlTextSetColor(t, &red);
  EXPECT_EQ(CtlTextGetColor(t), red);
  EXPECT_NE(FrameLookup(t)->content.invalid & (1u << 6), 0u);
  Step();
  // The same colour again must leave the bit clear that the Step before it cleared.
  CtlTextSetColor(t, &red);
  EXPECT_EQ(FrameLookup(t)->content.invalid & (1u << 6), 0u);
}

TEST_F(CtlText, MisuseIsFatal) {
  FrameId t = Text("t");
  EXPECT_ASSERTS(CtlTextSetCodedText(t, nullptr), "codedText");
  EXPECT_ASSERTS(CtlTextSetText(t, nullptr), "text");
  // Sent raw to reach the asserts of the procedure itself, which the wrappers' own checks come
  // before.
  EXPECT_ASSERTS(FrameSendMessage(t, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, nullptr), "codedText");
  EXPECT_ASSERTS(FrameSendMessage(t, CTLTEXT_MSG_GET_COLOR, nullptr, nullptr), "color");
  // The expected text is the literal handed to ASSERTMSG, hdr.frameId included; the control lacks
  // the model style.
  EXPECT_ASSERTS(CtlTextSetModelColor(t, 0xFF000000),
                 "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
}

}  // namespace
