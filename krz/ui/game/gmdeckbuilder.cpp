// The deck builder (see gmdeckbuilder.h): the window, its attribute,
// description and deck panels and the deck panel's view toggle.
#include "krz/ui/game/gmdeckbuilder.h"

#include <algorithm>
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldivider.h"
#include "krz/ui/controls/uictlframeborder.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/attributes/attributelist.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/controls/skilllist.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmposseroster.h"
#include "krz/ui/game/gmskbar.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/templates/templatesstoragemenu.h"

namespace {

// IsOutpost compares MissionCliGetMap with this value. Dragging out of the list, dropping skills
// off the bar and changing the profession all depend on that test.
constexpr uint32_t kMapOutpost = 0;
// FillProfessions uses this as the primary profession when the window has no agent.
constexpr uint32_t kProfessionNone = 11;
// Notices of the character client the panels follow.
constexpr uint32_t kNoticeProfessions = 0x1000004D, kNoticeHeroChanged = 0x1000004E;
// Both records begin with the agent, which AttribPanel compares with its own before redrawing the
// header.
constexpr uint32_t kNoticeAttribPoints = 0x1000002E, kNoticeAttribTotal = 0x1000002F;
// A kNoticeSkillGained record begins with the skill, not with an agent, so the deck panel applies
// it on the strength of showing the controlled character.
constexpr uint32_t kNoticeSkillBar = 0x10000030, kNoticeSkillGained = 0x10000051;
// A kNoticeBarLoaded record begins with the agent whose bar was loaded.
constexpr uint32_t kNoticeBarLoaded = 0x1000005E, kNoticeSkillsOwned = 0x1000005F;
constexpr uint32_t kNoticeSkillLost = 0x10000060, kNoticeSkillDescriptions = 0x10000065;
constexpr uint32_t kNoticeHeroSkillGained = 0x100000C1, kNoticeHeroSkills = 0x100000C2;
// Substitution by linked skills: map flag and map type.
constexpr uint32_t kMapFlagLinked = 0x40000, kMapTypeLinked = 4;
// Hero lists leave out these skill flags (and title-track skills).
constexpr uint32_t kHeroExcludedFlags = SKILLFLAG_PVP_LIMITED | SKILLFLAG_PVP_BARRED;
// A sealed deck of this many skills or more lists every profession's skill.
constexpr uint32_t kSealedDeckLarge = 1001;
// The sealed deck's count the server's seed notice sets.
constexpr uint32_t kSealedSeedCount = 20;
// Children's styles and the skill list's.
constexpr uint32_t kBarStyles = SKILL_BAR_STYLE_SINGLE_ROW | SKILL_BAR_STYLE_ALWAYS_TIP | 0x100;
constexpr uint32_t kListStyles = 0x1100;
constexpr uint32_t kCaptionColor = 0xFFFFEAB8, kCaptionEffects = 16;
constexpr int32_t kCaptionTextStyle = 8;
constexpr uint32_t kNoteStyles = 0x100;
// The description panel's text look: grey, the skill's name in the label colour.
constexpr const char16_t* kSlotOpen = u"<c=#B0B0B0>";
constexpr const char16_t* kLabelOpen = u"<c=@Label>";
constexpr const char16_t* kClose = u"</c>";
// The view toggle: 64 x 12, four 64 x 16 images stacked in the art.
constexpr float kToggleWidth = 64, kToggleHeight = 12;
constexpr ImgDims kToggleImage{64, 16}, kToggleArt{64, 64};
constexpr uint32_t kToggleImages = 4;
// Margins of the attribute panel: the header at the top across, the list below.
constexpr uint32_t kHeaderMargins = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y;
constexpr uint32_t kListMargins = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y;

// The tests' query of the deck panel's sealed-deck parameters.
constexpr uint32_t kMsgGetSealedForTest = 0x7000;

// For messages that carry the number itself in the pointer argument, such as message 70 and the
// sealed seed notice. Use FirstWord where the argument is the address of a record.
uint32_t Value(const void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }
// A null record reads as 0. Handlers that compare the result with their agent first check that the
// agent is nonzero, so a null record cannot match a panel without an agent.
uint32_t FirstWord(const void* param) { return param ? *static_cast<const uint32_t*>(param) : 0; }
// Skips frame 0, so callers may pass the result of FrameGetChild directly. The reply is dropped;
// queries call FrameSendMessage themselves.
void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  if (frame) FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}
bool IsOutpost() { return MissionCliGetMap() == kMapOutpost; }

bool IsHero(uint32_t agent) { return agent && CharCliHeroFindByAgent(agent); }
// The hero record's flag word (0 for an agent without one).
uint32_t HeroFlags(uint32_t agent) {
  // Two lookups are needed: the agent gives the active hero, whose hero id gives the data record.
  // A miss at either step yields 0.
  const CharHeroActive* active = agent ? CharCliHeroFindByAgent(agent) : nullptr;
  const CharHeroData* data = active ? CharCliHeroGetData(active->hero) : nullptr;
  return data ? data->flags : 0;
}

// The agent's word in the game UI context: 0 for the controlled character,
// 1..7 for the first seven heroes; false for any other agent.
bool ScrollWordIndex(uint32_t agent, unsigned* slot) {
  // Agent 0 is refused before the comparison below, so it cannot match a controlled agent that is
  // itself 0 and claim word 0.
  if (!agent) return false;
  if (agent == CharCliAgentGetControlled()) {
    *slot = 0;
    return true;
  }
  unsigned index = 0, n = 0;
  while (const CharHeroActive* hero = CharCliHeroEnum(&index)) {
    // n is raised before the test, so the first hero gets word 1 and word 0 stays with the
    // controlled character. With eight words the eighth hero makes n 8 and ends the loop, which
    // keeps the index inside the context's array.
    if (++n >= GM_CONTEXT_DECK_BUILDER_WORDS) break;
    if (hero->agent == agent) {
      *slot = n;
      return true;
    }
  }
  return false;
}

std::u16string AgentName(uint32_t agent) {
  const wchar* name = agent ? CharCliAgentGetName(agent) : nullptr;
  // A missing name, or one that is not valid coded text, becomes the "none" text, so the result
  // can be put into another coded string. The caller gets its own copy.
  return name && TextValidateCoded(name) ? std::u16string(name) : std::u16string(TextEncode(DECK_TEXT_NONE));
}

// Coded text between two literal runs of markup, as one coded string.
std::u16string Wrap(const char16_t* open, const wchar* coded, const char16_t* close) {
  // The markup goes in as a parameter of a literal text code, because plain characters cannot
  // simply be joined to coded text. The result is copied into a string before the local buffer is
  // destroyed.
  TextBuffer buffer;
  TextEncodeIntoParams(&buffer, GM_SKILL_TEXT_LITERAL, 7, open, 0);
  TextAppendCodedInto(&buffer, coded);
  TextAppendIntoParams(&buffer, GM_SKILL_TEXT_LITERAL, 7, close, 0);
  return buffer.Ptr();
}

// Skill record reads.
const uint8_t* SkillRecord(uint32_t skill) { return ConstSkillGetData(skill); }
// Neither this nor SkillProfession checks the id. Callers must first make sure that it is below
// CONST_SKILLS.
uint32_t SkillFlags(uint32_t skill) { return LoadU32(SkillRecord(skill) + CONST_SKILL_FLAGS_BYTE); }
uint32_t SkillProfession(uint32_t skill) { return SkillRecord(skill)[CONST_SKILL_PROFESSION_BYTE]; }

