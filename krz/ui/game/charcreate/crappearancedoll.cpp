// The creation doll and its download cache.
#include "krz/ui/game/charcreate/crappearancedoll.h"

#include <cstddef>
#include <memory>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/frame/frform.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdlclock.h"
#include "krz/composite/composite.h"
#include "krz/download/dnapi.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/charcreate/crdownload.h"
#include "krz/ui/uipregame.h"

namespace {

// Mirrors the creation context's appearance word and equipped items onto the pregame frame.
// Context notices enter through OnFrameMsg and OnContext, which resend the word or dress slots.
// DressSlot asks the file cache whether an item can be shown: if so PutOn sends it, otherwise the
// equip slot is marked in m_missing and OnRender asks again until the files are there. The cache
// at file scope is shared by these checks and keeps its entries when a doll is destroyed.
constexpr uint32_t kRenderMsg = 67;
constexpr uint32_t kEquipSlots = 9;
constexpr uint32_t kRaceNone = 3, kSexNone = 2;
constexpr uint32_t kStateBody = 4;
constexpr uint32_t kEquipHead = 4;
// A creation slot number, as DressSlot takes it, whereas kEquipHead is an equip slot number;
// CrContext::GetEquipSlot converts from the first to the second.
constexpr uint32_t kCreationHead = 0;
constexpr const wchar* kForm = u"CharCreate-Doll";
const uint32_t kNotices[] = {CR_MSG_PROPERTY_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_SLOT_CHANGED,
                             CR_MSG_FLAGS_CHANGED, CR_MSG_STATE_CHANGED, kRenderMsg};

// ---------------------------------------------------------------------------
// The download cache

struct CacheEntry {
  THashLink<CacheEntry> link;
  uint32_t fileId = 0;
  HFile file = nullptr;
  bool ready = false;
};

// The entries own their memory in the vector; the table indexes them. The
// vector is made first so that it outlives the table at exit.
std::vector<std::unique_ptr<CacheEntry>> s_entries;
THash<CacheEntry> s_cache{offsetof(CacheEntry, link)};

CacheEntry* Find(uint32_t fileId) {
  for (CacheEntry* e = s_cache.FindFirst(fileId); e; e = s_cache.FindNext(e))
    if (e->fileId == fileId) return e;
  return nullptr;
}

bool (*s_readyProbe)(HFile) = nullptr;

// The reply word starts at 0, so if nothing answers the broadcast, no request counts as pending.
bool PlayPending() {
  uintptr_t pending = 0;
  FrameBroadcast(CR_DOLL_QUERY_PLAY_PENDING, nullptr, &pending);
  return pending != 0;
}

}  // namespace

// The entry is added before the file is opened, so a failed open only yields false and the next
// call tries again without a second download request.
bool CrDollFileReady(uint32_t fileId) {
  // File ids come from item data and composite manifests: 0 names no file.
  if (!fileId) return false;
  CacheEntry* entry = Find(fileId);
  if (!entry) {
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_CANCELABLE);
    // The table links through a member inside the entry, so an entry must never move. The
    // unique_ptr keeps its address fixed when the vector grows.
    s_entries.push_back(std::make_unique<CacheEntry>());
    entry = s_entries.back().get();
    HashLinkInit(&entry->link);
    entry->fileId = fileId;
    s_cache.Add(entry, fileId);
  }
  if (entry->ready) return true;
  // There is no handle on the first check, after a failed open, or after CrDollCacheCloseHandles;
  // all three cases open the file here.
  if (!entry->file) {
    unsigned error = 0;
    entry->file = FileOpenId(fileId, FILE_OPEN_READ, &error);
  }
  if (entry->file && (s_readyProbe ? s_readyProbe(entry->file) : FileIsReady(entry->file))) {
    // Ready is final until CrDollCacheReset: later calls return before reaching the open, so the
    // handle is no longer needed.
    entry->ready = true;
    HandleClose(entry->file);
    entry->file = nullptr;
  }
  return entry->ready;
}

// While a play request is pending the answer is false for every item, even an unknown one, so
// callers that act on false must check PlayPending first, as DressSlot does.
bool CrDollItemFilesReady(uint32_t item) {
  if (PlayPending()) return false;
  if (!ItemCliValidate(item)) return true;
  const ItemData* data = ItemCliGetData(item);
  if (!(data->flags & CR_DOLL_ITEM_COMPOSITE)) return CrDollFileReady(data->fileId);
  TArray<uint32_t> files;
  const uint32_t composite = data->fileId;
  // If the list comes back empty the loop does not run and the item counts as ready.
  CompositeGetManifestFiles(1, &composite, &files);
  // Every file is checked, so that each is requested at once.
  bool ready = true;
  for (unsigned i = 0; i < files.Count(); ++i)
    if (!CrDollFileReady(files[i])) ready = false;
  return ready;
}

