// Text-services framework support: the text store, the sinks and the records
// they post.
#include "base/os/tsf.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/os/ime.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "platform/ime/tsfsys.h"

namespace {

constexpr unsigned kMaxComposition = 255;

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

struct AttrSlot {
  bool requested;
  TsfGuid id;
  TsfVariant value;
  TsfVariant defaultValue;
};

struct TsfState {
  ITsfFramework* fw = nullptr;
  bool started = false;
  bool documentFocused = false;
  bool uiHidden = false;
  bool shuttingDown = false;
  HWindow window = nullptr;
  uint32_t inputScopeAtom = 0;
  // UI elements.
  uint32_t currentElement = 0;
  uint32_t openCandidates = 0;
  uint32_t listStyle = 0;
  bool listShown = false;
  bool readingOpen = false;
  uint32_t listFlag = 1;
};
TsfState t;

void Post(uint32_t message, void* block) {
  if (t.shuttingDown) {
    if (block) MemFree(block);
    return;
  }
  OsInputPostRecord(OsQueuedInput{t.window, message, 0, 0, block});
}

// A ready OsMsg for 0x8004 (the whole in-memory record).
void PostMsg(int32_t type, int32_t x, uint32_t code, uint32_t flags) {
  auto* m = static_cast<OsMsg*>(ALLOCZERO(sizeof(OsMsg)));
  m->type = type;
  m->x = x;
  m->code = code;
  m->flags = flags;
  Post(0x8004, m);
}

class DataObject final : public ITsfDataObject {
 public:
  DataObject(const wchar* text, uint32_t count) {
    m_text.SetCount(count + 1);
    if (count) memcpy(m_text.Data(), text, count * sizeof(wchar));
    m_text.Data()[count] = 0;
  }
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    uint32_t r = --m_refs;
    if (!r) delete this;
    return r;
  }
  void* QueryInterface(const TsfGuid& iid) override {
    if (!(iid == TSF_IID_DATA_OBJECT) && !(iid == TSF_IID_UNKNOWN)) return nullptr;
    AddRef();
    return static_cast<ITsfDataObject*>(this);
  }
  uint32_t Format() override { return TSF_CLIPBOARD_UNICODE; }
  const wchar* Text(uint32_t* count) override {
    if (count) *count = m_text.Count() - 1;
    return m_text.Data();
  }

 private:
  ~DataObject() = default;
  uint32_t m_refs = 1;
  TArray<wchar> m_text;
};

class TextStore final : public ITsfTextStore, public ITsfCompositionSink {
 public:
  explicit TextStore(HWindow window) : m_window(window) {
    m_text.SetCount(1);
    m_text.Data()[0] = 0;
    m_slots[0] = {false, TSF_ATTR_INPUTSCOPE, {}, {TsfVariant::I4, int32_t(t.inputScopeAtom)}};
    m_slots[1] = {false, TSF_ATTR_FONT_ORIENTATION, {}, {TsfVariant::I4, 0}};
    m_slots[2] = {false, TSF_ATTR_VERTICAL, {}, {TsfVariant::BOOL, 0}};
  }

