// The team table: records from pools of the allocator, a list in arrival
// order and an array by party id; the queries of missioncli.h and the team
// announcements of message 0x18e.
#include "krz/mission/msnteam/msnteam.h"

#include <cstring>
#include <iterator>

#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/const/constcolor.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/modcli.h"
#include "krz/party/partycli.h"

namespace {

// Text ids for TextEncode and TextEncodeParams. The last one is the second line of an
// announcement, the others are names.
constexpr uint32_t kTextNoName = 3;
constexpr uint32_t kTextAccountName = 8;
constexpr uint32_t kTextGuildName = 2654;
constexpr uint32_t kTextPartyName = 2656;
constexpr uint32_t kTextAnnouncementNumber = 2652;

constexpr uint32_t kGreen = 0xff00ff00, kRed = 0xffff0000, kWhite = 0xffffffff;

// The colour of a cell: the team's (step colour), or a fixed one.
enum CellColor : uint8_t { COLOR_TEAM, COLOR_RED, COLOR_GREEN, COLOR_WHITE };
// What one sort of viewer gets for one announcement kind. A text of 0 means that this viewer gets
// no announcement at all.
struct Cell {
  uint16_t text;  // 0: nothing
  CellColor color;
  bool teamName;  // the team name as parameter
};
// Per kind: player of the own team, player of another team, observer of the
// own team, observer of another team.
struct KindRow {
  // Indexed by (observer ? 2 : 0) + (own team ? 0 : 1), so the order of the four cells is fixed by
  // MissionTeamAnnouncement.
  Cell cells[4];
  uint16_t secondText;  // 0: none
  bool number;          // the announcement number follows for the own team
};
constexpr Cell kNone = {0, COLOR_TEAM, false};
// C makes a cell with a plain text, N below one whose text takes the team name as its parameter.
constexpr Cell C(uint16_t text, CellColor color = COLOR_TEAM, bool name = false) {
  return {text, color, name};
}
constexpr Cell N(uint16_t text, CellColor color = COLOR_TEAM) { return {text, color, true}; }
// Indexed directly by the kind from the message, so a row may be neither moved nor left out. Kind
// 13 has four empty cells and therefore announces nothing.
constexpr KindRow kKinds[] = {
    /* 0 */ {{C(2628, COLOR_RED), kNone, kNone, kNone}, 0, false},
    /* 1 */ {{C(2629, COLOR_RED), kNone, kNone, kNone}, 0, false},
    /* 2 */ {{C(2630), C(2631), N(2632), N(2632)}, 0, false},
    /* 3 */ {{C(37712), C(54519), N(54520), N(54520)}, 0, false},
    /* 4 */ {{C(2636), N(2638), C(2636), N(2638)}, 0, false},
    /* 5 */ {{C(2633), C(2634), N(2635), N(2635)}, 0, false},
    /* 6 */ {{C(2639, COLOR_RED), kNone, N(2640), N(2640)}, 0, false},
    /* 7 */
    {{C(2641, COLOR_WHITE), C(2641, COLOR_WHITE), C(2641, COLOR_WHITE), C(2641, COLOR_WHITE)},
     0,
     false},
    /* 8 */
    {{C(2642, COLOR_WHITE), C(2642, COLOR_WHITE), C(2642, COLOR_WHITE), C(2642, COLOR_WHITE)},
     0,
     false},
    /* 9 */ {{C(2643), C(2644), N(2645), N(2645)}, 0, false},
    /* 10 */ {{C(28139), C(28139), C(28139), C(28139)}, 0, false},
    /* 11 */
    {{C(54746, COLOR_RED), C(54745, COLOR_GREEN), N(54747, COLOR_RED), N(54747, COLOR_WHITE)},
     0,
     false},
    /* 12 */
    {{C(58608, COLOR_RED), C(58608, COLOR_GREEN), C(58608, COLOR_RED), C(58608, COLOR_WHITE)},
     0,
     false},
    /* 13 */ {{kNone, kNone, kNone, kNone}, 0, false},
    /* 14 */
    {{C(2646, COLOR_WHITE), C(2646, COLOR_WHITE), C(2646, COLOR_WHITE), C(2646, COLOR_WHITE)},
     2653,
     false},
    /* 15 */
    {{C(2647, COLOR_WHITE), C(2647, COLOR_WHITE), C(2647, COLOR_WHITE), C(2647, COLOR_WHITE)},
     0,
     false},
    /* 16 */ {{C(2648), kNone, N(2649), N(2649)}, 0, true},
    /* 17 */ {{C(2650), kNone, N(2651), N(2651)}, 0, true},
};
// Catches a row added or lost by accident; it cannot catch two rows that changed places.
static_assert(std::size(kKinds) == 18);

MissionTeamTable* Table() { return &MissionCliGetContext()->team; }

MissionTeamParty* Find(uint32_t partyId) { return MissionTeamFind(Table(), partyId); }

// Several parties may carry the same token; this gives the one that arrived first, whose colour
// then stands for the team in announcements.
MissionTeamParty* FindToken(MissionTeamTable* table, uint32_t token) {
  for (MissionTeamParty* party : table->list)
    if (party->token == token) return party;
  return nullptr;
}

// The info a party's flags promise and the server sent: account first.
bool InfoValues(uint32_t partyId, uint32_t* value, uint32_t* value2) {
  // A flag alone is not enough, since the info arrives in a message of its own. Until it does, a
  // party with both flags falls through from account to guild. On false the outputs are left
  // untouched.
  const MissionTeamParty* party = Find(partyId);
  if (!party) return false;
  if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->accountInfo) {
    *value = party->accountInfo->value;
    *value2 = party->accountInfo->value2;
    return true;
  }
  if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guildInfo) {
    *value = party->guildInfo->value;
    *value2 = party->guildInfo->value2;
    return true;
  }
  return false;
}

}  // namespace

