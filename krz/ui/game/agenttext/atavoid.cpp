#include "krz/ui/game/agenttext/atavoid.h"

#include <new>

#include "base/rtl/assert.h"
#include "krz/ui/game/agenttext/agenttext.h"

namespace {

using Registry = THashTableDeclare<AtAvoid, THashKeyVal<uint32_t>, &AtAvoid::m_registryLink>;

// Made on the first start-up and kept for the process (the registry's links
// and slots outlive every game view).
alignas(Registry) unsigned char s_registryStorage[sizeof(Registry)];
alignas(AtAvoidList) unsigned char s_listStorage[2][sizeof(AtAvoidList)];
Registry* s_registry = nullptr;
AtAvoidList* s_lists[2] = {nullptr, nullptr};
uint32_t s_sortedList = 0;
uint32_t s_avoidCount = 0;
uint32_t s_refCount = 0;

float Centre(const AtAvoid* text) { return (text->rect.y0 + text->rect.y1) / 2; }

}  // namespace

AtAvoid::AtAvoid(FrameId frameId) : AtBase(frameId), THashKeyVal<uint32_t>(frameId) {
  ASSERTMSG(s_registry, "s_registry");
  s_registry->Add(this);
  ++s_avoidCount;
}

AtAvoid::~AtAvoid() {
  ASSERTMSG(s_avoidCount, "s_avoidCount");
  m_sortedLink.Unlink();
  s_registry->Remove(this);
  --s_avoidCount;
}

bool AtAvoid::UpdatePosition() { return AtBase::UpdatePosition(); }

uint32_t AtAvoidGetCount() { return s_avoidCount; }

AtAvoid* AtAvoidFind(FrameId frame) {
  return s_registry ? s_registry->Find(THashKeyVal<uint32_t>(frame)) : nullptr;
}

void AtAvoidStartup() {
  if (s_registry) return;
  s_registry = new (s_registryStorage) Registry();
  s_registry->SetSlotCount(HASH_INITIAL_SLOTS);
  for (uint32_t i = 0; i < 2; ++i) s_lists[i] = new (s_listStorage[i]) AtAvoidList();
}

void AtAvoidShutdown() {
  if (!s_registry) return;
  // Deleting a label takes it out of the registry.
  while (AtAvoid* text = s_registry->Head()) delete text;
}

void AtAvoidLayout(AtAvoidList* sorted) {
  AtAvoid* first = sorted->Head();
  if (!first) return;
  for (AtAvoid* text = sorted->Next(first); text; text = sorted->Next(text)) {
    AtAvoid* other = sorted->Prev(text);
    while (other) {
      if (AtRectsOverlap(other->rect, text->rect)) {
        const float rise = other->rect.y1 - text->rect.y0;
        text->rect.y0 += rise;
        text->rect.y1 += rise;
        text->origin.y += rise;
        other = sorted->Prev(text);
      } else {
        other = sorted->Prev(other);
      }
    }
  }
  for (AtAvoid* text = first; text; text = sorted->Next(text)) text->ApplyOrigin();
}

void AtAvoidUpdateAll() {
  if (!s_registry) return;
  s_sortedList ^= 1;
  AtAvoidList* current = s_lists[s_sortedList];
  ASSERTMSG(current->Empty(), "s_sortedList->Empty()");
  for (AtAvoid* text = s_registry->Head(); text; text = s_registry->Next(text)) {
    text->UpdatePosition();
    text->m_sortedLink.Unlink();
    if (text->flags & AT_FLAG_HIDDEN) continue;
    const float centre = Centre(text);
    AtAvoid* above = current->Head();
    while (above && !(Centre(above) > centre)) above = current->Next(above);
    if (above)
      current->InsertBefore(text, above);
    else
      current->InsertTail(text);
  }
  AtAvoidLayout(current);
}

void AgentTextStartup() {
  AtBaseStartupMaterials();
  ASSERTMSG(!s_refCount, "!s_refCount");
  AtAvoidStartup();
  ++s_refCount;
}

void AgentTextShutdown() {
  AtBaseShutdownMaterials();
  AtAvoidShutdown();
  if (s_refCount) --s_refCount;
}
