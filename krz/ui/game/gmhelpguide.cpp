// The help guide (see gmhelpguide.h): the window with its search, the page
// of groups and the groups of links (the context is in gmhelpguidecontext.cpp).
#include "krz/ui/game/gmhelpguide.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclientry.h"
#include "krz/const/constdata.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldivider.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlweblink.h"
#include "krz/ui/uiapi.h"

namespace {

// ------------------------------------------------------------ texts and ids

constexpr uint32_t kTextHeadingGeneral = 69096, kTextHeadingGroups = 70163;
constexpr uint32_t kHeadingStyles = 0x80300, kHeadingTextStyle = 8;
// Indexed by group type, so its order has to match the group type values; a type added without its
// own text here would show text id 0.
constexpr uint32_t kHeaderTexts[GM_HELP_GROUP_TYPES] = {69095, 70159, 70160, 70161, 70162, 69096};
// These wrap a plain string as coded text. The guilds group needs them because AddEntry takes a
// coded title, while guild names arrive as plain names.
constexpr uint32_t kTextLiteral = 8, kParamLiteral = 7;
constexpr uint32_t kTextProfession = 70157, kTextMission = 70139;
constexpr uint32_t kParamSegment1 = 10, kParamSegment2 = 11;
constexpr uint32_t kTextNone = 3;
// The general pages: (title text, URL id).
constexpr uint32_t kGeneralPages[][2] = {{69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39}};
// Refresh makes profession entries only for ids above 0 and below this one, so 1 to 10.
constexpr uint32_t kNoProfession = 11;
constexpr uint32_t kSkillBarSlots = 8;

// The kind text of a mission entry by (map type, mission map); 0 for none.
struct MissionKindRow {
  // Both ends are inclusive.
  uint32_t firstType, lastType;
  uint32_t text[2];  // by mission map
};
// A type of 7 with mission map 1 falls in the row 5 to 9 and gives 70148. Types in no row, such as
// 14, and zero cells, such as type 2 with map 0, both come out as 0.
constexpr MissionKindRow kMissionKinds[] = {
    {0, 0, {70144, 70143}},  {1, 1, {70151, 70150}},  {12, 12, {70151, 70150}},
    {2, 2, {0, 70145}},      {3, 3, {0, 70146}},      {4, 4, {70147, 0}},
    {5, 9, {70149, 70148}},  {10, 10, {70152, 0}},    {11, 11, {70154, 70153}},
    {13, 13, {70155, 0}},    {15, 15, {70142, 0}},    {16, 16, {70141, 70140}},
    {18, 18, {0, 71286}},    {19, 19, {77604, 0}},    {20, 20, {0, 3}},
};

// Reads a 32-bit word at a byte offset of the map's client data; memcpy keeps the read independent
// of alignment. The id is not checked here, so callers must pass an existing map.
uint32_t MapWord(uint32_t mapId, unsigned byte) {
  uint32_t value = 0;
  std::memcpy(&value, ConstMissionGetClientData(mapId) + byte, 4);
  return value;
}
// As with MapWord, the id goes to the constant data unchecked; the caller has to pass an existing
// skill.
uint32_t SkillNameId(uint32_t skillId) {
  uint32_t value = 0;
  std::memcpy(&value, ConstSkillGetData(skillId) + CONST_SKILL_NAME_BYTE, 4);
  return value;
}
// Byte offset, not a word index, of the map type in the mission client data.
constexpr unsigned kMapTypeByte = 12;

// For messages that only carry input: the cast is there because FrameSendMessage takes a plain
// void*, and no reply is asked for.
void Send(FrameId frame, uint32_t msg, const void* param) {
  FrameSendMessage(frame, msg, const_cast<void*>(param), nullptr);
}

// ------------------------------------------------------------ the group

// The open bits of the group types, shared by every group frame: made with
// the first group frame and freed with the last.
CBitArray* s_openBits = nullptr;
// Group frames between OnCreate and OnDestroy. When it falls back to 0 the bits are freed, so
// which groups were open is forgotten once the last group frame is gone.
unsigned s_groupFrames = 0;

// An entry that returns no caption gives an empty string, which sorts before every non-empty
// title.
std::u16string EntryTitle(FrameId entry) {
  TArray<wchar> caption;
  FrameSendMessage(entry, UI_CTL_WEBLINK_MSG_GET_CAPTION, &caption, nullptr);
  return caption.Count() ? std::u16string(caption.Data()) : std::u16string();
}

// The entries stack by their buttons' natural heights: a web link measured
// without a height limit would fill it.
float EntryHeight(FrameId item, float width) {
  // An entry without a button child counts as height 0 and takes no room, in layout and measuring
  // alike.
  const FrameId button = FrameGetChild(item, UI_CTL_WEBLINK_CHILD_BUTTON);
  return button ? FrameCalcSize(button, {width, 0}).y : 0;
}
// y grows upward, so the entries are stacked from the client height down. With a client height of
// 60 and entries of 20 and 15, their lower edges lie at 40 and 25.
void EntriesLayout(const TArray<FrameId>& items, const FrameMsgRemeasured& msg) {
  float top = msg.clientHeight;
  for (FrameId item : items) {
    const float h = EntryHeight(item, msg.clientWidth);
    top -= h;
    FrameSetRect(item, {0, top}, {msg.clientWidth, h});
  }
}
// Sums the same EntryHeight that EntriesLayout uses; if the two differed, entries would overlap or
// run out of the list. The offered width is returned unchanged.
void EntriesMeasure(const TArray<FrameId>& items, const FrameMsgMeasure& msg) {
  float height = 0;
  for (FrameId item : items) height += EntryHeight(item, msg.width);
  if (msg.result) *msg.result = {msg.width, height};
}

// True when entry a belongs after entry b: by decoded title.
bool GmHelpGuideCompareEntries(FrameId a, FrameId b) {
  // Equal titles give false both ways round, so neither entry asks to be moved behind the other.
  return StrCmp(EntryTitle(a).c_str(), EntryTitle(b).c_str()) > 0;
}

// Sent by GmHelpGuideGroupEntriesForTest and answered in OnFrameMsg, which handles only ids from
// FRAME_MSG_EX up.
constexpr uint32_t kMsgEntriesForTest = 0x7000;

// One group of links: an optional header that opens and closes it, above a list of web links.
// Entries are not updated one by one from client state: Refresh throws them all away and builds
// them again whenever Concerns says a notice touches this group's type. Entries without a page
// stay hidden, and the parent hears when the group gains its first page or loses its last.
class HelpEntryGroupFrame : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnMeasure(const FrameMsgMeasure* msg) override;

