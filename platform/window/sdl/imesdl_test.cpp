// The SDL bridge of the input-method system under SDL's offscreen driver: text
// editing and text input pushed to SDL reach the input queue as composition
// records and characters.
#include "platform/window/sdl/imesdl.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/ime.h"
#include "base/os/osclip.h"
#include "base/os/osinput.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"

namespace {

struct Got {
  int32_t type;
  uint32_t code;
  uint32_t head[8];
  std::u16string text;
  std::vector<uint32_t> clauses;
};

intptr_t DeviceProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  if (OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp))) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

class SdlIme : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("LC_ALL");
    if (old) savedLocale = old;
    hadLocale = old != nullptr;
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    WinSoftReset();
    OsInputResetForTest();
    WinSdlUseOffscreen();
    WinSdlInstall();
    WinCreateInfo info;
    info.proc = DeviceProc;
    info.title = u"Ime";
    window = WinCreate(info);
    ASSERT_NE(window, nullptr);
    id = WinSdlWindowId(window);
    ImeInit();
    ImeAttachWindow(window);
    ImeEnable(window);
    ImeSetText(u"", 0);
    ImeSetSelection(0, 0, 0);
  }
  void TearDown() override {
    Collect(0);
    ImeShutdown(window);
    WinDestroy(window);
    OsInputResetForTest();
    WinSetBackend(nullptr);
    ImeSystemSet(nullptr);
    WinSoftReset();
    if (hadLocale)
      setenv("LC_ALL", savedLocale.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

  void Edit(const char* utf8, int32_t start, int32_t length) {
    SDL_Event e{};
    if (strlen(utf8) < SDL_TEXTEDITINGEVENT_TEXT_SIZE) {
      e.type = SDL_TEXTEDITING;
      e.edit.windowID = id;
      strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
      e.edit.start = start;
      e.edit.length = length;
    } else {
      e.type = SDL_TEXTEDITING_EXT;
      e.editExt.windowID = id;
      e.editExt.text = SDL_strdup(utf8);
      e.editExt.start = start;
      e.editExt.length = length;
    }
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // A key pressed and released, with its modifiers held (Shift held as SDL
  // reports it: its own press first and its release last).
  void Press(SDL_Scancode sc, uint16_t mod) {
    auto push = [this](uint32_t type, SDL_Scancode code, uint16_t m) {
      SDL_Event e{};
      e.type = type;
      e.key.windowID = id;
      e.key.keysym.scancode = code;
      e.key.keysym.sym = SDL_GetKeyFromScancode(code);
      e.key.keysym.mod = m;
      ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    if (mod & KMOD_LSHIFT) push(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, mod);
    push(SDL_KEYDOWN, sc, mod);
    push(SDL_KEYUP, sc, mod);
    if (mod & KMOD_LSHIFT) push(SDL_KEYUP, SDL_SCANCODE_LSHIFT, KMOD_NONE);
  }
  // Text input as SDL sends it: pieces of at most 31 bytes, whole characters.
  void Type(const char* utf8) {
    size_t n = strlen(utf8), i = 0;
    while (i < n) {
      size_t take = n - i < 31 ? n - i : 31;
      while (i + take < n && (uint8_t(utf8[i + take]) & 0xC0) == 0x80) --take;
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = id;
      memcpy(e.text.text, utf8 + i, take);
      ASSERT_EQ(SDL_PushEvent(&e), 1);
      i += take;
    }
  }
  // Pumps until `want` records arrived (or a few seconds passed), then a
  // little more: nothing further may come.
  std::vector<Got> Collect(size_t want) {
    std::vector<Got> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int extra = 0; extra < 3;) {
      bool quit = false;
      while (OsInputPumpMessage(&quit)) {
      }
      OsMsg m{};
      while (OsInputGetMsg(&m)) {
        Got g{m.type, m.code, {}, {}, {}};
        if (m.data && m.type == 12) {
          auto* p = static_cast<const uint8_t*>(m.data);
          memcpy(g.head, p, 32);
          g.text.assign(reinterpret_cast<const char16_t*>(p + 32), g.head[6] / 2);
          for (uint32_t i = 0; i < g.head[7] / 4; ++i) {
            uint32_t v;
            memcpy(&v, p + 32 + g.head[6] + i * 4, 4);
            g.clauses.push_back(v);
          }
        }
        if (m.data) MemFree(m.data);
        got.push_back(g);
        m = OsMsg{};
      }
      if (got.size() >= want || std::chrono::steady_clock::now() > deadline) ++extra;
      std::this_thread::yield();
    }
    return got;
  }
  static std::u16string Chars(const std::vector<Got>& got) {
    std::u16string s;
    for (const Got& g : got)
      if (g.type == OS_INPUT_CHAR) s += char16_t(g.code);
    return s;
  }
  static std::vector<int32_t> Types(const std::vector<Got>& got) {
    std::vector<int32_t> t;
    for (const Got& g : got) t.push_back(g.type);
    return t;
  }

  HWindow window = nullptr;
  uint32_t id = 0;
  std::string savedLocale;
  bool hadLocale = false;
};

TEST_F(SdlIme, EditingThenTextGivesCompositionThenOneResult) {
  Edit("\xE3\x81\x8B\xE3\x81\xAA\xE3\x81\x8B\xE3\x81\xAA", 2, 2);  // kanakana, target 2..4
  auto got = Collect(1);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12}));
  EXPECT_EQ(got[0].head[1], 4u);  // end
  EXPECT_EQ(got[0].head[2], 2u);  // cursor
  EXPECT_EQ(got[0].head[3], 1u);  // composing
  EXPECT_EQ(got[0].text, u"\u304B\u306A\u304B\u306A");
  EXPECT_EQ(got[0].clauses, (std::vector<uint32_t>{0, 2, 0, 2, 4, 1}));
  // An empty editing event between the pre-edit and the commit is allowed.
  Edit("", 0, 0);
  Type("\xE4\xBB\xAE\xE5\x90\x8D");
  got = Collect(2);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12, 12}));
  EXPECT_EQ(got[1].head[3], 0u);
  EXPECT_EQ(got[1].text, u"\u4EEE\u540D");
  EXPECT_EQ(got[1].head[0], 2u);  // after the result
  EXPECT_EQ(Chars(got), u"");
}

