// The model floaters' curves, base scale and spline step, and the floating
// number's characters and materials.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "engine/controls/ctltext.h"
#include "krz/agentview/avnotice.h"
#include "krz/ui/game/agenttext/atmodelfloat.h"
#include "krz/ui/game/agenttext/atmodelnumber.h"
#include "krz/ui/game/agenttext/atmodeltext.h"
#include "krz/ui/game/agenttext/attest.h"
#include "krz/ui/uiicon.h"
#include "testing/testdir.h"

namespace {

TEST(AtCurve, EachPointAtItsOwnTimeAndTheEndsBeyondTheCurve) {
  AtSplineStartup();
  for (uint32_t s = 0; s < FLOATER_SPLINES; ++s) {
    const AtSpline& spline = AtSplineGet(s);
    EXPECT_FLOAT_EQ(spline.duration, 1.25f) << s;
    for (const AtCurve* curve : {&spline.scale, &spline.opacity, &spline.rise}) {
      for (uint32_t i = 0; i < curve->count; ++i)
        EXPECT_FLOAT_EQ(AtCurveEvaluate(*curve, curve->points[i].time), curve->points[i].value)
            << s << " " << i;
      EXPECT_FLOAT_EQ(AtCurveEvaluate(*curve, -1), curve->points[0].value);
      EXPECT_FLOAT_EQ(AtCurveEvaluate(*curve, 5), curve->points[curve->count - 1].value);
    }
  }
}

TEST(AtCurve, LinearAndCatmullRomValuesWorkedByHand) {
  AtSplineStartup();
  // Spline 0's rise is linear: half way at 0.625 s.
  EXPECT_FLOAT_EQ(AtCurveEvaluate(AtSplineGet(0).rise, 0.625f), (42.102146f + 150) / 2);
  // At f = 0.5 a Catmull-Rom segment is (-P0 + 9 P1 + 9 P2 - P3) / 16.
  // Spline 0 opacity between 0.200865 and 0.424039.
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(0).opacity, (0.200865f + 0.424039f) / 2),
              (-0.001 + 9 * 0.37137 + 9 * 1 - 1) / 16, 1e-5);
  // Spline 1 scale between its first two points (the first point repeated before).
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(1).scale, 0.07879f / 2),
              (-0.7574 + 9 * 0.7574 + 9 * 1.230104 - 0.88414) / 16, 1e-5);
  // Spline 1 opacity's last segment (the last point repeated after).
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(1).opacity, 1.185f), (-1 + 9 * 1 + 9 * 0 - 0) / 16.0,
              1e-5);
  // Spline 2 is linear throughout.
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(2).scale, 0.218691f / 2),
              (0.432134 + 0.7574) / 2, 1e-6);
  // A curve with equal times takes the earlier point (f = 0).
  const AtCurvePoint same[] = {{0, 1}, {1, 2}, {1, 3}, {2, 4}};
  EXPECT_FLOAT_EQ(AtCurveEvaluate({same, 4, false}, 0.5f), 1.5f);
  EXPECT_FLOAT_EQ(AtCurveEvaluate({nullptr, 0, false}, 0.5f), 0);
}

TEST(AtCurveDeathTest, SplineBeyondTheTableAsserts) {
  EXPECT_EXIT(AtSplineGet(FLOATER_SPLINES), testing::ExitedWithCode(1), "");
}

std::string Characters(int32_t value) {
  uint8_t cells[AT_NUMBER_MAX_CHARACTERS];
  const uint32_t n = AtNumberCharacters(value, cells);
  std::string text;
  for (uint32_t k = 0; k < n; ++k)
    text += cells[k] == AT_CELL_MINUS ? '-' : cells[k] == AT_CELL_PLUS ? '+' : char('0' + cells[k]);
  return text;
}

TEST(AtNumber, CharactersOfValues) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},          {-7, "-7"},          {7, "+7"},
               {123456, "+23456"}, {99999, "+99999"},  {-100000, "-00000"},
               {INT32_MIN, "-83648"}, {INT32_MAX, "+83647"}};
  for (const auto& c : cases) EXPECT_EQ(Characters(c.value), c.text) << c.value;
}

