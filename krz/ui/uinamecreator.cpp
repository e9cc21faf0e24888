// The name creator and its rule lines.
#include "krz/ui/uinamecreator.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictllist.h"
#include "net/gamelib/gmname.h"

namespace {

// Builds a name entry form from a mode list, an edit box, a hint, a summary and one rule line for
// each check that applies to the creator type and mode. A change in the list or the edit box
// arrives in OnChildNotify; a new mode first rebuilds the lines and the hint, then Check validates
// the text and tells each line whether it passed. Rule lines are frames of their own, driven by
// messages, and share one image list that lives from class registration to unregistration.
constexpr uint32_t kStyleChild = 0x300;
constexpr uint32_t kStyleEdit = 0x92E300, kStyleEditTag = 0x922300;
constexpr uint32_t kStyleRuleText = 0x20300;
constexpr uint32_t RULE_CHECKS = 6;
// One past the last mode, so a test against NAME_MODES also tells whether a mode is set.
constexpr uint32_t kModeNotSet = NAME_MODES;
// 115 is 0x73, that is 0x40 + 0x30 + 0x02 + 0x01, which selects checks 0, 1, 5 and 2.
constexpr uint32_t kTagRules = 115;
constexpr uint32_t kTerritories = 7;
constexpr uint32_t kCheckedChars = 33;  // 32 characters and the terminator
constexpr float kEditWidth = 250;
constexpr uint32_t kStackFlags = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y;
constexpr uint32_t kLineFlags = FRAME_MARGINS_CENTER | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_X;
constexpr uint32_t kTextModeNotSet = 3;

// The rule table in its order: the flag bits each check consumes.
constexpr struct {
  // The last row holds two bits, so either flag or both together give a single line for check 2.
  uint32_t bits;
  uint32_t check;
} kRules[] = {{0x01, 0}, {0x02, 1}, {0x04, 3}, {0x08, 4}, {0x40, 5}, {0x30, 2}};

// The lines of a set of rule flags, in table order.
template <class F>
void ForEachRule(uint32_t flags, F&& fn) {
  // Each pass takes the first row that shares a bit with the flags and clears all bits of that
  // row. For 115 the flags go 115, 114, 112, 48, 0. A bit that no row covers could not be cleared,
  // hence the assertion.
  while (flags) {
    const auto* row = std::find_if(std::begin(kRules), std::end(kRules),
                                   [&](const auto& r) { return (r.bits & flags) != 0; });
    ASSERTMSG(row != std::end(kRules), "consumedNameRuleFlags");
    fn(row->bits, row->check);
    flags &= ~row->bits;
  }
}

// For a tag the rules are the same in every mode; the other types take them from the mode.
uint32_t RuleFlags(uint32_t type, uint32_t mode) {
  return type == UI_NAME_CREATOR_TAG ? kTagRules : GmNameGetRules(mode);
}

void Limits(uint32_t type, uint32_t mode, unsigned* outMin, unsigned* outMax) {
  switch (type) {
    case UI_NAME_CREATOR_CHARACTER: GmNameGetLimitsA(mode, outMin, outMax); break;
    case UI_NAME_CREATOR_GUILD: GmNameGetLimitsB(mode, outMin, outMax); break;
    default: GmNameGetLimitsC(mode, outMin, outMax); break;
  }
}

// ---------------------------------------------------------------------------
// Rule line

HFrameImageList sm_imageList = nullptr;

// Shows one rule as a mark and a text. A line starts as failed and without a mode; its owner sends
// the mode and later the passed state, and Refresh derives the text from the stored fields.
class UiNameRuleLine : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    // The parameter is a pointer to the caller's struct. Its fields are copied here, so the struct
    // may be a local that ends after FrameCreate.
    const auto* create = reinterpret_cast<const UiNameRuleLineCreate*>(*createParam);
    ASSERTMSG(create, "createParam");
    ASSERTMSG(create->creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
    ASSERTMSG(create->check < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
    m_creatorType = create->creatorType;
    m_rulesCheck = create->check;
    // The failed mark matches the initial m_passed; the two must agree, since the mark is later
    // changed only when m_passed changes.
    const CtlImageListImage image{sm_imageList, UI_NAME_RULE_IMAGE_FAILED};
    FrameCreate(m_frameId, kStyleChild, UI_NAME_RULE_CHILD_IMAGE, CtlImageListProc,
                uintptr_t(&image), nullptr);
    FrameCreate(m_frameId, kStyleRuleText, UI_NAME_RULE_CHILD_TEXT, CtlTextProc, 0, nullptr);
    Refresh();
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    // The image comes first and the text beside it. OnMeasure uses the same order and flags, so
    // the measured size fits this placement.
    for (int32_t code : {UI_NAME_RULE_CHILD_IMAGE, UI_NAME_RULE_CHILD_TEXT})
      FrameSetMargins(FrameGetChild(m_frameId, code), kLineFlags, &r, nullptr);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    FrameRect r{0, 0, msg->width, msg->height};
    Vec2 used{};
    for (int32_t code : {UI_NAME_RULE_CHILD_IMAGE, UI_NAME_RULE_CHILD_TEXT})
      FrameMarginsMeasure(FrameGetChild(m_frameId, code), kLineFlags, &r, &used, nullptr);
    *msg->result = used;
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case FRAME_MSG_CLASS_REGISTER: {
        // Registration and unregistration concern the class, so no instance is fetched here. The
        // assertions catch a second registration without an unregistration between.
        ASSERTMSG(!sm_imageList, "!sm_imageList");
        sm_imageList = UiArtCreateRuleMarks();
        return true;
      }
      case FRAME_MSG_CLASS_UNREGISTER:
        ASSERTMSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        return true;
      case UI_NAME_RULE_MSG_SET_MODE: {
        const auto mode = uint32_t(reinterpret_cast<uintptr_t>(param));
        // kModeNotSet is accepted as well and brings back the text for a line without a mode.
        ASSERTMSG(mode <= kModeNotSet, "nameMode < NAME_MODES");
        auto* self = UiCtlInstanceGet<UiNameRuleLine>(hdr);
        if (mode != self->m_nameMode) {
          self->m_nameMode = mode;
          self->Refresh();
        }
        return true;
      }
      case UI_NAME_RULE_MSG_SET_PASSED: {
        const bool passed = reinterpret_cast<uintptr_t>(param) != 0;
        auto* self = UiCtlInstanceGet<UiNameRuleLine>(hdr);
        // Check sends the state after each edit, so this test spares lines whose result stayed the
        // same a new text and layout.
        if (passed != self->m_passed) {
          self->m_passed = passed;
          CtlImageListSetImageIndex(FrameGetChild(self->m_frameId, UI_NAME_RULE_CHILD_IMAGE),
                                    passed ? UI_NAME_RULE_IMAGE_PASSED : UI_NAME_RULE_IMAGE_FAILED);
          self->Refresh();
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void Refresh() {
    const uint32_t id = UiNameRuleLineTextId(m_rulesCheck, m_nameMode, m_creatorType, m_passed);
    uint32_t number = uint32_t(-1);
    // Only checks 0 and 1 have a number in their text: the maximum for 0, the minimum for 1.
    // Otherwise number keeps 0xFFFFFFFF.
    if (m_nameMode < NAME_MODES && m_rulesCheck <= 1) {
      unsigned minimum = 0, maximum = 0;
      Limits(m_creatorType, m_nameMode, &minimum, &maximum);
      number = m_rulesCheck == 0 ? maximum : minimum;
    }
    CtlTextSetCodedText(FrameGetChild(m_frameId, UI_NAME_RULE_CHILD_TEXT),
                        TextEncodeParams(id, TEXT_PARAM_NUMBER_1, number, 0));
    // The new text can differ in size from the old one.
    FrameUpdateLayout(m_frameId);
  }

  // These starting values lie just outside the valid ranges until OnCreate fills them in.
  uint32_t m_creatorType = NAME_CREATOR_TYPES;
  uint32_t m_rulesCheck = RULE_CHECKS;
  bool m_passed = false;
  uint32_t m_nameMode = kModeNotSet;
};

// ---------------------------------------------------------------------------
// Name creator

class UiNameCreator : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    const auto type = uint32_t(*createParam);
    ASSERTMSG(type < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
    FrameCreate(m_frameId, kStyleChild, UI_NAME_CREATOR_CHILD_MODES, UiCtlDropListProc, 0,
                nullptr);
    FrameCreate(m_frameId, type == UI_NAME_CREATOR_TAG ? kStyleEditTag : kStyleEdit,
                UI_NAME_CREATOR_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
    FrameCreate(m_frameId, kStyleChild, UI_NAME_CREATOR_CHILD_HINT, CtlTextProc, 0, nullptr);
    FrameCreate(m_frameId, kStyleChild, UI_NAME_CREATOR_CHILD_LABEL, CtlTextProc,
                uintptr_t(TextEncode(UI_NAME_CREATOR_TEXT_LABEL)), nullptr);
    FrameCreate(m_frameId, kStyleChild, UI_NAME_CREATOR_CHILD_SUMMARY, CtlTextMlProc, 0, nullptr);

    // The modes of the home territory; an unknown territory counts as 0.
    int32_t territory = GcApiGetAccountTerritory();
    // Valid territories are 0 to 6, so both -1 and 7 end up as 0.
    if (territory < 0 || uint32_t(territory) >= kTerritories) territory = 0;
    unsigned count = 0;
    const unsigned* modes = type == UI_NAME_CREATOR_TAG
                                ? GmNameGetModesC(unsigned(territory), &count)
                                : GmNameGetModes(unsigned(territory), &count);
    ASSERTMSG(modes, "nameModes");
    ASSERTMSG(count, "nameModeCount");
    const FrameId list = Child(UI_NAME_CREATOR_CHILD_MODES);
    for (unsigned i = 0; i < count; ++i) {
      CtlDropListAddItem(list, TextEncode(UI_NAME_CREATOR_TEXT_MODE_FIRST + modes[i]), modes[i]);
      // The position in the list is not the mode, so the mode is stored with the item, where Mode
      // reads it back.
      CtlDropListSetItemData(list, i, modes[i]);
    }
    CtlDropListSelect(list, 0);
    // With one mode there is nothing to choose. The list is hidden but keeps its selected item,
    // which Mode still needs.
    if (count == 1) {
      FrameShow(list, 0);
      FrameShow(Child(UI_NAME_CREATOR_CHILD_LABEL), 0);
    }
    // The calls below depend on the type, so it is set first. The rule lines must exist before
    // Check, which asserts that it finds them.
    m_creatorType = type;
    RebuildRuleLines();
    UpdateHint();
    Check();
  }

  void OnEnable(uintptr_t enabled) override {
    // The range runs from the mode list through the rule lines. Codes without a child are skipped,
    // since a rule line is created when a mode first needs it.
    for (int32_t code = UI_NAME_CREATOR_CHILD_MODES; code < UI_NAME_CREATOR_CHILD_RULE_TERM; ++code)
      if (const FrameId child = Child(code)) FrameEnable(child, int32_t(enabled));
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    // Other notify codes have no effect, whichever child sends them.
    if (rec->code != 6) return;
    if (rec->childCode == UI_NAME_CREATOR_CHILD_MODES) {
      RebuildRuleLines();
      UpdateHint();
    } else if (rec->childCode != UI_NAME_CREATOR_CHILD_EDIT) {
      return;
    }
    // Runs after the lines fit the new mode and before the parent hears of the change, so a parent
    // that then asks for validity gets the current answer.
    Check();
    FrameNotifyParent(m_frameId, UI_NAME_CREATOR_NOTIFY_CHANGED, 0, 0);
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    Stack(&r, nullptr);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    FrameRect r{0, 0, msg->width, msg->height};
    Vec2 used{};
    Stack(&r, &used);
    *msg->result = used;
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    *result = 0;
    switch (hdr->msgId) {
      case FRAME_MSG_FOCUS: {
        // Gaining focus moves it on to the edit box; losing it does nothing here. Both cases are
        // reported as not handled.
        if (!reinterpret_cast<uintptr_t>(param)) return false;
        auto* self = UiCtlInstanceGet<UiNameCreator>(hdr);
        FrameSetFocus(self->Child(UI_NAME_CREATOR_CHILD_EDIT));
        return false;
      }
      case UI_NAME_CREATOR_MSG_GET_TEXT: {
        ASSERTMSG(reply, "dest");
        auto* self = UiCtlInstanceGet<UiNameCreator>(hdr);
        // The message value is the size of the reply buffer, passed on as the limit for the copy.
        CtlEditGetText(self->Child(UI_NAME_CREATOR_CHILD_EDIT), static_cast<wchar*>(reply),
                       uint32_t(reinterpret_cast<uintptr_t>(param)));
        return true;
      }
      case UI_NAME_CREATOR_MSG_GET_TEXT_LENGTH: {
        ASSERTMSG(reply, "textLen");
        auto* self = UiCtlInstanceGet<UiNameCreator>(hdr);
        *static_cast<uint32_t*>(reply) =
            CtlEditGetTextLength(self->Child(UI_NAME_CREATOR_CHILD_EDIT));
        return true;
      }
      // Returns the result of the last Check and does not validate again.
      case UI_NAME_CREATOR_MSG_IS_VALID:
        ASSERTMSG(reply, "nameIsValid");
        *static_cast<uint32_t*>(reply) = UiCtlInstanceGet<UiNameCreator>(hdr)->m_nameIsValid;
        return true;
      default:
        return false;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  uint32_t Mode() const {
    const FrameId list = Child(UI_NAME_CREATOR_CHILD_MODES);
    // A negative selection, meaning none, is read as the first item.
    const uint32_t mode =
        CtlDropListGetItemData(list, uint32_t(std::max(CtlDropListGetSelection(list), 0)));
    ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
    return mode;
  }

  void RebuildRuleLines() {
    // Lines are hidden, not destroyed, so a later mode that needs the same check can show them
    // again.
    for (int32_t code = UI_NAME_CREATOR_CHILD_RULE_FIRST; code < UI_NAME_CREATOR_CHILD_RULE_TERM;
         ++code)
      if (const FrameId line = Child(code)) FrameShow(line, 0);
    const uint32_t mode = Mode();
    ForEachRule(RuleFlags(m_creatorType, mode), [&](uint32_t, uint32_t check) {
      // Each check has its own child code, which lets Check find the line without a list of
      // frames.
      const int32_t code = int32_t(UI_NAME_CREATOR_CHILD_RULE_FIRST + check);
      ASSERTMSG(code < UI_NAME_CREATOR_CHILD_RULE_TERM, "childCode < CHILD_RULES_CHECK_TERM");
      FrameId line = Child(code);
      if (line) {
        FrameShow(line, 1);
        // Stack walks the children in sibling order, so a reused line is reordered to keep the
        // lines in the order of the rule table.
        FrameSetChildOrder(line, 1, 0);
      } else {
        const UiNameRuleLineCreate create{check, m_creatorType};
        line = FrameCreate(m_frameId, kStyleChild, code, UiNameRuleLineProc, uintptr_t(&create),
                           nullptr);
      }
      // Sent to new and reused lines alike: a new one has no mode yet, a reused one may hold an
      // earlier mode.
      FrameSendMessage(line, UI_NAME_RULE_MSG_SET_MODE, reinterpret_cast<void*>(uintptr_t(mode)),
                       nullptr);
    });
    FrameUpdateLayout(m_frameId);
  }

  void UpdateHint() {
    const FrameId hint = Child(UI_NAME_CREATOR_CHILD_HINT);
    const bool was = FrameIsVisible(hint);
    const uint32_t mode = Mode();
    const bool show = m_creatorType != UI_NAME_CREATOR_TAG && mode != NAME_MODE_CHS;
    // Hint texts are counted from mode 1, which takes the first id; mode 3 takes the id two after
    // it.
    if (show) CtlTextSetCodedText(hint, TextEncode(UI_NAME_CREATOR_TEXT_HINT_FIRST + mode - 1));
    FrameShow(hint, show);
    // Stack gives a hidden hint no room, so the layout changes along with its visibility.
    if (was != show) FrameUpdateLayout(m_frameId);
  }

  // Validates the current text for the selected mode and spreads the result: marks in the edit
  // box, the summary text, the state of each rule line and m_nameIsValid.
  void Check() {
    const FrameId edit = Child(UI_NAME_CREATOR_CHILD_EDIT);
    // The whole text, read with its real length.
    const uint32_t length = CtlEditGetTextLength(edit);
    // The extra element holds the terminator and keeps the buffer non-empty for an empty text.
    std::vector<wchar> text(length + 1, 0);
    CtlEditGetText(edit, text.data(), length + 1);
    wchar checked[kCheckedChars] = {};
    const uint32_t mode = Mode();
    unsigned failed = 0, vacant = 0;
    // The validators differ by type but report alike: a bit set of failed rules, a count in vacant
    // and a checked copy of the text.
    switch (m_creatorType) {
      case UI_NAME_CREATOR_CHARACTER:
        GmNameValidateA(checked, text.data(), kCheckedChars, mode, &failed, &vacant);
        break;
      case UI_NAME_CREATOR_GUILD:
        GmNameValidateB(checked, text.data(), kCheckedChars, mode, &failed, &vacant);
        break;
      default:
        GmNameValidateC(checked, text.data(), kCheckedChars, mode, &failed, &vacant);
        break;
    }
    // Makes sure that StrLen below stops inside the buffer.
    checked[kCheckedChars - 1] = 0;
    const uint32_t checkedLength = StrLen(checked);
    std::vector<uint32_t> marks(length);
    // A character is marked if the checked copy has a # at its place or ends before it. With a
    // text of five characters and a copy of "Ab#", the marks are 0, 0, 1, 1, 1.
    for (uint32_t i = 0; i < length; ++i)
      marks[i] = i >= checkedLength || checked[i] == u'#' ? 1 : 0;
    CtlEditSetMarks(edit, length, marks.data());

    const FrameId summary = Child(UI_NAME_CREATOR_CHILD_SUMMARY);
    // Too long comes before vacant, so a text with both results shows the length message.
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
      CtlTextMlSetCodedText(summary, TextEncode(UI_NAME_CREATOR_TEXT_TOO_LONG));
    else if (vacant)
      CtlTextMlSetCodedText(summary, TextEncodeParams(UI_NAME_CREATOR_TEXT_VACANT,
                                                      TEXT_PARAM_NUMBER_1, vacant, 0));
    else
      CtlTextMlSetCodedText(summary, TextEncode(UI_NAME_CREATOR_TEXT_VALID));

    // Uses the same flags and mode as RebuildRuleLines, so each line asked for exists. A row with
    // two bits passes only if both are clear: for 0x30, a failed 0x10 is enough to fail the line.
    ForEachRule(RuleFlags(m_creatorType, mode), [&](uint32_t bits, uint32_t check) {
      const FrameId line = Child(int32_t(UI_NAME_CREATOR_CHILD_RULE_FIRST + check));
      ASSERTMSG(line, "childFrameId");
      FrameSendMessage(line, UI_NAME_RULE_MSG_SET_PASSED,
                       reinterpret_cast<void*>(uintptr_t((bits & failed) == 0)), nullptr);
    });
    // One failed bit makes the name invalid; vacant has no say in it.
    m_nameIsValid = failed == 0;
  }

  // The stack from the top; places the children, or measures them when used
  // is given.
  void Stack(FrameRect* r, Vec2* used) {
    // Gaps are parts of the font height, so they grow with the text.
    const float f = FrameGetFontHeight(m_frameId);
    const auto place = [&](FrameId child, float width) {
      FrameMarginsParams params{};
      FrameMarginsParams* p = nullptr;
      // A width of 0 means no fixed width, and the child is handled without parameters. Here the
      // edit box is the one child with a width of its own.
      if (width > 0) {
        params.inputMask = FrameMarginsParams::INPUT_WIDTH;
        params.width = width;
        p = &params;
      }
      if (used)
        FrameMarginsMeasure(child, kStackFlags, r, used, p);
      else
        FrameSetMargins(child, kStackFlags, r, p);
    };
    const auto gap = [&](float amount) {
      if (used)
        FrameMarginsAdvance(amount, FRAME_MARGINS_TOP, r, used);
      else
        FrameMarginsShrink(amount, FRAME_MARGINS_TOP, r);
    };
    const FrameId label = Child(UI_NAME_CREATOR_CHILD_LABEL);
    // OnCreate hides the label and the mode list together, so the label's visibility stands for
    // both.
    if (FrameIsVisible(label)) {
      place(label, 0);
      place(Child(UI_NAME_CREATOR_CHILD_MODES), 0);
      gap(f / 4);
    }
    place(Child(UI_NAME_CREATOR_CHILD_EDIT), kEditWidth);
    gap(f / 2);
    place(Child(UI_NAME_CREATOR_CHILD_SUMMARY), 0);
    const FrameId hint = Child(UI_NAME_CREATOR_CHILD_HINT);
    if (FrameIsVisible(hint)) {
      gap(f);
      place(hint, 0);
    }
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(child, FRAME_REL_NEXT_SIBLING, child)) {
      const int32_t code = FrameGetChildCode(child);
      // Lines left over from another mode are hidden and must take up neither room nor a gap.
      if (code < UI_NAME_CREATOR_CHILD_RULE_FIRST || code >= UI_NAME_CREATOR_CHILD_RULE_TERM ||
          !FrameIsVisible(child))
        continue;
      gap(f / 2);
      place(child, 0);
    }
  }

  uint32_t m_creatorType = NAME_CREATOR_TYPES;
  uint32_t m_nameIsValid = 0;
};

}  // namespace

// Texts come in pairs, the failed one first and the passed one at the next id. Without a mode, the
// same text serves both states.
uint32_t UiNameRuleLineTextId(uint32_t check, uint32_t mode, uint32_t creatorType, bool passed) {
  if (mode >= NAME_MODES) return kTextModeNotSet;
  const uint32_t p = passed ? 1 : 0;
  switch (check) {
    case 0: return 1179 + p;
    case 1: return 1181 + p;
    case 2:
      if (creatorType == UI_NAME_CREATOR_TAG && mode == NAME_MODE_KOR) return 1203 + p;
      // Each mode has its own pair: mode 0 uses 1193 and 1194, mode 4 uses 1201 and 1202, just
      // below the special pair for tags above.
      return 1193 + 2 * mode + p;
    case 3: {
      // The first ids are not evenly spaced, hence a table. The 0 for mode 2 marks a missing pair
      // and falls back to the text for no mode.
      constexpr uint32_t kByMode[NAME_MODES] = {18430, 1185, 0, 1187, 1189};
      return kByMode[mode] ? kByMode[mode] + p : kTextModeNotSet;
    }
    case 4: return 1191 + p;
    default: return 1205 + p;
  }
}

uintptr_t UiNameCreatorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiNameCreator>(hdr, param, reply);
}

uintptr_t UiNameRuleLineProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiNameRuleLine>(hdr, param, reply);
}