TEST_F(SdlIme, LongPreEditAndLongCommitArriveWhole) {
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += "\xE5\xAD\x97";  // 60 bytes
  Edit(longText.c_str(), 20, 0);
  auto got = Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::u16string(20, u'\u5B57'));
  EXPECT_EQ(got[0].head[2], 20u);
  Type(longText.c_str());  // two pieces
  got = Collect(2);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12, 12}));
  EXPECT_EQ(got[1].text, std::u16string(20, u'\u5B57'));
}

TEST_F(SdlIme, RepeatOfCompletedPreEditIsDropped) {
  Edit("abc", 3, 0);
  Collect(1);
  ImeCompositionComplete();
  Type("abc");  // the engine commits its pre-edit again on the reset
  auto got = Collect(2);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12, 12}));
  EXPECT_EQ(got[1].text, u"abc");
  EXPECT_EQ(Chars(got), u"");
  // Later typing is not dropped.
  Type("abc");
  EXPECT_EQ(Chars(Collect(3)), u"abc");
}

TEST_F(SdlIme, PlainTextGivesCharacters) {
  Type("hi\xF0\x9F\x98\x80");
  EXPECT_EQ(Chars(Collect(4)), u"hi\U0001F600");
}

// Input methods disabled (play, or an edit without input-method text): SDL's
// text input is stopped, so an input method can swallow no key (WASD reach the
// game); the window layer gives each key press its character instead.
TEST_F(SdlIme, DisabledStopsTextInputAndKeysGiveTheirCharacters) {
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_EQ(WinKeyChar('1', true, false), uint32_t('!'));  // the keymap's key, US Shift
  ImeDisable(window);
  EXPECT_FALSE(SDL_IsTextInputActive());
  Press(SDL_SCANCODE_W, KMOD_NONE);
  Press(SDL_SCANCODE_A, KMOD_LSHIFT);
  Edit("x", 1, 0);  // an input method's pre-edit would start no composition
  auto got = Collect(6);
  EXPECT_EQ(Types(got), (std::vector<int32_t>{OS_INPUT_KEY_DOWN, OS_INPUT_CHAR, OS_INPUT_KEY_UP,
                                              OS_INPUT_KEY_DOWN, OS_INPUT_KEY_DOWN,
                                              OS_INPUT_CHAR, OS_INPUT_KEY_UP, OS_INPUT_KEY_UP}));
  EXPECT_EQ(got[0].code, 87u);  // W
  EXPECT_EQ(Chars(got), u"wA");
  // Enabled again: text input runs, and characters come from it alone.
  ImeEnable(window);
  EXPECT_TRUE(SDL_IsTextInputActive());
  Press(SDL_SCANCODE_W, KMOD_NONE);
  Type("w");
  got = Collect(3);
  EXPECT_EQ(Types(got), (std::vector<int32_t>{OS_INPUT_KEY_DOWN, OS_INPUT_KEY_UP, OS_INPUT_CHAR}));
  EXPECT_EQ(Chars(got), u"w");
  Edit("ka", 2, 0);
  EXPECT_EQ(Types(Collect(1)), (std::vector<int32_t>{12}));
}

