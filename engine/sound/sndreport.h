// What the two platform devices (the sound-kit device and the DirectSound
// device) report alike: names, speaker codes and the crash-report section.
#pragma once

#include <cstdint>

// Device name and vendor: at most 48 characters, terminated.
constexpr uint32_t SND_DEVICE_NAME_CHARS = 49;
void SndCopyName(char* dest, uint32_t size, const char* text);

// Speaker codes (GetSpeakerConfig): 0 stereo or other, 1 quad, 2 surround,
// 3 5.1, 4 7.1, from the kit's speaker modes (3 quad, 4 surround, 5 5.1,
// 6 7.1) and from DirectSound's speaker configuration (its low byte: 3 quad,
// 5 surround, 6 5.1, 7 7.1).
int SndSpeakerCodeFromKit(int speakerMode);
int SndSpeakerCodeFromDs(uint32_t speakerConfig);

// The support text of a reverb level: "None", "EAX 1" .. "EAX 5".
const char* SndEaxSupportText(int level);
// The crash-report lines of the voices, support and device count.
void SndFormatDeviceCounts(char* dest, uint32_t size, int voices3d, int voices2d, int level,
                           int devices);
