// The district chooser's model: entry values, the entries offered for keys,
// counts and account territories (from the servers, so hostile values
// included), the selection dialog's lists and reading them back.
#include "krz/ui/controls/uictldistrict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlshell_testutil.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uigame_testfakes.h"

void PrintTo(const UiDistrictKey& k, std::ostream* os) {
  *os << "{" << k.map << "," << k.territory << "," << k.language << "," << k.number << "}";
}

namespace {

constexpr int32_t EXPLORABLE = 5, MISSION = 6;

uint32_t Any(int32_t t, int32_t l) { return UiDistrictEntryValue(t, l, UI_DISTRICT_ENTRY_ANY, 0); }
uint32_t Num(int32_t t, int32_t l, int32_t n) {
  return UiDistrictEntryValue(t, l, UI_DISTRICT_ENTRY_NUMBER, n);
}

class UiCtlDistrict : public UiCtlShellFixture {
 protected:
  void SetUp() override {
    UiCtlShellFixture::SetUp();
    DistrictCountsCreate();
    // Map 5 an explorable area (location kind 2), map 6 a mission (19).
    m_records.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    const uint32_t kinds[2] = {2, 19};
    std::memcpy(&m_records[EXPLORABLE * CONST_MISSION_CLIENT_BYTES + 12], &kinds[0], 4);
    std::memcpy(&m_records[MISSION * CONST_MISSION_CLIENT_BYTES + 12], &kinds[1], 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_records.data());
  }
  void TearDown() override {
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    DistrictCountsDestroy();
    UiCtlShellFixture::TearDown();
  }
  // The counts answer as the connection posts it: result 27 with a map, a
  // territory and 11 counts.
  static void PostCounts(uint32_t map, uint32_t territory, std::vector<uint32_t> counts) {
    DistrictCountsRequest(map, territory);
    GcResultDistrictCounts r{};
    r.values[0] = 1;
    r.values[1] = map;
    r.values[2] = territory;
    counts.resize(11);
    for (uint32_t i = 0; i < 11; ++i) r.counts[i] = counts[i];
    DistrictCountsOnPosted(GC_RESULT_CODE_DISTRICT_COUNTS, &r, sizeof(r));
  }
  static std::vector<uint32_t> Entries(UiDistrictKey c, UiDistrictKey s = UI_DISTRICT_KEY_NONE) {
    TArray<uint32_t> out;
    UiDistrictBuildEntries(c, s, &out);
    return std::vector<uint32_t>(out.Data(), out.Data() + out.Count());
  }
  std::vector<uint8_t> m_records;
};

TEST_F(UiCtlDistrict, EntryValuesRoundTrip) {
  EXPECT_EQ(UiDistrictEntryValue(-2, 0, UI_DISTRICT_ENTRY_OTHER, 0), 0xFE002000u);
  EXPECT_EQ(UiDistrictEntryValue(7, 18, UI_DISTRICT_ENTRY_OTHER, 0), UI_DISTRICT_VALUE_OTHER);
  struct Case {
    int32_t t, l;
    uint32_t kind;
    int32_t n;
  };
  const Case cases[] = {{-2, 0, 2, 0}, {0, 0, 0, 0}, {6, 7, 3, 4095}, {2, 17, 1, 0}, {3, 6, 3, 1}};
  for (const Case& c : cases) {
    int32_t t, l, n;
    uint32_t kind;
    UiDistrictEntryDecode(UiDistrictEntryValue(c.t, c.l, c.kind, c.n), &t, &l, &kind, &n);
    EXPECT_EQ(t, c.t);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(n, c.n);
  }
}

TEST_F(UiCtlDistrict, TheEntriesOffered) {
  g_game.accountTerritory = 0;
  // Account 0 in territory 0: any, district 1, international, choose another.
  EXPECT_EQ(Entries({EXPLORABLE, 0, 0, 1}),
            (std::vector<uint32_t>{Any(0, 0), Num(0, 0, 1), Any(-2, 0), UI_DISTRICT_VALUE_OTHER}));
  // A mission map for a player who may go international: nothing more.
  EXPECT_EQ(Entries({MISSION, 0, 0, 1}), (std::vector<uint32_t>{Any(0, 0), Num(0, 0, 1)}));
  // Three districts known; the current one (7) above them is listed too.
  PostCounts(EXPLORABLE, 0, {3});
  EXPECT_EQ(Entries({EXPLORABLE, 0, 0, 7}),
            (std::vector<uint32_t>{Any(0, 0), Num(0, 0, 1), Num(0, 0, 2), Num(0, 0, 3), Num(0, 0, 7),
                                   Any(-2, 0), UI_DISTRICT_VALUE_OTHER}));
  // Territory 2 with text language 3: languages 0 and 3 offered.
  g_game.language = 3;
  EXPECT_EQ(Entries({MISSION, 2, 4, 0}), (std::vector<uint32_t>{Any(2, 4), Num(2, 4, 1), Any(2, 0), Any(2, 3)}));
  // The shown district of another territory is offered.
  EXPECT_EQ(Entries({MISSION, 2, 0, 0}, {MISSION, 0, 0, 2}),
            (std::vector<uint32_t>{Any(2, 0), Num(2, 0, 1), Num(0, 0, 2), Any(2, 3)}));
}

// A territory with the most districts a count can name (the server says more):
// every number once, in order, and the later entries that repeat an earlier one
// (the shown district's "any" entry met again as the international or another
// language's entry) dropped, the first kept in its place.
TEST_F(UiCtlDistrict, TheMostDistrictsListEachEntryOnceInOrder) {
  g_game.accountTerritory = 0;
  g_game.language = 3;
  PostCounts(EXPLORABLE, 0, {9000});
  PostCounts(EXPLORABLE, 2, {0, 0, 0, 0, 4095});
  const auto numbered = [](int32_t t, int32_t l, std::vector<uint32_t> head) {
    for (int32_t n = 1; n <= UI_DISTRICT_NUMBER_MAX; ++n) head.push_back(Num(t, l, n));
    return head;
  };
  struct Case {
    UiDistrictKey current, shown;
    std::vector<uint32_t> tail;
  };
  const Case cases[] = {
      // The shown international district, offered again as the international one.
      {{EXPLORABLE, 0, 0, 4095}, {EXPLORABLE, -2, 0, 0}, {Any(-2, 0), UI_DISTRICT_VALUE_OTHER}},
      // The current district, shown too, is among the counted ones: listed once.
      {{EXPLORABLE, 0, 0, 4095}, {EXPLORABLE, 0, 0, 4095}, {Any(-2, 0), UI_DISTRICT_VALUE_OTHER}},
      // The shown language 0 of the same territory, offered again as a language
      // the player may read.
      {{EXPLORABLE, 2, 4, 7}, {EXPLORABLE, 2, 0, 0}, {Any(2, 0), Any(2, 3), Any(-2, 0),
                                                      UI_DISTRICT_VALUE_OTHER}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> want = numbered(c.current.territory, c.current.language,
                                          {Any(c.current.territory, c.current.language)});
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Entries(c.current, c.shown), want) << ::testing::PrintToString(c.current);
  }
}

TEST_F(UiCtlDistrict, AccountTerritoryFive) {
  g_game.accountTerritory = 5;
  EXPECT_EQ(Entries({EXPLORABLE, 5, 7, 1}), (std::vector<uint32_t>{Any(5, 7), Num(5, 7, 1)}));
  TArray<int32_t> regions;
  UiDistrictRegions(5, &regions);
  ASSERT_EQ(regions.Count(), 1u);
  EXPECT_EQ(regions[0], 2);
}

TEST_F(UiCtlDistrict, InternationalOffersTheLastVisitedOrHome) {
  g_game.accountTerritory = 0;
  PrefSetValue(6, 2);
  PrefSetValue(5, 3);
  EXPECT_EQ(Entries({EXPLORABLE, -2, 0, 0}),
            (std::vector<uint32_t>{Any(-2, 0), Num(-2, 0, 1), Any(2, 3), UI_DISTRICT_VALUE_OTHER}));
  // A stored district out of range: the home territory.
  for (uint32_t territory : {9u, 5u}) {
    PrefSetValue(6, territory);
    EXPECT_EQ(Entries({EXPLORABLE, -2, 0, 0}),
              (std::vector<uint32_t>{Any(-2, 0), Num(-2, 0, 1), Any(0, 0), UI_DISTRICT_VALUE_OTHER}))
        << territory;
  }
}

// Values from the servers never assert and never build past the number field
// (each case asserted or hung before).
TEST_F(UiCtlDistrict, HostileValues) {
  g_game.accountTerritory = 0;
  // Language 15 has no count: district 1 only.
  PostCounts(MISSION, 2, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  EXPECT_EQ(Entries({MISSION, 2, 15, 0}), (std::vector<uint32_t>{Any(2, 15), Num(2, 15, 1), Any(2, 0)}));
  // A count of 4 000 000 000: 4095 numbered districts at most.
  PostCounts(MISSION, 0, {4000000000u});
  const std::vector<uint32_t> many = Entries({MISSION, 0, 0, 0});
  ASSERT_EQ(many.size(), 1u + 4095u);
  EXPECT_EQ(many.back(), Num(0, 0, 4095));
  // A number above the field and -1 both mean any district.
  EXPECT_EQ(UiDistrictKeyValue({MISSION, 0, 0, -1}), Any(0, 0));
  EXPECT_EQ(UiDistrictKeyValue({MISSION, 0, 0, 5000}), Any(0, 0));
  // Map 900 or territory 9: no entries.
  EXPECT_TRUE(Entries({900, 0, 0, 1}).empty());
  EXPECT_TRUE(Entries({MISSION, 9, 0, 1}).empty());
  // Account territory 9: no home entry, no region.
  g_game.accountTerritory = 9;
  EXPECT_EQ(Entries({EXPLORABLE, -2, 0, 0}), (std::vector<uint32_t>{Any(-2, 0), Num(-2, 0, 1)}));
  TArray<int32_t> regions;
  UiDistrictRegions(9, &regions);
  EXPECT_EQ(regions.Count(), 0u);
}

TEST_F(UiCtlDistrict, SelectionListsAndReadingBack) {
  TArray<int32_t> regions, languages;
  UiDistrictRegions(0, &regions);
  EXPECT_EQ(std::vector<int32_t>(regions.Data(), regions.Data() + regions.Count()),
            (std::vector<int32_t>{0, 4, 3, 5}));
  struct Case {
    int32_t region;
    std::vector<int32_t> languages;
    int32_t territory;  // read back with the first language
  };
  const Case cases[] = {
      {0, {0}, 0}, {4, {0, 2, 3, 4, 5, 9, 10}, 2}, {3, {1, 6, 8}, 1}, {5, {0}, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    UiDistrictLanguages(0, c.region, &languages);
    EXPECT_EQ(std::vector<int32_t>(languages.Data(), languages.Data() + languages.Count()), c.languages);
    EXPECT_EQ(UiDistrictReadTerritory(c.region, c.languages[0]), c.territory);
  }
  EXPECT_EQ(UiDistrictReadTerritory(3, 6), 3);
  EXPECT_EQ(UiDistrictReadTerritory(3, 8), 4);
  EXPECT_EQ(UiDistrictReadTerritory(3, 0), 7);
  EXPECT_EQ(UiDistrictReadTerritory(6, 0), 7);
  EXPECT_EQ(UiDistrictReadTerritory(0, 18), 7);
  EXPECT_EQ(UiDistrictReadLanguage(2, 3), 3);
  EXPECT_EQ(UiDistrictReadLanguage(2, 7), 0);
  EXPECT_EQ(UiDistrictReadLanguage(4, 8), 8);
  EXPECT_EQ(UiDistrictReadLanguage(7, 0), 18);
}

TEST_F(UiCtlDistrict, EntryMatching) {
  EXPECT_TRUE(UiDistrictEntryMatches(Num(0, 0, 3), Num(0, 0, 3)));
  EXPECT_FALSE(UiDistrictEntryMatches(Num(0, 0, 3), Num(0, 0, 4)));
  EXPECT_TRUE(UiDistrictEntryMatches(Any(2, 3), Any(2, 3) | 5));
  EXPECT_FALSE(UiDistrictEntryMatches(Any(2, 3), Any(2, 0)));
  EXPECT_TRUE(UiDistrictEntryMatches(UI_DISTRICT_VALUE_OTHER, UiDistrictEntryValue(1, 1, 2, 0)));
}


// --- the drop list and the selection dialog

std::vector<UiDistrictKey> s_picked, s_travelled;

uintptr_t PickRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_DISTRICT_MSG_TRAVEL);
  if (hdr->msgId == UI_DISTRICT_MSG_TRAVEL) {
    s_travelled.push_back(*static_cast<const UiDistrictKey*>(param));
    return 0;
  }
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* rec = static_cast<const FrameNotifyRecord*>(param);
    if (rec->code == UI_DISTRICT_NOTIFY_PICKED && rec->value1)
      s_picked.push_back(*reinterpret_cast<const UiDistrictKey*>(rec->value1));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}


class UiCtlDistrictList : public UiCtlDistrict {
 protected:
  void SetUp() override {
    UiCtlDistrict::SetUp();
    s_picked.clear();
    s_travelled.clear();
    g_game.accountTerritory = 0;
    m_owner = Ctl("owner", PickRecorder, 0, 0, 0, 0, 400, 300);
  }
  FrameId Chooser(uint32_t styles = 0) {
    return Ctl("district", UiCtlDistrictListProc, styles, 0, 10, 10, 200, 24, m_owner, 3);
  }
  static void SetCurrent(FrameId d, UiDistrictKey k) { FrameSendMessage(d, UI_DISTRICT_MSG_SET_CURRENT, &k, nullptr); }
  static FrameId List(FrameId d) { return FrameGetChild(d, UI_DISTRICT_CHILD_LIST); }
  static std::vector<uint32_t> Values(FrameId list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) out.push_back(CtlDropListGetItemData(list, i));
    return out;
  }
  static uint32_t Selected(FrameId list) {
    const int32_t i = CtlDropListGetSelection(list);
    return i < 0 ? ~0u : CtlDropListGetItemData(list, uint32_t(i));
  }
  // The player picks the entry of that value (as the list reports it).
  static void Pick(FrameId d, uint32_t value) {
    const std::vector<uint32_t> values = Values(List(d));
    const auto it = std::find(values.begin(), values.end(), value);
    ASSERT_NE(it, values.end());
    CtlDropListSelect(List(d), int32_t(it - values.begin()));
    FrameNotifyParent(List(d), CTL_DROPLIST_NOTIFY_SELECTED, uintptr_t(it - values.begin()), 0);
  }
  static void Opened(FrameId list) { FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, 0, 0); }
  FrameId m_owner = 0;
};

