#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Probe factories on slots no module owns (4, 7, 13), registered before main as
// the modules' own are.
std::vector<std::string>* s_calls;
void Record(const std::string& what) {
  if (s_calls) s_calls->push_back(what);
}
int s_objects[3];
template <int N, unsigned Slot>
void* Create() {
  Record("create" + std::to_string(Slot));
  // A create procedure runs with the new context current and sees lower slots.
  if (Slot == 13) Record(PropGet(7) == &s_objects[1] ? "sees7" : "misses7");
  return &s_objects[N];
}
template <unsigned Slot>
void Destroy(void*) {
  Record("destroy" + std::to_string(Slot));
}

struct RegisterProbes {
  RegisterProbes() {
    PropSetCreateProc(4, Create<0, 4>);
    PropSetDestroyProc(4, Destroy<4>);
    PropSetCreateProc(7, Create<1, 7>);
    PropSetDestroyProc(7, Destroy<7>);
    PropSetCreateProc(13, Create<2, 13>);
    PropSetDestroyProc(13, Destroy<13>);
  }
} s_register;

}  // namespace

TEST(Prop, DefaultContextIsInteractiveAndEmptyWhereNoModuleStored) {
  EXPECT_TRUE(PropIsDefault());
  EXPECT_TRUE(PropIsInteractive());
  EXPECT_EQ(PropGet(4), nullptr);
  EXPECT_EQ(GetContextSafe(), GetContextSafe());
}

TEST(Prop, FactoriesRunInSlotOrderAndDestructorsInReverse) {
  std::vector<std::string> calls;
  s_calls = &calls;
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  EXPECT_EQ(PropContextGet(), nullptr) << "creating leaves the caller's context current";
  EXPECT_EQ(context->notInteractive, 0u);
  EXPECT_EQ(context->slots[4], &s_objects[0]);
  PropContextDestroy(context);
  s_calls = nullptr;
  std::vector<std::string> expected = {"create4",  "create7",  "create13", "sees7",
                                       "destroy13", "destroy7", "destroy4"};
  EXPECT_EQ(calls, expected);
}

TEST(Prop, NoSlotsContextIsEmptyAndNotInteractive) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  for (void* slot : context->slots) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(context->notInteractive, 1u);
  PropContextSet(context);
  EXPECT_FALSE(PropIsInteractive());
  PropContextSet(nullptr);
  PropContextDestroy(context);
}

TEST(Prop, DestroySkipsNullSlotsAndRestoresCurrent) {
  std::vector<std::string> calls;
  PropContext* a = PropContextCreate(0);
  PropContext* b = PropContextCreate(0);
  a->slots[7] = nullptr;
  s_calls = &calls;
  PropContextSet(a);
  PropContextDestroy(b);  // another context: a stays current
  EXPECT_EQ(PropContextGet(), a);
  PropContextDestroy(a);  // the current one: the thread falls back to the default
  EXPECT_EQ(PropContextGet(), nullptr);
  s_calls = nullptr;
  std::vector<std::string> expected = {"destroy13", "destroy7", "destroy4", "destroy13",
                                       "destroy4"};
  EXPECT_EQ(calls, expected);
}

TEST(Prop, SetAndGetActOnTheCurrentContext) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  int value = 0;
  PropContextSet(context);
  PropSet(20, &value);
  EXPECT_EQ(PropGet(20), &value);
  PropContextSet(nullptr);
  EXPECT_EQ(PropGet(20), nullptr);
  EXPECT_EQ(context->slots[20], &value);
  PropContextDestroy(context);
}

TEST(Prop, Identity) {
  EXPECT_EQ(std::u16string(ProductGetCode()), u"krz1");
  EXPECT_EQ(std::u16string(ProductGetShortName()), u"Krz");
  EXPECT_EQ(std::u16string(ProductGetName()), u"Kestrune");
  EXPECT_EQ(StubReturnOne(), 1u);
  EXPECT_EQ(BuildGetNumber(), 37116u);
}

// A process ending while its thread has another context current destroys the
// default context's objects with the default context current and exits
// normally (it asserted before).
TEST(PropDeathTest, ExitWithAnotherContextCurrentEndsCleanly) {
  EXPECT_EXIT(
      {
        static int object;
        PropSet(4, &object);  // the default context's slot 4, destroyed at exit
        s_calls = nullptr;
        PropSetDestroyProc(4, [](void* o) {
          std::fprintf(stderr, "destroy4 %s %s\n", o == &object ? "object" : "other",
                       PropIsDefault() ? "default" : "module");
        });
        static PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
        PropContextSet(context);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "destroy4 object default");
}
