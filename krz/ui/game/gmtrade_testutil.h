// Test helpers of the player trade window: string files of the texts it shows
// and prints (its captions, prompts, warnings and chat reports, the item names
// of the tests and the coin texts), readable words with the parameters'
// slots, for the scripted sessions and the golden picture.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Item name texts the tests give their items: GM_TRADE_TEST_ITEM_NAME + n.
constexpr uint32_t GM_TRADE_TEST_ITEM_NAME = 37000;

// The texts by string id.
const std::map<uint32_t, std::u16string>& GmTradeTestTexts();
// Registers the string files of language 0 in the current text context.
void GmTradeTestUseStrings();
