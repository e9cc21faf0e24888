// The account feature helpers: the five unlock types the in-game windows show
// (0..4; 5 stands for any other feature), their account features, name texts
// and remaining counts.
#pragma once

#include <cstdint>

constexpr uint32_t UI_UNLOCK_TYPES = 5;
constexpr uint32_t UI_UNLOCK_TYPE_NONE = 5;

// The name text of an unlock type 0..4 (any other asserts).
uint32_t UiAccountFeatureGetNameText(uint32_t type);
// What remains of an unlock type's feature(s) 0..4 (any other asserts).
uint32_t UiAccountFeatureGetAvailable(uint32_t type);
// The unlock type of an account feature; 5 for features of no type.
uint32_t UiAccountFeatureGetUnlockType(uint32_t feature);