// The listed form of a skill: its linked skill where the map substitutes.
uint32_t Substitute(uint32_t skill) {
  // Ids without a record, 0 included, come back unchanged instead of being looked up.
  if (!skill || skill >= CONST_SKILLS) return skill;
  // Either condition is enough to turn substitution on: the map flag or the map type.
  if (!(MissionCliGetMapFlags() & kMapFlagLinked) && MissionCliGetMapType() != kMapTypeLinked) return skill;
  const uint32_t linked = LoadU32(SkillRecord(skill) + CONST_SKILL_LINKED_BYTE);
  // The link is followed if it names a real skill and the skill itself does not carry
  // SKILLFLAG_USE_LINKED. If skill 100 links to 200, the list shows 200; with the flag set on 100
  // it shows 100.
  if (linked != CONST_SKILL_LINKED_NONE && linked < CONST_SKILLS && !(SkillFlags(skill) & SKILLFLAG_USE_LINKED))
    return linked;
  return skill;
}

// The create parameter: 0 (the key action, the level progress), or the game
// view's word holding the address of the notice's record {agent}.
uint32_t CreateAgent(const uintptr_t* createParam) {
  // There are three steps of indirection: the create parameter holds the address of a word, that
  // word holds the address of the record, and the record begins with the agent. Each address is
  // tested before it is followed, and an empty one gives agent 0.
  if (!createParam || !*createParam) return 0;
  const auto* word = reinterpret_cast<const uintptr_t*>(*createParam);
  return *word ? *reinterpret_cast<const uint32_t*>(*word) : 0;
}

// Bit 70, for example, is bit 6 of word 2. The word index is tested first, so a bit past the end
// of a short array reads as clear.
bool BitSet(const CBitArray& bits, uint32_t bit) {
  return bit / 32 < bits.Words() && (bits.Word(bit / 32) >> (bit % 32)) & 1u;
}

// ---------------------------------------------------------------- the view toggle

class Toggle : public UiCtlInstance {
 public:
  // The toggle keeps no state of its own for the view. It reads the preference when it paints and
  // registers for preference changes, so it also follows a change made elsewhere, such as a click
  // in the slot list.
  void OnCreate(const uintptr_t*) override {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(DECK_TOGGLE_ART, path);
    m_images = FrameImageListCreateFromArt(2, 7, 18, kToggleImage, kToggleArt, path, kToggleImages);
    FrameRegisterMessage(m_frameId, PREF_MSG_FLAG);
  }
  // The image list belongs to this instance and is released with it.
  void OnDestroy() override { HandleCloseSafe(m_images); }
  void OnPaint(const FrameMsgPaint* paint) override {
    // m_images may be null, in which case nothing is drawn.
    if (!(paint->invalid & 1u) || !m_images) return;
    // The view picks the pair and the mouse picks the image within it: list view gives 0, or 1
    // under the mouse, and description view gives 2, or 3 under the mouse. This must stay in step
    // with the order of the four images in the art.
    const uint32_t image = (PrefGetFlag(DECK_PREF_LIST_VIEW) ? 0u : 2u) + (FrameIsMouseOver(m_frameId) ? 1u : 0u);
    FrameContentAddImage(m_frameId, paint->clientRect, m_images, image, 0, nullptr);
  }
  void OnMouseDown(const FrameMsgMouse* msg) override {
    if (msg->button != FRAME_MOUSE_BUTTON_LEFT) return;
    // Only the preference is written here. The repaint and the deck panel's change of children
    // both come from their PREF_MSG_FLAG handlers.
    PrefSetFlag(DECK_PREF_LIST_VIEW, PrefGetFlag(DECK_PREF_LIST_VIEW) ? 0 : 1);
  }
  // OnPaint picks the image by whether the mouse is over the frame, so the picture is out of date
  // as soon as hovering changes.
  void OnMouseHover(uintptr_t) override { FrameInvalidate(m_frameId); }
  void OnMeasure(const FrameMsgMeasure* msg) override {
    msg->result->x = kToggleWidth;
    msg->result->y = kToggleHeight;
  }
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
    *result = 0;
    // This handler works from hdr->frameId alone, so it needs no instance. Other messages are left
    // unclaimed.
    if (hdr->msgId != PREF_MSG_FLAG) return false;
    const auto* notice = static_cast<const PrefNotice*>(param);
    if (notice && notice->pref == DECK_PREF_LIST_VIEW) FrameInvalidate(hdr->frameId);
    return true;
  }

 private:
  HFrameImageList m_images = nullptr;
};

// ---------------------------------------------------------------- attribute panel

class AttribPanel : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  // No agent is known yet, so the header first shows the "none" text. The owner sends message 70
  // afterwards to set the agent.
  void OnCreate(const uintptr_t*) override {
    FrameCreate(m_frameId, 0, DECK_ATTRIB_CHILD_LIST, AttributeListProc, 0, u"Attributes");
    const FrameId header = FrameCreate(m_frameId, 0, DECK_ATTRIB_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
    // The header is told its state here because the notice branch in OnFrameMsg runs only on a
    // later change of the preference.
    Send(header, UI_CTL_GROUPHEADER_MSG_SET_OPEN, PrefGetFlag(DECK_PREF_ATTRIBUTES_OPEN) ? 1 : 0);
    for (uint32_t notice : {kNoticeAttribPoints, kNoticeAttribTotal, PREF_MSG_FLAG})
      FrameRegisterMessage(m_frameId, notice);
    ShowList();
    UpdateHeader();
  }
  // The click is stored as a preference and nothing else happens here. The PREF_MSG_FLAG branch
  // then sets the header and the list together, so both follow the stored value.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->childCode == DECK_ATTRIB_CHILD_HEADER && rec->code == UI_CTL_GROUPHEADER_NOTIFY_TOGGLED)
      PrefSetFlag(DECK_PREF_ATTRIBUTES_OPEN, rec->value1 ? 1 : 0);
  }
  void OnResized(const FrameMsgRemeasured* msg) override {
    // Both margin calls work on the same rectangle: the header takes its strip off the top and the
    // list gets what is left, so the header must come first.
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    if (const FrameId header = FrameGetChild(m_frameId, DECK_ATTRIB_CHILD_HEADER))
      FrameSetMargins(header, kHeaderMargins, &r, nullptr);
    const FrameId list = FrameGetChild(m_frameId, DECK_ATTRIB_CHILD_LIST);
    // A closed list is not placed. ShowList asks for a new layout after changing its visibility,
    // which brings a list that has just opened through here.
    if (list && FrameIsVisible(list)) FrameSetMargins(list, kListMargins | FRAME_MARGINS_FILL_WIDTH, &r, nullptr);
  }

 private:
  void ShowList() {
    FrameShow(FrameGetChild(m_frameId, DECK_ATTRIB_CHILD_LIST), PrefGetFlag(DECK_PREF_ATTRIBUTES_OPEN) ? 1 : 0);
    FrameUpdateLayout(m_frameId);
  }
  void UpdateHeader() {
    // An agent the server gave no attribute record reads as none.
    const bool known = m_agent && AttribHasState(m_agent);
    // The points are clamped at 0 before the cast, since a negative count such as -2 would
    // otherwise turn into 4294967294 in the text.
    const wchar* text = known ? TextEncodeParams(DECK_TEXT_ATTRIBUTE_POINTS, 1,
                                                   uint32_t(std::max(0, CharCliAgentGetAttributePoints(m_agent))),
                                                   2, CharCliAgentGetAttributePointsTotal(m_agent), 0)
                                : TextEncode(DECK_TEXT_NONE);
    FrameSendMessage(FrameGetChild(m_frameId, DECK_ATTRIB_CHILD_HEADER), UI_CTL_GROUPHEADER_MSG_SET_NAME,
                     const_cast<wchar*>(text), nullptr);
  }
  uint32_t m_agent = 0;
};

