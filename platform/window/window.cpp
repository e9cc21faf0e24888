// The window-message layer: window records, the per-thread message queues, the
// process-wide pointer, focus, capture and key state, and the software desktop.
//
// One lock guards the window table and the process-wide state; it is never held
// while a procedure runs. A window record is used outside the lock only by its
// owner thread, which alone destroys it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "platform/window/desktop.h"

namespace {

// Turns desktop events into messages for window procedures and keeps the state those procedures
// ask about. A back end reports events through the WinInput functions, which update the window
// record or the shared state and post to the queue of the thread owning the window. That thread
// takes messages with WinGetMessage, may add characters with WinTranslateMessage, and runs the
// procedure through WinDispatchMessage. Requests go the other way, from the Win functions to the
// current IWinBackend, which is the built-in software desktop until WinSetBackend installs
// another.
struct ThreadQueue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<WinMsg> msgs;
  // Changes as WinGetMessage hands out key messages, so it matches the message being handled and
  // not the keyboard at this moment. Apart from a reset it is used by the owning thread without
  // the lock.
  uint8_t keys[256] = {};  // synchronous key state: 0x80 down, 0x01 toggled
  pthread_t thread;
};

struct Window {
  uintptr_t id = 0;
  WinProc proc = nullptr;
  uintptr_t user = 0;
  // Shared with the owning thread's t_queue, so a thread that posts can keep the queue alive after
  // it has let go of the window table lock.
  std::shared_ptr<ThreadQueue> owner;
  int32_t width = 0, height = 0;
  int32_t originX = 0, originY = 0;  // client origin on the screen
  bool maximized = false;
  bool minimized = false;
  unsigned show = SW_SHOW;
  // Armed by WinTrackMouseLeave for a single WM_MOUSELEAVE, which disarms it again.
  bool leaveTracked = false;
  bool defMaximize = false;  // WinDefWindowProc saw SC_MAXIMIZE
  // The ids that are running, each at most once. Ticks of ids not listed here are dropped.
  std::vector<uintptr_t> timers;
  std::vector<uint8_t> bitmap;
  int32_t bitmapWidth = 0, bitmapHeight = 0;
  std::string title;  // UTF-8
  // Device windows.
  std::string className;
  unsigned style = WIN_STYLE_OVERLAPPED;
  bool fullscreen = false;
  bool grab = false;
  bool echoMove = false, echoSize = false;  // the driver's last bounds, not yet contradicted
  int32_t setX = 0, setY = 0, setWidth = 0, setHeight = 0;
  // Tells whether WinSetBounds was ever called, since zeros in the set fields could not show that.
  bool boundsSet = false;
  // An empty cursor image is a valid choice, the invisible cursor, so a separate flag records that
  // one was set at all.
  bool cursorSet = false;
  std::vector<uint32_t> cursor;  // empty: the invisible cursor
  int32_t cursorHotX = 0, cursorHotY = 0;
};

// A desktop without a screen: most requests succeed and do nothing, since the window records hold
// what callers read back. It makes no events of its own. A timer set here, for example, ticks only
// when WinInputTimer is called.
class SoftDesktop final : public IWinBackend {
 public:
  bool Create(HWindow, const WinCreateInfo&) override { return true; }
  void Destroy(HWindow) override {}
  void Poll() override {}
  void Wait(uint32_t) override {}
  void Warp(int32_t, int32_t) override {}
  void SetRelative(bool) override {}
  void ShowCursor(bool) override {}
  bool ShowBitmap(HWindow, const void*, int32_t, int32_t) override { return true; }
  bool SetTimer(HWindow, uintptr_t, uint32_t) override { return true; }
  void KillTimer(HWindow, uintptr_t) override {}
  void Restore(HWindow) override {}
  void Maximize(HWindow) override {}
  bool ScreenSize(HWindow, int32_t* width, int32_t* height) override {
    *width = screenWidth;
    *height = screenHeight;
    return true;
  }
  const WinLayout* Layout() override { return layout; }
  bool WorkArea(WinRect* work) override {
    std::lock_guard<std::mutex> lock(rectLock);
    *work = workArea;
    return true;
  }
  bool DisplayRects(int32_t display, WinRect* bounds, WinRect* work) override {
    if (display != 0) return false;
    std::lock_guard<std::mutex> lock(rectLock);
    *bounds = {0, 0, screenWidth, screenHeight};
    *work = workArea;
    return true;
  }
  bool Borders(HWindow, WinRect* out) override {
    std::lock_guard<std::mutex> lock(rectLock);
    *out = borders;
    return true;
  }
  const WinLayout* layout = WinLayoutUs();
  // Atomic because ScreenSize reads them without a lock, and WinSoftSetScreenSize writes them
  // under a different lock from the one DisplayRects holds.
  std::atomic<int32_t> screenWidth{1920}, screenHeight{1080};
  // Guards the two rectangles below, whose four fields must be read and written together.
  std::mutex rectLock;
  WinRect workArea{0, 0, 1920, 1040};
  WinRect borders{0, 0, 0, 0};
};

// The plain fields are guarded by lock, while the key states and the text-input flag are atomics
// read without it. The backend pointer is also read without the lock, which works because it may
// change only while there are no windows.
struct State {
  std::mutex lock;
  std::unordered_map<uintptr_t, Window*> windows;
  // Ids count up and are not handed out again, so a handle kept after its window is gone finds no
  // record. They start at 1 because 0 is the null handle.
  uintptr_t nextId = 1;
  uintptr_t focus = 0;
  uintptr_t capture = 0;
  WinPoint cursor{0, 0};
  // Carried in the high word of each WM_MOUSEMOVE's wParam, so a receiver can tell which warp a
  // position was measured after. It wraps from 65535 to 0.
  uint16_t warpSerial = 0;  // advanced by every warp
  // Goes down with each hide and up with each show; the pointer is visible while it is 0 or more.
  int showCount = 0;
  bool relative = false;
  // Text arrives apart from the key that produced it. WinInputText gives its WM_CHAR messages this
  // value, so they carry the scan code of the latest key down.
  uint32_t lastKeyLParam = 0;
  SoftDesktop soft;
  IWinBackend* backend = &soft;
  std::atomic<uint8_t> asyncKeys[256] = {};
  std::atomic<bool> textInput{true};
};
State& S() {
  static State* s = new State;  // lives to the end of the process
  return *s;
}

thread_local std::shared_ptr<ThreadQueue> t_queue;

// Creates the calling thread's queue on first use. Code that copies t_queue itself has to call
// this first, as the pointer is null until then.
ThreadQueue& MyQueue() {
  if (!t_queue) {
    t_queue = std::make_shared<ThreadQueue>();
    t_queue->thread = pthread_self();
  }
  return *t_queue;
}

// A handle is the id cast to a pointer, not the address of a record. It must not be dereferenced,
// and a stale one is merely a key that is not in the table.
uintptr_t IdOf(HWindow w) { return reinterpret_cast<uintptr_t>(w); }
HWindow HandleOf(uintptr_t id) { return reinterpret_cast<HWindow>(id); }

// The record of a window (lock held).
Window* FindLocked(HWindow w) {
  auto it = S().windows.find(IdOf(w));
  return it == S().windows.end() ? nullptr : it->second;
}
// The record of one of the calling thread's windows (records of this thread are
// destroyed only by this thread, so the pointer stays valid until it does).
Window* Mine(HWindow w) {
  std::lock_guard<std::mutex> lock(S().lock);
  Window* r = FindLocked(w);
  return r && r->owner.get() == t_queue.get() ? r : nullptr;
}