 private:
  FrameId Header() const { return FrameGetChild(m_frameId, GM_HELP_GROUP_CHILD_HEADER); }
  FrameId Entries() const { return FrameGetChild(m_frameId, GM_HELP_GROUP_CHILD_ENTRIES); }
  // These two are ordered by title. The other types keep the order in which Refresh adds them,
  // which for skills and missions is the order of the recent lists.
  bool Sorted() const { return m_groupType == GM_HELP_GROUP_QUESTS || m_groupType == GM_HELP_GROUP_GUILDS; }
  void SetOpen(bool open);
  void Refresh();
  void RemoveEntries();
  // The title is copied first: making the entry encodes texts of its own.
  FrameId AddEntry(std::u16string codedTitle);
  void AddSkillEntry(uint32_t skillId);
  void CreateEntryForWikiMission(uint32_t missionId, uint32_t missionMap);
  void CountChanged(unsigned before);
  void Relayout();
  bool Concerns(uint32_t notice, const void* param) const;

  void Record(FrameId entry, uint32_t kind, uint32_t value, uint32_t value2 = 0, const wchar* guild = nullptr);

 public:
  struct Recorded {
    FrameId entry;
    GmHelpGuideEntryForTest what;
  };
  std::vector<Recorded> m_recorded;  // what each entry links to, for the tests

 private:
  // Starts as an invalid type, which matches no case in Refresh or Concerns until OnCreate sets
  // the real one.
  uint32_t m_groupType = GM_HELP_GROUP_TYPES;
  // Runs on across Refresh and is not reset, so an item code of a removed entry does not come to
  // name a new one.
  int32_t m_nextCode = 0;
  // Kept equal to the size of m_withPage: every place that changes one changes the other.
  unsigned m_availablePageCount = 0;
  // Holds item codes. It lets OnChildNotify recognise a repeated page notice, which would
  // otherwise count the same entry twice.
  std::vector<int32_t> m_withPage;  // entries that have a page
  // Record takes the title from here, so it has to be called after the AddEntry of its own entry
  // and before the next one.
  std::u16string m_lastTitle;        // the coded title of the last entry added
};

// Every group registers for all of these, whatever its type, and Concerns sorts out which ones
// matter. A notice added here also needs a case there, or it is ignored.
constexpr uint32_t kGroupNotices[] = {
    CHAR_NOTICE_CHALLENGE_ADD, CHAR_NOTICE_CHALLENGE_REMOVE, CHAR_NOTICE_MISSION_LOG_ADD,
    0x100000C6, 0x100000C7, 0x100000C8, 0x100000C9, 0x100000CA, 0x100000CC, 0x100000D3, 0x100000D4,
    GM_HELP_GUIDE_NOTICE_MISSIONS, GM_HELP_GUIDE_NOTICE_SKILLS, CHAR_NOTICE_PROFESSION,
    CHAR_NOTICE_HOTKEY,
};

void HelpEntryGroupFrame::OnCreate(const uintptr_t* createParam) {
  // The create parameter points to the group type. Without one the type becomes
  // GM_HELP_GROUP_TYPES, which fails the assertion below.
  const uint32_t type = createParam ? uint32_t(*createParam) : GM_HELP_GROUP_TYPES;
  ASSERTMSG(type < GM_HELP_GROUP_TYPES, "groupType < HELP_ENTRY_GROUP_TYPES");
  m_groupType = type;
  // Has to come before the TestBit below, which reads the array.
  if (s_groupFrames++ == 0) s_openBits = new CBitArray();
  const FrameId self = m_frameId;
  const bool withHeader = FrameTestStyles(self, GM_HELP_GROUP_STYLE_HEADER) != 0;
  // A group without a header has nothing to toggle it with, so its list starts open whatever the
  // shared bit says.
  const bool open = !withHeader || s_openBits->TestBit(type);
  if (withHeader) {
    // Held in a local string because the header gets only a pointer to the characters, which must
    // stay valid while it is created.
    const std::u16string caption = TextEncode(kHeaderTexts[type]);
    const FrameId header = FrameCreate(self, 0x300, GM_HELP_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                       reinterpret_cast<uintptr_t>(caption.c_str()), nullptr);
    UiCtlGroupHeaderSetOpen(header, open);
  }
  const FrameId list = FrameCreate(self, 0x300 | (open ? 0u : uint32_t(FRAME_STYLE_HIDDEN)),
                                   GM_HELP_GROUP_CHILD_ENTRIES, CtlFrameListProc, 0, nullptr);
  // The sort, layout and measure functions are set before Refresh adds the first entries, so those
  // are already handled by them.
  if (Sorted()) CtlFrameListSetSortFunc(list, GmHelpGuideCompareEntries);
  CtlFrameListSetLayoutFunc(list, EntriesLayout);
  CtlFrameListSetMeasureFunc(list, EntriesMeasure);
  Refresh();
  for (uint32_t notice : kGroupNotices) FrameRegisterMessage(self, notice);
}