TEST(AtNumber, MaterialByKindValueAndAllegiance) {
  EXPECT_EQ(AtNumberMaterialIndex(0, 5, false), 0u);
  EXPECT_EQ(AtNumberMaterialIndex(0, 5, true), 0u);
  EXPECT_EQ(AtNumberMaterialIndex(0, -5, true), 4u);
  EXPECT_EQ(AtNumberMaterialIndex(0, 0, false), 3u);
  EXPECT_EQ(AtNumberMaterialIndex(2, -5, true), 1u);
  EXPECT_EQ(AtNumberMaterialIndex(1, 5, true), 2u);
  EXPECT_EQ(AtNumberMaterialIndex(7, -5, false), 2u);
}

TEST(AtModelFloatScale, FontScaleFloaterScaleDistanceAndFloor) {
  const struct {
    float fontScale;
    uint32_t floaterScale;
    bool valid;
    float distanceSq;
    float expected;
  } cases[] = {
      {1, 0, false, 0, 0.7f},
      {1, 100, false, 0, 1.5f},
      {2, 100, false, 0, 0.75f},          // min(1 / 2, 1)
      {0.5f, 50, false, 0, 1.1f},         // min(2, 1)
      {1, 100, true, 0, 1.65f},           // 1.1 at the camera
      {1, 100, true, 1000000, 1.5f},      // 1.1 - 0.1
      {1, 0, true, 3000000, 0.56f},       // 0.7 x 0.8
      {1, 0, true, 9000000, 0.5f},        // the floor
      {1, 100, true, NAN, 0.5f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(AtModelFloatBaseScale(c.fontScale, c.floaterScale, c.valid, c.distanceSq),
                    c.expected)
        << c.fontScale << " " << c.floaterScale << " " << c.distanceSq;
}

// A model floater without a model (a model text whose decoded text is empty),
// made over an agent as the model kinds make theirs.
uintptr_t NoModelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) {
    auto* text = new AtModelFloat(hdr->frameId);
    *hdr->param = reinterpret_cast<uintptr_t>(text);
    text->agent = uint32_t(*static_cast<uintptr_t*>(param));
    text->width = 32;
    text->height = 52;
    text->Start();
    return 0;
  }
  return AtModelFloatFrameProc(hdr, param, reply);
}

class AtModelFloatFrameTest : public AtTest {
 protected:
  static void Frame(float seconds) {
    FrameMsgRender render{seconds, seconds, nullptr};
    CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
  }
};

TEST_F(AtModelFloatFrameTest, WithoutAModelFollowsItsSplineAndEnds) {
  AddView(1, 10, 0);
  const FrameId frame = FrameCreate(m_view, 0, 0x1000001, NoModelProc, 1, nullptr);
  ASSERT_TRUE(frame);
  AtFloat* head = AtFloatGetList()->Head();
  ASSERT_TRUE(head);
  auto* text = static_cast<AtModelFloat*>(head);
  EXPECT_TRUE(text->flags & AT_FLAG_THREE_QUARTERS);
  EXPECT_TRUE(text->flags & AT_FLAG_HIDDEN);
  EXPECT_FALSE(FrameIsEnabled(frame));
  EXPECT_GE(text->baseScale, 0.5f);
  // Spline 0 at 0.625 s: the rise is halfway, (42.102146 + 150) / 2.
  for (int i = 0; i < 5; ++i) Frame(0.125f);
  ASSERT_TRUE(FrameIsValid(frame));
  EXPECT_FLOAT_EQ(text->elapsed, 0.625f);
  EXPECT_NEAR(text->offset.y - text->startOffset.y, text->baseScale * 96.051073f, 1e-3f);
  EXPECT_FLOAT_EQ(text->scale, text->baseScale * 0.7574f);
  EXPECT_FLOAT_EQ(text->opacity, 1.0f);
  EXPECT_FALSE(text->flags & AT_FLAG_HIDDEN);
  // Measure: the model's size times the base scale, and the box 3 larger.
  EXPECT_FLOAT_EQ(text->rect.x1 - text->rect.x0, 32 * text->baseScale + 3);
  // The opacity reaches 0 at the spline's end.
  for (int i = 0; i < 5; ++i) Frame(0.125f);
  EXPECT_FALSE(FrameIsValid(frame));
  EXPECT_EQ(AtFloatGetList()->Head(), nullptr);
}

