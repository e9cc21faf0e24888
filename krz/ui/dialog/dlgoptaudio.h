// The Audio page of the Options window: six volume sliders, the sound
// quality, silence without the window focus, hardware 3-D sound, reverb,
// stereo optimisation, the speaker configuration the sound device reports,
// the music plug-in's status icon and a button that restores the sound
// defaults. Every change reaches the sound system and the preferences at once;
// the volume sliders act while they are dragged.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  DLG_OPT_AUDIO_HEADER = 0,
  DLG_OPT_AUDIO_MASTER_SLIDER = 2,
  DLG_OPT_AUDIO_MUSIC_SLIDER = 4,
  DLG_OPT_AUDIO_BACKGROUND_SLIDER = 6,
  DLG_OPT_AUDIO_EFFECTS_SLIDER = 8,
  DLG_OPT_AUDIO_DIALOG_SLIDER = 10,
  DLG_OPT_AUDIO_UI_SLIDER = 12,
  DLG_OPT_AUDIO_CHECK_MUTE_UNFOCUSED = 13,  // ticked: silent without the window focus
  DLG_OPT_AUDIO_QUALITY_SLIDER = 17,
  DLG_OPT_AUDIO_CHECK_OPTIMIZE_STEREO = 18,
  DLG_OPT_AUDIO_SPEAKERS_TEXT = 19,
  DLG_OPT_AUDIO_CHECK_HARDWARE3D = 20,
  DLG_OPT_AUDIO_CHECK_EAX = 21,
  DLG_OPT_AUDIO_RESTORE_BUTTON = 22,
  DLG_OPT_AUDIO_PLUGIN_STATUS = 23,  // "ArtistryMusicStatus"
};

// The music plug-in's status icons: content file 153578, 128 x 128 art of
// four 64 x 64 images.
constexpr uint32_t DLG_OPT_AUDIO_ART_PLUGIN = 153578;

// The page: an item of the Options window's Audio tab.
uintptr_t DlgOptAudioProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The plug-in status control alone (created by the page as child 23).
uintptr_t DlgOptAudioPluginStatusProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The coded speaker text: text 83470 with the configuration's name nested
// (83472..83475 for configurations 1..4, else 83471).
const wchar* DlgOptAudioSpeakerText(int configuration);
// The plug-in status's image and tip text; false for a status that shows none.
bool DlgOptAudioPluginIcon(uint32_t status, uint32_t* image, uint32_t* tipText);
