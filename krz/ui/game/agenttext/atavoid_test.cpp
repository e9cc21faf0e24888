// Placement over agents and the avoidance pass, with labels of a fixed size
// made by a test frame procedure as the game view makes its labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/os/exe/mem.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/agenttext/agenttext.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atavoidcrowd.h"
#include "krz/ui/game/agenttext/attest.h"

namespace {

// Delivers a frame-system message as the frame system does.
void Deliver(FrameId frame, uint32_t msgId, void* param, void* reply) {
  // The frame must exist: the looked-up pointer is used without a check.
  FrameLookup(frame)->msg.Send(msgId, param, reply);
}

// The test label's create record.
struct LabelCreate {
  uint32_t agent;
  uint32_t flags;
  float width, height;
  bool lines;  // children 0 and 1 (a name and a description)
};

// Owns the label for the frame's life: the create message makes it and stores its address through
// hdr->param, and the destroy message deletes it. Messages not handled here go to AtBaseFrameProc,
// so the press, hover and hit tests below exercise the real label code.
uintptr_t LabelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      // param points to the creation argument, which is itself the address of Make's local record.
      // The record lives only while FrameCreate runs, so its fields are copied here and the
      // address is not kept.
      const auto* create = reinterpret_cast<const LabelCreate*>(*static_cast<uintptr_t*>(param));
      auto* label = new AtAvoid(hdr->frameId);
      label->agent = create->agent;
      label->flags = create->flags;
      // value and kind only carry the size from here to the measure message. The casts drop
      // fractions, so the tests ask for whole sizes.
      label->value = static_cast<int32_t>(create->width);
      label->kind = static_cast<uint32_t>(create->height);
      *hdr->param = reinterpret_cast<uintptr_t>(label);
      if (create->lines) {
        const FrameId name = FrameCreate(hdr->frameId, 0, 0, FrameDefProc, 0, nullptr);
        FrameSetRect(name, {0, 20}, {30, 10});
        const FrameId desc = FrameCreate(hdr->frameId, 0, 1, FrameDefProc, 0, nullptr);
        FrameSetRect(desc, {0, 0}, {40, 20});
      }
      label->Hide();
      return 0;
    }
    case FRAME_MSG_DESTROY:
      // Deletes through the base pointer; the virtual destructor takes the label out of the
      // registry. The slot is then zeroed so that no later message finds a dead label.
      delete AtBaseFromHeader(hdr);
      *hdr->param = 0;
      return 0;
    case FRAME_MSG_MEASURE: {
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      const AtBase* label = AtBaseFromHeader(hdr);
      *measure->result = {float(label->value), float(label->kind)};
      return 0;
    }
    default:
      return AtBaseFrameProc(hdr, param, reply);
  }
}

class AtAvoidTest : public AtTest {
 protected:
  // Creates a frame with LabelProc and finds its label by frame id, which works because the
  // AtAvoid constructor enters the registry during the create message. The frame owns the label,
  // so a test must not delete it.
  AtAvoid* Make(uint32_t agent, float width = 40, float height = 10, uint32_t flags = 0,
                bool lines = false) {
    LabelCreate create{agent, flags, width, height, lines};
    const FrameId frame = FrameCreate(m_view, 0, int32_t(0x3000000 + (m_next++)), LabelProc,
                                      reinterpret_cast<uintptr_t>(&create), nullptr);
    return AtAvoidFind(frame);
  }
  // Gives each frame a child id of its own within a test. Ids start from 0x3000001, apart from the
  // 0x3100000 range the layout fixture uses.
  uint32_t m_next = 1;
};

// The label's box from its anchor: the measure plus 3 centred on the anchor.
FrameRect Box(Vec2 anchor, float width, float height) {
  // A 40 by 10 label becomes a 43 by 13 box: at anchor x 220 it spans 198.5 to 241.5, and it
  // reaches 6.5 above and below the anchor.
  return {anchor.x - (width + 3) / 2, anchor.y - (height + 3) / 2, anchor.x + (width + 3) / 2,
          anchor.y + (height + 3) / 2};
}

