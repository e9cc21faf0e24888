// Driver object ids: the id managers and the per-device records.
#include "engine/gr/grid.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"

// ---------------------------------------------------------------------------
// Id managers

CGrIdMgr::CGrIdMgr() { m_refArray.Add(nullptr); }

// Takes the most recently freed id if there is one, otherwise a new entry at the array's end,
// whose index is the id. Since entry 0 was filled at construction, the first id is 1.
uint32_t CGrIdMgr::Add(CGrIdObject* object) {
  ASSERT(object);
  CritSectLock lock(&m_lock);
  if (m_freeList.Count()) {
    uint32_t id = m_freeList.Pop();
    m_refArray[id] = object;
    return id;
  }
  return m_refArray.Push(object);
}

void CGrIdMgr::Remove(uint32_t index) {
  CritSectLock lock(&m_lock);
  ASSERT(index < m_refArray.Count());
  // Entry 0 and ids already removed are null, so removing either one stops here and does not put
  // the id on the free list twice.
  ASSERT(m_refArray[index]);
  m_refArray[index] = nullptr;
  m_freeList.Push(index);
}

CGrIdObject* CGrIdMgr::Get(uint32_t index) {
  CritSectLock lock(&m_lock);
  ASSERT(index < m_refArray.Count());
  // Id 0 passes and returns null; any other id must name an object in use.
  ASSERT(!index || m_refArray[index]);
  return m_refArray[index];
}

bool CGrIdMgr::IsValid(uint32_t index) {
  CritSectLock lock(&m_lock);
  return index < m_refArray.Count() && m_refArray[index];
}

void CGrIdMgr::OrderFreeIdsForTest() {
  CritSectLock lock(&m_lock);
  // Pop takes the last entry: highest first in the list, lowest last.
  std::sort(m_freeList.begin(), m_freeList.end(), [](uint32_t a, uint32_t b) { return a > b; });
}

CGrIdMgr& GrIdMgr(uint32_t type) {
  ASSERT(type < DDI_IDS);
  // Never destroyed: static objects may give their ids back after main.
  static CGrIdMgr* s_managers = new CGrIdMgr[DDI_IDS];
  return s_managers[type];
}

namespace {
// The managers exist before main, whichever static initialiser asks first.
[[maybe_unused]] const bool s_managersMade = (GrIdMgr(0), true);
}  // namespace

CGrIdObject* IdMgrGet(uint32_t type, uint32_t id) { return GrIdMgr(type).Get(id); }

void GrIdOrderFreeIdsForTest() {
  for (uint32_t type = 0; type < DDI_IDS; ++type) GrIdMgr(type).OrderFreeIdsForTest();
}

// In practice the log line is for id 0: a dead nonzero id already stops at the assert inside Get.
CGrIdObject* GrIdResolve(uint32_t type, uint32_t id) {
  CGrIdObject* ptr = GrIdMgr(type).Get(id);
  if (!ptr) LogMsgA(0, "Dereferenced id object of type %u is null.\n", type);
  ASSERT(ptr);
  ASSERT(ptr->m_type == type);
  return ptr;
}

