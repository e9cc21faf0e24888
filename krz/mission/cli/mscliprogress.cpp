// The progress bars: up to 32 by id, kept in order of creation, their
// fractions advanced by the game view's ticks (0x19e-0x1a1). The server adds
// only free ids below 32 and changes only existing bars; a message that breaks
// this is refused and changes nothing.
#include <algorithm>

#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"

namespace {

MissionBarTable& Bars() { return MissionCliGetContext()->tables.bars; }

MissionBar* Find(uint32_t id) { return id < MISSION_PROGRESS_BARS ? Bars().byId[id].get() : nullptr; }

void Notify(uint32_t code, uint32_t id) {
  MissionNoticeValue notice = {id};
  ModCliNotify(code, &notice);
}

void SetValues(MissionBar* bar, uint32_t value, float rate, float fraction, uint32_t fill,
               uint32_t border) {
  bar->value = int8_t(uint8_t(value));
  bar->rate = rate;
  bar->fraction = fraction;
  bar->fillColor = fill;
  bar->borderColor = border;
}

}  // namespace

const char* MissionBarAdd(uint32_t id, const wchar* text, const wchar* text2, uint32_t value,
                          float rate, float fraction, uint32_t fill, uint32_t border) {
  if (id >= MISSION_PROGRESS_BARS) return "bar id";
  if (Find(id)) return "bar in use";
  auto bar = std::make_unique<MissionBar>();
  bar->id = id;
  SetValues(bar.get(), value, rate, fraction, fill, border);
  bar->text = text;
  bar->text2 = text2;
  Bars().byId[id] = std::move(bar);
  Bars().order.push_back(id);
  Notify(MISSION_NOTICE_BAR_ADDED, id);
  return nullptr;
}

const char* MissionBarRemove(uint32_t id) {
  if (!Find(id)) return "no bar";
  Notify(MISSION_NOTICE_BAR_REMOVED, id);
  MissionBarTable& bars = Bars();
  bars.byId[id].reset();
  bars.order.erase(std::find(bars.order.begin(), bars.order.end(), id));
  return nullptr;
}

const char* MissionBarUpdate(uint32_t id, uint32_t value, float rate, float fraction,
                             uint32_t fill, uint32_t border) {
  MissionBar* bar = Find(id);
  if (!bar) return "no bar";
  SetValues(bar, value, rate, fraction, fill, border);
  Notify(MISSION_NOTICE_BAR_CHANGED, id);
  return nullptr;
}

const char* MissionBarSetTexts(uint32_t id, const wchar* text, const wchar* text2) {
  MissionBar* bar = Find(id);
  if (!bar) return "no bar";
  bar->text = text;
  bar->text2 = text2;
  Notify(MISSION_NOTICE_BAR_CHANGED, id);
  return nullptr;
}

bool MissionCliGetProgressBar(uint32_t id, MissionProgressBar* out) {
  const MissionBar* bar = Find(id);
  *out = {};
  if (!bar) return false;
  *out = {bar->id,        MissionTextOrNull(bar->text), MissionTextOrNull(bar->text2),
          bar->value,     bar->rate,                    bar->fraction,
          bar->fillColor, bar->borderColor};
  return true;
}

void MissionCliProgressTick(float seconds) {
  MissionBarTable& bars = Bars();
  for (uint32_t id : bars.order) {
    MissionBar* bar = bars.byId[id].get();
    float fraction = bar->fraction + seconds * bar->rate;
    // A fraction that is not a number (a server's rate or fraction) reads as 0.
    bar->fraction = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  }
}