// Both boxes have the same vertical centre, so registry order decides: the first made stays on its
// anchor and the second rises by one box height, 13 units.
TEST_F(AtAvoidTest, LabelsOnOneAnchorStackTouchingInRegistryOrder) {
  AddView(1, 10, 0);
  AddView(2, 10, 0);
  AtAvoid* first = Make(1);
  AtAvoid* second = Make(2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(AtAvoidGetCount(), 2u);
  Layout();
  const FrameRect expected = Box(ExpectedAnchor(10, 2), 40, 10);
  EXPECT_FLOAT_EQ(first->rect.x0, expected.x0);
  EXPECT_FLOAT_EQ(first->rect.y0, expected.y0);
  EXPECT_FLOAT_EQ(first->rect.y1, expected.y1);
  EXPECT_FLOAT_EQ(second->rect.y0, first->rect.y1);  // on the other's top, touching
  EXPECT_FLOAT_EQ(second->rect.x0, first->rect.x0);
  EXPECT_FLOAT_EQ(second->origin.y, second->rect.y0);
  EXPECT_TRUE(FrameIsShown(first->frame));
  FramePlacement placed;
  // x1 and y1 of the placement are compared with the origin, which shows that the pushed position
  // reached the frame and not just the label's fields.
  FrameGetPosition(second->frame, &placed);
  EXPECT_FLOAT_EQ(placed.x1, second->origin.x);
  EXPECT_FLOAT_EQ(placed.y1, second->origin.y);
}

TEST_F(AtAvoidTest, ManyLabelsOnOneAnchorNeverOverlap) {
  std::vector<AtAvoid*> labels;
  for (uint32_t agent = 1; agent <= 12; ++agent) {
    AddView(agent, -20, 0);
    // Widths of 20, 30 or 40 and heights of 8 to 11 make the boxes differ, yet all straddle the
    // same anchor. Each one therefore overlaps the others in x, and the only way out is up.
    labels.push_back(Make(agent, 20.0f + float(agent % 3) * 10, 8.0f + float(agent % 4)));
  }
  Layout();
  Layout();  // a second frame gives the same stack
  for (size_t i = 0; i < labels.size(); ++i)
    for (size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(AtRectsOverlap(labels[i]->rect, labels[j]->rect)) << i << " " << j;
  // Touching neighbours show that each label rose no further than it had to, which the overlap
  // check alone would not catch.
  for (size_t i = 1; i < labels.size(); ++i)
    EXPECT_FLOAT_EQ(labels[i]->rect.y0, labels[i - 1]->rect.y1);
}

TEST_F(AtAvoidTest, ClampedToTheScreensWidth) {
  // Anchor x = 2 wx + 200: a 40-unit label (43 wide) at anchor 22 starts at 0.5.
  AddView(1, -89, 0);
  // A 503-wide box on anchor 200 would span -51.5 to 451.5. Both margins cannot hold for it, and
  // the expected result keeps the right edge at the view's width less 1, letting the left edge
  // fall where it may.
  AddView(2, 0, 0);
  AtAvoid* left = Make(1);
  AtAvoid* wide = Make(2, 500, 10);
  Layout();
  EXPECT_FLOAT_EQ(left->rect.x0, 1);
  EXPECT_FLOAT_EQ(left->rect.x1, 44);
  EXPECT_FLOAT_EQ(left->origin.x, 1);
  EXPECT_FLOAT_EQ(wide->rect.x1, AT_TEST_VIEW_W - 1);
  EXPECT_FLOAT_EQ(wide->rect.x0, AT_TEST_VIEW_W - 1 - 503);
}

TEST_F(AtAvoidTest, AnchorHeightsByFlag) {
  AddView(1, 0, 0);
  AddView(2, 0, 0);
  AddView(3, 0, 0);
  AtAvoid* feet = Make(1);
  AtAvoid* head = Make(2, 40, 10, AT_FLAG_ABOVE_HEAD);
  AtAvoid* chest = Make(3, 40, 10, AT_FLAG_THREE_QUARTERS);
  Layout();
  // The checks read the anchor and not the rectangle, because the pass may push rectangles and
  // origins apart when labels share a spot, while the anchor depends on the flag alone.
  EXPECT_FLOAT_EQ(feet->anchor.y, ExpectedAnchor(0, 2).y);
  EXPECT_FLOAT_EQ(head->anchor.y, ExpectedAnchor(0, -AV_TEST_HEIGHT - 12).y);
  EXPECT_FLOAT_EQ(chest->anchor.y,
                  ExpectedAnchor(0, -0.75f * AV_TEST_HEIGHT - 12).y);
}

TEST_F(AtAvoidTest, BehindTheCameraHidesAndComesBackWithoutRecreation) {
  AddView(1, 0, 0);
  AtAvoid* label = Make(1);
  const FrameId frame = label->frame;
  Layout();
  EXPECT_TRUE(FrameIsShown(frame));
  // A negative divisor puts every point behind the camera. The label must only be hidden: the same
  // frame id and the same object have to answer once the divisor is positive again.
  SetViewDivisor(-1);
  Layout();
  EXPECT_FALSE(FrameIsShown(frame));
  EXPECT_TRUE(label->flags & AT_FLAG_HIDDEN);
  SetViewDivisor(1);
  Layout();
  EXPECT_TRUE(FrameIsShown(frame));
  EXPECT_EQ(AtAvoidFind(frame), label);
  EXPECT_FALSE(label->flags & AT_FLAG_HIDDEN);
}

// The two hidden labels are made between base and top, so they sit between them in the registry.
// Top must still land directly on base, as if they were not there.
TEST_F(AtAvoidTest, HiddenLabelsNeitherMoveNorPush) {
  AddView(1, 10, 0);
  AddView(3, 10, 0);
  AtAvoid* base = Make(1);
  AtAvoid* gone = Make(2);  // no such agent
  AddView(4, 150, 0);  // off screen to the right (nx = 1.5)
  AtAvoid* off = Make(4);
  AtAvoid* top = Make(3);
  Layout();
  EXPECT_TRUE(off->flags & AT_FLAG_HIDDEN);
  EXPECT_TRUE(gone->flags & AT_FLAG_HIDDEN);
  EXPECT_FALSE(FrameIsShown(gone->frame));
  // A rectangle still at 0 shows that the label of a missing agent was never placed at all.
  EXPECT_FLOAT_EQ(gone->rect.y0, 0);
  EXPECT_FLOAT_EQ(top->rect.y0, base->rect.y1);
}

unsigned s_allocations = 0;
// Only counts: it returns false so as not to ask for a failure, and the code under test runs as
// usual.
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

TEST_F(AtAvoidTest, SteadyFrameAllocatesNothing) {
  for (uint32_t agent = 1; agent <= 20; ++agent) {
    AddView(agent, float(agent % 5) * 10, 0);
    Make(agent);
  }
  Make(99);  // hidden
  // These passes let the arrays grow to this crowd's size, so that the measured pass can reuse
  // them.
  Layout();
  Layout();
  s_allocations = 0;
  // The hook covers the update alone. It is removed before the expectation, so that nothing the
  // test framework allocates is counted.
  MemSetFailHook(&CountAllocation);
  AtAvoidUpdateAll();
  MemSetFailHook(nullptr);
  EXPECT_EQ(s_allocations, 0u);
}

// The pass as a plain scan of every earlier text, again and again until
// nothing moves: the reference the layout must match bit for bit.
struct Placed {
  // Six floats with nothing between them, so two results can be compared as raw memory.
  FrameRect rect;
  Vec2 origin;
};

// Texts are settled in list order and the first never moves. Each move sets bottom to the top of a
// text that overlapped it, which is strictly higher, so the loop ends. One sweep is not enough:
// against settled texts at 0-10, 30-40 and 10-30, a text at 2-12 goes to 10, then to 30 past the
// third, and only the next sweep finds the second and sends it to 40.
void ReferenceLayout(std::vector<Placed>* texts) {
  for (size_t t = 1; t < texts->size(); ++t) {
    FrameRect& r = (*texts)[t].rect;
    // Taken once, before any move, so that rounding does not build up over several pushes.
    const float height = r.y1 - r.y0;
    float bottom = r.y0;
    bool moved = true;
    while (moved) {
      moved = false;
      for (size_t i = 0; i < t; ++i) {
        const FrameRect& o = (*texts)[i].rect;
        // The order of operands matters for not-a-number. A comparison with it is false and picks
        // the other text's edge, so a moving text with such an x0 is still pushed, whereas an
        // earlier text with such an x0 pushes nobody. The layout must agree in both cases.
        if (!((r.x0 > o.x0 ? r.x0 : o.x0) < (r.x1 < o.x1 ? r.x1 : o.x1))) continue;
        if ((bottom > o.y0 ? bottom : o.y0) < (bottom + height < o.y1 ? bottom + height : o.y1)) {
          bottom = o.y1;
          moved = true;
        }
      }
    }
    // An unmoved text keeps its y1 untouched, since bottom + height could round to another value.
    // A bottom that is not a number and was never pushed also enters here, because it differs from
    // itself.
    if (bottom != r.y0) {
      (*texts)[t].origin.y += bottom - r.y0;
      r.y0 = bottom;
      r.y1 = bottom + height;
    }
  }
}

// FNV-1a over the bytes of every coordinate in list order. Any change of a single bit shows, even
// 0 against -0. The result depends on the machine's byte order, and so do the pinned values.
uint64_t HashPlaced(const std::vector<Placed>& texts) {
  uint64_t hash = 14695981039346656037ull;
  for (const Placed& p : texts) {
    const float words[6] = {p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1, p.origin.x, p.origin.y};
    unsigned char bytes[sizeof(words)];
    std::memcpy(bytes, words, sizeof(words));
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  }
  return hash;
}

// Labels on plain frames of the view, laid out straight from given
// rectangles (origins at their bottom-left corners, as the position update
// leaves them) in the given order.
class AtAvoidLayoutTest : public AtAvoidTest {
 protected:
  // These frames use FrameDefProc, which knows nothing of the labels, so the fixture owns and
  // deletes them. They leave the list first, and all of this comes before the base fixture's own
  // teardown.
  void TearDown() override {
    m_list.UnlinkAll();
    for (AtAvoid* label : m_labels) delete label;
    m_labels.clear();
    AtAvoidTest::TearDown();
  }
  // Lays the rectangles out in exactly the given order, without sorting. Labels are kept between
  // runs and added only when a larger crowd comes, so successive runs also check that nothing
  // stays behind from the crowd before.
  std::vector<Placed> Run(const std::vector<FrameRect>& rects) {
    while (m_labels.size() < rects.size())
      m_labels.push_back(new AtAvoid(
          FrameCreate(m_view, 0, int32_t(0x3100000 + m_labels.size()), FrameDefProc, 0, nullptr)));
    // Labels from the last run may still be linked, and a smaller crowd must not drag the surplus
    // ones along.
    m_list.UnlinkAll();
    for (size_t i = 0; i < rects.size(); ++i) {
      m_labels[i]->rect = rects[i];
      // The layout changes both rect and origin in place, so each run has to set both afresh.
      m_labels[i]->origin = {rects[i].x0, rects[i].y0};
      m_list.InsertTail(m_labels[i]);
    }
    AtAvoidLayout(&m_list);
    std::vector<Placed> out;
    for (size_t i = 0; i < rects.size(); ++i) out.push_back({m_labels[i]->rect, m_labels[i]->origin});
    return out;
  }
  static std::vector<Placed> Reference(const std::vector<FrameRect>& rects) {
    std::vector<Placed> out;
    for (const FrameRect& r : rects) out.push_back({r, {r.x0, r.y0}});
    ReferenceLayout(&out);
    return out;
  }
  void ExpectAsReference(const std::vector<FrameRect>& rects, const std::string& what) {
    const std::vector<Placed> got = Run(rects), want = Reference(rects);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(Placed)), 0)
          << what << ": text " << i << " at " << got[i].rect.x0 << "," << got[i].rect.y0
          << " wanted " << want[i].rect.x0 << "," << want[i].rect.y0;
  }

  // A seeded round: odd rounds in the pass's order (sorted by vertical
  // centre), even ones as made.
  void ExpectRoundAsReference(std::vector<FrameRect>* rects, uint32_t round) {
    // The stable sort keeps equal centres in the order they were made. Unsorted rounds matter too:
    // the layout must match the scan for whatever order it is given.
    if (round % 2)
      std::stable_sort(rects->begin(), rects->end(), [](const FrameRect& a, const FrameRect& b) {
        return (a.y0 + a.y1) / 2 < (b.y0 + b.y1) / 2;
      });
    ExpectAsReference(*rects, "round " + std::to_string(round));
  }

  // Owned by this fixture; the list only links them.
  std::vector<AtAvoid*> m_labels;
  AtAvoidList m_list;
};

