// Driver object ids. Every engine object that the device driver may hold a
// resource for carries a small id of its type; the driver names objects only by
// (type, id). The per-type id managers give and take back ids; the per-device
// records note which ids each device holds resources for, so that the end of an
// object frees the driver resource on exactly the devices that made one.
#pragma once

#include <cstdint>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"

// Id types.
enum : uint32_t {
  DDI_ID_COLLAGE = 0,
  DDI_ID_DEVICE = 1,
  DDI_ID_DYNASET = 2,
  DDI_ID_SNAPSHOT = 3,
  DDI_ID_GEOSET = 4,
  DDI_ID_MODEL = 5,
  DDI_ID_PERF_GRAPH = 6,
  DDI_ID_MATERIAL = 7,
  DDI_ID_PIXEL_PROGRAM = 8,
  DDI_ID_VERTEX_PROGRAM = 9,
  DDI_ID_TEXTURE = 10,
  DDI_IDS = 11,
};
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFFu;

// The base of every id-carrying object; also the object behind its handle.
// Invariant: (m_id != DDI_INVALID_ID) == (m_type < DDI_IDS).
class CGrIdObject : public CHandleObject {
 public:
  // Takes an id of the type from the process-wide manager; DDI_IDS builds an
  // object without id (objects shared through a hash get theirs with AssignId).
  explicit CGrIdObject(uint32_t type);
  // Sends the release notice and gives the id back.
  ~CGrIdObject() override;

  uint32_t GetId() const { return m_id; }
  uint32_t GetType() const { return m_type; }
  // For an object built without id: takes one of the type now.
  void AssignId(uint32_t type);
  // Gives the id back as the destruction does (release notice, removal) and
  // leaves the object without id; for objects recycled instead of deleted.
  void ReleaseId();

  uint32_t m_id;
  uint32_t m_type;
};

// One id manager: ids index an array of objects (entry 0 is always null, so 0 is
// never given out); released ids are reused last-in first-out. Every call holds
// the manager's own lock, so ids may be given and taken back on any thread.
class CGrIdMgr {
 public:
  CGrIdMgr();
  CGrIdMgr(const CGrIdMgr&) = delete;
  CGrIdMgr& operator=(const CGrIdMgr&) = delete;

  uint32_t Add(CGrIdObject* object);
  void Remove(uint32_t id);
  // The object at the id; null for id 0. Asserts that the id was given out and
  // is in use.
  CGrIdObject* Get(uint32_t id);
  // Whether the id names an object now.
  bool IsValid(uint32_t id);
  // Tests: the free ids handed out lowest first from now on, as a fresh
  // process hands out its ids in the order the objects are made.
  void OrderFreeIdsForTest();

 private:
  CritSect m_lock;
  TArray<CGrIdObject*> m_refArray{64};
  TArray<uint32_t> m_freeList{64};
};

// The process-wide manager of a type. Made on first use, so it works from static
// initialisers; never destroyed, so objects that outlive main's end still find it.
CGrIdMgr& GrIdMgr(uint32_t type);
CGrIdObject* IdMgrGet(uint32_t type, uint32_t id);
// Tests: every type's free ids handed out lowest first from now on. The render
// sort orders items of one depth by their materials' and textures' ids, and a
// manager hands back the ids the tests before freed last first: a test that
// draws a golden calls this before it makes its objects, so their ids keep the
// order they have in a fresh process whatever ran before.
void GrIdOrderFreeIdsForTest();

// Resolution: the live object of the type at the id (a dead id or another type
// is fatal) ...
CGrIdObject* GrIdResolve(uint32_t type, uint32_t id);
// ... or the object behind a handle with the type's tag.
CGrIdObject* GrIdResolveHandle(HandleRec* handle, uint32_t tag, uint32_t type);
template <typename T>
T* GrIdGet(uint32_t type, uint32_t id) {
  return static_cast<T*>(GrIdResolve(type, id));
}

// The per-device records: which ids each device holds driver resources for, and
// the textures that what is queued for it uses. Commands go out through the
// queue routine (the process-wide records use GrDeviceQueueCommandById), so
// tests can run local instances against a recording routine.
class CGrIdRecords {
 public:
  // Returns room for a record of the given size with its size word written.
  using QueueProc = uint8_t* (*)(void* context, uint32_t deviceId, uint32_t queue,
                                 uint32_t bytes);
  CGrIdRecords(QueueProc queue, void* context) : m_queue(queue), m_context(context) {}
  CGrIdRecords(const CGrIdRecords&) = delete;
  CGrIdRecords& operator=(const CGrIdRecords&) = delete;

  // Callback slot 18: the device now holds a resource for (type, id).
  void MarkUsed(uint32_t deviceId, uint32_t type, uint32_t id);
  // The end of (type, id): command 28 on queue 0 of every device holding it,
  // from the highest device id down.
  void ReleaseNotice(uint32_t type, uint32_t id);
  // Marks texture ids used by what is queued for the device: ids[i] is taken
  // when it is not DDI_INVALID_ID and count >= 32 or the mask has bit i % 32.
  void MarkTexturesUsed(uint32_t deviceId, uint32_t count, const uint32_t* ids, uint32_t mask,
                        int32_t depth);
  // The first and last steps of a flush: command 33 with every word of the
  // texture-use set (when it has any), then all words zeroed, the count kept.
  void SendTextureUse(uint32_t deviceId);
  void ClearTextureUse(uint32_t deviceId);
  // A changed region of a texture: command 34 on queue 1 of every device that
  // holds the texture.
  void RegionNotice(uint32_t textureId, const uint32_t rect[4]);
  // At device destruction: the record's arrays are freed, the record stays.
  void ReleaseDevice(uint32_t deviceId);

  // Inspection, for tests and diagnostics.
  bool IsMarked(uint32_t deviceId, uint32_t type, uint32_t id) const;
  uint32_t TextureUseWordCount(uint32_t deviceId) const;
  uint32_t TextureUseNewBits(uint32_t deviceId) const;

 private:
  struct Record {
    TArray<uint32_t> bits[DDI_IDS];
    TArray<uint32_t> textureUse{64};
    uint32_t newBits = 0;
    Record() {
      for (TArray<uint32_t>& set : bits) set = TArray<uint32_t>(64);
    }
  };
  Record* Grow(uint32_t deviceId);
  static bool TestBit(const TArray<uint32_t>& set, uint32_t bit);
  // Sets the bit, growing the set; true when it was clear.
  static bool SetBit(TArray<uint32_t>* set, uint32_t bit);

  QueueProc m_queue;
  void* m_context;
  std::vector<Record> m_records;
  bool m_typeMarked[DDI_IDS] = {};
};

// The process-wide records, and callback slot 18.
CGrIdRecords& GrIdRecords();
void IGrIdMarkUsed(uint32_t deviceId, uint32_t type, uint32_t id);
