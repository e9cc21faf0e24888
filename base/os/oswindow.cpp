#include "base/os/oswindow.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

struct Record {
  COsWindow* owner = nullptr;
  HWindow window = nullptr;
  std::vector<uint8_t> pixels;
  unsigned width = 0, height = 0;
  bool closeBox = false;
  bool painting = false;
  bool timer = false;
};

// The table (the owning thread's; nothing is locked).
std::vector<Record>* s_table = nullptr;
std::vector<unsigned>* s_free = nullptr;
unsigned s_used = 0;
HWindow s_last = nullptr;
int s_modal = -1;
std::atomic<int> s_headlessForTest{-1};
std::atomic<uint32_t> s_appValue{0};
char s_appName[256] = "The application";

Record& At(unsigned index) {
  ASSERT(s_table && index < s_table->size());
  return (*s_table)[index];
}

bool Headless() {
  int forced = s_headlessForTest;
  if (forced >= 0) return forced != 0;
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(w && *w);
}

bool IsUserInput(uint32_t message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
         (message >= WM_MOUSEMOVE && message <= WM_XBUTTONDBLCLK);
}

void Paint(unsigned index) {
  Record& r = At(index);
  if (r.painting || !r.owner || !r.window) return;
  if (r.pixels.empty()) r.pixels.resize(size_t(r.width) * r.height * 3);
  for (size_t i = 0; i < r.pixels.size(); i += 3) memcpy(&r.pixels[i], OS_WINDOW_FACE, 3);
  r.painting = true;
  COsWindow* owner = r.owner;
  owner->OnPaint(r.pixels.data(), r.width);
  Record& after = At(index);  // the table may have grown meanwhile
  after.painting = false;
  if (!after.window) return;
  // The layer shows bottom-up rows.
  size_t stride = size_t(after.width) * 3;
  std::vector<uint8_t> flipped(after.pixels.size());
  for (unsigned y = 0; y < after.height; ++y)
    memcpy(&flipped[size_t(after.height - 1 - y) * stride], &after.pixels[y * stride], stride);
  WinShowBitmap(after.window, flipped.data(), int32_t(after.width), int32_t(after.height));
}

intptr_t Proc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_CREATE) {
    auto index = *reinterpret_cast<const unsigned*>(lParam);
    WinSetUserData(window, index + 1);
    s_last = window;
    return 0;
  }
  uintptr_t data = WinGetUserData(window);
  if (!data || !s_table || data - 1 >= s_table->size()) return WinDefWindowProc(window, message, wParam, lParam);
  unsigned index = unsigned(data - 1);
  switch (message) {
    case WM_DESTROY:
      if (At(index).window == window) {
        At(index).window = nullptr;
        At(index).timer = false;
      }
      if (s_last == window) s_last = nullptr;
      return 0;
    case WM_PAINT:
      Paint(index);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_CLOSE:
      // Without a close box the request is ignored (the button cannot be
      // removed everywhere).
      if (At(index).closeBox) WinDestroy(window);
      return 0;
    case WM_LBUTTONDOWN:
      WinSetCapture(window);
      break;
    case WM_LBUTTONUP:
      WinReleaseCapture();
      break;
    default:
      break;
  }
  // A modal window keeps key and mouse input from the others.
  if (s_modal >= 0 && unsigned(s_modal) != index && IsUserInput(message))
    return WinDefWindowProc(window, message, wParam, lParam);
  COsWindow* owner = At(index).owner;
  if (owner) {
    OsQueuedInput queued = {window, message, uint32_t(wParam), int32_t(lParam), nullptr};
    OsMsg msg = {};
    if (OsInputTranslate(&queued, &msg)) owner->OnInput(msg);  // may destroy windows
  }
  return WinDefWindowProc(window, message, wParam, lParam);
}

}  // namespace

