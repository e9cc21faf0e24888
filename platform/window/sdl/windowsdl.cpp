// The SDL2 back end: SDL windows and the translation of SDL events into the
// window layer's desktop events.
#include "platform/window/sdl/windowsdl.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/os/exe/mem.h"
#include "base/os/ospath.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/imesdl.h"
#include "platform/window/sdl/inputscript.h"

namespace {

// The SDL subsystems the layer starts and quits (each start is counted).
constexpr uint32_t kSubsystems = SDL_INIT_VIDEO | SDL_INIT_TIMER;

// SDL runs on its offscreen driver.
bool Headless() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "offscreen") == 0;
}

struct Bound {
  HWindow window;
  SDL_Window* sdl;  // null for test bindings
  float scale;      // drawable pixels per window point
};

class SdlDesktop final : public IWinBackend {
 public:
  bool Create(HWindow window, const WinCreateInfo& info) override;
  void Destroy(HWindow window) override;
  void Poll() override;
  void Wait(uint32_t ms) override;
  void Warp(int32_t x, int32_t y) override;
  void SetRelative(bool on) override;
  void ShowCursor(bool shown) override;
  bool ShowBitmap(HWindow window, const void* bits, int32_t width, int32_t height) override;
  bool SetTimer(HWindow window, uintptr_t id, uint32_t ms) override;
  void KillTimer(HWindow window, uintptr_t id) override;
  void Restore(HWindow window) override;
  void Maximize(HWindow window) override;
  void Minimize(HWindow window) override;
  void Move(HWindow window, int32_t x, int32_t y) override;
  void SetTitle(HWindow window, const char* title) override;
  bool ScreenSize(HWindow window, int32_t* width, int32_t* height) override;
  void Show(HWindow window, unsigned show) override;
  const WinLayout* Layout() override { return &layout; }
  void Wake() override;
  void SetTextInput(bool on) override;
  int MessageBox(HWindow owner, const WinBoxInfo& info) override;
  char* GetClipboardText() override;
  bool SetClipboardText(const char* utf8) override;
  void* Native(HWindow window) override;
  bool WorkArea(WinRect* work) override;
  bool DisplayRects(int32_t display, WinRect* bounds, WinRect* work) override;
  int32_t WindowDisplay(HWindow window) override;
  bool Borders(HWindow window, WinRect* borders) override;
  void SetStyle(HWindow window, unsigned style) override;
  void SetBounds(HWindow window, int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool SetFullscreen(HWindow window, bool on, int32_t width, int32_t height,
                     int32_t refresh) override;
  void SetGrab(HWindow window, bool on) override;
  void SetCursorImage(HWindow window, const uint32_t* argb, int32_t width, int32_t height,
                      int32_t hotX, int32_t hotY) override;

  void BuildLayout();
  void ApplyTextInput();
  bool Start();
  void Stop();
  bool OnOwner() const { return started && pthread_equal(owner, pthread_self()); }

  std::atomic<bool> started{false};  // read by posting threads (Wake)
  bool offscreen = false;
  bool inPump = false;  // text input is joined until the pump's end
  pthread_t owner{};
  std::atomic<uint32_t> userEvent{0};
  WinLayout layout = *WinLayoutUs();
  std::unordered_map<uint32_t, Bound> bound;  // SDL window id -> window
  struct Timer {
    HWindow window;
    uintptr_t id;
    SDL_TimerID sdl;
  };
  std::vector<Timer> timers;
  std::mutex timerLock;  // timers fire on SDL's timer thread
  SDL_Cursor* cursor = nullptr;  // the device window's (colour or invisible) cursor
};

SdlDesktop& D() {
  static SdlDesktop* d = new SdlDesktop;  // lives to the end of the process
  return *d;
}

void AssertOwner() {
#ifndef NDEBUG
  ASSERTMSG(!D().started || D().OnOwner(), "SDL video used from its owner thread");
#endif
}

Bound* FindBound(uint32_t sdlId) {
  auto it = D().bound.find(sdlId);
  return it == D().bound.end() ? nullptr : &it->second;
}

Bound* FindBound(HWindow window) {
  for (auto& [id, b] : D().bound)
    if (b.window == window) return &b;
  return nullptr;
}

// --- scan codes: SDL (USB usage) -> set 1

struct ScanEntry {
  uint16_t sdl;
  uint8_t scan;
  bool extended;
};
constexpr ScanEntry kScan[] = {
    {SDL_SCANCODE_A, 0x1E, false},          {SDL_SCANCODE_B, 0x30, false},
    {SDL_SCANCODE_C, 0x2E, false},          {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_E, 0x12, false},          {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false},          {SDL_SCANCODE_H, 0x23, false},
    {SDL_SCANCODE_I, 0x17, false},          {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},          {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_M, 0x32, false},          {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_O, 0x18, false},          {SDL_SCANCODE_P, 0x19, false},
    {SDL_SCANCODE_Q, 0x10, false},          {SDL_SCANCODE_R, 0x13, false},
    {SDL_SCANCODE_S, 0x1F, false},          {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_U, 0x16, false},          {SDL_SCANCODE_V, 0x2F, false},
    {SDL_SCANCODE_W, 0x11, false},          {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_Y, 0x15, false},          {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_1, 0x02, false},          {SDL_SCANCODE_2, 0x03, false},
    {SDL_SCANCODE_3, 0x04, false},          {SDL_SCANCODE_4, 0x05, false},
    {SDL_SCANCODE_5, 0x06, false},          {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false},          {SDL_SCANCODE_8, 0x09, false},
    {SDL_SCANCODE_9, 0x0A, false},          {SDL_SCANCODE_0, 0x0B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false},     {SDL_SCANCODE_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false},  {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, 0x39, false},      {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},     {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_BACKSLASH, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, 0x2B, false},  {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false}, {SDL_SCANCODE_GRAVE, 0x29, false},
    {SDL_SCANCODE_COMMA, 0x33, false},      {SDL_SCANCODE_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, 0x35, false},      {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false},         {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false},         {SDL_SCANCODE_F4, 0x3E, false},
    {SDL_SCANCODE_F5, 0x3F, false},         {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false},         {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false},         {SDL_SCANCODE_F10, 0x44, false},
    {SDL_SCANCODE_F11, 0x57, false},        {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_PAUSE, 0x45, false},      {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, 0x47, true},        {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_DELETE, 0x53, true},      {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true},    {SDL_SCANCODE_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, 0x4B, true},        {SDL_SCANCODE_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, 0x48, true},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true},   {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false},   {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},    {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_KP_2, 0x50, false},       {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_KP_4, 0x4B, false},       {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x4D, false},       {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_KP_8, 0x48, false},       {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_KP_0, 0x52, false},       {SDL_SCANCODE_KP_PERIOD, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false}, {SDL_SCANCODE_APPLICATION, 0x5D, true},
    {SDL_SCANCODE_LCTRL, 0x1D, false},      {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, 0x38, false},       {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RCTRL, 0x1D, true},       {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, 0x38, true},        {SDL_SCANCODE_RGUI, 0x5C, true},
    {SDL_SCANCODE_LANG1, 0x72, false},      {SDL_SCANCODE_LANG2, 0x71, false},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, false},
};