// Each coordinate keeps its low 16 bits, x below and y above: 10,-12 packs to 0xFFF4000A. Going
// through int32_t extends the sign to 64 bits, so readers that take signed halves get -12 back.
intptr_t PackPoint(int32_t x, int32_t y) {
  return intptr_t(int32_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16));
}

bool PostTo(const std::shared_ptr<ThreadQueue>& q, const WinMsg& m) {
  {
    std::lock_guard<std::mutex> lock(q->lock);
    // Moves in a row merge into the latest, as the pointer is one position
    // (moves of different warps stay apart: each is measured from its own).
    if (m.message == WM_MOUSEMOVE && !q->msgs.empty() && q->msgs.back().message == WM_MOUSEMOVE &&
        q->msgs.back().window == m.window && q->msgs.back().wParam == m.wParam)
      q->msgs.back() = m;
    else
      q->msgs.push_back(m);
  }
  // Notified after the queue lock is released, so that the woken thread does not run straight into
  // it.
  q->posted.notify_all();
  return true;
}

void SetAsync(uint32_t vk, bool down) {
  S().asyncKeys[vk & 0xFF].store(down ? 0x80 : 0, std::memory_order_relaxed);
}

// The generic and side-specific virtual keys of a modifier.
void SetAsyncKey(uint32_t vk, bool extended, bool down) {
  SetAsync(vk, down);
  switch (vk) {
    case VK_SHIFT:
      // Either Shift key: the generic key stays down while the other is held.
      SetAsync(extended ? VK_RSHIFT : VK_LSHIFT, down);
      SetAsync(VK_SHIFT, S().asyncKeys[VK_LSHIFT] || S().asyncKeys[VK_RSHIFT]);
      break;
    case VK_CONTROL:
      SetAsync(extended ? VK_RCONTROL : VK_LCONTROL, down);
      // The call at the top set the generic key from this one event, which is wrong while the
      // other side is held. With both Ctrl keys down, releasing the right one clears VK_CONTROL
      // first, and this line sets it again because VK_LCONTROL is still down.
      SetAsync(VK_CONTROL, S().asyncKeys[VK_LCONTROL] || S().asyncKeys[VK_RCONTROL]);
      break;
    case VK_MENU:
      SetAsync(extended ? VK_RMENU : VK_LMENU, down);
      SetAsync(VK_MENU, S().asyncKeys[VK_LMENU] || S().asyncKeys[VK_RMENU]);
      break;
    default:
      break;
  }
}

bool AsyncDown(uint32_t vk) { return (S().asyncKeys[vk & 0xFF].load() & 0x80) != 0; }

// Posts a message for one of the calling thread's windows.
void PostMine(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WinPostMessage(window, message, wParam, lParam);
}

// The position in the client area of the layer's pointer.
WinPoint CursorInClient(const Window* r) {
  std::lock_guard<std::mutex> lock(S().lock);
  return {S().cursor.x - r->originX, S().cursor.y - r->originY};
}

}  // namespace

// --- layouts

