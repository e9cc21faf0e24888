// The store promotion banner of the character selection screen (frame
// "Purchase", child 9): one store offer the account does not have yet, chosen
// by a rule table over the account's content masks and feature counts, with
// its art and one or two lines of text. The banner value of the server's
// banner result (message 70) switches it to one of the fixed campaign
// designs; until that message it neither sizes, lays out nor paints itself.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t UI_CH_BANNER_MSG_SET_FLAGS = 70;  // value: the banner flags
// To the owner: the player pressed the button or clicked the banner.
constexpr uint32_t UI_CH_BANNER_NOTIFY_CLICKED = 6;
// No offer applies.
constexpr uint32_t UI_CH_BANNER_OFFER_NONE = 100;

enum : int32_t {
  UI_CH_BANNER_CHILD_BUTTON = 0,
  UI_CH_BANNER_CHILD_LINE1 = 1,
  UI_CH_BANNER_CHILD_LINE2 = 2,
};

// The offer of the first rule the account passes, or UI_CH_BANNER_OFFER_NONE.
uint32_t UiChBannerChooseOffer();
// The texts of an offer (line 2: 1, the empty text, for none) and of a flag
// mode (false when no flag mode applies).
void UiChBannerOfferTexts(uint32_t offer, uint32_t* line1, uint32_t* line2);
bool UiChBannerFlagTexts(uint32_t flags, uint32_t* line1, uint32_t* line2);
// The art content file of an offer and of a flag mode (0: none).
uint32_t UiChBannerOfferArt(uint32_t offer);
uint32_t UiChBannerFlagArt(uint32_t flags);

uintptr_t UiChBannerProc(const FrameMsgHeader* hdr, void* param, void* reply);
