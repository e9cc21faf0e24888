// The character-creation context and the panes of the creation wizard. The
// creation frame (charcreate.h) owns one context and gives it to every pane as
// the create parameter; the context announces its changes with the UI
// messages below.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// UI messages of the context (global frame messages).
enum : uint32_t {
  CR_MSG_PROPERTY_CHANGED = 0x20000000,
  CR_MSG_READY_CHANGED = 0x20000003,
  CR_MSG_STATE_CHANGED = 0x20000008,
};
// The Name pane's class message: reply the name (param: the buffer's
// characters as uintptr_t, reply: wchar buffer, always terminated).
constexpr uint32_t CR_NAME_MSG_GET_NAME = 70;

class CrContext {
 public:
  // Initial values; the state is none (6) until SetPvp starts the wizard.
  void Init(FrameId pregame);
  // Sets or clears the PvP character; from any other state it starts the
  // wizard at state 0 (message 0x20000008).
  void SetPvp(bool on);
  // On change stores the state (< 6) and broadcasts 0x20000008.
  void SetState(uint32_t state);
  uint32_t GetState() const;
  // Whether every choice is made and no request is out.
  bool IsReady() const;
  // The packed appearance word of the current choices.
  uint32_t GetWord() const;
  // The character was made: no more requests.
  void SetCreated();
  void OnProfessionChanged(uint32_t profession);
  void OnItemEquipped(uint32_t item);
  void OnItemUnequipped(uint32_t item);
  // Every render begin.
  void Tick();

  FrameId m_pregame = 0;
  uint32_t m_state = 6;
  uint32_t m_flags = 0;
  uint32_t m_word = 0;
  uint32_t m_profession = 0;
  bool m_ready = false;
  bool m_created = false;
};

// The panes (create parameter: CrContext*).
uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrChapterFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrDollFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrItemColorFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrNameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrProfessionFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrSexFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrStateFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
