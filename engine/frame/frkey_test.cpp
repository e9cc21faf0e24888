// The keyboard part: who gets a key (focus, registrations, the remap table,
// modal frames), the pressed-key table, characters and the input-method
// messages, fed as event records in the event system's layout.
#include <numeric>

#include "base/os/osinput.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frinput_testutil.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t KEY_S = 70;
constexpr uint32_t KEY_F5 = 36;

class FrameKey : public FrameInputFixture {
 protected:
  void TearDown() override {
    FrameInputFixture::TearDown();
    // Every test leaves the process-wide tables as it found them.
    EXPECT_EQ(FrKeyPressedCount(), 0u);
    EXPECT_EQ(FrKeyModalCount(), 0u);
    EXPECT_EQ(FrameGetFocus(), 0u);
  }
  static void SetIdentityRemap() {
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  }
  static void Disable(FrameId id) { FrameStateChange(FrameLookup(id), FRAME_STATE_DISABLED, 0, 0); }
  static void Hide(FrameId id) { FrameStateChange(FrameLookup(id), FRAME_STATE_HIDDEN, 0, 0); }
};

TEST_F(FrameKey, WithoutFocusOrRegistrationKeysAreDroppedWhileThePressIsKept) {
  F("a");
  Feed({KeyDownRec(65)});
  EXPECT_EQ(Log(), Lines{});
  EXPECT_EQ(FrKeyPressedCount(), 1u);
  Feed({CharRec('a'), KeyDownRec(65, 1), KeyUpRec(65)});
  EXPECT_EQ(Log(), Lines{});
  EXPECT_EQ(FrKeyPressedCount(), 0u);
}

TEST_F(FrameKey, ASecondDownWithoutRepeatIsIgnoredAndRepeatsReachTheFocus) {
  FrameId a = F("a");
  FrameSetFocus(a);
  EXPECT_EQ(Log(), Lines{"a m31 v1"});
  Feed({KeyDownRec(65, 0, 4), KeyDownRec(65, 0, 4), KeyDownRec(65, 1, 4), KeyUpRec(65, 4)});
  EXPECT_EQ(Log(), (Lines{"a m30 k65 0 m4", "a m30 k65 1 m4", "a m32 k65 0 m4"}));
  FrameSetFocus(0);
  EXPECT_EQ(Log(), Lines{"a m31 v0"});
}

TEST_F(FrameKey, APriorityRegistrationBeatsTheFocusAndAPlainOneDoesNot) {
  struct Case {
    uint32_t flags;
    const char* receiver;
  };
  for (const Case& c : {Case{FRAME_KEY_FLAG_PRIORITY, "w"}, Case{0, "edit"}}) {
    SCOPED_TRACE(c.flags);
    FrameId edit = F("edit");
    FrameId w = F("w");
    FrameSetFocus(edit);
    FrameRegisterKey(w, KEY_ENTER, c.flags);
    Log();
    Feed({KeyDownRec(KEY_ENTER), KeyUpRec(KEY_ENTER)});
    std::string r = c.receiver;
    EXPECT_EQ(Log(), (Lines{r + " m30 k20 0 m0", r + " m32 k20 0 m0"}));
    FrameDestroy(w);
    FrameDestroy(edit);
  }
}

TEST_F(FrameKey, ARemappedKeyReachesTheRegistrationOfItsCode) {
  FrameId edit = F("edit");
  FrameId w = F("w");
  FrameRegisterMessage(w, FRAME_MSG_KEY_REMAP);
  FrameSetFocus(edit);
  FrameRegisterKey(w, FRAME_KEY_F1, 0);
  Log();
  uint32_t table[FRAME_KEY_REMAP_COUNT];
  std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
  table[65] = FRAME_KEY_F1;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  EXPECT_EQ(Log(), Lines{"w m63"});
  uint32_t copy[FRAME_KEY_REMAP_COUNT];
  FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, copy);
  EXPECT_EQ(copy[65], FRAME_KEY_F1);

  // Physical 65 acts as F1. The remapped registration is compared under the
  // event's key: 65 is no function key, so the focus keeps what it types.
  Feed({KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"edit m30 k65 0 m0", "edit m32 k65 0 m0"}));
  // Without a focus the registration gets it as F1; physical F1 still works.
  FrameSetFocus(0);
  Log();
  Feed({KeyDownRec(65), KeyUpRec(65), KeyDownRec(FRAME_KEY_F1), KeyUpRec(FRAME_KEY_F1)});
  EXPECT_EQ(Log(), (Lines{"w m30 k32 0 m0", "w m32 k32 0 m0", "w m30 k32 0 m0",
                          "w m32 k32 0 m0"}));

  // Two physical keys for F1: 32 itself and 65.
  uint32_t index = 0, osKey = 0;
  std::vector<uint32_t> keys;
  while (FrameEnumKeys(FRAME_KEY_F1, &index, &osKey)) {
    keys.push_back(osKey);
    EXPECT_EQ(index, osKey + 1);
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{32, 65}));
  EXPECT_EQ(index, FRAME_KEY_REMAP_COUNT);
  SetIdentityRemap();
  index = 0;
  keys.clear();
  while (FrameEnumKeys(FRAME_KEY_F1, &index, &osKey)) keys.push_back(osKey);
  EXPECT_EQ(keys, (std::vector<uint32_t>{32}));
}

