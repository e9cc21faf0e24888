// Preloading: starts the archive read of a model early and keeps up to 32
// recently wanted models alive, so that later creations find their data in
// memory. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct HandleRec;

constexpr unsigned MODEL_PRELOAD_KEEP = 32;

// 1 when the model can be created without waiting for the archive (a plain
// path, data already cached, no expanded stream, or the preload completed),
// 0 while its read is pending.
uint32_t ModelPreload(const wchar* fileName);
// Completes finished reads, then trims the completed records to 32, least
// recently wanted first; pending records are skipped.
void ModelPumpPreloads();
void ModelDestroyPreloads();
// The number of records (for tests).
unsigned ModelPreloadCount();
// Test seam: decides whether a pending read is complete (null: FileIsReady).
using ModelPreloadReadyProc = bool (*)(HandleRec* file);
void ModelPreloadSetReadyForTest(ModelPreloadReadyProc ready);
