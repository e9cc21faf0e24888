// The character information pane.
#include "krz/ui/char/uichinfo.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictlinstance.h"

namespace {

// Looks up a character by name, unpacks its stored summary and presents it as a stack of text
// lines. Creation and the show message both end in Show, which fills the children, hides those
// that don't apply, stores the values the query messages return and asks for a new layout. Layout
// and measuring then walk the same child order and skip hidden children, so the stack closes up
// around them. When no usable summary is found, only the name and an error line remain.
constexpr uint32_t kStyleText = 0x300;
constexpr int32_t kTextStyleName = 8;
constexpr float kMargin = 15;
constexpr float kMinWidth = 256, kMinHeight = 140;
constexpr unsigned kSexSlot = 6, kProfessionSlot = 3;
// Texts.
constexpr uint32_t kTextMale = 10, kTextFemale = 11;  // the gendered wording
constexpr uint32_t kTextName = 8, kTextNoProfession = 3, kTextLocation = 455,
                   kTextRolePlay = 456, kTextPvp = 457, kTextLevel = 458, kTextInvalid = 460,
                   kTextGuildHall = 511, kTextTwoProfessions = 767;
// The map record's name text (word 29).
constexpr unsigned kMapNameByte = 4 * 29;
// Children in their creation and stacking order.
constexpr int32_t kOrder[] = {UI_CH_INFO_CHILD_NAME,     UI_CH_INFO_CHILD_PROFESSIONS,
                              UI_CH_INFO_CHILD_KIND,     UI_CH_INFO_CHILD_CHAPTER,
                              UI_CH_INFO_CHILD_LEVEL,    UI_CH_INFO_CHILD_LOCATION,
                              UI_CH_INFO_CHILD_INVALID};

// Keeps only the name, chapter, professions and flags of the last Show; the summary itself is a
// local there, so later queries are answered from these fields.
class UiChInfo : public UiCtlInstance {
 public:
  // The children must exist before Show, which finds them by code. createParam points at the name
  // pointer, not at the characters.
  void OnCreate(const uintptr_t* createParam) override {
    for (int32_t code : kOrder)
      FrameCreate(m_frameId, code == UI_CH_INFO_CHILD_INVALID ? 0 : kStyleText, code, CtlTextProc,
                  0, nullptr);
    FrameSetTextStyle(Child(UI_CH_INFO_CHILD_NAME), kTextStyleName);
    Show(reinterpret_cast<const wchar*>(*createParam));
  }

