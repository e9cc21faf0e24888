/*
 * Shows a fixed-size dialog and holds the caller until it is answered or its window is gone.
 * AlertShow and AlertAskYesNo each make a CAlertBox, add its controls and call Run, which pumps
 * window messages. A pressed button comes back through OnCommand, which stores the answer that
 * ends the loop; the link opens its page and leaves the box up.
 */
#include "krz/alert/alert.h"

#include <string>

#include "base/os/osutf.h"
#include "base/services/url.h"
#include "engine/gr/grdevice.h"
#include "krz/alert/alertctl.h"
#include "krz/const/consttxtemb.h"

namespace {

enum : unsigned {
  TEXT_TITLE = 52,
  TEXT_YES = 53,
  TEXT_NO = 54,
  TEXT_OK = 55,
};
constexpr unsigned kWidth = 600, kHeight = 200;
constexpr uint32_t kFace = 0xFFECE9D8u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kLink = 0xFF003399u, kLinkHover = 0xFFFF3300u;

std::u16string Title() {
  wchar title[64];
  OsUtf8ToUtf16(title, sizeof(title) / sizeof(title[0]), ConstTxtEmbGet(TEXT_TITLE));
  return title;
}

class CAlertBox : public CDrawnDialog {
 public:
  explicit CAlertBox(unsigned urlId)
      : CDrawnDialog(Title().c_str(), kWidth, kHeight, false), m_urlId(urlId) {
    // The address is copied into the box here, before the controls are made, because the link
    // control is given it as its text.
    UrlGet(urlId, sizeof(m_address), m_address);
  }
  void OnCommand(unsigned id) override {
    switch (id) {
      case ALERT_CMD_LINK:
        // Out of the way of the browser: a full-screen device window would
        // cover it.
        if (GrDeviceExists()) OsWindowMinimize(GrDeviceGetWindow(nullptr));
        UrlOpenId(m_urlId);
        break;
      case ALERT_CMD_YES:
      case ALERT_CMD_NO:
        // Run tests this value, so it must be set by any command that is meant to end the box.
        m_answer = id;
        DestroyWindow();
        break;
      default:
        break;
    }
  }
  // Pumps until an answer or until no dialog window remains.
  unsigned Run() {
    while (!m_answer) {
      // The hook comes before the pump, so input it queues is there for the pump of the same turn.
      DrawnDialogRunLoopHook(this);
      if (!OsWindowPump(true)) break;
    }
    // Still 0 when the pump ended the loop without an answer.
    return m_answer;
  }
  const char* Address() const { return m_address; }

 private:
  unsigned m_urlId;
  unsigned m_answer = 0;
  char m_address[260] = {};
};

}  // namespace

void AlertShow(const char* message, unsigned urlId) {
  auto* box = new CAlertBox(urlId);
  box->AddControls({
      new CDrawnFill(0, {0, 0, 600, 200}, kFace),
      new CDrawnText(0, {16, 16, 584, 128}, kBlack, DRAWN_TEXT_WRAP, message),
      new CDrawnButton(ALERT_CMD_YES, {262, 167, 338, 190}, kFace, kBlack, DRAWN_DEFAULT_OK,
                       ConstTxtEmbGet(TEXT_OK)),
      new CDrawnLink(ALERT_CMD_LINK, {16, 128, 584, 144}, kLink, kLinkHover, DRAWN_TEXT_UNDERLINE,
                     box->Address()),
  });
  box->Run();
  delete box;
}

bool AlertAskYesNo(const char* message, const char* detail, unsigned urlId) {
  auto* box = new CAlertBox(urlId);
  // The buttons span 220 to 296 and 304 to 380, which leaves a gap of 8 centred on 300, half the
  // width.
  box->AddControls({
      new CDrawnFill(0, {0, 0, 600, 200}, kFace),
      new CDrawnText(0, {16, 16, 584, 96}, kBlack, DRAWN_TEXT_WRAP, message),
      new CDrawnText(0, {16, 128, 584, 144}, kBlack, DRAWN_TEXT_WRAP, detail),
      new CDrawnButton(ALERT_CMD_YES, {220, 167, 296, 190}, kFace, kBlack, DRAWN_DEFAULT_OK,
                       ConstTxtEmbGet(TEXT_YES)),
      new CDrawnButton(ALERT_CMD_NO, {304, 167, 380, 190}, kFace, kBlack, DRAWN_NO,
                       ConstTxtEmbGet(TEXT_NO)),
      new CDrawnLink(ALERT_CMD_LINK, {16, 96, 584, 128}, kLink, kLinkHover, DRAWN_TEXT_UNDERLINE,
                     box->Address()),
  });
  // A box that ended unanswered gives 0 here and so counts as No.
  bool yes = box->Run() == ALERT_CMD_YES;
  delete box;
  return yes;
}