bool AttribPanel::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  // Messages below FRAME_MSG_EX are left unclaimed, so that the virtual handlers such as OnCreate
  // and OnResized can have them.
  if (hdr->msgId < FRAME_MSG_EX) return false;
  // The frame's parameter word may be empty, meaning that there is no instance. The message is
  // then claimed and dropped.
  AttribPanel* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<AttribPanel>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    // The window uses this same message number to give the agent to each of its panels. The value
    // is the agent itself, and 0 clears the panel.
    case 70:
      s->m_agent = Value(param);
      // The attribute list keeps its own agent and has to be told separately from the header text.
      Send(FrameGetChild(s->m_frameId, DECK_ATTRIB_CHILD_LIST), ATTRIBUTE_LIST_MSG_AGENT, s->m_agent);
      s->UpdateHeader();
      break;
    case kNoticeAttribPoints:
    case kNoticeAttribTotal:
      // Notices about other agents, such as heroes that are not shown, are ignored.
      if (s->m_agent && FirstWord(param) == s->m_agent) s->UpdateHeader();
      break;
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // The header is set again as well as the list, so a change that did not start with a click
      // on the header still leaves the two in agreement.
      if (notice && notice->pref == DECK_PREF_ATTRIBUTES_OPEN) {
        Send(FrameGetChild(s->m_frameId, DECK_ATTRIB_CHILD_HEADER), UI_CTL_GROUPHEADER_MSG_SET_OPEN,
             PrefGetFlag(DECK_PREF_ATTRIBUTES_OPEN) ? 1 : 0);
        s->ShowList();
      }
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- description panel

class SlotList : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnCreate(const uintptr_t*) override {
    // The slot number is added to a first code for images and another for texts. Rows, Refresh and
    // OnChildNotify find the children by the same sum.
    for (int32_t slot = 0; slot < int32_t(CHAR_SKILL_BAR_SLOTS); ++slot) {
      FrameCreate(m_frameId, 0, DECK_SLOTS_CHILD_IMAGE_FIRST + slot, SkillImageProc, 0, nullptr);
      FrameCreate(m_frameId, 0, DECK_SLOTS_CHILD_TEXT_FIRST + slot, CtlTextMlProc, 0, nullptr);
    }
    for (uint32_t notice : {kNoticeSkillBar, kNoticeBarLoaded, kNoticeSkillDescriptions, PREF_MSG_FLAG})
      FrameRegisterMessage(m_frameId, notice);
    Refresh();
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    // The range test limits this to the slot texts, so the images' notices pass by. Setting the
    // preference makes the deck panel swap this list for the skill list.
    if (rec->code == 7 && rec->value1 == 1 && rec->childCode >= DECK_SLOTS_CHILD_TEXT_FIRST &&
        rec->childCode < DECK_SLOTS_CHILD_TEXT_FIRST + int32_t(CHAR_SKILL_BAR_SLOTS))
      PrefSetFlag(DECK_PREF_LIST_VIEW, 1);
  }
  void OnMeasure(const FrameMsgMeasure* msg) override {
    msg->result->x = msg->width;
    // The width is taken as offered and the height follows from it, because the descriptions wrap:
    // a narrower panel gives taller rows.
    msg->result->y = Rows(msg->width, false);
  }
  void OnResized(const FrameMsgRemeasured* msg) override { Rows(msg->clientWidth, true); }

 private:
  // Lays the rows out from the top (or only measures them): a square icon of
  // three font heights + 4, the text beside it inset by a quarter font height;
  // each row as high as the taller of the two. Returns the total height.
  float Rows(float width, bool place) {
    // With a font height of 12 the icon is 40 square and the inset 3, so a width of 200 leaves 157
    // for the text. A text 30 high gives a row of 40, and one 52 high gives a row of 52.
    const float font = FrameGetFontHeight(m_frameId);
    const float icon = 3 * font + 4, inset = font / 4;
    float total = 0;
    Vec2 position{}, size{}, parent{};
    uint32_t placement = 0;
    FrameGetGeometry(m_frameId, &position, &size, &parent, &placement);
    // Rows are placed by counting down from the frame's full height. When only measuring, no
    // position is used and the top does not matter.
    const float top = place ? size.y : 0;
    for (int32_t slot = 0; slot < int32_t(CHAR_SKILL_BAR_SLOTS); ++slot) {
      const FrameId image = FrameGetChild(m_frameId, DECK_SLOTS_CHILD_IMAGE_FIRST + slot);
      const FrameId text = FrameGetChild(m_frameId, DECK_SLOTS_CHILD_TEXT_FIRST + slot);
      // A panel narrower than the icon and inset would give a negative width, so it stops at 0.
      const float textWidth = std::max(0.0f, width - icon - inset);
      const float textHeight = text ? FrameCalcSize(text, {textWidth, FRAME_SIZE_UNLIMITED}).y : 0;
      const float row = std::max(icon, textHeight);
      if (place) {
        // y is the lower edge of the row, as positions grow upwards. In a frame 400 high a first
        // row of 52 has y = 348; an icon of 40 then sits at 360 and reaches 400, so icon and text
        // both line up with the top of the row.
        const float y = top - total - row;
        if (image) FrameSetRect(image, {0, y + row - icon}, {icon, icon});
        if (text) FrameSetRect(text, {icon + inset, y + row - textHeight}, {textWidth, textHeight});
      }
      total += row;
    }
    return total;
  }

  // Rebuilds the slots from the agent's current bar. Nothing is cached between calls, so a handler
  // that sees a relevant change only has to call this again.
  void Refresh() {
    const bool chapter5 = MissionCliIsChapterFiveMap();
    for (int32_t slot = int32_t(CHAR_SKILL_BAR_SLOTS) - 1; slot >= 0; --slot) {
      // Both stay 0 if there is no agent, which makes the slot read as empty.
      uint32_t skill = 0, copy = 0;
      if (m_agent) CharCliSkillBarGetSlot(m_agent, uint32_t(slot), &skill, &copy);
      // An id outside the table is treated as an empty slot, because the record reads below do not
      // check it.
      if (skill >= CONST_SKILLS) skill = 0;
      const FrameId image = FrameGetChild(m_frameId, DECK_SLOTS_CHILD_IMAGE_FIRST + slot);
      Send(image, SKILL_IMAGE_MSG_AGENT, m_agent);
      Send(image, SKILL_IMAGE_MSG_SKILL, skill);
      std::u16string body;
      if (!skill) {
        body = TextEncode(chapter5 ? DECK_TEXT_SLOT_EMPTY_CHAPTER5 : DECK_TEXT_SLOT_EMPTY);
      } else {
        const std::u16string name =
            Wrap(kLabelOpen, TextEncode(LoadU32(SkillRecord(skill) + CONST_SKILL_NAME_BYTE)), kClose);
        // With an agent the description is written for that agent's rank in the skill, so the same
        // skill may read differently for two agents.
        const std::u16string description =
            m_agent ? GmSkillGetDescriptionAtRank(skill, GmSkillGetRank(skill, m_agent))
                    : GmSkillGetMaxRankDescription(skill);
        // The name already carries its own colour markup when it goes in as a parameter. The grey
        // put around the whole body below therefore applies to the rest of the text.
        body = TextEncodeParams(DECK_TEXT_SLOT_SKILL, 10, name.c_str(), 11, description.c_str(), 0);
      }
      const std::u16string text = Wrap(kSlotOpen, body.c_str(), kClose);
      FrameSendMessage(FrameGetChild(m_frameId, DECK_SLOTS_CHILD_TEXT_FIRST + slot), CTL_TEXTML_MSG_SET_CODED_TEXT,
                       const_cast<wchar*>(text.c_str()), nullptr);
    }
    // New texts can change the row heights, so the layout is redone, once after the loop and not
    // for each slot.
    FrameUpdateLayout(m_frameId);
  }
  uint32_t m_agent = 0;
};