namespace {

// Scan codes of the US layout (set 1, without the E0 prefix).
constexpr uint8_t kUsScan[128] = {
    0,          VK_ESCAPE,   '1',        '2',           '3',          '4',       '5',       '6',
    '7',        '8',         '9',        '0',           VK_OEM_MINUS, VK_OEM_PLUS, VK_BACK, VK_TAB,
    'Q',        'W',         'E',        'R',           'T',          'Y',       'U',       'I',
    'O',        'P',         VK_OEM_4,   VK_OEM_6,      VK_RETURN,    VK_CONTROL, 'A',      'S',
    'D',        'F',         'G',        'H',           'J',          'K',       'L',       VK_OEM_1,
    VK_OEM_7,   VK_OEM_3,    VK_SHIFT,   VK_OEM_5,      'Z',          'X',       'C',       'V',
    'B',        'N',         'M',        VK_OEM_COMMA,  VK_OEM_PERIOD, VK_OEM_2, VK_SHIFT,  VK_MULTIPLY,
    VK_MENU,    VK_SPACE,    VK_CAPITAL, VK_F1,         VK_F1 + 1,    VK_F1 + 2, VK_F1 + 3, VK_F1 + 4,
    VK_F1 + 5,  VK_F1 + 6,   VK_F1 + 7,  VK_F1 + 8,     VK_F10,       VK_NUMLOCK, VK_SCROLL, VK_HOME,
    VK_UP,      VK_PRIOR,    VK_SUBTRACT, VK_LEFT,      VK_CLEAR,     VK_RIGHT,  VK_ADD,    VK_END,
    VK_DOWN,    VK_NEXT,     VK_INSERT,  VK_DELETE,     0,            0,         VK_OEM_102, VK_F11,
    VK_F12,     0,           0,          VK_LWIN,       VK_RWIN,      VK_APPS,   0,         0,
    0,          0,           0,          0,             0,            0,         0,         0,
    0,          0,           0,          0,             0,            0,         0,         0,
    VK_KANA,    0,           0,          0,             0,            0,         0,         0,
    0,          0,           0,          0,             0,            0,         0,         0,
};

// Characters that both layouts share. Letters are stored as capitals in the plain and the shifted
// table alike, and WinKeyChar works out the case. Backspace, Tab, Enter and Escape get no shifted
// entry.
void FillCommonChars(WinLayout* l) {
  l->vkToChar[VK_BACK] = 8;
  l->vkToChar[VK_TAB] = 9;
  l->vkToChar[VK_RETURN] = 13;
  l->vkToChar[VK_ESCAPE] = 27;
  l->vkToChar[VK_SPACE] = ' ';
  l->vkToChar[VK_MULTIPLY] = '*';
  l->vkToChar[VK_ADD] = '+';
  l->vkToChar[VK_SUBTRACT] = '-';
  l->vkToChar[VK_DECIMAL] = '.';
  l->vkToChar[VK_DIVIDE] = '/';
  for (uint32_t i = 0; i < 10; ++i) l->vkToChar[VK_NUMPAD0 + i] = '0' + i;
  for (uint32_t c = 'A'; c <= 'Z'; ++c) l->vkToChar[c] = c;
  // Shift leaves these keys (and the keypad's) as they are.
  for (uint32_t vk : {uint32_t(VK_SPACE), uint32_t(VK_MULTIPLY), uint32_t(VK_ADD),
                      uint32_t(VK_SUBTRACT), uint32_t(VK_DECIMAL), uint32_t(VK_DIVIDE)})
    l->vkToShiftChar[vk] = l->vkToChar[vk];
  for (uint32_t i = 0; i < 10; ++i) l->vkToShiftChar[VK_NUMPAD0 + i] = '0' + i;
  for (uint32_t c = 'A'; c <= 'Z'; ++c) l->vkToShiftChar[c] = c;
}

WinLayout MakeUs() {
  // Zeroed first, so a key left without an entry has character 0, which callers read as none.
  WinLayout l{};
  for (int i = 0; i < 128; ++i) l.scanToVk[i] = kUsScan[i];
  FillCommonChars(&l);
  for (uint32_t c = '0'; c <= '9'; ++c) {
    l.vkToChar[c] = c;
    // The string is indexed by the digit, so it starts with the shifted character of 0: '2' takes
    // index 2, '@'.
    l.vkToShiftChar[c] = uint8_t(")!@#$%^&*("[c - '0']);
  }
  const struct {
    uint8_t vk;
    char c, shifted;
  } oem[] = {{VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
             {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
             {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},    {VK_OEM_5, '\\', '|'},
             {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},   {VK_OEM_102, '\\', '|'}};
  for (auto& o : oem) {
    l.vkToChar[o.vk] = uint32_t(o.c);
    l.vkToShiftChar[o.vk] = uint32_t(o.shifted);
  }
  return l;
}

// Starts from the US layout and overrides what differs. The letters keep their characters; only
// the scan codes that produce them move, so scan code 0x10 now gives 'A'.
WinLayout MakeAzerty() {
  WinLayout l = MakeUs();
  // Clears the characters of the punctuation keys first, so that a key without an entry in the
  // tables below does not keep its US character.
  for (uint32_t vk = 0xBA; vk < 0xE3; ++vk) l.vkToChar[vk] = l.vkToShiftChar[vk] = 0;
  const struct {
    uint8_t scan, vk;
  } keys[] = {{0x10, 'A'},          {0x11, 'Z'},          {0x1E, 'Q'},          {0x2C, 'W'},
              {0x27, 'M'},          {0x32, VK_OEM_COMMA}, {0x33, VK_OEM_PERIOD}, {0x34, VK_OEM_2},
              {0x35, VK_OEM_8},     {0x1A, VK_OEM_6},     {0x1B, VK_OEM_1},     {0x28, VK_OEM_3},
              {0x29, VK_OEM_7},     {0x2B, VK_OEM_5},     {0x0C, VK_OEM_4},     {0x0D, VK_OEM_PLUS}};
  for (auto& k : keys) l.scanToVk[k.scan] = k.vk;
  const uint32_t digits[10] = {0xE0, '&', 0xE9, '"', '\'', '(', '-', 0xE8, '_', 0xE7};
  // The digit row is the other way round from the US layout: the plain key gives the symbol and
  // Shift the digit. Key '2' gives 0xE9 alone and '2' with Shift.
  for (uint32_t i = 0; i < 10; ++i) {
    l.vkToChar['0' + i] = digits[i];
    l.vkToShiftChar['0' + i] = '0' + i;
  }
  const struct {
    uint8_t vk;
    uint32_t c, shifted;
  } oem[] = {{VK_OEM_COMMA, ',', '?'}, {VK_OEM_PERIOD, ';', '.'}, {VK_OEM_2, ':', '/'},
             {VK_OEM_8, '!', 0xA7},    {VK_OEM_6, '^', 0xA8},     {VK_OEM_1, '$', 0xA3},
             {VK_OEM_3, 0xF9, '%'},    {VK_OEM_7, 0xB2, 0},       {VK_OEM_5, '*', 0xB5},
             {VK_OEM_4, ')', 0xB0},    {VK_OEM_PLUS, '=', '+'},   {VK_OEM_102, '<', '>'}};
  for (auto& o : oem) {
    l.vkToChar[o.vk] = o.c;
    l.vkToShiftChar[o.vk] = o.shifted;
  }
  return l;
}

// Keypad keys that have no scan code of their own in the table: their scan codes.
uint32_t KeypadScan(uint32_t vk) {
  static constexpr uint8_t kNumpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return kNumpad[vk - VK_NUMPAD0];
  if (vk == VK_DECIMAL) return 0x53;
  if (vk == VK_DIVIDE) return 0x35;
  if (vk == VK_LSHIFT) return 0x2A;
  if (vk == VK_RSHIFT) return 0x36;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) return 0x1D;
  if (vk == VK_LMENU || vk == VK_RMENU) return 0x38;
  if (vk == VK_SNAPSHOT) return 0x37;
  if (vk == VK_HANJA) return 0x71;
  return 0;
}

}  // namespace

const WinLayout* WinLayoutUs() {
  static const WinLayout layout = MakeUs();
  return &layout;
}

const WinLayout* WinLayoutAzerty() {
  static const WinLayout layout = MakeAzerty();
  return &layout;
}

// A variable that is set but empty counts as not set.
bool WinDisplayPresent() {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

const WinLayout* WinGetKeyboardLayout() { return S().backend->Layout(); }

// A null layout means the back end's current one. The result is 0 for a code out of range, a key
// without an entry or an unknown map type, so 0 always means none.
uint32_t WinMapVirtualKey(uint32_t code, unsigned mapType, const WinLayout* layout) {
  if (!layout) layout = WinGetKeyboardLayout();
  switch (mapType) {
    case MAPVK_VSC_TO_VK:
      return code < 128 ? layout->scanToVk[code] : 0;
    case MAPVK_VK_TO_VSC:
      if (code == 0 || code > 0xFF) return 0;
      // Searches upwards, so the lowest scan code wins when several give the same key: VK_SHIFT
      // comes out as 0x2A, though 0x36 maps to it too.
      for (uint32_t scan = 1; scan < 128; ++scan)
        if (layout->scanToVk[scan] == code) return scan;
      return KeypadScan(code);
    case MAPVK_VK_TO_CHAR:
      return code <= 0xFF ? layout->vkToChar[code] : 0;
    default:
      return 0;
  }
}

// --- windows

HWindow WinCreate(const WinCreateInfo& info) {
  ASSERTMSG(info.proc, "info.proc");
  if (!info.proc) return nullptr;
  // Called for its effect: it makes sure t_queue exists before it becomes the new window's owner.
  MyQueue();
  auto* r = new Window;
  r->proc = info.proc;
  r->owner = t_queue;
  r->width = info.width;
  r->height = info.height;
  if (info.hidden) r->show = SW_HIDE;
  if (info.className) r->className = info.className;
  if (info.placed) {
    r->originX = info.x;
    r->originY = info.y;
  }
  if (info.title) {
    size_t units = 0;
    while (info.title[units]) ++units;
    // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair takes 4 bytes for its
    // two units, so three bytes a unit plus the terminator is enough. The second resize cuts the
    // string to the length the conversion returned.
    r->title.resize(units * 3 + 1);
    r->title.resize(OsUtf16ToUtf8(r->title.data(), r->title.size(), info.title));
  }
  {
    std::lock_guard<std::mutex> lock(S().lock);
    r->id = S().nextId++;
    // The window is in the table before the back end creates its side, so that calls made with the
    // handle during Create can find the record.
    S().windows[r->id] = r;
  }
  HWindow w = HandleOf(r->id);
  // On failure the record is taken out again and the procedure hears nothing, neither WM_CREATE
  // nor WM_DESTROY.
  if (!S().backend->Create(w, info)) {
    std::lock_guard<std::mutex> lock(S().lock);
    S().windows.erase(r->id);
    delete r;
    return nullptr;
  }
  // Runs with the lock released, as the procedure may call back into the layer. Its result is not
  // looked at, so a procedure cannot refuse creation.
  r->proc(w, WM_CREATE, 0, reinterpret_cast<intptr_t>(info.param));
  return w;
}

// Works for the owner thread alone. The procedure gets WM_DESTROY while the window is still
// complete, then the back end lets go of the timers and the window, and the record goes last.
// Messages still queued for the handle are harmless to dispatch, because WinSendMessage no longer
// finds a record and returns 0.
bool WinDestroy(HWindow window) {
  Window* r = Mine(window);
  if (!r) return false;
  r->proc(window, WM_DESTROY, 0, 0);
  // The procedure may have called WinDestroy itself, in which case r points to a deleted record.
  // The handle is looked up again instead of using r.
  if (!Mine(window)) return true;  // destroyed by its own WM_DESTROY
  for (uintptr_t id : r->timers) S().backend->KillTimer(window, id);
  S().backend->Destroy(window);
  {
    std::lock_guard<std::mutex> lock(S().lock);
    S().windows.erase(r->id);
    // Focus and capture are cleared without WM_KILLFOCUS or WM_CAPTURECHANGED, as the window that
    // would receive them has just gone.
    if (S().focus == r->id) S().focus = 0;
    if (S().capture == r->id) S().capture = 0;
  }
  delete r;
  return true;
}

bool WinIsWindow(HWindow window) {
  std::lock_guard<std::mutex> lock(S().lock);
  return FindLocked(window) != nullptr;
}

void WinSetUserData(HWindow window, uintptr_t data) {
  if (Window* r = Mine(window)) r->user = data;
}

uintptr_t WinGetUserData(HWindow window) {
  Window* r = Mine(window);
  return r ? r->user : 0;
}

unsigned WinCount() {
  std::lock_guard<std::mutex> lock(S().lock);
  return unsigned(S().windows.size());
}

// --- queues

bool WinPostMessage(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadQueue> q;
  // A null window means the calling thread itself, whose queue is made if need be. Such a message
  // reaches WinGetMessage, but WinDispatchMessage ignores it.
  if (!window) {
    MyQueue();
    q = t_queue;
  } else {
    std::lock_guard<std::mutex> lock(S().lock);
    Window* r = FindLocked(window);
    if (!r) return false;
    q = r->owner;
  }
  PostTo(q, {window, message, wParam, lParam});
  // A thread with another back end may be waiting inside that back end and not on its queue's
  // condition variable, so the notification in PostTo alone would not reach it. A thread posting
  // to itself is not waiting.
  if (q.get() != t_queue.get()) S().backend->Wake();
  return true;
}

// Goes to the end of the calling thread's queue, so messages posted earlier are still handled
// before WinGetMessage returns false.
void WinPostQuitMessage(int exitCode) {
  WinPostMessage(nullptr, WM_QUIT, uintptr_t(exitCode), 0);
}

// Posts nothing: it only makes the owner check its queue again. The queue pointer is copied under
// the lock and used after it, so the owner is not notified with the table locked.
void WinWakeOwner(HWindow window) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    if (Window* r = FindLocked(window)) q = r->owner;
  }
  if (q) q->posted.notify_all();
}

