// The text-services framework as the program sees it: the calls the program
// makes into the framework (ITsfFramework), the framework's objects it hands
// the program (the text store sink), and the program's objects the framework
// calls (the text store with its composition sink, and the event sinks). Linux
// has no such framework: without an installed provider TsfInit fails and the
// classic input-method path runs. Tests install the scripted fake (testing/ime).
//
// Objects that cross the boundary are reference counted intrusively
// (ITsfUnknown); interfaces are asked for by 16-byte identifiers compared as
// bytes. Everything runs on the device window's thread.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/ime/imesys.h"
#include "platform/window/window.h"

// A 16-byte identifier in its in-memory order (first three fields
// little-endian).
struct TsfGuid {
  uint8_t bytes[16];
  bool operator==(const TsfGuid& o) const { return memcmp(bytes, o.bytes, 16) == 0; }
};
constexpr TsfGuid TsfMakeGuid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  TsfGuid g{};
  for (int i = 0; i < 4; ++i) g.bytes[i] = uint8_t(a >> (8 * i));
  for (int i = 0; i < 2; ++i) g.bytes[4 + i] = uint8_t(b >> (8 * i));
  for (int i = 0; i < 2; ++i) g.bytes[6 + i] = uint8_t(c >> (8 * i));
  for (int i = 0; i < 8; ++i) g.bytes[8 + i] = uint8_t(d >> (8 * (7 - i)));
  return g;
}

// Result codes.
enum : uint32_t {
  TSF_OK = 0,
  TSF_FALSE = 1,
  TSF_S_ASYNC = 0x00040300,           // the lock request was queued
  TSF_E_NOTIMPL = 0x80004001,
  TSF_E_NOINTERFACE = 0x80004002,
  TSF_E_FAIL = 0x80004005,
  TSF_E_UNEXPECTED = 0x8000FFFF,
  TSF_E_INVALIDARG = 0x80070057,
  TSF_E_INVALIDPOS = 0x80040200,      // also: no such sink advised
  TSF_E_NOLOCK = 0x80040201,          // also: the advise limit
  TSF_E_SYNCHRONOUS = 0x80040208,
};
inline bool TsfFailed(uint32_t result) { return (result & 0x80000000u) != 0; }

// Lock flags, selection and insertion constants.
enum : uint32_t {
  TSF_LF_SYNC = 0x1,
  TSF_LF_READ = 0x2,
  TSF_LF_READWRITE = 0x6,
  TSF_DEFAULT_SELECTION = 0xFFFFFFFF,
  TSF_AE_NONE = 0,
  TSF_AE_START = 1,
  TSF_AE_END = 2,
  TSF_IAS_NOQUERY = 0x1,
  TSF_IAS_QUERYONLY = 0x2,
  TSF_ATTR_FIND_WANT_VALUE = 0x8,  // only mark the attributes as supported
  TSF_RT_PLAIN = 0,
  TSF_SS_NOHIDDENTEXT = 0x2,
  TSF_CLIPBOARD_UNICODE = 13,
};

struct TsfVariant {
  enum : uint16_t { EMPTY = 0, I4 = 3, BOOL = 11 };
  uint16_t type = EMPTY;
  int32_t value = 0;
};

struct TsfSelection {
  int32_t start = 0, end = 0;
  uint32_t activeEnd = TSF_AE_NONE;
  bool interim = false;
};
struct TsfChange {
  int32_t start = 0, oldEnd = 0, newEnd = 0;
};
struct TsfRun {
  uint32_t length = 0;
  uint32_t type = TSF_RT_PLAIN;
};
struct TsfAttrValue {
  TsfGuid id{};
  TsfVariant value;
};
// A run of one display attribute over the composition.
struct TsfAttrRun {
  int32_t start, end;
  uint32_t attribute;  // 0..5 (input .. fixed converted), anything else: other
};

class ITsfUnknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // The object as the interface id names it, with a reference added; null when
  // it has none.
  virtual void* QueryInterface(const TsfGuid& iid) = 0;

 protected:
  ~ITsfUnknown() = default;
};

