// The platform devices' shared report helpers.
#include "engine/sound/sndreport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/standin.h"

// Turns what a device reports into a common form: bounded names, small speaker codes and text
// lines. The functions keep no state between calls, and inputs outside the known codes fall back
// to 0 or "None".
void SndCopyName(char* dest, uint32_t size, const char* text) {
  AudioCopyName(dest, std::min(size, SND_DEVICE_NAME_CHARS), text);
}

int SndSpeakerCodeFromKit(int speakerMode) {
  switch (speakerMode) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return 0;
  }
}

int SndSpeakerCodeFromDs(uint32_t speakerConfig) {
  // Bits above the low byte are ignored: 0x00140003 is reduced to 3 and gives code 1.
  switch (speakerConfig & 0xFF) {
    case 3: return 1;
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    default: return 0;
  }
}

const char* SndEaxSupportText(int level) {
  static const char* const kTexts[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
  // The range test comes before the lookup, so a negative level never indexes the table.
  return level >= 0 && level <= 5 ? kTexts[level] : "None";
}

void SndFormatDeviceCounts(char* dest, uint32_t size, int voices3d, int voices2d, int level,
                           int devices) {
  std::snprintf(dest, size,
                "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                voices3d, voices2d, SndEaxSupportText(level), devices);
}
