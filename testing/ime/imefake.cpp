// The scripted input-method and text-services fakes.
#include "testing/ime/imefake.h"

#include <cstring>

namespace {

// Answers the program's input-method calls from fields a test has filled in, and appends its
// requests to lists the test can check. The classic half is plain lookup and recording; the
// framework half also acts on the program. Attach takes a reference to the program's text store
// and hands it the sink; Lock then asks that store for a lock and runs the test's function when
// the grant comes back through the sink. Attach must therefore come before Lock, and Shutdown
// unhooks the sink and drops the reference.
void CopyWide(const std::u16string& s, TArray<wchar>* out) {
  out->SetCount(unsigned(s.size()));
  if (!s.empty()) memcpy(out->Data(), s.data(), s.size() * sizeof(wchar));
}

// A null buffer or zero capacity asks for the size, so the full byte count comes back and nothing
// is copied. Otherwise the copy is cut to the buffer: 10 bytes into a buffer of 6 copies 6 and
// returns 6.
int32_t CopyBytes(const void* src, uint32_t size, void* buffer, uint32_t bytes) {
  if (!buffer || !bytes) return int32_t(size);
  uint32_t n = size < bytes ? size : bytes;
  memcpy(buffer, src, n);
  return int32_t(n);
}

}  // namespace

// --- the classic system

bool FakeImeSystem::GetKeyboardLayout(uint32_t* out) {
  *out = layout;
  return true;
}

bool FakeImeSystem::GetImeFileName(uint32_t, wchar* name, unsigned chars) {
  if (fileName.empty() || !chars) return false;
  // The capacity includes the terminator, so a 10-unit name in an 8-unit buffer keeps 7 units and
  // puts the zero at name[7].
  unsigned n = unsigned(fileName.size()) < chars - 1 ? unsigned(fileName.size()) : chars - 1;
  memcpy(name, fileName.data(), n * sizeof(wchar));
  name[n] = 0;
  return true;
}

bool FakeImeSystem::GetImeFileVersion(uint32_t, uint32_t* ma, uint32_t* mi) {
  if (!hasVersion) return false;
  *ma = major;
  *mi = minor;
  return true;
}

bool FakeImeSystem::GetReadingString(ImeContext, ImeReading* reading) {
  if (!hasReading || !readingAvailable) return false;
  CopyWide(readingText, &reading->text);
  reading->errorIndex = readingError;
  reading->vertical = readingVertical;
  return true;
}

bool FakeImeSystem::ShowReadingWindow(ImeContext, bool show) {
  readingWindowShown.push_back(show);
  // The request is recorded even when the answer is false.
  return hasReading;
}

bool FakeImeSystem::GetPrivateReading(ImeContext, uint32_t, ImeReading* reading) {
  if (!privateReadingAvailable) return false;
  // Unlike GetReadingString, this leaves reading->vertical untouched, so the caller's value stays.
  CopyWide(readingText, &reading->text);
  reading->errorIndex = readingError;
  return true;
}

ImeContext FakeImeSystem::GetContext(HWindow window) {
  auto it = associated.find(window);
  // A window never associated has context 1. Created contexts count up from 0x100, so the two
  // cannot be confused, and an explicitly associated 0 is returned as 0.
  return it == associated.end() ? 1 : it->second;
}

ImeContext FakeImeSystem::CreateContext() {
  created.push_back(m_next);
  return m_next++;
}

ImeContext FakeImeSystem::AssociateContext(HWindow window, ImeContext context) {
  // Read before the map is overwritten, because the caller gets the previous context back.
  ImeContext earlier = GetContext(window);
  associated[window] = context;
  return earlier;
}

bool FakeImeSystem::GetOpenStatus(ImeContext, bool* o) {
  if (!hasStatus) return false;
  *o = open;
  return true;
}

bool FakeImeSystem::GetConversionStatus(ImeContext, uint32_t* c, uint32_t* s) {
  if (!hasStatus) return false;
  *c = conversion;
  *s = 0;
  return true;
}

int32_t FakeImeSystem::GetCompositionString(ImeContext, uint32_t part, void* buffer,
                                            uint32_t bytes) {
  switch (part) {
    case GCS_COMPSTR:
      // Absent and empty differ: a missing string gives -1, a present but empty one gives 0.
      if (!hasCompStr) return -1;
      // Sizes are in bytes, two per UTF-16 unit, so "abc" reports 6.
      return CopyBytes(compStr.data(), uint32_t(compStr.size() * 2), buffer, bytes);
    case GCS_RESULTSTR:
      if (!hasResultStr) return -1;
      return CopyBytes(resultStr.data(), uint32_t(resultStr.size() * 2), buffer, bytes);
    case GCS_CURSORPOS:
      // The position is the return value itself; the buffer is not used.
      return cursor;
    case GCS_COMPCLAUSE:
      if (clauses.empty()) return -1;
      // Four bytes per offset: clauses {0, 2, 5} report 12.
      return CopyBytes(clauses.data(), uint32_t(clauses.size() * 4), buffer, bytes);
    case GCS_COMPATTR:
      if (attrs.empty()) return -1;
      return CopyBytes(attrs.data(), uint32_t(attrs.size()), buffer, bytes);
    default:
      return -1;
  }
}

