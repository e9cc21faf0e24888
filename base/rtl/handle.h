// Handles: every engine object that other modules hold (files, archives, profiles,
// parsers, keys, ...) is handed out as a pointer to a small handle record naming a
// reference-counted object, a four-letter access key checked on every use, and
// the procedures that run when the handle is closed or duplicated. Several owners
// share one object through duplicated handles; a handle of the wrong type is
// caught at its first use; closed records stay out of circulation for a while.
#pragma once

#include <atomic>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

// The base of every object behind a handle. Destroyed (through the virtual
// destructor) when the last reference goes.
class CHandleObject {
 public:
  CHandleObject() = default;
  CHandleObject(const CHandleObject&) = delete;
  CHandleObject& operator=(const CHandleObject&) = delete;
  virtual ~CHandleObject() { ASSERTMSG(!RefCount(), "!m_refCount"); }

  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference and destroys the object at zero.
  void Release() {
    int32_t prevCount = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1) delete this;
  }
  int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> m_refCount{0};
};

struct HandleRec;
using HandleReleaseProc = void (*)(HandleRec* handle);
using HandleDuplicateProc = void (*)(HandleRec* oldHandle, HandleRec* newHandle);

// A handle is the address of its record: five pointer-sized words.
struct HandleRec {
  CHandleObject* object;  // null while the record is free
  union {
    const char* typeName;  // "HFile", "HProfile", ...: for diagnostics
    HandleRec* nextFree;   // while the record is free
  };
  uintptr_t accessKey;  // a four-letter tag, 0 unchecked, all ones while free
  HandleReleaseProc release;
  HandleDuplicateProc duplicate;
};

// A new handle for the object; takes one reference.
HandleRec* HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey,
                        HandleReleaseProc release, HandleDuplicateProc duplicate);
// The handle's object after checking the key (a wrong key is fatal); null for a
// null handle. Takes no reference: the caller keeps the handle open meanwhile.
CHandleObject* HandleGetObject(HandleRec* handle, uint32_t accessKey);
// Drops the handle's reference, runs the release procedure and frees the record.
void HandleClose(HandleRec* handle);
// As HandleClose; a null handle does nothing.
void HandleCloseSafe(HandleRec* handle);
// A second handle to the same object with the same type, key and procedures;
// runs the duplicate procedure with (old, new).
HandleRec* HandleDuplicate(HandleRec* handle);

// The object as its own type.
template <typename T>
T* HandleGet(HandleRec* handle, uint32_t accessKey) {
  return static_cast<T*>(HandleGetObject(handle, accessKey));
}

// Diagnostics: live records and allocated chunks of 256 records.
uint32_t HandleLiveCount();
uint32_t HandleChunkCount();
