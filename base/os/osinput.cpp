// The input queue and the translation of window messages into engine input.
#include "base/os/osinput.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/os/ime.h"
#include "base/rtl/assert.h"

namespace {

// --- key tables

struct KeyPair {
  uint32_t vk;  // VK_EXTENDED set for keys with the E0 prefix
  int32_t key;
};
constexpr uint32_t X = VK_EXTENDED;

constexpr KeyPair KEY_MAP[] = {
    {VK_MENU, 0},          {VK_CONTROL, 1},        {VK_SHIFT, 2},         {VK_OEM_7, 3},
    {VK_OEM_5, 4},         {VK_CAPITAL, 5},        {VK_OEM_COMMA, 6},     {VK_OEM_MINUS, 7},
    {VK_OEM_PLUS, 8},      {VK_ESCAPE, 9},         {VK_OEM_4, 10},        {X | VK_NUMLOCK, 11},
    {VK_OEM_PERIOD, 12},   {VK_OEM_6, 13},         {VK_OEM_1, 14},        {VK_OEM_2, 15},
    {VK_OEM_3, 17},        {VK_BACK, 18},          {X | VK_DELETE, 19},   {VK_RETURN, 20},
    {VK_SPACE, 21},        {VK_TAB, 22},           {X | VK_END, 23},      {X | VK_HOME, 24},
    {X | VK_INSERT, 25},   {X | VK_NEXT, 26},      {X | VK_PRIOR, 27},    {X | VK_DOWN, 28},
    {X | VK_LEFT, 29},     {X | VK_RIGHT, 30},     {X | VK_UP, 31},       {0x70, 32},
    {0x71, 33},            {0x72, 34},             {0x73, 35},            {0x74, 36},
    {0x75, 37},            {0x76, 38},             {0x77, 39},            {0x78, 40},
    {0x79, 41},            {0x7A, 42},             {0x7B, 43},            {'0', 48},
    {'1', 49},             {'2', 50},              {'3', 51},             {'4', 52},
    {'5', 53},             {'6', 54},              {'7', 55},             {'8', 56},
    {'9', 57},             {'A', 65},              {'B', 66},             {'C', 67},
    {'D', 68},             {'E', 69},              {'F', 70},             {'G', 71},
    {'H', 72},             {'I', 73},              {'J', 74},             {'K', 75},
    {'L', 76},             {'M', 77},              {'N', 78},             {'O', 79},
    {'P', 80},             {'Q', 81},              {'R', 82},             {'S', 83},
    {'T', 84},             {'U', 85},              {'V', 86},             {'W', 87},
    {'X', 88},             {'Y', 89},              {'Z', 90},             {VK_ADD, 91},
    {VK_DECIMAL, 92},      {VK_DELETE, 92},        {VK_DIVIDE, 93},       {X | VK_OEM_2, 93},
    {VK_MULTIPLY, 94},     {VK_NUMPAD0, 95},       {VK_INSERT, 95},       {VK_NUMPAD0 + 1, 96},
    {VK_END, 96},          {VK_NUMPAD0 + 2, 97},   {VK_DOWN, 97},         {VK_NUMPAD0 + 3, 98},
    {VK_NEXT, 98},         {VK_NUMPAD0 + 4, 99},   {VK_LEFT, 99},         {VK_NUMPAD0 + 5, 100},
    {VK_CLEAR, 100},       {VK_NUMPAD0 + 6, 101},  {VK_RIGHT, 101},       {VK_NUMPAD0 + 7, 102},
    {VK_HOME, 102},        {VK_NUMPAD0 + 8, 103},  {VK_UP, 103},          {VK_NUMPAD0 + 9, 104},
    {VK_PRIOR, 104},       {X | VK_RETURN, 105},   {VK_SUBTRACT, 106},    {VK_KANA, 112},
    {VK_HANJA, 113},       {X | VK_MENU, 114},     {X | VK_CONTROL, 115},
};
static_assert(std::size(KEY_MAP) == 111);

using KeyTable = std::array<KeyPair, std::size(KEY_MAP)>;

// The two sorted copies, made at compile time.
constexpr KeyTable SortedBy(bool byKey) {
  KeyTable t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = KEY_MAP[i];
  std::sort(t.begin(), t.end(), [byKey](const KeyPair& a, const KeyPair& b) {
    return byKey ? a.key < b.key : a.vk < b.vk;
  });
  return t;
}
constexpr KeyTable s_byVk = SortedBy(false);
constexpr KeyTable s_byKey = SortedBy(true);

// --- the queue

constexpr uint32_t kGrowChunk = 4096;

struct InputQueue {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;
  int32_t closeMark = -1;
  uint32_t readIndex = 0;
  uint32_t size = 0;
  uint32_t frameMark[2] = {0, 0};
  unsigned frameToggle = 0;
};
InputQueue s_queue;

// Mouse state.
uint32_t s_buttonsDown = 0;
bool s_leaveTracking = false;
bool s_cursorLocked = false;
WinPoint s_cursorBasis{0, 0};
WinPoint s_cursorSaved{0, 0};
// The last move read: its warp serial and screen point. Moves are posted long
// before they are read, and re-centring warps the pointer after each locked
// move read, so a move is measured from where the pointer was when it was
// posted: the last move of the same warp, else the centre that warp set.
bool s_moveKnown = false;
uint32_t s_moveSerial = 0;
WinPoint s_movePoint{0, 0};
uint32_t s_lockSerial = 0;  // the warp serial of the lock's first centre

thread_local uint32_t t_fpuPrecision = 0x300;

void Append(const OsQueuedInput& record, uint32_t size, bool closeRecord) {
  InputQueue& q = s_queue;
  ASSERTMSG(size, "size");
  ASSERTMSG(!q.size || size == q.size, "!m_size || (size == m_size)");
  q.size = size;
  if (q.count + size > q.capacity) {
    uint32_t want = (q.count + size + kGrowChunk - 1) / kGrowChunk * kGrowChunk;
    q.data = static_cast<uint8_t*>(REALLOC(q.data, want));
    q.capacity = want;
  }
  memcpy(q.data + q.count, &record, size);
  if (closeRecord) q.closeMark = int32_t(q.count);
  q.count += size;
}

int32_t Lo16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
int32_t Hi16(int32_t v) { return int16_t(uint16_t(uint32_t(v) >> 16)); }

// Whether warp serial a came before b (16-bit serials that wrap).
bool SerialBefore(uint32_t a, uint32_t b) { return int16_t(uint16_t(a - b)) < 0; }

// Re-centres the locked cursor in the focused window.
bool Recentre() {
  WinRect r;
  HWindow focus = WinGetFocus();
  if (!focus || !WinGetClientRect(focus, &r)) return false;
  s_cursorBasis = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  WinSetCursorPos(s_cursorBasis.x, s_cursorBasis.y);
  return true;
}

bool TranslateKey(const OsQueuedInput& in, OsMsg* out) {
  uint32_t key = OsInputEngineKey(in.wParam, in.lParam);
  if (in.message == WM_SYSKEYDOWN && (key == KEY_ENTER || key == KEY_F4)) return false;
  if (in.wParam == VK_PROCESSKEY) return false;
  switch (in.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      out->type = OS_INPUT_KEY_DOWN;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      out->type = OS_INPUT_KEY_UP;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'input.message'");
      return false;
  }
  out->code = key;
  out->flags = uint32_t(in.lParam) & KF_REPEAT_BIT;
  return true;
}

bool TranslateButton(const OsQueuedInput& in, OsMsg* out) {
  unsigned button;
  uint32_t base;
  if (in.message <= WM_LBUTTONDBLCLK) {
    button = 0, base = WM_LBUTTONDOWN;
  } else if (in.message <= WM_RBUTTONDBLCLK) {
    button = 2, base = WM_RBUTTONDOWN;
  } else if (in.message <= WM_MBUTTONDBLCLK) {
    button = 1, base = WM_MBUTTONDOWN;
  } else {
    button = (in.wParam >> 16) == XBUTTON1 ? 3 : 4;
    base = WM_XBUTTONDOWN;
  }
  uint32_t kind = in.message - base;  // 0 down, 1 up, 2 double click
  out->x = Lo16(in.lParam);
  out->y = Hi16(in.lParam);
  out->code = button;
  if (kind == 1) {
    out->type = OS_INPUT_BUTTON_UP;
    out->flags = 0;
    s_buttonsDown &= ~(1u << button);
    if (!s_buttonsDown) WinReleaseCapture();
  } else {
    out->type = OS_INPUT_BUTTON_DOWN;
    out->flags = kind == 2 ? 1 : 0;
    if (!s_buttonsDown) WinSetCapture(in.window);
    s_buttonsDown |= 1u << button;
  }
  return true;
}

}  // namespace

