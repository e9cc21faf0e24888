// The guild history: events in arrival order, each numbered by its position;
// at most MODCLI_LIST_LIMIT until the guild is left or refreshed.
#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"

void GuildCliEventAdd(uint32_t value, const wchar* text) {
  GuildCliContext* context = GuildCliGetContext();
  if (!ModCliListHasRoom(GUILD_CLIENT, 0x11e, context->events.Count())) return;
  auto* event = static_cast<GuildEvent*>(ALLOCZERO(sizeof(GuildEvent)));
  event->value = value;
  StrCopy(event->text, text, GUILD_NOTE_CHARS);
  event->sequence = context->events.Count();
  context->events.Add(event);
  GuildNoticeEvent notice = {event};
  ModCliNotify(GUILD_NOTICE_EVENT, &notice);
}

void GuildCliEventClear(GuildCliContext* context) {
  for (GuildEvent* event : context->events) FREE(event);
  context->events.Clear();
}

const GuildEvent* GuildCliGetEvent(uint32_t position) {
  GuildCliContext* context = GuildCliGetContext();
  return position < context->events.Count() ? context->events[position] : nullptr;
}

uint32_t GuildCliGetEventCount() { return GuildCliGetContext()->events.Count(); }