  // --- reference counting
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    uint32_t r = --m_refs;
    if (!r) delete this;
    return r;
  }
  void* QueryInterface(const TsfGuid& iid) override {
    void* p = nullptr;
    if (iid == TSF_IID_UNKNOWN || iid == TSF_IID_TEXTSTORE)
      p = static_cast<ITsfTextStore*>(this);
    else if (iid == TSF_IID_COMPOSITION_SINK)
      p = static_cast<ITsfCompositionSink*>(this);
    if (p) AddRef();
    return p;
  }

  int32_t Length() const { return int32_t(m_text.Count()) - 1; }
  bool CanRead() const { return (m_lock & TSF_LF_READ) != 0; }
  bool CanWrite() const { return (m_lock & TSF_LF_READWRITE) == TSF_LF_READWRITE; }
  bool Locked() const { return m_lock != 0; }

  // --- the operation table
  uint32_t AdviseSink(const TsfGuid& iid, ITsfUnknown* sink, uint32_t mask) override {
    if (!sink || !(iid == TSF_IID_TEXTSTORE_SINK)) return TSF_E_INVALIDARG;
    auto* id = static_cast<ITsfUnknown*>(sink->QueryInterface(TSF_IID_UNKNOWN));
    if (!id) return TSF_E_INVALIDARG;
    if (m_sinkId) {
      bool same = id == m_sinkId;
      id->Release();
      if (!same) return TSF_E_NOLOCK;  // the advise limit
      m_mask = mask;
      return TSF_OK;
    }
    auto* s = static_cast<ITsfTextStoreSink*>(sink->QueryInterface(TSF_IID_TEXTSTORE_SINK));
    if (!s) {
      id->Release();
      return TSF_E_INVALIDARG;
    }
    m_sinkId = id;
    m_sink = s;
    m_mask = mask;
    m_services = static_cast<ITsfUnknown*>(sink->QueryInterface(TSF_IID_TEXTSTORE_SERVICES));
    return TSF_OK;
  }

  uint32_t UnadviseSink(ITsfUnknown* sink) override {
    if (!sink || !m_sinkId) return TSF_E_INVALIDPOS;
    auto* id = static_cast<ITsfUnknown*>(sink->QueryInterface(TSF_IID_UNKNOWN));
    bool same = id == m_sinkId;
    if (id) id->Release();
    if (!same) return TSF_E_INVALIDPOS;
    DropSink();
    return TSF_OK;
  }

  void DropSink() {
    if (m_services) m_services->Release();
    if (m_sink) m_sink->Release();
    if (m_sinkId) m_sinkId->Release();
    m_services = nullptr;
    m_sink = nullptr;
    m_sinkId = nullptr;
  }

  uint32_t RequestLock(uint32_t flags, uint32_t* session) override {
    if (!m_sink || !session) return TSF_E_UNEXPECTED;
    if (!m_lock) {
      m_lock = flags & TSF_LF_READWRITE;
      if (!m_lock) m_lock = TSF_LF_READ;
      ITsfTextStoreSink* sink = m_sink;
      sink->AddRef();
      *session = sink->OnLockGranted(flags & TSF_LF_READWRITE);
      sink->Release();
      ReleaseLock();
      return TSF_OK;
    }
    if (flags & TSF_LF_SYNC) {
      *session = TSF_E_SYNCHRONOUS;
      return TSF_OK;
    }
    if ((flags & TSF_LF_READWRITE) == TSF_LF_READWRITE && m_lock == TSF_LF_READ) {
      m_upgrade = true;
      *session = TSF_S_ASYNC;
      return TSF_OK;
    }
    return TSF_E_FAIL;
  }

  void ReleaseLock() {
    m_lock = 0;
    if (m_upgrade) {
      m_upgrade = false;
      uint32_t session = 0;
      RequestLock(TSF_LF_READWRITE, &session);
    }
    if (m_textChanged && m_sink) {
      m_textChanged = false;
      m_sink->OnLayoutChange(0, 0);
    }
  }

  uint32_t GetStatus(uint32_t* dynamicFlags, uint32_t* staticFlags) override {
    if (!dynamicFlags || !staticFlags) return TSF_E_INVALIDARG;
    *dynamicFlags = 0;
    *staticFlags = TSF_SS_NOHIDDENTEXT;
    return TSF_OK;
  }

  uint32_t QueryInsert(int32_t start, int32_t end, uint32_t, int32_t* outStart,
                       int32_t* outEnd) override {
    if (!outStart || !outEnd || start < 0 || start > end || end > Length()) return TSF_E_INVALIDARG;
    *outStart = start;
    *outEnd = end;
    return TSF_OK;
  }

  uint32_t GetSelection(uint32_t index, uint32_t count, TsfSelection* selections,
                        uint32_t* fetched) override {
    if (!CanRead()) return TSF_E_NOLOCK;
    if (!selections || !fetched) return TSF_E_INVALIDARG;
    if (index != TSF_DEFAULT_SELECTION && index > 1) return TSF_E_INVALIDARG;
    *fetched = 0;
    if (!count) return TSF_OK;
    selections[0].start = m_selStart;
    selections[0].end = m_selEnd;
    selections[0].activeEnd = m_interim ? TSF_AE_NONE
                              : m_caret == m_selStart ? TSF_AE_START
                                                      : TSF_AE_END;
    selections[0].interim = m_interim;
    *fetched = 1;
    return TSF_OK;
  }

  uint32_t SetSelection(uint32_t count, const TsfSelection* selections) override {
    if (count > 1 || (count && !selections)) return TSF_E_INVALIDARG;
    if (!Locked()) return TSF_E_NOLOCK;
    if (!count) return TSF_OK;
    const TsfSelection& sel = selections[0];
    int32_t a = Clamp(sel.start), b = Clamp(sel.end);
    if (a > b) std::swap(a, b);
    m_selStart = a;
    m_selEnd = b;
    m_interim = sel.interim;
    m_caret = !m_interim && sel.activeEnd == TSF_AE_START ? a : b;
    if (!m_composing && t.documentFocused && !t.shuttingDown)
      PostMsg(11, m_caret, uint32_t(m_selStart), uint32_t(m_selEnd));
    return TSF_OK;
  }

  uint32_t GetText(int32_t start, int32_t end, wchar* text, uint32_t textChars, uint32_t* copied,
                   TsfRun* runs, uint32_t runCount, uint32_t* runsCopied, int32_t* next) override {
    if (!CanRead()) return TSF_E_NOLOCK;
    if (!copied || !runsCopied || !next) return TSF_E_INVALIDARG;
    int32_t len = Length();
    if (start < 0 || start > len) return TSF_E_INVALIDPOS;
    if (end == -1 || end > len) end = len;
    if (end < start) return TSF_E_INVALIDPOS;
    uint32_t count = uint32_t(end - start);
    if (!text) textChars = 0;
    if (count > textChars) count = textChars;
    if (count) memcpy(text, m_text.Data() + start, count * sizeof(wchar));
    *copied = count;
    *runsCopied = 0;
    if (runs && runCount) {
      runs[0] = {count, TSF_RT_PLAIN};
      *runsCopied = 1;
    }
    *next = start + int32_t(count);
    return TSF_OK;
  }

  uint32_t SetText(uint32_t, int32_t start, int32_t end, const wchar* text, uint32_t length,
                   TsfChange* change) override {
    if (!CanWrite()) return TSF_E_NOLOCK;
    int32_t a = Clamp(start), b = Clamp(end);
    if (a > b) std::swap(a, b);
    m_selStart = a;
    m_selEnd = b;
    m_interim = false;
    return InsertTextAtSelection(TSF_IAS_NOQUERY, text, length, nullptr, nullptr, change);
  }

  uint32_t GetFormattedText(int32_t start, int32_t end, ITsfUnknown** dataObject) override {
    if (!CanRead()) return TSF_E_NOLOCK;
    if (!dataObject) return TSF_E_INVALIDARG;
    int32_t len = Length();
    if (start < 0 || start > len) return TSF_E_INVALIDPOS;
    if (end == -1 || end > len) end = len;
    if (end < start) return TSF_E_INVALIDPOS;
    *dataObject = new DataObject(m_text.Data() + start, uint32_t(end - start));
    return TSF_OK;
  }

  uint32_t GetEmbedded(int32_t, ITsfUnknown**) override { return TSF_E_NOTIMPL; }
  uint32_t QueryInsertEmbedded(bool* insertable) override {
    if (!insertable) return TSF_E_INVALIDARG;
    *insertable = false;
    return TSF_OK;
  }
  uint32_t InsertEmbedded(uint32_t, int32_t, int32_t, ITsfUnknown*, TsfChange*) override {
    return TSF_E_NOTIMPL;
  }

  uint32_t InsertTextAtSelection(uint32_t flags, const wchar* text, uint32_t length,
                                 int32_t* start, int32_t* end, TsfChange* change) override {
    if (!CanWrite()) return TSF_E_NOLOCK;
    if ((flags & (TSF_IAS_NOQUERY | TSF_IAS_QUERYONLY)) ==
            (TSF_IAS_NOQUERY | TSF_IAS_QUERYONLY) ||
        ((flags & TSF_IAS_NOQUERY) && !text && length))
      return TSF_E_INVALIDARG;
    if (flags & TSF_IAS_QUERYONLY) {
      if (!start || !end) return TSF_E_INVALIDARG;
      *start = m_selStart;
      *end = m_selEnd;
      return TSF_OK;
    }
    if (!(flags & TSF_IAS_NOQUERY) && (!start || !end)) return TSF_E_INVALIDARG;
    if (!text) length = 0;
    int32_t oldEnd = m_selEnd;
    Replace(m_selStart, m_selEnd, text, length);
    m_selEnd = m_selStart + int32_t(length);
    if (change) *change = {m_selStart, oldEnd, m_selEnd};
    if (!(flags & TSF_IAS_NOQUERY)) {
      *start = m_selStart;
      *end = m_selEnd;
    }
    m_textChanged = true;
    return TSF_OK;
  }

  uint32_t InsertEmbeddedAtSelection(uint32_t, ITsfUnknown*, int32_t*, int32_t*,
                                     TsfChange*) override {
    return TSF_E_NOTIMPL;
  }

  uint32_t RequestSupportedAttrs(uint32_t flags, uint32_t count, const TsfGuid* ids) override {
    if (count && !ids) return TSF_E_INVALIDARG;
    MarkAttrs(flags, count, ids);
    return TSF_OK;
  }

  uint32_t RequestAttrsAtPosition(int32_t position, uint32_t count, const TsfGuid* ids,
                                  uint32_t flags) override {
    if (position < 0 || position > Length()) return TSF_E_INVALIDPOS;
    if (count && !ids) return TSF_E_INVALIDARG;
    MarkAttrs(flags, count, ids);
    return TSF_OK;
  }

  uint32_t RequestAttrsTransitioningAtPosition(int32_t, uint32_t, const TsfGuid*,
                                               uint32_t) override {
    return TSF_E_NOTIMPL;
  }
  uint32_t FindNextAttrTransition(int32_t, int32_t, uint32_t, const TsfGuid*, uint32_t, int32_t*,
                                  bool*, int32_t*) override {
    return TSF_E_NOTIMPL;
  }

  uint32_t RetrieveRequestedAttrs(uint32_t count, TsfAttrValue* values,
                                  uint32_t* fetched) override {
    if (!fetched || (count && !values)) return TSF_E_INVALIDARG;
    *fetched = 0;
    for (AttrSlot& s : m_slots) {
      if (!s.requested || *fetched >= count) continue;
      values[*fetched].id = s.id;
      values[*fetched].value = s.value;
      ++*fetched;
      s.requested = false;
      s.value = {};
    }
    return TSF_OK;
  }

  uint32_t GetEndACP(int32_t* end) override {
    if (!Locked()) return TSF_E_NOLOCK;
    if (!end) return TSF_E_INVALIDARG;
    *end = Length();
    return TSF_OK;
  }

  uint32_t GetActiveView(uint32_t* view) override {
    if (!view) return TSF_E_INVALIDARG;
    *view = 0;
    return TSF_OK;
  }

  uint32_t GetACPFromPoint(uint32_t, const WinPoint&, uint32_t, int32_t*) override {
    return TSF_E_NOTIMPL;
  }

  uint32_t GetTextExt(uint32_t, int32_t, int32_t, WinRect* rect, bool* clipped) override {
    if (!m_window || !rect || !clipped) return TSF_E_INVALIDARG;
    if (!CanRead()) return TSF_E_NOLOCK;
    WinPoint a{m_rect.left, m_rect.top}, b{m_rect.right, m_rect.bottom};
    WinRect client{};
    if (!WinClientToScreen(m_window, &a) || !WinClientToScreen(m_window, &b) ||
        !ScreenClient(&client))
      return TSF_E_FAIL;
    *rect = {a.x, a.y, b.x, b.y};
    *clipped = rect->left < client.left || rect->top < client.top ||
               rect->right > client.right || rect->bottom > client.bottom;
    return TSF_OK;
  }

  uint32_t GetScreenExt(uint32_t, WinRect* rect) override {
    if (!m_window || !rect) return TSF_E_INVALIDARG;
    return ScreenClient(rect) ? TSF_OK : TSF_E_FAIL;
  }

  uint32_t GetWnd(uint32_t, HWindow* window) override {
    if (!window) return TSF_E_INVALIDARG;
    *window = m_window;
    return TSF_OK;
  }

  // --- the composition sink
  uint32_t OnStartComposition(int32_t, int32_t, bool* accept) override {
    if (accept) *accept = true;
    if (!m_composing) {
      m_compLen = 0;
      m_caret = 0;
      m_composing = true;
    }
    return TSF_OK;
  }

  uint32_t OnUpdateComposition(int32_t start, int32_t end) override {
    int32_t a = Clamp(start), b = Clamp(end);
    if (a > b) std::swap(a, b);
    if (m_selEnd >= m_compStart && m_selEnd <= m_compEnd && m_selEnd < a) m_selEnd = a;
    if (m_selStart > m_selEnd) m_selStart = m_selEnd;
    uint32_t n = uint32_t(b - a);
    if (n > kMaxComposition) n = kMaxComposition;
    if (n && n < uint32_t(b - a) && m_text.Data()[a + n - 1] >= 0xD800 &&
        m_text.Data()[a + n - 1] < 0xDC00)
      --n;  // never half a pair
    memcpy(m_compText, m_text.Data() + a, n * sizeof(wchar));
    m_compLen = n;
    m_compStart = a;
    m_compEnd = b;
    return TSF_OK;
  }

  uint32_t OnEndComposition(int32_t start, int32_t end) override {
    int32_t a = Clamp(start), b = Clamp(end);
    if (a > b) std::swap(a, b);
    if (a != b) m_selStart = m_selEnd = a;
    m_compStart = m_compEnd = b;
    m_composing = false;
    m_compLen = 0;
    m_caret = 0;
    return TSF_OK;
  }

  // --- the control's side
  void ControlSetText(const wchar* text, unsigned count) {
    if (Locked()) return;
    m_lock = TSF_LF_READWRITE;
    if (count && text && text[count - 1] == 0) --count;
    m_text.SetCount(count + 1);
    if (count) memcpy(m_text.Data(), text, count * sizeof(wchar));
    m_text.Data()[count] = 0;
    m_selStart = Clamp(m_selStart);
    m_selEnd = Clamp(m_selEnd);
    m_caret = Clamp(m_caret);
    ReleaseLock();
  }

  void ControlSetSelection(unsigned caret, unsigned start, unsigned end) {
    if (Locked()) return;
    m_lock = TSF_LF_READWRITE;
    int32_t a = Clamp(int32_t(start > 0x7FFFFFFF ? 0x7FFFFFFF : start));
    int32_t b = Clamp(int32_t(end > 0x7FFFFFFF ? 0x7FFFFFFF : end));
    m_selStart = a < b ? a : b;
    m_selEnd = a < b ? b : a;
    m_caret = Clamp(int32_t(caret > 0x7FFFFFFF ? 0x7FFFFFFF : caret));
    ReleaseLock();
  }

  void ControlSetRect(const WinRect& rect) { m_rect = rect; }
  void SetComposing(bool composing) { m_composing = composing; }

  // The composition block after an edit session (null while shutting down).
  void PostComposition(ITsfFramework* fw) {
    int32_t len = Length();
    m_attrs.SetCount(uint32_t(len));
    for (uint32_t& a : m_attrs) a = 0;
    m_attrsValid = false;
    TArray<TsfAttrRun> runs;
    if (fw && fw->GetAttributeRuns(&runs)) {
      for (const TsfAttrRun& r : runs) {
        uint32_t attr = r.attribute <= 5 ? r.attribute : 6;
        for (int32_t i = r.start < 0 ? 0 : r.start; i < r.end && i < len; ++i)
          m_attrs.Data()[i] = attr;
      }
      m_attrsValid = true;
    }
    if (t.shuttingDown) return;
    Clause clauses[IME_MAX_CLAUSES];
    uint32_t count = 0;
    if (m_attrsValid) {
      int32_t a = Clamp(m_compStart), e = Clamp(m_compEnd);
      for (int32_t i = a; i < e && count < IME_MAX_CLAUSES;) {
        int32_t j = i + 1;
        while (j < e && m_attrs.Data()[j] == m_attrs.Data()[i]) ++j;
        clauses[count++] = {uint32_t(i), uint32_t(j), m_attrs.Data()[i]};
        i = j;
      }
    }
    uint32_t chars = m_text.Count();
    uint32_t textBytes = chars * 2, clauseBytes = count * 12;
    auto* b = static_cast<uint8_t*>(ALLOCZERO(32 + size_t(textBytes) + clauseBytes));
    const uint32_t head[8] = {uint32_t(m_selStart), uint32_t(m_selEnd), uint32_t(m_caret),
                              m_composing ? 1u : 0u, m_interim ? 1u : 0u, count,
                              textBytes, clauseBytes};
    for (unsigned i = 0; i < 8; ++i) Put32(b + i * 4, head[i]);
    uint8_t* p = b + 32;
    for (uint32_t i = 0; i < chars; ++i, p += 2) {
      p[0] = uint8_t(m_text.Data()[i]);
      p[1] = uint8_t(m_text.Data()[i] >> 8);
    }
    for (uint32_t i = 0; i < count; ++i, p += 12) {
      Put32(p, clauses[i].start);
      Put32(p + 4, clauses[i].end);
      Put32(p + 8, clauses[i].attribute);
    }
    Post(0x8005, b);
  }

  // Detaches the framework's sink (shutdown).
  void Close() { DropSink(); }

 private:
  struct Clause {
    uint32_t start, end, attribute;
  };
  ~TextStore() { DropSink(); }

  int32_t Clamp(int32_t v) const { return v < 0 ? 0 : v > Length() ? Length() : v; }

  bool ScreenClient(WinRect* out) const {
    WinRect r{};
    if (!WinGetClientRect(m_window, &r)) return false;
    WinPoint a{r.left, r.top}, b{r.right, r.bottom};
    if (!WinClientToScreen(m_window, &a) || !WinClientToScreen(m_window, &b)) return false;
    *out = {a.x, a.y, b.x, b.y};
    return true;
  }

  void Replace(int32_t start, int32_t end, const wchar* text, uint32_t length) {
    uint32_t n = m_text.Count();
    uint32_t tail = n - uint32_t(end);
    uint32_t newCount = uint32_t(start) + length + tail;
    if (newCount > n) m_text.GrowSetCount(newCount, newCount);
    wchar* d = m_text.Data();
    memmove(d + start + length, d + end, tail * sizeof(wchar));
    if (length) memcpy(d + start, text, length * sizeof(wchar));
    if (newCount < n) m_text.SetCount(newCount);
  }

  void MarkAttrs(uint32_t flags, uint32_t count, const TsfGuid* ids) {
    for (AttrSlot& s : m_slots) {
      s.requested = false;
      s.value = {};
    }
    for (uint32_t i = 0; i < count; ++i)
      for (AttrSlot& s : m_slots)
        if (s.id == ids[i]) {
          s.requested = true;
          if (!(flags & TSF_ATTR_FIND_WANT_VALUE)) s.value = s.defaultValue;
        }
  }

  uint32_t m_refs = 1;
  HWindow m_window;
  ITsfUnknown* m_sinkId = nullptr;
  ITsfTextStoreSink* m_sink = nullptr;
  ITsfUnknown* m_services = nullptr;
  uint32_t m_mask = 0;
  uint32_t m_lock = 0;
  bool m_upgrade = false;
  bool m_textChanged = false;
  TArray<wchar> m_text;
  int32_t m_selStart = 0, m_selEnd = 0, m_caret = 0;
  bool m_interim = false;
  WinRect m_rect{};
  bool m_composing = false;
  int32_t m_compStart = 0, m_compEnd = 0;
  wchar m_compText[kMaxComposition];
  uint32_t m_compLen = 0;
  TArray<uint32_t> m_attrs;
  bool m_attrsValid = false;
  AttrSlot m_slots[3];
};