// Interface ids.
constexpr TsfGuid TSF_IID_UNKNOWN = TsfMakeGuid(0x00000000, 0x0000, 0x0000, 0xC000000000000046);
constexpr TsfGuid TSF_IID_TEXTSTORE_SINK =
    TsfMakeGuid(0x22D44C94, 0xA419, 0x4542, 0xA272AE26093ECECF);
constexpr TsfGuid TSF_IID_TEXTSTORE_SERVICES =
    TsfMakeGuid(0xAA80E901, 0x2021, 0x11D2, 0x93E00060B067B86E);
constexpr TsfGuid TSF_IID_TEXTSTORE = TsfMakeGuid(0x28888FE3, 0xC2A0, 0x483A, 0xA3EA8CB1CE51FF3D);
constexpr TsfGuid TSF_IID_COMPOSITION_SINK =
    TsfMakeGuid(0x5F20AA40, 0xB57A, 0x4F34, 0x96AB3576F377CC79);
constexpr TsfGuid TSF_IID_DATA_OBJECT = TsfMakeGuid(0x0000010E, 0x0000, 0x0000, 0xC000000000000046);
// Attributes the text store answers.
constexpr TsfGuid TSF_ATTR_INPUTSCOPE = TsfMakeGuid(0x372E0716, 0x974F, 0x40AC, 0xA08808CDC92EBFBC);
constexpr TsfGuid TSF_ATTR_FONT_ORIENTATION =
    TsfMakeGuid(0x6BAB707F, 0x8785, 0x4C39, 0x8B5296F878303FFB);
constexpr TsfGuid TSF_ATTR_VERTICAL = TsfMakeGuid(0x6BBA8195, 0x046F, 0x4EA9, 0xB31197FD66C4274B);
// Compartments, categories and profiles.
constexpr TsfGuid TSF_COMPARTMENT_OPENCLOSE =
    TsfMakeGuid(0x58273AAD, 0x01BB, 0x4164, 0x95C6755BA0B5162D);
constexpr TsfGuid TSF_COMPARTMENT_CONVERSION =
    TsfMakeGuid(0x91656349, 0x4BA9, 0x4143, 0xA1AE7FBC20B631BC);
constexpr TsfGuid TSF_CATEGORY_KEYBOARD =
    TsfMakeGuid(0x34745C63, 0xB2F0, 0x4784, 0x8B675E12C8701A31);
constexpr TsfGuid TSF_PROP_ATTRIBUTE = TsfMakeGuid(0x34B45670, 0x7526, 0x11D2, 0xA14700105A2799B5);
// The simplified-Chinese candidate element whose list is drawn flat, and the
// traditional-Chinese profile without list numbers.
constexpr TsfGuid TSF_UI_CHS_FLAT = TsfMakeGuid(0x414AC301, 0x8D95, 0x43C8, 0x99D03F25E4076945);
constexpr TsfGuid TSF_PROFILE_NOLISTFLAG =
    TsfMakeGuid(0x037B2C25, 0x480C, 0x4D7F, 0xB027D6CA6B69788A);

// The framework's sink of the text store (asked for with TSF_IID_TEXTSTORE_SINK).
class ITsfTextStoreSink : public ITsfUnknown {
 public:
  virtual uint32_t OnLockGranted(uint32_t flags) = 0;
  virtual uint32_t OnLayoutChange(uint32_t change, uint32_t view) = 0;

 protected:
  ~ITsfTextStoreSink() = default;
};

// A data object with one format (TSF_CLIPBOARD_UNICODE): a copy of a text.
class ITsfDataObject : public ITsfUnknown {
 public:
  virtual uint32_t Format() = 0;
  virtual const wchar* Text(uint32_t* count) = 0;

 protected:
  ~ITsfDataObject() = default;
};