TEST_F(FrameKey, ModifiersMustMatchExactlyAndAModifierKeyCarriesItsOwnBit) {
  FrameId ctrlS = F("ctrlS");
  FrameId plainS = F("plainS");
  FrameId ctrl = F("ctrl");
  FrameRegisterKey(ctrlS, KEY_S, FRAME_KEY_FLAG_CTRL);
  FrameRegisterKey(plainS, KEY_S, 0);
  FrameRegisterKey(ctrl, KEY_CTRL, 0);
  Log();
  Feed({KeyDownRec(KEY_CTRL, 0, MODIFIER_CTRL), KeyDownRec(KEY_S, 0, MODIFIER_CTRL),
        KeyUpRec(KEY_S, MODIFIER_CTRL), KeyUpRec(KEY_CTRL)});
  EXPECT_EQ(Log(), (Lines{"ctrl m30 k1 0 m2", "ctrlS m30 k70 0 m2", "ctrlS m32 k70 0 m2",
                          "ctrl m32 k1 0 m0"}));
  Feed({KeyDownRec(KEY_S), KeyUpRec(KEY_S),
        // Ctrl+Shift+S matches neither.
        KeyDownRec(KEY_S, 0, MODIFIER_CTRL | MODIFIER_SHIFT), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"plainS m30 k70 0 m0", "plainS m32 k70 0 m0"}));
}

TEST_F(FrameKey, AnAnyModifierRegistrationReplacesTheFramesOthersAndBlocksNewOnes) {
  FrameId a = F("a");
  FrameRegisterKey(a, KEY_S, 0);
  FrameRegisterKey(a, KEY_S, FRAME_KEY_FLAG_CTRL);
  FrameRegisterKey(a, KEY_S, FRAME_KEY_FLAG_ANY_MODIFIERS);
  FrameRegisterKey(a, KEY_S, FRAME_KEY_FLAG_SHIFT);  // adds nothing
  Log();
  Feed({KeyDownRec(KEY_S, 0, MODIFIER_ALT | MODIFIER_SHIFT), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"a m30 k70 0 m5", "a m32 k70 0 m0"}));
  // Only the any-modifier registration is left; removing it removes all.
  FrameUnregisterKey(a, KEY_S, FRAME_KEY_FLAG_ANY_MODIFIERS);
  Feed({KeyDownRec(KEY_S), KeyUpRec(KEY_S), KeyDownRec(KEY_S, 0, MODIFIER_CTRL), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), Lines{});
}

