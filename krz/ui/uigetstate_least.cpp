// The least form of the UI state until the UI's entry layer replaces it: the
// state the "Game" frame answers to notice 0x10000170, 10 (none) without one.
#include "engine/frame/frame.h"
#include "krz/ui/uiapi.h"

uint32_t UiGetState() {
  uint32_t state = UI_STATE_NONE;
  FrameBroadcast(UI_MSG_GET_STATE, nullptr, &state);
  return state;
}
