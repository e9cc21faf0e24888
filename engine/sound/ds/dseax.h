// The reverb-extension property sets the DirectSound device writes, with their
// records: each field 4 bytes in the listed order, integers for the
// hundredths-of-a-decibel fields, the environment and the flags, floats
// otherwise.
#pragma once

#include <cstdint>

#include "platform/audio/dsound.h"

// Version 2 and 3 listener and buffer sets; version 4 and 5 context,
// effect-slot 0..3 and source sets (ids of our own: only our stand-in answers
// them).
extern const DsGuid DSPROPSETID_EAX20_ListenerProperties;
extern const DsGuid DSPROPSETID_EAX20_BufferProperties;
extern const DsGuid DSPROPSETID_EAX30_ListenerProperties;
extern const DsGuid DSPROPSETID_EAX30_BufferProperties;
extern const DsGuid EAX40_CONTEXT;
extern const DsGuid EAX40_FX_SLOT[4];
extern const DsGuid EAX40_SOURCE;
extern const DsGuid EAX50_CONTEXT;
extern const DsGuid EAX50_FX_SLOT[4];
extern const DsGuid EAX50_SOURCE;

constexpr uint32_t EAX_PROPERTY_ALL = 1;           // all parameters of a set
constexpr uint32_t EAX_FXSLOT_PROPERTY = 0x10001;  // the effect slots' probe property
constexpr uint32_t EAX_LISTENER_FLAGS = 0x20;
constexpr uint32_t EAX_BUFFER_FLAGS = 7;

struct Eax2Listener {
  int32_t room, roomHF;
  float roomRolloffFactor, decayTime, decayHFRatio;
  int32_t reflections;
  float reflectionsDelay;
  int32_t reverb;
  float reverbDelay;
  uint32_t environment;
  float environmentSize, environmentDiffusion, airAbsorptionHF;
  uint32_t flags;
};
static_assert(sizeof(Eax2Listener) == 56);

struct Eax3Listener {
  uint32_t environment;
  float environmentSize, environmentDiffusion;
  int32_t room, roomHF, roomLF;
  float decayTime, decayHFRatio, decayLFRatio;
  int32_t reflections;
  float reflectionsDelay, reflectionsPan[3];
  int32_t reverb;
  float reverbDelay, reverbPan[3];
  float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionHF;
  float hfReference, lfReference, roomRolloffFactor;
  uint32_t flags;
};
static_assert(sizeof(Eax3Listener) == 112);

struct Eax2Buffer {
  int32_t direct, directHF, room, roomHF;
  float roomRolloffFactor;
  int32_t obstruction;
  float obstructionLFRatio;
  int32_t occlusion;
  float occlusionLFRatio, occlusionRoomRatio;
  int32_t outsideVolumeHF;
  float airAbsorptionFactor;
  uint32_t flags;
};
static_assert(sizeof(Eax2Buffer) == 52);

struct Eax3Buffer {
  int32_t direct, directHF, room, roomHF, obstruction;
  float obstructionLFRatio;
  int32_t occlusion;
  float occlusionLFRatio, occlusionRoomRatio, occlusionDirectRatio;
  int32_t exclusion;
  float exclusionLFRatio;
  int32_t outsideVolumeHF;
  float dopplerFactor, rolloffFactor, roomRolloffFactor, airAbsorptionFactor;
  uint32_t flags;
};
static_assert(sizeof(Eax3Buffer) == 72);
