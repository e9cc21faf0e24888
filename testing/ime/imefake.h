// Scripted fakes of the input-method system and of the text-services framework
// (test support, library krz_ime_fake). A test fills the public fields, installs
// the fake (Install), and drives the program's input-method support as the
// system would: the classic fake answers every call from its fields; the
// framework fake calls the program's text store and sinks, holding references
// to them as the framework does.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ime/imesys.h"
#include "platform/ime/tsfsys.h"

class FakeImeSystem final : public IImeSystem {
 public:
  FakeImeSystem() = default;
  ~FakeImeSystem() { Uninstall(); }
  void Install() { ImeSystemSet(this); }
  void Uninstall() {
    if (ImeSystemGet() == this) ImeSystemSet(nullptr);
  }

  // --- the script
  uint32_t layout = 0x04090409;
  std::u16string fileName;  // empty: no file name
  bool hasVersion = false;
  uint32_t major = 0, minor = 0;
  bool hasReading = false;  // the input method exports GetReadingString
  bool readingAvailable = false;
  std::u16string readingText;
  int32_t readingError = -1;
  bool readingVertical = false;
  bool privateReadingAvailable = false;
  bool open = false;
  bool hasStatus = true;
  uint32_t conversion = 0;
  std::u16string compStr, resultStr;
  bool hasCompStr = true, hasResultStr = true;
  int32_t cursor = 0;
  std::vector<uint32_t> clauses;  // offsets, ending with the length
  std::vector<uint8_t> attrs;
  bool hasCandidates = false;
  uint32_t candCount = 0, candSelection = 0, candPageStart = 0, candPageSize = 0;
  std::vector<std::u16string> candStrings;
  uint32_t virtualKey = 0;
  std::map<uint32_t, int16_t> keyStates;
  bool toolbar = false;
  uint32_t toolbarValue = 0;

  // --- what the program did
  struct Notify {
    uint32_t action, index, value;
    bool operator==(const Notify&) const = default;
  };
  std::vector<Notify> notified;
  std::map<HWindow, ImeContext> associated;  // absent: the window's default context
  std::vector<ImeContext> created, destroyed;
  std::vector<uint32_t> sentKeys;
  std::vector<uint32_t> restoredToolbar;
  unsigned hiddenToolbar = 0;
  bool textFrameDisabled = false;
  std::vector<bool> readingWindowShown;
  std::vector<WinRect> rects;

  // --- the interface
  bool GetKeyboardLayout(uint32_t* out) override;
  bool GetImeFileName(uint32_t, wchar* name, unsigned chars) override;
  bool GetImeFileVersion(uint32_t, uint32_t* ma, uint32_t* mi) override;
  bool HasReadingString() override { return hasReading; }
  bool GetReadingString(ImeContext, ImeReading* reading) override;
  bool ShowReadingWindow(ImeContext, bool show) override;
  bool GetPrivateReading(ImeContext, uint32_t, ImeReading* reading) override;
  ImeContext GetContext(HWindow window) override;
  ImeContext CreateContext() override;
  void DestroyContext(ImeContext context) override { destroyed.push_back(context); }
  ImeContext AssociateContext(HWindow window, ImeContext context) override;
  bool GetOpenStatus(ImeContext, bool* o) override;
  bool GetConversionStatus(ImeContext, uint32_t* c, uint32_t* s) override;
  int32_t GetCompositionString(ImeContext, uint32_t part, void* buffer, uint32_t bytes) override;
  bool GetCandidateList(ImeContext, uint32_t, ImeCandidates* list) override;
  bool NotifyIme(ImeContext, uint32_t action, uint32_t index, uint32_t value) override;
  uint32_t GetVirtualKey(HWindow) override { return virtualKey; }
  int16_t GetKeyState(uint32_t vk) override;
  bool DisableTextFrameService() override;
  bool HideToolbar(uint32_t* value) override;
  bool RestoreToolbar(uint32_t value) override;
  bool SendKey(uint32_t vk) override;
  bool SetTextRect(HWindow, const WinRect& rect) override;

 private:
  ImeContext m_next = 0x100;
};

