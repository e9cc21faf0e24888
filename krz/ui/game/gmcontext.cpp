// The game UI context (see gmcontext.h).
#include "krz/ui/game/gmcontext.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/autotourn/atncontext.h"
#include "krz/ui/game/controls/skilllistcontext.h"
#include "krz/ui/game/gmfriends.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/game/gmperson.h"
#include "krz/ui/game/guild/guildcontext.h"
#include "krz/ui/game/observe/obcontext.h"

namespace {

// Holds the one record of in-game UI state and ties the lifetime of several other contexts to it.
// Creation publishes the record, gives it its initial values through GmContextClear and then
// creates the other contexts. Reset and destruction take the other contexts first and the record
// last, and GmContextGet asserts that the record exists.
GmContext* s_context;

constexpr unsigned kHeroCommandersReserved = 7;

void EmptyText(TArray<wchar>* text) {
  // An empty text still has one element, its terminator, so readers can treat the array's data as
  // a 0-terminated string.
  text->SetCount(1);
  (*text)[0] = 0;
}

}  // namespace

void GmContextCreate() {
  ASSERTMSG(!s_context, "!s_context");
  auto* context = new GmContext;
  context->heroCommanders.GrowSetCount(kHeroCommandersReserved, 0);
  // Published before the clear, which reads it through GmContextGet's record.
  s_context = context;
  GmContextClear();
  AtnContextCreate();
  GuildContextCreate();
  GmHelpGuideContextCreate();
  ObContextCreate();
  GmPersonInit();
  // The friends window's expanded groups last as long as the game UI.
  GmFriendsResetState();
}

void GmContextDestroy() {
  AtnContextDestroy();
  GuildContextDestroy();
  GmHelpGuideContextDestroy();
  ObContextDestroy();
  GmPersonShutdown();
  // The other contexts are torn down before this test, so without a record only the release of the
  // record itself is skipped.
  if (!s_context) return;
  s_context->filterText2.Free();
  s_context->filterText1.Free();
  s_context->heroCommanders.Free();
  delete s_context;
  s_context = nullptr;
}

void GmContextReset() {
  AtnContextReset();
  GuildContextReset();
  GmHelpGuideContextClear();
  ObContextReset();
  GmPersonClear();
  SkillListContextClear();
  ASSERTMSG(s_context, "s_context");
  GmContextClear();
}

GmContext* GmContextGet() {
  ASSERTMSG(s_context, "s_context");
  return s_context;
}

// Needs a published record, since it fetches it through GmContextGet.
void GmContextClear() {
  GmContext* context = GmContextGet();
  for (uint32_t& word : context->deckBuilder) word = 0;
  for (uint32_t& slot : context->heroCommanderSlot) slot = 0;
  context->heroCommanders.Clear();
  context->mapZoom = GM_CONTEXT_MAP_ZOOM_DEFAULT;
  context->battleType = GM_CONTEXT_BATTLE_TYPE_DEFAULT;
  EmptyText(&context->filterText1);
  EmptyText(&context->filterText2);
  context->partySearchTab = 0;
}