TEST_F(FrameKey, TheComparisonRules) {
  // Each case: registrations {frame, key, flags} in order, the focus, the key
  // and modifiers pressed, and the frame that gets it.
  struct Reg {
    int frame;
    uint32_t key, flags;
  };
  struct Case {
    const char* what;
    std::vector<Reg> regs;
    int focus;  // -1: none
    uint32_t key, modifiers;
    const char* receiver;
  };
  const Case cases[] = {
      // Rule 3: for F1..F12 a registration (0x40) beats the focus without priority.
      {"F5 registered beats the focus", {{1, KEY_F5, 0}}, 0, KEY_F5, 0, "f1"},
      {"other keys stay with the focus", {{1, 65, 0}}, 0, 65, 0, "f0"},
      // Rule 3 before rule 7: an any-modifier F5 registration still beats the focus.
      {"any-modifier F5 beats the focus", {{1, KEY_F5, FRAME_KEY_FLAG_ANY_MODIFIERS}}, 0, KEY_F5,
       MODIFIER_SHIFT, "f1"},
      // Rule 7: between registrations, the exact one beats the any-modifier one,
      // whatever their order.
      {"exact beats any (any first)",
       {{1, KEY_F5, FRAME_KEY_FLAG_ANY_MODIFIERS}, {0, KEY_F5, 0}}, -1, KEY_F5, 0, "f0"},
      {"exact beats any (exact first)",
       {{1, KEY_F5, 0}, {0, KEY_F5, FRAME_KEY_FLAG_ANY_MODIFIERS}}, -1, KEY_F5, 0, "f1"},
      // Rule 4: priority beats the exact match.
      {"priority any beats exact",
       {{1, 65, 0}, {0, 65, FRAME_KEY_FLAG_ANY_MODIFIERS | FRAME_KEY_FLAG_PRIORITY}}, -1, 65, 0,
       "f0"},
      // Rule 8: equal flags, the frame drawn later (f1, a layer up) wins.
      {"drawn later wins (later first)", {{1, 65, 0}, {0, 65, 0}}, -1, 65, 0, "f1"},
      {"drawn later wins (earlier first)", {{0, 65, 0}, {1, 65, 0}}, -1, 65, 0, "f1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameId f[2] = {F("f0"), F("f1")};
    FrameSetLayer(f[1], 1);
    for (const Reg& r : c.regs) FrameRegisterKey(f[r.frame], r.key, r.flags);
    if (c.focus >= 0) FrameSetFocus(f[c.focus]);
    Log();
    Feed({KeyDownRec(c.key, 0, c.modifiers), KeyUpRec(c.key)});
    std::string r = c.receiver;
    EXPECT_EQ(Log(), (Lines{r + " m30 k" + std::to_string(c.key) + " 0 m" +
                                std::to_string(c.modifiers),
                            r + " m32 k" + std::to_string(c.key) + " 0 m0"}));
    FrameDestroy(f[1]);
    FrameDestroy(f[0]);
  }
}

TEST_F(FrameKey, TheFrameDrawnLaterWinsAfterAReorder) {
  FrameId a = F("a");
  FrameId b = F("b");
  FrameSetLayer(b, 1);
  FrameRegisterKey(a, 65, 0);
  FrameRegisterKey(b, 65, 0);
  Feed({KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"b m30 k65 0 m0", "b m32 k65 0 m0"}));
  FrameSetLayer(a, 2);  // a drawn on top now
  Feed({KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"a m30 k65 0 m0", "a m32 k65 0 m0"}));
}

TEST_F(FrameKey, AModalFrameTakesTheFocusAndGivesItBack) {
  FrameId edit = F("edit");
  FrameId outside = F("outside");
  FrameRegisterKey(outside, 65, FRAME_KEY_FLAG_PRIORITY);
  FrameSetFocus(edit);
  Log();
  FrameId modal = F("modal", 0, FRAME_STYLE_MODAL);
  EXPECT_EQ(Log(), Lines{"edit m31 v0"});
  EXPECT_EQ(FrameGetFocus(), 0u);
  EXPECT_FALSE(FrameHasFocus(edit));
  // Below the modal frame nothing is eligible, priority or not.
  Feed({KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), Lines{});
  FrameId inside = F("inside", modal);
  FrameRegisterKey(inside, 65, 0);
  Feed({KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"inside m30 k65 0 m0", "inside m32 k65 0 m0"}));
  FrameDestroy(modal);
  EXPECT_EQ(Log(), Lines{"edit m31 v1"});
  EXPECT_EQ(FrameGetFocus(), edit);
  EXPECT_EQ(FrKeyModalCount(), 0u);
  Feed({KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"outside m30 k65 0 m0", "outside m32 k65 0 m0"}));
  FrameSetFocus(0);
}

TEST_F(FrameKey, ModalFramesDestroyedOutOfOrderRestoreWhatTheySaved) {
  FrameId edit = F("edit");
  FrameSetFocus(edit);
  FrameId m1 = F("m1", 0, FRAME_STYLE_MODAL);
  FrameId m1edit = F("m1edit", m1);
  FrameSetFocus(m1edit);
  FrameId m2 = F("m2", 0, FRAME_STYLE_MODAL);
  Log();
  // m1's saved focus (edit) comes back although m2 is still up; m2's saved
  // focus was inside m1 and is forgotten with it.
  FrameDestroy(m1);
  EXPECT_EQ(Log(), Lines{"edit m31 v1"});
  FrameDestroy(m2);
  EXPECT_EQ(FrameGetFocus(), 0u);
  EXPECT_EQ(Log(), Lines{"edit m31 v0"});
}