TextStore* s_store = nullptr;

// --- the compartment watcher

struct Watched {
  TsfGuid id;
  uint32_t cookie;
};
TArray<Watched> s_watched;

void Watch(const TsfGuid& id, bool global) {
  for (unsigned i = 0; i < s_watched.Count(); ++i)
    if (s_watched.Data()[i].id == id) {
      t.fw->UnadviseCompartment(s_watched.Data()[i].cookie);
      s_watched.Data()[i] = s_watched.Data()[s_watched.Count() - 1];
      s_watched.SetCount(s_watched.Count() - 1);
      break;
    }
  uint32_t cookie = 0;
  if (t.fw->AdviseCompartment(id, global, &cookie)) s_watched.Add({id, cookie});
}

void WatchClear() {
  for (const Watched& w : s_watched)
    if (t.fw) t.fw->UnadviseCompartment(w.cookie);
  s_watched.Clear();
}

bool OpenFor(uint16_t language) {
  bool korean = (language & 0x3FF) == 0x12;
  TsfVariant v;
  if (!t.fw->ReadCompartment(korean ? TSF_COMPARTMENT_CONVERSION : TSF_COMPARTMENT_OPENCLOSE, &v))
    return false;
  if (v.type != TsfVariant::I4) {
    LOG_MSG_ONCE_A(2, "input-method compartment of type %u read as closed", unsigned(v.type));
    return false;
  }
  return korean ? (v.value & 1) != 0 : v.value != 0;
}

