// The diagnostic's dialog, its settings and DiagRun.
#include "net/diaglib/diaglib.h"

#include <cstdio>
#include <cstring>

#include "base/os/osinput.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "net/diaglib/diaginternal.h"

namespace {

// --- settings

struct Settings {
  bool targetSet[DIAG_TARGETS] = {};
  std::u16string targets[DIAG_TARGETS];
  bool commandSet[DIAG_COMMANDS] = {};
  std::vector<std::string> commands[DIAG_COMMANDS];
  std::vector<unsigned> ports;
  bool qualified = false;
  DiagIdleHook hook = nullptr;
  DiagLookupStandIn lookup = nullptr;
};

const std::vector<std::string> kDefaultCommands[DIAG_COMMANDS] = {
    {"ip", "addr", "show"},
    {"ss", "-tn"},
    {"traceroute", "-n", "-w", "1"},
    {"lspci", "-nnk"},
};

CritSect s_lock;
DiagState* s_current = nullptr;  // the run in progress (under s_lock)

Settings& S() {
  static Settings* s_settings = new Settings;
  return *s_settings;
}

std::string Narrow(const wchar* text) {
  unsigned bytes = StrWideToAnsiLen(text) + 1;
  std::string out(bytes, '\0');
  StrWideToAnsi(out.data(), text, bytes);
  out.resize(strlen(out.c_str()));
  return out;
}

// The run's copy of the settings.
void Snapshot(DiagState* state) {
  CritSectLock hold(&s_lock);
  const Settings& s = S();
  for (unsigned i = 0; i < DIAG_TARGETS; ++i) {
    if (s.targetSet[i]) {
      state->targets[i] = s.targets[i];
    } else if (i == DIAG_TARGET_FILE_SERVER || i == DIAG_TARGET_AUTH_SERVER) {
      // The first server of each kind, named as its connection names it.
      wchar name[256];
      DnsNameBuild(DNS_BASE_OWN, i == DIAG_TARGET_FILE_SERVER ? u"File" : u"Auth", 1, 1,
                   arrsize(name), name, s.qualified ? unsigned(DNS_FLAG_QUALIFIED) : 0u);
      state->targets[i] = name;
    }
  }
  for (unsigned i = 0; i < DIAG_COMMANDS; ++i)
    state->commands[i] = s.commandSet[i] ? s.commands[i] : kDefaultCommands[i];
  state->lookupStandIn = s.lookup;
  state->ports = s.ports.empty() ? std::vector<unsigned>{6112, 80} : s.ports;
}

// --- the dialog

// Dialog units of the layout in pixels: a quarter of the font's average
// character width across, an eighth of its cell height down (6 x 13 pixels for
// the dialog font, the built-in font's smallest size).
constexpr int DuX(int du) { return du * 3 / 2; }
constexpr int DuY(int du) { return du * 13 / 8; }
constexpr unsigned BUTTON_ID = 2;
constexpr unsigned LABEL_ID = 2000;
constexpr unsigned STATUS_ID = 3000;
constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kGrey[3] = {0x80, 0x80, 0x80};
constexpr uint8_t kShadow[3] = {0x64, 0x64, 0x64};
constexpr uint8_t kLight[3] = {0xFF, 0xFF, 0xFF};
constexpr WinRect kButton = {DuX(70), DuY(80), DuX(70 + 50), DuY(80 + 12)};

class CDiagDialog final : public COsWindow {
 public:
  explicit CDiagDialog(DiagState* state)
      : COsWindow(ProductGetName(), DuX(190), DuY(100), true), m_state(state) {
    m_font = FontAdd(-11, false, false);
    for (unsigned i = 0; i < DIAG_TESTS; ++i) SetItemText(LABEL_ID + i, kDiagTestLabels[i]);
    SetButton(0);
  }

  ~CDiagDialog() override { SetModal(false); }

  // The modal loop: the dialog's result once it ended or its window closed.
  int Run() {
    SetModal(true);
    Redraw();
    while (m_result < 0) {
      if (!GetWindow()) {
        // Closed: after the run it counts as "View results"; before, it cancels.
        if (m_button == 2) {
          m_result = 1;
        } else {
          DiagCancel(m_state);
          m_result = 0;
        }
        break;
      }
      OsWindowPump(true);
    }
    return m_result;
  }