void HelpEntryGroupFrame::OnDestroy() {
  // The test for 0 keeps the unsigned count from wrapping. Clearing the pointer matters too:
  // SetOpen and GmHelpGuideGroupOpenBitsExistForTest both test it.
  if (s_groupFrames && --s_groupFrames == 0) {
    delete s_openBits;
    s_openBits = nullptr;
  }
}

// Reached when the header is toggled. The state goes to the shared bits as well as the list, so a
// group frame of the same type created later starts the same way, as long as some group frame has
// lived in between.
void HelpEntryGroupFrame::SetOpen(bool open) {
  if (const FrameId list = Entries()) FrameShow(list, open ? 1 : 0);
  if (s_openBits) {
    if (open)
      s_openBits->SetBit(m_groupType);
    else
      s_openBits->ClearBit(m_groupType);
  }
  // OnMeasure leaves out a hidden list, so opening or closing changes the height this group needs.
  Relayout();
}

// A change of entries or of the open state moves the children placed by OnResized and also alters
// the height reported by OnMeasure, hence both calls.
void HelpEntryGroupFrame::Relayout() {
  FrameUpdateLayout(m_frameId);
  FrameUpdateSize(m_frameId);
}

// Tells the parent only when the count crosses between zero and non-zero. From 0 to 1 it sends 1,
// from 1 to 2 nothing, from 2 to 0 it sends 0. The caller passes the count from before its change
// and must have updated the member already.
void HelpEntryGroupFrame::CountChanged(unsigned before) {
  if ((before == 0) != (m_availablePageCount == 0))
    FrameNotifyParent(m_frameId, GM_HELP_GROUP_NOTIFY_PAGES, m_availablePageCount ? 1 : 0, 0);
}

void HelpEntryGroupFrame::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode == GM_HELP_GROUP_CHILD_HEADER) {
    if (rec->code == UI_CTL_GROUPHEADER_NOTIFY_TOGGLED) SetOpen(rec->value1 != 0);
    return;
  }
  if (rec->childCode != GM_HELP_GROUP_CHILD_ENTRIES) return;
  if (rec->code == CTL_FRAMELIST_NOTIFY_ITEM) {
    // The list wraps what its items send: value1 of its own record points to the item's record,
    // whose childCode is the item code given in AddEntry.
    const auto* item = reinterpret_cast<const FrameNotifyRecord*>(rec->value1);
    if (!item) return;
    const FrameId list = Entries();
    if (item->code == GM_HELP_ENTRY_NOTIFY_PAGE) {
      const unsigned before = m_availablePageCount;
      auto it = std::find(m_withPage.begin(), m_withPage.end(), item->childCode);
      const bool had = it != m_withPage.end();
      // Only a real change touches the count. A second notice that a page exists finds the code in
      // m_withPage and leaves the count as it is.
      if (item->value1 && !had) {
        m_withPage.push_back(item->childCode);
        ++m_availablePageCount;
      } else if (!item->value1 && had) {
        m_withPage.erase(it);
        --m_availablePageCount;
      }
      // Set on repeated notices too, so the visibility always matches the latest one.
      CtlFrameListShowItem(list, item->childCode, item->value1 != 0);
      CountChanged(before);
    } else if (item->code == UI_CTL_WEBLINK_NOTIFY_DECODED && item->value1 == 0) {
      // The sort compares decoded titles, so an entry's place is worked out again when its title
      // has been decoded after it was added.
      if (Sorted()) CtlFrameListSortItem(list, item->childCode);
    }
  }
}

// The header takes its strip from the top of the rectangle, and the list gets what is left.
// OnMeasure goes through the same steps with the same flags; change both together, or the group's
// height will not fit its contents.
void HelpEntryGroupFrame::OnResized(const FrameMsgRemeasured* msg) {
  FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
  if (const FrameId header = Header())
    FrameSetMargins(header, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y, &r, nullptr);
  // Comes after the header is placed, so only the list is indented.
  FrameMarginsShrink(GM_HELP_GROUP_INDENT, FRAME_MARGINS_LEFT, &r);
  const FrameId list = Entries();
  // A closed group's list is hidden and must not use up any of the rectangle.
  if (list && FrameIsShown(list))
    FrameSetMargins(list, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r, nullptr);
}