// Today's placements of the benchmark's crowds, pinned.
TEST_F(AtAvoidLayoutTest, BenchmarkCrowdsKeepTheirPlacements) {
  const std::vector<Placed> crowd = Run(AtAvoidMakeCrowd(false));
  // The hash notices any change of placement but cannot say where it is. The comparison with the
  // reference further down names the text that differs.
  EXPECT_EQ(HashPlaced(crowd), 0x3ab13c98483fa0d4ull);
  const std::vector<Placed> stack = Run(AtAvoidMakeCrowd(true));
  EXPECT_EQ(HashPlaced(stack), 0x3623c7747b3ddc04ull);
  // Compared exactly and not within a tolerance, because a pushed text's y0 is a copy of the y1 it
  // rests on.
  for (size_t i = 1; i < stack.size(); ++i)
    EXPECT_EQ(stack[i].rect.y0, stack[i - 1].rect.y1) << i;
  ExpectAsReference(AtAvoidMakeCrowd(false), "crowd200");
  ExpectAsReference(AtAvoidMakeCrowd(true), "stack50");
}

TEST_F(AtAvoidLayoutTest, EdgeLayoutsAsTheFullScan) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rectangles are in list order, not sorted. In the chain, the last text at 5 climbs to 10, 20
  // and then 30, each time off a text in another column. In the case of the last search's place,
  // the final text at 3 must end at 20 although the one before it ended at 110.
  const struct {
    const char* name;
    std::vector<FrameRect> rects;
  } cases[] = {
      {"empty", {}},
      {"one", {{10, 10, 50, 26}}},
      {"touching edges do not push", {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}}},
      {"equal rectangles stack", {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}}},
      {"the pushed one lands in a gap",
       {{0, 0, 100, 10}, {0, 30, 100, 40}, {0, 5, 100, 25}, {0, 2, 100, 12}}},
      {"a gap too small is passed",
       {{0, 0, 100, 10}, {0, 19, 100, 29}, {0, 5, 100, 15}}},
      {"a text below the last search's place",
       {{0, 0, 10, 10}, {0, 100, 10, 110}, {0, -50, 10, -40}, {0, 5, 10, 15}, {0, 102, 10, 112},
        {0, 3, 10, 13}}},
      {"chain across columns",
       {{0, 0, 50, 10}, {40, 10, 90, 20}, {80, 20, 130, 30}, {20, 5, 120, 15}}},
      {"zero and negative heights and widths",
       {{0, 0, 10, 10}, {0, 5, 10, 5}, {0, 8, 10, 2}, {5, 0, 5, 10}, {9, 0, 1, 10}, {0, 1, 10, 11}}},
      {"fractions whose sums round",
       {{0.1f, 0.1f, 30.3f, 16.3f}, {0.2f, 0.7f, 30.1f, 16.9f}, {0.3f, 1.3f, 29.9f, 17.7f}}},
      {"negative coordinates",
       {{-500, -300, -400, -280}, {-450, -290, -350, -270}, {-1000, -300, 1000, -250}}},
      {"not a number", {{0, 0, 10, 10}, {nan, 0, 10, 10}, {0, nan, 10, 10}, {0, 0, 10, 10}}},
      {"infinite spans",
       {{0, 0, 10, 10}, {-inf, 2, inf, 12}, {0, 4, 10, 14}, {0, -inf, 10, 0}, {0, 0, 10, inf}}},
      {"far away and tiny heights",
       {{0, 3e7f, 10, 3e7f + 4}, {0, 3e7f, 10, 3e7f + 4}, {0, 1e6f, 10, 1e6f + 1e-3f},
        {0, 1e6f, 10, 1e6f + 1e-3f}, {0, 1, 10, 1.0000001f}, {0, 1, 10, 1.0000001f}}},
  };
  for (const auto& c : cases) ExpectAsReference(c.rects, c.name);
}

