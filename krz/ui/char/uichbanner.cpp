// The store promotion banner.
#include "krz/ui/char/uichbanner.h"

#include <algorithm>
#include <cstring>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"

namespace {

// Picks one store offer from the account's content masks and feature counts, then shows it as a
// frame with a button and two text lines. The offer is chosen once, at creation, by walking a rule
// table to its first passing row. A later message stores a set of flags; when a flag mode matches
// them, its texts and art replace those of the offer. Until that message arrives the stored flags
// are negative, which keeps measuring, layout and painting idle although the texts are already
// set. Both the button and a click on the banner reach the parent as the same notification.
struct Owned {
  uint16_t feature, minimum;
};
// One row of conditions that must all hold. A zero mask or feature sets no condition, so a row
// lists just what it cares about.
struct Rule {
  uint32_t offer;
  // For the need masks one matching bit is enough. For the lack masks one absent bit is enough:
  // with lackB 0x3F80, a mask B of 0x10 passes, and only a B holding all seven bits fails.
  uint64_t needA, needB, lackA, lackB;
  // When set, the account must hold a nonzero count of this feature.
  uint16_t feature;
  // Any entry whose count has reached its minimum rejects the row. Unfilled entries stay zero and
  // are skipped.
  Owned owned[4];
};

// Tested in order; the first that passes gives the offer.
constexpr Rule kRules[] = {
    {31, 0, 0, 0x1, 0x3F80, 0, {}},
    {14, 0, 0, 0x4, 0, 0, {}},
    {7, 0, 0, 0x2, 0, 0, {}},
    {17, 0x1, 0, 0, 0x20000, 0, {}},
    {17, 0x2, 0, 0, 0x20000, 0, {}},
    {17, 0x4, 0, 0, 0x20000, 0, {}},
    {87, 0x1, 0, 0, 0, 0, {{91, 2}}},
    {87, 0x2, 0, 0, 0, 0, {{91, 2}}},
    {87, 0x4, 0, 0, 0, 0, {{91, 2}}},
    {61, 0x1, 0, 0, 0, 0, {{90, 2}}},
    {61, 0x2, 0, 0, 0, 0, {{90, 2}}},
    {61, 0x4, 0, 0, 0, 0, {{90, 2}}},
    {58, 0x1, 0, 0, 0, 0, {{91, 2}}},
    {58, 0x2, 0, 0, 0, 0, {{91, 2}}},
    {58, 0x4, 0, 0, 0, 0, {{91, 2}}},
    {62, 0x1, 0, 0, 0, 0, {{93, 1}}},
    {62, 0x2, 0, 0, 0, 0, {{93, 1}}},
    {62, 0x4, 0, 0, 0, 0, {{93, 1}}},
    {19, 0x1, 0, 0, 0, 0, {{1, 5}}},
    {19, 0x2, 0, 0, 0, 0, {{1, 5}}},
    {19, 0x4, 0, 0, 0, 0, {{1, 5}}},
    {56, 0x1, 0, 0, 0x200000000, 0, {}},
    {56, 0x2, 0, 0, 0x200000000, 0, {}},
    {56, 0x4, 0, 0, 0x200000000, 0, {}},
    {49, 0x1, 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, 0x2, 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, 0x4, 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {50, 0x1, 0, 0, 0, 0, {{29, 1}, {15, 1}}},
    {50, 0, 0, 0, 0, 27, {{29, 1}, {15, 1}}},
    {51, 0x2, 0, 0, 0, 0, {{30, 1}, {17, 1}}},
    {51, 0, 0, 0, 0, 27, {{30, 1}, {17, 1}}},
    {52, 0x4, 0, 0, 0, 0, {{31, 1}, {18, 1}}},
    {52, 0, 0, 0, 0, 27, {{31, 1}, {18, 1}}},
    {53, 0, 0x20000, 0, 0, 0, {{32, 1}}},
    {53, 0, 0, 0, 0, 27, {{32, 1}}},
};
// Adding or removing a row means changing this count as well.
static_assert(sizeof(kRules) / sizeof(kRules[0]) == 35);

constexpr uint32_t kTextEmpty = 1, kTextNoOffer = 33141, kTextStoreItem = 81805;
constexpr unsigned kStoreNameByte = 12;  // the store record's name text id

struct OfferTexts {
  uint32_t first, last;  // offers first..last
  uint32_t line1, line2;
};
// The ranges do not overlap, so the order of these rows does not matter, unlike that of the rules.
constexpr OfferTexts kOfferTexts[] = {
    {7, 7, kTextStoreItem, kTextEmpty},   {14, 14, kTextStoreItem, kTextEmpty},
    {17, 17, 82399, kTextEmpty},          {19, 19, 82394, 82397},
    {31, 31, 82398, kTextEmpty},          {49, 53, 82393, 82396},
    {56, 56, 82392, 82395},               {58, 58, 87710, 82396},
    {61, 61, 87712, 82396},               {62, 62, 87711, 82396},
    {64, 66, 88927, 88925},               {68, 69, 89043, kTextEmpty},
    {71, 72, 90032, kTextEmpty},          {87, 87, 82397, 94065},
    {90, 91, 96311, kTextEmpty},          {93, 94, 97696, kTextEmpty},
};

// The flag modes in the order they are tested; maskB: the mode applies only
// while content mask B lacks these bits.
struct FlagMode {
  // One shared bit selects the row, so 0x8000 alone picks the row that lists 0x4000, 0x8000 and
  // 0x10000.
  uint32_t flags;
  uint64_t lackB;
  uint32_t line1, line2;
  uint32_t art;
};
// The art of each flag mode and offer group is content no rule names: 0 draws
// nothing until the content names it.
constexpr FlagMode kFlagModes[] = {
    {0x4, 0, 78771, 78769, 0},
    {0x20, 0, 90032, kTextEmpty, 0},
    {0x8, 0, 88095, kTextEmpty, 0},
    {0x40, 0, 92292, kTextEmpty, 0},
    {0x40000, 0, 97696, kTextEmpty, 0},
    {0x100, 0x20000, 92305, kTextEmpty, 0},
    {0x80, 0, 92301, kTextEmpty, 0},
    {0x80000, 0, 97847, kTextEmpty, 0},
    {0x100, 0, 92305, kTextEmpty, 0},
    {0x200, 0, 93070, kTextEmpty, 0},
    {0x800, 0, 94065, 88094, 0},
    {0x1000, 0, kTextEmpty, 88094, 0},
    {0x2000, 0, 88093, 88094, 0},
    {0x4000 | 0x8000 | 0x10000, 0, 94707, 94706, 0},
    {0x20000, 0, 96311, kTextEmpty, 0},
};
struct OfferArt {
  uint32_t first, last, art;
};
constexpr OfferArt kOfferArt[] = {{0, 100, 0}};

constexpr uint32_t kFlagsTall = 0x4;
constexpr uint32_t kFlagsSmall =
    0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x20000 | 0x40000 | 0x80000;
constexpr uint32_t kStyleButton = 0x220100, kStyleLine = 0x4300;
constexpr uint32_t kTextButton = 60;
constexpr uint32_t kEffectFlags = 8, kColour = 0xFFFFFFFF;
constexpr int32_t kStyleBig = 9, kStyleSmall = 7;
constexpr uint32_t kOfferSwapped = 87;
constexpr float kInset = 15;
constexpr ImgDims kArtDims{256, 512};

bool Passes(const Rule& rule, uint64_t a, uint64_t b) {
  if (rule.needA && !(a & rule.needA)) return false;
  if (rule.needB && !(b & rule.needB)) return false;
  if (rule.lackA && !(~a & rule.lackA)) return false;
  if (rule.lackB && !(~b & rule.lackB)) return false;
  if (rule.feature && !GcApiGetAccountFeatureCount(rule.feature)) return false;
  // {91, 2} lets a count of 0 or 1 through and rejects the row from 2 upwards.
  for (const Owned& o : rule.owned)
    if (o.feature && GcApiGetAccountFeatureCount(o.feature) >= o.minimum) return false;
  return true;
}

// Returns the first row that matches, pointing into the constant table, or null. Row order settles
// combined flags: 0x180 gives the first 0x100 row while mask B lacks 0x20000, otherwise the 0x80
// row. The mask is read afresh on each call, so the answer can change with it.
const FlagMode* ModeOf(uint32_t flags) {
  const uint64_t b = GcApiGetContentMaskB(0);
  for (const FlagMode& mode : kFlagModes)
    if ((flags & mode.flags) && !(mode.lackB && (b & mode.lackB))) return &mode;
  return nullptr;
}

class UiChBanner : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    const FrameId id = hdr->frameId;
    // Has to come before the styles and texts below, which depend on it. Nothing chooses again
    // later, so an existing banner keeps its offer when the account's masks change.
    m_offer = UiChBannerChooseOffer();
    const FrameId button = FrameCreate(id, kStyleButton, UI_CH_BANNER_CHILD_BUTTON, UiCtlBtnProc,
                                       uintptr_t(TextEncode(kTextButton)), nullptr);
    FrameAddClass(button, UiCtlBtnProc, UI_CTL_BTN_FLAG_WIDE);
    const FrameId line1 =
        FrameCreate(id, kStyleLine, UI_CH_BANNER_CHILD_LINE1, CtlTextProc, 0, nullptr);
    const FrameId line2 =
        FrameCreate(id, kStyleLine, UI_CH_BANNER_CHILD_LINE2, CtlTextProc, 0, nullptr);
    const bool swapped = m_offer == kOfferSwapped;
    CtlTextSetEffectFlags(line1, kEffectFlags);
    CtlTextSetColor(line1, &kColour);
    FrameSetTextStyle(line1, swapped ? kStyleSmall : kStyleBig);
    if (swapped) {
      FrameSetTextStyle(line2, kStyleBig);
    } else {
      FrameSetTextStyle(line2, kStyleSmall);
      CtlTextSetEffectFlags(line2, kEffectFlags);
      CtlTextSetColor(line2, &kColour);
    }
    // Comes last because it looks both line frames up as children.
    SetTexts();
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    switch (hdr->msgId) {
      case UI_CH_BANNER_MSG_SET_FLAGS:
        // Going through uint32_t keeps every value non-negative in the 64-bit field: 0xFFFFFFFF
        // becomes 4294967295 and is not mistaken for the -1 that means no message yet. Flags of 0
        // are valid and leave the offer's design in place.
        m_flags = int64_t(uint32_t(reinterpret_cast<uintptr_t>(param)));
        SetTexts();
        // Size, layout and painting did nothing while the flags were negative, and new flags can
        // change the size, so all three are requested again.
        FrameInvalidate(m_frameId);
        FrameUpdateSize(m_frameId);
        FrameUpdateLayout(m_frameId);
        return true;
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // The result is left as the caller set it.
        if (m_flags < 0 || !msg->result) return true;
        *msg->result = Size();
        return true;
      }
      case FRAME_MSG_REMEASURED:
        if (m_flags >= 0) Layout(*static_cast<const FrameMsgRemeasured*>(param));
        return true;
      case FRAME_MSG_PAINT:
        if (m_flags < 0) return true;
        Paint(*static_cast<const FrameMsgPaint*>(param));
        return false;
      case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMsgMouse*>(param)->button == 0)
          FrameNotifyParent(m_frameId, UI_CH_BANNER_NOTIFY_CLICKED, 0, 0);
        return false;
      case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotifyRecord*>(param);
        if (n->childCode == UI_CH_BANNER_CHILD_BUTTON && n->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(m_frameId, UI_CH_BANNER_NOTIFY_CLICKED, 0, 0);
        return false;
      }
      default:
        return false;
    }
  }

 private:
  // Tall is tested before small, so 0x4 combined with 0x20 gives 263 x 392. Flags in neither set,
  // such as 0 or 0x800, leave the width to the offer: 256 minus twice c, which is 244 for c = 6,
  // 216 for c = 20 and 160 for c = 48.
  Vec2 Size() const {
    const uint32_t flags = uint32_t(m_flags);
    if (flags & kFlagsTall) return {263, 392};
    if (flags & kFlagsSmall) return {244, 256};
    uint32_t c = 48;
    switch (m_offer) {
      case 68: case 69: case 71: case 72: case 87: case 90: case 91: c = 6; break;
      case UI_CH_BANNER_OFFER_NONE: c = 20; break;
      default: break;
    }
    return {float(256 - 2 * c), 256};
  }

  void SetTexts() {
    uint32_t line1 = 0, line2 = 0;
    // The offer's texts serve both before the flags arrive and when no mode matches them.
    if (m_flags < 0 || !UiChBannerFlagTexts(uint32_t(m_flags), &line1, &line2))
      UiChBannerOfferTexts(m_offer, &line1, &line2);
    const wchar* first = TextEncode(line1);
    // This text has a slot for the item's name, whose text id is read from the store record. No
    // flag mode uses it, so m_offer is then an offer listed with it, 7 or 14, and never the
    // no-offer value.
    if (line1 == kTextStoreItem) {
      uint32_t name = 0;
      memcpy(&name, ConstStoreGetData(m_offer) + kStoreNameByte, 4);
      first = TextEncodeParams(kTextStoreItem, TEXT_PARAM_SEGMENT_1, TextEncode(name), 0);
    }
    CtlTextSetCodedText(FrameGetChild(m_frameId, UI_CH_BANNER_CHILD_LINE1), first);
    CtlTextSetCodedText(FrameGetChild(m_frameId, UI_CH_BANNER_CHILD_LINE2), TextEncode(line2));
  }

  // The button at the bottom, the two lines above it, inside an inset of 15.
  void Layout(const FrameMsgRemeasured& msg) {
    FrameRect r{kInset, kInset, msg.clientWidth - kInset, msg.clientHeight - kInset};
    // A client area under 30 in either direction turns the inset rectangle inside out, for example
    // 15 to 5 at a width of 20, so the children are left alone.
    if (r.x1 < r.x0 || r.y1 < r.y0) return;
    const uint32_t bottom = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_ADVANCE_Y;
    // Each call takes its strip off the bottom of r, so the call order is the stacking order from
    // the bottom up.
    FrameSetMargins(FrameGetChild(m_frameId, UI_CH_BANNER_CHILD_BUTTON),
                    bottom | FRAME_MARGINS_CENTER, &r, nullptr);
    FrameSetMargins(FrameGetChild(m_frameId, UI_CH_BANNER_CHILD_LINE2),
                    bottom | FRAME_MARGINS_FILL_WIDTH, &r, nullptr);
    FrameSetMargins(FrameGetChild(m_frameId, UI_CH_BANNER_CHILD_LINE1),
                    bottom | FRAME_MARGINS_FILL_WIDTH, &r, nullptr);
  }

  void Paint(const FrameMsgPaint& msg) {
    const FlagMode* mode = ModeOf(uint32_t(m_flags));
    // A matching mode decides alone: if its art is 0, the offer's art is not used instead.
    const uint32_t art = mode ? mode->art : UiChBannerOfferArt(m_offer);
    if (art) UiCtlAddArtStretched(m_frameId, msg.frameRect, art, kArtDims, 0);
  }

  uint32_t m_offer = UI_CH_BANNER_OFFER_NONE;
  int64_t m_flags = -1;  // until message 70
};

}  // namespace