bool WinPeekMessage(WinMsg* msg) {
  ThreadQueue& q = MyQueue();
  // Polled before the queue lock is taken, because the back end posts to this same queue while it
  // polls and the lock is not recursive.
  S().backend->Poll();
  std::lock_guard<std::mutex> lock(q.lock);
  if (q.msgs.empty()) return false;
  // The message stays in the queue, to be taken by WinGetMessage. A null msg just asks whether
  // there is one.
  if (msg) *msg = q.msgs.front();
  return true;
}

// Blocks until the calling thread has a message and removes it. Returns false for WM_QUIT, which
// ends a message loop; the message is still copied to msg, with the exit code in wParam.
bool WinGetMessage(WinMsg* msg) {
  ThreadQueue& q = MyQueue();
  for (;;) {
    S().backend->Poll();
    {
      std::unique_lock<std::mutex> lock(q.lock);
      if (!q.msgs.empty()) {
        *msg = q.msgs.front();
        q.msgs.pop_front();
        break;
      }
      // The software desktop has no events to collect, so its thread can sleep until something is
      // posted. Any other back end has to be polled for desktop events and therefore waits in
      // short turns below, outside the queue lock.
      if (S().backend == &S().soft) {
        q.posted.wait(lock, [&q] { return !q.msgs.empty(); });
        continue;
      }
    }
    S().backend->Wait(10);
  }
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      uint8_t& k = q.keys[msg->wParam & 0xFF];
      // Caps Lock toggles on the press alone. An auto-repeated key down finds 0x80 already set and
      // leaves the toggle bit as it is.
      if (!(k & 0x80) && (msg->wParam & 0xFF) == VK_CAPITAL) k ^= 1;
      k |= 0x80;
      break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // Takes off the down bit and keeps the toggle bit, so Caps Lock stays on after the key is
      // released.
      q.keys[msg->wParam & 0xFF] &= uint8_t(~0x80);
      break;
    default:
      break;
  }
  return msg->message != WM_QUIT;
}

// Makes the character message of a key down from the key state WinGetMessage has just updated, so
// it must run between taking the message and dispatching it. Ordinary characters are left to
// WinInputText while the desktop sends text; this handles control characters, Alt combinations
// and, with text input off, the plain keys.
bool WinTranslateMessage(const WinMsg* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  ThreadQueue& q = MyQueue();
  uint32_t vk = uint32_t(msg->wParam & 0xFF);
  bool ctrl = (q.keys[VK_CONTROL] & 0x80) != 0;
  bool alt = (q.keys[VK_MENU] & 0x80) != 0;
  bool shift = (q.keys[VK_SHIFT] & 0x80) != 0;
  uint32_t c = 0;
  if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE) {
    // These four virtual keys have the same numbers as their control characters: 8, 9, 13 and 27.
    c = vk;
  } else if (ctrl && !alt && vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives its place in the alphabet, so Ctrl+C is 3. Ctrl and Alt together
    // are left out, as that pair is how AltGr types characters on many layouts.
    c = vk - 'A' + 1;
  } else if (alt && !ctrl && msg->message == WM_SYSKEYDOWN) {
    c = WinMapVirtualKey(vk, MAPVK_VK_TO_CHAR, nullptr);
    // Shift and Caps Lock cancel each other. The layout stores capitals, so the character is
    // lowered when just one of the two is not in force: Alt+F gives 'f' and Alt+Shift+F gives 'F'.
    bool upper = shift != ((q.keys[VK_CAPITAL] & 1) != 0);
    if (c >= 'A' && c <= 'Z' && !upper) c += 'a' - 'A';
  } else if (!ctrl && !alt && msg->message == WM_KEYDOWN && !WinGetTextInput()) {
    // The desktop sends no text: the key's own character.
    c = WinKeyChar(vk, shift, (q.keys[VK_CAPITAL] & 1) != 0);
  }
  if (!c || !msg->window) return false;
  uint32_t message = msg->message == WM_SYSKEYDOWN && alt && !ctrl ? WM_SYSCHAR : WM_CHAR;
  // Taken next, ahead of the input already queued, so that the character
  // follows its key down as a desktop's own text does.
  {
    std::lock_guard<std::mutex> lock(q.lock);
    q.msgs.push_front({msg->window, message, c, msg->lParam});
  }
  return true;
}

// Covers ASCII, Latin-1, Greek and Cyrillic letters whose capital lies at a fixed distance, and
// returns everything else unchanged. 0xF7 (the division sign) and 0x3C2 (final sigma) sit inside
// the ranges but have no capital there. For example 0xE9 becomes 0xC9, and 0x451 becomes 0x401.
uint32_t WinCharUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// The character a key types on the current layout without Ctrl or Alt, or 0 when it types none.
// Control characters also give 0, since WinTranslateMessage makes those itself.
uint32_t WinKeyChar(uint32_t vk, bool shift, bool capsLock) {
  if (vk > 0xFF) return 0;
  const WinLayout* l = WinGetKeyboardLayout();
  uint32_t base = l->vkToChar[vk], shifted = l->vkToShiftChar[vk];
  if (base < 32 || base == 127) return 0;  // none, or a control key (made above)
  // Letters are stored as capitals. Shift or Caps Lock alone keeps the capital; neither or both
  // together give base + 32, the small letter.
  if (base >= 'A' && base <= 'Z') return shift != capsLock ? base : base + 32;
  // Caps Lock acts on keys whose Shift character is their upper case.
  bool letter = shifted && shifted != base && WinCharUpper(base) == shifted;
  // Caps Lock leaves a key such as AZERTY's '2' alone, because the capital of 0xE9 is 0xC9 and not
  // the '2' that Shift gives. A key without a shifted character returns 0 when Shift is held.
  return (letter ? shift != capsLock : shift) ? shifted : base;
}

void WinSetTextInput(bool on) {
  S().textInput.store(on);
  S().backend->SetTextInput(on);
}

bool WinGetTextInput() { return S().textInput.load(); }

