// The message-of-the-day panel and its entries.
#include "krz/ui/account/actmotd.h"

#include <algorithm>

#include "base/os/ostime.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "base/services/tokentable.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/construles.h"
#include "krz/lang/langapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/uiapi.h"

namespace {

// Builds a panel of expandable text entries from three sources: the sections of a data file
// filtered by territory and language, a table of announcements that run between fixed dates, and
// two weekly rotations. MotdPanel::Reload is the centre: it runs at creation, on a language change
// and when a greeting or data file notice arrives, and rebuilds the whole list each time. Each
// entry is a MotdEntry frame that measures and places its own header and body. The panel stays
// transparent until the territory is known and the list has an entry.
ActMotdClock s_clock = nullptr;

// Reload calls this once and uses the value for both the dates and the rotations, so they agree on
// one moment.
uint64_t Now() { return s_clock ? s_clock() : TimeGetFileTime(); }

// --- the dated announcements

struct Dated {
  uint8_t startMonth, startDay, startHour;
  uint8_t endMonth, endDay, endHour;
  // Puts the end in the year after the current one, for a span that crosses New Year.
  bool endNextYear;
  uint32_t header, body;
};
// Spans are built from the current year, so the one over New Year needs two rows with the same
// texts: the row from 12 December covers the days up to the year's end, and the row from 1 January
// covers the rest once the year has changed. Spans may overlap, as on 16 April, and then both
// announcements are listed, in table order.
constexpr Dated kDated[] = {
    {1, 24, 20, 2, 7, 20, false, 99835, 99836},   {6, 20, 19, 7, 4, 19, false, 99845, 99846},
    {10, 11, 19, 11, 2, 20, false, 99855, 99856}, {12, 12, 20, 1, 2, 20, true, 99859, 99860},
    {1, 1, 0, 1, 2, 20, false, 99859, 99860},     {3, 7, 19, 3, 21, 19, false, 99837, 99838},
    {4, 1, 7, 4, 2, 7, false, 99839, 99840},      {4, 3, 19, 4, 17, 19, false, 99841, 99842},
    {4, 15, 19, 5, 6, 19, false, 99843, 99844},   {7, 17, 19, 7, 31, 19, false, 99847, 99848},
    {8, 18, 19, 9, 1, 19, false, 99849, 99850},   {9, 6, 19, 9, 20, 19, false, 99851, 99852},
    {10, 1, 7, 11, 1, 8, false, 99853, 99854},    {11, 14, 20, 11, 28, 20, false, 99857, 99858},
};

// Minutes and seconds stay zero, so a span starts and ends on the full hour. ActMotdGetDated takes
// a result of 0 as a failed conversion.
uint64_t FileTimeOf(int32_t year, int32_t month, int32_t day, int32_t hour) {
  OsTimeDesc desc{};
  desc.year = year;
  desc.month = month;
  desc.day = day;
  desc.hour = hour;
  return OsDescToFileTime(desc);
}

// --- the weekly rotations

struct Rotation {
  uint32_t value, header, body;
};
// Looked up by value, so the order of the rows does not matter, but a value must not appear twice:
// the first match wins.
constexpr Rotation kRotationA[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
    {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
    {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
constexpr Rotation kRotationB[] = {
    {28, 100057, 100058}, {9, 100065, 100066},  {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};

// Leaves out untouched when the value is not in the table, so callers must check the result before
// reading it.
template <size_t N>
bool FindRotation(const Rotation (&table)[N], uint32_t value, uint32_t out[2]) {
  for (const Rotation& r : table)
    if (r.value == value) {
      out[0] = r.header;
      out[1] = r.body;
      return true;
    }
  return false;
}

// --- the entry

constexpr float kEntryTextWidth = 310;
// Leaves room for the expand button, which covers x = 2 to 18.
constexpr float kEntryTextLeft = 20;
constexpr float kEntryMargin = 10;
constexpr float kEntryButtonSize = 16;
constexpr float kEntryButtonLeft = 2;
constexpr uint32_t kHeaderStyles = 768;
constexpr uint32_t kBodyStyles = 769;
constexpr uint32_t kHeaderEffects = 272;
constexpr uint32_t kLanguageTraditional = 6;

// An id takes precedence over the literal. A literal is wrapped as the parameter of an encoded
// string, because the text control is given encoded text in both cases; a null literal becomes an
// empty text.
const wchar* EntryText(uint32_t id, const wchar* literal) {
  if (id != ACT_MOTD_TEXT_NONE) return TextEncode(id);
  return TextEncodeParams(8, TEXT_PARAM_LITERAL_1, literal ? literal : u"", 0);
}

// One list item: an expand button, a header and a body that is hidden while collapsed. The entry
// has a fixed width, and its height follows from its texts and m_expanded, so a change to either
// must lead to FrameUpdateSize.
class MotdEntry : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    ASSERTMSG(createParam && *createParam, "msg.createParam");
    // This points to a local variable of MotdPanel::Add, so everything needed is read during
    // creation and the pointer is not kept.
    const auto* p = reinterpret_cast<const ActMotdEntryParam*>(*createParam);
    // A copy, because creating a child can end with this frame destroyed, and this object with it;
    // the checks below must not read a member then.
    const FrameId id = m_frameId;
    FrameCreate(id, 0, ACT_MOTD_ENTRY_CHILD_EXPAND, UiCtlBtnExpandProc, 0, u"Expand");
    if (!FrameIsValid(id)) return;
    const FrameId header = FrameCreate(id, kHeaderStyles, ACT_MOTD_ENTRY_CHILD_HEADER, CtlTextMlProc,
                                       uintptr_t(EntryText(p->headerId, p->headerLiteral)),
                                       u"Header");
    if (!FrameIsValid(id)) return;
    const bool traditional = TextGetLanguage() == kLanguageTraditional;
    FrameSetTextStyle(header, traditional ? 1 : 7);
    const uint32_t hover = traditional ? 0xFFFFFFFF : 0xFFF0F0F0;
    CtlTextMlSetHoverColor(header, &hover);
    CtlTextMlSetTextEffects(header, kHeaderEffects);
    const FrameId body = FrameCreate(id, kBodyStyles, ACT_MOTD_ENTRY_CHILD_BODY, CtlTextMlProc,
                                     uintptr_t(EntryText(p->bodyId, p->bodyLiteral)), u"Body");
    if (!FrameIsValid(id)) return;
    // Matches the initial m_expanded == false. Toggle flips both together, so they have to start
    // in agreement.
    FrameShow(body, 0);
    // Opens the entry through the same path as a click, but without the sound.
    if (p->expanded) Toggle(false);
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    // A text that decoded late changes the entry's height: measure again.
    if (rec->code == CTL_TEXTML_NOTIFY_DECODED &&
        (rec->childCode == ACT_MOTD_ENTRY_CHILD_HEADER || rec->childCode == ACT_MOTD_ENTRY_CHILD_BODY)) {
      FrameUpdateSize(m_frameId);
      return;
    }
    switch (rec->childCode) {
      case ACT_MOTD_ENTRY_CHILD_EXPAND:
        if (rec->code == FRAME_NOTIFY_MOUSE_DOWN) Toggle(true);
        break;
      case ACT_MOTD_ENTRY_CHILD_HEADER:
        if (rec->code == FRAME_NOTIFY_MOUSE_DOWN || rec->code == CTL_TEXTML_NOTIFY_CLICKED)
          Toggle(true);
        break;
      case ACT_MOTD_ENTRY_CHILD_BODY:
        // Links open from the body alone; a click on a link in the header toggles the entry
        // instead.
        if (rec->code == CTL_TEXTML_NOTIFY_CLICKED) OpenLink(rec->childId, uint32_t(rec->value1));
        break;
      default:
        break;
    }
  }

  // With a header of 20 and a body of 60 the height is 20 + 2 * 10 = 40 collapsed and 40 + 60 + 10
  // = 110 expanded. OnResized must use the same margins, or the texts no longer fit the measured
  // height.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    float headerHeight, bodyHeight;
    Heights(&headerHeight, &bodyHeight);
    float height = headerHeight + 2 * kEntryMargin;
    if (m_expanded) height += bodyHeight + kEntryMargin;
    *msg->result = {kEntryTextLeft + kEntryTextWidth, height};
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    float headerHeight, bodyHeight;
    Heights(&headerHeight, &bodyHeight);
    // y grows upward, so placing starts at the top edge and subtracts. At a client height of 110
    // top is 100, the header takes 80 to 100 and the body 10 to 70, which leaves the bottom margin
    // of 10.
    const float top = msg->clientHeight - kEntryMargin;
    if (const FrameId header = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_HEADER))
      FrameSetRect(header, {kEntryTextLeft, top - headerHeight}, {kEntryTextWidth, headerHeight});
    if (const FrameId expand = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_EXPAND))
      FrameSetRect(expand, {kEntryButtonLeft, top - kEntryButtonSize},
                   {kEntryButtonSize, kEntryButtonSize});
    // Placed while collapsed too, although hidden: at a client height of 40, with the same texts,
    // it lies below the entry at y = -60.
    if (const FrameId body = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_BODY))
      FrameSetRect(body, {kEntryTextLeft, top - headerHeight - kEntryMargin - bodyHeight},
                   {kEntryTextWidth, bodyHeight});
  }

  bool Expanded() const { return m_expanded; }

 private:
  // Wraps the texts at the fixed width with no height limit to learn how tall they become.
  // Measuring and placing both use it and so agree; a child that does not exist yet counts as 0.
  void Heights(float* header, float* body) const {
    *header = *body = 0;
    const Vec2 limits{kEntryTextWidth, FRAME_SIZE_UNLIMITED};
    if (const FrameId h = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_HEADER))
      *header = FrameCalcSize(h, limits).y;
    if (const FrameId b = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_BODY))
      *body = FrameCalcSize(b, limits).y;
  }

  // Flips the state, then brings the body's visibility, the entry's size and the button's mark in
  // line with it. The state changes first because OnMeasure reads it when the size is updated.
  void Toggle(bool sound) {
    if (sound) UiPlaySound(ACT_MOTD_SOUND_TOGGLE);
    m_expanded = !m_expanded;
    if (const FrameId body = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_BODY))
      FrameShow(body, m_expanded ? 1 : 0);
    FrameUpdateSize(m_frameId);
    if (const FrameId expand = FrameGetChild(m_frameId, ACT_MOTD_ENTRY_CHILD_EXPAND))
      CtlBtnSetChecked(expand, m_expanded);
  }

  // The link's target (its parameter, else its text), at most
  // ACT_MOTD_LINK_MAX characters. An empty target opens nothing: the launch
  // refuses an empty address, and the file comes from the server.
  static void OpenLink(FrameId body, uint32_t linkId) {
    wchar target[ACT_MOTD_LINK_MAX + 1] = {};
    CtlTextMlGetLinkParam(body, linkId, target, ACT_MOTD_LINK_MAX + 1);
    // A link without a parameter is taken to carry its address as its visible text.
    if (!target[0]) CtlTextMlGetLinkText(body, linkId, target, ACT_MOTD_LINK_MAX + 1);
    // Keeps the buffer terminated whatever the two calls wrote.
    target[ACT_MOTD_LINK_MAX] = 0;
    if (!target[0]) {
      LogMsgA(2, "MotD: a link with an empty target ignored");
      return;
    }
    UiLaunchUrlWide(target);
  }

  // Changed in Toggle alone, so that it cannot drift from what is shown.
  bool m_expanded = false;
};

