// The progress bar: the fill of horizontal and vertical bars, when its text
// shows, the automatic texts in 64 bits, and runs that stop at their end.
#include "engine/controls/ctlprogress.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grmodel.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

class CtlProgress : public CtlViewFixture {
 protected:
  FrameId Bar(float w, float h, uint32_t styles = 0) {
    FrameId id = Ctl("bar", CtlProgressProc, styles, 0, 10, 10, w, h, 0, 3);
    Step();
    return id;
  }
  // The fill's extent in the bar's client space, through the model's world
  // transform: {x0, y0, x1, y1}.
  static FrameRect FillExtent(FrameId id) {
    EXPECT_EQ(LayerCount(id, 4), 1u);
    // EXPECT_EQ records a failure and carries on, so the count is tested again to avoid asking for
    // a model that may not be there. The caller then gets an all-zero rectangle.
    if (LayerCount(id, 4) != 1) return {};
    HGrModel model = LayerModel(id, 4, 0);
    const GrMatrix* m = IGrModelGetWorldTransform(GrModelFromHandle(model), 0);
    // The extent starts inside out, so the first vertex replaces all four sides.
    FrameRect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const FrVertex& v : FrModelVertices(model)) {
      float x = v.x, y = v.y;
      if (m) {
        x = m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][3];
        y = m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][3];
      }
      r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x), std::max(r.y1, y)};
    }
    return r;
  }
  // The display text given to message 78, read through a skin that answers it.
  std::string Shown(FrameId id) {
    std::string text = "(none)";
    // Returning 0 without passing the message on keeps the bar from drawing itself. "(none)"
    // therefore means that message 78 did not arrive, and "(null)" that it came with no text.
    g_skin[CTL_PROGRESS_MSG_DRAW] = [&text](const FrameMsgHeader*, void* param, void*) {
      const auto* record = static_cast<const CtlProgressDrawRecord*>(param);
      text = record->text ? Narrow(record->text) : "(null)";
      return uintptr_t(0);
    };
    uint32_t index = FrameAddClass(id, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    FrameInvalidate(id);
    Step();
    FrameRemoveClass(id, index);
    // The handler holds a reference to the local text, so it has to go before this function
    // returns.
    g_skin.clear();
    return text;
  }
  // Sends whole ticks until the sum reaches the given seconds: 9.75 at 0.25 is 39 ticks, and 30 at
  // 30 is a single one. Quarters are exact in binary, so the sum does not drift.
  void Ticks(float seconds, float each = 0.25f) {
    for (float t = 0; t < seconds; t += each) {
      FrameMsgTick tick{each, each};
      CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
    }
  }
};

TEST_F(CtlProgress, AHorizontalBarFillsItsShareOfTheWidth) {
  FrameId bar = Bar(100, 10);
  CtlProgressSetPos(bar, 25);
  Step();
  EXPECT_EQ(CtlProgressGetPos(bar), 25u);
  EXPECT_EQ(CtlProgressGetMax(bar), 100u);
  FrameRect fill = FillExtent(bar);
  EXPECT_FLOAT_EQ(fill.x1 - fill.x0, 25);
  EXPECT_FLOAT_EQ(fill.y1 - fill.y0, 10);
}

// The turn makes {0, 0, 10, 100} into {0, -10, 100, 0}, where a quarter fill spans x 0 to 25.
// Turned back, x becomes y and y becomes -x, which gives {0, 0, 10, 25}.
TEST_F(CtlProgress, AVerticalBarFillsAQuarterOfItsHeightThroughTheTurnAndShowsNoText) {
  FrameId bar = Bar(10, 100, CTL_PROGRESS_STYLE_PERCENT);
  CtlProgressSetPos(bar, 25);
  Step();
  FrameRect fill = FillExtent(bar);
  EXPECT_NEAR(fill.x0, 0, 1e-4);
  EXPECT_NEAR(fill.x1, 10, 1e-4);
  EXPECT_NEAR(fill.y0, 0, 1e-4);
  EXPECT_NEAR(fill.y1, 25, 1e-4);
  EXPECT_EQ(LayerCount(bar, 6), 0u);
}

TEST_F(CtlProgress, TheTextIsHiddenBelowOneFontHeightTimesPointEightFive) {
  // The font is 16 high: the text needs 13.6.
  struct Case {
    float height;
    bool shown;
  };
  for (const Case& c : {Case{13, false}, Case{14, true}}) {
    SCOPED_TRACE(c.height);
    FrameId bar = Bar(100, c.height, CTL_PROGRESS_STYLE_PERCENT);
    EXPECT_EQ(LayerCount(bar, 6) > 0, c.shown);
    FrameDestroy(bar);
  }
}