// The window layer's text input switched from another thread reaches SDL at
// the video thread's next pump.
TEST_F(SdlIme, TextInputSwitchedFromAnotherThread) {
  std::thread([] { WinSetTextInput(false); }).join();
  Collect(0);
  EXPECT_FALSE(SDL_IsTextInputActive());
  std::thread([] { WinSetTextInput(true); }).join();
  Collect(0);
  EXPECT_TRUE(SDL_IsTextInputActive());
}

TEST_F(SdlIme, CancelAndComplete) {
  ImeSetText(u"<>", 2);
  ImeSetSelection(1, 1, 1);
  Edit("ab", 2, 0);
  Collect(1);
  ImeCompositionCancel();
  auto got = Collect(2);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12, 12}));
  EXPECT_EQ(got[1].text, u"<>");
  EXPECT_EQ(got[1].head[3], 0u);
  Edit("cd", 2, 0);
  Collect(1);
  ImeCompositionComplete();
  got = Collect(2);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12, 12}));
  EXPECT_EQ(got[1].text, u"<cd>");
  EXPECT_EQ(got[1].head[0], 3u);
}

TEST_F(SdlIme, CharacterOutsideTheBasicPlaneSurvives) {
  Edit("a\xF0\x9F\x98\x80" "b", 2, 1);  // cursor after the emoji, target "b"
  auto got = Collect(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, u"a\U0001F600b");
  EXPECT_EQ(got[0].head[2], 3u);  // two code points are three units
  EXPECT_EQ(got[0].clauses, (std::vector<uint32_t>{0, 3, 0, 3, 4, 1}));
  Type("\xF0\x9F\x98\x80");
  got = Collect(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].text, u"\U0001F600");
}

TEST_F(SdlIme, ClipboardOnTheVideoThread) {
  OsClipboardSetText(u"x\U0001F600\n");
  TArray<wchar> text;
  OsClipboardGetText(100, &text);
  EXPECT_EQ(std::u16string(text.Data(), text.Count() - 1), u"x\U0001F600\n");
  OsClipboardSetText(u"");
  TArray<wchar> empty;
  OsClipboardGetText(100, &empty);
  EXPECT_EQ(empty.Count(), 1u);
}

// Windows come and go (dialogs, a device window re-made): each one's context
// association goes with it, a composition open on it included, and the
// remaining window composes as before.
TEST_F(SdlIme, ADestroyedWindowIsForgotten) {
  const size_t known = ImeSdlKnownWindows();
  IImeSystem* ime = ImeSdlSystem();
  ImeContext own = ime->CreateContext();
  for (int i = 0; i < 20; ++i) {
    WinCreateInfo info;
    info.proc = DeviceProc;
    info.title = u"Other";
    HWindow other = WinCreate(info);
    ASSERT_NE(other, nullptr);
    ime->AssociateContext(other, i % 2 ? own : 0);
    EXPECT_EQ(ImeSdlKnownWindows(), known + 1);
    if (i == 0) {
      ime->AssociateContext(other, own);
      uint32_t saved = id;
      id = WinSdlWindowId(other);
      Edit("ab", 2, 0);  // a composition open on the window that goes
      Collect(1);
      id = saved;
    }
    WinDestroy(other);
    EXPECT_EQ(ImeSdlKnownWindows(), known) << "window " << i;
    EXPECT_EQ(ime->GetContext(other), ImeContext(1)) << "the default again";
  }
  ime->DestroyContext(own);
  Edit("ka", 2, 0);
  auto got = Collect(1);
  ASSERT_EQ(Types(got), (std::vector<int32_t>{12}));
  EXPECT_EQ(got[0].text, u"ka");
}

TEST(SdlImeLayout, LocaleGivesTheLayout) {
  struct Case {
    const char* locale;
    uint32_t layout;
  } cases[] = {{"ja_JP.UTF-8", 0x04110411}, {"ko_KR", 0x04120412}, {"zh_TW.UTF-8", 0x04040404},
               {"zh_CN.UTF-8", 0x08040804}, {"zh_HK", 0x0C040C04}, {"C", 0x04090409},
               {"", 0x04090409}};
  for (const Case& c : cases) EXPECT_EQ(ImeSdlLayoutOfLocale(c.locale), c.layout) << c.locale;
}

}  // namespace
