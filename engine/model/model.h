// The model system's services used by the client's start and shutdown.
#pragma once

#include <cstdint>

// Whether models keep the data they do not use after loading (a switch).
void ModelSetKeepUnusedData(uint32_t keep);
uint32_t ModelGetKeepUnusedData();
// Counters: a non-zero argument raises, 0 lowers (never below 0). While a
// counter is above 0 every model draws at full detail / without impostors.
void ModelSetFullDetailForced(uint32_t on);
bool ModelIsFullDetailForced();
void ModelSetImpostorsSuppressed(uint32_t on);
bool ModelAreImpostorsSuppressed();
void ModelShutdown();
