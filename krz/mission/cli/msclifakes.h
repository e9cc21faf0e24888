// Recording fakes of the neighbours the mission client calls (tests and fuzz
// targets of krz_modcli): the current map's services, the item client's file
// notices and the agent view's server value. Calls are kept as lines.
#pragma once

#include <string>
#include <vector>

struct MissionFakes {
  bool pathValid = true;
  std::vector<std::string> calls;
};
MissionFakes& MissionFake();
// The calls since the last take.
std::vector<std::string> MissionFakeCalls();