bool SlotList::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId < FRAME_MSG_EX) return false;
  SlotList* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<SlotList>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    case 70:
      s->m_agent = Value(param);
      s->Refresh();
      break;
    // These two notices are not checked for their agent; the slots are rebuilt whichever agent
    // they concern.
    case kNoticeSkillBar:
    case kNoticeSkillDescriptions:
      s->Refresh();
      break;
    case kNoticeBarLoaded:
      if (s->m_agent && FirstWord(param) == s->m_agent) s->Refresh();
      break;
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // The descriptions are stored in the children as finished text, so a change of the concise
      // preference needs them fetched again.
      if (notice && notice->pref == DECK_PREF_CONCISE) s->Refresh();
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- deck panel

class DeckPanel : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnCreate(const uintptr_t*) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;

  // A seed of 0 means that there is no sealed deck, and Fill then lists the controlled character's
  // inventory. OnCreate loads this on a sealed-deck map, and the two sealed-deck notices can
  // replace it later.
  GmDeckSealed m_sealed{};

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  // Must be the way to change m_agent, since it saves the old agent's scroll position first and
  // passes the new agent to the children.
  void SetAgent(uint32_t agent);
  void Fill();
  void AddSkill(uint32_t skill);
  void UpdateEmptyNote();
  void ApplyView();
  void SaveScroll();
  void PlaceNotes();

  uint32_t m_agent = 0;
};

