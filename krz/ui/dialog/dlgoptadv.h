// The Advanced graphics panel, child 0 of the Graphics page: the detailed
// graphics settings, each applied and stored as soon as it changes, and an
// automatic detection button that fills them from the device's capabilities.
// After applying it tells the Graphics page 6, which reads the device again;
// the page sends it DLG_OPT_ADV_MSG_READ after its quality slider moved.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  DLG_OPT_ADV_HEADER = 0,
  DLG_OPT_ADV_CHECK_FILTERING = 8,
  DLG_OPT_ADV_CHECK_POSTPROCESS = 9,
  DLG_OPT_ADV_CHECK_VSYNC = 10,
  DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION = 11,
  DLG_OPT_ADV_CHECK_NO_LOD = 12,
  DLG_OPT_ADV_INTERFACE = 13,  // only on the Direct3D 9 interface
  DLG_OPT_ADV_AUTODETECT = 14,
  DLG_OPT_ADV_TERRAIN_LIST = 15,
  DLG_OPT_ADV_REFLECTIONS_LIST = 16,
  DLG_OPT_ADV_TEXTURE_LIST = 17,
  DLG_OPT_ADV_SHADOWS_LIST = 18,
  DLG_OPT_ADV_SHADER_LIST = 19,
  DLG_OPT_ADV_FPS_LIST = 20,
  DLG_OPT_ADV_GAMMA_SLIDER = 21,
};

// Class message: read every control from the device and the settings again.
constexpr uint32_t DLG_OPT_ADV_MSG_READ = 70;
// The notification to the Graphics page after applying.
constexpr uint32_t DLG_OPT_ADV_NOTIFY_APPLIED = 6;
constexpr uint32_t DLG_OPT_ADV_LABEL_COLOR = 0xFFFFEAB8;

// The gamma slider (0..1000) and device metric 4 (16.16 fixed point, a gamma
// of 0.5 to 3.5): g = floor((s / 1000 * 3 + 0.5) * 65536) and back
// s = floor((g / 65536 - 0.5) / 3 * 1000), shown within 0..1000; g = 0 shows
// gamma 1.0 (166).
uint32_t DlgOptAdvGammaFromSlider(int32_t slider);
int32_t DlgOptAdvSliderFromGamma(uint32_t gamma);

uintptr_t DlgOptAdvProc(const FrameMsgHeader* hdr, void* param, void* reply);