// --- the sinks

uint32_t ListStyleFor(uint16_t language, const TsfGuid& clsid) {
  switch (ImeLangOf(language)) {
    case IME_LANG_CHT: return 1;
    case IME_LANG_CHS: return clsid == TSF_UI_CHS_FLAT ? 0 : 1;
    case IME_LANG_JAPANESE: return 1;
    default: return (language & 0x3FF) == 0x04 ? 1 : 0;
  }
}

void* CandidateBlock(uint32_t element) {
  ITsfFramework* fw = t.fw;
  if (fw->CandidateStringsChanged(element)) {
    uint32_t count = 0, selection = 0, page = 0;
    TArray<uint32_t> starts;
    if (fw->GetCandidates(element, &count, &selection, &page, &starts)) {
      uint32_t step = 9;
      for (uint32_t i = 0; i < starts.Count(); ++i) {
        uint32_t next = i + 1 < starts.Count() ? starts.Data()[i + 1] : count;
        if (next >= starts.Data()[i] && next - starts.Data()[i] >= 10) step = 10;
      }
      TArray<uint32_t> pages;
      pages.Add(0);
      for (uint64_t s = step; s < count; s += step) pages.Add(uint32_t(s));
      fw->SetCandidatePages(element, pages.Data(), pages.Count());
    }
  }
  uint32_t count = 0, selection = 0xFFFFFFFF, page = 0;
  TArray<uint32_t> starts;
  if (!fw->GetCandidates(element, &count, &selection, &page, &starts)) return nullptr;
  uint32_t first = page < starts.Count() ? starts.Data()[page] : 0;
  uint32_t last = page + 1 < starts.Count() ? starts.Data()[page + 1] : count;
  if (last > count) last = count;
  if (last < first) last = first;
  if (last - first > 10) last = first + 10;
  auto* b = static_cast<uint8_t*>(ALLOCZERO(IME_CANDIDATE_BLOCK_BYTES));
  uint32_t copied = 0, bytes = 0;
  for (uint32_t i = first; i < last; ++i) {
    TArray<wchar> text;
    if (!fw->GetCandidateString(element, i, &text)) break;
    text.Add(0);
    wchar tmp[256];
    unsigned n = ImeCopyCandidate(tmp, 256, text.Data());
    if (32 + bytes + n * 2 > IME_CANDIDATE_BLOCK_BYTES) break;
    for (unsigned k = 0; k < n; ++k) {
      b[32 + bytes + k * 2] = uint8_t(tmp[k]);
      b[32 + bytes + k * 2 + 1] = uint8_t(tmp[k] >> 8);
    }
    bytes += n * 2;
    ++copied;
  }
  uint32_t size = copied < 9 ? 9 : copied;
  const uint32_t head[8] = {t.listStyle, count, t.listFlag, selection, first, size, copied, bytes};
  for (unsigned i = 0; i < 8; ++i) Put32(b + i * 4, head[i]);
  return b;
}