uint32_t OsInputEngineKey(uint32_t vk, int32_t lParam) {
  if (vk == VK_SNAPSHOT) return KEY_PRINTSCREEN;
  uint32_t scan = (uint32_t(lParam) >> 16) & 0xFF;
  uint32_t mapped = WinMapVirtualKey(scan, MAPVK_VSC_TO_VK, WinLayoutUs());
  ASSERTMSG(!(mapped & VK_EXTENDED), "!(vKey & VK_EXTENDED)");
  if (uint32_t(lParam) & KF_EXTENDED_BIT) mapped |= VK_EXTENDED;
  auto it = std::lower_bound(s_byVk.begin(), s_byVk.end(), mapped,
                             [](const KeyPair& p, uint32_t v) { return p.vk < v; });
  return it != s_byVk.end() && it->vk == mapped ? uint32_t(it->key) : KEY_OTHER;
}

uint32_t OsInputPostMsg(HWindow window, uint32_t message, uint32_t wParam, int32_t lParam) {
  OsQueuedInput record{window, message, wParam, lParam, nullptr};
  bool consumed = ImeFilter(&record);
  Append(record, sizeof(record), message == WM_CLOSE);
  return consumed ? 1 : 0;
}

bool OsInputPostRecord(const OsQueuedInput& record) {
  Append(record, sizeof(record), false);
  return true;
}