void CrDollCacheCloseHandles() {
  for (CacheEntry* e = s_cache.Head(); e; e = s_cache.Next(e)) {
    if (!e->file) continue;
    HandleClose(e->file);
    e->file = nullptr;
  }
}

unsigned CrDollCacheCount() { return s_cache.Count(); }

unsigned CrDollCacheOpenHandles() {
  unsigned n = 0;
  for (CacheEntry* e = s_cache.Head(); e; e = s_cache.Next(e)) n += e->file ? 1 : 0;
  return n;
}

void CrDollCacheSetReadyProbe(bool (*probe)(HFile)) { s_readyProbe = probe; }

// Handles are closed first because an entry does not close its own, and the table is cleared
// before the entries are freed so that it holds no links into freed memory.
void CrDollCacheReset() {
  CrDollCacheCloseHandles();
  s_cache.Clear();
  s_entries.clear();
}

namespace {

// ---------------------------------------------------------------------------
// The doll

class CrDollPane : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnShow(uintptr_t shown) override { Pregame(UI_PREGAME_MSG_SELECT_CREATION, shown ? 1 : 0); }
  void OnRender(const FrameMsgLayoutDone* msg) override;

  // A notice that arrives with no instance behind hdr->param is still reported as handled, but
  // nothing is done.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case CR_MSG_PROPERTY_CHANGED:
      case CR_MSG_SEX_CHANGED:
      case CR_MSG_SLOT_CHANGED:
      case CR_MSG_FLAGS_CHANGED:
      case CR_MSG_STATE_CHANGED:
        if (hdr->param && *hdr->param)
          UiCtlInstanceGet<CrDollPane>(hdr)->OnContext(hdr->msgId, reinterpret_cast<uintptr_t>(param));
        return true;
      default:
        return false;
    }
  }

 private:
  void OnContext(uint32_t msg, uintptr_t value);
  void Pregame(uint32_t msg, uintptr_t value) {
    if (const FrameId pregame = m_context->GetPregame())
      FrameSendMessage(pregame, msg, reinterpret_cast<void*>(value), nullptr);
  }
  void SendWord() { Pregame(UI_PREGAME_MSG_SET_APPEARANCE, m_context->GetWord()); }
  void SendItem(uint32_t item, uint32_t equipSlot) {
    uintptr_t words[2] = {item, equipSlot};
    if (const FrameId pregame = m_context->GetPregame())
      FrameSendMessage(pregame, UI_PREGAME_MSG_SET_ITEM_SLOT, words, nullptr);
  }
  void Indicator(uint32_t msg, uint32_t equipSlot) {
    if (const FrameId child = FrameGetChild(m_frameId, CR_DOLL_CHILD_DOWNLOAD))
      FrameSendMessage(child, msg, reinterpret_cast<void*>(uintptr_t(equipSlot)), nullptr);
  }
  // Searches for the first creation slot that maps to the equip slot; CR_SLOTS means none.
  // OnRender asks only for bits DressSlot set from a creation slot, so there a match exists.
  static uint32_t CreationSlotOf(uint32_t equipSlot) {
    for (uint32_t s = 0; s < CR_SLOTS; ++s)
      if (CrContext::GetEquipSlot(s) == equipSlot) return s;
    return CR_SLOTS;
  }
  void DressSlot(uint32_t slot);
  void DressAll() {
    for (uint32_t s = 0; s < CR_SLOTS; ++s) DressSlot(s);
  }
  void PutOn(uint32_t equipSlot, uint32_t item);

  CrContext* m_context = nullptr;
  uint32_t m_profession = 0;
  // OnCreate does not fill profession, race or sex. They hold these starting values until the
  // first property or sex notice, which dresses the doll afresh if the context differs.
  uint32_t m_race = kRaceNone;
  uint32_t m_sex = kSexNone;
  // One bit per equip slot still waiting for files: equip slot 4 is 1u << 4, or 0x10. Slots stay
  // below kEquipSlots, so bits 0 to 8 are used.
  uint32_t m_missing = 0;
  bool m_showHead = false;
};

void CrDollPane::OnCreate(const uintptr_t* createParam) {
  m_context = reinterpret_cast<CrContext*>(*createParam);
  ASSERTMSG(m_context, "m_context");
  // Lifted for the doll's lifetime; OnDestroy must set it back.
  GrTextureSetModificationLimit(false);
  FrameCreate(m_frameId, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadFrameProc, 0, u"Download");
  for (uint32_t notice : kNotices) FrameRegisterMessage(m_frameId, notice);
  SendWord();
  const bool showHead = m_context->TestFlags(CR_FLAG_SHOW_HEAD);
  if (showHead != m_showHead) {
    m_showHead = showHead;
    DressSlot(kCreationHead);
  }
  DressAll();
  FrameSetForm(m_frameId, kForm);
}

