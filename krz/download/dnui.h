// What the download layer asks of the drawn dialogs: its windows (the error
// window, the repair window, the two start splashes, the disc-installation
// window and the install-choice splash), their pages, values and texts, and
// one pump per call. The layer decides what is shown and reacts to commands;
// the UI draws. Unless a test sets another, the drawn UI of dnuidrawn.h is
// used; without a display its waiting pumps find the windows gone (the window
// layer's no-display rule), so nothing waits for a player who is not there.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum : unsigned {
  DOWNLOAD_WINDOW_ERROR = 0,       // 512x360 "Kestrune", no close box
  DOWNLOAD_WINDOW_REPAIR = 1,      // 512x360 "Kestrune", no close box
  DOWNLOAD_WINDOW_UPDATE = 2,      // the update splash, close box
  DOWNLOAD_WINDOW_INSTALL = 3,     // the install splash, close box
  DOWNLOAD_WINDOW_DISC = 4,        // disc installation, close box
  DOWNLOAD_WINDOW_INSTALL_CHOICE = 5,
};

// Pages. "Replaces" pages replace every control of the window; "on top" pages
// add their controls above the current page.
enum : unsigned {
  DOWNLOAD_PAGE_ERROR = 0,               // replaces; text: the message; OK is command 1
  DOWNLOAD_PAGE_REPAIR = 1,              // replaces; bar id 1 (0..4096)
  DOWNLOAD_PAGE_UPDATE_CONNECTING = 2,   // replaces; percent bar 2, status text 3, files text 4
  DOWNLOAD_PAGE_UPDATE_FAILURE = 3,      // on top; OK is command 6
  DOWNLOAD_PAGE_INSTALL_CONNECTING = 4,  // replaces; bar id 5 (0..4096)
  DOWNLOAD_PAGE_INSTALL_CONNECTED = 5,   // on top; sweep id 1 (position) and the emblem
  DOWNLOAD_PAGE_INSTALL_FOLDER = 6,      // replaces; path: the folder; commands 2 change, 3 OK,
                                         // DOWNLOAD_COMMAND_CANCEL
  DOWNLOAD_PAGE_INSTALL_DOWNLOAD = 7,    // replaces; bar id 5 (0..4096)
  DOWNLOAD_PAGE_INSTALL_CONNECT_FAILURE = 8,  // replaces; OK is command 4
  DOWNLOAD_PAGE_INSTALL_FAILURE = 9,     // replaces; text: the message (text 9 when none);
                                         // OK is command 4
  DOWNLOAD_PAGE_DISC = 10,               // replaces; percent bar 2
  DOWNLOAD_PAGE_DISC_PROMPT = 11,        // on top; number: the disc; OK is command 1
  DOWNLOAD_PAGE_INSTALL_CHOICE = 12,     // replaces; path: the location; links 1..3
};

// Pump's command for a device arrival (a disc was inserted).
constexpr unsigned DOWNLOAD_COMMAND_DEVICE_ARRIVED = 0x10000;
// The install splash's cancel: its folder page's Cancel button, Escape, and
// the window's close request (which leaves the window open: the splash decides).
constexpr unsigned DOWNLOAD_COMMAND_CANCEL = 8;

struct DownloadPageArgs {
  const char* text = nullptr;   // UTF-8
  const wchar* path = nullptr;  // UTF-16
  unsigned number = 0;
  bool hideRun = false;
  bool patchMode = false;
};

struct DownloadWindow;  // the UI's own

class IDownloadUi {
 public:
  virtual ~IDownloadUi() = default;
  // Creates the window of the kind (null when it cannot be shown).
  virtual DownloadWindow* Create(unsigned kind) = 0;
  virtual void Destroy(DownloadWindow* window) = 0;
  virtual void ShowPage(DownloadWindow* window, unsigned page, const DownloadPageArgs& args) = 0;
  virtual void SetValue(DownloadWindow* window, unsigned controlId, uint32_t value) = 0;
  virtual void SetText(DownloadWindow* window, unsigned controlId, const char* text) = 0;
  virtual void Redraw(DownloadWindow* window) = 0;
  // Pumps one message, blocking for one when wait is true. False when the
  // window is gone (closed by the player, or a waiting pump with nobody to
  // answer). command receives the id of a pressed button or link,
  // DOWNLOAD_COMMAND_DEVICE_ARRIVED, or 0.
  virtual bool Pump(DownloadWindow* window, bool wait, unsigned* command) = 0;
  // Asks the player a yes-or-no question over the window; true for Yes. No
  // answer (no display, the box closed, a UI that cannot ask) counts as No.
  virtual bool AskYesNo(DownloadWindow* window, const char* message, const char* detail) {
    (void)window;
    (void)message;
    (void)detail;
    return false;
  }
};

// Sets the UI (null: the drawn UI). The UI lives until it is replaced.
void DownloadSetUi(IDownloadUi* ui);
IDownloadUi* DownloadGetUi();