TEST_F(FrameKey, AModalFrameWithTheFocusGoesEvenWhenItsSavedFocusIsHidden) {
  FrameId edit = F("edit");
  FrameSetFocus(edit);
  FrameId modal = F("modal", 0, FRAME_STYLE_MODAL);
  FrameSetFocus(modal);
  Hide(edit);
  Log();
  // The saved focus is refused (hidden); the modal frame must still lose it.
  FrameDestroy(modal);
  EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FrameKey, HidingAnAncestorClearsTheFocusWhileDisablingReleasesHeldKeys) {
  FrameId parent = F("parent");
  FrameId edit = F("edit", parent);
  FrameSetFocus(edit);
  Feed({KeyDownRec(65, 0, MODIFIER_SHIFT)});
  Log();
  Disable(edit);
  EXPECT_EQ(Log(), Lines{"edit m32 k65 0 m0"});
  EXPECT_EQ(FrameGetFocus(), edit);
  // The press is still recorded; its key-up finds no delivery.
  EXPECT_EQ(FrKeyPressedCount(), 1u);
  Feed({KeyUpRec(65, MODIFIER_SHIFT)});
  EXPECT_EQ(Log(), Lines{});
  EXPECT_EQ(FrKeyPressedCount(), 0u);
  Hide(parent);
  EXPECT_EQ(Log(), Lines{"edit m31 v0"});
  EXPECT_EQ(FrameGetFocus(), 0u);
  EXPECT_FALSE(FrameHasFocus(edit));
  // A hidden frame does not take the focus.
  FrameSetFocus(edit);
  EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FrameKey, ACharacterReachesTheFocusOnlyWhileItHoldsAKey) {
  FrameId edit = F("edit");
  FrameSetFocus(edit);
  Log();
  Feed({CharRec('a'), KeyDownRec(65), CharRec('a', 0, MODIFIER_SHIFT), KeyUpRec(65),
        CharRec('b')});
  EXPECT_EQ(Log(), (Lines{"edit m30 k65 0 m0", "edit m3 c97 r0 m4", "edit m32 k65 0 m0"}));
  FrameSetFocus(0);
}

TEST_F(FrameKey, AnAnyKeyRegistrationTakesCharactersAndRepeatsOnlyWithItsFlag) {
  FrameId edit = F("edit");
  FrameId any = F("any");
  FrameSetFocus(edit);
  FrameRegisterAnyKey(any, 0);
  Feed({KeyDownRec(65)});
  Log();
  Feed({CharRec('a'), CharRec('a', 1)});
  EXPECT_EQ(Log(), Lines{"any m3 c97 r0 m0"});
  FrameRegisterAnyKey(any, FRAME_KEY_FLAG_REPEAT);  // replaces the first
  Feed({CharRec('a', 1)});
  EXPECT_EQ(Log(), Lines{"any m3 c97 r1 m0"});
  // The any-key registration is not a key registration of key all ones.
  FrameUnregisterKey(any, FRAME_KEY_ANY, FRAME_KEY_FLAG_REPEAT);
  Feed({CharRec('b')});
  EXPECT_EQ(Log(), Lines{"any m3 c98 r0 m0"});
  FrameUnregisterAnyKey(any);
  Feed({CharRec('c'), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"edit m3 c99 r0 m0", "edit m32 k65 0 m0"}));
  FrameSetFocus(0);
}

TEST_F(FrameKey, ACapturedNextKeyReachesTheCapturingFrameInsteadOfTheFocusUntilReleased) {
  FrameId edit = F("edit");
  FrameId window = F("window");
  FrameSetFocus(edit);
  Feed({KeyDownRec(49, 0, MODIFIER_SHIFT)});
  FrameCaptureNextKey(window, FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_ANY_MODIFIERS);
  Log();
  Feed({CharRec('!', 0, MODIFIER_SHIFT)});
  EXPECT_EQ(Log(), Lines{"window m3 c33 r0 m4"});
  FrameReleaseNextKey(window);
  FrameReleaseNextKey(window);  // a second release finds nothing
  Feed({CharRec('!', 0, MODIFIER_SHIFT), KeyUpRec(49)});
  EXPECT_EQ(Log(), (Lines{"edit m3 c33 r0 m4", "edit m32 k49 0 m0"}));
  FrameSetFocus(0);
}

TEST_F(FrameKey, EscapeFirstClosesTheEphemeralFrame) {
  FrameId edit = F("edit");
  FrameSetFocus(edit);
  FrameId menu = F("menu", 0, FRAME_STYLE_EPHEMERAL);
  Log();
  Feed({KeyDownRec(FRAME_KEY_ESCAPE)});
  EXPECT_FALSE(FrameIsValid(menu));
  EXPECT_EQ(FrKeyPressedCount(), 0u);  // consumed before it was recorded
  Feed({KeyDownRec(FRAME_KEY_ESCAPE), KeyUpRec(FRAME_KEY_ESCAPE)});
  EXPECT_EQ(Log(), (Lines{"edit m30 k9 0 m0", "edit m32 k9 0 m0"}));
  FrameSetFocus(0);
}

TEST_F(FrameKey, AFadeWithTheFocusFlagGivesItsFrameTheFocusWhenItEnds) {
  FrameId panel = F("panel");
  FrameFadeOpacity(panel, 0, 1, 0.5f, FRAME_FADE_FOCUS | FRAME_FADE_FROM_SOURCE);
  FrContentUpdate(0.25f);
  EXPECT_EQ(Log(), Lines{});
  FrContentUpdate(0.5f);
  EXPECT_EQ(Log(), Lines{"panel m31 v1"});
  EXPECT_EQ(FrameGetFocus(), panel);
  EXPECT_TRUE(FrameHasFocus(panel));
  FrameSetFocus(0);
}