bool OsInputGetMsg(OsMsg* osMsg) {
  ASSERTMSG(osMsg, "osMsg");
  if (!osMsg) return false;
  InputQueue& q = s_queue;
  for (;;) {
    if (!q.size || q.readIndex + q.size > q.count) return false;
    // A copy: the translation re-enters the append through sent messages.
    OsQueuedInput record;
    memcpy(&record, q.data + q.readIndex, sizeof(record));
    // A close record that is read is carried out here, so the frame end must not
    // carry it out again.
    if (q.closeMark == int32_t(q.readIndex)) q.closeMark = -1;
    q.readIndex += q.size;
    if (q.readIndex >= q.count) {
      q.count = 0;
      q.closeMark = -1;
      q.readIndex = 0;
      q.frameMark[0] = q.frameMark[1] = 0;
    }
    bool yielded = OsInputTranslate(&record, osMsg);
    if (record.data) MemFree(record.data);  // not handed on
    if (yielded) return true;
  }
}

bool OsInputTranslate(OsQueuedInput* record, OsMsg* out) {
  const OsQueuedInput& in = *record;
  switch (in.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TranslateKey(in, out);
    case WM_CHAR:
    case OS_MSG_CHAR_REPOSTED:
      if (in.wParam < 32 || in.wParam == 127) return false;
      out->type = in.message == WM_CHAR ? OS_INPUT_CHAR : OS_INPUT_CHAR_REPOSTED;
      out->code = in.wParam & 0xFFFF;
      out->flags = uint32_t(in.lParam) & KF_REPEAT_BIT;
      return true;
    case WM_MOUSEMOVE: {
      if (!s_leaveTracking) s_leaveTracking = WinTrackMouseLeave(in.window);
      uint32_t serial = (in.wParam >> 16) & 0xFFFF;
      WinPoint p{Lo16(in.lParam), Hi16(in.lParam)};
      if (!s_cursorLocked) {
        out->type = OS_INPUT_MOUSE_MOVE;
        out->x = p.x;
        out->y = p.y;
        s_moveKnown = WinClientToScreen(in.window, &p);
        s_moveSerial = serial;
        s_movePoint = p;
        return true;
      }
      if (!WinClientToScreen(in.window, &p)) return false;
      WinPoint from = s_cursorBasis;
      bool sameWarp = s_moveKnown && serial == s_moveSerial;
      if (sameWarp) from = s_movePoint;
      s_moveKnown = true;
      s_moveSerial = serial;
      s_movePoint = p;
      // Posted before the lock, with no earlier move of its warp read: there is
      // nothing to measure it from.
      if (!sameWarp && SerialBefore(serial, s_lockSerial)) return false;
      out->type = OS_INPUT_MOUSE_MOVE;
      out->x = p.x - from.x;
      out->y = p.y - from.y;
      Recentre();
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
      return TranslateButton(in, out);
    case WM_MOUSEWHEEL: {
      WinPoint p{Lo16(in.lParam), Hi16(in.lParam)};
      if (!WinScreenToClient(in.window, &p)) return false;
      out->type = OS_INPUT_WHEEL;
      out->x = p.x;
      out->y = p.y;
      out->code = uint32_t(int32_t(int16_t(uint16_t(in.wParam >> 16))));
      return true;
    }
    case WM_CAPTURECHANGED:
      if (!s_buttonsDown) return false;
      out->type = OS_INPUT_CAPTURE_LOST;
      s_buttonsDown = 0;
      return true;
    case WM_MOUSELEAVE:
      *out = OsMsg{};
      out->type = OS_INPUT_MOUSE_LEAVE;
      s_leaveTracking = false;
      return true;
    case WM_CLOSE:
      WinDestroy(in.window);
      return false;
    case WM_SETFOCUS:
      ImeOnSetFocus(in.window);
      out->type = OS_INPUT_FOCUS_GAINED;
      return true;
    case WM_KILLFOCUS:
      ImeOnKillFocus(in.window);
      out->type = OS_INPUT_FOCUS_LOST;
      return true;
    case WM_MOVE:
      out->type = OS_INPUT_MOVED;
      out->x = Lo16(in.lParam);
      out->y = Hi16(in.lParam);
      return true;
    case WM_ACTIVATEAPP:
      out->type = OS_INPUT_ACTIVATE_APP;
      out->code = in.wParam;
      return true;
    case WM_ACTIVATE:
      out->type = OS_INPUT_ACTIVATE;
      out->code = (in.wParam & 0xFFFF) ? 1 : 0;
      return true;
    case WM_SIZE:
      out->type = OS_INPUT_SIZE;
      out->x = Lo16(in.lParam);
      out->y = Hi16(in.lParam);
      return true;
    case WM_TIMER:
      out->type = OS_INPUT_TIMER;
      return true;
    case OS_MSG_PRESENTED:
      out->type = OS_INPUT_PRESENTED;
      return true;
    case OS_MSG_RESET:
      out->type = OS_INPUT_RESET;
      return true;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
      return ImeTranslate(record, out);
    default:
      if (in.message == OS_MSG_IME_FIRST ||
          (in.message > OS_MSG_CHAR_REPOSTED && in.message <= OS_MSG_IME_LAST))
        return ImeTranslatePrivate(record, out);
      return false;
  }
}

bool OsInputPumpMessage(bool* quit) {
  WinMsg msg;
  if (!ImePeekMessage(&msg)) return false;
  bool eaten = false;
  if (!ImeGetMessage(&msg, &eaten)) {
    if (quit) *quit = true;
    return true;
  }
  if (eaten) return true;
  uint32_t precision = OsFpuGetPrecision();
  WinTranslateMessage(&msg);
  WinDispatchMessage(&msg);
  OsFpuSetPrecision(precision);
  return true;
}

void OsInputFrameDone(HWindow window) {
  InputQueue& q = s_queue;
  q.frameToggle ^= 1;
  uint32_t& mark = q.frameMark[q.frameToggle];
  uint32_t cut = std::max(mark, q.readIndex);
  mark = q.count;
  if (!cut) return;
  if (cut > q.count) cut = q.count;
  // Unread records that are dropped free their blocks.
  for (uint32_t i = q.readIndex; q.size && i + q.size <= cut; i += q.size) {
    OsQueuedInput record;
    memcpy(&record, q.data + i, sizeof(record));
    if (record.data) MemFree(record.data);
  }
  memmove(q.data, q.data + cut, q.count - cut);
  q.count -= cut;
  bool destroy = false;
  if (q.closeMark != -1) {
    if (q.closeMark >= int32_t(cut)) {
      q.closeMark -= int32_t(cut);
    } else {
      q.closeMark = -1;
      destroy = true;
    }
  }
  auto lower = [cut](uint32_t v) { return v > cut ? v - cut : 0; };
  q.readIndex = lower(q.readIndex);
  q.frameMark[0] = lower(q.frameMark[0]);
  q.frameMark[1] = lower(q.frameMark[1]);
  if (destroy) WinDestroy(window);
}

namespace {

// The virtual keys under which the window layer keeps the state of the fourth
// and fifth mouse buttons.
constexpr uint32_t VK_MOUSE_4 = 0x05;
constexpr uint32_t VK_MOUSE_5 = 0x06;

// The virtual key whose asynchronous state tells whether a key of the engine
// is held (from its entry of the key table): keys of the main block are named by their place on the US layout,
// so they are asked under the name the current layout gives that place; the
// other keys (keypad digits, navigation, function keys) keep their own.
uint32_t HeldVk(uint32_t mapped) {
  // The right-hand Alt and Ctrl (keys 114 and 115) have side-specific states.
  if (mapped == (VK_EXTENDED | VK_MENU)) return VK_RMENU;
  if (mapped == (VK_EXTENDED | VK_CONTROL)) return VK_RCONTROL;
  uint32_t usVk = mapped & ~VK_EXTENDED;
  uint32_t scan = WinMapVirtualKey(usVk, MAPVK_VK_TO_VSC, WinLayoutUs());
  if (!scan || WinMapVirtualKey(scan, MAPVK_VSC_TO_VK, WinLayoutUs()) != usVk) return usVk;
  uint32_t here = WinMapVirtualKey(scan, MAPVK_VSC_TO_VK, nullptr);
  return here ? here : usVk;
}

}  // namespace

bool OsInputKeyIsDown(uint32_t key) {
  // The fourth and fifth mouse buttons reach the frames as keys 110 and 111,
  // so a binding can hold them too; Print Screen has no entry of the key
  // table (its key is known by its virtual key alone).
  if (key == KEY_MOUSE_4 || key == KEY_MOUSE_5 || key == KEY_PRINTSCREEN) {
    uint32_t vk = key == KEY_PRINTSCREEN ? VK_SNAPSHOT
                  : key == KEY_MOUSE_4   ? VK_MOUSE_4
                                         : VK_MOUSE_5;
    return (WinGetAsyncKeyState(vk) & 0x8000) != 0;
  }
  // A key may have several virtual keys (a keypad key with and without Num
  // Lock); codes without one, and codes out of range, are never down.
  auto it = std::lower_bound(s_byKey.begin(), s_byKey.end(), key,
                             [](const KeyPair& p, uint32_t k) { return uint32_t(p.key) < k; });
  for (; it != s_byKey.end() && uint32_t(it->key) == key; ++it)
    if (WinGetAsyncKeyState(HeldVk(it->vk)) & 0x8000) return true;
  return false;
}

bool OsInputKeyIsDownSync(uint32_t key) {
  if (key != KEY_SHIFT) {
    ASSERTMSG(false, "No valid case for switch variable 'key'");
    return false;
  }
  return (WinGetKeyState(VK_SHIFT) & 0x8000) != 0;
}

bool OsInputKeyIsToggled(uint32_t key) {
  if (key != KEY_CAPSLOCK) {
    ASSERTMSG(false, "No valid case for switch variable 'key'");
    return false;
  }
  return (WinGetKeyState(VK_CAPITAL) & 1) != 0;
}

uint32_t OsInputKeyToChar(uint32_t engineKey) {
  auto it = std::lower_bound(s_byKey.begin(), s_byKey.end(), engineKey,
                             [](const KeyPair& p, uint32_t k) { return uint32_t(p.key) < k; });
  if (it == s_byKey.end() || uint32_t(it->key) != engineKey) return 0;
  uint32_t vk = it->vk & ~VK_EXTENDED;
  uint32_t scan = WinMapVirtualKey(vk, MAPVK_VK_TO_VSC, WinLayoutUs());
  uint32_t here = WinMapVirtualKey(scan, MAPVK_VSC_TO_VK, nullptr);
  return WinMapVirtualKey(here, MAPVK_VK_TO_CHAR, nullptr);
}

bool OsInputCursorLock() {
  if (s_cursorLocked) return true;
  if (!WinGetCursorPos(&s_cursorSaved)) return false;
  // Relative mode: the layer keeps the pointer, so re-centring works where the
  // driver lets no program warp the real pointer.
  WinSetRelativeMouse(true);
  if (!Recentre()) {
    WinSetRelativeMouse(false);
    return false;
  }
  WinShowCursor(false);
  s_cursorLocked = true;
  s_lockSerial = WinGetWarpSerial();
  return true;
}

void OsInputCursorUnlock() {
  if (!s_cursorLocked) return;
  WinSetRelativeMouse(false);
  WinSetCursorPos(s_cursorSaved.x, s_cursorSaved.y);
  s_cursorLocked = false;
  WinShowCursor(true);
}

bool OsInputCursorIsLocked() { return s_cursorLocked; }

void OsInputCandidatePageDown() { ImeCandidatePageDown(); }
void OsInputCandidatePageUp() { ImeCandidatePageUp(); }
void OsInputSetText(const wchar* text, unsigned count) { ImeSetText(text, count); }
void OsInputSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ImeSetTextRect(left, top, right, bottom);
}
void OsInputSetSelection(unsigned cursor, unsigned start, unsigned end) {
  ImeSetSelection(cursor, start, end);
}

