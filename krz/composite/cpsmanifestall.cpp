// Every composite file the background download fetches (one function per
// object file, see cpsmanifest.cpp).
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"

void CompositeGetAllManifestFiles(TArray<uint32_t>* files) {
  ASSERT(files);
  unsigned count = 0;
  const CompositeEntry* entries = CompositeDataGetEntries(&count);
  for (unsigned id = 1; id < count; ++id) {
    const CompositeEntry& entry = entries[id];
    if (entry.header & COMPOSITE_HEADER_DEV) continue;
    for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind) {
      uint32_t file = entry.file[kind];
      if (!file) continue;
      // The half-size copy stands in for a texture file.
      if (CompositeDataIsTextureKind(kind)) file += 1;
      if (!file || (file & FILE_ID_RESERVED_BIT)) continue;
      files->Add(file);
    }
  }
}