TEST_F(FrameKey, AFocusSetByTheOldFocusWhileItIsClearedStands) {
  FrameId a = F("a");
  FrameId b = F("b", 0, 0, ProcB);
  FrameSetFocus(a);
  On('A', FRAME_MSG_FOCUS, [b](const FrameMsgHeader*, void* param, void*) {
    if (!param) FrameSetFocus(b);
    return uintptr_t(0);
  });
  Log();
  FrameSetFocus(0);
  EXPECT_EQ(Log(), (Lines{"a m31 v0", "b m31 v1"}));
  EXPECT_EQ(FrameGetFocus(), b);
  EXPECT_TRUE(FrameHasFocus(b));
  On('A', FRAME_MSG_FOCUS, nullptr);
  FrameSetFocus(0);
}

TEST_F(FrameKey, AFrameDestroyedWithHeldKeysAndRegistrationsLeavesNothingBehind) {
  FrameId a = F("a");
  FrameId b = F("b", 0, 0, ProcB);
  FrameRegisterKey(a, 65, 0);
  FrameRegisterAnyKey(a, 0);
  FrameSetFocus(a);
  Feed({KeyDownRec(65), KeyDownRec(66)});
  // The key-up of the first key destroys the frame: the second key-up finds
  // no delivery.
  On('A', FRAME_MSG_KEY_UP, [a](const FrameMsgHeader*, void*, void*) {
    FrameDestroy(a);
    return uintptr_t(0);
  });
  Log();
  Feed({KeyUpRec(65), KeyUpRec(66)});
  EXPECT_EQ(Log(), Lines{"a m32 k65 0 m0"});
  EXPECT_FALSE(FrameIsValid(a));
  EXPECT_EQ(FrameGetFocus(), 0u);
  // Its registrations went with it.
  FrameRegisterKey(b, 65, 0);
  Feed({KeyDownRec(65), KeyUpRec(65), CharRec('x')});
  EXPECT_EQ(Log(), (Lines{"b m30 k65 0 m0", "b m32 k65 0 m0"}));
}

TEST_F(FrameKey, AFrameDestroyedByTheMessagesOfItsOwnStateChangeIsLeftAlone) {
  // Hiding the parent clears the focus; the focus's handler destroys the parent.
  FrameId parent = F("parent", 0, 0, ProcB);
  FrameId edit = F("edit", parent);
  FrameSetFocus(edit);
  On('A', FRAME_MSG_FOCUS, [parent](const FrameMsgHeader*, void* param, void*) {
    if (!param) FrameDestroy(parent);
    return uintptr_t(0);
  });
  Hide(parent);
  EXPECT_FALSE(FrameIsValid(parent));
  EXPECT_FALSE(FrameIsValid(edit));
  On('A', FRAME_MSG_FOCUS, nullptr);
  // Disabling releases a held key; the release's handler destroys the frame
  // while it also holds a mouse button.
  FrameId held = Placed("held", 0, 0, 100, 100);
  FrameSetFocus(held);
  Feed({MoveRec(50, 50), DownRec(0, 50, 50, 1), KeyDownRec(65)});
  On('A', FRAME_MSG_KEY_UP, [held](const FrameMsgHeader*, void*, void*) {
    FrameDestroy(held);
    return uintptr_t(0);
  });
  Disable(held);
  EXPECT_FALSE(FrameIsValid(held));
  Feed({UpRec(0, 50, 50, 0), KeyUpRec(65)});
}

// --- input methods