// The program's text store (its positions are characters of its text).
class ITsfTextStore : public ITsfUnknown {
 public:
  virtual uint32_t AdviseSink(const TsfGuid& iid, ITsfUnknown* sink, uint32_t mask) = 0;
  virtual uint32_t UnadviseSink(ITsfUnknown* sink) = 0;
  virtual uint32_t RequestLock(uint32_t flags, uint32_t* session) = 0;
  virtual uint32_t GetStatus(uint32_t* dynamicFlags, uint32_t* staticFlags) = 0;
  virtual uint32_t QueryInsert(int32_t start, int32_t end, uint32_t length, int32_t* outStart,
                               int32_t* outEnd) = 0;
  virtual uint32_t GetSelection(uint32_t index, uint32_t count, TsfSelection* selections,
                                uint32_t* fetched) = 0;
  virtual uint32_t SetSelection(uint32_t count, const TsfSelection* selections) = 0;
  virtual uint32_t GetText(int32_t start, int32_t end, wchar* text, uint32_t textChars,
                           uint32_t* copied, TsfRun* runs, uint32_t runCount, uint32_t* runsCopied,
                           int32_t* next) = 0;
  virtual uint32_t SetText(uint32_t flags, int32_t start, int32_t end, const wchar* text,
                           uint32_t length, TsfChange* change) = 0;
  // A data object (TSF_IID_DATA_OBJECT) holding the range as Unicode text.
  virtual uint32_t GetFormattedText(int32_t start, int32_t end, ITsfUnknown** dataObject) = 0;
  virtual uint32_t GetEmbedded(int32_t position, ITsfUnknown** object) = 0;
  virtual uint32_t QueryInsertEmbedded(bool* insertable) = 0;
  virtual uint32_t InsertEmbedded(uint32_t flags, int32_t start, int32_t end, ITsfUnknown* object,
                                  TsfChange* change) = 0;
  virtual uint32_t InsertTextAtSelection(uint32_t flags, const wchar* text, uint32_t length,
                                         int32_t* start, int32_t* end, TsfChange* change) = 0;
  virtual uint32_t InsertEmbeddedAtSelection(uint32_t flags, ITsfUnknown* object, int32_t* start,
                                             int32_t* end, TsfChange* change) = 0;
  virtual uint32_t RequestSupportedAttrs(uint32_t flags, uint32_t count, const TsfGuid* ids) = 0;
  virtual uint32_t RequestAttrsAtPosition(int32_t position, uint32_t count, const TsfGuid* ids,
                                          uint32_t flags) = 0;
  virtual uint32_t RequestAttrsTransitioningAtPosition(int32_t position, uint32_t count,
                                                       const TsfGuid* ids, uint32_t flags) = 0;
  virtual uint32_t FindNextAttrTransition(int32_t start, int32_t halt, uint32_t count,
                                          const TsfGuid* ids, uint32_t flags, int32_t* next,
                                          bool* found, int32_t* offset) = 0;
  virtual uint32_t RetrieveRequestedAttrs(uint32_t count, TsfAttrValue* values,
                                          uint32_t* fetched) = 0;
  virtual uint32_t GetEndACP(int32_t* end) = 0;
  virtual uint32_t GetActiveView(uint32_t* view) = 0;
  virtual uint32_t GetACPFromPoint(uint32_t view, const WinPoint& point, uint32_t flags,
                                   int32_t* position) = 0;
  virtual uint32_t GetTextExt(uint32_t view, int32_t start, int32_t end, WinRect* rect,
                              bool* clipped) = 0;
  virtual uint32_t GetScreenExt(uint32_t view, WinRect* rect) = 0;
  virtual uint32_t GetWnd(uint32_t view, HWindow* window) = 0;

 protected:
  ~ITsfTextStore() = default;
};

// The context owner's composition sink (the text store, asked for with
// TSF_IID_COMPOSITION_SINK). Ranges are [start, end) of the store's text.
class ITsfCompositionSink : public ITsfUnknown {
 public:
  virtual uint32_t OnStartComposition(int32_t start, int32_t end, bool* accept) = 0;
  virtual uint32_t OnUpdateComposition(int32_t start, int32_t end) = 0;
  virtual uint32_t OnEndComposition(int32_t start, int32_t end) = 0;

