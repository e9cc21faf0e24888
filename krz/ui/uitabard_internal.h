// The guild cape registry as its tests see it.
#pragma once

#include <cstdint>

struct HandleRec;

// The 36-byte cape description, compared and hashed as bytes.
struct UiTabardDesc {
  uint32_t teamColorId;
  uint32_t flags;  // 0x1 no design, 0x2 low resolution, 0x4 with overlay
  uint32_t design[7];
};
static_assert(sizeof(UiTabardDesc) == 36);

uint32_t UiTabardAcquire(const UiTabardDesc& desc);
void UiTabardRelease(uint32_t tabardId);
// A new reference to the record's material, built on first use.
HandleRec* UiTabardGetMaterial(uint32_t tabardId);
// The control's tabard id (0: none), through class message 71 (reply uint32_t).
constexpr uint32_t UI_TABARD_MSG_TEST_GET_ID = 71;
uint32_t UiTabardGetId(uint32_t frameId);
// The record's reference count and whether it holds its material (0 and false
// for an id that is not given out).
uint32_t UiTabardRefCount(uint32_t tabardId);
bool UiTabardHasMaterial(uint32_t tabardId);