TEST_F(FrameKey, InputMethodEventsReachAnEligibleFocusWithPointersIntoTheEventData) {
  FrameId edit = F("edit");
  FrameSetFocus(edit);
  std::vector<std::string> seen;
  const void* base = nullptr;
  auto offset = [&](const void* p) {
    return p ? std::to_string(static_cast<const uint8_t*>(p) -
                              static_cast<const uint8_t*>(base))
             : std::string("null");
  };
  On('A', FRAME_MSG_IME_CANDIDATES, [&](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameMsgImeCandidates*>(param);
    seen.push_back("22 w0=" + std::to_string(m->words[0]) + " w7=" + std::to_string(m->words[7]) +
                   " @" + offset(m->data));
    return uintptr_t(0);
  });
  On('A', FRAME_MSG_IME_CANDIDATES_OPENED, [&](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameMsgImeCandidates*>(param);
    seen.push_back("24 w1=" + std::to_string(m->words[1]) + " @" + offset(m->data));
    return uintptr_t(0);
  });
  On('A', FRAME_MSG_IME_READING, [&](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameMsgImeReading*>(param);
    seen.push_back("27 w1=" + std::to_string(m->words[1]) + " w3=" + std::to_string(m->words[3]) +
                   " @" + offset(m->data));
    return uintptr_t(0);
  });
  On('A', FRAME_MSG_IME_NOTICE, [&](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameMsgImeNotice*>(param);
    seen.push_back("28 " + std::to_string(m->words[0]) + " " + std::to_string(m->words[1]) + " " +
                   std::to_string(m->words[2]));
    return uintptr_t(0);
  });
  On('A', FRAME_MSG_IME_COMPOSITION, [&](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameMsgImeComposition*>(param);
    std::string text(m->text, m->text + m->length);
    seen.push_back("29 w4=" + std::to_string(m->words[4]) + " text@" + offset(m->text) + " " +
                   std::string(text.begin(), text.end()) + " clauses@" + offset(m->clauses) +
                   " n" + std::to_string(m->clauseCount));
    return uintptr_t(0);
  });
  Log();
  auto feed = [&](uint32_t id, const std::vector<uint32_t>& words) {
    base = words.data();
    FrameFeedEvent(id, words.data(), uint32_t(words.size() * 4));
  };
  feed(EVENT_IME_CANDIDATES, {1, 2, 3, 4, 5, 6, 7, 4, 0x00410042});
  feed(EVENT_IME_CLOSED, {});
  feed(EVENT_IME_CANDIDATES_UPDATE, {1, 9, 3, 4, 5, 6, 7, 0});
  feed(EVENT_IME_READING, {1, 0, 0, 0});  // second word 0: the reading closed
  feed(EVENT_IME_READING, {1, 2, 3, 4, 0x00430044});
  feed(EVENT_IME_READING_CLOSED, {});
  feed(EVENT_IME_LANGUAGE, {7, 8, 9});
  // Composition: words 0..4, one clause, 4 text bytes ("ab"), 12 clause bytes.
  feed(EVENT_IME_COMPOSITION, {0, 1, 2, 3, 44, 1, 4, 12, 16, 0x00620061, 0, 1, 2});
  feed(EVENT_IME_COMPOSITION, {0, 1, 2, 3, 45, 0, 2, 0, 2, 0x00000063});
  feed(EVENT_CHAR_REPOSTED, {0x4E2D, 0, 0});
  EXPECT_EQ(seen, (Lines{"22 w0=1 w7=4 @32", "24 w1=9 @32", "27 w1=2 w3=4 @16", "28 7 8 9",
                         "29 w4=44 text@36 ab clauses@40 n1", "29 w4=45 text@36 c clauses@null n0"}));
  EXPECT_EQ(Log(), (Lines{"edit m22", "edit m23", "edit m24", "edit m26", "edit m27", "edit m26",
                          "edit m28", "edit m29", "edit m29", "edit m3 c20013 r0 m0"}));
  // A disabled focus gets none of them.
  Disable(edit);
  seen.clear();
  feed(EVENT_IME_LANGUAGE, {7, 8, 9});
  feed(EVENT_CHAR_REPOSTED, {0x4E2D, 0, 0});
  EXPECT_EQ(seen, Lines{});
  EXPECT_EQ(Log(), Lines{});
  FrameSetFocus(0);
}

TEST_F(FrameKey, TheModeStepStoresTheKindAndTellsAnEligibleFocus) {
  FrameId edit = F("edit");
  Log();
  const uint32_t japanese[3] = {0, 0x10001, 4};
  EXPECT_EQ(FrKeyImeModeStep(japanese), 0u);  // no focus: only stored
  EXPECT_EQ(FrKeyGetImeKind(), 4u);
  FrameSetFocus(edit);
  const uint32_t closed[3] = {0, 0, 0};
  EXPECT_EQ(FrKeyImeModeStep(closed), 4u);
  EXPECT_EQ(Log(), (Lines{"edit m31 v1", "edit m25 0 0"}));
  FrameSetFocus(0);
}

// --- held keys

// What a game window asks for a bound action: whether a physical key that
// the remap table binds to it is held now.
bool ActionHeld(uint32_t action) {
  uint32_t index = 0, osKey = 0;
  while (FrameEnumKeys(action, &index, &osKey))
    if (FrameIsOsKeyDown(osKey)) return true;
  return false;
}