void HelpEntryGroupFrame::OnMeasure(const FrameMsgMeasure* msg) {
  FrameRect r{0, 0, msg->width, msg->height};
  Vec2 occupied{};
  float height = 0, width = 0;
  if (const FrameId header = Header()) {
    FrameMarginsMeasure(header, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y, &r,
                        &occupied, nullptr);
    height += occupied.y;
    width = std::max(width, occupied.x);
  }
  FrameMarginsShrink(GM_HELP_GROUP_INDENT, FRAME_MARGINS_LEFT, &r);
  const FrameId list = Entries();
  // Matches the test in OnResized: a closed group is only as high as its header.
  if (list && FrameIsShown(list)) {
    occupied = {};
    FrameMarginsMeasure(list, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r,
                        &occupied, nullptr);
    height += occupied.y;
    width = std::max(width, occupied.x + GM_HELP_GROUP_INDENT);
  }
  if (msg->result) *msg->result = {msg->width, height};
}

void HelpEntryGroupFrame::Record(FrameId entry, uint32_t kind, uint32_t value, uint32_t value2,
                                 const wchar* guild) {
  // The last field, whether the entry is shown, is only a placeholder here; OnFrameMsg fills it in
  // when the list is asked for.
  m_recorded.push_back({entry, {m_lastTitle, kind, value, value2,
                                 guild ? std::u16string(guild) : std::u16string(), false}});
}

void HelpEntryGroupFrame::RemoveEntries() {
  m_recorded.clear();
  // Kept before the reset so that CountChanged can compare. If pages were available, the parent is
  // told there are none, and hears again when a new entry brings one.
  const unsigned before = m_availablePageCount;
  const FrameId list = Entries();
  if (list) CtlFrameListClear(list);
  m_availablePageCount = 0;
  m_withPage.clear();
  CountChanged(before);
}

// Adds a web link under a fresh code, hidden unless it already has a page. The caller then sends
// the message that sets what it links to; a page that turns up later arrives as
// GM_HELP_ENTRY_NOTIFY_PAGE in OnChildNotify, which counts and shows the entry.
FrameId HelpEntryGroupFrame::AddEntry(std::u16string codedTitle) {
  const FrameId list = Entries();
  const int32_t code = m_nextCode++;
  const FrameId entry = CtlFrameListAddItem(list, 0, code, UiCtlWebLinkProc, 0);
  uint32_t hasPage = 0;
  FrameSendMessage(entry, UI_CTL_WEBLINK_MSG_HAS_PAGE, &hasPage, nullptr);
  if (hasPage) {
    const unsigned before = m_availablePageCount;
    ++m_availablePageCount;
    // Recorded under the same code the list uses, so a later notice that the page is gone finds it
    // and lowers the count.
    m_withPage.push_back(code);
    CountChanged(before);
  }
  CtlFrameListShowItem(list, code, hasPage != 0);
  Send(entry, UI_CTL_WEBLINK_MSG_SET_CAPTION, codedTitle.c_str());
  // Moved only after the caption message has been sent, because that message reads the string.
  m_lastTitle = std::move(codedTitle);
  return entry;
}

void HelpEntryGroupFrame::AddSkillEntry(uint32_t skillId) {
  const FrameId entry = AddEntry(TextEncode(SkillNameId(skillId)));
  Send(entry, UI_CTL_WEBLINK_MSG_SET_SKILL, &skillId);
  Record(entry, UI_CTL_WEBLINK_MSG_SET_SKILL, skillId);
}

// The title joins the map's name with its kind text. Both numbers must be valid for the lookup in
// the client data; the quests group checks them before calling.
void HelpEntryGroupFrame::CreateEntryForWikiMission(uint32_t missionId, uint32_t missionMap) {
  uint32_t kind = GmHelpGuideMissionKindText(MapWord(missionId, kMapTypeByte), missionMap);
  if (!kind) {
    LogMsgA(2,
            "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for "
            "missionId %u and missionMap (%u)",
            missionId, missionMap);
    // A missing kind does not drop the entry: it is logged and the title is built with this text
    // instead. A map of type 14 would come this way.
    kind = kTextNone;
  }
  // Two scratch strings: the kind first, copied before the title is built.
  const std::u16string kindText = TextEncode(kind);
  const std::u16string name = TextEncode(MapWord(missionId, CONST_MISSION_NAME_BYTE));
  const wchar* title = TextEncodeParams(kTextMission, kParamSegment1, name.c_str(), kParamSegment2, kindText.c_str(), 0);
  const FrameId entry = AddEntry(title);
  const UiCtlWebLinkMap map{missionId, missionMap};
  Send(entry, UI_CTL_WEBLINK_MSG_SET_MAP, &map);
  Record(entry, UI_CTL_WEBLINK_MSG_SET_MAP, missionId, missionMap);
}