  void Show(const wchar* name) {
    // Clearing all 21 elements and passing 20 as the copy's bound keeps the last one zero. A null
    // name leaves the buffer empty, which counts as not found below.
    memset(m_name, 0, sizeof(m_name));
    if (name) StrCopy(m_name, name, 20);
    GcCharacter record;
    GcApiFindCharacter(m_name, &record);
    // The record's name must equal the requested one: a name not on the
    // account shows as a summary that does not read.
    wchar recordName[21] = {};
    // The zeroed buffer gives the comparison an end even if the record's field is full and has no
    // terminator. This needs the field to hold at most 20 characters.
    memcpy(recordName, record.name, sizeof(record.name));
    const bool found = m_name[0] && !StrCmp(recordName, m_name);
    UiChSummary summary;
    bool converted = false;
    // The order of the tests matters: the byte count is checked against the array before Unpack is
    // given it, and nothing is unpacked for a name that wasn't found.
    const bool unpacked = found && record.summaryBytes <= sizeof(record.summary) &&
                          summary.Unpack(record.summaryBytes, record.summary, &converted);
    // A summary that unpacked but had to be converted is still shown as invalid.
    const bool valid = unpacked && !converted;
    // Decoded before the validity check because the invalid line is gendered too. Any slot value
    // other than 1 selects the female wording.
    const uint32_t gender =
        CharCliAppearanceDecodeSlot(kSexSlot, summary.appearance) == 1 ? kTextMale : kTextFemale;

    CtlTextSetCodedText(Child(UI_CH_INFO_CHILD_NAME),
                        TextEncodeParams(kTextName, TEXT_PARAM_LITERAL_1, m_name, 0));
    for (int32_t code : {UI_CH_INFO_CHILD_CHAPTER, UI_CH_INFO_CHILD_LEVEL,
                         UI_CH_INFO_CHILD_LOCATION, UI_CH_INFO_CHILD_PROFESSIONS,
                         UI_CH_INFO_CHILD_KIND})
      FrameShow(Child(code), valid);
    FrameShow(Child(UI_CH_INFO_CHILD_INVALID), !valid);

    // Resets the stored values as well, so queries don't return those of the character shown
    // before: the chapter becomes -1, both professions 11 and all flags 0.
    if (!valid) {
      m_chapter = -1;
      m_primary = m_secondary = UI_CH_INFO_PROFESSION_NONE;
      m_flags = 0;
      CtlTextSetCodedText(Child(UI_CH_INFO_CHILD_INVALID),
                          TextAppend(TextEncode(kTextInvalid), gender));
      Relayout();
      return;
    }
    m_chapter = int32_t(summary.chapter);
    // Both professions are stored as read, even outside the table; only the displayed text below
    // treats such values as none.
    m_primary = CharCliAppearanceDecodeSlot(kProfessionSlot, summary.appearance);
    m_secondary = summary.secondaryProfession;
    // The query messages read these bits by position: PvP is bit 0 and valid is bit 1, so a valid
    // PvP character without the stats flag stores 3.
    m_flags = (summary.pvp ? uint32_t(UI_CH_INFO_FLAG_PVP) : 0u) | UI_CH_INFO_FLAG_VALID |
              (summary.statsFlag ? uint32_t(UI_CH_INFO_FLAG_STATS) : 0u);

    // The location: a guild hall, else the map's name; a map outside the map
    // table has none.
    uint32_t location = 0;
    // A guild hall takes precedence over the map id.
    if (summary.HasGuildHall()) {
      location = kTextGuildHall;
    } else if (summary.mapId && summary.mapId < CONST_MISSION_MAPS) {
      // The range check above protects this table access. The text id sits at byte 4 * 29 = 116 of
      // the record and is copied out bytewise; a map holding 9001 there shows text 9001 as its
      // location.
      const uint8_t* map = ConstMissionGetClientData(summary.mapId);
      memcpy(&location, map + kMapNameByte, 4);
    }
    // With no location the text is cleared rather than skipped, since the pane is reused and would
    // otherwise keep the previous character's map.
    const FrameId where = Child(UI_CH_INFO_CHILD_LOCATION);
    if (location)
      CtlTextSetCodedText(where, TextEncodeParams(kTextLocation, TEXT_PARAM_SEGMENT_1,
                                                  TextEncode(location), 0));
    else
      CtlTextSetText(where, u"");

    const FrameId chapter = Child(UI_CH_INFO_CHILD_CHAPTER);
    // Hides the chapter line that was shown above for every valid summary. m_chapter keeps its
    // value, and the next role-play character gets the line back through that same loop.
    if (summary.pvp) {
      CtlTextSetCodedText(Child(UI_CH_INFO_CHILD_KIND), TextAppend(TextEncode(kTextPvp), gender));
      FrameShow(chapter, 0);
    } else {
      CtlTextSetCodedText(Child(UI_CH_INFO_CHILD_KIND),
                          TextAppend(TextEncode(kTextRolePlay), gender));
      // A chapter outside 1..5 names nothing.
      if (summary.chapter >= 1 && summary.chapter < CONST_CHAPTERS)
        CtlTextSetCodedText(
            chapter, TextAppend(TextEncode(ConstChapterGetInfoNameId(summary.chapter)), gender));
      else
        CtlTextSetText(chapter, u"");
    }
    CtlTextSetCodedText(Child(UI_CH_INFO_CHILD_LEVEL),
                        TextAppend(TextEncodeParams(kTextLevel, TEXT_PARAM_NUMBER_1,
                                                    summary.level, 0),
                                   gender));

    // Professions: a value outside the table is none.
    const uint32_t primary = m_primary < CONST_CHAR_PROFESSIONS ? m_primary : 0;
    const uint32_t secondary = m_secondary < CONST_CHAR_PROFESSIONS ? m_secondary : 0;
    // A secondary profession selects the two-name text. Professions 3 and 5 give text 767 with
    // both names, 4 and 0 give the name of 4 alone, and 11 and 12 both become 0 and give text 3.
    const wchar* professions;
    if (secondary)
      professions = TextEncodeParams(
          kTextTwoProfessions, TEXT_PARAM_SEGMENT_1,
          TextEncode(ConstCharGetProfessionNameId(primary)), TEXT_PARAM_SEGMENT_1 + 1,
          TextEncode(ConstCharGetProfessionNameId(secondary)), 0);
    else if (primary)
      professions = TextEncode(ConstCharGetProfessionNameId(primary));
    else
      professions = TextEncode(kTextNoProfession);
    CtlTextSetCodedText(Child(UI_CH_INFO_CHILD_PROFESSIONS), TextAppend(professions, gender));
    Relayout();
  }

