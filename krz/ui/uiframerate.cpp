// The frame-rate cap of the interactive context.
#include "engine/event/event.h"
#include "engine/gr/grdevice.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapi.h"

namespace {
constexpr uint32_t kMetricVerticalSync = 15;
constexpr uint32_t kMetricRefresh = 22;
constexpr unsigned kPrefFpsLimit = 7;  // enum preference "FpsLimit"
}  // namespace

uint32_t UiComputeFrameRateLimit(uint32_t request, uint32_t fpsOption, int32_t fpsLimitPref,
                                 bool deviceExists, uint32_t refresh, bool verticalSync) {
  // A request of 0 means no wish and starts at 400, the top of the clamp below.
  uint32_t r = request ? request : 400;
  uint32_t display = deviceExists && refresh ? refresh : 60;
  // A nonzero option shuts the preference out, even when it caps nothing: 1000 leaves a start of
  // 400 as it is.
  if (fpsOption) {
    if (r > fpsOption) r = fpsOption;
  } else if (fpsLimitPref == 1) {
    if (r > 30) r = 30;
  } else if (fpsLimitPref == 2) {
    if (r > 60) r = 60;
  } else if (fpsLimitPref == 3) {
    if (r > display) r = display;
  }
  if (!r || r > 400) r = 400;
  if (r < 15) r = 15;
  // This comes after the lower clamp, which would otherwise lift the 0 to 15. With refresh 144 and
  // sync on, a result of 144 becomes 0 while 60 stays 60.
  if (deviceExists && r >= display && verticalSync) r = 0;
  return r;
}

void UiSetFrameRateLimit(uint32_t request) {
  bool device = GrDeviceExists();
  uint32_t refresh = device ? GrDeviceGetMetric(nullptr, kMetricRefresh) : 0;
  bool vsync = device && GrDeviceGetMetric(nullptr, kMetricVerticalSync) != 0;
  EventSetFrameRate(UiComputeFrameRateLimit(request, ParamGetValue(PARAM_VALUE_FPS),
                                            PrefGetEnum(kPrefFpsLimit), device, refresh, vsync));
}