// --- the panel

constexpr float kPanelInset = 16;
constexpr uint32_t kListStyles = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr int32_t kAnnounceTextStyle = 8;
constexpr float kFadeSeconds = 0.25f;
constexpr ImgDims kBorderArt{128, 128};
constexpr uint32_t kArtTexOp = 7;
constexpr const wchar* kForm = u"Motd";
// The layout used when no form file brought one.
constexpr FrameFormControl kFormControls[] = {
    {ACT_MOTD_CHILD_ANNOUNCE, 0, 0, 348, 20, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0,
     0},
    {ACT_MOTD_CHILD_LIST, 0, 24, 348, 324,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 0, 0},
};
// The controls span 348 in both directions (24 + 324 in height); the inset of 16 on each side
// makes 380.
constexpr int32_t kFormWidth = 380;
constexpr int32_t kFormHeight = 380;

// Holds the announcement line and the scrolling list. It keeps no copy of the entries: whatever
// changes them leads to a full Reload.
class MotdPanel : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    const FrameId announce = FrameCreate(id, 0, ACT_MOTD_CHILD_ANNOUNCE, CtlTextProc,
                                         uintptr_t(TextEncode(ACT_MOTD_TEXT_ANNOUNCE)), u"Announce");
    if (!FrameIsValid(id)) return;
    FrameSetTextStyle(announce, kAnnounceTextStyle);
    FrameCreate(id, kListStyles, ACT_MOTD_CHILD_LIST, UiCtlViewProc, 0, u"List");
    if (!FrameIsValid(id)) return;
    // Starts invisible; Reload fades the panel in once there is something to read.
    FrameSetOpacity(id, 0);
    // Both registrations come before the first Reload. That one returns early while the greeting
    // is pending, and the posted notice then runs it again.
    FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
    FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
    Reload();
    // The 2 is the number of rows in kFormControls and has to change with that table.
    FrameRegisterForm(id, kForm, kFormWidth, kFormHeight, 2, kFormControls);
    FrameSetForm(id, kForm);
  }

  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
    FrameUnregisterMessage(m_frameId, FRAME_MSG_POSTED_DATA);
  }

  void OnGetInsets(FrameMsgInsets* insets) override {
    *insets = {kPanelInset, kPanelInset, kPanelInset, kPanelInset};
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    // The shift binds tighter than the &, so this tests the bit of the background layer. The
    // border is added again only when that layer is invalid.
    if (!(msg->invalid & 1u << FRAME_LAYER_BACKGROUND)) return;
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(ACT_MOTD_ART_BORDER, path);
    FrameContentAddArtBorderThirds(m_frameId, msg->frameRect, path, kBorderArt, kArtTexOp, 0,
                                   FRAME_LAYER_BACKGROUND, nullptr);
  }

  // The language is part of the section mask, so a change can alter which entries appear, not just
  // their wording.
  void OnLanguageChange(const FrameMsgLanguage*) override { Reload(); }

  void OnPostedData(const FrameMsgPostedData* msg) override {
    // The greeting supplies the territory for the mask, and the data file supplies the sections;
    // either can arrive after the panel was created.
    if (msg->words[0] == GC_NOTICE_GREETING || msg->words[0] == GC_NOTICE_DATA_FILE)
      Reload();
  }

 private:
  void Reload();
  void AddSections(FrameId list, uint32_t mask);
  void Add(FrameId list, const ActMotdEntryParam& param);

  // The code of the next list item, counted across all three sources and reset when the list is
  // replaced, so codes stay unique within one list.
  int32_t m_nextCode = 0;
};

