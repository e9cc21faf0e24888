// The archive copy of the file engine: listing an archive and copying the
// streams another one lacks, with the source read outside the engine lock.
#include "base/rtl/fileengine_internal.h"

using namespace fileengine;

// ---------------------------------------------------------------- whole archives

void ExeArchiveListFiles(CExeArchive* archive, TArray<ArchiveFileInfo>* list) {
  ASSERT(archive && list);
  CritSectLock lock(&S().lock);
  ArchiveListFiles(archive->m_archiveMgr, list);
}

namespace {

// Open streams of the archive whose id no longer names their entry leave the
// stream table (their holders keep them), so that no later open or lock by id
// gets their old data.
void DropStaleStreams(CExeArchive* a) {
  for (auto it = a->m_streams.begin(); it != a->m_streams.end();) {
    CExeStream* s = it->second;
    uint32_t current;
    if (ArchiveFindStream(a->m_archiveMgr, s->m_fileId, s->m_stream, &current) &&
        current == it->first) {
      ++it;
      continue;
    }
    s->m_set = false;
    it = a->m_streams.erase(it);
  }
}

struct CopyRun {
  CExeArchive* source;
  CExeArchive* destination;
  ArchiveCopyProgressProc progress;
  void* context;
};

// Reads the source's stored bytes as the engine reads a stream: posted on the
// source's OS file after its writes in flight, and waited for outside the
// engine lock (other engine users and the completions go on meanwhile). The
// copy checks the stream again afterwards.
void CopyRead(void* user, uint64_t offset, void* data, uint32_t bytes) {
  CopyRun* run = static_cast<CopyRun*>(user);
  ExeThrottleWait();
  DropStaleStreams(run->destination);
  CExeBuffer* buffer = ExeBufferCreate(bytes, 0);
  run->source->IssueRead(buffer, run->source, offset, bytes);
  BufferLockAndWait(buffer);
  memcpy(data, buffer->Data(), bytes);
  BufferUnlock(buffer);
  BufferRelease(buffer);
}

// An entry the copy wrote holds new data: an open stream object left on it (a
// deleted stream whose entry was reused) must not be found by id any more.
void CopyWritten(void* user, uint32_t, uint8_t, uint32_t entry) {
  CExeArchive* a = static_cast<CopyRun*>(user)->destination;
  auto it = a->m_streams.find(entry);
  if (it == a->m_streams.end()) return;
  it->second->m_set = false;
  a->m_streams.erase(it);
}

// The caller's progress (the installer updates its screen) runs outside the lock.
int CopyProgress(void* user, uint64_t done, uint64_t total) {
  CopyRun* run = static_cast<CopyRun*>(user);
  DropStaleStreams(run->destination);
  CritSectLeave(&S().lock);
  int goOn = run->progress(run->context, done, total);
  CritSectEnter(&S().lock);
  return goOn;
}

}  // namespace

void ExeArchiveCopyFiles(CExeArchive* source, CExeArchive* destination,
                         TArray<ArchiveFileInfo>* sourceList, ArchiveCopyProgressProc progress,
                         void* context, uint32_t* canceled) {
  ASSERT(source && destination && source != destination && sourceList && progress && canceled);
  ASSERT(sourceList->Count());
  EngineState& s = S();
  CritSectLock lock(&s.lock);
  if (!CanModify(destination, u"copy")) {
    *canceled = 0;
    return;
  }
  destination->m_modified = true;
  s.throttle = EXE_COPY_THROTTLE_BYTES;
  CopyRun run{source, destination, progress, context};
  ArchiveCopyHooks hooks{&run, CopyRead, CopyWritten};
  ArchiveCopyFiles(source->m_archiveMgr, destination->m_archiveMgr, sourceList, CopyProgress,
                   &run, canceled, &hooks);
  DropStaleStreams(destination);
  s.throttle = 0;
}

