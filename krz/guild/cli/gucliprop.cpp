// Registers the guild client's context for module slot 15 (every thread with a
// module context gets one) and its channel-0 rows.
#include "base/rtl/prop.h"
#include "krz/guild/cli/guclipriv.h"

namespace {

void* GuildCliSlotCreate() { return GuildCliCreate(); }
void GuildCliSlotDestroy(void* object) { GuildCliDestroy(static_cast<GuildCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_GUILD, &GuildCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_GUILD, &GuildCliSlotDestroy);
  GuildCliRegisterMessages();
  return true;
}();

}  // namespace
