#include "krz/download/dnuidrawn.h"

#include <cstring>
#include <deque>
#include <string>

#include "base/os/ospath.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "krz/alert/alert.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnart.h"
#include "krz/download/dnctl.h"
#include "krz/download/dndlg.h"
#include "krz/download/dnerror.h"

namespace {

constexpr unsigned TEXT_OK = 13;
constexpr unsigned TEXT_CANCEL = 34;
// The link under a question: the product site's home page.
constexpr unsigned URL_PRODUCT_HOME = 4;
constexpr uint32_t GREY = 0xFF464646;
constexpr uint32_t LIGHT = 0xFFE0E0E0;
constexpr uint32_t FACE = 0xFFD4D0C8;
constexpr uint32_t BLACK = 0xFF000000;
constexpr WinRect EMBLEM_RECT = {415, 292, 495, 356};
const uint32_t kStripes[4] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};

// A download window: commands and device arrivals wait for the next pump.
class CUiWindow final : public CDownloadDialog {
 public:
  CUiWindow(unsigned kind, bool closeBox)
      : CDownloadDialog(ProductGetName(), 512, 360, closeBox), m_kind(kind) {}
  void OnCommand(unsigned id) override { m_commands.push_back(id); }
  void OnDeviceChange() override { m_commands.push_back(DOWNLOAD_COMMAND_DEVICE_ARRIVED); }
  // The install splash hands Escape and the close request to its owner as a
  // cancel; the owner decides whether and when the window goes.
  void OnInput(const OsMsg& msg) override {
    if (m_kind == DOWNLOAD_WINDOW_INSTALL && msg.type == OS_INPUT_KEY_DOWN &&
        msg.code == DRAWN_KEY_ESCAPE) {
      m_commands.push_back(DOWNLOAD_COMMAND_CANCEL);
      return;
    }
    CDownloadDialog::OnInput(msg);
  }
  bool OnCloseRequest() override {
    if (m_kind != DOWNLOAD_WINDOW_INSTALL) return true;
    m_commands.push_back(DOWNLOAD_COMMAND_CANCEL);
    return false;
  }

  bool TakeCommand(unsigned* command) {
    if (m_commands.empty()) return false;
    *command = m_commands.front();
    m_commands.pop_front();
    return true;
  }
  // Marks the program's window shown once this window was seen on a display.
  void NoteShown() {
    if (m_marked || !IsShown()) return;
    m_marked = true;
    OsSingleInstanceSetShown(true);
  }
  unsigned Kind() const { return m_kind; }

 private:
  unsigned m_kind;
  std::deque<unsigned> m_commands;
  bool m_marked = false;
};

CUiWindow* Window(DownloadWindow* window) { return reinterpret_cast<CUiWindow*>(window); }

std::string Utf8(const wchar* text) {
  if (!text) return std::string();
  std::string out(StrUtf8Bytes(text), '\0');
  StrToUtf8(out.data(), text, unsigned(out.size()));
  out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
  return out;
}

const char* Text(unsigned index) { return ConstTxtEmbGet(index); }

// A path as the player reads it: the folder layer's display (OS) form, with
// "/" separators, as the folder chooser shows it.
std::string DisplayPath(const wchar* path) {
  if (!path) return std::string();
  std::string os(4 * (StrLen(path) + 1), '\0');
  if (!PathToOs(os.data(), unsigned(os.size()), path)) return Utf8(path);
  os.resize(strlen(os.c_str()));
  return os;
}

CDrawnControl* Emblem() {
  return new CDnImage(0, EMBLEM_RECT, DownloadArtGet(DOWNLOAD_ART_EMBLEM));
}

// The failure pages of the install splash: the panel with its message and OK
// (command 4), below the banner; the message wraps within the rows above the
// button. Beside the emblem (bottom right) the panel stops left of it.
void AddInstallFailurePanel(CDrawnDialog* d, const char* text, bool besideEmblem) {
  const int32_t left = besideEmblem ? 16 : 32, right = besideEmblem ? 408 : 480;
  d->AddControls({
      new CDnFill(0, {left, 190, right, 352}, 0xF0804040),
      new CDnFrame(0, {left, 190, right, 352}, BLACK),
      new CDnText(0, {left + 4, 194, right - 4, 308}, 0xFFFFFFFF, 0x30, text),
      new CDnButton(4, {right - 88, 322, right - 8, 346}, FACE, BLACK, 0, Text(TEXT_OK)),
  });
}

void NewPage(CDrawnDialog* d) {
  d->RemoveAllControls();
  DownloadAddPageBackground(d);
}