void DeckPanel::OnCreate(const uintptr_t*) {
  const FrameId toggle = FrameCreate(m_frameId, 0, DECK_PANEL_CHILD_TOGGLE, GmDeckBuilderToggleProc, 0, nullptr);
  FrameSetLayer(toggle, 1);
  // The view is given the address of this local, so the structure is valid only until OnCreate
  // returns. The slot list becomes the view's page, which SetAgent later asks the view for.
  CtlViewFrameParams content{0, GmDeckBuilderSlotListProc, 0};
  FrameCreate(m_frameId, 0, DECK_PANEL_CHILD_VIEW, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
  FrameCreate(m_frameId, kBarStyles, DECK_PANEL_CHILD_BAR, GmSkBarProc, 0, nullptr);
  const FrameId list = FrameCreate(m_frameId, kListStyles, DECK_PANEL_CHILD_LIST, SkillListProc, 0, nullptr);
  Send(list, SKILL_LIST_MSG_MODE_B, 1);
  // The sealed deck's parameters of a sealed-deck map.
  if (ConstSealedDeckIsMap(MissionCliGetMapId())) {
    m_sealed.seed = PrefGetValue(DECK_PREF_SEED);
    // The stored count is limited before use, so an oversized preference cannot ask for a larger
    // deck than DECK_SEALED_COUNT_MAX.
    m_sealed.count = std::min(PrefGetValue(DECK_PREF_COUNT), DECK_SEALED_COUNT_MAX);
    for (unsigned i = 0; i < CONST_SEALED_DECK_SWITCHES; ++i)
      m_sealed.switches[i] = PrefGetFlag(DECK_PREF_SWITCH_FIRST + i) ? 1 : 0;
  }
  // The seed can be nonzero here only if the block above loaded it, so the chat line is limited to
  // sealed-deck maps.
  if (m_sealed.seed) CommCliPrintMessage(DECK_CHAT_CHANNEL, TextEncode(DECK_TEXT_SEALED_DECK));
  // m_agent is still 0, so this clears the list and settles the empty note. The skills come with
  // message 70.
  Fill();
  PlaceNotes();
  // Fill has already applied the view, but PlaceNotes may have created the map note since then.
  // Without this second call that note would stay visible in the description view.
  ApplyView();
  for (uint32_t notice : {kNoticeHeroChanged, kNoticeSkillGained, kNoticeBarLoaded, kNoticeSkillsOwned,
                          kNoticeSkillLost, kNoticeHeroSkillGained, kNoticeHeroSkills, PREF_MSG_FLAG,
                          uint32_t(DECK_NOTICE_SEALED_SEED), uint32_t(DECK_NOTICE_SEALED_SET)})
    FrameRegisterMessage(m_frameId, notice);
}

// Note 5 outside outposts: 78941 on a chapter-5 map, else 43669.
void DeckPanel::PlaceNotes() {
  const FrameId note = Child(DECK_PANEL_CHILD_NOTE_MAP);
  // An outpost has no map note, so one left over is removed. Elsewhere an existing note is kept,
  // so repeated calls do not add a second.
  if (IsOutpost()) {
    if (note) FrameDestroy(note);
    return;
  }
  if (note) return;
  const FrameId made = FrameCreate(m_frameId, kNoteStyles, DECK_PANEL_CHILD_NOTE_MAP, CtlTextMlProc, 0, nullptr);
  FrameAddClass(made, UiCtlTipProc, 0);
  const wchar* text = TextEncode(MissionCliIsChapterFiveMap() ? DECK_TEXT_NOTE_CHAPTER5 : DECK_TEXT_NOTE_GAME_MAP);
  FrameSendMessage(made, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<wchar*>(text), nullptr);
}

// Must run while m_agent is still the agent whose skills are in the list, or the position would be
// filed under the wrong word.
void DeckPanel::SaveScroll() {
  unsigned slot = 0;
  const FrameId list = Child(DECK_PANEL_CHILD_LIST);
  // Agents without a word in the context, such as an eighth hero, are skipped, and their position
  // is not remembered.
  if (!list || !ScrollWordIndex(m_agent, &slot)) return;
  SkillListSelection selection{};
  FrameSendMessage(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
  GmContextGet()->deckBuilder[slot] = selection.scroll;
}

void DeckPanel::SetAgent(uint32_t agent) {
  // This comes before the assignment because SaveScroll files the position under m_agent.
  SaveScroll();
  m_agent = agent;
  if (const FrameId view = Child(DECK_PANEL_CHILD_VIEW)) {
    FrameId page = 0;
    // The slot list is a page inside the view and not a direct child of this panel, so its frame
    // has to be asked for before the agent can be sent to it.
    FrameSendMessage(view, CTL_VIEW_MSG_GET_PAGE_FRAME, nullptr, &page);
    if (page) Send(page, 70, agent);
  }
  Send(Child(DECK_PANEL_CHILD_BAR), GM_SKBAR_MSG_SET_AGENT, agent);
  const FrameId list = Child(DECK_PANEL_CHILD_LIST);
  Send(list, SKILL_LIST_MSG_AGENT, agent);
  // The string is kept in a local so that the pointer stays valid while the caption is being
  // built.
  const std::u16string name = AgentName(agent);
  const wchar* caption = TextEncodeParams(DECK_TEXT_LIST_CAPTION, 10, name.c_str(), 0);
  FrameSendMessage(list, SKILL_LIST_MSG_CAPTION, const_cast<wchar*>(caption), nullptr);
  // Comes last, once the list knows its agent: it refills the list and then restores the new
  // agent's scroll position.
  Fill();
}

// Entries added here go through Substitute first. The chapter-five branch of Fill skips this
// method because it shows the bar's skills unchanged.
void DeckPanel::AddSkill(uint32_t skill) {
  SkillListEntry entry{Substitute(skill), 0};
  FrameSendMessage(Child(DECK_PANEL_CHILD_LIST), SKILL_LIST_MSG_ADD, &entry, nullptr);
}

// Rebuilds the list from the one source that fits the agent and map. The order of the branches
// matters: a chapter-five map overrides the others, and a sealed deck has to be tested before the
// plain inventory because both belong to the controlled character. An agent that fits no branch
// gets an empty list.
void DeckPanel::Fill() {
  const FrameId list = Child(DECK_PANEL_CHILD_LIST);
  if (!list) return;
  Send(list, SKILL_LIST_MSG_CLEAR, 0);
  const uint32_t agent = m_agent;
  const uint32_t controlled = CharCliAgentGetControlled();
  if (!agent) {
    // Nothing listed.
  } else if (MissionCliIsChapterFiveMap()) {
    // The bar's own skills, as they are.
    for (int32_t slot = int32_t(CHAR_SKILL_BAR_SLOTS) - 1; slot >= 0; --slot) {
      uint32_t skill = 0, copy = 0;
      CharCliSkillBarGetSlot(agent, uint32_t(slot), &skill, &copy);
      // Empty slots and ids outside the table add no entry.
      if (!skill || skill >= CONST_SKILLS) continue;
      SkillListEntry entry{skill, 0};
      FrameSendMessage(list, SKILL_LIST_MSG_ADD, &entry, nullptr);
    }
  } else if (agent == controlled && m_sealed.seed) {
    bool switches[CONST_SEALED_DECK_SWITCHES];
    // The parameters hold the switches as 32-bit words, while the deck builder function takes an
    // array of bool, so they are converted one by one.
    for (unsigned i = 0; i < CONST_SEALED_DECK_SWITCHES; ++i) switches[i] = m_sealed.switches[i] != 0;
    TArray<uint32_t> deck;
    // The count is limited once more here, just before it decides the size of the deck.
    ConstSealedDeckBuild(&deck, m_sealed.seed, std::min(m_sealed.count, DECK_SEALED_COUNT_MAX), switches,
                         CONST_CHAR_PROFESSIONS, 0);
    const uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
    const uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
    const bool narrow = !m_sealed.showAll || deck.m_count >= kSealedDeckLarge;
    for (unsigned i = 0; i < deck.m_count; ++i) {
      const uint32_t skill = deck.m_data[i];
      if (!skill || skill >= CONST_SKILLS) continue;
      const uint32_t profession = SkillProfession(skill);
      const bool elite = (SkillFlags(skill) & SKILLFLAG_ELITE) != 0;
      // While narrow holds, skills of profession 0 and of the primary profession stay. Those of
      // the secondary profession stay unless they are elite, and other professions' skills are
      // dropped.
      if (narrow && profession && profession != primary && (profession != secondary || elite)) continue;
      AddSkill(skill);
    }
  } else if (agent == controlled) {
    unsigned index = 0;
    uint32_t skill = 0, copies = 0;
    while (CharCliSkillInventoryEnum(&index, &skill, &copies)) {
      if (!skill || skill >= CONST_SKILLS) continue;
      // Each copy gets its own entry, so a skill held three times is listed three times.
      for (uint32_t c = 0; c < copies; ++c) AddSkill(skill);
    }
  } else if (IsHero(agent)) {
    // A hero has no inventory of its own in this list. It is offered what the account has
    // unlocked, cut down by the tests below.
    const CBitArray& unlocked = AccountCliSkillUnlockGetBits();
    const uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
    const uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
    // Starts at 1 because 0 stands for no skill.
    for (uint32_t skill = 1; skill < CONST_SKILLS; ++skill) {
      if (!BitSet(unlocked, skill)) continue;
      const uint32_t profession = SkillProfession(skill);
      // Skills of profession 0 pass for any hero. Unlike in the sealed deck, elite skills of the
      // secondary profession are kept.
      if (profession && profession != primary && profession != secondary) continue;
      if (SkillRecord(skill)[CONST_SKILL_TITLE_BYTE] != CONST_SKILL_TITLE_NONE) continue;
      if (SkillFlags(skill) & kHeroExcludedFlags) continue;
      AddSkill(skill);
    }
  }
  // 6. The empty note, the view, and the agent's scroll word.
  UpdateEmptyNote();
  unsigned slot = 0;
  // The position is restored after the entries are in, as there is nothing to scroll in a list
  // that has just been cleared. Fill does not save the position itself, so this is the one
  // SaveScroll last stored.
  if (ScrollWordIndex(agent, &slot)) Send(list, SKILL_LIST_MSG_RESTORE, GmContextGet()->deckBuilder[slot]);
}

// Note 4 while the list reports itself empty; then the view again.
void DeckPanel::UpdateEmptyNote() {
  const FrameId list = Child(DECK_PANEL_CHILD_LIST);
  // The answer comes back as the return value of the message, not through the reply pointer.
  const bool empty = FrameSendMessage(list, SKILL_LIST_MSG_IS_EMPTY, nullptr, nullptr) != 0;
  const FrameId note = Child(DECK_PANEL_CHILD_NOTE_EMPTY);
  // The note is created only if it is missing and destroyed only if it is there, so this may be
  // called after each change of the list.
  if (empty && !note) {
    const FrameId made =
        FrameCreate(m_frameId, kNoteStyles, DECK_PANEL_CHILD_NOTE_EMPTY, CtlTextMlProc, 0, nullptr);
    FrameAddClass(made, UiCtlTipProc, 0);
    FrameSendMessage(made, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<wchar*>(TextEncode(DECK_TEXT_NOTE_EMPTY)),
                     nullptr);
  } else if (!empty && note) {
    FrameDestroy(note);
  }
  // The presence of the note decides whether the list is shown, and a newly made note must be
  // hidden in the description view.
  ApplyView();
}

// Sets the visibility of the children from the preference and the existence of the notes. It has
// no state of its own, so it can be called again whenever one of these changes.
void DeckPanel::ApplyView() {
  const bool listView = PrefGetFlag(DECK_PREF_LIST_VIEW) != 0;
  const bool noteEmpty = Child(DECK_PANEL_CHILD_NOTE_EMPTY) != 0;
  FrameShow(Child(DECK_PANEL_CHILD_VIEW), listView ? 0 : 1);
  // The notes exist only at times, so each child is looked up before it is shown or hidden.
  for (int32_t code : {DECK_PANEL_CHILD_BAR, DECK_PANEL_CHILD_NOTE_MAP, DECK_PANEL_CHILD_NOTE_EMPTY})
    if (const FrameId child = Child(code)) FrameShow(child, listView ? 1 : 0);
  // The list gives way to the empty note, which OnResized puts in the same rectangle.
  FrameShow(Child(DECK_PANEL_CHILD_LIST), listView && !noteEmpty ? 1 : 0);
  FrameShow(Child(DECK_PANEL_CHILD_TOGGLE), 1);
  // Showing and hiding children changes what needs room, so the layout is redone.
  FrameUpdateLayout(m_frameId);
}

void DeckPanel::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode != DECK_PANEL_CHILD_LIST) return;
  switch (rec->code) {
    // The last chance to read the position when the panel closes: the list is still there to
    // answer the query, and it will be gone afterwards.
    case FRAME_NOTIFY_DESTROYING:
      SaveScroll();
      break;
    case SKILL_LIST_NOTIFY_DRAG_IMAGE:
      // value1 is the address of the list's size variable. It is passed on as the reply pointer,
      // so the bar writes its icon size there directly and the dragged image matches the slots.
      if (rec->value1) FrameSendMessage(Child(DECK_PANEL_CHILD_BAR), GM_SKBAR_MSG_GET_ICON_SIZE, nullptr,
                                        reinterpret_cast<Vec2*>(rec->value1));
      break;
    default:
      break;
  }
}