// Seeded layouts of every kind of crowd, sorted and in registry order.
TEST_F(AtAvoidLayoutTest, SeededLayoutsAsTheFullScan) {
  uint32_t seed = 7;
  // Yields 0 to n - 1 and advances the shared seed. An added or removed draw therefore changes
  // every crowd after it.
  const auto next = [&seed](uint32_t n) { return AtAvoidCrowdNext(&seed) % n; };
  for (uint32_t round = 0; round < 120; ++round) {
    // Because 6 is even, a kind has the parity of its round: kinds 1, 3 and 5 run sorted, and 0, 2
    // and 4 as made.
    const uint32_t kind = round % 6, count = 1 + next(kind == 5 ? 400 : 90);
    std::vector<FrameRect> rects;
    for (uint32_t i = 0; i < count; ++i) {
      float x, y, w, h;
      switch (kind) {
        case 0:  // whole units in a small square: heavy overlap
          // The assignments are joined by comma operators, which run left to right, so the draws
          // fall in the same order with every compiler.
          x = float(next(60)), y = float(next(60)), w = float(1 + next(30)), h = float(1 + next(12));
          break;
        case 1:  // fractions
          // Sevenths, ninths, elevenths and thirteenths mostly have no exact float, so the sums
          // and heights round.
          x = float(next(4000)) / 7, y = float(next(3000)) / 9, w = 20 + float(next(900)) / 11,
          h = 5 + float(next(300)) / 13;
          break;
        case 2:  // some empty or upside-down
          // Widths run from -5 to 34 and heights from -4 to 15, so some rectangles have x1 below
          // x0 or y1 below y0.
          x = float(next(200)), y = float(next(200)), w = float(next(40)) - 5,
          h = float(next(20)) - 4;
          break;
        case 3:  // one wide label among narrow ones, on a few anchors
          x = float(next(4) * 100), y = float(next(3) * 20), w = next(10) ? 40 : 900,
          h = 10 + float(next(3));
          break;
        case 4:  // small heights far from the origin
          // Heights are 0, 0.125, 0.25 or 0.375. Floats near 500000 lie 1/32 apart, so each step
          // is still exact but only a few units of precision tall.
          x = float(next(100)), y = 500000 + float(next(100)), w = 30, h = float(next(4)) / 8;
          break;
        default:  // a town square of up to 400
          x = float(next(1024)), y = float(next(768)), w = 60 + float(next(80)), h = 16;
          break;
      }
      rects.push_back({x, y, x + w, y + h});
    }
    ExpectRoundAsReference(&rects, round);
    if (HasFatalFailure()) return;
  }
}