TEST_F(AtModelFloatFrameTest, TheSecondFloatStepsRightOfAnOnlyFloatNotYetPlaced) {
  // Agent 2 is behind the camera when its float is made: its rect stays zero.
  AddView(1, 10, 0);
  SetViewDivisor(-1);
  FrameCreate(m_view, 0, 0x1000002, NoModelProc, 2, nullptr);
  SetViewDivisor(1);
  FrameCreate(m_view, 0, 0x1000001, NoModelProc, 1, nullptr);
  AtFloat* first = AtFloatGetList()->Head();
  ASSERT_TRUE(first);
  auto* second = static_cast<AtModelFloat*>(AtFloatGetList()->Next(first));
  ASSERT_TRUE(second);
  EXPECT_FLOAT_EQ(second->offset.x, 32 * second->baseScale + AT_MODEL_FLOAT_SIDE_GAP);
  EXPECT_FLOAT_EQ(second->startOffset.x, second->offset.x);
}

TEST(AtNumberQuads, HalfOverlappingCellsOfTheGrid) {
  const uint8_t cells[3] = {AT_CELL_MINUS, 7, 5};
  AtNumberVertex v[4 * AT_NUMBER_MAX_CHARACTERS];
  uint16_t indices[6 * AT_NUMBER_MAX_CHARACTERS];
  AtNumberBuildQuads(cells, 3, v, indices);
  const struct {
    uint32_t k;
    float x0, u0, v0;
  } quads[] = {{0, -24, 0.5f, 0.5f}, {1, -8, 0.75f, 0.25f}, {2, 8, 0.25f, 0.25f}};
  for (const auto& q : quads) {
    const AtNumberVertex* quad = v + 4 * q.k;
    EXPECT_FLOAT_EQ(quad[0].x, q.x0) << q.k;
    EXPECT_FLOAT_EQ(quad[0].y, 0) << q.k;
    EXPECT_FLOAT_EQ(quad[3].x, q.x0 + 32) << q.k;
    EXPECT_FLOAT_EQ(quad[3].y, 32) << q.k;
    EXPECT_FLOAT_EQ(quad[0].u, q.u0) << q.k;
    // The sheet's rows are top-down and y grows upward: the cell's bottom row
    // (its higher v) at y = 0, its top row at y = 32, so the digit stands
    // upright.
    EXPECT_FLOAT_EQ(quad[0].v, q.v0 + 0.25f) << q.k;
    EXPECT_FLOAT_EQ(quad[3].u, q.u0 + 0.25f) << q.k;
    EXPECT_FLOAT_EQ(quad[3].v, q.v0) << q.k;
    const uint16_t b = uint16_t(4 * q.k);
    const uint16_t expected[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2),
                                  uint16_t(b + 1), uint16_t(b + 3)};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(indices[6 * q.k + i], expected[i]) << q.k;
  }
}

TEST_F(AtModelFloatFrameTest, NumberModelsBySignWithTheirWidthsAndMaterials) {
  AddView(1, 10, 0);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(AtNumberGetMaterial(i)) << i;
  EXPECT_TRUE(AtNumberGetIconList());
  const struct {
    int32_t value;
    uint32_t spline;
    float width;
  } cases[] = {{0, 1, 16}, {-7, 1, 32}, {123456, 0, 96}, {int32_t(0x80000000u), 1, 96}};
  uint32_t agent = 1;
  for (const auto& c : cases) {
    AvNoticeFloat record{agent, 0, nullptr, 0, 0, 0, 0, 0, 0, uint32_t(c.value)};
    const FrameId frame = FrameCreate(m_view, 0, int32_t(0x1000000 + agent), AtModelNumberFrameProc,
                                      reinterpret_cast<uintptr_t>(&record), nullptr);
    ASSERT_TRUE(frame);
    AtFloat* last = AtFloatGetList()->Head();
    while (AtFloatGetList()->Next(last)) last = AtFloatGetList()->Next(last);
    auto* number = static_cast<AtModelNumber*>(last);
    EXPECT_EQ(number->spline, c.spline) << c.value;
    EXPECT_FLOAT_EQ(number->width, c.width) << c.value;
    EXPECT_FLOAT_EQ(number->height, 52) << c.value;
    EXPECT_FLOAT_EQ(number->offset.y, -20) << c.value;
    EXPECT_TRUE(number->model) << c.value;
    FrameDestroy(frame);
  }
  EXPECT_EQ(AtFloatGetList()->Head(), nullptr);
}