uint32_t UiChBannerChooseOffer() {
  // Both masks are read once, so all rows are judged on the same values.
  const uint64_t a = GcApiGetContentMaskA(0), b = GcApiGetContentMaskB(0);
  for (const Rule& rule : kRules)
    if (Passes(rule, a, b)) return rule.offer;
  return UI_CH_BANNER_OFFER_NONE;
}

void UiChBannerOfferTexts(uint32_t offer, uint32_t* line1, uint32_t* line2) {
  *line1 = kTextNoOffer;
  *line2 = kTextEmpty;
  // The defaults written above stand when no range holds the offer, as for 12 or the no-offer
  // value 100.
  for (const OfferTexts& t : kOfferTexts)
    if (offer >= t.first && offer <= t.last) {
      *line1 = t.line1;
      *line2 = t.line2;
      return;
    }
}

// On false the outputs are untouched, so the caller must fill them some other way, as SetTexts
// does with the offer's texts.
bool UiChBannerFlagTexts(uint32_t flags, uint32_t* line1, uint32_t* line2) {
  const FlagMode* mode = ModeOf(flags);
  if (!mode) return false;
  *line1 = mode->line1;
  *line2 = mode->line2;
  return true;
}

uint32_t UiChBannerOfferArt(uint32_t offer) {
  for (const OfferArt& a : kOfferArt)
    if (offer >= a.first && offer <= a.last) return a.art;
  return 0;
}

// 0 means either that no mode matches or that the matching mode has no art.
uint32_t UiChBannerFlagArt(uint32_t flags) {
  const FlagMode* mode = ModeOf(flags);
  return mode ? mode->art : 0;
}

uintptr_t UiChBannerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<UiChBanner>(hdr, param, reply);
}