  void OnIdle() override {
    // The seam sees the state input left, and again any state the records set.
    unsigned before = m_button;
    CallHook();
    std::vector<DiagUiRecord> records;
    {
      CritSectLock hold(&m_state->uiLock);
      records.swap(m_state->ui);
    }
    for (const DiagUiRecord& r : records) {
      switch (r.kind) {
        case DiagUiRecord::STATUS:
          ASSERTMSG(r.value < DIAG_TESTS, "s_testUi[test].testIndex == test");
          SetItemText(STATUS_ID + r.value, r.text);
          break;
        case DiagUiRecord::BUTTON:
          SetButton(r.value);
          break;
        case DiagUiRecord::END:
          End(int(r.value));
          break;
      }
    }
    if (!records.empty()) Redraw();
    if (m_button != before) CallHook();
  }

  void OnInput(const OsMsg& msg) override {
    switch (msg.type) {
      case OS_INPUT_BUTTON_DOWN:
        m_pressed = msg.code == 0 && Inside(msg.x, msg.y);
        break;
      case OS_INPUT_BUTTON_UP:
        if (msg.code == 0 && m_pressed && Inside(msg.x, msg.y)) Press();
        m_pressed = false;
        break;
      case OS_INPUT_KEY_DOWN:
        // The button is the default one and the cancel one (id 2).
        if (msg.code == KEY_ENTER || msg.code == KEY_SPACE ||
            msg.code == OsInputEngineKey(VK_ESCAPE, 0x01 << 16))
          Press();
        break;
      default:
        break;
    }
  }

  void OnPaint(uint8_t* pixels, unsigned width) override {
    int w = int(GetWidth());
    for (unsigned i = 0; i < DIAG_TESTS; ++i) {
      int top = DuY(10 + 10 * int(i));
      WinRect label = {DuX(10), top, DuX(10 + 130), top + DuY(8)};
      TextDraw(m_font, kBlack, label, 0, GetItemText(LABEL_ID + i), nullptr);
      // The status column reaches past the dialog's right edge: clipped.
      WinRect status = {DuX(140), top, std::min(DuX(140 + 170), w), top + DuY(8)};
      TextDraw(m_font, kBlack, status, 0, GetItemText(STATUS_ID + i), nullptr);
    }
    // The push button: a raised frame, a darker one while it has the focus.
    auto line = [&](int x0, int y0, int x1, int y1, const uint8_t* colour) {
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (x >= 0 && y >= 0 && x < w && y < int(GetHeight()))
            memcpy(pixels + (size_t(y) * width + size_t(x)) * 3, colour, 3);
    };
    const WinRect& b = kButton;
    line(b.left, b.top, b.right - 1, b.top, kLight);
    line(b.left, b.top, b.left, b.bottom - 1, kLight);
    line(b.left, b.bottom - 1, b.right - 1, b.bottom - 1, kShadow);
    line(b.right - 1, b.top, b.right - 1, b.bottom - 1, kShadow);
    if (m_button == 2) {
      line(b.left - 1, b.top - 1, b.right, b.top - 1, kBlack);
      line(b.left - 1, b.bottom, b.right, b.bottom, kBlack);
      line(b.left - 1, b.top - 1, b.left - 1, b.bottom, kBlack);
      line(b.right, b.top - 1, b.right, b.bottom, kBlack);
    }
    TextDraw(m_font, m_button == 1 ? kGrey : kBlack, b,
             OS_TEXT_CENTER | OS_TEXT_VCENTER | OS_TEXT_ACCESS_KEY, GetItemText(BUTTON_ID), nullptr);
  }

 private:
  void CallHook() {
    DiagIdleHook hook;
    {
      CritSectLock hold(&s_lock);
      hook = S().hook;
    }
    if (hook && m_result < 0 && GetWindow()) hook(GetWindow(), m_button);
  }

  bool Inside(int x, int y) const {
    return x >= kButton.left && x < kButton.right && y >= kButton.top && y < kButton.bottom;
  }

  void SetButton(unsigned state) {
    switch (state) {
      case 0:
        SetItemText(BUTTON_ID, "&Cancel");
        break;
      case 1:
        SetItemText(BUTTON_ID, "Canceling");
        break;
      case 2:
        SetItemText(BUTTON_ID, "&View results");
        break;
      default:
        ASSERTMSG(false, "No valid case for switch variable 'state'");
    }
    m_button = state;
  }