void DeckPanel::OnResized(const FrameMsgRemeasured* msg) {
  using P = FrameMarginsParams;
  // This rectangle is the space still free. The calls below cut pieces off it, so their order is
  // the order of the layout.
  FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
  // The toggle at the top right.
  if (const FrameId toggle = Child(DECK_PANEL_CHILD_TOGGLE)) {
    // The flags say that width and height are given here, so the toggle gets its fixed 64 x 12.
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, kToggleWidth, kToggleHeight, 0, 0, 0, 0};
    FrameSetMargins(toggle, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_ADVANCE_Y, &r, &p);
  }
  // The description view fills the rest.
  if (const FrameId view = Child(DECK_PANEL_CHILD_VIEW)) {
    // The view gets a copy, because the list-view children below have to start from the same space
    // under the toggle. The two groups are not shown together.
    FrameRect all = r;
    FrameSetMargins(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &all, nullptr);
  }
  // List view: the bar along the top, the map note at the bottom, the list or
  // the empty note between.
  if (const FrameId bar = Child(DECK_PANEL_CHILD_BAR)) {
    FrameSetMargins(bar, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r, nullptr);
    // Leaves a gap of 4 units under the bar.
    FrameMarginsShrink(4, FRAME_MARGINS_TOP, &r);
  }
  // The map note takes its strip off the bottom before the list is placed; otherwise the list
  // would cover it.
  if (const FrameId note = Child(DECK_PANEL_CHILD_NOTE_MAP))
    FrameSetMargins(note, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &r, nullptr);
  for (int32_t code : {DECK_PANEL_CHILD_LIST, DECK_PANEL_CHILD_NOTE_EMPTY})
    if (const FrameId child = Child(code)) {
      // The list and the empty note each get a fresh copy and so end up in the same rectangle,
      // where ApplyView shows one of them.
      FrameRect fill = r;
      FrameSetMargins(child, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &fill, nullptr);
    }
}

bool DeckPanel::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  // Handled before the FRAME_MSG_EX test because the answer has to go into the message result.
  // Other notices return false and are left to OnChildNotify.
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    // The list asks whether an entry may be dragged: in an outpost only.
    const auto* rec = static_cast<const FrameNotifyRecord*>(param);
    if (!rec || rec->childCode != DECK_PANEL_CHILD_LIST || rec->code != SKILL_LIST_NOTIFY_DRAG_ASK) return false;
    *result = IsOutpost() ? 1 : 0;
    return true;
  }
  if (hdr->msgId < FRAME_MSG_EX) return false;
  DeckPanel* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<DeckPanel>(hdr) : nullptr;
  if (!s) return true;
  const uint32_t agent = s->m_agent;
  // True while the panel shows the controlled character. The inventory notices name no agent to
  // compare, so this decides whether they matter.
  const bool own = agent && agent == CharCliAgentGetControlled();
  switch (hdr->msgId) {
    case 70:
      s->SetAgent(Value(param));
      break;
    case kMsgGetSealedForTest:
      // A null reply is accepted. The result of 1 tells GmDeckBuilderGetSealedForTest that a live
      // deck panel answered.
      if (reply) *static_cast<GmDeckSealed*>(reply) = s->m_sealed;
      *result = 1;
      break;
    case kNoticeHeroChanged:
      if (IsHero(agent) && FirstWord(param) == agent) s->Fill();
      break;
    case kNoticeSkillGained:
      // On a chapter-five map the list mirrors the bar, so a gained skill is not added to it.
      if (own && !MissionCliIsChapterFiveMap()) {
        const uint32_t skill = FirstWord(param);
        if (skill && skill < CONST_SKILLS) {
          // The entry is appended without a refill, which leaves the rest of the list alone. The
          // empty note has to be checked afterwards because this may be the first entry.
          s->AddSkill(skill);
          s->UpdateEmptyNote();
        }
      }
      break;
    case kNoticeSkillLost:
      if (own) {
        Send(s->Child(DECK_PANEL_CHILD_LIST), SKILL_LIST_MSG_REMOVE, FirstWord(param));
        // Taking out the last entry has to bring up the empty note.
        s->UpdateEmptyNote();
      }
      break;
    case kNoticeBarLoaded:
      // Only on a chapter-five map does the list come from the bar. Elsewhere a newly loaded bar
      // does not change which skills are listed.
      if (agent && FirstWord(param) == agent && MissionCliIsChapterFiveMap()) s->Fill();
      break;
    case kNoticeSkillsOwned:
      if (own) s->Fill();
      break;
    case kNoticeHeroSkillGained:
      if (IsHero(agent)) {
        const uint32_t skill = FirstWord(param);
        if (skill && skill < CONST_SKILLS) {
          s->AddSkill(skill);
          s->UpdateEmptyNote();
        }
      }
      break;
    case kNoticeHeroSkills:
      if (IsHero(agent)) s->Fill();
      break;
    case DECK_NOTICE_SEALED_SEED:
      // The seed is the argument itself and not a record. A seed of 0 ends the sealed deck, and
      // the refill then uses the inventory.
      s->m_sealed.seed = Value(param);
      s->m_sealed.count = kSealedSeedCount;
      // The loop takes the switches by reference, so the stored values are changed. showAll is not
      // touched and keeps its earlier value.
      for (uint32_t& on : s->m_sealed.switches) on = 1;
      s->Fill();
      break;
    case DECK_NOTICE_SEALED_SET:
      if (param) {
        // The whole parameter set is replaced, then the count is limited as in OnCreate, since the
        // sender's value is not checked elsewhere on the way in.
        s->m_sealed = *static_cast<const GmDeckSealed*>(param);
        s->m_sealed.count = std::min(s->m_sealed.count, DECK_SEALED_COUNT_MAX);
        s->Fill();
      }
      break;
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // Switching the view only shows and hides children. The list keeps its entries, so no refill
      // is needed.
      if (notice && notice->pref == DECK_PREF_LIST_VIEW) s->ApplyView();
      break;
    }
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------- the window

class DeckBuilder : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
  void OnCreate(const uintptr_t* createParam) override;
  // Broadcasts agent 0 to undo the broadcast of SetAgent, so that listeners do not go on treating
  // an agent as being edited after the window has closed.
  void OnDestroy() override {
    uint32_t none = 0;
    FrameBroadcast(GM_SKBAR_NOTICE_DECK_AGENT, &none, nullptr);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;

  // The agent being edited, 0 for none. It is also the answer to GM_SKBAR_NOTICE_QUERY_DECK.
  uint32_t m_agent = 0;

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void SetAgent(uint32_t agent);
  void FillProfessions();
};