void MotdPanel::Add(FrameId list, const ActMotdEntryParam& param) {
  ActMotdEntryParam p = param;
  // Overrides the caller's value: the first entry of the list opens, whichever source it came
  // from, and the rest start collapsed.
  p.expanded = CtlFrameListIsEmpty(list) ? 1 : 0;
  CtlFrameListAddItem(list, 0, m_nextCode++, ActMotdEntryProc, uintptr_t(&p));
}

void MotdPanel::AddSections(FrameId list, uint32_t mask) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(ACT_MOTD_FILE, path);
  HProfile profile = ProfileCreate();
  if (ProfileAddFile(profile, path)) {
    ProfileParsePending(profile);
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar* section = ProfileSectionEnumNext(sections)) {
      // StrCmpI gives 0 on equality, so this skips the section of that name in any letter case.
      if (!StrCmpI(section, u"ChatFilter")) continue;
      uint32_t exact = 0, partial = 0;
      wchar unknown[ACT_MOTD_TOKEN_MAX + 1];
      // A missing key reads as empty text, which parses to 0 and sets no condition. Parsing stops
      // at the first failure, so unknown holds the token that caused it, and just this section is
      // dropped.
      if (!ActMotdParseTokens(ProfileGetString(profile, section, u"exact", u""), &exact, unknown) ||
          !ActMotdParseTokens(ProfileGetString(profile, section, u"partial", u""), &partial,
                              unknown)) {
        LogMsg(2, u"Unknown flag token '%s' in MotD file", unknown);
        continue;
      }
      // "exact" needs all its bits in the mask, "partial" at least one. With the mask 0x40001,
      // exact 0x40001 passes and 0x40003 fails, while partial 0x3 passes through its lowest bit.
      if ((exact & mask) != exact) continue;
      if (partial && !(partial & mask)) continue;
      // These strings come from the profile, so the entry has to be created before the profile is
      // closed below.
      const ActMotdEntryParam p{ProfileGetString(profile, section, u"header", u""),
                                ProfileGetString(profile, section, u"text", u""),
                                ACT_MOTD_TEXT_NONE, ACT_MOTD_TEXT_NONE, 0};
      Add(list, p);
      // Leaves the loop rather than the function, so that both handles are still closed.
      if (!FrameIsValid(list)) break;
    }
    HandleClose(sections);
  }
  HandleClose(profile);
}