TEST_F(UiCtlDistrictList, ShowsTheCurrentDistrict) {
  const FrameId d = Chooser();
  EXPECT_FALSE(FrameIsEnabled(List(d)));
  SetCurrent(d, {EXPLORABLE, 0, 0, 1});
  EXPECT_EQ(Values(List(d)),
            (std::vector<uint32_t>{Any(0, 0), Num(0, 0, 1), Any(-2, 0), UI_DISTRICT_VALUE_OTHER}));
  EXPECT_EQ(Selected(List(d)), Num(0, 0, 1));
  EXPECT_TRUE(FrameIsEnabled(List(d)));
}

TEST_F(UiCtlDistrictList, PicksOutsideTravelNotifyTheParent) {
  const FrameId d = Chooser();
  SetCurrent(d, {EXPLORABLE, 0, 0, 1});
  Pick(d, Any(-2, 0));
  ASSERT_EQ(s_picked.size(), 1u);
  EXPECT_EQ(s_picked[0], (UiDistrictKey{EXPLORABLE, -2, 0, 0}));
  EXPECT_TRUE(s_travelled.empty());
}

TEST_F(UiCtlDistrictList, PicksInTravelMode) {
  const FrameId d = Chooser(UI_DISTRICT_STYLE_TRAVEL);
  g_game.mapId = EXPLORABLE;
  g_game.territory = 0;
  g_game.districtLanguage = 0;
  g_districtNumber = 1;
  SetCurrent(d, {EXPLORABLE, 0, 0, 1});
  // The district the player is in: nothing.
  Pick(d, Num(0, 0, 1));
  EXPECT_FALSE(FrameGetChild(d, UI_DISTRICT_CHILD_CONFIRM));
  EXPECT_TRUE(s_travelled.empty());
  // Another: the confirmation, then its answers.
  Pick(d, Any(-2, 0));
  FrameId confirm = FrameGetChild(d, UI_DISTRICT_CHILD_CONFIRM);
  ASSERT_TRUE(confirm);
  EXPECT_FALSE(FrameIsEnabled(List(d)));
  FrameNotifyParent(confirm, DLG_MSG_NOTIFY_BTN4, 0, 0);  // decline
  EXPECT_TRUE(s_travelled.empty());
  EXPECT_EQ(Selected(List(d)), Num(0, 0, 1));
  FrameDestroy(confirm);
  Pick(d, Any(-2, 0));
  confirm = FrameGetChild(d, UI_DISTRICT_CHILD_CONFIRM);
  ASSERT_TRUE(confirm);
  FrameNotifyParent(confirm, DLG_MSG_NOTIFY_BTN6, 0, 0);  // confirm
  ASSERT_EQ(s_travelled.size(), 1u);
  EXPECT_EQ(s_travelled[0], (UiDistrictKey{EXPLORABLE, -2, 0, 0}));
  EXPECT_FALSE(FrameIsEnabled(List(d)));  // the travel wait
  FrameBroadcast(UI_DISTRICT_MSG_TRAVEL_DONE, nullptr, nullptr);
  EXPECT_TRUE(FrameIsEnabled(List(d)));
  EXPECT_TRUE(s_picked.empty());
}