void CrDollPane::OnDestroy() {
  for (uint32_t notice : kNotices) FrameUnregisterMessage(m_frameId, notice);
  GrTextureSetModificationLimit(true);
  // The creation frame goes with its doll: no file handle outlives it.
  CrDollCacheCloseHandles();
}

void CrDollPane::DressSlot(uint32_t slot) {
  if (slot >= CR_SLOTS || m_context->IsSlotBusy(slot)) return;
  const uint32_t equipSlot = CrContext::GetEquipSlot(slot);
  if (equipSlot >= kEquipSlots) return;
  // While the play request is out the model stays as it stands.
  if (PlayPending()) return;
  const uint32_t item = m_context->GetEquippedItem(slot);
  // A pending play request was ruled out above, so false here means missing files. Without that
  // check, a ready item would be taken off and marked as waiting.
  if (item && !CrDollItemFilesReady(item)) {
    SendItem(0, equipSlot);
    m_missing |= 1u << equipSlot;
    Indicator(CR_DOWNLOAD_MSG_WAITING, equipSlot);
    return;
  }
  PutOn(equipSlot, item);
}

// Filters the item by state before sending it. In state 3, for example, an item for equip slot 0,
// 1 or 4 is sent as 0; in state 4, slot 4 also needs m_showHead.
void CrDollPane::PutOn(uint32_t equipSlot, uint32_t item) {
  // Done before the filters below can zero the item, so a piece that is hidden but downloaded does
  // not stay marked as waiting. With item 0 the bit is left for OnRender to clear.
  if (item) {
    m_missing &= ~(1u << equipSlot);
    Indicator(CR_DOWNLOAD_MSG_READY, equipSlot);
  }
  const uint32_t state = m_context->GetState();
  if (state != kStateBody && equipSlot <= 1) item = 0;
  if (equipSlot == kEquipHead && !(state == kStateBody && m_showHead)) item = 0;
  // Unknown items do get this far, because CrDollItemFilesReady answers true for them.
  if (item && !ItemCliValidate(item)) {
    LogMsg(2, u"Invalid item id %u set on slot %u", item, equipSlot);
    item = 0;
  }
  SendItem(item, equipSlot);
}

void CrDollPane::OnContext(uint32_t msg, uintptr_t value) {
  switch (msg) {
    case CR_MSG_PROPERTY_CHANGED:
    case CR_MSG_SEX_CHANGED: {
      const uint32_t sex = m_context->GetSex(), profession = m_context->GetProfession();
      const uint32_t race = m_context->GetRace();
      // A new sex, profession or race empties all nine equip slots before the new word goes out,
      // then dresses again. Any other property change needs only the word.
      if (sex != m_sex || profession != m_profession || race != m_race) {
        m_sex = sex;
        m_profession = profession;
        m_race = race;
        for (uint32_t e = 0; e < kEquipSlots; ++e) SendItem(0, e);
        SendWord();
        DressAll();
      } else {
        SendWord();
      }
      break;
    }
    case CR_MSG_SLOT_CHANGED: DressSlot(uint32_t(value)); break;
    case CR_MSG_FLAGS_CHANGED: {
      const bool showHead = m_context->TestFlags(CR_FLAG_SHOW_HEAD);
      if (showHead == m_showHead) break;
      m_showHead = showHead;
      DressSlot(kCreationHead);
      break;
    }
    // PutOn chooses which pieces show by state, so every slot has to be sent again.
    case CR_MSG_STATE_CHANGED: DressAll(); break;
    default: break;
  }
}

// Polls the waiting slots on each render; while a play request is pending they keep their bits,
// but the composites and models still advance.
void CrDollPane::OnRender(const FrameMsgLayoutDone* msg) {
  if (!PlayPending()) {
    for (uint32_t e = 0; e < kEquipSlots; ++e) {
      if (!(m_missing & (1u << e))) continue;
      const uint32_t item = m_context->GetEquippedItem(CreationSlotOf(e));
      if (!item) {
        // The piece went while it downloaded: nothing waits any more.
        m_missing &= ~(1u << e);
        // Sent here because PutOn tells the indicator nothing when the item is 0.
        Indicator(CR_DOWNLOAD_MSG_READY, e);
        PutOn(e, 0);
      } else if (CrDollItemFilesReady(item)) {
        PutOn(e, item);
      }
    }
  }
  CompositeUpdate();
  // A null message or an elapsed time that is not positive advances the models by 0.
  ModelUpdate(msg && msg->elapsed > 0 ? msg->elapsed : 0);
}

}  // namespace

uintptr_t CrDollFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrDollPane>(hdr, param, reply);
}