// Seeded crowds of the shapes the buckets treat apart: towers on a few
// anchors (texts covering many buckets in the middle of their span), texts
// whose edges lie on whole multiples of the buckets' widths, one text as
// wide as the whole crowd, zero widths and equal coordinates.
TEST_F(AtAvoidLayoutTest, SeededTowersAndBucketEdgesAsTheFullScan) {
  uint32_t seed = 11;
  const auto next = [&seed](uint32_t n) { return AtAvoidCrowdNext(&seed) % n; };
  for (uint32_t round = 0; round < 90; ++round) {
    // With three kinds, each one meets both odd and even rounds and so runs sorted as well as
    // unsorted.
    const uint32_t kind = round % 3, count = 2 + next(300);
    std::vector<FrameRect> rects;
    // Comes first in an unsorted round and spans the whole 0 to 512, so every text with some width
    // that starts low enough meets it.
    if (kind == 1) rects.push_back({0, float(next(50)), 512, float(60 + next(20))});
    for (uint32_t i = 0; i < count; ++i) {
      float x, y, w, h;
      switch (kind) {
        case 0:  // towers: many texts on a few anchors, widths spread
          x = float(next(4) * 150) + float(next(30)), y = float(next(3) * 40) + float(next(8)),
          w = 20 + float(next(200)), h = 8 + float(next(3) * 4);
          break;
        case 1:  // edges on multiples of 8 over 0..512 under a text as wide as all
          x = float(next(64) * 8), y = float(next(16) * 4), w = float(next(12) * 8),
          h = float(4 + next(3) * 4);
          // Keeps the crowd within the wide text's span: x 480 with width 88 is cut to 32, still a
          // multiple of 8.
          if (x + w > 512) w = 512 - x;
          break;
        default:  // equal coordinates, zero widths and zero heights
          x = float(next(6) * 10), y = float(next(6) * 10), w = float(next(4) * 10),
          h = float(next(3) * 10);
          break;
      }
      rects.push_back({x, y, x + w, y + h});
    }
    ExpectRoundAsReference(&rects, round);
    if (HasFatalFailure()) return;
  }
}

