/*
 * Stands in for the functions the mission client calls on its neighbours: the fakes that would act
 * append a text line with their name and arguments, and MissionFakeCalls hands the lines over. One
 * lock covers the append and the take, while pathValid is read without it.
 */
#include "krz/mission/cli/msclifakes.h"

#include <cstdio>
#include <mutex>

#include "krz/agentview/avserver.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclimap.h"

namespace {

std::mutex s_lock;

void Call(const std::string& line) {
  std::lock_guard<std::mutex> guard(s_lock);
  MissionFake().calls.push_back(line);
}

}  // namespace

MissionFakes& MissionFake() {
  static MissionFakes fakes;
  return fakes;
}

std::vector<std::string> MissionFakeCalls() {
  std::lock_guard<std::mutex> guard(s_lock);
  std::vector<std::string> calls;
  // The swap leaves the stored list empty, so a line is returned by one take and no later one.
  calls.swap(MissionFake().calls);
  return calls;
}

bool MapPathIsValid() { return MissionFake().pathValid; }
void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds) {
  char text[64];
  snprintf(text, sizeof(text), "MapEnvFade %u %u %g", fromTag, toTag, double(seconds));
  Call(text);
}
void MapFireworksStart(const wchar* const textures[4], const wchar*, const wchar* sound,
                       uint32_t launchKind) {
  // Records whether the first texture and the sound are null, not their text: kind 2 with a
  // texture and no sound gives "MapFireworksStart 2 silent".
  Call("MapFireworksStart " + std::to_string(launchKind) + (textures[0] ? "" : " null") +
       (sound ? " sound" : " silent"));
}
void MapFireworksStop() { Call("MapFireworksStop"); }
void ItemCliEnableFileNotices() { Call("ItemCliEnableFileNotices"); }
void AvSetServerValue(uint32_t value) { Call("AvSetServerValue " + std::to_string(value)); }
