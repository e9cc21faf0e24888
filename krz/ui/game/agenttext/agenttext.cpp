// Start-up and shutdown of the texts over agents, with the game view.
#include "krz/ui/game/agenttext/agenttext.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atbase.h"
#include "krz/ui/game/agenttext/atfloat.h"
#include "krz/ui/game/agenttext/atmodelfloat.h"
#include "krz/ui/game/agenttext/atmodelnumber.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atparty.h"

namespace {

// Zero outside a game view and one within it, since AgentTextStartup asserts that it is zero
// before counting up.
uint32_t s_refCount = 0;

}  // namespace

void AgentTextStartup() {
  AtBaseStartupMaterials();
  ASSERTMSG(!s_refCount, "!s_refCount");
  // Makes the registry that the AtAvoid constructor asserts, so it has to run before the first
  // label is created.
  AtAvoidStartup();
  AtSplineStartup();
  AtFloatStartup();
  AtNumberStartup();
  AtPartyStartup();
  AtMonologStartup();
  ++s_refCount;
}

void AgentTextShutdown() {
  AtBaseShutdownMaterials();
  // Deletes the labels still registered, before the float, number, party and monolog shutdowns
  // run.
  AtAvoidShutdown();
  AtFloatShutdown();
  AtNumberShutdown();
  AtPartyShutdown();
  AtMonologShutdown();
  // The test keeps a shutdown without a start-up from wrapping the unsigned count.
  if (s_refCount) --s_refCount;
}
