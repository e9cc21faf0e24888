// The download error window: the page background with a framed panel holding
// the message and an OK button. Shown before the game window exists (the
// archive cannot be opened, another copy runs), on the thread of the caller.
#pragma once

#include "krz/download/dndlg.h"

enum : unsigned { DOWNLOAD_ERROR_CMD_OK = 1 };

// The error page's panel above the page background: a framed fill holding the
// message (UTF-8) and the OK button (command DOWNLOAD_ERROR_CMD_OK).
void DownloadAddErrorPanel(CDrawnDialog* dialog, const char* text);

// The window (512 x 360, "Kestrune", no close box) with its page built; the
// caller pumps it. DownloadShowError is the usual way to show one.
class CDownloadErrorWindow : public CDownloadDialog {
 public:
  explicit CDownloadErrorWindow(const char* text);
  void OnCommand(unsigned id) override;
  bool Done() const { return m_done; }

 private:
  bool m_done = false;
};

// Shows the message (UTF-8) and returns when OK is pressed or the window is
// gone: pumps with a 10 ms sleep between idle passes (without a display the
// window ends at once, after its first paint).
void DownloadShowError(const char* text);