bool FakeImeSystem::GetCandidateList(ImeContext, uint32_t, ImeCandidates* list) {
  if (!hasCandidates) return false;
  // The count comes from the script, not from candStrings, so a test must set both to agree if it
  // wants a consistent list.
  list->count = candCount;
  list->selection = candSelection;
  list->pageStart = candPageStart;
  list->pageSize = candPageSize;
  list->offsets.Clear();
  list->text.Clear();
  for (const std::u16string& s : candStrings) {
    // The offset is taken before the string is added, and counts units including earlier
    // terminators: "ab" and "c" give offsets 0 and 3.
    list->offsets.Add(list->text.Count());
    for (char16_t c : s) list->text.Add(c);
    list->text.Add(0);
  }
  return true;
}

bool FakeImeSystem::NotifyIme(ImeContext, uint32_t action, uint32_t index, uint32_t value) {
  notified.push_back({action, index, value});
  return true;
}

int16_t FakeImeSystem::GetKeyState(uint32_t vk) {
  auto it = keyStates.find(vk);
  return it == keyStates.end() ? 0 : it->second;
}

bool FakeImeSystem::DisableTextFrameService() {
  textFrameDisabled = true;
  return true;
}

bool FakeImeSystem::HideToolbar(uint32_t* value) {
  if (!toolbar) return false;
  ++hiddenToolbar;
  *value = toolbarValue;
  return true;
}

bool FakeImeSystem::RestoreToolbar(uint32_t value) {
  restoredToolbar.push_back(value);
  return toolbar;
}

bool FakeImeSystem::SendKey(uint32_t vk) {
  sentKeys.push_back(vk);
  return true;
}

bool FakeImeSystem::SetTextRect(HWindow, const WinRect& rect) {
  rects.push_back(rect);
  return true;
}

// --- the framework

class FakeTsf::SinkObject final : public ITsfTextStoreSink {
 public:
  explicit SinkObject(FakeTsf* owner) : m_owner(owner) {}
  uint32_t AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, since ~FakeTsf deletes the sink. The count starts at 1, so
  // SinkRefs returns to 1 once the program has released what it took.
  uint32_t Release() override { return --refs; }  // owned by the fake
  void* QueryInterface(const TsfGuid& iid) override {
    if (iid == TSF_IID_UNKNOWN || iid == TSF_IID_TEXTSTORE_SINK) {
      AddRef();
      return static_cast<ITsfTextStoreSink*>(this);
    }
    return nullptr;
  }
  uint32_t OnLockGranted(uint32_t flags) override {
    m_owner->grants.push_back(flags);
    if (m_owner->grantFn) {
      // Runs a copy, because a nested Lock inside the function replaces and then clears grantFn,
      // which would destroy the function while it runs.
      auto fn = m_owner->grantFn;
      fn(flags);
    }
    return TSF_OK;
  }
  uint32_t OnLayoutChange(uint32_t, uint32_t) override {
    ++m_owner->layoutChanges;
    return TSF_OK;
  }
  uint32_t refs = 1;

 private:
  FakeTsf* m_owner;
};

FakeTsf::FakeTsf() : m_sink(new SinkObject(this)) {}
FakeTsf::~FakeTsf() {
  // Unregisters first, so the global framework pointer does not outlive this object.
  Uninstall();
  delete m_sink;
}

ITsfUnknown* FakeTsf::Sink() { return m_sink; }
uint32_t FakeTsf::SinkRefs() const { return m_sink->refs; }

std::string FakeTsf::Key(const TsfGuid& id) {
  // The length is given explicitly because a GUID may contain zero bytes, which would otherwise
  // end the string early.
  return std::string(reinterpret_cast<const char*>(id.bytes), 16);
}

uint32_t FakeTsf::Lock(uint32_t flags, const std::function<void(uint32_t)>& fn) {
  if (!store) return TSF_E_UNEXPECTED;
  grantFn = fn;
  uint32_t session = 0;
  // The store may call OnLockGranted from inside this call, so grantFn has to be set beforehand.
  // It is cleared afterwards so that a later grant is only recorded.
  uint32_t r = store->RequestLock(flags, &session);
  grantFn = nullptr;
  // A failed request has no session result to report, so its own code is returned instead.
  return TsfFailed(r) ? r : session;
}