TEST_F(UiCtlDistrictList, OpeningWithOldCountsWaitsForThem) {
  const FrameId d = Chooser();
  SetCurrent(d, {EXPLORABLE, 0, 0, 1});
  Opened(List(d));
  EXPECT_FALSE(CtlDropListIsOpen(List(d)));
  EXPECT_FALSE(FrameIsEnabled(List(d)));
  EXPECT_EQ(DistrictCountsIsQueried(EXPLORABLE, 0), uint32_t(DISTRICT_COUNTS_FRESH));
  PostCounts(EXPLORABLE, 0, {2});
  EXPECT_TRUE(FrameIsEnabled(List(d)));
  EXPECT_TRUE(CtlDropListIsOpen(List(d)));
  EXPECT_EQ(Values(List(d)).size(), 5u);  // any, 1, 2, international, another
}

TEST_F(UiCtlDistrictList, TheSelectionDialog) {
  const FrameId d = Chooser();
  SetCurrent(d, {EXPLORABLE, 0, 0, 1});
  Pick(d, UI_DISTRICT_VALUE_OTHER);
  FrameId dialog = FrameGetChild(d, UI_DISTRICT_CHILD_SELECTION_DIALOG);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(FrameTestStyles(dialog, 0x20));
  EXPECT_FALSE(FrameIsEnabled(List(d)));
  // The dialog frame class under it: class flags 0 and tint 0, also when
  // the dialog is made with a create parameter of its own.
  const FrameId other = FrameCreate(d, 0x10, 40, UiCtlDistrictDlgProc, 0xFF405060u, u"Other");
  for (const FrameId f : {dialog, other}) {
    const FrameClassEntry* base = nullptr;
    for (const FrameClassEntry& entry : FrameLookup(f)->msg.m_classes)
      if (entry.proc == UiCtlDlgProc) base = &entry;
    ASSERT_TRUE(base);
    EXPECT_EQ(base->flags & ~CLASS_FLAG_DISPATCHABLE, 0u);
    EXPECT_EQ(base->param, 0u);  // the tint
  }
  FrameDestroy(other);
  const FrameId regions = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_REGIONS);
  EXPECT_EQ(Values(regions), (std::vector<uint32_t>{0, 4, 3, 5}));
  EXPECT_EQ(Selected(regions), 0u);
  // Region 4 (territory 2): its languages, then OK reads territory 2.
  CtlDropListSelect(regions, 1);
  FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECTED, 1, 0);
  const FrameId languages = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_LANGUAGES);
  EXPECT_EQ(Values(languages), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
  CtlBtnClick(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_OK));
  EXPECT_FALSE(FrameIsValid(dialog));
  ASSERT_EQ(s_picked.size(), 1u);
  EXPECT_EQ(s_picked[0], (UiDistrictKey{EXPLORABLE, 2, 0, 0}));
  EXPECT_TRUE(FrameIsEnabled(List(d)));
  // Cancel: back to the current district.
  Pick(d, UI_DISTRICT_VALUE_OTHER);
  dialog = FrameGetChild(d, UI_DISTRICT_CHILD_SELECTION_DIALOG);
  ASSERT_TRUE(dialog);
  CtlBtnClick(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_CANCEL));
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Selected(List(d)), Num(0, 0, 1));
  EXPECT_EQ(s_picked.size(), 1u);
}

