#include "base/rtl/handle.h"

#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"

namespace {

constexpr unsigned kRecordsPerChunk = 256;
constexpr uintptr_t kFreeKey = ~uintptr_t(0);

struct HandleChunk {
  HandleRec rec[kRecordsPerChunk];
  TLink<HandleChunk> link;  // the chunk list, in order of allocation
};

// Everything below is guarded by the handle lock.
struct HandleState {
  CritSect lock;
  LIST_DECLARE(HandleChunk, link) chunks;
  // Closed records collect on list [phase] while new handles come from list
  // [phase ^ 1]; only when that runs dry does the phase flip. So a closed record
  // is not handed out again at once, and a stale handle keeps failing for a while.
  HandleRec* freeList[2] = {nullptr, nullptr};
  unsigned phase = 0;
  uint32_t allocCount = 0;  // live records
  uint32_t chunkCount = 0;
};

// Never destroyed: handles may be closed by exit-time destructors in any order.
HandleState& State() {
  static HandleState* s_state = new HandleState;
  return *s_state;
}

HandleRec* PopFree(HandleState& s, unsigned list) {
  HandleRec* rec = s.freeList[list];
  if (rec) s.freeList[list] = rec->nextFree;
  return rec;
}

void PushFree(HandleState& s, unsigned list, HandleRec* rec) {
  rec->nextFree = s.freeList[list];
  s.freeList[list] = rec;
}

HandleRec* TakeRecord(HandleState& s) {
  HandleRec* rec = PopFree(s, s.phase ^ 1);
  if (!rec) {
    s.phase ^= 1;
    rec = PopFree(s, s.phase ^ 1);
  }
  if (!rec) {
    // Both lists are empty (the phase is back where it started): every record is live.
    s.phase ^= 1;
    ASSERT(s.allocCount == s.chunkCount * kRecordsPerChunk);
    ++s.chunkCount;
    auto* chunk = new (ALLOC(sizeof(HandleChunk))) HandleChunk;
    s.chunks.InsertTail(chunk);
    // The first record is taken; the others go onto the serving list in
    // ascending order, so the highest is on top.
    for (unsigned i = 1; i < kRecordsPerChunk; ++i) {
      chunk->rec[i].object = nullptr;
      chunk->rec[i].accessKey = kFreeKey;
      PushFree(s, s.phase ^ 1, &chunk->rec[i]);
    }
    rec = &chunk->rec[0];
  }
  ++s.allocCount;
  ASSERT(s.allocCount);
  return rec;
}

void FreeRecord(HandleState& s, HandleRec* rec) {
  CritSectLock lock(&s.lock);
  PushFree(s, s.phase, rec);
  ASSERT(s.allocCount);
  if (--s.allocCount) return;
  // The last live handle is gone: give every chunk back.
  s.chunkCount = 0;
  while (HandleChunk* chunk = s.chunks.PopHead()) FREE(chunk);
  s.freeList[0] = s.freeList[1] = nullptr;
}

[[noreturn]] void WrongKey(uint32_t accessKey, const HandleRec* rec) {
  char text[80];
  StrPrintfA(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%x)",
             accessKey, unsigned(rec->accessKey), unsigned(uintptr_t(rec->object)));
  ErrAssert(text, __FILE__, __LINE__);
}

}  // namespace

HandleRec* HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey,
                        HandleReleaseProc release, HandleDuplicateProc duplicate) {
  ASSERT(object);
  object->AddRef();
  HandleState& s = State();
  HandleRec* rec;
  {
    CritSectLock lock(&s.lock);
    rec = TakeRecord(s);
  }
  rec->object = object;
  rec->typeName = typeName;
  rec->accessKey = accessKey;
  rec->release = release;
  rec->duplicate = duplicate;
  return rec;
}

CHandleObject* HandleGetObject(HandleRec* handle, uint32_t accessKey) {
  if (!handle) return nullptr;
  ASSERTMSG(handle->object, "rec->object");
  if (handle->accessKey && handle->accessKey != accessKey) WrongKey(accessKey, handle);
  return handle->object;
}

void HandleClose(HandleRec* handle) {
  ASSERT(handle);
  ASSERTMSG(handle->object, "rec->object");
  CHandleObject* object = handle->object;
  handle->object = nullptr;
  handle->accessKey = kFreeKey;
  object->Release();
  // The release procedure still finds the type name and procedures in place.
  if (handle->release) handle->release(handle);
  FreeRecord(State(), handle);
}

void HandleCloseSafe(HandleRec* handle) {
  if (handle) HandleClose(handle);
}

HandleRec* HandleDuplicate(HandleRec* handle) {
  ASSERT(handle);
  ASSERTMSG(handle->object, "rec->object");
  HandleRec* copy = HandleCreate(handle->object, handle->typeName, uint32_t(handle->accessKey),
                                 handle->release, handle->duplicate);
  if (copy->duplicate) copy->duplicate(handle, copy);
  return copy;
}

uint32_t HandleLiveCount() {
  HandleState& s = State();
  CritSectLock lock(&s.lock);
  return s.allocCount;
}

uint32_t HandleChunkCount() {
  HandleState& s = State();
  CritSectLock lock(&s.lock);
  return s.chunkCount;
}