// Rebuilds the group from the client's current state. Without a controlled character the own group
// stays empty, while the other types are still filled.
void HelpEntryGroupFrame::Refresh() {
  RemoveEntries();
  const uint32_t controlled = CharCliAgentGetControlled();
  switch (m_groupType) {
    case GM_HELP_GROUP_QUESTS: {
      unsigned index = 0;
      for (uint32_t id; (id = CharCliChallengeEnum(&index)) != CHAR_CHALLENGE_NONE;) {
        if (id >= UI_CTL_WEBLINK_CHALLENGES) continue;  // no page can name it
        const CharChallengeInfo info = CharCliChallengeGetInfo(id);
        // Quests without a name are left out. The name is passed on as it is, without the literal
        // wrapping that guild names get.
        if (!info.name || !info.name[0]) continue;
        const FrameId entry = AddEntry(info.name);
        Send(entry, UI_CTL_WEBLINK_MSG_SET_QUEST, &id);
        Record(entry, UI_CTL_WEBLINK_MSG_SET_QUEST, id);
      }
      // The log is asked only whether it holds anything at all; the entry itself is for the
      // current map. The limits on mapId and mapKind protect the client data lookup and the two
      // columns of kMissionKinds.
      unsigned logIndex = 0;
      const uint32_t mapId = MissionCliGetMapId();
      const uint32_t mapKind = MissionCliGetMap();
      if (CharCliMissionLogEnum(&logIndex) != CHAR_CHALLENGE_NONE && mapId < CONST_MISSION_MAPS && mapKind < 2)
        CreateEntryForWikiMission(mapId, mapKind);
      break;
    }
    case GM_HELP_GROUP_GUILDS: {
      std::vector<std::u16string> names;
      auto add = [&](const wchar* name) {
        if (!name || !name[0]) return;
        // The same guild can come from both the alliance and the related names, so a name already
        // added is skipped.
        if (std::find(names.begin(), names.end(), std::u16string(name)) != names.end()) return;
        names.emplace_back(name);
        // The title needs the name wrapped as coded text, while the link message below takes the
        // plain name.
        const FrameId entry = AddEntry(TextEncodeParams(kTextLiteral, kParamLiteral, name, 0));
        Send(entry, UI_CTL_WEBLINK_MSG_SET_GUILD, name);
        Record(entry, UI_CTL_WEBLINK_MSG_SET_GUILD, 0, 0, name);
      };
      for (const GuildAllianceEntry* e = GuildCliEnumAllianceGuilds(nullptr); e; e = GuildCliEnumAllianceGuilds(e))
        add(GuildCliGetGuildName(GuildCliGetAllianceEntryGuild(e)));
      unsigned index = 0;
      while (const wchar* name = GuildCliEnumRelatedGuildNames(&index)) add(name);
      break;
    }
    case GM_HELP_GROUP_MISSIONS: {
      uint32_t missionId = 0, missionMap = 0;
      // Index 0 upward until no mission is returned.
      for (unsigned i = 0; GmHelpGuideGetRecentMission(i, &missionId, &missionMap); ++i)
        CreateEntryForWikiMission(missionId, missionMap);
      break;
    }
    case GM_HELP_GROUP_SKILLS: {
      // Skills on the bar are listed by the own group, so they are left out here. Without a
      // controlled character all slots stay 0 and no recent skill other than 0 is held back.
      uint32_t bar[kSkillBarSlots] = {};
      for (uint32_t slot = 0; slot < kSkillBarSlots; ++slot) {
        uint32_t copy = 0;
        if (controlled) CharCliSkillBarGetSlot(controlled, slot, &bar[slot], &copy);
      }
      unsigned shown = 0;
      uint32_t skillId = 0;
      // The limit counts entries made, not skills looked at: if one of three recent skills is on
      // the bar, it is passed over and uses up no place.
      for (unsigned i = 0; shown < GM_HELP_GROUP_SKILLS_MAX && GmHelpGuideGetRecentSkill(i, &skillId); ++i) {
        if (std::find(std::begin(bar), std::end(bar), skillId) != std::end(bar)) continue;
        AddSkillEntry(skillId);
        ++shown;
      }
      break;
    }
    case GM_HELP_GROUP_OWN: {
      if (!controlled) break;
      for (uint32_t profession : {CharCliAgentGetPrimaryProfession(controlled),
                                  CharCliAgentGetSecondaryProfession(controlled)}) {
        // With primary 3 and secondary 0 only one entry is made.
        if (profession == 0 || profession >= kNoProfession) continue;
        const std::u16string name = TextEncode(ConstCharGetProfessionNameId(profession));
        const FrameId entry = AddEntry(TextEncodeParams(kTextProfession, kParamSegment1, name.c_str(), 0));
        Send(entry, UI_CTL_WEBLINK_MSG_SET_PROFESSION, &profession);
        Record(entry, UI_CTL_WEBLINK_MSG_SET_PROFESSION, profession);
      }
      for (uint32_t slot = 0; slot < kSkillBarSlots; ++slot) {
        uint32_t skill = 0, copy = 0;
        CharCliSkillBarGetSlot(controlled, slot, &skill, &copy);
        // An empty slot gives 0 and is skipped. The upper limit is tested because AddSkillEntry
        // looks up the name in the constant data.
        if (skill && skill < CONST_SKILLS) AddSkillEntry(skill);
      }
      break;
    }
    case GM_HELP_GROUP_GENERAL:
      for (const auto& page : kGeneralPages) {
        const FrameId entry = AddEntry(TextEncode(page[0]));
        Send(entry, UI_CTL_WEBLINK_MSG_SET_URL, &page[1]);
        Record(entry, UI_CTL_WEBLINK_MSG_SET_URL, page[1]);
      }
      break;
    default:
      break;
  }
  // Done once after all entries are in, rather than for each one.
  Relayout();
}