COsWindow::COsWindow(const wchar* title, unsigned width, unsigned height, bool closeBox) {
  if (!s_table) {
    s_table = new std::vector<Record>;
    s_free = new std::vector<unsigned>;
  }
  if (!s_free->empty()) {
    m_index = s_free->back();
    s_free->pop_back();
  } else {
    m_index = unsigned(s_table->size());
    s_table->emplace_back();
  }
  ++s_used;
  Record& r = At(m_index);
  r = Record();
  r.owner = this;
  r.width = (width + 3) & ~3u;
  r.height = (height + 3) & ~3u;
  r.closeBox = closeBox;
  WinCreateInfo info;
  info.title = title;
  info.width = int32_t(r.width);
  info.height = int32_t(r.height);
  info.closeBox = closeBox;
  info.proc = Proc;
  info.param = &m_index;
  HWindow window = WinCreate(info);  // creation failures leave no window
  At(m_index).window = window;
}

COsWindow::~COsWindow() {
  ASSERT(!At(m_index).painting && "!data->memDc");
  TimerStop();
  DestroyWindow();
  Record& r = At(m_index);
  r = Record();
  s_free->push_back(m_index);
  if (--s_used == 0) {
    if (s_modal >= 0) s_modal = -1;
    delete s_table;
    delete s_free;
    s_table = nullptr;
    s_free = nullptr;
  } else if (s_modal == int(m_index)) {
    s_modal = -1;
  }
}

bool COsWindow::DestroyWindow() {
  HWindow window = At(m_index).window;
  if (!window) return false;
  if (At(m_index).timer) WinKillTimer(window, 1);
  WinDestroy(window);
  if (s_table && m_index < s_table->size()) At(m_index).window = nullptr;
  return true;
}

void COsWindow::TimerStart(unsigned ms) {
  Record& r = At(m_index);
  if (r.window && WinSetTimer(r.window, 1, ms)) r.timer = true;
}

void COsWindow::TimerStop() {
  Record& r = At(m_index);
  if (r.window && r.timer) WinKillTimer(r.window, 1);
  r.timer = false;
}

void COsWindow::Redraw() {
  if (At(m_index).window) Paint(m_index);
}

void COsWindow::SetModal(bool modal) {
  if (modal) s_modal = int(m_index);
  else if (s_modal == int(m_index)) s_modal = -1;
}

HWindow COsWindow::GetWindow() const { return At(m_index).window; }
unsigned COsWindow::GetWidth() const { return At(m_index).width; }
unsigned COsWindow::GetHeight() const { return At(m_index).height; }
const uint8_t* COsWindow::GetPixels() const {
  const Record& r = At(m_index);
  return r.pixels.empty() ? nullptr : r.pixels.data();
}

bool OsWindowPump(bool wait) {
  auto anyWindow = [] {
    if (!s_table) return false;
    for (const Record& r : *s_table)
      if (r.window) return true;
    return false;
  };
  if (!anyWindow()) return false;
  if (!WinPeekMessage(nullptr)) {
    // By index: a handler may create or destroy windows.
    for (size_t i = 0; s_table && i < s_table->size(); ++i) {
      Record& r = (*s_table)[i];
      if (r.owner && r.window) r.owner->OnIdle();
    }
    if (!wait) return true;
    if (Headless() && !WinPeekMessage(nullptr)) {
      bool timer = false;
      for (size_t i = 0; s_table && i < s_table->size(); ++i) timer = timer || (*s_table)[i].timer;
      if (!timer) {
        LOG_MSG_ONCE_A(1, "No display: the dialog windows are closed");
        for (size_t i = 0; s_table && i < s_table->size(); ++i)
          if (HWindow window = (*s_table)[i].window) WinDestroy(window);
        return false;
      }
    }
  }
  WinMsg msg;
  if (!WinGetMessage(&msg)) return false;
  WinTranslateMessage(&msg);
  WinDispatchMessage(&msg);
  return true;
}

HWindow OsWindowGetLast() { return s_last; }
unsigned OsWindowTableSize() { return s_table ? unsigned(s_table->size()) : 0; }

void OsSetAppInfo(const char* name, uint32_t value) {
  ASSERT(name);
  StrCopyA(s_appName, name, sizeof(s_appName));
  s_appValue = value;
}

uint32_t OsGetAppValue() { return s_appValue; }

void OsWindowSetHeadlessForTest(int headless) { s_headlessForTest = headless; }