void* ReadingBlock(uint32_t element) {
  ImeReading r;
  if (!t.fw->GetReading(element, &r)) return nullptr;
  uint32_t count = r.text.Count();
  auto* b = static_cast<uint8_t*>(ALLOCZERO(16 + size_t(count) * 4));
  Put32(b, r.vertical ? 0 : 1);
  Put32(b + 4, count);
  Put32(b + 8, uint32_t(r.errorIndex));
  Put32(b + 12, count * 4);
  for (uint32_t i = 0; i < count; ++i) {
    b[16 + i * 4] = uint8_t(r.text.Data()[i]);
    b[16 + i * 4 + 1] = uint8_t(r.text.Data()[i] >> 8);
  }
  return b;
}

class Events final : public ITsfEvents {
 public:
  void OnEndEdit() override {
    if (s_store) s_store->PostComposition(t.fw);
  }

  void OnUiBegin(uint32_t element, bool* show) override {
    if (show) *show = t.uiHidden;
    if (t.uiHidden) return;
    t.currentElement = element;
    TsfUiKind kind = TsfUiKind::Other;
    TsfGuid clsid{};
    if (!t.fw->GetUiElement(element, &kind, &clsid)) return;
    if (kind == TsfUiKind::Candidates) {
      ++t.openCandidates;
      t.listStyle = ListStyleFor(t.fw->CurrentLanguage(), clsid);
    } else if (kind == TsfUiKind::Reading) {
      t.readingOpen = true;
    }
  }

