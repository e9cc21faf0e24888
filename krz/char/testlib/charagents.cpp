#include "krz/char/testlib/charagents.h"

#include <stdlib.h>

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "krz/char/charcli.h"

namespace {
void IgnoreNotice(const AgentNotice*) {}
}  // namespace

void CharTestCreateAgent(uint32_t agent, uint32_t agentDef, uint32_t classId, uint32_t teamToken,
                         float x, float y) {
  AgentCreateInfo info = {};
  info.agent = agent;
  info.classData = classId;
  info.agentDef = agentDef;
  info.flags = AGENT_FLAG_COLLIDE;
  info.point = {x, y, 0, 0};
  info.facing = {1, 0};
  info.facingCode = 1;
  info.maxSpeed = 200;
  info.moveSpeed = 1;
  info.boundingRadius = 10;
  info.teamToken = teamToken;
  info.targetPoint = AGENT_INVALID_POINT;
  info.segmentPoint = AGENT_INVALID_POINT;
  info.timeRef = AgentGetSyncTime();
  AgentCreate(WORLD_SYNC, info);
  info.timeRef = AgentGetContext()->world[WORLD_LOCAL].timerQueue.time;
  AgentCreate(WORLD_LOCAL, info);
  AgentNotifyDeliver();
}

void CharTestFreeContextAndAgents() {
  // Queued notices carry the objects they were posted for: they go out while
  // the objects live.
  AgentNotifyDeliver();
  // The agents' own context does not delete its agents: they are removed here,
  // telling nobody, so that the sanitizers report only what the character
  // client leaves behind.
  CharCliContextFree(static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR)));
  PropSet(PROP_SLOT_CHAR, nullptr);
  for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
    if (entry.callback) entry.callback = IgnoreNotice;
  AgentRemoveAll(1);
}

void CharTestEnsureArchive() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  char folder[] = "/tmp/krz_charcli_XXXXXX";
  if (!mkdtemp(folder)) return;
  const std::string path = std::string(folder) + "/archive.dat";
  const std::u16string wide(path.begin(), path.end());
  unsigned error = 0;
  if (HArchive archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_WRITE, &error))
    FileArchiveSetDefault(archive);
}
