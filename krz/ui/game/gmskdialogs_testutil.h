// The fixture of the skill capture, place and tome dialogs' tests: the game
// view over a loaded map with the player's controlled character, the skill
// table with a few professions' skills, the character client's skills, bar
// and professions set through its receive entries, the account's unlocks, and
// the requests read back from the test connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/char/testlib/charwire.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/skilllist.h"
#include "krz/ui/game/gmskplace_testutil.h"

class GmSkDialogTest : public UiCtlFixture {
 public:
  static constexpr uint32_t kOwnPlayer = 4, kMe = 30;
  // Skills of profession 3 (plain and elite) and of profession 5.
  static constexpr uint32_t kPlainA = 100, kPlainB = 101, kPlainC = 102, kEliteA = 110, kEliteB = 111,
                            kOtherPlain = 120, kOtherElite = 121;

 protected:
  void SetUp() override;
  void TearDown() override;

  uint8_t* Rec(uint32_t skill) { return &m_skills[size_t(skill) * 160]; }
  // The player owns exactly these skills (one copy each).
  static void Own(const std::vector<uint32_t>& skills);
  static void Unlock(const std::vector<uint32_t>& skills);
  static void LoadBar(const std::vector<uint32_t>& skills);
  // The requests sent since the last call: "58 3", "88", "89 100", "107 80 100".
  std::vector<std::string> Sent();
  uintptr_t Notice(uint32_t id, const void* param) {
    return FrameSendMessage(m_view, id, const_cast<void*>(param), nullptr);
  }
  FrameId Window(uint32_t row) const { return FrameGetChild(m_view, int32_t(18 + row)); }
  // The log lines of severity 2 since the last call.
  std::vector<std::u16string> LogLines();
  // How many of them begin with the prefix.
  size_t Lines(const std::u16string& prefix);
  // A child's notification to its dialog, as the child sends it.
  static void ChildNotify(FrameId child, uint32_t code);
  static void ClickButton(FrameId button) { ChildNotify(button, 6); }
  // The skill list's entries as "skill/flags" in order; choosing an entry
  // selects it as a click does (notification 8 to the dialog).
  static std::vector<std::string> Entries(FrameId list);
  static void Choose(FrameId list, uint32_t skill);
  static uint32_t Selected(FrameId list);
  static std::u16string CodedText(FrameId text);
  // A child's rectangle in its parent's client area {x0, y0, x1, y1} and
  // that client area's size.
  static FrameRect ChildRect(FrameId child, Vec2* client = nullptr);

  std::vector<uint8_t> m_skills, m_maps;
  std::unique_ptr<CharWire> m_wire;
  FrameId m_game = 0, m_view = 0;
  LogQueue* m_log = nullptr;
};