  void OnUiUpdate(uint32_t element) override {
    if (t.uiHidden || t.shuttingDown) return;
    TsfUiKind kind = TsfUiKind::Other;
    TsfGuid clsid{};
    if (!t.fw->GetUiElement(element, &kind, &clsid)) return;
    if (kind == TsfUiKind::Candidates) {
      // Input methods disabled: the control has no candidate window to feed.
      if (!t.documentFocused) return;
      void* block = CandidateBlock(element);
      if (!block) return;
      Post(t.listShown ? 0x8007 : 0x8006, block);
      t.listShown = true;
    } else if (kind == TsfUiKind::Reading) {
      if (void* block = ReadingBlock(element)) Post(0x8009, block);
    }
  }

  void OnUiEnd(uint32_t element) override {
    if (t.uiHidden || t.shuttingDown) return;
    TsfUiKind kind = TsfUiKind::Other;
    TsfGuid clsid{};
    if (!t.fw->GetUiElement(element, &kind, &clsid)) return;
    if (kind == TsfUiKind::Candidates) {
      if (t.openCandidates) --t.openCandidates;
      if (!t.openCandidates) {
        bool wasShown = t.listShown;
        t.listShown = false;
        if (wasShown || t.documentFocused) Post(0x8008, nullptr);
      }
    } else if (kind == TsfUiKind::Reading) {
      t.readingOpen = false;
      Post(0x800A, nullptr);
    }
  }