// Decides whether a notice calls for a Refresh of this group. The general group appears in no
// case, so its fixed pages are not rebuilt by notices.
bool HelpEntryGroupFrame::Concerns(uint32_t notice, const void* param) const {
  const uint32_t controlled = CharCliAgentGetControlled();
  // These notices carry the agent id as their first word. Changes of other agents, a missing
  // parameter or no controlled character do not count.
  auto ownAgent = [&] {
    return param && controlled && *static_cast<const uint32_t*>(param) == controlled;
  };
  switch (notice) {
    case CHAR_NOTICE_CHALLENGE_ADD:
    case CHAR_NOTICE_CHALLENGE_REMOVE:
    case CHAR_NOTICE_MISSION_LOG_ADD:
      return m_groupType == GM_HELP_GROUP_QUESTS;
    case 0x100000C6: case 0x100000C7: case 0x100000C8: case 0x100000C9: case 0x100000CA:
    case 0x100000CC: case 0x100000D3: case 0x100000D4:
      return m_groupType == GM_HELP_GROUP_GUILDS;
    case GM_HELP_GUIDE_NOTICE_MISSIONS:
      return m_groupType == GM_HELP_GROUP_MISSIONS;
    case GM_HELP_GUIDE_NOTICE_SKILLS:
      return m_groupType == GM_HELP_GROUP_SKILLS;
    case CHAR_NOTICE_PROFESSION:
      return m_groupType == GM_HELP_GROUP_OWN && ownAgent();
    case CHAR_NOTICE_HOTKEY:
      // Both groups depend on the skill bar: the own group lists its skills and the skills group
      // leaves them out.
      return (m_groupType == GM_HELP_GROUP_SKILLS || m_groupType == GM_HELP_GROUP_OWN) && ownAgent();
    default:
      return false;
  }
}

bool HelpEntryGroupFrame::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  // Lower ids are left to the instance's other handlers; from here up every message counts as
  // handled.
  if (hdr->msgId < FRAME_MSG_EX) return false;
  // The slot behind hdr->param holds the instance; while it is empty the message is answered with
  // 0 and nothing is touched.
  auto* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<HelpEntryGroupFrame>(hdr) : nullptr;
  if (!s) return true;
  if (hdr->msgId == kMsgEntriesForTest) {
    auto* out = static_cast<std::vector<GmHelpGuideEntryForTest>*>(reply);
    if (!out) return true;
    out->clear();
    const FrameId list = s->Entries();
    // Walks the list's children instead of m_recorded, so the result has the order of the frames
    // in the list and not the order of adding.
    for (FrameId item = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); item;
         item = FrameGetRelative(item, FRAME_REL_NEXT_SIBLING, item))
      for (const Recorded& r : s->m_recorded)
        if (r.entry == item) {
          out->push_back(r.what);
          // Read at this moment, since page notices can show or hide an entry after it was
          // recorded.
          out->back().shown = FrameIsShown(item);
        }
    *result = 1;
    return true;
  }
  // The page asks this right after creating a group; later changes reach it through
  // GM_HELP_GROUP_NOTIFY_PAGES.
  if (hdr->msgId == GM_HELP_GROUP_MSG_HAS_PAGES) {
    if (reply) *static_cast<uint32_t*>(reply) = s->m_availablePageCount ? 1 : 0;
    return true;
  }
  if (s->Concerns(hdr->msgId, param)) s->Refresh();
  return true;
}

// ------------------------------------------------------------ the page

class HelpGuidePage : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnMeasure(const FrameMsgMeasure* msg) override;

 private:
  void Fill();
  void ShowIfAvailable(FrameId list, int32_t code);
};

// Shared by OnResized and OnMeasure, so the measured height agrees with the placing.
constexpr uint32_t kPageMargins = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y;
// From top to bottom, with -1 standing for a gap. The position of a child comes from this table,
// not from the order in which OnCreate makes it.
constexpr int32_t kPageOrder[] = {GM_HELP_GUIDE_PAGE_HEADING_GENERAL, GM_HELP_GUIDE_PAGE_LIST_GENERAL, -1,
                                  GM_HELP_GUIDE_PAGE_HEADING_GROUPS, GM_HELP_GUIDE_PAGE_LIST_GROUPS};

void HelpGuidePage::OnCreate(const uintptr_t*) {
  const FrameId self = m_frameId;
  FrameCreate(self, 0x300, GM_HELP_GUIDE_PAGE_LIST_GENERAL, CtlFrameListProc, 0, nullptr);
  FrameCreate(self, 0x300, GM_HELP_GUIDE_PAGE_LIST_GROUPS, CtlFrameListProc, 0, nullptr);
  for (auto [code, text] : {std::pair{GM_HELP_GUIDE_PAGE_HEADING_GENERAL, kTextHeadingGeneral},
                            std::pair{GM_HELP_GUIDE_PAGE_HEADING_GROUPS, kTextHeadingGroups}}) {
    const FrameId heading = FrameCreate(self, kHeadingStyles, code, CtlTextProc, 0, nullptr);
    CtlTextSetEffectFlags(heading, kHeadingTextStyle);
    CtlTextSetCodedText(heading, TextEncode(text));
  }
  // Last, because it finds the two lists by their child codes.
  Fill();
}