class FakeTsf final : public ITsfFramework {
 public:
  FakeTsf();
  ~FakeTsf();
  void Install() { TsfFrameworkSet(this); }
  void Uninstall() {
    if (TsfFrameworkGet() == this) TsfFrameworkSet(nullptr);
  }

  // --- the script
  bool initOk = true;
  bool attachOk = true;
  uint16_t language = 0x0411;
  std::map<std::string, TsfVariant> compartments;  // by Key(id)
  std::vector<TsfAttrRun> runs;
  bool runsAvailable = true;
  std::vector<uint32_t> eatKeys;  // virtual keys the keystroke manager eats
  struct Element {
    TsfUiKind kind = TsfUiKind::Candidates;
    TsfGuid clsid{};
    std::vector<std::u16string> strings;
    bool changed = true;
    bool hasSelection = true;
    uint32_t selection = 0;
    uint32_t page = 0;
    std::vector<uint32_t> starts{0};
    std::u16string reading;
    int32_t readingError = -1;
    bool vertical = false;
    bool aborted = false;
  };
  std::map<uint32_t, Element> elements;

  // --- what the program did
  ITsfEvents* events = nullptr;
  ITsfTextStore* store = nullptr;  // a reference held from Attach to Shutdown
  HWindow window = nullptr;
  uint32_t attachFlags = 0;
  bool focused = false;
  unsigned terminations = 0;
  unsigned shutdowns = 0;
  std::map<uint32_t, std::string> advised;  // cookie -> compartment
  std::vector<std::pair<uint32_t, uint32_t>> selected;  // element, index

  // --- driving the program, as the framework would
  // A lock: fn runs inside the grant (the flags granted); returns the session
  // result, or the request's failure.
  uint32_t Lock(uint32_t flags, const std::function<void(uint32_t granted)>& fn);
  // The sink's services and notices.
  unsigned layoutChanges = 0;
  std::vector<uint32_t> grants;  // flags of every grant
  // The framework's sink object (advised by Attach).
  ITsfUnknown* Sink();
  uint32_t SinkRefs() const;
  static std::string Key(const TsfGuid& id);

  // --- the interface
  bool Init(ITsfEvents* ev) override;
  void Shutdown() override;
  bool Attach(HWindow w, uint32_t flags, ITsfTextStore* s) override;
  bool SetFocus(bool programDocument) override;
  bool PeekMessage(WinMsg* msg) override { return WinPeekMessage(msg); }
  bool GetMessage(WinMsg* msg) override { return WinGetMessage(msg); }
  bool TestKey(bool down, uintptr_t vk, intptr_t) override;
  bool EatKey(bool down, uintptr_t vk, intptr_t) override;
  bool TerminateComposition() override;
  bool RegisterGuidAtom(const TsfGuid&, uint32_t* atom) override;
  bool ReadCompartment(const TsfGuid& id, TsfVariant* value) override;
  bool AdviseCompartment(const TsfGuid& id, bool global, uint32_t* cookie) override;
  void UnadviseCompartment(uint32_t cookie) override { advised.erase(cookie); }
  bool GetAttributeRuns(TArray<TsfAttrRun>* out) override;
  uint16_t CurrentLanguage() override { return language; }
  bool GetUiElement(uint32_t element, TsfUiKind* kind, TsfGuid* clsid) override;
  bool CandidateStringsChanged(uint32_t element) override;
  bool GetCandidates(uint32_t element, uint32_t* count, uint32_t* selection, uint32_t* page,
                     TArray<uint32_t>* starts) override;
  bool GetCandidateString(uint32_t element, uint32_t index, TArray<wchar>* text) override;
  bool SetCandidatePages(uint32_t element, const uint32_t* starts, uint32_t count) override;
  bool SetCandidateSelection(uint32_t element, uint32_t index) override;
  bool AbortCandidates(uint32_t element) override;
  bool GetReading(uint32_t element, ImeReading* reading) override;

  std::function<void(uint32_t)> grantFn;
  // Runs first in Shutdown (a framework tearing down its elements).
  std::function<void()> onShutdown;

 private:
  class SinkObject;
  SinkObject* m_sink;
  uint32_t m_nextCookie = 1;
};
