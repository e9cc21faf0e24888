/*
 * Builds the error page over the shared background and runs it as a blocking window: OK sets
 * m_done, which ends the loop in DownloadShowError.
 */
#include "krz/download/dnerror.h"

#include "krz/const/consttxtemb.h"
#include "krz/download/dnctl.h"

namespace {
constexpr unsigned TEXT_OK = 13;
}

// Below the banner, the message wrapping within the rows above OK.
void DownloadAddErrorPanel(CDrawnDialog* dialog, const char* text) {
  // Controls draw in this order, so the frame covers the fill's edge. The message ends at row 308,
  // clear of OK at 322.
  dialog->AddControls({
      new CDnFill(0, {32, 190, 480, 352}, 0xF0804040),
      new CDnFrame(0, {32, 190, 480, 352}, 0xFF000000),
      new CDnText(0, {36, 194, 476, 308}, 0xFFFFFFFF, DRAWN_TEXT_WRAP | DRAWN_TEXT_BOLD, text),
      new CDnButton(DOWNLOAD_ERROR_CMD_OK, {388, 322, 468, 346}, 0xFFD4D0C8, 0xFF000000, 0,
                    ConstTxtEmbGet(TEXT_OK)),
  });
}

CDownloadErrorWindow::CDownloadErrorWindow(const char* text)
    : CDownloadDialog(u"Kestrune", 512, 360, false) {
  DownloadAddPageBackground(this);
  DownloadAddErrorPanel(this, text);
}

void CDownloadErrorWindow::OnCommand(unsigned id) {
  if (id != DOWNLOAD_ERROR_CMD_OK) return;
  // Only the OS window goes here; DownloadShowError still reads m_done and then deletes the
  // object.
  m_done = true;
  DestroyWindow();
}

void DownloadShowError(const char* text) {
  auto* window = new CDownloadErrorWindow(text);
  while (!window->Done()) {
    DrawnDialogRunLoopHook(window);
    if (!DrawnDialogPumpPoll(10)) break;
  }
  delete window;
}