// The virtual key of an extended key (the same on every layout).
uint32_t ExtendedVk(uint32_t scan) {
  switch (scan) {
    case 0x1C: return VK_RETURN;
    case 0x1D: return VK_CONTROL;
    case 0x35: return VK_DIVIDE;
    case 0x37: return VK_SNAPSHOT;
    case 0x38: return VK_MENU;
    case 0x45: return VK_NUMLOCK;
    case 0x5B: return VK_LWIN;
    case 0x5C: return VK_RWIN;
    case 0x5D: return VK_APPS;
    default: return WinMapVirtualKey(scan, MAPVK_VSC_TO_VK, WinLayoutUs());
  }
}

// The virtual key of a key press on the current layout.
uint32_t VkOf(uint32_t sdlScancode, uint32_t scan, bool extended, uint16_t mod) {
  if (sdlScancode == SDL_SCANCODE_PAUSE) return VK_PAUSE;
  if (extended) return ExtendedVk(scan);
  if (sdlScancode >= SDL_SCANCODE_KP_1 && sdlScancode <= SDL_SCANCODE_KP_0 && (mod & KMOD_NUM))
    return sdlScancode == SDL_SCANCODE_KP_0 ? VK_NUMPAD0 : VK_NUMPAD0 + 1 + (sdlScancode - SDL_SCANCODE_KP_1);
  if (sdlScancode == SDL_SCANCODE_KP_PERIOD && (mod & KMOD_NUM)) return VK_DECIMAL;
  return WinMapVirtualKey(scan, MAPVK_VSC_TO_VK, D().Layout());
}

// The virtual key an SDL key code names (letters upper-cased), 0 for none.
uint32_t VkOfKeycode(SDL_Keycode key) {
  if (key >= 'a' && key <= 'z') return uint32_t(key - 'a' + 'A');
  if (key >= '0' && key <= '9') return uint32_t(key);
  switch (key) {
    case ';': return VK_OEM_1;
    case '=': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '-': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    case '/': return VK_OEM_2;
    case '`': return VK_OEM_3;
    case '[': return VK_OEM_4;
    case '\\': return VK_OEM_5;
    case ']': return VK_OEM_6;
    case '\'': return VK_OEM_7;
    default: return 0;
  }
}