void MissionTeamFree(MissionTeamTable* table) {
  // The list and the array hold the same pointers, so the records are freed through the list
  // alone; walking both would free them twice.
  for (MissionTeamParty* party : table->list) {
    FREE(party->accountInfo);
    FREE(party->guildInfo);
    FREE(party);
  }
  table->list.Free();
  table->byPartyId.Free();
}

MissionTeamParty* MissionTeamFind(MissionTeamTable* table, uint32_t partyId) {
  // The array only reaches up to the highest id added so far, so an id past its end means no
  // record, just like a null entry.
  return partyId < table->byPartyId.Count() ? table->byPartyId[partyId] : nullptr;
}

const char* MissionTeamAddParty(MissionTeamTable* table, uint32_t partyId, uint32_t token,
                                uint32_t flags, uint32_t colorId, uint32_t team,
                                const wchar* name) {
  // Both refusals come before the array grows, so a refused message leaves the table as it was.
  // The limit also bounds how far a single message can make the array grow.
  if (partyId >= TEAM_PARTY_IDS) return "party id";
  if (MissionTeamFind(table, partyId)) return "party id taken";
  unsigned count = table->byPartyId.Count();
  if (partyId >= count) {
    table->byPartyId.SetCount(partyId + 1);
    // The new entries are cleared because MissionTeamFind takes anything but null for a record.
    // With 3 entries and party id 6, entries 3 to 6 are cleared, and the last is filled below.
    for (unsigned n = count; n <= partyId; ++n) table->byPartyId[n] = nullptr;
  }
  // The zeroed memory makes both info pointers null, which the setters and queries read as not yet
  // received.
  auto* party = static_cast<MissionTeamParty*>(ALLOCZERO(sizeof(MissionTeamParty)));
  party->token = token;
  party->partyId = partyId;
  party->flags = flags;
  party->colorId = colorId;
  party->team = team;
  StrCopy(party->name, name, TEAM_NAME_CHARS);
  table->byPartyId[partyId] = party;
  table->list.Add(party);
  return nullptr;
}

const char* MissionTeamSetAccount(MissionTeamTable* table, uint32_t partyId, uint32_t value,
                                  uint32_t value2, const wchar* name) {
  MissionTeamParty* party = MissionTeamFind(table, partyId);
  if (!party) return "no such party";
  // The flags were fixed when the party was added, so the party message has to come before its
  // info, and only a party that announced such info may receive it.
  if (!(party->flags & TEAM_PARTY_FLAG_ACCOUNT)) return "party without account info";
  // A repeated message overwrites the existing info in place, so nothing leaks and pointers to it
  // stay good.
  if (!party->accountInfo)
    party->accountInfo =
        static_cast<MissionTeamAccountInfo*>(ALLOCZERO(sizeof(MissionTeamAccountInfo)));
  party->accountInfo->value = value;
  party->accountInfo->value2 = value2;
  StrCopy(party->accountInfo->name, name, TEAM_NAME_CHARS);
  return nullptr;
}