void OsRelaunchMediaCenter() {}

uint32_t OsFpuGetPrecision() { return t_fpuPrecision; }

uint32_t OsFpuSetPrecision(uint32_t bits) {
  uint32_t previous = t_fpuPrecision;
  t_fpuPrecision = bits & 0x300;
  return previous;
}

bool OsInputChordHeld() {
  for (uint32_t vk : {uint32_t('D'), uint32_t('L'), uint32_t(VK_MENU), uint32_t(VK_SHIFT),
                      uint32_t(VK_CONTROL)})
    if (!(WinGetAsyncKeyState(vk) & 0x8000)) return false;
  return true;
}

void OsInputResetForTest() {
  InputQueue& q = s_queue;
  for (uint32_t i = q.readIndex; q.size && i + q.size <= q.count; i += q.size) {
    OsQueuedInput record;
    memcpy(&record, q.data + i, sizeof(record));
    if (record.data) MemFree(record.data);
  }
  q.count = 0;
  q.closeMark = -1;
  q.readIndex = 0;
  q.frameMark[0] = q.frameMark[1] = 0;
  q.frameToggle = 0;
  s_buttonsDown = 0;
  s_leaveTracking = false;
  if (s_cursorLocked) OsInputCursorUnlock();
  s_cursorBasis = s_cursorSaved = {0, 0};
  s_moveKnown = false;
  s_moveSerial = s_lockSerial = 0;
  s_movePoint = {0, 0};
}

void OsInputQueueState(int32_t* closeMark, uint32_t* readIndex, uint32_t* count) {
  const InputQueue& q = s_queue;
  uint32_t size = q.size ? q.size : uint32_t(sizeof(OsQueuedInput));
  *closeMark = q.closeMark < 0 ? -1 : q.closeMark / int32_t(size);
  *readIndex = q.readIndex / size;
  *count = q.count / size;
}