TEST_F(FrameKey, AnActionReboundToALetterIsHeldWhileTheLetterIs) {
  WinSoftReset();
  WinCreateInfo info;
  info.width = 64;
  info.height = 64;
  info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    return WinDefWindowProc(w, m, wp, lp);
  };
  HWindow window = WinCreate(info);
  ASSERT_TRUE(window);
  // Turning right moves from the Right arrow to D (and the arrow to D's code).
  constexpr uint32_t KEY_D = 68, SCAN_D = 0x20;
  uint32_t table[FRAME_KEY_REMAP_COUNT];
  std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
  table[KEY_D] = KEY_RIGHT;
  table[KEY_RIGHT] = KEY_D;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  EXPECT_FALSE(ActionHeld(KEY_RIGHT));
  WinInputKey(window, SCAN_D, false, 0, true, false);
  EXPECT_TRUE(FrameIsOsKeyDown(KEY_D));
  EXPECT_TRUE(ActionHeld(KEY_RIGHT));
  EXPECT_FALSE(ActionHeld(KEY_D));  // the arrow is not held
  WinInputKey(window, SCAN_D, false, 0, false, false);
  EXPECT_FALSE(FrameIsOsKeyDown(KEY_D));
  EXPECT_FALSE(ActionHeld(KEY_RIGHT));
  // Codes out of range are never down.
  for (uint32_t key : {uint32_t(FRAME_KEY_REMAP_COUNT), 1000u, 0xFFFFFFFFu})
    EXPECT_FALSE(FrameIsOsKeyDown(key)) << key;
  SetIdentityRemap();
  WinDestroy(window);
  WinSoftReset();
}

// --- fatal checks

TEST_F(FrameKey, ArgumentChecksAreFatal) {
  uint32_t table[FRAME_KEY_REMAP_COUNT] = {};
  EXPECT_ASSERTS(FrameSetKeyRemapTable(116, table), "count == arrsize(s_remapTable)");
  EXPECT_ASSERTS(FrameGetKeyRemapTable(118, table), "count == arrsize(s_remapTable)");
  uint32_t index = 0, key = 0;
  EXPECT_ASSERTS(FrameEnumKeys(1, nullptr, &key), "enumIndex");
  EXPECT_ASSERTS(FrameEnumKeys(1, &index, nullptr), "osKey");
  EXPECT_ASSERTS(FrameRegisterKey(0, 1, 0), "frameId");
}

// ---------------------------------------------------------------------------
// Key capture

TEST_F(FrameKey, ACaptureWithTheFocusBeatsOtherPriorityRegistrationsUntilReleased) {
  FrameId dialog = F("dialog");
  FrameId drop = F("drop");
  FrameSetLayer(dialog, 1);  // drawn later: it would win a tie
  FrameRegisterKey(dialog, KEY_ENTER, FRAME_KEY_FLAG_PRIORITY);
  FrameRegisterKey(dialog, 65, FRAME_KEY_FLAG_PRIORITY);
  FrameSetFocus(drop);
  FrameCaptureKeys(drop, FRAME_KEY_FLAG_PRIORITY);
  EXPECT_TRUE(FrameHasKeyCapture(drop));
  Log();
  Feed({KeyDownRec(KEY_ENTER, 0, MODIFIER_SHIFT), KeyUpRec(KEY_ENTER), KeyDownRec(65), KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"drop m30 k20 0 m4", "drop m32 k20 0 m0", "drop m30 k65 0 m0",
                          "drop m32 k65 0 m0"}));
  FrameReleaseKeys(drop);
  EXPECT_FALSE(FrameHasKeyCapture(drop));
  Feed({KeyDownRec(KEY_ENTER), KeyUpRec(KEY_ENTER)});
  EXPECT_EQ(Log(), (Lines{"dialog m30 k20 0 m0", "dialog m32 k20 0 m0"}));
  FrameSetFocus(0);
  FrameDestroy(drop);
  FrameDestroy(dialog);
}