void MotdPanel::Reload() {
  const FrameId id = m_frameId;
  // 1. Fade out while the list is rebuilt.
  FrameFadeOpacity(id, 1, 0, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
  // 2. The server territory: nothing shows before it is known.
  uint32_t greeting = NET_PENDING;
  // Leaves the panel faded out; the greeting notice calls Reload again.
  if (GcApiGetGreeting(&greeting) != 0 || greeting == NET_PENDING) return;
  const uint32_t mask = ActMotdGetMask(int32_t(greeting), TextGetLanguage());
  // 3. An empty list.
  const FrameId list = FrameGetChild(id, ACT_MOTD_CHILD_LIST);
  if (!list) return;
  // Puts a fresh, empty frame list in the view, so entries of an earlier run do not stay beside
  // the new ones.
  CtlViewSetContent(list, 0, CtlFrameListProc, 0);
  m_nextCode = 0;
  // 4. The file's sections (a missing or unreadable file adds none).
  AddSections(list, mask);
  // Adding items can end with the panel or the list destroyed, and neither id may be used after
  // that.
  if (!FrameIsValid(id) || !FrameIsValid(list)) return;
  // 5. The dated announcements.
  const uint64_t now = Now();
  // One place for each table row, so no running announcement is cut off.
  uint32_t dated[std::size(kDated)][2];
  const unsigned running = ActMotdGetDated(now, dated, unsigned(std::size(kDated)));
  for (unsigned i = 0; i < running; ++i)
    Add(list, {u"...", u"...", dated[i][0], dated[i][1], 0});
  // 6. The weekly rotations.
  const int64_t minutes = ConstMinutesOfFileTime(now);
  uint32_t rotation[2];
  // A rotation value without a row in the table adds no entry.
  if (ActMotdGetRotationEntryA(ConstGetWeeklyRotationAAt(minutes), rotation))
    Add(list, {u"...", u"...", rotation[0], rotation[1], 0});
  if (ActMotdGetRotationEntryB(ConstGetWeeklyRotationBAt(minutes), rotation))
    Add(list, {u"...", u"...", rotation[0], rotation[1], 0});
  // 7. Fade in when there is something to show.
  if (CtlFrameListIsEmpty(list)) return;
  FrameFadeOpacity(id, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
}

}  // namespace

// Language bits occupy 0 to 15 and territory bits start at 16: territory 2 with language 6 gives
// 0x40000 | 0x40 = 0x40040. A territory of -1 counts as 0. A value outside its range sets no bit,
// so a section that demands one of those bits is not shown.
uint32_t ActMotdGetMask(int32_t serverTerritory, uint32_t language) {
  if (serverTerritory == -1) serverTerritory = 0;
  uint32_t mask = 0;
  if (serverTerritory >= 0 && serverTerritory <= 6) mask |= 0x10000u << serverTerritory;
  if (language < 16) mask |= 1u << language;
  return mask;
}

// Splits the text at spaces and tabs and combines the tokens' values. Null or blank text succeeds
// with 0. On failure unknown receives the offending token and *bits keeps the values before it, so
// callers should use the bits on success only. The unknown buffer must hold ACT_MOTD_TOKEN_MAX + 1
// characters.
bool ActMotdParseTokens(const wchar* text, uint32_t* bits, wchar* unknown) {
  ASSERT(bits);
  ASSERT(unknown);
  *bits = 0;
  unknown[0] = 0;
  if (!text) return true;
  const CTokenTable& tokens = LangGetFlagTokens();
  const wchar* c = text;
  for (;;) {
    while (*c == u' ' || *c == u'\t') ++c;
    if (!*c) return true;
    const wchar* start = c;
    while (*c && *c != u' ' && *c != u'\t') ++c;
    const size_t length = size_t(c - start);
    // A terminated copy, so that matching cannot run on into the next token.
    wchar token[ACT_MOTD_TOKEN_MAX + 1];
    const size_t kept = std::min<size_t>(length, ACT_MOTD_TOKEN_MAX);
    std::copy(start, start + kept, token);
    token[kept] = 0;
    const wchar* cursor = token;
    uint32_t value = 0;
    // A token that was cut to fit is refused without a look-up, since its shortened form could
    // match by accident.
    if (length > ACT_MOTD_TOKEN_MAX || !tokens.MatchPrefix(&cursor, &value)) {
      std::copy(token, token + kept + 1, unknown);
      return false;
    }
    *bits |= value;
  }
}

// Returns how many pairs were written, at most count. Both ends are exclusive: at the exact start
// hour an announcement is not yet running. A time that cannot be converted gives none.
unsigned ActMotdGetDated(uint64_t fileTime, uint32_t (*out)[2], unsigned count) {
  OsTimeDesc now{};
  if (!OsFileTimeToDesc(fileTime, &now)) return 0;
  unsigned found = 0;
  for (const Dated& d : kDated) {
    const uint64_t start = FileTimeOf(now.year, d.startMonth, d.startDay, d.startHour);
    const uint64_t end =
        FileTimeOf(now.year + (d.endNextYear ? 1 : 0), d.endMonth, d.endDay, d.endHour);
    if (!start || !end || !(start < fileTime && fileTime < end)) continue;
    if (found < count) {
      out[found][0] = d.header;
      out[found][1] = d.body;
    }
    // Counts matches beyond the buffer too; the min below brings the result back to what was
    // written.
    ++found;
  }
  return std::min(found, count);
}

bool ActMotdGetRotationEntryA(uint32_t value, uint32_t out[2]) {
  return FindRotation(kRotationA, value, out);
}
bool ActMotdGetRotationEntryB(uint32_t value, uint32_t out[2]) {
  return FindRotation(kRotationB, value, out);
}

// Null restores the system time. An open panel takes the new clock into account at its next
// Reload.
void ActMotdSetClockForTest(ActMotdClock clock) { s_clock = clock; }

uintptr_t ActMotdProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<MotdPanel>(hdr, param, reply);
}

// The procedure MotdPanel::Add gives to each list item; its create parameter points to an
// ActMotdEntryParam.
uintptr_t ActMotdEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<MotdEntry>(hdr, param, reply);
}