  void Press() {
    switch (m_button) {
      case 0:
        DiagCancel(m_state);
        SetButton(1);
        Redraw();
        break;
      case 2:
        End(1);
        break;
      default:
        break;  // canceling: the run ends by itself
    }
  }

  void End(int result) {
    m_result = result;
    // The pump may be about to wait: give it a message to return with.
    if (GetWindow()) WinPostMessage(GetWindow(), WM_NULL, 0, 0);
  }

  DiagState* m_state;
  unsigned m_font = 0;
  unsigned m_button = 0;
  bool m_pressed = false;
  int m_result = -1;
};

// Without a display: the statuses go to standard output; the run ends by
// itself once the log is written.
int RunHeadless(DiagState* state) {
  for (;;) {
    state->uiEvent.Wait(EVENT_INFINITE);
    std::vector<DiagUiRecord> records;
    {
      CritSectLock hold(&state->uiLock);
      records.swap(state->ui);
    }
    for (const DiagUiRecord& r : records) {
      if (r.kind == DiagUiRecord::STATUS) {
        ASSERTMSG(r.value < DIAG_TESTS, "s_testUi[test].testIndex == test");
        printf("%s: %s\n", kDiagTestLabels[r.value], r.text);
        fflush(stdout);
      } else {
        return 0;
      }
    }
  }
}

}  // namespace

const wchar* DiagGetLogName() { return u"NetworkDiag.log"; }

int DiagRun(const wchar* logPath) {
  ASSERT(logPath && logPath[0]);
  DiagState* state = DiagStateCreate();
  Snapshot(state);
  state->logPath = logPath;
  {
    CritSectLock hold(&s_lock);
    s_current = state;
  }
  int result = 0;
  bool shown = false;
  if (OsWindowHasDisplay()) {
    HWindow hidden = WinGetFocus();
    CDiagDialog* dialog = new CDiagDialog(state);
    if (dialog->GetWindow()) {
      shown = true;
      if (hidden) WinShowWindow(hidden, SW_HIDE);
      state->window = dialog->GetWindow();
      DiagStartTests(state);
      result = dialog->Run();
    }
    // Destroying the dialog ends the run: cancel, then wait for the test
    // thread and through it every command and reader.
    if (state->thread) {
      DiagCancel(state);
      ThreadWaitClose(state->thread);
      state->thread = nullptr;
    }
    delete dialog;
    if (hidden && shown) WinShowWindow(hidden, result == 1 ? SW_SHOWMINIMIZED : SW_SHOW);
  }
  if (!shown) {
    DiagStartTests(state);
    result = RunHeadless(state);
    ThreadWaitClose(state->thread);
    state->thread = nullptr;
  }
  {
    CritSectLock hold(&s_lock);
    s_current = nullptr;
  }
  bool written = state->logWritten;
  DiagStateDestroy(state);
  if (result == 1 && written) UrlOpenFile(logPath);
  return result;
}

void DiagSetTarget(unsigned target, const wchar* host) {
  ASSERT(target < DIAG_TARGETS);
  CritSectLock hold(&s_lock);
  S().targetSet[target] = host != nullptr;
  S().targets[target] = host ? host : u"";
}

void DiagSetQualifiedHostNames(bool qualified) {
  CritSectLock hold(&s_lock);
  S().qualified = qualified;
}

void DiagSetCommand(unsigned command, const wchar* const* args, unsigned count) {
  ASSERT(command < DIAG_COMMANDS);
  std::vector<std::string> list;
  for (unsigned i = 0; i < count; ++i) list.push_back(Narrow(args[i]));
  CritSectLock hold(&s_lock);
  S().commandSet[command] = count != 0;
  S().commands[command] = std::move(list);
}

void DiagResetSettings() {
  CritSectLock hold(&s_lock);
  S() = Settings();
}

void DiagSetConnectPortsForTest(const unsigned* ports, unsigned count) {
  CritSectLock hold(&s_lock);
  S().ports.assign(ports, ports + (ports ? count : 0));
}

void DiagSetIdleHookForTest(DiagIdleHook hook) {
  CritSectLock hold(&s_lock);
  S().hook = hook;
}

void DiagSetLookupForTest(DiagLookupStandIn standIn) {
  CritSectLock hold(&s_lock);
  S().lookup = standIn;
}

void DiagCancelForTest() {
  CritSectLock hold(&s_lock);
  if (s_current) DiagCancel(s_current);
}