// Keys and territories from the servers that asserted before.
TEST_F(UiCtlDistrictList, HostileDistricts) {
  const FrameId d = Chooser();
  SetCurrent(d, {900, 0, 0, 1});
  EXPECT_FALSE(FrameIsEnabled(List(d)));
  EXPECT_EQ(CtlDropListGetCount(List(d)), 0u);
  SetCurrent(d, {EXPLORABLE, 2, 15, -1});
  EXPECT_TRUE(FrameIsEnabled(List(d)));
  EXPECT_EQ(Selected(List(d)), Any(2, 15));
  PostCounts(EXPLORABLE, 2, {4000000000u});
  SetCurrent(d, {EXPLORABLE, 2, 0, 4096});
  EXPECT_EQ(Selected(List(d)), Any(2, 0));
  EXPECT_EQ(Values(List(d)).size(), 1u + 4095u + 2u);  // any, 1..4095, international, another
  // Account territory 9: the dialog offers no region and OK sends nothing.
  g_game.accountTerritory = 9;
  SetCurrent(d, {EXPLORABLE, 0, 0, 1});
  const FrameId dialog = FrameCreate(d, 0x10, UI_DISTRICT_CHILD_SELECTION_DIALOG, UiCtlDistrictDlgProc, 0, u"Dlg");
  UiDistrictKey k{EXPLORABLE, 0, 0, 0};
  FrameSendMessage(dialog, UI_DISTRICT_DLG_MSG_SET, &k, nullptr);
  EXPECT_EQ(CtlDropListGetCount(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_REGIONS)), 0u);
  CtlBtnClick(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_OK));
  EXPECT_TRUE(FrameIsValid(dialog));
  EXPECT_TRUE(s_picked.empty());
}

}  // namespace
