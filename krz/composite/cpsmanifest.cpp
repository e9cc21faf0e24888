// The files the download fetches for the composites a map or an item names
// (one function per object file, so tests can link a fake of it beside the
// rest of the module).
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"

void CompositeGetManifestFiles(unsigned count, const uint32_t* ids, TArray<uint32_t>* files) {
  ASSERT(!count || ids);
  ASSERT(files);
  for (unsigned i = 0; i < count; ++i) {
    // Ids come from servers: one beyond the entries names no composite.
    const CompositeEntry* entry = CompositeDataFindEntry(ids[i]);
    if (!entry) {
      LogMsg(1, u"Unknown composite %u requested for manifest", ids[i]);
      continue;
    }
    if (CompositeEntryClass(*entry) < COMPOSITE_CLASS_FIRST_ITEM)
      LogMsg(1, u"Non-item composite %u requested for manifest", ids[i]);
    if (entry->header & COMPOSITE_HEADER_DEV) continue;
    for (uint32_t file : entry->file) {
      // A file id with the reserved bit names no content file.
      if (!file || (file & FILE_ID_RESERVED_BIT) || CompositeDataIsFileExcluded(file)) continue;
      files->Add(file);
    }
  }
}