bool FakeTsf::Init(ITsfEvents* ev) {
  if (!initOk) return false;
  events = ev;
  return true;
}

void FakeTsf::Shutdown() {
  ++shutdowns;
  // Runs while store and events are still set, so the hook can still call into the program.
  if (onShutdown) onShutdown();
  if (store) {
    // The sink is withdrawn while the reference is still held; after Release the store may be
    // gone.
    store->UnadviseSink(m_sink);
    store->Release();
    store = nullptr;
  }
  events = nullptr;
  advised.clear();
}

bool FakeTsf::Attach(HWindow w, uint32_t flags, ITsfTextStore* s) {
  if (!attachOk) return false;
  window = w;
  attachFlags = flags;
  store = s;
  // Keeps the store alive until Shutdown, which releases it.
  store->AddRef();
  return store->AdviseSink(TSF_IID_TEXTSTORE_SINK, m_sink, 0x7) == TSF_OK;
}

bool FakeTsf::SetFocus(bool programDocument) {
  focused = programDocument;
  return true;
}

bool FakeTsf::TestKey(bool, uintptr_t vk, intptr_t) {
  for (uint32_t k : eatKeys)
    if (k == vk) return true;
  return false;
}

bool FakeTsf::EatKey(bool down, uintptr_t vk, intptr_t lParam) { return TestKey(down, vk, lParam); }

bool FakeTsf::TerminateComposition() {
  ++terminations;
  return true;
}

bool FakeTsf::RegisterGuidAtom(const TsfGuid&, uint32_t* atom) {
  *atom = 0x1234;
  return true;
}

bool FakeTsf::ReadCompartment(const TsfGuid& id, TsfVariant* value) {
  auto it = compartments.find(Key(id));
  if (it == compartments.end()) return false;
  *value = it->second;
  return true;
}

bool FakeTsf::AdviseCompartment(const TsfGuid& id, bool, uint32_t* cookie) {
  *cookie = m_nextCookie++;
  advised[*cookie] = Key(id);
  return true;
}

bool FakeTsf::GetAttributeRuns(TArray<TsfAttrRun>* out) {
  if (!runsAvailable) return false;
  // Appends without clearing, so earlier entries in the caller's array remain.
  for (const TsfAttrRun& r : runs) out->Add(r);
  return true;
}

bool FakeTsf::GetUiElement(uint32_t element, TsfUiKind* kind, TsfGuid* clsid) {
  auto it = elements.find(element);
  if (it == elements.end()) return false;
  *kind = it->second.kind;
  *clsid = it->second.clsid;
  return true;
}

bool FakeTsf::CandidateStringsChanged(uint32_t element) {
  auto it = elements.find(element);
  return it != elements.end() && it->second.changed;
}

bool FakeTsf::GetCandidates(uint32_t element, uint32_t* count, uint32_t* selection,
                            uint32_t* page, TArray<uint32_t>* starts) {
  auto it = elements.find(element);
  if (it == elements.end()) return false;
  const Element& e = it->second;
  *count = uint32_t(e.strings.size());
  // Without a selection the caller's variable keeps its value, yet the call still succeeds.
  if (e.hasSelection) *selection = e.selection;
  *page = e.page;
  starts->Clear();
  for (uint32_t s : e.starts) starts->Add(s);
  return true;
}

bool FakeTsf::GetCandidateString(uint32_t element, uint32_t index, TArray<wchar>* text) {
  auto it = elements.find(element);
  if (it == elements.end() || index >= it->second.strings.size()) return false;
  CopyWide(it->second.strings[index], text);
  return true;
}

bool FakeTsf::SetCandidatePages(uint32_t element, const uint32_t* starts, uint32_t count) {
  auto it = elements.find(element);
  if (it == elements.end()) return false;
  it->second.starts.assign(starts, starts + count);
  // Setting the pages acknowledges the new strings; until then CandidateStringsChanged keeps
  // returning true.
  it->second.changed = false;
  return true;
}

bool FakeTsf::SetCandidateSelection(uint32_t element, uint32_t index) {
  // Only recorded: the element is not looked up and its scripted selection does not move.
  selected.push_back({element, index});
  return true;
}

bool FakeTsf::AbortCandidates(uint32_t element) {
  auto it = elements.find(element);
  if (it == elements.end()) return false;
  it->second.aborted = true;
  return true;
}

bool FakeTsf::GetReading(uint32_t element, ImeReading* reading) {
  auto it = elements.find(element);
  if (it == elements.end()) return false;
  CopyWide(it->second.reading, &reading->text);
  reading->errorIndex = it->second.readingError;
  reading->vertical = it->second.vertical;
  return true;
}
