#include "krz/ui/game/agenttext/atavoid.h"

#include <new>

#include "base/rtl/assert.h"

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

// Each later text T goes to the lowest position at or above its own where no
// earlier text overlaps it. Pushing T up by an overlapping O's top minus T's
// bottom, and scanning again until nothing overlaps, ends there whatever the
// order of the scan: every position between T's bottom and O's top overlaps
// O, so no free position is ever skipped. Forward passes over the earlier
// texts (the lower ones first, as the list is roughly ordered by height)
// raise T past whole chains of stacked texts in one pass.
void AtAvoidLayout(AtAvoidList* sorted) {
  AtAvoid* first = sorted->Head();
  if (!first) return;
  for (AtAvoid* text = sorted->Next(first); text; text = sorted->Next(text)) {
    FrameRect& r = text->rect;
    const float height = r.y1 - r.y0;
    float bottom = r.y0;
    bool moved = true;
    while (moved) {
      moved = false;
      for (AtAvoid* other = first; other != text; other = sorted->Next(other)) {
        const FrameRect& o = other->rect;
        if (!((r.x0 > o.x0 ? r.x0 : o.x0) < (r.x1 < o.x1 ? r.x1 : o.x1))) continue;
        if ((bottom > o.y0 ? bottom : o.y0) < (bottom + height < o.y1 ? bottom + height : o.y1)) {
          bottom = o.y1;
          moved = true;
        }
      }
    }
    if (bottom != r.y0) {
      text->origin.y += bottom - r.y0;
      r.y0 = bottom;
      r.y1 = bottom + height;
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