TEST_F(CtlProgress, TheAutomaticTextsAreTakenIn64Bits) {
  FrameId bar = Bar(100, 20, CTL_PROGRESS_STYLE_PERCENT);
  // With a maximum of 0 the percentage has no divisor, and the text must still come out as "0%".
  CtlProgressSetMax(bar, 0);
  EXPECT_EQ(Shown(bar), "0%");
  // 50000000 x 100 is 5 x 10^9, above the 32-bit limit of about 4.29 x 10^9. SET_PERCENT meets the
  // same limit with 75 x 10^8.
  CtlProgressSetMax(bar, 100000000);
  CtlProgressSetPos(bar, 50000000);
  EXPECT_EQ(Shown(bar), "50%");
  CtlProgressSetPercent(bar, 75);
  EXPECT_EQ(CtlProgressGetPos(bar), 75000000u);
  EXPECT_EQ(Shown(bar), "75%");
  FrameId fraction = Bar(100, 20, CTL_PROGRESS_STYLE_FRACTION);
  CtlProgressSetPos(fraction, 7);
  EXPECT_EQ(Shown(fraction), "7 / 100");
  // Without an automatic style there is no text until one is given.
  EXPECT_EQ(Shown(Bar(100, 20)), "(null)");
}

TEST_F(CtlProgress, ACodedTextIsDecodedAndNullClearsIt) {
  FrameId bar = Bar(100, 20);
  std::u16string coded = Id(1);
  CtlProgressSetCodedText(bar, coded.c_str());
  ASSERT_TRUE(PumpUntil([&] { return Shown(bar) == "one"; }));
  // Shown swallowed message 78 on its own paint, so the bar must paint once more without the skin
  // before layer 6 can be counted.
  FrameInvalidate(bar);
  Step();
  EXPECT_GT(LayerCount(bar, 6), 0u);
  CtlProgressSetCodedText(bar, nullptr);
  EXPECT_EQ(Shown(bar), "(null)");
}

TEST_F(CtlProgress, ARunReachesItsEndOnceAndStops) {
  struct Case {
    float rate;
    uint32_t from, to;
  };
  for (const Case& c : {Case{10, 0, 100}, Case{-10, 100, 0}}) {
    SCOPED_TRACE(c.rate);
    FrameId bar = Bar(100, 10);
    CtlProgressSetPos(bar, c.from);
    CtlProgressSetRate(bar, c.rate);
    // 39 ticks move the value by 97.5, just short of the end, and the 40th makes it 100. The 5
    // seconds after that must not bring a second notification.
    Ticks(9.75f);
    EXPECT_NE(CtlProgressGetPos(bar), c.to);
    EXPECT_EQ(Notes(), Lines{});
    Ticks(0.25f);
    EXPECT_EQ(CtlProgressGetPos(bar), c.to);
    Ticks(5);
    EXPECT_EQ(CtlProgressGetPos(bar), c.to);
    EXPECT_EQ(Notes(), Lines{"6 3 0"});
    FrameDestroy(bar);
  }
}

TEST_F(CtlProgress, ALongTickAtAHugeRateStopsAtTheMaximum) {
  struct Case {
    uint32_t maximum;
    float rate;
  };
  // The second would pass 32 bits as a step count (3 x 10^10).
  for (const Case& c : {Case{100, 1e6f}, Case{4000000000u, 1e9f}}) {
    SCOPED_TRACE(c.maximum);
    FrameId bar = Bar(100, 10);
    CtlProgressSetMax(bar, c.maximum);
    CtlProgressSetRate(bar, c.rate);
    // One tick of 30 seconds asks for 3 x 10^7 steps in the first case and 3 x 10^10 in the
    // second. 4000000000 fits uint32_t but would be negative as int32_t.
    Ticks(30, 30);
    EXPECT_EQ(CtlProgressGetPos(bar), c.maximum);
    EXPECT_EQ(Notes(), Lines{"6 3 0"});
    FrameDestroy(bar);
  }
}

// The value itself is not cut to the maximum: 150 of 100 is still reported as 150 after the run
// ends, while the drawn fill stops at the full 100 of width.
TEST_F(CtlProgress, AValueAboveTheMaximumStopsARunAtOnceAndFillsNoMoreThanTheBar) {
  FrameId bar = Bar(100, 10);
  CtlProgressSetPos(bar, 150);
  Step();
  FrameRect fill = FillExtent(bar);
  EXPECT_FLOAT_EQ(fill.x1 - fill.x0, 100);
  CtlProgressSetRate(bar, 1);
  Ticks(0.25f);
  EXPECT_EQ(CtlProgressGetPos(bar), 150u);
  EXPECT_EQ(Notes(), Lines{"6 3 0"});
}

TEST_F(CtlProgress, MisuseIsFatal) {
  FrameId bar = Bar(100, 10, CTL_PROGRESS_STYLE_PERCENT);
  std::u16string coded = Id(1);
  // A coded text and an automatic text exclude each other, so the PERCENT style of this bar makes
  // the call assert.
  EXPECT_ASSERTS(CtlProgressSetCodedText(bar, coded.c_str()),
                 "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
  EXPECT_ASSERTS(FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_POS, nullptr, nullptr), "curr");
  EXPECT_ASSERTS(FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, nullptr), "max");
  // CtlProgressSetRate passes the address of its own argument, so a null rate can be sent only as
  // a raw message.
  EXPECT_ASSERTS(FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_RATE, nullptr, nullptr),
                 "incrementsPerSecond");
  FrameRect wide{0, 0, 10, 5};
  EXPECT_ASSERTS(CtlProgressRotateRect(&wide), "CtlProgressRectIsVertical(*rect)");
  EXPECT_ASSERTS(CtlProgressRotateRect(nullptr), "rect");
}

}  // namespace