// The order counts: the children are made first, hidden where the map calls for it, then the
// picker settles the agent, and SetAgent passes it to the finished children. The notices are
// registered last.
void DeckBuilder::OnCreate(const uintptr_t* createParam) {
  const FrameId self = m_frameId;
  FrameSetMouseFlags(self, FRAME_MOUSE_FLAG_DROP, 0);
  const FrameId attributes = FrameCreate(self, 0, DECK_CHILD_ATTRIBUTES, GmDeckBuilderAttribPanelProc, 0, nullptr);
  FrameAddClass(attributes, UiCtlFrameBorderProc, 0);
  FrameCreate(self, 0, DECK_CHILD_PROFESSIONS, UiCtlDropListProc, 0, nullptr);
  FrameCreate(self, 0, DECK_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
  const FrameId caption = FrameCreate(self, 0, DECK_CHILD_CAPTION, CtlTextProc, 0, nullptr);
  CtlTextSetColor(caption, &kCaptionColor);
  CtlTextSetEffectFlags(caption, kCaptionEffects);
  FrameSetTextStyle(caption, kCaptionTextStyle);
  CtlTextSetCodedText(caption, TextEncode(DECK_TEXT_CAPTION));
  const FrameId picker = FrameCreate(self, 0, DECK_CHILD_PICKER, GmPosseRosterProc, 0, nullptr);
  FrameCreate(self, 0, DECK_CHILD_DECK, GmDeckBuilderDeckProc, 0, nullptr);
  const FrameId storage = FrameCreate(self, 0, DECK_CHILD_STORAGE, TemplatesStorageMenuProc, 0, nullptr);
  Send(storage, TEMPLATES_STORAGE_MSG_INIT, 0);
  // Hiding comes before SetAgent and the layout because both test visibility: the title names the
  // agent only beside a visible picker, and hidden parts take up no room.
  if (MissionCliIsChapterFiveMap())
    for (int32_t code : {0, 1, 2, 3, 4, 6}) FrameShow(Child(code), 0);
  // The picker takes the create agent and may choose another.
  const uint32_t wanted = CreateAgent(createParam);
  // Without one (the key action) the picker keeps its shared selection.
  if (wanted) Send(picker, GM_POSSE_ROSTER_MSG_SELECT, wanted);
  // Starts as the wanted agent, so the value still holds if there is no picker or it writes no
  // reply.
  uint32_t chosen = wanted;
  if (picker) FrameSendMessage(picker, GM_POSSE_ROSTER_MSG_GET_SELECTED, nullptr, &chosen);
  // A picker that reports 0 does not clear an agent that was asked for. With neither, the window
  // opens without an agent.
  SetAgent(chosen ? chosen : wanted);
  // The preference is cleared only if the attribute panel is really on show, so opening the window
  // with the panel hidden leaves it as it was.
  if (FrameIsVisible(attributes)) PrefSetFlag(DECK_PREF_ATTRIBUTES_SEEN, 0);
  for (uint32_t notice : {kNoticeProfessions, kNoticeHeroChanged, uint32_t(GM_SKBAR_NOTICE_QUERY_DECK)})
    FrameRegisterMessage(self, notice);
}

// Runs on creation and on each choice in the picker. It stores the agent, passes it to the panels
// and the storage menu, then refreshes the profession list and title and tells the rest of the UI.
void DeckBuilder::SetAgent(uint32_t agent) {
  m_agent = agent;
  for (int32_t code : {DECK_CHILD_ATTRIBUTES, DECK_CHILD_DECK, DECK_CHILD_STORAGE}) Send(Child(code), 70, agent);
  FillProfessions();
  const uint32_t titleId = MissionCliIsChapterFiveMap() ? DECK_TEXT_TITLE_CHAPTER5 : DECK_TEXT_TITLE;
  const FrameId picker = Child(DECK_CHILD_PICKER);
  if (picker && FrameIsVisible(picker) && agent) {
    // Title and name are copied into strings of their own before both are used as parameters of
    // one text.
    const std::u16string title = TextEncode(titleId);
    const std::u16string name = AgentName(agent);
    FrameSetTitle(m_frameId, TextEncodeParams(DECK_TEXT_TITLE_AGENT, 10, title.c_str(), 11, name.c_str(), 0));
  } else {
    FrameSetTitle(m_frameId, TextEncode(titleId));
  }
  // The listeners get the address of a local, so the value must be read during the broadcast.
  FrameBroadcast(GM_SKBAR_NOTICE_DECK_AGENT, &agent, nullptr);
}

// Offers the professions the agent may take as secondary, each shown together with the primary
// one. An item's position differs from its profession number because some are left out, so the
// number is stored as the item's data.
void DeckBuilder::FillProfessions() {
  const FrameId list = Child(DECK_CHILD_PROFESSIONS);
  if (!list) return;
  CtlDropListClear(list);
  const uint32_t agent = m_agent;
  const uint32_t primary = agent ? CharCliAgentGetPrimaryProfession(agent) : kProfessionNone;
  const uint32_t secondary = agent ? CharCliAgentGetSecondaryProfession(agent) : 0;
  const bool hero = IsHero(agent);
  // A hero may switch to any profession, so all bits are set. Another agent is limited to the ones
  // it has opened, and no agent opens none.
  const uint32_t open = hero ? ~0u : (agent ? CharCliAgentGetSecondaryBits(agent) : 0);
  const bool hasPrimary = primary < CONST_CHAR_PROFESSIONS && primary != 0;
  const std::u16string primaryName =
      hasPrimary ? std::u16string(TextEncode(ConstCharGetProfessionNameId(primary)))
                 : std::u16string(TextEncode(DECK_TEXT_NONE));
  for (uint32_t p = 0; p < CONST_CHAR_PROFESSIONS; ++p) {
    // The current secondary is kept even if its bit is clear. With primary 1, secondary 3 and bits
    // 3 and 5 open, the list holds 3 and 5; with no secondary it holds 0, 3 and 5.
    if (p != secondary && !(p != 0 && p != primary && ((open >> p) & 1u))) continue;
    std::u16string entry;
    if (p == 0) {
      // Entry 0 means no secondary profession, so it shows the primary name alone. It appears only
      // while the agent has no secondary.
      entry = primaryName;
    } else {
      const std::u16string name = TextEncode(ConstCharGetProfessionNameId(p));
      entry = TextEncodeParams(DECK_TEXT_PROFESSION_PAIR, 10, primaryName.c_str(), 11, name.c_str(), 0);
    }
    // Heroes get a suffix on each entry, and which one depends on whether the hero record's flag
    // word is nonzero.
    if (hero) entry = TextConcatCoded(entry.c_str(),
                                      TextEncode(HeroFlags(agent) ? DECK_TEXT_HERO_SUFFIX : DECK_TEXT_HERO_SUFFIX_UNFLAGGED));
    CtlDropListAddItem(list, entry.c_str(), p);
  }
  const uint32_t count = CtlDropListGetCount(list);
  // Searches by item data because positions are not profession numbers. Counting down with i-- > 0
  // also copes with an empty list, where an unsigned count - 1 would wrap around.
  for (uint32_t i = count; i-- > 0;)
    if (CtlDropListGetItemData(list, i) == secondary) {
      CtlDropListSelect(list, int32_t(i));
      break;
    }
  // Outside an outpost, or with a single entry, the list only displays the current professions.
  FrameEnable(list, IsOutpost() && count > 1 ? 1 : 0);
}

void DeckBuilder::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode == DECK_CHILD_PICKER && rec->code == GM_POSSE_ROSTER_NOTIFY_SELECTED) {
    SetAgent(uint32_t(rec->value1));
  } else if (rec->childCode == DECK_CHILD_PROFESSIONS && rec->code == CTL_DROPLIST_NOTIFY_SELECTED) {
    // The selection is read from the list itself. CTL_DROPLIST_INDEX_NULL, meaning nothing
    // selected, and a window without an agent send no request.
    const int32_t selected = CtlDropListGetSelection(rec->childId);
    if (m_agent && selected != CTL_DROPLIST_INDEX_NULL)
      CharCliSendProfessionChange(m_agent, CtlDropListGetItemData(rec->childId, uint32_t(selected)));
  }
}