int32_t Scaled(int32_t v, float scale) { return int32_t(float(v) * scale); }

// Our event type's code asking to bring the windows to the front (timers and
// wakes use code 0).
constexpr int32_t kRaiseCode = 1;

// A later copy of the program asked (single instance): on the listener's
// thread, so the request goes to the owner as an event.
void RequestRaise();

uint32_t Timeout(uint32_t interval, void* param) {
  auto packed = reinterpret_cast<uintptr_t>(param);
  SDL_Event e{};
  e.type = D().userEvent;
  e.user.data1 = reinterpret_cast<void*>(packed);
  SDL_PushEvent(&e);
  return interval;
}

}  // namespace

// --- the back end

bool SdlDesktop::Start() {
  if (started) return OnOwner();
  // Without a display (and in tests) the offscreen driver, chosen explicitly.
  if (offscreen)
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  else if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // Plain windows show their bitmaps through a software surface; a renderer
  // behind the window surface would load a whole graphics stack for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Pre-edit text of any length arrives whole (else it is cut at 31 bytes);
  // input methods keep sending it as editing events (internal editing off).
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // SDL turns SIGINT and SIGTERM into its quit event; closing the last window
  // must not make one too (that close is already the window's own event).
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A reference of the layer's own: SDL counts the starts of each subsystem,
  // so video that another part of the program holds (the graphics stand-in)
  // outlives the layer's last window.
  if (SDL_InitSubSystem(kSubsystems) != 0) {
    LogMsgA(2, "SDL video failed to start: %s", SDL_GetError());
    return false;
  }
  started = true;
  owner = pthread_self();
  if (!userEvent) {
    uint32_t type = SDL_RegisterEvents(1);  // numbers are never given back: one for the process
    if (type != uint32_t(-1)) userEvent = type;
  }
  ApplyTextInput();
  BuildLayout();
  return true;
}

void SdlDesktop::Stop() {
  if (!started) return;
  if (cursor) SDL_FreeCursor(cursor);
  cursor = nullptr;
  {
    std::lock_guard<std::mutex> lock(timerLock);
    for (Timer& t : timers) SDL_RemoveTimer(t.sdl);
    timers.clear();
  }
  // Only the layer's own reference: SDL quits a subsystem when its last
  // holder lets it go.
  SDL_QuitSubSystem(kSubsystems);
  // SDL frees a thread's own data only at its full quit, which no holder makes
  // now: once video is down, the owner thread's goes here (the thread may end).
  // While another holder keeps video, it stays: it holds the thread's current
  // GL window, which that holder's presents need.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_TLSCleanup();
  started = false;
}