  // Stacks the visible children from the top down inside the margin, with half a font height
  // between them. Hidden ones are skipped before the gap is taken, so they leave no hole.
  void OnResized(const FrameMsgRemeasured* msg) override {
    if (msg->clientWidth <= 0 || msg->clientHeight <= 0) return;
    FrameRect r{kMargin, kMargin, msg->clientWidth - kMargin, msg->clientHeight - kMargin};
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    bool first = true;
    for (int32_t code : kOrder) {
      const FrameId child = Child(code);
      if (!child || !FrameIsVisible(child)) continue;
      if (!first) FrameMarginsShrink(gap, FRAME_MARGINS_TOP, &r);
      first = false;
      // The advance flag moves the top of r past the child just placed, which is what puts the
      // next one below it.
      FrameSetMargins(child, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y, &r,
                      nullptr);
    }
  }

  // Must keep the same order, gap and skipping as OnResized, or the reported height won't fit the
  // stack. The children are measured in a 10000 square rather than the offered size. A used height
  // of 100 becomes 100 + 30 = 130 and is raised to 140; 120 gives 150.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    FrameRect r{0, 0, 10000, 10000};
    Vec2 used{};
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    bool first = true;
    for (int32_t code : kOrder) {
      const FrameId child = Child(code);
      if (!child || !FrameIsVisible(child)) continue;
      if (!first) FrameMarginsAdvance(gap, FRAME_MARGINS_TOP, &r, &used);
      first = false;
      FrameMarginsMeasure(child, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y,
                          &r, &used, nullptr);
    }
    *msg->result = {std::max(used.x + kMargin, kMinWidth),
                    std::max(used.y + 2 * kMargin, kMinHeight)};
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)result;
    // Relies on the message ids being consecutive, with the show message last. Anything outside
    // the range is reported as not handled.
    if (hdr->msgId < UI_CH_INFO_MSG_GET_CHAPTER || hdr->msgId > UI_CH_INFO_MSG_SHOW) return false;
    auto* self = UiCtlInstanceGet<UiChInfo>(hdr);
    if (hdr->msgId == UI_CH_INFO_MSG_SHOW) {
      self->Show(static_cast<const wchar*>(param));
      return true;
    }
    // Checked only after the show message has returned, since that one takes no reply.
    ASSERTMSG(reply, "reply");
    switch (hdr->msgId) {
      case UI_CH_INFO_MSG_GET_CHAPTER: *static_cast<int32_t*>(reply) = self->m_chapter; break;
      case UI_CH_INFO_MSG_GET_PVP: *static_cast<uint32_t*>(reply) = self->m_flags & 1; break;
      case UI_CH_INFO_MSG_GET_PRIMARY: *static_cast<uint32_t*>(reply) = self->m_primary; break;
      case UI_CH_INFO_MSG_GET_SECONDARY: *static_cast<uint32_t*>(reply) = self->m_secondary; break;
      // Only the valid query can get here, because the range check and the cases above use up the
      // other ids. It returns bit 1 of the flags.
      default: *static_cast<uint32_t*>(reply) = (self->m_flags >> 1) & 1; break;
    }
    return true;
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  // Needed after each Show, as new texts and hidden lines change the height of the stack.
  void Relayout() { FrameUpdateLayout(m_frameId); }

  wchar m_name[21] = {};
  int32_t m_chapter = -1;
  uint32_t m_flags = 0;
  uint32_t m_primary = UI_CH_INFO_PROFESSION_NONE;
  uint32_t m_secondary = UI_CH_INFO_PROFESSION_NONE;
};

}  // namespace

uintptr_t UiChInfoFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiChInfo>(hdr, param, reply);
}