// Calls the procedure at once, past the queue and with no lock held. It reaches windows of the
// calling thread alone; for any other handle it returns 0 and calls nothing.
intptr_t WinSendMessage(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* r = Mine(window);
  return r ? r->proc(window, message, wParam, lParam) : 0;
}

intptr_t WinDispatchMessage(const WinMsg* msg) {
  if (!msg->window) return 0;
  return WinSendMessage(msg->window, msg->message, msg->wParam, msg->lParam);
}

// WM_SYSCHAR becomes a menu command sent back through the window's own procedure, so the window
// can handle it there. That is why Alt+Enter shows up as WM_SYSCOMMAND with SC_KEYMENU and 13.
intptr_t WinDefWindowProc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_SYSCHAR)
    return WinSendMessage(window, WM_SYSCOMMAND, SC_KEYMENU, intptr_t(wParam));
  // The low four bits of the command are masked off before the comparison, as Windows reserves
  // them for its own use.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MAXIMIZE) {
    if (Window* r = Mine(window)) {
      // Tells WinInputMaximized that the procedure let the request through, and is set even when
      // the window is already maximised.
      r->defMaximize = true;
      if (!r->maximized) S().backend->Maximize(window);
      r->maximized = true;
    }
  }
  return 0;
}

// --- operations

bool WinGetClientRect(HWindow window, WinRect* rect) {
  std::lock_guard<std::mutex> lock(S().lock);
  Window* r = FindLocked(window);
  if (!r) return false;
  *rect = {0, 0, r->width, r->height};
  return true;
}

bool WinGetOrigin(HWindow window, WinPoint* origin) {
  std::lock_guard<std::mutex> lock(S().lock);
  Window* r = FindLocked(window);
  if (!r) return false;
  *origin = {r->originX, r->originY};
  return true;
}

bool WinClientToScreen(HWindow window, WinPoint* point) {
  WinPoint o;
  if (!WinGetOrigin(window, &o)) return false;
  point->x += o.x;
  point->y += o.y;
  return true;
}

bool WinScreenToClient(HWindow window, WinPoint* point) {
  WinPoint o;
  if (!WinGetOrigin(window, &o)) return false;
  point->x -= o.x;
  point->y -= o.y;
  return true;
}

// Null when the focus is with a window of another thread, whereas WinGetCapture returns the
// capturing window whoever owns it.
HWindow WinGetFocus() {
  std::lock_guard<std::mutex> lock(S().lock);
  Window* r = FindLocked(HandleOf(S().focus));
  return r && r->owner.get() == t_queue.get() ? HandleOf(r->id) : nullptr;
}

// Sends the focus messages directly, once the shared state already names the new window. Null
// takes the focus away, and an unknown window changes nothing and returns null. Unlike a focus
// change reported by the desktop, this sends no activation messages.
HWindow WinSetFocus(HWindow window) {
  uintptr_t old;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    if (window && !FindLocked(window)) return nullptr;
    old = S().focus;
    S().focus = IdOf(window);
  }
  if (old == IdOf(window)) return HandleOf(old);
  if (old) WinSendMessage(HandleOf(old), WM_KILLFOCUS, IdOf(window), 0);
  if (window) WinSendMessage(window, WM_SETFOCUS, old, 0);
  return HandleOf(old);
}

HWindow WinGetCapture() {
  std::lock_guard<std::mutex> lock(S().lock);
  return HandleOf(S().capture);
}

HWindow WinSetCapture(HWindow window) {
  uintptr_t old;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    if (!FindLocked(window)) return nullptr;
    // The new owner is in place before the old one hears WM_CAPTURECHANGED. Setting the capture to
    // the window that already has it sends nothing.
    old = S().capture;
    S().capture = IdOf(window);
  }
  if (old && old != IdOf(window))
    WinSendMessage(HandleOf(old), WM_CAPTURECHANGED, 0, intptr_t(IdOf(window)));
  return HandleOf(old);
}

bool WinReleaseCapture() {
  uintptr_t old;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    old = S().capture;
    S().capture = 0;
  }
  // The capture is already 0 when the procedure runs, so a handler that calls WinReleaseCapture in
  // its turn does not cause a second message.
  if (old) WinSendMessage(HandleOf(old), WM_CAPTURECHANGED, 0, 0);
  return true;
}

bool WinGetCursorPos(WinPoint* screen) {
  std::lock_guard<std::mutex> lock(S().lock);
  *screen = S().cursor;
  return true;
}

// Moves the layer's pointer and starts a new warp serial, so that moves already queued are not
// merged with later ones. In relative mode the real pointer is left where it is, as only the
// layer's own pointer counts then.
bool WinSetCursorPos(int32_t x, int32_t y) {
  bool relative;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    S().cursor = {x, y};
    ++S().warpSerial;
    relative = S().relative;
  }
  if (!relative) S().backend->Warp(x, y);
  return true;
}

uint32_t WinGetWarpSerial() {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().warpSerial;
}

// Calls have to balance: after two hides the count is -2, and it takes two shows to bring the
// pointer back. The back end is told at the first hide (0 to -1) and the last show (-1 to 0), not
// at the steps between.
int WinShowCursor(bool show) {
  int count;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    count = S().showCount += show ? 1 : -1;
  }
  // The back end follows the counter's sign when it crosses 0.
  if ((show && count == 0) || (!show && count == -1)) S().backend->ShowCursor(show);
  return count;
}

bool WinTrackMouseLeave(HWindow window) {
  Window* r = Mine(window);
  if (!r) return false;
  r->leaveTracked = true;
  return true;
}

void WinSetRelativeMouse(bool on) {
  {
    std::lock_guard<std::mutex> lock(S().lock);
    if (S().relative == on) return;
    S().relative = on;
  }
  S().backend->SetRelative(on);
}

bool WinGetRelativeMouse() {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().relative;
}

// The state as of the last message this thread took: the sign bit means down and bit 0 toggled.
// WinGetAsyncKeyState instead gives the state as of the last event reported, even if its message
// is still queued, and has no toggle bit.
int16_t WinGetKeyState(uint32_t vk) {
  uint8_t k = MyQueue().keys[vk & 0xFF];
  return int16_t((k & 0x80 ? 0x8000 : 0) | (k & 1));
}

int16_t WinGetAsyncKeyState(uint32_t vk) {
  return AsyncDown(vk) ? int16_t(0x8000) : int16_t(0);
}

bool WinShowBitmap(HWindow window, const void* bits, int32_t width, int32_t height) {
  Window* r = Mine(window);
  if (!r || !bits || width <= 0 || height <= 0) return false;
  // Rows of 3-byte pixels are padded to a multiple of 4: 2 pixels take 8 bytes and 3 pixels take
  // 12. The caller's buffer must hold this many bytes for each row, the last one included.
  size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  const auto* p = static_cast<const uint8_t*>(bits);
  // A copy is kept in the record, so WinSoftGetBitmap can return the picture after the caller's
  // buffer has gone.
  r->bitmap.assign(p, p + stride * size_t(height));
  r->bitmapWidth = width;
  r->bitmapHeight = height;
  return S().backend->ShowBitmap(window, bits, width, height);
}

int WinMessageBox(HWindow owner, const WinBoxInfo& info) {
  if (owner && !Mine(owner)) owner = nullptr;  // another thread's window: no parent
  return S().backend->MessageBox(owner, info);
}

// Setting an id that is already running passes the new interval to the back end without listing
// the id twice, so a single WinKillTimer still ends it.
bool WinSetTimer(HWindow window, uintptr_t id, uint32_t ms) {
  Window* r = Mine(window);
  if (!r) return false;
  if (!S().backend->SetTimer(window, id, ms)) return false;
  for (uintptr_t t : r->timers)
    if (t == id) return true;
  r->timers.push_back(id);
  return true;
}

