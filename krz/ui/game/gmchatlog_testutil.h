// Test helpers of the chat log: string files of the texts the log composes
// (1024 strings a file, as the client registers them) and a valid skill
// template code.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The texts: 1643 "<a=1>speaker</a>: <quote>message", 100270 "<c=colour>[clock]</c>"
// (the clock as the second nested parameter), 75648 "Build: ", 75647 "Gear: ",
// 57736 "[Notice] ", 2067 "name suffix", 8 the literal, 1 empty, ...
const std::map<uint32_t, std::u16string>& GmChatLogTestTexts();
// Registers the string files of language 0 in the current text context.
void GmChatLogTestUseStrings();
// A skill template's code that the account client's codec reads.
std::u16string GmChatLogTestSkillCode();
// Writes art of side x side into the default archive: a white edge of 2,
// the top half of argbTop and the bottom half of argbBottom (the first texel
// is argbTop).
void GmChatLogTestWriteArt(uint32_t fileId, uint32_t side, uint32_t argbTop, uint32_t argbBottom);
