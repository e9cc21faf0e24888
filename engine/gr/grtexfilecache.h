// A texture file cache: entries by (name, key), each loading its texture
// data's file through the file engine. A pending list ordered by last try lets
// the per-frame step look at each pending file no more than once every 10
// frames and stop once it has decoded about 64 KB. The 2-D and the cube
// textures each keep one cache; what differs (the decoder and the messages'
// label) is given to the cache. Names compare exactly: file names on Linux
// are case-sensitive.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/types.h"

class CIGrTextureData;
class CGrTextureFileCache;

// Test seam: replaces FileIsReady in the non-blocking polls of every texture
// file cache (null restores it), so tests decide when an open file counts as
// read.
using GrTextureFileReadyProbe = bool (*)(HFile file);
void GrTextureFileSetReadyProbe(GrTextureFileReadyProbe probe);

struct CGrTextureFileEntry {
  THashLink<CGrTextureFileEntry> m_link;
  CGrTextureFileCache* m_cache;
  wchar* m_name;
  uint32_t m_key;
  uint32_t m_lastTry;
  CIGrTextureData* m_data;
  HFile m_file;
  bool m_pending;
  bool m_cached;    // in the table: found by name and key
  bool m_notFound;  // a path that could not be opened
  CGrTextureFileEntry* m_prev;
  CGrTextureFileEntry* m_next;
};

class CGrTextureFileCache {
 public:
  // Decodes a whole file held in memory into the entry's data: its pixels, or
  // the placeholder after logging why not.
  using LoadFn = void (*)(CGrTextureFileEntry* entry, const void* bytes, unsigned byteCount);
  // The entry's path could not be opened: the data take the placeholder.
  using MissingFn = void (*)(CGrTextureFileEntry* entry);

  // label starts the messages: "<label> '%s' file not found".
  CGrTextureFileCache(const char* label, LoadFn load, MissingFn missing);
  CGrTextureFileCache(const CGrTextureFileCache&) = delete;
  CGrTextureFileCache& operator=(const CGrTextureFileCache&) = delete;

  CGrTextureFileEntry* Find(const wchar* name, uint32_t key);
  // A new entry for the data (which keeps it as m_file), pending and polled
  // once without blocking; that first poll counts as a load attempt. Null when
  // the poll failed for good (a path that cannot be opened): the entry is gone
  // and the data keep the placeholder.
  CGrTextureFileEntry* Create(const wchar* name, uint32_t key, CIGrTextureData* data);
  // One poll of a pending entry; total (when given) receives the bytes read. A
  // blocking poll of a file that cannot be opened yet returns at once.
  void Poll(CGrTextureFileEntry* entry, bool blocking, unsigned* total);
  // Reads the entry's file again, waiting for it, and hands the bytes to
  // load. False (after logging) when the file cannot be opened.
  bool Reread(CGrTextureFileEntry* entry, LoadFn load);
  // The entry leaves the table (its load goes on): a later creation of the
  // same name reads the file again.
  void Uncache(CGrTextureFileEntry* entry);
  // With the end of its data.
  void Destroy(CGrTextureFileEntry* entry);
  // The per-frame load step.
  void FrameStep();
  unsigned PendingCount() const;
  // Logs format (one "%s") with the printable name at severity 2: "%#08x" of
  // an archive file id, else the path.
  static void Log(const char* format, const wchar* name);
  const char* Label() const { return m_label; }

 private:
  void Unpend(CGrTextureFileEntry* entry);
  void PendAtTail(CGrTextureFileEntry* entry);

  const char* m_label;
  LoadFn m_load;
  MissingFn m_missing;
  THash<CGrTextureFileEntry> m_table;
  CGrTextureFileEntry* m_pendingHead = nullptr;
  CGrTextureFileEntry* m_pendingTail = nullptr;
  uint32_t m_frame = 0;
};