// Sets a new group's first visibility by asking it directly. The value starts at 0, so a group
// that gives no answer is hidden.
void HelpGuidePage::ShowIfAvailable(FrameId list, int32_t code) {
  uint32_t available = 0;
  FrameSendMessage(CtlFrameListGetItemFrameId(list, code), GM_HELP_GROUP_MSG_HAS_PAGES, nullptr, &available);
  CtlFrameListShowItem(list, code, available != 0);
}

void HelpGuidePage::Fill() {
  const FrameId general = FrameGetChild(m_frameId, GM_HELP_GUIDE_PAGE_LIST_GENERAL);
  const FrameId groups = FrameGetChild(m_frameId, GM_HELP_GUIDE_PAGE_LIST_GROUPS);
  // The group type serves as both item code and create parameter. Without the header style the
  // group is always open, under the heading of the page itself.
  CtlFrameListAddItem(general, 0, int32_t(GM_HELP_GROUP_GENERAL), GmHelpGuideGroupProc, GM_HELP_GROUP_GENERAL);
  ShowIfAvailable(general, GM_HELP_GROUP_GENERAL);
  for (uint32_t type : {GM_HELP_GROUP_QUESTS, GM_HELP_GROUP_OWN, GM_HELP_GROUP_SKILLS, GM_HELP_GROUP_MISSIONS,
                        GM_HELP_GROUP_GUILDS}) {
    CtlFrameListAddItem(groups, GM_HELP_GROUP_STYLE_HEADER, int32_t(type), GmHelpGuideGroupProc, type);
    ShowIfAvailable(groups, int32_t(type));
  }
}

// Both lists are treated alike: rec->childCode says which list reported, and the inner record's
// childCode which group in it to show or hide.
void HelpGuidePage::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->code != CTL_FRAMELIST_NOTIFY_ITEM) return;
  if (rec->childCode != GM_HELP_GUIDE_PAGE_LIST_GENERAL && rec->childCode != GM_HELP_GUIDE_PAGE_LIST_GROUPS)
    return;
  const auto* item = reinterpret_cast<const FrameNotifyRecord*>(rec->value1);
  if (item && item->code == GM_HELP_GROUP_NOTIFY_PAGES)
    CtlFrameListShowItem(FrameGetChild(m_frameId, rec->childCode), item->childCode, item->value1 != 0);
}

void HelpGuidePage::OnResized(const FrameMsgRemeasured* msg) {
  FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
  for (int32_t code : kPageOrder) {
    if (code < 0) {
      FrameMarginsShrink(GM_HELP_GUIDE_PAGE_GAP, FRAME_MARGINS_TOP, &r);
      continue;
    }
    if (const FrameId child = FrameGetChild(m_frameId, code)) FrameSetMargins(child, kPageMargins, &r, nullptr);
  }
}

void HelpGuidePage::OnMeasure(const FrameMsgMeasure* msg) {
  // The height is unlimited because the page sits in a view and may be taller than it.
  FrameRect r{0, 0, msg->width, FRAME_SIZE_UNLIMITED};
  float height = 0;
  for (int32_t code : kPageOrder) {
    if (code < 0) {
      height += GM_HELP_GUIDE_PAGE_GAP;
      continue;
    }
    const FrameId child = FrameGetChild(m_frameId, code);
    if (!child) continue;
    Vec2 occupied{};
    // Measured on a copy, because advancing would cut the rectangle; the running height is kept in
    // its own sum instead.
    FrameRect cut = r;
    FrameMarginsMeasure(child, kPageMargins, &cut, &occupied, nullptr);
    height += occupied.y;
  }
  if (msg->result) *msg->result = {msg->width, height};
}

// ------------------------------------------------------------ the window

class HelpGuideWindow : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnCreate(const uintptr_t* createParam) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;

 private:
  void Search();
};

constexpr uint32_t kButtonStyles = 0x20100, kBoxStyles = 256, kDividerStyles = 0x2100, kViewStyles = 0x20100;
constexpr uint32_t kBoxNotifyEnter = 9;
constexpr uint32_t kButtonNotifyClicked = 6;
// Sent to the search button when Enter is pressed in the box, so both ways of searching go through
// the button.
constexpr uint32_t kButtonMsgPress = 70;

