// The guild history: events in arrival order, each numbered by its position.
#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"

void GuildCliEventAdd(uint32_t value, const wchar* text) {
  GuildCliContext* context = GuildCliGetContext();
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
