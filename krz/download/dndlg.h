// The download windows' dialog base: a drawn dialog (krz/alert/alertctl.h) with
// a device-change operation before its command, helpers that replace a
// control's data by id, the centring rule of the page art and the page
// background every download window starts with.
//
// Building a page: RemoveAllControls(), then DownloadAddPageBackground(dialog)
// and AddControls({...}) with the kinds of dnctl.h, bottom to top. Bars and
// sweeps take their value through DownloadDialogSetValue, texts through
// DownloadDialogSetText; both mark the dialog dirty, so the next idle pass (or
// Redraw) shows them.
#pragma once

#include <cstdint>

#include "krz/alert/alertctl.h"

class CDownloadDialog : public CDrawnDialog {
 public:
  CDownloadDialog(const wchar* title, unsigned width, unsigned height, bool closeBox)
      : CDrawnDialog(title, width, height, closeBox) {}
  // The drawn dialog's input plus the device-change event: an arrival (type 1
  // with a non-zero code) calls OnDeviceChange. The window layer makes no such
  // event on Linux; the path stays for callers that report arrivals.
  void OnInput(const OsMsg& msg) override;
  // A device arrived (the disc window notes it).
  virtual void OnDeviceChange() {}
};

// Replaces the data of the control with the id (a copy of bytes bytes);
// asserts "control" when there is none; marks the dialog dirty.
void DownloadDialogSetData(CDrawnDialog* dialog, unsigned id, const void* data, unsigned bytes);
// The same with a text and its terminator (null: empty).
void DownloadDialogSetText(CDrawnDialog* dialog, unsigned id, const char* text);
// The same with a 32-bit value (bar values, sweep positions), little-endian.
void DownloadDialogSetValue(CDrawnDialog* dialog, unsigned id, uint32_t value);

// A width x height rectangle centred in rect (left = rect left + half its width
// - width / 2, likewise vertically), moved left or up to end at the client edge
// when it would pass it, and moved to 0 when it starts before 0, its far edge
// then clamped to the client size.
WinRect DownloadCentreRect(const WinRect& rect, int32_t width, int32_t height, int32_t clientWidth,
                           int32_t clientHeight);

// The page background: the striped pattern over (0,0)-(512,360) and the page
// banner of the locale centred in (28,50)-(488,186), clamped to the window.
void DownloadAddPageBackground(CDrawnDialog* dialog);