void HelpGuideWindow::OnCreate(const uintptr_t*) {
  const FrameId self = m_frameId;
  const std::u16string caption = TextEncode(GM_HELP_GUIDE_TEXT_SEARCH);
  FrameCreate(self, kButtonStyles, GM_HELP_GUIDE_CHILD_SEARCH, UiCtlBtnProc,
              reinterpret_cast<uintptr_t>(caption.c_str()), nullptr);
  FrameCreate(self, kBoxStyles, GM_HELP_GUIDE_CHILD_BOX, UiCtlEditProc, 0, nullptr);
  FrameCreate(self, kDividerStyles, GM_HELP_GUIDE_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
  // The view gets the page's frame procedure, so the window creates no page frame itself.
  const CtlViewFrameParams page{0, GmHelpGuidePageProc, 0};
  FrameCreate(self, kViewStyles, GM_HELP_GUIDE_CHILD_VIEW, UiCtlViewProc, reinterpret_cast<uintptr_t>(&page),
              nullptr);
}

// Opens the search address for the text in the box, or the main address when the box is empty or
// missing.
void HelpGuideWindow::Search() {
  wchar text[GM_HELP_GUIDE_SEARCH_CHARS] = {};
  if (const FrameId box = FrameGetChild(m_frameId, GM_HELP_GUIDE_CHILD_BOX))
    CtlEditGetText(box, text, GM_HELP_GUIDE_SEARCH_CHARS);
  char address[GM_HELP_GUIDE_SEARCH_CHARS] = {};
  if (text[0])
    UrlGetSearch(text, GM_HELP_GUIDE_SEARCH_CHARS, address);
  else
    UrlGet(GM_HELP_GUIDE_URL_MAIN, GM_HELP_GUIDE_SEARCH_CHARS, address);
  // The buffer starts zeroed, so an empty string here means that no address was written; then
  // nothing is launched.
  if (!address[0]) {
    LogMsgA(2, "GmHelpGuide: no address for the search");
    return;
  }
  UiLaunchUrlString(address);
}

// Enter does not call Search directly. It presses the button, and the button's click notification
// leads to the first branch.
void HelpGuideWindow::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode == GM_HELP_GUIDE_CHILD_SEARCH && rec->code == kButtonNotifyClicked) {
    Search();
  } else if (rec->childCode == GM_HELP_GUIDE_CHILD_BOX && rec->code == kBoxNotifyEnter) {
    if (const FrameId button = FrameGetChild(m_frameId, GM_HELP_GUIDE_CHILD_SEARCH))
      FrameSendMessage(button, kButtonMsgPress, nullptr, nullptr);
  }
}

// The bottom row holds the box on the left and the button on the right; divider and view share the
// rest. The button is sized first because the box's width and height position depend on it.
void HelpGuideWindow::OnResized(const FrameMsgRemeasured* msg) {
  const float w = msg->clientWidth, h = msg->clientHeight;
  const FrameId button = FrameGetChild(m_frameId, GM_HELP_GUIDE_CHILD_SEARCH);
  const FrameId box = FrameGetChild(m_frameId, GM_HELP_GUIDE_CHILD_BOX);
  float buttonW = 0, buttonH = 0;
  if (button) {
    const Vec2 natural = FrameCalcSize(button, {w, h});
    // At least the minimum width, but not wider than the window itself.
    buttonW = std::min(w, std::max(natural.x, GM_HELP_GUIDE_SEARCH_MIN_WIDTH));
    buttonH = std::min(h, natural.y);
    FrameSetRect(button, {w - buttonW, 0}, {buttonW, buttonH});
  }
  if (box) {
    // In a window too narrow for button and gap the width stops at 0 instead of going negative.
    const float boxW = std::max(0.0f, w - buttonW - GM_HELP_GUIDE_SEARCH_GAP);
    const float boxH = std::min(FrameCalcSize(box, {boxW, h}).y, h);
    // Centred on the button's height: a box of 20 beside a button of 30 starts at 5.
    FrameSetRect(box, {0, (buttonH - boxH) / 2}, {boxW, boxH});
  }
  // What is left above the button row. The divider takes its strip from the bottom of it, and the
  // view fills the remainder.
  FrameRect r{0, buttonH, w, h};
  if (const FrameId divider = FrameGetChild(m_frameId, GM_HELP_GUIDE_CHILD_DIVIDER))
    FrameSetMargins(divider, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r, nullptr);
  if (const FrameId view = FrameGetChild(m_frameId, GM_HELP_GUIDE_CHILD_VIEW))
    FrameSetMargins(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_ADVANCE_Y, &r,
                    nullptr);
}

// The window has no messages of its own, so those from FRAME_MSG_EX up end here with a result of
// 0.
bool HelpGuideWindow::OnFrameMsg(const FrameMsgHeader* hdr, void*, void*, uintptr_t* result) {
  *result = 0;
  return hdr->msgId >= FRAME_MSG_EX;
}

}  // namespace

// ------------------------------------------------------------ exported

uint32_t GmHelpGuideMissionKindText(uint32_t mapType, uint32_t missionMap) {
  // Keeps the index within the two columns of a row.
  if (missionMap > 1) return 0;
  // The ranges do not overlap, so the first match is the only one. Type 2 gives 70145 for map 1
  // and 0 for map 0, which the caller treats like a type without a row.
  for (const MissionKindRow& row : kMissionKinds)
    if (mapType >= row.firstType && mapType <= row.lastType) return row.text[missionMap];
  return 0;
}

// An invalid frame gives an empty list, the same as a group without entries.
std::vector<GmHelpGuideEntryForTest> GmHelpGuideGroupEntriesForTest(FrameId group) {
  std::vector<GmHelpGuideEntryForTest> out;
  if (FrameIsValid(group)) FrameSendMessage(group, kMsgEntriesForTest, nullptr, &out);
  return out;
}

// Lets a test see that the shared bits go away with the last group frame.
bool GmHelpGuideGroupOpenBitsExistForTest() { return s_openBits != nullptr; }

uintptr_t GmHelpGuideProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<HelpGuideWindow>(hdr, param, reply);
}
uintptr_t GmHelpGuidePageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<HelpGuidePage>(hdr, param, reply);
}
// Used by HelpGuidePage::Fill as the procedure of each list item; its create parameter is the
// group type.
uintptr_t GmHelpGuideGroupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<HelpEntryGroupFrame>(hdr, param, reply);
}