void BuildPage(CDrawnDialog* d, unsigned page, const DownloadPageArgs& args) {
  switch (page) {
    case DOWNLOAD_PAGE_ERROR:
      NewPage(d);
      DownloadAddErrorPanel(d, args.text ? args.text : "");
      break;
    case DOWNLOAD_PAGE_REPAIR:
      NewPage(d);
      d->AddControls({new CDnText(0, {80, 298, 404, 326}, GREY, 0x100, Text(7)),
                      new CDnProgressBar(1, {80, 330, 404, 334}, GREY)});
      break;
    case DOWNLOAD_PAGE_UPDATE_CONNECTING:
      NewPage(d);
      // The status (3) and the files remaining (4) share one row, a blank at
      // least between them.
      d->AddControls({new CDnPercentBar(2, {28, 254, 484, 278}, GREY, LIGHT),
                      new CDnStatusPart(4, {28, 234, 484, 254}, ""),
                      new CDnStatusLine(3, {28, 234, 484, 254}, LIGHT, 0x20, Text(14), 4)});
      break;
    case DOWNLOAD_PAGE_UPDATE_FAILURE:
      // Opaque (the bar below must not show through) and below the banner;
      // the colour is what the panel's translucent red made over the stripes.
      d->AddControls({new CDnFill(0, {20, 190, 492, 350}, 0xFFAD354D),
                      new CDnFrame(0, {20, 190, 492, 350}, 0xFFC02040),
                      new CDnText(0, {24, 194, 488, 304}, 0xFFFFFFE0, 0x30, Text(8)),
                      new CDnButton(6, {400, 318, 484, 342}, 0xE0E0E0C0, 0x20202020, 4,
                                    Text(TEXT_OK))});
      break;
    case DOWNLOAD_PAGE_INSTALL_CONNECTING:
      NewPage(d);
      // The splash's text colour, readable on the stripes.
      d->AddControls({new CDnText(0, {60, 298, 502, 326}, LIGHT, 0x100, Text(15)),
                      new CDnProgressBar(5, {80, 330, 404, 334}, GREY)});
      break;
    case DOWNLOAD_PAGE_INSTALL_CONNECTED:
      // The emblem with a highlight band sweeping across its darker texels.
      // The band lights the emblem's own texels only (its alpha), not the
      // stripes around it.
      d->AddControls({Emblem(), new CDnSweep(1, EMBLEM_RECT, 0xFFFFFFFF, 0xFFC0C0C0, BLACK,
                                             DownloadArtGet(DOWNLOAD_ART_EMBLEM))});
      break;
    case DOWNLOAD_PAGE_INSTALL_FOLDER: {
      const std::string path = DisplayPath(args.path);
      NewPage(d);
      d->AddControls({
          Emblem(),
          new CDnShade(0, {0, 214, 512, 298}, DownloadArtGet(DOWNLOAD_ART_SHADE)),
          new CDnFill(0, {15, 230, 404, 254}, FACE),
          new CDnFrame(0, {15, 230, 404, 254}, 0xFF404040),
          new CDnImage(0, {22, 234, 38, 252}, DownloadArtGet(DOWNLOAD_ART_FOLDER)),
          new CDnText(0, {42, 234, 402, 252}, BLACK, 0, path.c_str()),
          new CDnButton(3, {417, 258, 496, 282}, FACE, BLACK, 4, Text(TEXT_OK)),
          new CDnButton(2, {417, 230, 496, 254}, FACE, BLACK, 0, Text(12)),
          new CDnButton(DOWNLOAD_COMMAND_CANCEL, {325, 258, 404, 282}, FACE, BLACK, 0,
                        Text(TEXT_CANCEL)),
      });
      break;
    }
    case DOWNLOAD_PAGE_INSTALL_DOWNLOAD:
      NewPage(d);
      d->AddControls({Emblem(), new CDnText(0, {60, 298, 502, 326}, LIGHT, 0x100, Text(16)),
                      new CDnProgressBar(5, {80, 330, 404, 334}, GREY)});
      break;
    case DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE:
      NewPage(d);
      AddInstallFailurePanel(d, Text(8), false);
      break;
    case DOWNLOAD_PAGE_INSTALL_FAILURE:
      NewPage(d);
      d->AddControls({Emblem()});
      AddInstallFailurePanel(d, args.text ? args.text : Text(9), true);
      break;
    case DOWNLOAD_PAGE_DISC:
      NewPage(d);
      d->AddControls({new CDnText(0, {28, 234, 484, 254}, LIGHT, 0x20, Text(24)),
                      new CDnPercentBar(2, {28, 254, 484, 278}, GREY, LIGHT),
                      new CDnText(0, {56, 310, 484, 350}, LIGHT, 0x30, Text(26))});
      break;
    case DOWNLOAD_PAGE_DISC_PROMPT:
      d->AddControls({new CDnPattern(0, {0, 230, 512, 360}, 4, kStripes),
                      new CDnText(0, {28, 250, 484, 300}, LIGHT, 0x110,
                                  args.text ? args.text : ""),
                      new CDnButton(1, {350, 308, 484, 332}, GREY, LIGHT, 4, Text(TEXT_OK))});
      break;
    case DOWNLOAD_PAGE_INSTALL_CHOICE: {
      const std::string location = DisplayPath(args.path);
      NewPage(d);
      d->AddControls({
          new CDnFill(0, {54, 204, 466, 228}, 0xFF949088),
          new CDnFrame(0, {54, 204, 466, 228}, 0xFF404040),
          new CDnImage(0, {61, 208, 77, 224}, DownloadArtGet(DOWNLOAD_ART_FOLDER)),
          new CDnText(0, {81, 208, 464, 226}, BLACK, 0, location.c_str()),
          new CDnText(0, {54, 180, 502, 204}, GREY, 0x80, Text(0)),
      });
      if (args.hideRun) {
        d->AddControls({new CDnText(0, {54, 264, 502, 288}, GREY, 0x80, Text(1))});
      } else {
        d->AddControls({
            new CDnLink(1, {54, 264, 502, 288}, GREY, LIGHT, 0x80, 0, Text(args.patchMode ? 6 : 3)),
            new CDnText(0, {54, 240, 502, 264}, args.patchMode ? 0xFFCF0000 : GREY, 0x80,
                        Text(args.patchMode ? 2 : 1)),
        });
      }
      d->AddControls({new CDnLink(2, {54, 288, 502, 312}, GREY, LIGHT, 0x80, 0, Text(4)),
                      new CDnLink(3, {54, 312, 502, 336}, GREY, LIGHT, 0x80, 0, Text(5))});
      break;
    }
    default:
      ASSERTMSG(false, "page");
      break;
  }
}