void DeckBuilder::OnResized(const FrameMsgRemeasured* msg) {
  using P = FrameMarginsParams;
  // The free space: the top row is cut off first, then the left column, and the deck panel gets
  // the remainder.
  FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
  const float font = FrameGetFontHeight(m_frameId);
  // The top row: the picker at the left, the storage menu at the right.
  float row = 0;
  if (const FrameId picker = Child(DECK_CHILD_PICKER); picker && FrameIsVisible(picker)) {
    P p{};
    FrameSetMargins(picker, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &r, &p);
    // The picker chooses its own size, and the height it took sets the least height of the row.
    row = p.outHeight;
  }
  if (const FrameId storage = Child(DECK_CHILD_STORAGE); storage && FrameIsVisible(storage)) {
    // With a font height of 12 the menu is 48 wide. It is 16 high without a picker, or 30 high
    // beside a picker of 30.
    P p{P::INPUT_WIDTH | P::INPUT_HEIGHT, 4 * font, std::max(row, font + 4), 0, 0, 0, 0};
    FrameSetMargins(storage, FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT, &r, &p);
    row = std::max(row, p.outHeight);
  }
  // Neither call above advances the rectangle, so picker and menu share one row. The row and a gap
  // of 4 units are taken off here in one step, and not at all if both are hidden.
  if (row > 0) FrameMarginsShrink(row + 4, FRAME_MARGINS_TOP, &r);
  // The left column: the caption, the profession list, the divider and the
  // attribute panel; the deck panel fills the rest.
  if (const FrameId attributes = Child(DECK_CHILD_ATTRIBUTES); attributes && FrameIsVisible(attributes)) {
    // A third of the window but at most 220: a width of 600 gives 200, and a width of 900 gives
    // 220.
    const float column = std::min(msg->clientWidth / 3, 220.0f);
    // The column is laid out in a rectangle of its own, so stacking its parts does not eat into
    // the deck panel's height.
    FrameRect left{r.x0, r.y0, r.x0 + column, r.y1};
    for (int32_t code : {DECK_CHILD_CAPTION, DECK_CHILD_PROFESSIONS, DECK_CHILD_DIVIDER}) {
      const FrameId child = Child(code);
      if (!child) continue;
      // The drop list one line high with its frame, the divider 4 units.
      const float height = code == DECK_CHILD_DIVIDER ? 4 : font + 8;
      // The caption passes no input flag, so the height given here does not apply to it and it
      // keeps its own.
      P p{code == DECK_CHILD_CAPTION ? 0u : uint32_t(P::INPUT_HEIGHT), 0, height, 0, 0, 0, 0};
      FrameSetMargins(child, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y, &left, &p);
    }
    // Comes after the three parts above so that the attribute panel fills what they leave of the
    // column.
    FrameSetMargins(attributes, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &left, nullptr);
    // Done only when the attribute panel is visible. Otherwise the deck panel takes the full
    // width.
    FrameMarginsShrink(column + 4, FRAME_MARGINS_LEFT, &r);
  }
  if (const FrameId deck = Child(DECK_CHILD_DECK))
    FrameSetMargins(deck, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &r, nullptr);
}

bool DeckBuilder::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId == FRAME_MSG_DRAG_OVER) {
    // A skill dragged from a bar slot comes off the bar when dropped here, in
    // an outpost only.
    const auto* drag = static_cast<const FrameMsgDrag*>(param);
    // Bar slots are numbered from 0 to CHAR_SKILL_BAR_SLOTS - 1, so a hotKey equal to the count
    // marks a drag that did not start on the bar. Such a drag is not accepted, as there is nothing
    // to take off.
    if (drag && drag->kind == MOUSE_OP_DRAG_SKILL && drag->data && drag->resultPtr && IsOutpost() &&
        static_cast<const SkillDragData*>(drag->data)->hotKey != CHAR_SKILL_BAR_SLOTS) {
      *drag->resultPtr = SKILL_DROP_REMOVE;
      return true;
    }
    return false;
  }
  if (hdr->msgId < FRAME_MSG_EX) return false;
  DeckBuilder* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<DeckBuilder>(hdr) : nullptr;
  if (!s) return true;
  switch (hdr->msgId) {
    case kNoticeProfessions:
    case kNoticeHeroChanged:
      // A hero change matters here too, because the entries carry a suffix taken from the hero's
      // flags.
      if (s->m_agent && FirstWord(param) == s->m_agent) s->FillProfessions();
      break;
    case GM_SKBAR_NOTICE_QUERY_DECK:
      // Sent directly by GmDeckBuilderGetAgent. Without a reply pointer there is nowhere to put
      // the answer, so nothing is written.
      if (reply) *static_cast<uint32_t*>(reply) = s->m_agent;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// Besides running the window, this address serves as its class: GmDeckBuilderGetAgent uses it to
// recognise a deck builder frame.
uintptr_t GmDeckBuilderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<DeckBuilder>(hdr, param, reply);
}
uintptr_t GmDeckBuilderAttribPanelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<AttribPanel>(hdr, param, reply);
}
// Handed to the view in CtlViewFrameParams, so the view creates this frame as its page instead of
// the deck panel doing so.
uintptr_t GmDeckBuilderSlotListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<SlotList>(hdr, param, reply);
}
// GmDeckBuilderGetSealedForTest checks for this procedure before it sends its query.
uintptr_t GmDeckBuilderDeckProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<DeckPanel>(hdr, param, reply);
}
uintptr_t GmDeckBuilderToggleProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<Toggle>(hdr, param, reply);
}

uint32_t GmDeckBuilderGetAgent(FrameId window) {
  // The class test makes sure that the message reaches a window that knows it. A result of 0 can
  // mean a wrong frame as well as a deck builder without an agent.
  if (!window || !FrameIsValid(window) || !FrameHasClass(window, GmDeckBuilderProc)) return 0;
  uint32_t agent = 0;
  FrameSendMessage(window, GM_SKBAR_NOTICE_QUERY_DECK, nullptr, &agent);
  return agent;
}

// Returns true only if the panel answered with 1. A panel frame without an instance leaves the
// result at 0, and then sealed is not written.
bool GmDeckBuilderGetSealedForTest(FrameId deckPanel, GmDeckSealed* sealed) {
  if (!deckPanel || !FrameIsValid(deckPanel) || !FrameHasClass(deckPanel, GmDeckBuilderDeckProc)) return false;
  return FrameSendMessage(deckPanel, kMsgGetSealedForTest, nullptr, sealed) == 1;
}