 protected:
  ~ITsfCompositionSink() = default;
};

enum class TsfUiKind { Other, Candidates, Reading };

// The program's sinks the framework calls.
class ITsfEvents {
 public:
  // An edit session ended (the text edit sink).
  virtual void OnEndEdit() = 0;
  // UI elements: begin (show: whether the framework draws the element itself),
  // update, end.
  virtual void OnUiBegin(uint32_t element, bool* show) = 0;
  virtual void OnUiUpdate(uint32_t element) = 0;
  virtual void OnUiEnd(uint32_t element) = 0;
  // Profile activation (input processor or plain layout).
  virtual void OnProfileActivated(const TsfGuid& category, bool inputProcessor, uint16_t language,
                                  const TsfGuid& profile, bool active) = 0;
  // A watched compartment changed.
  virtual void OnCompartmentChange(const TsfGuid& compartment) = 0;

 protected:
  ~ITsfEvents() = default;
};

// The calls the program makes into the framework.
class ITsfFramework {
 public:
  // Starts it (thread manager, keystroke manager, message pump, category and
  // display-attribute managers, profiles, both documents) and advises the UI
  // element and profile activation sinks to events.
  virtual bool Init(ITsfEvents* events) = 0;
  // Unadvises and releases everything; the framework drops its references to
  // the program's objects.
  virtual void Shutdown() = 0;
  // Activates the thread manager (flags: 4, UI elements only), makes a context
  // on the program's document with the store as its owner, pushes it and
  // advises the text edit sink.
  virtual bool Attach(HWindow window, uint32_t flags, ITsfTextStore* store) = 0;
  // The focus: the program's document (true) or the empty one.
  virtual bool SetFocus(bool programDocument) = 0;
  // The framework's message pump.
  virtual bool PeekMessage(WinMsg* msg) = 0;
  virtual bool GetMessage(WinMsg* msg) = 0;
  // The keystroke manager: test (would it eat the key) and eat.
  virtual bool TestKey(bool down, uintptr_t vk, intptr_t lParam) = 0;
  virtual bool EatKey(bool down, uintptr_t vk, intptr_t lParam) = 0;
  // Terminates the composition through the context owner's services.
  virtual bool TerminateComposition() = 0;
  // The atom of an identifier (the category manager); false when it cannot
  // be registered.
  virtual bool RegisterGuidAtom(const TsfGuid& id, uint32_t* atom) = 0;
  // Compartments of the thread manager (or the global ones).
  virtual bool ReadCompartment(const TsfGuid& id, TsfVariant* value) = 0;
  virtual bool AdviseCompartment(const TsfGuid& id, bool global, uint32_t* cookie) = 0;
  virtual void UnadviseCompartment(uint32_t cookie) = 0;
  // The display-attribute runs of the context's attribute property.
  virtual bool GetAttributeRuns(TArray<TsfAttrRun>* runs) = 0;
  // The current input language of the profiles.
  virtual uint16_t CurrentLanguage() = 0;
  // UI elements.
  virtual bool GetUiElement(uint32_t element, TsfUiKind* kind, TsfGuid* clsid) = 0;
  virtual bool CandidateStringsChanged(uint32_t element) = 0;
  virtual bool GetCandidates(uint32_t element, uint32_t* count, uint32_t* selection,
                             uint32_t* currentPage, TArray<uint32_t>* pageStarts) = 0;
  virtual bool GetCandidateString(uint32_t element, uint32_t index, TArray<wchar>* text) = 0;
  virtual bool SetCandidatePages(uint32_t element, const uint32_t* starts, uint32_t count) = 0;
  virtual bool SetCandidateSelection(uint32_t element, uint32_t index) = 0;
  virtual bool AbortCandidates(uint32_t element) = 0;
  virtual bool GetReading(uint32_t element, ImeReading* reading) = 0;

 protected:
  ~ITsfFramework() = default;
};

// The installed framework provider (null: none, so TsfInit fails).
void TsfFrameworkSet(ITsfFramework* framework);
ITsfFramework* TsfFrameworkGet();
