// The tests' music plug-in: what a test controls and reads through the
// module's "ArtistryTestGetControl" export.
#pragma once

#include <cstdint>

#include "engine/sound/artistry/artistry.h"

struct ArtistryTestControl {
  int refuseInit;        // ArtistryInitialize answers 0
  int accept;            // ArtistryStart's answer
  ArtistryFormat format; // the format given
  int32_t maxChunk;      // bytes given per call at most (0: all asked for)
  int oddBytes;          // one byte less than it could
  int32_t overAnswer;    // added to the answer (more than was written)
  int volume;            // ArtistryGetVolume
  int initialized;
  int32_t largestAsk;
  uint32_t lastRequest[6];
  int calls[8];          // per export, in lookup order
};
extern "C" {
typedef ArtistryTestControl* (*ArtistryTestGetControlFn)(void);
}
