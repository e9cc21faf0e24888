// The countdown value and the reconnect dialog "DlgReconnect": a yes/no
// question whose Yes button can stay disabled while a three-second countdown
// runs.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Seconds as a float, negative while counting towards zero; reports
// whole-second changes and prints itself as minutes and seconds.
class UiCountdown {
 public:
  void Set(int32_t seconds) { m_value = float(seconds); }
  // Adds dt; *changed tells whether the whole seconds (floor) changed.
  void Advance(float dt, bool* changed);
  // The whole seconds (floor).
  int32_t GetSeconds() const;
  // Scratch coded text 1130 {minutes, seconds} of |whole seconds|, each "%02i".
  const wchar* Format() const;
  float Value() const { return m_value; }

 private:
  float m_value = 0;
};

// The dialog's create parameter (the create word points at it).
struct UiReconnectCreateParam {
  uintptr_t countdown;  // non-zero: Yes stays disabled for three seconds
  const wchar* message;  // coded
};

// Children and notifications.
enum : int32_t {
  UI_RECONNECT_CHILD_ICON = 0,
  UI_RECONNECT_CHILD_MESSAGE = 1,
  UI_RECONNECT_CHILD_TIMER = 2,
  UI_RECONNECT_CHILD_YES = 3,
  UI_RECONNECT_CHILD_NO = 4,
};
enum : uint32_t {
  UI_RECONNECT_NOTIFY_YES = 6,
  UI_RECONNECT_NOTIFY_NO = 7,
};
// The icon art: 64 x 64 cells of a 256 x 64 area, three images.
constexpr uint32_t UI_RECONNECT_ART_ICONS = 144535;

uintptr_t UiReconnectDialogProc(const FrameMsgHeader* hdr, void* param, void* reply);
