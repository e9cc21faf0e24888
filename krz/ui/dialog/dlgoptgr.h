// The Graphics page of the Options window: screen resolution (or one of three
// windowed forms), refresh rate, multisampling, interface scale and one
// quality slider that sets five detailed settings at once; the detailed
// settings are the Advanced panel (dlgoptadv.h), the page's child 0.
//
// The page works on the UI's current graphics device. A change of display
// mode that could leave the player without a usable screen is applied at once
// and must be kept within 15 seconds in the time-out dialog (child 8), or it
// is taken back. A device that cannot run the chosen settings is put back at
// once (the error dialog, child 9); one that cannot run the former settings
// either ends the program with the driver-failure alert.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  DLG_OPT_GR_ADVANCED = 0,
  DLG_OPT_GR_RESOLUTION_TEXT = 1,
  DLG_OPT_GR_REFRESH_TEXT = 2,
  DLG_OPT_GR_MULTISAMPLE_TEXT = 3,
  DLG_OPT_GR_QUALITY_LABEL = 4,
  DLG_OPT_GR_QUALITY_LOW = 5,
  DLG_OPT_GR_QUALITY_HIGH = 6,
  DLG_OPT_GR_SCALE_TEXT = 7,
  DLG_OPT_GR_TIMEOUT_DIALOG = 8,
  DLG_OPT_GR_ERROR_DIALOG = 9,
  DLG_OPT_GR_HEADER = 10,
  DLG_OPT_GR_RESOLUTION_LIST = 11,
  DLG_OPT_GR_REFRESH_LIST = 12,
  DLG_OPT_GR_MULTISAMPLE_LIST = 13,
  DLG_OPT_GR_QUALITY_SLIDER = 14,
  DLG_OPT_GR_SCALE_LIST = 15,
};

// The confirmation: seconds the time-out dialog counts.
constexpr uint32_t DLG_OPT_GR_CONFIRM_SECONDS = 15;

// One entry of the resolution list: a windowed form (mode 2, form 0..2) or a
// full-screen size (mode 0) with its refresh rates, indices into the rate
// array (0 first, meaning "default").
struct DlgOptGrResolution {
  uint32_t mode;
  uint32_t form;
  uint32_t width;
  uint32_t height;
  uint32_t firstRate;
  uint32_t rateCount;
};

// The resolution entries from the current device's display modes (adapter
// 0): the three windowed forms sharing one rate row {0}, then every size of
// more than 23 colour bits, wider than 799 and higher than 599, sorted by
// width, then height, with its rates {0, each distinct rate} ascending.
void DlgOptGrBuildResolutions(TArray<DlgOptGrResolution>* entries, TArray<uint32_t>* rates);

// The page: an item of the Options window's Graphics tab.
uintptr_t DlgOptGrProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The end of the program when no settings run on the device: the alert with
// its text and kind, then the end of the event loop. Tests replace both.
struct DlgOptGrFatalCalls {
  void (*alertShow)(const char* message, unsigned kind);
  void (*eventQuit)();
};
void DlgOptGrSetFatalCallsForTest(const DlgOptGrFatalCalls* calls);  // null: the real ones
