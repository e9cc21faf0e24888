// The feat lists: one group per (group, subgroup), filled entry by entry
// (0x190, an 8-bit index) and marked complete (0x191); asked for at most once
// a minute. At most MODCLI_LIST_LIMIT groups and as many entries over all
// groups are kept. Each entry's texts live in one block sized from their
// lengths.
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"

namespace {

constexpr const char* kClient = "MissionCli";
constexpr uint32_t kFreshMs = 60000;

uint32_t Key(uint32_t group, uint32_t subgroup) { return (group << 16) | (subgroup & 0xffff); }

MissionFeatTable& Feats() { return MissionCliGetContext()->tables.feats; }

MissionFeatGroup* Find(uint32_t group, uint32_t subgroup) {
  MissionFeatTable& feats = Feats();
  auto it = feats.groups.find(Key(group, subgroup));
  return it == feats.groups.end() ? nullptr : &it->second;
}

void Notify(uint32_t group, uint32_t subgroup) {
  MissionNoticeFeatGroup notice = {group, subgroup};
  ModCliNotify(MISSION_NOTICE_FEAT_GROUP, &notice);
}

size_t Stored(const MissionFeatGroup& record) {
  size_t stored = 0;
  for (const auto& entry : record.entries) stored += entry != nullptr;
  return stored;
}

// Empties a group's entries and takes them off the table's count.
void ClearEntries(MissionFeatTable& feats, MissionFeatGroup& record) {
  feats.entries -= Stored(record);
  record.entries.clear();
}

}  // namespace

void MissionFeatAdd(uint32_t group, uint32_t value, uint32_t subgroup, uint32_t index,
                    uint32_t value2, const wchar* text, unsigned count,
                    const wchar* const* items) {
  if (count > MISSION_FEAT_ITEMS) count = MISSION_FEAT_ITEMS;
  MissionFeatTable& feats = Feats();
  MissionFeatGroup* found = Find(group, subgroup);
  if (!found && !ModCliListHasRoom(kClient, 0x190, feats.groups.size())) return;
  // A complete group starts again with this entry; an incomplete one gains
  // an entry at a new index.
  if (found && found->complete) {
    if (!ModCliListHasRoom(kClient, 0x190, feats.entries - Stored(*found))) return;
  } else if (!found || index >= found->entries.size() || !found->entries[index]) {
    if (!ModCliListHasRoom(kClient, 0x190, feats.entries)) return;
  }
  MissionFeatGroup& record = found ? *found : feats.groups[Key(group, subgroup)];
  record.group = group;
  record.subgroup = subgroup;
  if (record.complete) {
    ClearEntries(feats, record);
    record.complete = false;
  }
  auto entry = std::make_unique<MissionFeatEntry>();
  size_t units = StrLen(text) + 1;
  for (unsigned n = 0; n < count; ++n) units += StrLen(items[n]) + 1;
  entry->block.resize(units);
  wchar* at = entry->block.data();
  auto put = [&at](const wchar* source) {
    const wchar* start = at;
    unsigned chars = StrLen(source);
    std::copy(source, source + chars, at);
    at[chars] = 0;
    at += chars + 1;
    return start;
  };
  MissionFeat& feat = entry->pub;
  feat = {group, value, subgroup, index, value2, count, nullptr, {}};
  feat.text = put(text);
  for (unsigned n = 0; n < count; ++n) feat.items[n] = put(items[n]);
  if (index >= record.entries.size()) record.entries.resize(index + 1);
  if (!record.entries[index]) ++feats.entries;
  record.entries[index] = std::move(entry);
}

void MissionFeatComplete(uint32_t group, uint32_t subgroup) {
  MissionFeatGroup* record = Find(group, subgroup);
  if (!record) return;
  if (record->complete) ClearEntries(Feats(), *record);
  record->complete = true;
  record->completeTime = TimeGetMs();
  Notify(group, subgroup);
}

const MissionFeat* MissionCliGetFeat(uint32_t group, uint32_t subgroup, uint32_t index) {
  const MissionFeatGroup* record = Find(group, subgroup);
  if (!record || index >= record->entries.size() || !record->entries[index]) return nullptr;
  return &record->entries[index]->pub;
}

void MissionCliRequestFeats(uint32_t group, uint32_t subgroup) {
  const MissionFeatGroup* record = Find(group, subgroup);
  if (record && record->complete &&
      uint32_t(TimeGetMs() - record->completeTime) < kFreshMs) {
    Notify(group, subgroup);
    return;
  }
  MissionCliSendFeatRequest(group, subgroup);
}