void SdlDesktop::ApplyTextInput() {
  if (!OnOwner()) return;
  bool on = WinGetTextInput();
  if (on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  // Stopped, SDL hands no key to the input method and sends no text (text
  // still queued is dropped).
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

void SdlDesktop::SetTextInput(bool) {
  // SDL's text input belongs to its video thread: another thread wakes it, and
  // its next pump applies the layer's state.
  if (OnOwner())
    ApplyTextInput();
  else
    Wake();
}

void SdlDesktop::BuildLayout() {
  const WinLayout& us = *WinLayoutUs();
  layout = us;
  for (uint32_t scan = 1; scan < 128; ++scan) {
    uint32_t usVk = WinLayoutUs()->scanToVk[scan];
    if (!usVk) continue;
    SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
    for (const ScanEntry& e : kScan)
      if (e.scan == scan && !e.extended) {
        sc = SDL_Scancode(e.sdl);
        break;
      }
    if (sc == SDL_SCANCODE_UNKNOWN) continue;
    SDL_Keycode key = SDL_GetKeyFromScancode(sc);
    if (!(key & SDLK_SCANCODE_MASK) && key >= 32 && key != 127 &&
        sc != SDL_SCANCODE_SPACE && (sc < SDL_SCANCODE_KP_DIVIDE || sc > SDL_SCANCODE_KP_PERIOD)) {
      uint32_t vk = VkOfKeycode(key);
      if (!vk) vk = usVk;  // a character of its own: keep the position's key
      layout.scanToVk[scan] = uint8_t(vk);
      uint32_t c = uint32_t(key);
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      layout.vkToChar[vk] = c;
      // SDL names only the key's own character; its Shift character is the US
      // key's where the key bears the US character, the digit on the digit
      // row, the upper case of a letter, and else unknown.
      uint32_t shifted = 0;
      if (c >= 'A' && c <= 'Z')
        shifted = c;
      else if (c == us.vkToChar[usVk])
        shifted = us.vkToShiftChar[usVk];
      else if (scan >= 0x02 && scan <= 0x0B)
        shifted = scan == 0x0B ? '0' : '1' + (scan - 0x02);
      else if (WinCharUpper(c) != c)
        shifted = WinCharUpper(c);
      layout.vkToShiftChar[vk] = shifted;
    }
  }
}

bool SdlDesktop::Create(HWindow window, const WinCreateInfo& info) {
  if (!Start()) return false;
  char title[1024] = {};
  unsigned n = 0;
  for (const wchar* p = info.title; p && *p && n + 4 < sizeof(title); ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      title[n++] = char(c);
    } else if (c < 0x800) {
      title[n++] = char(0xC0 | c >> 6);
      title[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      title[n++] = char(0xE0 | c >> 12);
      title[n++] = char(0x80 | (c >> 6 & 0x3F));
      title[n++] = char(0x80 | (c & 0x3F));
    } else {
      title[n++] = char(0xF0 | c >> 18);
      title[n++] = char(0x80 | (c >> 12 & 0x3F));
      title[n++] = char(0x80 | (c >> 6 & 0x3F));
      title[n++] = char(0x80 | (c & 0x3F));
    }
  }
  uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI | (info.resizable ? SDL_WINDOW_RESIZABLE : 0);
  if (info.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (info.opengl) flags |= SDL_WINDOW_OPENGL;
  int x = info.placed ? info.x : int(SDL_WINDOWPOS_UNDEFINED);
  int y = info.placed ? info.y : int(SDL_WINDOWPOS_UNDEFINED);
  SDL_Window* sdl = SDL_CreateWindow(title, x, y, info.width, info.height, flags);
  if (!sdl) {
    LogMsgA(2, "SDL window not created: %s", SDL_GetError());
    if (bound.empty()) Stop();
    return false;
  }
  int w = 0, pw = 0, h = 0, ph = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  SDL_GetWindowSizeInPixels(sdl, &pw, &ph);
  bound[SDL_GetWindowID(sdl)] = {window, sdl, w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f};
  return true;
}

void SdlDesktop::Destroy(HWindow window) {
  AssertOwner();
  ImeSdlForgetWindow(window);
  for (auto it = bound.begin(); it != bound.end(); ++it) {
    if (it->second.window != window) continue;
    if (it->second.sdl) SDL_DestroyWindow(it->second.sdl);
    bound.erase(it);
    break;
  }
  bool any = false;
  for (auto& [id, b] : bound)
    if (b.sdl) any = true;
  if (!any) Stop();  // the last window: SDL video may start on another thread later
}

void SdlDesktop::Poll() {
  if (!OnOwner()) return;
  ApplyTextInput();
  // A test's input script (inert unless KRZ_INPUT_SCRIPT names one) speaks to
  // the newest window, the one a person would be looking at.
  uint32_t newest = 0;
  for (const auto& [id, b] : bound)
    if (b.sdl) newest = std::max(newest, id);
  InputScriptPump(newest);
  SDL_Event e;
  inPump = true;
  while (SDL_PollEvent(&e)) WinSdlHandleEvent(e);
  inPump = false;
  ImeSdlFlush(true);  // text input of this pump, joined
}

void SdlDesktop::Wait(uint32_t ms) {
  if (OnOwner())
    SDL_WaitEventTimeout(nullptr, int(ms));
  else
    SDL_Delay(ms);
}

void SdlDesktop::Warp(int32_t x, int32_t y) {
  if (!OnOwner()) return;
  HWindow focus = WinGetFocus();
  Bound* b = focus ? FindBound(focus) : nullptr;
  WinPoint origin{0, 0};
  if (!b || !b->sdl || !WinGetOrigin(focus, &origin)) return;
  SDL_WarpMouseInWindow(b->sdl, int(float(x - origin.x) / b->scale),
                        int(float(y - origin.y) / b->scale));
}

void SdlDesktop::SetRelative(bool on) {
  if (OnOwner()) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void SdlDesktop::ShowCursor(bool shown) {
  if (OnOwner()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlDesktop::ShowBitmap(HWindow window, const void* bits, int32_t width, int32_t height) {
  AssertOwner();
  Bound* b = FindBound(window);
  if (!b || !b->sdl) return false;
  SDL_Surface* target = SDL_GetWindowSurface(b->sdl);
  if (!target) return false;
  size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  // Bottom-up rows to top-down.
  std::vector<uint8_t> rows(stride * size_t(height));
  const auto* src = static_cast<const uint8_t*>(bits);
  for (int32_t y = 0; y < height; ++y)
    memcpy(rows.data() + size_t(y) * stride, src + size_t(height - 1 - y) * stride, stride);
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(rows.data(), width, height, 24,
                                                          int(stride), SDL_PIXELFORMAT_BGR24);
  if (!image) return false;
  bool ok = SDL_BlitSurface(image, nullptr, target, nullptr) == 0 &&
            SDL_UpdateWindowSurface(b->sdl) == 0;
  SDL_FreeSurface(image);
  return ok;
}

bool SdlDesktop::SetTimer(HWindow window, uintptr_t id, uint32_t ms) {
  AssertOwner();
  Bound* b = FindBound(window);
  if (!b) return false;
  KillTimer(window, id);
  // The SDL timer only pushes an event naming the window and the timer; the
  // pump turns it into WM_TIMER.
  static_assert(sizeof(uintptr_t) == 8);
  uint32_t sdlId = 0;
  for (auto& [key, value] : bound)
    if (value.window == window) sdlId = key;
  auto packed = uintptr_t(sdlId) << 32 | (id & 0xFFFFFFFF);
  SDL_TimerID t = SDL_AddTimer(ms ? ms : 1, Timeout, reinterpret_cast<void*>(packed));
  if (!t) return false;
  std::lock_guard<std::mutex> lock(timerLock);
  timers.push_back({window, id, t});
  return true;
}

void SdlDesktop::KillTimer(HWindow window, uintptr_t id) {
  std::lock_guard<std::mutex> lock(timerLock);
  for (size_t i = 0; i < timers.size(); ++i) {
    if (timers[i].window == window && timers[i].id == id) {
      SDL_RemoveTimer(timers[i].sdl);
      timers.erase(timers.begin() + ptrdiff_t(i));
      return;
    }
  }
}

void SdlDesktop::Wake() {
  // An event of our own type naming no window: it only ends the owner's wait.
  if (!started || !userEvent) return;
  SDL_Event e{};
  e.type = userEvent;
  SDL_PushEvent(&e);
}

void SdlDesktop::Restore(HWindow window) {
  if (Bound* b = FindBound(window); b && b->sdl) SDL_RestoreWindow(b->sdl);
}

void SdlDesktop::Maximize(HWindow window) {
  if (Bound* b = FindBound(window); b && b->sdl) SDL_MaximizeWindow(b->sdl);
}

void SdlDesktop::Minimize(HWindow window) {
  if (Bound* b = FindBound(window); b && b->sdl) SDL_MinimizeWindow(b->sdl);
}

void SdlDesktop::Move(HWindow window, int32_t x, int32_t y) {
  AssertOwner();
  // The layer counts drawable pixels; SDL places windows in points.
  if (Bound* b = FindBound(window); b && b->sdl)
    SDL_SetWindowPosition(b->sdl, int(float(x) / b->scale), int(float(y) / b->scale));
}

void SdlDesktop::SetTitle(HWindow window, const char* title) {
  AssertOwner();
  if (Bound* b = FindBound(window); b && b->sdl) SDL_SetWindowTitle(b->sdl, title);
}

bool SdlDesktop::ScreenSize(HWindow window, int32_t* width, int32_t* height) {
  AssertOwner();
  Bound* b = FindBound(window);
  SDL_Rect bounds;
  if (!b || !b->sdl || SDL_GetDisplayBounds(0, &bounds) != 0) return false;
  *width = Scaled(bounds.w, b->scale);
  *height = Scaled(bounds.h, b->scale);
  return true;
}

void SdlDesktop::Show(HWindow window, unsigned show) {
  Bound* b = FindBound(window);
  if (!b || !b->sdl) return;
  if (show == SW_HIDE) {
    SDL_HideWindow(b->sdl);
  } else {
    SDL_ShowWindow(b->sdl);
    if (show == SW_SHOWMINIMIZED) SDL_MinimizeWindow(b->sdl);
  }
}

// --- device windows

void* SdlDesktop::Native(HWindow window) {
  Bound* b = FindBound(window);
  return b ? b->sdl : nullptr;
}

bool SdlDesktop::WorkArea(WinRect* work) {
  WinRect bounds;
  return DisplayRects(0, &bounds, work);
}

bool SdlDesktop::DisplayRects(int32_t display, WinRect* bounds, WinRect* work) {
  // The offscreen driver's display is made up: headless callers use their own
  // settings instead.
  if (!OnOwner() || Headless()) return false;
  SDL_Rect b, w;
  if (SDL_GetDisplayBounds(display, &b) != 0) return false;
  if (SDL_GetDisplayUsableBounds(display, &w) != 0) w = b;
  // Points to pixels with the scale of the first window (1 without one).
  float scale = 1.0f;
  for (auto& [id, bound] : this->bound)
    if (bound.sdl) {
      scale = bound.scale;
      break;
    }
  *bounds = {Scaled(b.x, scale), Scaled(b.y, scale), Scaled(b.x + b.w, scale),
             Scaled(b.y + b.h, scale)};
  *work = {Scaled(w.x, scale), Scaled(w.y, scale), Scaled(w.x + w.w, scale),
           Scaled(w.y + w.h, scale)};
  return true;
}

int32_t SdlDesktop::WindowDisplay(HWindow window) {
  Bound* b = FindBound(window);
  if (!b || !b->sdl || Headless()) return -1;
  return SDL_GetWindowDisplayIndex(b->sdl);
}

bool SdlDesktop::Borders(HWindow window, WinRect* borders) {
  AssertOwner();
  Bound* b = FindBound(window);
  int top = 0, left = 0, bottom = 0, right = 0;
  // Unsupported, or (X11) not yet mapped: zeros.
  if (!b || !b->sdl || SDL_GetWindowBordersSize(b->sdl, &top, &left, &bottom, &right) != 0)
    return false;
  *borders = {Scaled(left, b->scale), Scaled(top, b->scale), Scaled(right, b->scale),
              Scaled(bottom, b->scale)};
  return true;
}

void SdlDesktop::SetStyle(HWindow window, unsigned style) {
  AssertOwner();
  Bound* b = FindBound(window);
  if (!b || !b->sdl) return;
  bool framed = style == WIN_STYLE_OVERLAPPED;
  SDL_SetWindowBordered(b->sdl, framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(b->sdl, framed ? SDL_TRUE : SDL_FALSE);
}

void SdlDesktop::SetBounds(HWindow window, int32_t x, int32_t y, int32_t width, int32_t height) {
  AssertOwner();
  // SDL places and sizes the client area, in points.
  Bound* b = FindBound(window);
  if (!b || !b->sdl) return;
  SDL_SetWindowPosition(b->sdl, int(float(x) / b->scale), int(float(y) / b->scale));
  SDL_SetWindowSize(b->sdl, std::max(1, int(float(width) / b->scale)),
                    std::max(1, int(float(height) / b->scale)));
}

bool SdlDesktop::SetFullscreen(HWindow window, bool on, int32_t width, int32_t height,
                               int32_t refresh) {
  AssertOwner();
  Bound* b = FindBound(window);
  if (!b || !b->sdl) return false;
  if (offscreen || !WinDisplayPresent()) return true;  // no display to switch
  if (!on) return SDL_SetWindowFullscreen(b->sdl, 0) == 0;
  SDL_DisplayMode mode{};
  mode.w = width;
  mode.h = height;
  mode.refresh_rate = refresh;
  return SDL_SetWindowDisplayMode(b->sdl, &mode) == 0 &&
         SDL_SetWindowFullscreen(b->sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

void SdlDesktop::SetGrab(HWindow window, bool on) {
  AssertOwner();
  if (Bound* b = FindBound(window); b && b->sdl)
    SDL_SetWindowMouseGrab(b->sdl, on ? SDL_TRUE : SDL_FALSE);
}

void SdlDesktop::SetCursorImage(HWindow window, const uint32_t* argb, int32_t width,
                                int32_t height, int32_t hotX, int32_t hotY) {
  AssertOwner();
  if (!FindBound(window) || !started) return;
  // The invisible cursor is a fully transparent colour cursor.
  std::vector<uint32_t> clear;
  if (!argb) {
    width = height = 32;
    clear.assign(32 * 32, 0);
    argb = clear.data();
    hotX = hotY = 0;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(argb), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_Cursor* made = SDL_CreateColorCursor(surface, hotX, hotY);
  SDL_FreeSurface(surface);
  if (!made) {
    // Drivers without a pointer (offscreen) have no cursors: said once.
    static bool told = false;
    if (!told) LogMsgA(2, "SDL cursor not created: %s", SDL_GetError());
    told = true;
    return;
  }
  SDL_SetCursor(made);
  if (cursor) SDL_FreeCursor(cursor);
  cursor = made;
}

// --- events

bool WinSdlScanCode(uint32_t sdlScancode, uint32_t* scan, bool* extended) {
  for (const ScanEntry& e : kScan) {
    if (e.sdl == sdlScancode) {
      *scan = e.scan;
      *extended = e.extended;
      return true;
    }
  }
  return false;
}

void WinSdlHandleEvent(const SDL_Event& e) {
  SdlDesktop& d = D();
  if (e.type != SDL_TEXTINPUT && e.type != SDL_TEXTEDITING && e.type != SDL_TEXTEDITING_EXT)
    ImeSdlFlush(true);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Bound* b = FindBound(e.key.windowID);
      uint32_t scan;
      bool extended;
      if (!b || !WinSdlScanCode(e.key.keysym.scancode, &scan, &extended)) return;
      uint32_t vk = VkOf(e.key.keysym.scancode, scan, extended, e.key.keysym.mod);
      if (e.type == SDL_KEYDOWN) ImeSdlKeyDown();
      WinInputKey(b->window, scan, extended, vk, e.type == SDL_KEYDOWN, e.key.repeat != 0);
      return;
    }
    case SDL_TEXTINPUT:
      if (Bound* b = FindBound(e.text.windowID)) ImeSdlText(b->window, e.text.text);
      if (!d.inPump) ImeSdlFlush(true);  // an event handed in alone is a run of its own
      return;
    case SDL_TEXTEDITING:
      if (Bound* b = FindBound(e.edit.windowID))
        ImeSdlEditing(b->window, e.edit.text, e.edit.start, e.edit.length);
      return;
    case SDL_TEXTEDITING_EXT:
      // The long form's text is the receiver's to free.
      if (Bound* b = FindBound(e.editExt.windowID))
        ImeSdlEditing(b->window, e.editExt.text, e.editExt.start, e.editExt.length);
      SDL_free(e.editExt.text);
      return;
    case SDL_MOUSEMOTION: {
      Bound* b = FindBound(e.motion.windowID);
      if (!b) return;
      if (WinGetRelativeMouse())
        WinInputMouseRelative(b->window, Scaled(e.motion.xrel, b->scale), Scaled(e.motion.yrel, b->scale));
      else
        WinInputMouseMove(b->window, Scaled(e.motion.x, b->scale), Scaled(e.motion.y, b->scale));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Bound* b = FindBound(e.button.windowID);
      if (!b) return;
      static constexpr int kButton[6] = {-1, 0, 1, 2, 3, 4};
      if (e.button.button < 1 || e.button.button > 5) return;
      if (!WinGetRelativeMouse())
        WinInputMouseMove(b->window, Scaled(e.button.x, b->scale), Scaled(e.button.y, b->scale));
      WinInputButton(b->window, unsigned(kButton[e.button.button]), e.type == SDL_MOUSEBUTTONDOWN,
                     e.button.clicks);
      return;
    }
    case SDL_MOUSEWHEEL: {
      Bound* b = FindBound(e.wheel.windowID);
      if (!b) return;
      int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      WinInputWheel(b->window, notches);
      return;
    }
    case SDL_QUIT: {
      // A termination request (SIGINT, SIGTERM, the session ending; closing
      // the last window is not one, see Start): every window is asked to
      // close, as its close box asks, so the program ends its own way rather
      // than ignoring the request.
      std::vector<HWindow> windows;
      for (const auto& entry : d.bound) windows.push_back(entry.second.window);
      for (HWindow w : windows) WinInputClose(w);
      return;
    }
    case SDL_WINDOWEVENT: {
      Bound* b = FindBound(e.window.windowID);
      if (!b) return;
      HWindow w = b->window;
      SDL_Window* sdl = b->sdl;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          WinInputFocus(w, true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          WinInputFocus(w, false);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          int pw = Scaled(e.window.data1, b->scale), ph = Scaled(e.window.data2, b->scale);
          if (sdl) SDL_GetWindowSizeInPixels(sdl, &pw, &ph);
          bool maximized = sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED);
          WinInputSize(w, pw, ph, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
          break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
          WinInputSize(w, 0, 0, SIZE_MINIMIZED);
          break;
        case SDL_WINDOWEVENT_MAXIMIZED:
          WinInputMaximized(w);
          break;
        case SDL_WINDOWEVENT_RESTORED: {
          WinRect r{};
          WinGetClientRect(w, &r);
          WinInputSize(w, r.right, r.bottom, SIZE_RESTORED);
          break;
        }
        case SDL_WINDOWEVENT_MOVED:
          WinInputMoved(w, Scaled(e.window.data1, b->scale), Scaled(e.window.data2, b->scale));
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          WinInputExposed(w);
          break;
        case SDL_WINDOWEVENT_CLOSE:
          WinInputClose(w);
          break;
        case SDL_WINDOWEVENT_LEAVE:
          WinInputMouseLeave(w);
          break;
        default:
          break;
      }
      return;
    }
    case SDL_DISPLAYEVENT:
      // SDL 2 reports displays connected and disconnected; a change of the
      // desktop's mode has no event of its own.
      if (e.display.event == SDL_DISPLAYEVENT_CONNECTED ||
          e.display.event == SDL_DISPLAYEVENT_DISCONNECTED) {
        SDL_DisplayMode mode{};
        SDL_GetDesktopDisplayMode(0, &mode);
        int bits = mode.format ? int(SDL_BITSPERPIXEL(mode.format)) : 32;
        WinInputDisplayChange(bits, mode.w, mode.h);
      }
      return;
    case SDL_KEYMAPCHANGED:
      if (d.started) d.BuildLayout();
      return;
    default:
      if (d.userEvent && e.type == d.userEvent && e.user.code == kRaiseCode) {
        // By the layer's own record of each window (restoring one tells its
        // procedure); windows not shown stay as they are.
        std::vector<std::pair<HWindow, SDL_Window*>> shown;
        for (auto& [id, b] : d.bound)
          if (b.sdl && !(SDL_GetWindowFlags(b.sdl) & SDL_WINDOW_HIDDEN)) shown.push_back({b.window, b.sdl});
        for (auto& [window, sdl] : shown) {
          if (WinIsMinimized(window)) WinRestore(window);
          SDL_RaiseWindow(sdl);
        }
        return;
      }
      if (d.userEvent && e.type == d.userEvent) {
        auto packed = reinterpret_cast<uintptr_t>(e.user.data1);
        if (Bound* b = FindBound(uint32_t(packed >> 32))) WinInputTimer(b->window, packed & 0xFFFFFFFF);
      }
      return;
  }
}

namespace {
void RequestRaise() {
  SdlDesktop& d = D();
  if (!d.started || !d.userEvent) return;
  SDL_Event e{};
  e.type = d.userEvent;
  e.user.code = kRaiseCode;
  SDL_PushEvent(&e);
}
}  // namespace

void WinSdlInstall() {
  OsSingleInstanceSetRaiseProc(RequestRaise);
  WinSetBackend(&D());
  ImeSystemSet(ImeSdlSystem());
}

void WinSdlUseOffscreen() { D().offscreen = true; }

bool WinSdlIsStarted() { return D().started; }

int SdlDesktop::MessageBox(HWindow owner, const WinBoxInfo& info) {
  // The offscreen driver shows nothing; without a display there is no desktop.
  if (offscreen) return -1;
  if (!WinDisplayPresent()) return -1;
  // The window table belongs to the owner thread; other threads get no parent.
  SDL_Window* parent = nullptr;
  if (owner && OnOwner())
    if (Bound* b = FindBound(owner)) parent = b->sdl;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (unsigned i = 0; i < info.buttonCount; ++i) {
    uint32_t flags = 0;
    if (info.buttons[i].id == info.defaultId) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (info.buttons[i].id == info.escapeId) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back({flags, info.buttons[i].id, info.buttons[i].text});
  }
  uint32_t flags = info.icon == WinBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : info.icon == WinBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                      : SDL_MESSAGEBOX_INFORMATION;
  SDL_MessageBoxData data = {flags, parent, info.caption, info.text, int(buttons.size()),
                             buttons.data(), nullptr};
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) {
    LogMsgA(2, "SDL message box not shown: %s", SDL_GetError());
    return -1;
  }
  // Closed without a button: the Escape button's answer.
  return chosen < 0 ? info.escapeId : chosen;
}

char* SdlDesktop::GetClipboardText() {
  // SDL's clipboard needs its video, on its own thread.
  if (!OnOwner()) return nullptr;
  char* text = SDL_GetClipboardText();
  if (!text) return nullptr;
  char* copy = nullptr;
  if (*text) copy = static_cast<char*>(MemAllocCopy(text, strlen(text) + 1, 0, __FILE__, __LINE__));
  SDL_free(text);
  return copy;
}

bool SdlDesktop::SetClipboardText(const char* utf8) {
  if (!OnOwner()) return false;
  if (SDL_SetClipboardText(utf8 ? utf8 : "") != 0) {
    LogMsgA(2, "SDL clipboard not set: %s", SDL_GetError());
    return false;
  }
  return true;
}

float WinSdlScale(HWindow window) {
  Bound* b = FindBound(window);
  return b && b->scale > 0 ? b->scale : 1.0f;
}

uint32_t WinSdlWindowId(HWindow window) {
  for (auto& [id, b] : D().bound)
    if (b.window == window && b.sdl) return id;
  return 0;
}

void WinSdlBindForTest(uint32_t sdlWindowId, HWindow window, float pixelScale) {
  D().bound[sdlWindowId] = {window, nullptr, pixelScale};
}

void WinSdlUnbindForTest(uint32_t sdlWindowId) { D().bound.erase(sdlWindowId); }