const char* MissionTeamSetGuild(MissionTeamTable* table, uint32_t partyId,
                                const uint32_t cape[TEAM_CAPE_WORDS], uint32_t value,
                                uint32_t value2, const wchar* name, const wchar* tag) {
  MissionTeamParty* party = MissionTeamFind(table, partyId);
  if (!party) return "no such party";
  if (!(party->flags & TEAM_PARTY_FLAG_GUILD)) return "party without guild info";
  if (!party->guildInfo)
    party->guildInfo = static_cast<MissionTeamGuildInfo*>(ALLOCZERO(sizeof(MissionTeamGuildInfo)));
  MissionTeamGuildInfo* info = party->guildInfo;
  info->value = value;
  info->value2 = value2;
  // The cape is stored whether or not the party has the cape flag; MissionCliGetPartyGuildCape
  // checks the flag when it is asked.
  memcpy(info->cape, cape, sizeof(info->cape));
  StrCopy(info->name, name, TEAM_GUILD_NAME_CHARS);
  StrCopy(info->tag, tag, TEAM_GUILD_TAG_CHARS);
  return nullptr;
}

bool MissionTeamAnnouncement(MissionTeamTable* table, const MissionTeamViewer& viewer,
                             uint32_t kind, uint32_t token, MissionNoticeAnnounce* notice) {
  // The kind is used as an index into the table below, so it has to be checked first.
  if (kind >= std::size(kKinds)) return false;
  const MissionTeamParty* party = nullptr;
  // Token 0 means no party and goes on with party null, while a token that no party carries ends
  // the announcement.
  if (token) {
    party = FindToken(table, token);
    if (!party) return false;
  }
  const MissionTeamParty* own =
      viewer.ownPartyId ? MissionTeamFind(table, viewer.ownPartyId) : nullptr;
  // Teams are compared by token, not by party id, so an announcement about an allied party with
  // the same token counts as the own team's. A viewer without a party record is on no team.
  bool ownTeam = own && own->token == token;
  const KindRow& row = kKinds[kind];
  // For kind 4 a player of the own team gets cell 0 (text 2636), and an observer of another team
  // gets cell 3 (text 2638 with the team name).
  const Cell& cell = row.cells[(viewer.observer ? 2 : 0) + (ownTeam ? 0 : 1)];
  if (!cell.text) return false;

  uint32_t color;
  // The colour by viewer: green for the own team, red for a player's opponents, and the team's own
  // colour for an observer, or green when there is no party or it has no colour.
  if (ownTeam)
    color = kGreen;
  else if (!viewer.observer)
    color = kRed;
  else
    color = party && party->colorId ? ConstColorGetTeamColor2(party->colorId) : kGreen;
  // A fixed colour in the cell overrides the one just chosen; COLOR_TEAM keeps it. Kind 11 is thus
  // red for a player of the own team, although the rule above gave green.
  switch (cell.color) {
    case COLOR_RED: color = kRed; break;
    case COLOR_GREEN: color = kGreen; break;
    case COLOR_WHITE: color = kWhite; break;
    case COLOR_TEAM: break;
  }

  const wchar* text;
  if (cell.teamName) {
    // The name belongs to the colour id, not to the party; without a party or a colour the text
    // for no name stands in.
    const wchar* teamName = TextEncode(party && party->colorId
                                           ? ConstColorGetTeamNameId(party->colorId)
                                           : kTextNoName);
    text = TextEncodeParams(cell.text, TEXT_PARAM_SEGMENT_1, teamName, 0);
  } else {
    text = TextEncode(cell.text);
  }
  const wchar* text2 = row.secondText ? TextEncode(row.secondText) : nullptr;
  // Only kinds 16 and 17 ask for the number, and only players of the own team see it, on map types
  // other than 0, 3 and 16. No row has both a second text and the number, so nothing is
  // overwritten below.
  bool numberShown = viewer.mapType != 0 && viewer.mapType != 3 && viewer.mapType != 16;
  if (row.number && ownTeam && !viewer.observer && numberShown)
    text2 = TextEncodeParams(kTextAnnouncementNumber, TEXT_PARAM_NUMBER_1, viewer.number, 0);
  *notice = {text, text2, 0, -1.0f, color};
  return true;
}