CGrIdObject* GrIdResolveHandle(HandleRec* handle, uint32_t tag, uint32_t type) {
  CGrIdObject* ptr = static_cast<CGrIdObject*>(HandleGetObject(handle, tag));
  ASSERT(ptr);
  // Logged before the assert because the assert does not carry the two type values.
  if (ptr->m_type != type)
    LogMsgA(0, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
  ASSERT(ptr->m_type == type);
  return ptr;
}

// ---------------------------------------------------------------------------
// Id objects

CGrIdObject::CGrIdObject(uint32_t type) : m_id(DDI_INVALID_ID), m_type(DDI_IDS) {
  // With DDI_IDS both members keep their "no id" values, and nothing is registered until AssignId.
  if (type < DDI_IDS) AssignId(type);
}

void CGrIdObject::AssignId(uint32_t type) {
  // An object has one id at a time. A second one would overwrite m_id, and the first id's entry
  // would keep pointing here after the object is gone.
  ASSERTMSG(m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
  ASSERTMSG(m_type == DDI_IDS, "m_type == DDI_IDS");
  ASSERT(type < DDI_IDS);
  m_id = GrIdMgr(type).Add(this);
  m_type = type;
}

void CGrIdObject::ReleaseId() {
  ASSERTMSG(m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
  ASSERTMSG(m_type < DDI_IDS, "m_type < DDI_IDS");
  // The notice must go out before Remove. Once the id is on the free list, another thread can give
  // it to a new object, and the device bits would then be taken for that object's.
  GrIdRecords().ReleaseNotice(m_type, m_id);
  GrIdMgr(m_type).Remove(m_id);
  m_id = DDI_INVALID_ID;
  m_type = DDI_IDS;
}

CGrIdObject::~CGrIdObject() {
  ASSERTMSG((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS),
            "(m_id != DDI_INVALID_ID) == (m_type < DDI_IDS)");
  // An object that was already released, or never got an id, has nothing to give back.
  if (m_id != DDI_INVALID_ID) ReleaseId();
}

// ---------------------------------------------------------------------------
// Per-device records

bool CGrIdRecords::TestBit(const TArray<uint32_t>& set, uint32_t bit) {
  // Words past the end of the set count as clear, so asking never grows it. Bit 70 is bit 6 of
  // word 2.
  uint32_t word = bit / 32;
  return word < set.Count() && (set.Data()[word] & (1u << (bit % 32)));
}

bool CGrIdRecords::SetBit(TArray<uint32_t>* set, uint32_t bit) {
  uint32_t word = bit / 32;
  if (word >= set->Count()) {
    unsigned old = set->Count();
    set->SetCount(word + 1);
    // Only the added words are zeroed. Setting bit 70 in an empty set makes the count 3 and clears
    // 12 bytes before the bit goes in.
    memset(set->Data() + old, 0, (word + 1 - old) * sizeof(uint32_t));
  }
  uint32_t mask = 1u << (bit % 32);
  bool wasClear = !(set->Data()[word] & mask);
  set->Data()[word] |= mask;
  return wasClear;
}

// Records are indexed by device id, so the vector grows to deviceId + 1. The returned pointer
// holds only until the next growth, which may move the records.
CGrIdRecords::Record* CGrIdRecords::Grow(uint32_t deviceId) {
  ASSERT(deviceId != DDI_INVALID_ID);
  if (deviceId >= m_records.size()) m_records.resize(size_t(deviceId) + 1);
  return &m_records[deviceId];
}

void CGrIdRecords::MarkUsed(uint32_t deviceId, uint32_t type, uint32_t id) {
  ASSERT(type < DDI_IDS);
  Record* record = Grow(deviceId);
  // Set once and not reset, even by ReleaseDevice; it only lets the notices skip the device scan
  // for types no device ever marked.
  m_typeMarked[type] = true;
  SetBit(&record->bits[type], id);
}

void CGrIdRecords::ReleaseNotice(uint32_t type, uint32_t id) {
  ASSERT(type < DDI_IDS);
  if (!m_typeMarked[type]) return;
  // The test compares before the decrement, so a size of 4 visits 3, 2, 1 and skips entry 0, and
  // an empty vector visits nothing.
  for (size_t device = m_records.size(); device-- > 1;) {
    TArray<uint32_t>& set = m_records[device].bits[type];
    if (!TestBit(set, id)) continue;
    // Cleared along with the release, so a later object that reuses the id sends no release here
    // until the device marks it again.
    set.Data()[id / 32] &= ~(1u << (id % 32));
    uint8_t* record = m_queue(m_context, uint32_t(device), GR_QUEUE_RELEASE, DdiReleaseId::SIZE);
    DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_RELEASE_ID);
    DdiPut32(record, DdiReleaseId::TYPE, type);
    DdiPut32(record, DdiReleaseId::ID, id);
  }
}

void CGrIdRecords::MarkTexturesUsed(uint32_t deviceId, uint32_t count, const uint32_t* ids,
                                    uint32_t mask, int32_t depth) {
  ASSERT(depth >= 0);
  Record* record = Grow(deviceId);
  uint32_t select = 1;
  for (uint32_t i = 0; i < count; ++i) {
    // With fewer than 32 ids, mask bit i decides for ids[i]; from 32 on the mask is ignored and
    // every valid id is taken.
    if (ids[i] != DDI_INVALID_ID && (count >= 32 || (mask & select))) {
      // newBits counts distinct textures since the last clear: an id already in the set adds
      // nothing.
      if (SetBit(&record->textureUse, ids[i])) ++record->newBits;
    }
    select = (select << 1) | (select >> 31);
  }
}

void CGrIdRecords::SendTextureUse(uint32_t deviceId) {
  if (deviceId >= m_records.size()) return;
  const TArray<uint32_t>& set = m_records[deviceId].textureUse;
  uint32_t words = set.Count();
  // Tests the number of words, not the bits: a set that was used and then cleared is still sent,
  // as zeros.
  if (!words) return;
  uint8_t* record = m_queue(m_context, deviceId, GR_QUEUE_UPLOAD, DdiTextureUse::Size(words));
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_TEXTURE_USE);
  DdiPut32(record, DdiTextureUse::COUNT, words);
  // The queue may have moved other buffers, never this record set.
  memcpy(record + DdiTextureUse::WORDS, m_records[deviceId].textureUse.Data(), words * 4);
}

void CGrIdRecords::ClearTextureUse(uint32_t deviceId) {
  if (deviceId >= m_records.size()) return;
  Record& record = m_records[deviceId];
  if (record.textureUse.Count())
    memset(record.textureUse.Data(), 0, record.textureUse.Count() * sizeof(uint32_t));
  record.newBits = 0;
}

void CGrIdRecords::RegionNotice(uint32_t textureId, const uint32_t rect[4]) {
  if (!m_typeMarked[DDI_ID_TEXTURE]) return;
  for (size_t device = m_records.size(); device-- > 1;) {
    // The bit stays set here, unlike in ReleaseNotice, because the device goes on holding the
    // texture.
    if (!TestBit(m_records[device].bits[DDI_ID_TEXTURE], textureId)) continue;
    uint8_t* record =
        m_queue(m_context, uint32_t(device), GR_QUEUE_UPLOAD, DdiTextureRegion::SIZE);
    DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_TEXTURE_REGION);
    DdiPut32(record, DdiTextureRegion::TEXTURE, textureId);
    for (uint32_t i = 0; i < 4; ++i) DdiPut32(record, DdiTextureRegion::RECT + 4 * i, rect[i]);
  }
}

