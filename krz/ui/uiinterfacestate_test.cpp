#include "krz/ui/uiinterfacestate.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kNone = UiInterfaceState::kNone;

// One row: a sequence of operations on a new object, then the current page,
// its links and chosen other links.
struct Case {
  const char* name;
  uint32_t count;
  uint32_t initial;  // kNone: the count-only constructor
  std::function<void(UiInterfaceState&)> ops;
  uint32_t wantState, wantNext, wantBack;
  std::vector<std::pair<uint32_t, uint32_t>> wantNextOf = {};  // {state, next}
  std::vector<std::pair<uint32_t, uint32_t>> wantBackOf = {};  // {state, back}
};

// Reads another page's links by visiting it (the links stay unchanged).
uint32_t NextOf(UiInterfaceState s, uint32_t state) {
  s.SetState(state);
  return s.GetNext();
}
uint32_t BackOf(UiInterfaceState s, uint32_t state) {
  s.SetState(state);
  return s.GetBack();
}

TEST(UiInterfaceStateTest, OperationSequences) {
  const Case cases[] = {
      {"new object", 5, 0, [](UiInterfaceState&) {}, 0, kNone, kNone},
      {"count only then SetState", 5, kNone, [](UiInterfaceState& s) { s.SetState(4); }, 4, kNone,
       kNone},
      {"next then back", 5, 0,
       [](UiInterfaceState& s) {
         s.SetNext(2);
         EXPECT_EQ(s.Next(), 2u);
         EXPECT_EQ(s.GetBack(), 0u);
         EXPECT_EQ(s.Back(), 0u);
       },
       0, 2, kNone, {}, {{2, 0}}},
      {"back then next again goes to the same page", 5, 0,
       [](UiInterfaceState& s) {
         s.SetNext(2);
         s.Next();
         s.Back();
         EXPECT_EQ(s.Next(), 2u);
       },
       2, kNone, 0},
      {"back follows the road taken, not the order", 6, 0,
       [](UiInterfaceState& s) {
         s.SetNextOf(0, 4);  // skips 1..3
         s.SetBackOf(4, 3);  // a static back link the road overrides
         s.Next();
       },
       4, kNone, 0},
      {"replace on the road", 5, 0,
       [](UiInterfaceState& s) {
         s.SetNext(2);
         s.Next();
         s.SetNext(4);
         EXPECT_TRUE(s.Replace(3));
       },
       3, kNone, 0, {{0, 3}, {2, 4}}, {{2, 0}}},
      {"replace then back returns to the previous page", 5, 0,
       [](UiInterfaceState& s) {
         s.SetNext(2);
         s.Next();
         s.Replace(3);
         EXPECT_EQ(s.Back(), 0u);
       },
       0, 3, kNone},
      {"replace on the first page", 5, 1,
       [](UiInterfaceState& s) {
         s.SetBackOf(3, 4);
         EXPECT_TRUE(s.Replace(3));
       },
       3, kNone, kNone, {{1, kNone}}},
      {"replace by the current page changes nothing", 5, 0,
       [](UiInterfaceState& s) {
         s.SetNext(2);
         s.Next();
         s.SetNext(1);
         EXPECT_FALSE(s.Replace(2));
       },
       2, 1, 0, {{0, 2}}},
      {"SetState keeps the links", 5, 0,
       [](UiInterfaceState& s) {
         s.SetNextOf(3, 1);
         s.SetBackOf(3, 0);
         s.SetState(3);
       },
       3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiInterfaceState s = c.initial == kNone ? UiInterfaceState(c.count)
                                            : UiInterfaceState(c.count, c.initial);
    c.ops(s);
    EXPECT_EQ(s.GetState(), c.wantState);
    EXPECT_EQ(s.GetNext(), c.wantNext);
    EXPECT_EQ(s.GetBack(), c.wantBack);
    for (auto [state, next] : c.wantNextOf) EXPECT_EQ(NextOf(s, state), next) << state;
    for (auto [state, back] : c.wantBackOf) EXPECT_EQ(BackOf(s, state), back) << state;
  }
}

TEST(UiInterfaceStateTest, ValidateStateAndCountOnly) {
  UiInterfaceState s(3);
  EXPECT_EQ(s.GetState(), kNone);
  EXPECT_TRUE(s.ValidateState(0));
  EXPECT_TRUE(s.ValidateState(2));
  EXPECT_FALSE(s.ValidateState(3));
  EXPECT_FALSE(s.ValidateState(kNone));
}

// Each fatal case runs in a child process and must end with exit code 1.
TEST(UiInterfaceStateDeathTest, InvalidStatesAndSelfLinksAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void()> fatal[] = {
      [] { UiInterfaceState s(5, 5); },                     // initial out of range
      [] { UiInterfaceState s(5, kNone); },                 // none as the initial page
      [] { UiInterfaceState(5).GetNext(); },                // no current page
      [] { UiInterfaceState(5, 0).SetState(7); },           // out of range
      [] { UiInterfaceState(5, 0).Next(); },                // next is none
      [] { UiInterfaceState(5, 0).Back(); },                // back of the first page
      [] { UiInterfaceState(5, 0).Replace(5); },            // replaced by no page
      [] { UiInterfaceState(5, 0).SetNext(0); },            // self link
      [] { UiInterfaceState(5, 0).SetNextOf(3, 3); },       // self link
      [] { UiInterfaceState(5, 0).SetBackOf(2, 2); },       // self link
      [] { UiInterfaceState(5, 0).SetNextOf(5, 1); },       // from no page
      [] { UiInterfaceState(5, 0).SetBackOf(kNone, 1); },   // from no page
      [] {
        UiInterfaceState s(5, 0);
        s.SetNext(9);  // a link may name a page out of range; entering it is fatal
        s.Next();
      },
  };
  for (size_t i = 0; i < std::size(fatal); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EXIT(fatal[i](), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