  void OnProfileActivated(const TsfGuid& category, bool inputProcessor, uint16_t language,
                          const TsfGuid& profile, bool active) override {
    if (!(category == TSF_CATEGORY_KEYBOARD) || !active) return;
    TsfReportState(inputProcessor ? language : 0);
    t.listFlag = profile == TSF_PROFILE_NOLISTFLAG ? 0 : 1;
    Watch(TSF_COMPARTMENT_OPENCLOSE, false);
    Watch(TSF_COMPARTMENT_CONVERSION, false);
  }

  void OnCompartmentChange(const TsfGuid& compartment) override {
    uint16_t language = t.fw->CurrentLanguage();
    bool korean = (language & 0x3FF) == 0x12;
    if (compartment == (korean ? TSF_COMPARTMENT_CONVERSION : TSF_COMPARTMENT_OPENCLOSE))
      TsfReportState(language);
  }
};
Events s_events;

}  // namespace

int TsfInit() {
  t = TsfState{};
  ITsfFramework* fw = TsfFrameworkGet();
  if (!fw || !fw->Init(&s_events)) return 0;
  t.fw = fw;
  t.started = true;
  if (!fw->RegisterGuidAtom(TsfGuid{}, &t.inputScopeAtom)) t.inputScopeAtom = 0;
  return 1;
}