void CGrIdRecords::ReleaseDevice(uint32_t deviceId) {
  if (deviceId >= m_records.size()) return;
  // Replaces the record with a fresh one and queues nothing. The other devices keep their indices,
  // and the next mark for this id starts from empty sets.
  m_records[deviceId] = Record();
}

bool CGrIdRecords::IsMarked(uint32_t deviceId, uint32_t type, uint32_t id) const {
  ASSERT(type < DDI_IDS);
  return deviceId < m_records.size() && TestBit(m_records[deviceId].bits[type], id);
}

uint32_t CGrIdRecords::TextureUseWordCount(uint32_t deviceId) const {
  return deviceId < m_records.size() ? m_records[deviceId].textureUse.Count() : 0;
}

uint32_t CGrIdRecords::TextureUseNewBits(uint32_t deviceId) const {
  return deviceId < m_records.size() ? m_records[deviceId].newBits : 0;
}

namespace {
// Adapts the device queue call to QueueProc; the process-wide records need no context, so it is
// ignored.
uint8_t* QueueToDevice(void*, uint32_t deviceId, uint32_t queue, uint32_t bytes) {
  return static_cast<uint8_t*>(GrDeviceQueueCommandById(deviceId, queue, bytes));
}
}  // namespace

CGrIdRecords& GrIdRecords() {
  // Left alive on purpose like the id managers: the destructor of a static object calls
  // ReleaseNotice through here after main has ended.
  static CGrIdRecords* s_records = new CGrIdRecords(QueueToDevice, nullptr);
  return *s_records;
}

void IGrIdMarkUsed(uint32_t deviceId, uint32_t type, uint32_t id) {
  GrIdRecords().MarkUsed(deviceId, type, id);
}