void MissionTeamAnnounce(MissionTeamTable* table, uint32_t kind, uint32_t token) {
  // Gathers the viewer from the live client state on each call, which leaves
  // MissionTeamAnnouncement itself free of those lookups.
  const MissionTeamViewer viewer = {PartyCliGetPartyId(), MissionCliIsObserver(),
                                    MissionCliGetMapType(), MissionCliGetAnnouncementNumber()};
  MissionNoticeAnnounce notice;
  if (MissionTeamAnnouncement(table, viewer, kind, token, &notice))
    ModCliNotify(MISSION_NOTICE_ANNOUNCE, &notice);
}

// ---------------------------------------------------------------- queries

uint32_t MissionCliGetTeamCount() { return Table()->list.Count(); }

void MissionCliGetTeams(TArray<uint32_t>* tokens) {
  // Adds one token per party to whatever the array already holds, so a token shared by two parties
  // appears twice, in step with MissionCliGetTeamCount.
  for (const MissionTeamParty* party : Table()->list) tokens->Add(party->token);
}

uint32_t MissionCliGetTeamPartyId(uint32_t teamToken, unsigned index) {
  // The index is counted down only on parties whose token matches. With tokens 5, 9, 5 in the
  // list, token 5 and index 1 give the third party. An index past the team's last party gives 0.
  for (const MissionTeamParty* party : Table()->list)
    if (party->token == teamToken && !index--) return party->partyId;
  return 0;
}

bool MissionCliValidateTeam(uint32_t teamToken) { return FindToken(Table(), teamToken); }

uint32_t MissionCliGetPartyTeamColor(uint32_t partyId) {
  const MissionTeamParty* party = Find(partyId);
  return party ? party->colorId : 0;
}

uint32_t MissionCliGetPartyTeam(uint32_t partyId) {
  const MissionTeamParty* party = Find(partyId);
  // TEAM_NONE is 7 and not 0, so callers must not test the result for zero to find a missing
  // party.
  return party ? party->team : TEAM_NONE;
}

uint32_t MissionCliGetPartyInfoValue(uint32_t partyId) {
  // Both values start at 0, which is what remains when the party or its info is absent; a result
  // of 0 therefore does not tell the two cases apart.
  uint32_t value = 0, value2 = 0;
  InfoValues(partyId, &value, &value2);
  return value;
}

uint32_t MissionCliGetPartyInfoValue2(uint32_t partyId) {
  uint32_t value = 0, value2 = 0;
  InfoValues(partyId, &value, &value2);
  return value2;
}

const uint32_t* MissionCliGetPartyGuildCape(uint32_t partyId) {
  const MissionTeamParty* party = Find(partyId);
  // The cape flag and the guild info come in different messages, so both are checked. The result
  // points into the guild info: a later guild message changes it in place, and MissionTeamFree
  // ends it.
  if (!party || !(party->flags & TEAM_PARTY_FLAG_CAPE) || !party->guildInfo) return nullptr;
  return party->guildInfo->cape;
}

const wchar* MissionCliGetPartyName(uint32_t partyId) {
  const MissionTeamParty* party = Find(partyId);
  if (!party) return TextEncode(kTextNoName);
  // The same order as InfoValues, account before guild, so that name and values describe the same
  // source. Until the promised info arrives, the name from the party message is shown.
  if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->accountInfo)
    return TextEncodeParams(kTextAccountName, TEXT_PARAM_LITERAL_1, party->accountInfo->name, 0);
  if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guildInfo)
    return TextEncodeParams(kTextGuildName, TEXT_PARAM_LITERAL_1, party->guildInfo->name,
                            TEXT_PARAM_LITERAL_1 + 1, party->guildInfo->tag, 0);
  return TextEncodeParams(kTextPartyName, TEXT_PARAM_LITERAL_1, party->name, 0);
}