TEST_F(AtModelFloatFrameTest, SkillIconAfterTheNumberHoldsAnImageUntilDestroyed) {
  AddView(1, 10, 0);
  UiIconInitOverlays();  // as the game view starts them
  AvNoticeFloat record{1, 0, nullptr, 0, 0, 0, 57, AT_NUMBER_MODE_ICON, 0, uint32_t(-25)};
  const FrameId frame = FrameCreate(m_view, 0, 0x1000001, AtModelNumberFrameProc,
                                    reinterpret_cast<uintptr_t>(&record), nullptr);
  ASSERT_TRUE(frame);
  auto* number = static_cast<AtModelNumber*>(AtFloatGetList()->Head());
  ASSERT_TRUE(number);
  EXPECT_NE(number->skillImage, uint32_t(-1));
  EXPECT_FLOAT_EQ(number->width, 16 * 3 + 42);
  EXPECT_EQ(number->spline, 1u);
  // The image's index goes back to the list with the float.
  const uint32_t image = number->skillImage;
  FrameDestroy(frame);
  const uint32_t again = FrameImageListAllocIndex(AtNumberGetIconList());
  EXPECT_EQ(again, image);
  FrameImageListFreeIndex(AtNumberGetIconList(), again);
  UiIconShutdown();
}

// Model texts over an agent, with one string file of language 0: text 1 a
// word, text 2 empty.
class AtModelTextTest : public AtModelFloatFrameTest {
 protected:
  void SetUp() override {
    AtModelFloatFrameTest::SetUp();
    static int s_folder = 0;
    const std::string dir = TestMakeDir("atmodeltext" + std::to_string(++s_folder));
    std::string records = RecordUtf16(u"-") + RecordUtf16(u"Ward") + RecordUtf16(u"") +
                          RecordUtf16(u"-");
    TestWriteFile(dir + "/0.dat", records);
    TextSetDownloadFunc([](uint32_t) {}, 4);
    const std::u16string path = TestWidePath(dir + "/0.dat");
    const wchar* paths[] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
  }
  // The text models' font pages go with the fonts.
  void TearDown() override {
    AtModelFloatFrameTest::TearDown();
    FrFontTestReset();
  }
  AtModelText* Make(uint32_t agent, const wchar* coded) {
    AvNoticeFloat record{agent, 0, coded, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0};
    m_frame = FrameCreate(m_view, 0, int32_t(0x1000000 + agent), AtModelTextFrameProc,
                          reinterpret_cast<uintptr_t>(&record), nullptr);
    EXPECT_TRUE(m_frame);
    // The frame's one class word holds the text.
    return reinterpret_cast<AtModelText*>(FrameLookup(m_frame)->msg.m_classes[0].param);
  }
  static bool Decoded(const AtModelText* text) { return text->mark >= 0; }
  FrameId m_frame = 0;
};

TEST_F(AtModelTextTest, ADecodedTextBecomesTheModelAndFollowsSplineTwo) {
  AddView(1, 10, 0);
  AtModelText* text = Make(1, TextEncode(1));
  ASSERT_TRUE(text);
  ASSERT_TRUE(TextPumpUntil([&] { return Decoded(text); }));
  EXPECT_EQ(std::u16string(text->Decoded()), u"Ward");
  EXPECT_EQ(text->spline, 2u);
  EXPECT_TRUE(text->model);
  EXPECT_GT(text->width, 0);
  EXPECT_EQ(AtFloatGetList()->Head(), text);
  // Decoded again (a language change): the model is rebuilt, the float keeps
  // its one place on the list.
  text->OnDecoded(u"Ward");
  EXPECT_EQ(std::u16string(text->Decoded()), u"Ward");
  EXPECT_EQ(AtFloatGetList()->Next(text), nullptr);
  for (int i = 0; i < 5; ++i) Frame(0.25f);
  EXPECT_FALSE(FrameIsValid(m_frame));
}

