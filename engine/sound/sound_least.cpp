// The least form of the sound system until it exists: the device type, the
// parameters and the active flag are stored; nothing is loaded or played, and
// the null device stays current.
#include <map>
#include <mutex>

#include "base/rtl/log.h"
#include "engine/sound/sound.h"

namespace {
std::mutex s_lock;
std::map<uint32_t, uint32_t> s_params;
uint32_t s_deviceType = 0;
uint32_t s_active = 0;
}  // namespace

void SndSetDeviceType(uint32_t type) {
  std::lock_guard<std::mutex> hold(s_lock);
  s_deviceType = type;
}
uint32_t SndGetDeviceType() {
  std::lock_guard<std::mutex> hold(s_lock);
  return s_deviceType;
}
void SndSetParam(uint32_t param, uint32_t value) {
  std::lock_guard<std::mutex> hold(s_lock);
  s_params[param] = value;
}
uint32_t SndGetParam(uint32_t param) {
  std::lock_guard<std::mutex> hold(s_lock);
  auto it = s_params.find(param);
  return it == s_params.end() ? 0 : it->second;
}
void SndLoadRoomEffects(const wchar*) {}
void SndInit(uint32_t) {
  LOG_MSG_ONCE_A(0, "Sound: this build has no sound system yet; the null device stays current.");
}
void SndSetActive(uint32_t active) {
  std::lock_guard<std::mutex> hold(s_lock);
  s_active = active;
}
uint32_t SndGetParamCount() {
  std::lock_guard<std::mutex> hold(s_lock);
  return uint32_t(s_params.size());
}
bool SndHasParam(uint32_t param) {
  std::lock_guard<std::mutex> hold(s_lock);
  return s_params.count(param) != 0;
}
uint32_t SndGetActive() {
  std::lock_guard<std::mutex> hold(s_lock);
  return s_active;
}
void SndShutdown() {}
