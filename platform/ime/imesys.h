// The input-method system as the program's input-method support sees it: the
// keyboard layout and its input method, input contexts, the open and conversion
// status, composition strings, candidate lists, notifications and the reading
// window. Linux has no such system service, so this is an interface of our own
// with three implementations: "none" (this base class: every call missing), the
// SDL bridge (platform/window/sdl, the real source on Linux) and a scripted fake
// for tests (testing/ime).
//
// Every call is optional: the base class answers each one as missing (false, 0,
// or a negative size), and the caller then does nothing or yields no record.
// Everything runs on the device window's thread.
#pragma once
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/window/window.h"

using ImeContext = uintptr_t;  // an input context; 0 is none

// Composition-string parts (the index of GetCompositionString, and the flags of
// WM_IME_COMPOSITION's lParam).
enum : uint32_t {
  GCS_COMPATTR = 0x0010,    // one attribute byte per composition character
  GCS_COMPCLAUSE = 0x0020,  // clause starts as 32-bit offsets, ending with the length
  GCS_COMPSTR = 0x0008,     // the composition text (UTF-16)
  GCS_CURSORPOS = 0x0080,   // the cursor, in characters (the return value)
  GCS_RESULTSTR = 0x0800,   // the committed text (UTF-16)
};

// Notifications the program sends (NotifyIme) and receives (WM_IME_NOTIFY).
enum : uint32_t {
  IMN_CLOSESTATUSWINDOW = 0x1,
  IMN_OPENSTATUSWINDOW = 0x2,
  IMN_CHANGECANDIDATE = 0x3,
  IMN_CLOSECANDIDATE = 0x4,
  IMN_OPENCANDIDATE = 0x5,
  IMN_SETCONVERSIONMODE = 0x6,
  IMN_SETOPENSTATUS = 0x8,
  IMN_PRIVATE = 0xE,
  NI_CLOSECANDIDATE = 0x11,
  NI_SELECTCANDIDATESTR = 0x12,
  NI_COMPOSITIONSTR = 0x15,
  NI_SETCANDIDATE_PAGESTART = 0x16,
  CPS_COMPLETE = 0x1,
  CPS_CANCEL = 0x4,
  IME_CMODE_NATIVE = 0x1,
};

// One candidate list.
struct ImeCandidates {
  uint32_t count = 0;
  uint32_t selection = 0;
  uint32_t pageStart = 0;
  uint32_t pageSize = 0;
  TArray<uint32_t> offsets;  // where each string starts in text
  TArray<wchar> text;        // the strings, each zero-terminated
  const wchar* String(uint32_t i) const {
    return i < offsets.Count() ? text.Data() + offsets.Data()[i] : nullptr;
  }
};

// A reading string.
struct ImeReading {
  TArray<wchar> text;  // the reading characters (no terminator)
  int32_t errorIndex = -1;
  bool vertical = false;
};

class IImeSystem {
 public:
  // --- the keyboard layout and its input method
  // The current layout handle: the language in the low 16 bits; 0xE0000000 and
  // above is a classic input method, 0x20000000 and above has one at all.
  virtual bool GetKeyboardLayout(uint32_t* layout);
  // The input method's file name and the major and minor version of its file.
  virtual bool GetImeFileName(uint32_t layout, wchar* name, unsigned chars);
  virtual bool GetImeFileVersion(uint32_t layout, uint32_t* major, uint32_t* minor);
  // The input method's own GetReadingString and ShowReadingWindow (looked for
  // again on every layout change).
  virtual bool HasReadingString();
  virtual bool GetReadingString(ImeContext context, ImeReading* reading);
  virtual bool ShowReadingWindow(ImeContext context, bool show);
  // The reading string from the private context data of the known Chinese
  // input methods (imeId: the method's identifier).
  virtual bool GetPrivateReading(ImeContext context, uint32_t imeId, ImeReading* reading);

  // --- contexts
  virtual ImeContext GetContext(HWindow window);
  virtual void ReleaseContext(HWindow window, ImeContext context);
  virtual ImeContext CreateContext();
  virtual void DestroyContext(ImeContext context);
  // Associates the context (0: none, which disables input methods for the
  // window); returns the earlier one.
  virtual ImeContext AssociateContext(HWindow window, ImeContext context);

  // --- status and strings
  virtual bool GetOpenStatus(ImeContext context, bool* open);
  virtual bool GetConversionStatus(ImeContext context, uint32_t* conversion, uint32_t* sentence);
  // One GCS_* part: bytes copied (or needed, for a null buffer); the cursor for
  // GCS_CURSORPOS; negative when there is none.
  virtual int32_t GetCompositionString(ImeContext context, uint32_t part, void* buffer,
                                       uint32_t bytes);
  virtual bool GetCandidateList(ImeContext context, uint32_t index, ImeCandidates* list);
  virtual bool NotifyIme(ImeContext context, uint32_t action, uint32_t index, uint32_t value);
  // The real key behind a VK_PROCESSKEY message; 0 when unknown.
  virtual uint32_t GetVirtualKey(HWindow window);
  // Key state for the hot-key and character checks: bit 15 down, bit 0
  // toggled (the window layer's synchronous state by default).
  virtual int16_t GetKeyState(uint32_t vk);

  // --- the system's language bar and keys
  virtual bool DisableTextFrameService();
  // Hides the toolbar; the value restores it.
  virtual bool HideToolbar(uint32_t* value);
  virtual bool RestoreToolbar(uint32_t value);
  // A press and release of a key (Page Down and Page Up page the candidates).
  virtual bool SendKey(uint32_t vk);
  // The control's text rectangle in client coordinates (where the system's own
  // candidate window opens).
  virtual bool SetTextRect(HWindow window, const WinRect& rect);
  // A message the program's message loop took (the bridge pairs its answers
  // with the messages it posted).
  virtual void OnMessageTaken(const WinMsg& msg);

 protected:
  ~IImeSystem() = default;
};

// The installed system (null installs "none").
void ImeSystemSet(IImeSystem* system);
IImeSystem* ImeSystemGet();