bool WinKillTimer(HWindow window, uintptr_t id) {
  Window* r = Mine(window);
  if (!r) return false;
  bool found = false;
  for (size_t i = 0; i < r->timers.size(); ++i) {
    if (r->timers[i] == id) {
      r->timers.erase(r->timers.begin() + ptrdiff_t(i));
      found = true;
      break;
    }
  }
  if (!found) return false;
  S().backend->KillTimer(window, id);
  // Ticks already queued are dropped.
  ThreadQueue& q = *r->owner;
  std::lock_guard<std::mutex> lock(q.lock);
  for (auto it = q.msgs.begin(); it != q.msgs.end();) {
    if (it->window == window && it->message == WM_TIMER && it->wParam == id)
      it = q.msgs.erase(it);
    else
      ++it;
  }
  return true;
}

bool WinIsMaximized(HWindow window) {
  Window* r = Mine(window);
  return r && r->maximized;
}

bool WinMinimize(HWindow window) {
  Window* r = Mine(window);
  if (!r) return false;
  if (r->minimized) return true;
  S().backend->Minimize(window);
  // Records the state and posts WM_SIZE here, without waiting for the desktop to report the
  // change, so WinIsMinimized is true as soon as this returns.
  WinInputSize(window, 0, 0, SIZE_MINIMIZED);
  return true;
}

bool WinRestore(HWindow window) {
  Window* r = Mine(window);
  if (!r) return false;
  if (!r->minimized && !r->maximized) return true;
  S().backend->Restore(window);
  WinRect rect{};
  // Minimising leaves the client size in the record untouched, so the size from before can be read
  // back and announced with WM_SIZE.
  WinGetClientRect(window, &rect);
  WinInputSize(window, rect.right, rect.bottom, SIZE_RESTORED);
  return true;
}

bool WinIsMinimized(HWindow window) {
  Window* r = Mine(window);
  return r && r->minimized;
}

// The origin is updated and WM_MOVE posted at once. WinSetBounds differs in this: it changes the
// record without posting anything.
bool WinSetPosition(HWindow window, int32_t x, int32_t y) {
  if (!Mine(window)) return false;
  S().backend->Move(window, x, y);
  WinInputMoved(window, x, y);
  return true;
}

bool WinGetScreenSize(HWindow window, int32_t* width, int32_t* height) {
  if (!Mine(window)) return false;
  return S().backend->ScreenSize(window, width, height);
}

bool WinSetTitle(HWindow window, const char* title) {
  Window* r = Mine(window);
  if (!r || !title) return false;
  r->title = title;
  S().backend->SetTitle(window, title);
  return true;
}

bool WinGetTitle(HWindow window, char* out, unsigned bytes) {
  Window* r = Mine(window);
  if (!r || !out || !bytes) return false;
  size_t n = r->title.size();
  // Cuts a title that does not fit, leaving room for the terminator, and steps back to the start
  // of a UTF-8 sequence. A 2-byte character with bytes = 2 starts from n = 1, finds a continuation
  // byte there and ends as an empty string, not half a character.
  if (n >= bytes) {
    n = bytes - 1;
    while (n && (uint8_t(r->title[n]) & 0xC0) == 0x80) --n;  // a whole sequence
  }
  memcpy(out, r->title.data(), n);
  out[n] = 0;
  return true;
}

bool WinShowWindow(HWindow window, unsigned show) {
  Window* r = Mine(window);
  if (!r) return false;
  r->show = show;
  S().backend->Show(window, show);
  return true;
}

unsigned WinGetShowState(HWindow window) {
  Window* r = Mine(window);
  return r ? r->show : unsigned(SW_HIDE);
}

// --- device windows

void* WinGetNativeWindow(HWindow window) {
  return Mine(window) ? S().backend->Native(window) : nullptr;
}

bool WinGetWorkArea(WinRect* work) { return work && S().backend->WorkArea(work); }

bool WinGetDisplayRects(int32_t display, WinRect* bounds, WinRect* work) {
  return bounds && work && S().backend->DisplayRects(display, bounds, work);
}

int32_t WinGetWindowDisplay(HWindow window) {
  return Mine(window) ? S().backend->WindowDisplay(window) : -1;
}

bool WinGetBorders(HWindow window, WinRect* borders) {
  if (!borders || !Mine(window)) return false;
  // A back end that cannot tell the borders counts as having none, and the call still succeeds.
  if (!S().backend->Borders(window, borders)) *borders = {0, 0, 0, 0};
  return true;
}

bool WinSetStyle(HWindow window, unsigned style) {
  Window* r = Mine(window);
  if (!r) return false;
  r->style = style;
  S().backend->SetStyle(window, style);
  return true;
}

bool WinGetClassName(HWindow window, char* out, unsigned bytes) {
  Window* r = Mine(window);
  if (!r || !out || !bytes) return false;
  size_t n = std::min<size_t>(r->className.size(), bytes - 1);
  memcpy(out, r->className.data(), n);
  out[n] = 0;
  return true;
}

unsigned WinGetStyle(HWindow window) {
  Window* r = Mine(window);
  return r ? r->style : unsigned(WIN_STYLE_OVERLAPPED);
}

bool WinSetBounds(HWindow window, int32_t x, int32_t y, int32_t width, int32_t height) {
  Window* r = Mine(window);
  if (!r || width <= 0 || height <= 0) return false;
  S().backend->SetBounds(window, x, y, width, height);
  {
    std::lock_guard<std::mutex> lock(S().lock);  // any thread reads the client size
    r->originX = x;
    r->originY = y;
    r->width = width;
    r->height = height;
  }
  r->setX = x;
  r->setY = y;
  r->setWidth = width;
  r->setHeight = height;
  // The desktop will report this change back, and WinInputMoved and WinInputSize drop reports
  // equal to the set values. The flags stay up through equal reports, as there may be more than
  // one, and a different value lowers them.
  r->echoMove = r->echoSize = true;
  r->boundsSet = true;
  return true;
}

bool WinSetFullscreen(HWindow window, bool on, int32_t width, int32_t height, int32_t refresh) {
  Window* r = Mine(window);
  if (!r) return false;
  // The flag follows the back end's answer, so a refused switch leaves the window's recorded state
  // as it was.
  if (!S().backend->SetFullscreen(window, on, width, height, refresh)) return false;
  r->fullscreen = on;
  return true;
}

bool WinIsFullscreen(HWindow window) {
  Window* r = Mine(window);
  return r && r->fullscreen;
}

bool WinSetMouseGrab(HWindow window, bool on) {
  Window* r = Mine(window);
  if (!r) return false;
  r->grab = on;
  S().backend->SetGrab(window, on);
  return true;
}

bool WinGetMouseGrab(HWindow window) {
  Window* r = Mine(window);
  return r && r->grab;
}

bool WinSetCursorImage(HWindow window, const uint32_t* argb, int32_t width, int32_t height,
                       int32_t hotX, int32_t hotY) {
  Window* r = Mine(window);
  if (!r) return false;
  // The size is checked only when there is an image, since a null image stands for the invisible
  // cursor and its size is not used. Images go up to 256 pixels a side.
  if (argb && (width <= 0 || height <= 0 || width > 256 || height > 256)) return false;
  if (argb)
    r->cursor.assign(argb, argb + size_t(width) * size_t(height));
  else
    r->cursor.clear();
  r->cursorHotX = hotX;
  r->cursorHotY = hotY;
  r->cursorSet = true;
  S().backend->SetCursorImage(window, argb, width, height, hotX, hotY);
  return true;
}

// --- desktop events

