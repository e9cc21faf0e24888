// The chat's shared helpers: the two colours of a channel and the space below
// a chat log line.
#include "krz/ui/game/gmchat.h"

namespace {

constexpr uint32_t kFallback = 0xFFCCCCCC;

}  // namespace

uint32_t GmChatGetChannelColor(uint32_t channel) {
  switch (channel) {
    case 0: case 1: case 9: case 11: case 14: return 0xFFE0E0E0;
    case 2: return 0xFFC0D0FF;
    case 3: case 6: return 0xFFFFFFFF;
    case 4: return 0xFFB0B0B0;
    case 5: case 8: return 0xFF50FFDF;
    case 10: return 0xFF80FF80;
    case 12: return 0xFFFFC4C0;
    case 13: return 0xFFFF9020;
    default: return kFallback;
  }
}

uint32_t GmChatGetChannelMessageColor(uint32_t channel) {
  switch (channel) {
    case 0: return 0xFFFFC060;
    case 1: return 0xFF60A0FF;
    case 2: case 6: case 10: case 13: return GmChatGetChannelColor(channel);
    case 3: return 0xFFFFFF80;
    case 5: return 0xFF50FFDF;
    case 9: return 0xFF00FF60;
    case 11: case 14: return 0xFF80C0FF;
    case 12: return 0xFFFFC0C4;
    default: return kFallback;
  }
}

float GmChatGetLogInset(uint32_t language) {
  // Korean, traditional and simplified Chinese and Japanese lines need more room below.
  return language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
}
