// Archive listing and archive-to-archive copy, on the archive manager. The
// copy moves stored bytes as they are (no expansion, no recompression) and keeps
// the destination consistent: a group of linked ids is written under a
// temporary id and relinked under its real ids only when its last stream is in.
// The file engine runs these under its lock.
#pragma once

#include <cstdint>

#include "base/rtl/archive.h"
#include "base/rtl/array.h"

// One stored stream of an archive.
struct ArchiveFileInfo {
  uint64_t offset;    // file offset of the stream's stored bytes
  uint32_t bytes;     // stored bytes plus extra bytes (for progress totals)
  uint8_t stream;
  uint8_t copyFlags;  // set by the copy: ARCHIVE_COPY_STREAM, ARCHIVE_COPY_LAST
  uint16_t reserved;
  uint32_t lowestId;   // lowest file id of the stream's link group
  uint32_t highestId;  // highest file id of the group: its representative
};

enum : uint8_t {
  ARCHIVE_COPY_STREAM = 1,  // copy this stream
  ARCHIVE_COPY_LAST = 2,    // the group's last copied stream in copy order: relink after it
};

// Appends a record for every stored stream, group by group in directory order,
// each group's streams in chain order.
void ArchiveListFiles(CArchiveMgr* mgr, TArray<ArchiveFileInfo>* out);

// Returns non-zero to go on.
using ArchiveCopyProgressProc = int (*)(void* context, uint64_t done, uint64_t total);

// How a caller that guards the managers with a lock runs a copy (the file
// engine): both procedures are called with that lock held.
struct ArchiveCopyHooks {
  void* user;
  // Reads stored bytes of the source at offset, like the source's synchronous
  // read; it may leave the caller's lock while it waits. The copy checks the
  // stream again afterwards and skips it when it changed meanwhile.
  void (*read)(void* user, uint64_t offset, void* data, uint32_t bytes);
  // The copy wrote a stream of fileId into the destination's table entry.
  void (*written)(void* user, uint32_t fileId, uint8_t stream, uint32_t entry);
};

// Copies the streams of the source listing that the destination lacks; the list
// is re-sorted and its copy flags set. canceled receives 1 when progress asked
// to stop (the destination is committed all the same). Source streams that fail
// their CRC are skipped. Groups whose ids have bit 31 set (delta bases) are not
// copied. When the destination already has a file under a group's lowest id,
// the missing streams are added to that file and the group's highest id is
// linked to it; no destination id is deleted.
void ArchiveCopyFiles(CArchiveMgr* source, CArchiveMgr* destination,
                      TArray<ArchiveFileInfo>* sourceList, ArchiveCopyProgressProc progress,
                      void* context, uint32_t* canceled,
                      const ArchiveCopyHooks* hooks = nullptr);