void WinInputKey(HWindow window, uint32_t scan, bool extended, uint32_t vk, bool down,
                 bool repeat) {
  // The key follows from the scan code unless the caller names one. It has to name one for the
  // keypad with Num Lock on, since scan code 0x47 by itself gives VK_HOME and not VK_NUMPAD0 + 7.
  if (!vk) vk = WinMapVirtualKey(scan & 0x7F, MAPVK_VSC_TO_VK, nullptr);
  SetAsyncKey(vk, extended, down);
  // Bit 0 is a repeat count of 1 and the scan code sits in bits 16 to 23: pressing A (0x1E) gives
  // 0x001E0001. The repeat bit means that the key was down before, so a release carries it as well
  // as the up bit.
  uint32_t lParam = 1 | (scan & 0xFF) << 16;
  if (extended) lParam |= KF_EXTENDED_BIT;
  if (repeat || !down) lParam |= KF_REPEAT_BIT;
  if (!down) lParam |= KF_UP_BIT;
  // SetAsyncKey has already cleared Alt when Alt itself is released. The second half of the test
  // keeps that release a system key, to match its press.
  bool alt = AsyncDown(VK_MENU) || (vk == VK_MENU && !down);
  // Alt makes a key a system key unless Ctrl is held too, so Ctrl+Alt combinations arrive as
  // ordinary keys. F10 is a system key with or without Alt.
  bool sys = (alt && !AsyncDown(VK_CONTROL)) || vk == VK_F10;
  uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  if (down) {
    std::lock_guard<std::mutex> lock(S().lock);
    S().lastKeyLParam = lParam;
  }
  PostMine(window, message, vk, intptr_t(int32_t(lParam)));
}

void WinInputText(HWindow window, const char* utf8) {
  // While text input is off, WinTranslateMessage makes the characters from the keys, and text
  // taken here as well would type them twice.
  if (!WinGetTextInput()) return;
  uint32_t lParam;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    lParam = S().lastKeyLParam;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(utf8);
  while (*p) {
    uint32_t c = *p++;
    unsigned more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the first byte. For the bytes C3 A9, C3 leaves 3, and adding the
    // low six bits of A9 gives 0xE9.
    if (more) c &= 0x3F >> more;
    // Stops at the first byte that is not a continuation, the terminator included, and leaves that
    // byte for the next round. A cut sequence therefore cannot run past the end of the string.
    for (; more && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
    if (more) c = 0xFFFD;  // cut sequence
    // Messages carry UTF-16 units, so a character beyond 0xFFFF goes out as two: U+1F600 becomes
    // 0xD83D and then 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      PostMine(window, WM_CHAR, 0xD800 + (c >> 10), intptr_t(int32_t(lParam)));
      c = 0xDC00 + (c & 0x3FF);
    }
    PostMine(window, WM_CHAR, c, intptr_t(int32_t(lParam)));
  }
}

void WinInputMouseMove(HWindow window, int32_t x, int32_t y) {
  Window* r = Mine(window);
  if (!r) return;
  bool relative;
  uintptr_t serial;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    relative = S().relative;
    // x and y are relative to the client area, while the shared pointer is on the screen, so the
    // window's origin is added.
    if (!relative) S().cursor = {r->originX + x, r->originY + y};
    serial = S().warpSerial;
  }
  if (relative) return;  // the layer's own pointer moves only by relative motion
  PostMine(window, WM_MOUSEMOVE, serial << 16, PackPoint(x, y));
}

// Moves the layer's own pointer by the motion and posts the resulting client position, so
// receivers see ordinary WM_MOUSEMOVE messages. The pointer is not held to the window or the
// screen, and may leave both.
void WinInputMouseRelative(HWindow window, int32_t dx, int32_t dy) {
  Window* r = Mine(window);
  if (!r) return;
  WinPoint p;
  uintptr_t serial;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    S().cursor.x += dx;
    S().cursor.y += dy;
    p = {S().cursor.x - r->originX, S().cursor.y - r->originY};
    serial = S().warpSerial;
  }
  PostMine(window, WM_MOUSEMOVE, serial << 16, PackPoint(p.x, p.y));
}

void WinInputButton(HWindow window, unsigned button, bool down, unsigned clicks) {
  Window* r = Mine(window);
  // The buttons are numbered left, middle, right and the two X buttons; higher numbers are
  // dropped.
  if (!r || button > 4) return;
  static constexpr uint32_t kDown[5] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN,
                                        WM_XBUTTONDOWN, WM_XBUTTONDOWN};
  static constexpr uint8_t kVk[5] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, 0x05, 0x06};
  SetAsync(kVk[button], down);
  // The up and double-click messages follow each down message at +1 and +2. An even click count
  // makes a double click, so a third quick press is a plain down again and a fourth another double
  // click.
  uint32_t message = kDown[button];
  if (!down)
    message += 1;
  else if (clicks >= 2 && clicks % 2 == 0)
    message += 2;
  // The X buttons share their messages and are told apart by the high word: button 3 gives 1 and
  // button 4 gives 2.
  uintptr_t wParam = button >= 3 ? uintptr_t(button - 2) << 16 : 0;
  WinPoint p = CursorInClient(r);
  PostMine(window, message, wParam, PackPoint(p.x, p.y));
}

void WinInputWheel(HWindow window, int32_t notches) {
  if (!Mine(window) || !notches) return;
  WinPoint p;
  WinGetCursorPos(&p);
  // The turn goes into the high word as a signed 16-bit number: one notch back is -120, or 0xFF88.
  // The position stays in screen coordinates here, unlike that of the other mouse messages.
  uintptr_t wParam = uintptr_t(uint16_t(int16_t(notches * WHEEL_DELTA))) << 16;
  PostMine(window, WM_MOUSEWHEEL, wParam, PackPoint(p.x, p.y));
}

void WinInputMouseLeave(HWindow window) {
  Window* r = Mine(window);
  if (!r || !r->leaveTracked) return;
  // Disarmed before the post, so the window has to call WinTrackMouseLeave again for the next
  // notice.
  r->leaveTracked = false;
  PostMine(window, WM_MOUSELEAVE, 0, 0);
}

void WinInputFocus(HWindow window, bool gained) {
  if (!Mine(window)) return;
  if (gained) {
    {
      std::lock_guard<std::mutex> lock(S().lock);
      // The shared focus changes now, while the messages wait in the queue, so WinGetFocus can
      // name the window before its procedure has heard of it.
      S().focus = IdOf(window);
    }
    PostMine(window, WM_ACTIVATEAPP, 1, 0);
    PostMine(window, WM_ACTIVATE, WA_ACTIVE, 0);
    PostMine(window, WM_SETFOCUS, 0, 0);
    return;
  }
  bool hadCapture;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    // Capture and focus are given up only if this window holds them. If another window has gained
    // the focus in the meantime, a late loss report does not take it away.
    hadCapture = S().capture == IdOf(window);
    if (hadCapture) S().capture = 0;
    if (S().focus == IdOf(window)) S().focus = 0;
  }
  if (hadCapture) PostMine(window, WM_CAPTURECHANGED, 0, 0);
  PostMine(window, WM_ACTIVATE, WA_INACTIVE, 0);
  PostMine(window, WM_ACTIVATEAPP, 0, 0);
  PostMine(window, WM_KILLFOCUS, 0, 0);
}

