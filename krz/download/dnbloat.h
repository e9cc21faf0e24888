// Expansion of downloaded files before the file client stores them: the class
// of a file (from its chunk-file type or its first four bytes) picks the
// owning module's expansion. The file client calls these through its hooks
// (FcSetBloatHooks, set by DownloadInitialize) on its own threads, with its
// lock released.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

enum : unsigned {
  DOWNLOAD_CLASS_PLAIN = 0,
  DOWNLOAD_CLASS_TEXTURE = 1,          // "ATEX"
  DOWNLOAD_CLASS_SERVER_MAP = 2,       // never served to clients; stored as plain
  DOWNLOAD_CLASS_MAP = 3,
  DOWNLOAD_CLASS_MODEL = 4,
  DOWNLOAD_CLASS_MODEL_PICTURES = 5,
  DOWNLOAD_CLASS_TERRAIN_TEXTURE = 6,  // "ATTX"
  DOWNLOAD_CLASS_OTHER = 7,            // chunk-file type 8, stored as downloaded
};

// The class 0..7. Chunk files of a type no client expects (1, 4, 6, 7) and
// files of fewer than 4 bytes are plain.
unsigned DownloadClassifyFile(unsigned bytes, const void* data);
// 3 (expand on the client context; may be deferred) for maps, else 0.
unsigned DownloadBloatNeeds(unsigned bytes, const void* data);
// Expands one file. A non-null *incremental on return means more slices follow
// (call again); until then corrupt stays 0 and nothing is logged. Then corrupt
// is 1 when the expansion failed, and output (empty: stored as downloaded)
// replaces the file.
void DownloadBloatFile(uint32_t fileId, unsigned bytes, const void* data, unsigned* corrupt,
                       TArray<uint8_t>* output, void** incremental);
