// The composite data file from outside: the parser over any bytes, then every
// look-up a composite makes of the tables. Nothing may assert or read outside.
#include <cstddef>
#include <cstdint>

#include "krz/composite/data/cpsdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 22) return 0;
  volatile uint32_t sink = 0;
  if (CompositeDataParse(data, unsigned(size))) {
    for (unsigned race = 0; race < 3; ++race)
      for (unsigned profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
        for (unsigned type = 0; type < COMPOSITE_TYPES; ++type) {
          unsigned count = 0;
          const uint16_t* ids = CompositeDataGetList(type, race, profession, &count);
          for (unsigned i = 0; i < count; ++i) sink = sink + ids[i];
        }
    unsigned count = 0;
    CompositeDataGetEntries(&count);
    for (uint32_t id = 0; id <= count; ++id) {
      const CompositeEntry* entry = CompositeDataFindEntry(id);
      if (!entry) continue;
      sink = sink + CompositeEntryClass(*entry) + CompositeEntryProfession(*entry);
      for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind) sink = sink + entry->file[kind];
    }
  }
  CompositeDataFree();
  (void)sink;
  return 0;
}