class CDrawnUi final : public IDownloadUi {
 public:
  DownloadWindow* Create(unsigned kind) override {
    const bool closeBox = kind != DOWNLOAD_WINDOW_ERROR && kind != DOWNLOAD_WINDOW_REPAIR;
    auto* window = new CUiWindow(kind, closeBox);
    if (!window->GetWindow()) {
      // Nothing can show it (no display the window layer can reach).
      delete window;
      return nullptr;
    }
    return reinterpret_cast<DownloadWindow*>(window);
  }
  void Destroy(DownloadWindow* window) override { delete Window(window); }
  void ShowPage(DownloadWindow* window, unsigned page, const DownloadPageArgs& args) override {
    CUiWindow* w = Window(window);
    BuildPage(w, page, args);
    w->SetDirty();
  }
  // A value or text for a control the page does not have is dropped.
  void SetValue(DownloadWindow* window, unsigned id, uint32_t value) override {
    CUiWindow* w = Window(window);
    if (w->FindById(id)) DownloadDialogSetValue(w, id, value);
  }
  void SetText(DownloadWindow* window, unsigned id, const char* text) override {
    CUiWindow* w = Window(window);
    if (w->FindById(id)) DownloadDialogSetText(w, id, text);
  }
  void Redraw(DownloadWindow* window) override {
    CUiWindow* w = Window(window);
    if (!w->GetWindow()) return;
    w->OnIdle();  // paints when something changed
    w->NoteShown();
  }
  bool Pump(DownloadWindow* window, bool wait, unsigned* command) override {
    CUiWindow* w = Window(window);
    *command = 0;
    if (w->TakeCommand(command)) return true;
    if (!w->GetWindow()) return false;
    DrawnDialogRunLoopHook(w);
    const bool any = OsWindowPump(wait);
    w->NoteShown();
    w->TakeCommand(command);
    return any && w->GetWindow() != nullptr;
  }
  bool AskYesNo(DownloadWindow*, const char* message, const char* detail) override {
    return AlertAskYesNo(message, detail, URL_PRODUCT_HOME);
  }
};

CDrawnUi s_drawn;

}  // namespace

IDownloadUi* DownloadDrawnUi() { return &s_drawn; }
CDrawnDialog* DownloadDrawnDialog(DownloadWindow* window) { return Window(window); }