TEST_F(FrameKey, CapturingThenReleasingLeavesTheRegistrationsAsTheyWere) {
  FrameId a = F("a");
  FrameId b = F("b");
  FrameSetLayer(b, 1);  // drawn later: b wins ties
  // Without a capture a release does nothing.
  FrameRegisterKey(b, KEY_S, 0);
  FrameReleaseKeys(b);
  // a's own registrations: plain F5, Ctrl+S, and any-modifier Escape.
  FrameRegisterKey(a, KEY_F5, 0);
  FrameRegisterKey(a, KEY_S, FRAME_KEY_FLAG_CTRL);
  FrameRegisterKey(a, FRAME_KEY_ESCAPE, FRAME_KEY_FLAG_ANY_MODIFIERS);
  FrameRegisterAnyKey(a, 0);
  FrameCaptureKeys(a, 0);
  FrameCaptureKeys(a, FRAME_KEY_FLAG_PRIORITY);  // moves a to the front again
  EXPECT_TRUE(FrameHasKeyCapture(a));
  Log();
  Feed({KeyDownRec(KEY_S), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"a m30 k70 0 m0", "a m32 k70 0 m0"}));  // captured
  FrameReleaseKeys(a);
  FrameReleaseKeys(a);  // a second release does nothing
  EXPECT_FALSE(FrameHasKeyCapture(a));
  Feed({KeyDownRec(KEY_F5), KeyUpRec(KEY_F5),                               //
        KeyDownRec(KEY_S, 0, MODIFIER_CTRL), KeyUpRec(KEY_S, MODIFIER_CTRL),  //
        KeyDownRec(KEY_S), KeyUpRec(KEY_S),                                 //
        KeyDownRec(FRAME_KEY_ESCAPE, 0, MODIFIER_SHIFT), KeyUpRec(FRAME_KEY_ESCAPE)});
  EXPECT_EQ(Log(), (Lines{"a m30 k36 0 m0", "a m32 k36 0 m0",  // a's plain F5
                          "a m30 k70 0 m2", "a m32 k70 0 m2",  // a's Ctrl+S
                          "b m30 k70 0 m0", "b m32 k70 0 m0",  // b's plain S
                          "a m30 k9 0 m4", "a m32 k9 0 m0"}));
  Feed({CharRec('x')});
  EXPECT_EQ(Log(), Lines{"a m3 c120 r0 m0"});  // the any-key registration too
  FrameDestroy(b);
  FrameDestroy(a);
}

TEST_F(FrameKey, ACapturedKeyGoesToTheCapturerFirst) {
  FrameId edit = F("edit");
  FrameId w = F("w");
  FrameId c = F("c");
  FrameId d = F("d");
  FrameSetLayer(w, 2);  // drawn on top of the capturers
  FrameSetFocus(edit);
  FrameRegisterKey(w, KEY_ENTER, FRAME_KEY_FLAG_PRIORITY);
  FrameRegisterKey(w, FRAME_KEY_F1, FRAME_KEY_FLAG_PRIORITY);
  uint32_t table[FRAME_KEY_REMAP_COUNT];
  std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
  table[65] = FRAME_KEY_F1;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  // A capture without flags beats the focus and a priority registration, and
  // takes a remapped key as pressed, with whatever modifiers.
  FrameCaptureKeys(c, 0);
  Log();
  Feed({KeyDownRec(KEY_ENTER, 0, MODIFIER_SHIFT), KeyUpRec(KEY_ENTER), KeyDownRec(65),
        KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"c m30 k20 0 m4", "c m32 k20 0 m0", "c m30 k65 0 m0",
                          "c m32 k65 0 m0"}));
  // The latest capture is at the front; a capturer that cannot receive keys
  // is passed over.
  FrameCaptureKeys(d, 0);
  Feed({KeyDownRec(KEY_S), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"d m30 k70 0 m0", "d m32 k70 0 m0"}));
  Hide(d);
  Feed({KeyDownRec(KEY_S), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"c m30 k70 0 m0", "c m32 k70 0 m0"}));
  // Auto-repeats reach a capturer without the focus only with the repeat flag.
  Feed({KeyDownRec(KEY_S), KeyDownRec(KEY_S, 1), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"c m30 k70 0 m0", "c m32 k70 0 m0"}));
  FrameCaptureKeys(c, FRAME_KEY_FLAG_REPEAT);
  Feed({KeyDownRec(KEY_S), KeyDownRec(KEY_S, 1), KeyUpRec(KEY_S)});
  EXPECT_EQ(Log(), (Lines{"c m30 k70 0 m0", "c m30 k70 1 m0", "c m32 k70 0 m0"}));
  // A key held across the release comes up where it went down.
  Feed({KeyDownRec(KEY_ENTER)});
  FrameReleaseKeys(c);
  FrameReleaseKeys(d);
  Feed({KeyUpRec(KEY_ENTER), KeyDownRec(KEY_ENTER), KeyUpRec(KEY_ENTER), KeyDownRec(65),
        KeyUpRec(65)});
  EXPECT_EQ(Log(), (Lines{"c m30 k20 0 m0", "c m32 k20 0 m0", "w m30 k20 0 m0",
                          "w m32 k20 0 m0", "w m30 k32 0 m0", "w m32 k32 0 m0"}));
  SetIdentityRemap();
  FrameSetFocus(0);
  for (FrameId f : {d, c, w, edit}) FrameDestroy(f);
}

TEST_F(FrameKey, ADestroyedFramesCaptureGoesWithIt) {
  FrameId a = F("a");
  FrameCaptureKeys(a, FRAME_KEY_FLAG_PRIORITY);
  FrameDestroy(a);
  EXPECT_FALSE(FrameHasKeyCapture(a));
  FrameId b = F("b");
  FrameReleaseKeys(b);  // whatever id b got, nothing of a's is left to remove
  FrameDestroy(b);
}

}  // namespace