bool TsfAttach(HWindow window) {
  if (!t.started || s_store) return false;
  t.window = window;
  s_store = new TextStore(window);
  if (!t.fw->Attach(window, 4, s_store)) {
    s_store->Close();
    s_store->Release();  // the framework keeps any reference it took
    s_store = nullptr;
    return false;
  }
  Watch(TSF_COMPARTMENT_OPENCLOSE, false);
  Watch(TSF_COMPARTMENT_CONVERSION, false);
  return true;
}

void TsfShutdown() {
  if (!t.started) return;
  t.shuttingDown = true;
  WatchClear();
  t.fw->Shutdown();
  if (s_store) {
    s_store->Close();
    s_store->Release();
    s_store = nullptr;
  }
  t.started = false;
  t.documentFocused = false;
  t.fw = nullptr;
}

bool TsfIsStarted() { return t.started; }

void TsfEnable() {
  if (!t.started) return;
  t.fw->SetFocus(true);
  t.documentFocused = true;
  TsfReportState(t.fw->CurrentLanguage());
}

void TsfDisable() {
  if (!t.started) return;
  t.fw->SetFocus(false);
  t.documentFocused = false;
  // A list still shown is closed for the control; nothing more of it follows.
  if (t.listShown) {
    t.listShown = false;
    Post(0x8008, nullptr);
  }
}

void TsfSetText(const wchar* text, unsigned count) {
  if (s_store) s_store->ControlSetText(text, count);
}

void TsfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (s_store) s_store->ControlSetRect(WinRect{left, top, right, bottom});
}

void TsfSetSelection(unsigned caret, unsigned start, unsigned end) {
  if (s_store) s_store->ControlSetSelection(caret, start, end);
}

bool TsfPeekMessage(WinMsg* msg) { return t.fw ? t.fw->PeekMessage(msg) : WinPeekMessage(msg); }
bool TsfGetMessage(WinMsg* msg) { return t.fw ? t.fw->GetMessage(msg) : WinGetMessage(msg); }

bool TsfKeyDown(const WinMsg& msg) {
  return t.fw && t.fw->TestKey(true, msg.wParam, msg.lParam) &&
         t.fw->EatKey(true, msg.wParam, msg.lParam);
}

bool TsfKeyUp(const WinMsg& msg) {
  return t.fw && t.fw->TestKey(false, msg.wParam, msg.lParam) &&
         t.fw->EatKey(false, msg.wParam, msg.lParam);
}

void TsfCandidateSelect(uint32_t index) {
  if (t.fw && t.openCandidates) t.fw->SetCandidateSelection(t.currentElement, index);
}

void TsfCandidateClose() {
  if (t.fw && t.openCandidates) t.fw->AbortCandidates(t.currentElement);
}

void TsfEndComposition() {
  if (s_store) s_store->SetComposing(false);
  if (t.fw) t.fw->TerminateComposition();
}

void TsfSetUiHidden(bool hidden) {
  if (hidden == t.uiHidden) return;
  t.uiHidden = hidden;
  TsfEndComposition();
}

void TsfReportState(uint16_t language) {
  if (!t.started || !t.documentFocused || t.shuttingDown) return;
  bool open = OpenFor(language);
  PostMsg(8, 1, open ? 1 : 0, ImeLangOf(language));
}