TEST_F(AtModelTextTest, AnEmptyDecodedTextEndsWithoutDrawing) {
  AddView(1, 10, 0);
  AtModelText* text = Make(1, TextEncode(2));
  ASSERT_TRUE(text);
  ASSERT_TRUE(TextPumpUntil([&] { return Decoded(text); }));
  EXPECT_EQ(std::u16string(text->Decoded()), u"");
  EXPECT_FALSE(text->model);
  EXPECT_EQ(AtFloatGetList()->Head(), text);
  Frame(0.5f);
  ASSERT_TRUE(FrameIsValid(m_frame));
  FrRectLayoutPass();
  FrContentUpdate(0);  // paints: nothing to draw
  Frame(0.5f);
  Frame(0.3f);
  EXPECT_FALSE(FrameIsValid(m_frame));
  // A record without any coded text starts at once, without a model.
  AtModelText* none = Make(1, nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->model);
  EXPECT_EQ(AtFloatGetList()->Head(), none);
  Frame(1.3f);
  EXPECT_FALSE(FrameIsValid(m_frame));
}

// Mode 2: the number with the skill's name under it as a text child, yellow
// when the source is a friend and pale red otherwise (here a source that is
// not in view), centred on the digits and counted in the float's size once
// decoded.
TEST_F(AtModelTextTest, NumberModeTwoHasTheLabelChildInTheSourcesColour) {
  AddView(1, 10, 0);
  AddView(5, 20, 0);
  const struct {
    uint32_t source;
    uint32_t color;
  } cases[] = {{5, AT_NUMBER_LABEL_FRIENDLY}, {0, AT_NUMBER_LABEL_HOSTILE}};
  for (const auto& c : cases) {
    AvNoticeFloat record{1, 0, TextEncode(1), 0, 0, 0, 57, AT_NUMBER_MODE_LABEL, c.source,
                         uint32_t(-25)};
    const FrameId frame = FrameCreate(m_view, 0, 0x1000001, AtModelNumberFrameProc,
                                      reinterpret_cast<uintptr_t>(&record), nullptr);
    ASSERT_TRUE(frame);
    auto* number = static_cast<AtModelNumber*>(AtFloatGetList()->Head());
    ASSERT_TRUE(number);
    EXPECT_EQ(number->skillImage, uint32_t(-1));  // no icon in this mode
    const FrameId label = FrameGetChild(frame, AT_NUMBER_CHILD_LABEL);
    ASSERT_TRUE(label);
    EXPECT_EQ(FrameLookup(label)->styles, AT_NUMBER_LABEL_STYLES);
    EXPECT_EQ(CtlTextGetColor(label), c.color) << c.source;
    ASSERT_TRUE(TextPumpUntil([&] {
      TArray<wchar> decoded;
      CtlTextGetDecodedText(label, &decoded);
      return decoded.Count() && decoded[0];
    }));
    FrRectLayoutPass();
    const Vec2 size = FrameCalcSize(label, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    EXPECT_GT(size.x, 0);
    FramePlacement placed;
    FrameGetPosition(label, &placed);
    const float digits = 16 * 3;  // "-25"
    EXPECT_FLOAT_EQ(number->width, std::max(digits, size.x)) << c.source;
    EXPECT_FLOAT_EQ(number->height, AT_NUMBER_HEIGHT + size.y) << c.source;
    EXPECT_FLOAT_EQ(placed.x1, (digits - size.x) / 2) << c.source;
    EXPECT_FLOAT_EQ(placed.y1, -20) << c.source;
    FrameDestroy(frame);
  }
}

}  // namespace
