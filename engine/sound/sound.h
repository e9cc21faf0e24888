// The sound system's services used by the client's start and shutdown.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Device types: 0 automatic, 1 the low-latency device, 2 the mixing device,
// 3 muted, 4 none.
void SndSetDeviceType(uint32_t type);
uint32_t SndGetDeviceType();
void SndSetParam(uint32_t param, uint32_t value);
uint32_t SndGetParam(uint32_t param);
// Content files by file-id path.
void SndLoadCategories(const wchar* path);
void SndLoadRoomEffects(const wchar* path);
void SndInit(uint32_t flags);
void SndSetActive(uint32_t active);
uint32_t SndIsActive();
void SndShutdown();