void WinInputSize(HWindow window, int32_t width, int32_t height, uint32_t kind) {
  Window* r = Mine(window);
  if (!r) return;
  // The desktop's echo of the driver's own WinSetBounds: not a change.
  if (r->echoSize && kind == SIZE_RESTORED && !r->maximized && !r->minimized &&
      width == r->setWidth && height == r->setHeight)
    return;
  // A report that differs from the set bounds means the desktop or the user changed the size, so
  // later reports count again, even one that returns to the set size.
  r->echoSize = false;
  // The message carries 0 x 0, but the record keeps its last client size, which WinRestore needs.
  if (kind == SIZE_MINIMIZED) {
    width = height = 0;
  } else {
    std::lock_guard<std::mutex> lock(S().lock);  // any thread reads the client size
    r->width = width;
    r->height = height;
  }
  r->maximized = kind == SIZE_MAXIMIZED;
  r->minimized = kind == SIZE_MINIMIZED;
  PostMine(window, WM_SIZE, kind, PackPoint(width, height));
}

// Asks the procedure before accepting a maximise made by the desktop. If the command reaches
// WinDefWindowProc, defMaximize is set and the window stays maximised; otherwise the back end is
// told to restore it.
void WinInputMaximized(HWindow window) {
  Window* r = Mine(window);
  if (!r) return;
  r->defMaximize = false;
  r->proc(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // Looked up again because the procedure may have destroyed the window.
  r = Mine(window);
  if (r && !r->defMaximize) {
    r->maximized = false;
    S().backend->Restore(window);
  }
}

void WinInputMoved(HWindow window, int32_t x, int32_t y) {
  Window* r = Mine(window);
  if (!r) return;
  if (r->echoMove && x == r->setX && y == r->setY) return;  // the driver's own move
  r->echoMove = false;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    r->originX = x;
    r->originY = y;
  }
  PostMine(window, WM_MOVE, 0, PackPoint(x, y));
}

void WinInputExposed(HWindow window) { PostMine(window, WM_PAINT, 0, 0); }

void WinInputDisplayChange(int32_t bits, int32_t width, int32_t height) {
  // Handles are collected first and posted to afterwards, because posting takes the same lock,
  // which is not recursive.
  std::vector<HWindow> mine;
  {
    std::lock_guard<std::mutex> lock(S().lock);
    for (auto& [id, r] : S().windows)
      if (r->owner.get() == t_queue.get()) mine.push_back(HandleOf(id));
  }
  for (HWindow w : mine) PostMine(w, WM_DISPLAYCHANGE, uintptr_t(bits), PackPoint(width, height));
}
void WinInputClose(HWindow window) { PostMine(window, WM_CLOSE, 0, 0); }

void WinInputTimer(HWindow window, uintptr_t id) {
  Window* r = Mine(window);
  if (!r) return;
  // A tick that arrives after its timer was stopped matches no listed id and is dropped.
  for (uintptr_t t : r->timers)
    if (t == id) {
      PostMine(window, WM_TIMER, id, 0);
      return;
    }
}

// --- the clipboard

namespace {
// A clipboard inside the process, used by a back end that does not supply its own, such as the
// software desktop.
struct Clipboard {
  std::mutex lock;
  std::string text;
  bool has = false;
};
Clipboard& Clip() {
  static Clipboard* c = new Clipboard;  // lives to the end of the process
  return *c;
}
}  // namespace

// Returns a copy from MemAllocCopy, terminator included, which belongs to the caller. Empty text
// gives null just as no text does, so a caller has one case to check.
char* IWinBackend::GetClipboardText() {
  std::lock_guard<std::mutex> lock(Clip().lock);
  if (!Clip().has || Clip().text.empty()) return nullptr;
  return static_cast<char*>(MemAllocCopy(Clip().text.c_str(), Clip().text.size() + 1, 0,
                                         __FILE__, __LINE__));
}

bool IWinBackend::SetClipboardText(const char* utf8) {
  std::lock_guard<std::mutex> lock(Clip().lock);
  Clip().text = utf8 ? utf8 : "";
  Clip().has = true;
  return true;
}

char* WinGetClipboardText() { return S().backend->GetClipboardText(); }
bool WinSetClipboardText(const char* utf8) { return S().backend->SetClipboardText(utf8); }

// --- back ends

void WinSetBackend(IWinBackend* backend) {
  std::lock_guard<std::mutex> lock(S().lock);
  // A window's back-end half was made by the back end in place at its creation and has to be
  // destroyed by the same one, so the exchange must wait until no window exists.
  ASSERTMSG(S().windows.empty(), "no windows");
  S().backend = backend ? backend : &S().soft;
}

// Puts back the shared state, the software desktop's settings and the calling thread's queue.
// Windows, the installed back end and the queues of other threads stay as they are, so an origin
// or size set earlier survives.
void WinSoftReset() {
  {
    std::lock_guard<std::mutex> lock(S().lock);
    S().focus = S().capture = 0;
    S().cursor = {0, 0};
    S().warpSerial = 0;
    S().textInput = true;
    S().showCount = 0;
    S().relative = false;
    S().lastKeyLParam = 0;
    S().soft.layout = WinLayoutUs();
    S().soft.screenWidth = 1920;
    S().soft.screenHeight = 1080;
    // Taken while the state lock is held. Code that needs both locks has to keep this order, or
    // two threads could block each other.
    std::lock_guard<std::mutex> rects(S().soft.rectLock);
    S().soft.workArea = {0, 0, 1920, 1040};
    S().soft.borders = {0, 0, 0, 0};
    for (auto& k : S().asyncKeys) k.store(0);
  }
  ThreadQueue& q = MyQueue();
  std::lock_guard<std::mutex> lock(q.lock);
  q.msgs.clear();
  for (auto& k : q.keys) k = 0;
}

void WinSoftSetLayout(const WinLayout* layout) {
  S().soft.layout = layout ? layout : WinLayoutUs();
}

// bits points into the window's record. It holds until the next WinShowBitmap on the window or the
// window's end, and the caller must not free it.
bool WinSoftGetBitmap(HWindow window, int32_t* width, int32_t* height, const uint8_t** bits) {
  Window* r = Mine(window);
  if (!r || r->bitmap.empty()) return false;
  *width = r->bitmapWidth;
  *height = r->bitmapHeight;
  *bits = r->bitmap.data();
  return true;
}

bool WinSoftTimerSet(HWindow window, uintptr_t id) {
  Window* r = Mine(window);
  if (!r) return false;
  for (uintptr_t t : r->timers)
    if (t == id) return true;
  return false;
}

void WinSoftSetWorkArea(const WinRect& work) {
  std::lock_guard<std::mutex> lock(S().soft.rectLock);
  S().soft.workArea = work;
}

void WinSoftSetBorders(const WinRect& borders) {
  std::lock_guard<std::mutex> lock(S().soft.rectLock);
  S().soft.borders = borders;
}

// Gives the bounds as last asked for through WinSetBounds, with right and bottom one past the
// area: 30,40 with size 160 x 90 is returned as 30, 40, 190, 130. False until WinSetBounds has
// been called.
bool WinSoftGetBounds(HWindow window, WinRect* bounds) {
  Window* r = Mine(window);
  if (!r || !r->boundsSet) return false;
  *bounds = {r->setX, r->setY, r->setX + r->setWidth, r->setY + r->setHeight};
  return true;
}

// True with an empty image means that the invisible cursor was set; false means that no cursor was
// ever set.
bool WinSoftGetCursorImage(HWindow window, std::vector<uint32_t>* argb, int32_t* hotX,
                           int32_t* hotY) {
  Window* r = Mine(window);
  if (!r || !r->cursorSet) return false;
  *argb = r->cursor;
  *hotX = r->cursorHotX;
  *hotY = r->cursorHotY;
  return true;
}

// Changes only what ScreenSize and DisplayRects report. The work area keeps its own value, and no
// WM_DISPLAYCHANGE is posted.
void WinSoftSetScreenSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().soft.screenWidth = width;
  S().soft.screenHeight = height;
}