TEST_F(AtAvoidLayoutTest, OriginsReachTheFrames) {
  // The second text overlaps the first from x 10 to 40 and rises from 0 to 10. Its x stays as it
  // was.
  Run({{0, 0, 40, 10}, {10, 0, 50, 10}});
  FramePlacement placed;
  FrameGetPosition(m_labels[1]->frame, &placed);
  EXPECT_FLOAT_EQ(placed.x1, 10);
  EXPECT_FLOAT_EQ(placed.y1, 10);
}

TEST_F(AtAvoidTest, PressAndHoverOfASelectableLabel) {
  AddView(1, 0, 0);
  AtAvoid* label = Make(1, 40, 10, AT_FLAG_SELECTABLE);
  AtAvoid* plain = Make(1);
  Layout();
  FrameMsgMouse press{0, 0, 5, 5, 1, 1, 0};
  Deliver(label->frame, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  press.doubleClick = 1;
  Deliver(label->frame, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  // Neither the right button, nor the press with its fifth field at 0, nor the press on the label
  // without the selectable flag may add a notice.
  FrameMsgMouse right{1, 0, 5, 5, 1, 2, 0};
  Deliver(label->frame, FRAME_MSG_MOUSE_DOWN, &right, nullptr);
  FrameMsgMouse outside{0, 0, 5, 5, 0, 1, 0};
  Deliver(label->frame, FRAME_MSG_MOUSE_DOWN, &outside, nullptr);
  Deliver(plain->frame, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  // A non-null param means the mouse came onto the label and null that it left. The notices carry
  // 1 and then 0.
  Deliver(label->frame, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t{1}),
                   nullptr);
  Deliver(label->frame, FRAME_MSG_MOUSE_OVER, nullptr, nullptr);
  // The whole list is compared, so an extra notice or another order fails as well. A single press
  // gives 2 and a double click 3.
  const std::vector<AtTestNotice> expected = {{AT_NOTICE_SELECT_AGENT, 2, 1},
                                              {AT_NOTICE_SELECT_AGENT, 3, 1},
                                              {AT_NOTICE_HOVER_AGENT, 1, 0},
                                              {AT_NOTICE_HOVER_AGENT, 0, 0}};
  EXPECT_EQ(g_atTestNotices, expected);
}

// Agent 7 was never added, so the selectable flag alone must not be enough for a press or a hover
// to send a notice.
TEST_F(AtAvoidTest, PressForAnAgentThatIsGoneSelectsNothing) {
  AtAvoid* label = Make(7, 40, 10, AT_FLAG_SELECTABLE);
  FrameMsgMouse press{0, 0, 5, 5, 1, 1, 0};
  Deliver(label->frame, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  Deliver(label->frame, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t{1}),
                   nullptr);
  EXPECT_TRUE(g_atTestNotices.empty());
}

TEST_F(AtAvoidTest, PointTestBandOfATwoLineLabel) {
  AddView(1, 0, 0);
  AtAvoid* single = Make(1, 40, 10, AT_FLAG_SELECTABLE);
  AtAvoid* twoLines = Make(1, 40, 30, AT_FLAG_SELECTABLE, true);
  // Settles the rectangles of the name and description children before the hit test needs them.
  FrRectLayoutPass();
  struct Case {
    AtAvoid* label;
    Vec2 point;
    uint32_t hit;
  };
  // Frame height 30, name 30 x 10: the band is x < 40 and y > 30 - 20.
  const Case cases[] = {{single, {100, 0}, 1},    {twoLines, {39, 11}, 1},
                        {twoLines, {40, 11}, 0},  {twoLines, {5, 10}, 0},
                        {twoLines, {0, 29}, 1}};
  for (const Case& c : cases) {
    // Starts as a hit, so a miss has to be written by the handler.
    uint32_t result = 1;
    FrameMsgHitTest test{c.point, 60, 30, &result};
    Deliver(c.label->frame, FRAME_MSG_HIT_TEST_CLIENT, &test, nullptr);
    EXPECT_EQ(result, c.hit) << c.point.x << "," << c.point.y;
  }
  FrameShow(FrameGetChild(twoLines->frame, 1), 0);
  // With the description hidden the label counts as a single line, and a point outside the band
  // hits. The result starts at 0 here, so the handler must write the 1 itself.
  uint32_t result = 0;
  FrameMsgHitTest test{{50, 0}, 60, 30, &result};
  Deliver(twoLines->frame, FRAME_MSG_HIT_TEST_CLIENT, &test, nullptr);
  EXPECT_EQ(result, 1u);
}

// Each statement runs in a child process, so the assertion's exit and the registry left started
// there do not touch the other tests.
TEST(AgentTextDeathTest, StartingTwiceOrShuttingDownTwiceAsserts) {
  EXPECT_EXIT(
      {
        AgentTextStartup();
        AgentTextStartup();
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        AgentTextStartup();
        AgentTextShutdown();
        AgentTextShutdown();
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
