// The developer sound dialog.
#include "krz/ui/dialog/dlgdevsound.h"

#include <algorithm>
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frnonclient.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/controls/uictltip.h"

namespace {

// Added to the caller's styles while the class is being set up, in FRAME_MSG_CLASS_INFO.
constexpr uint32_t POPUP_STYLE = 0x20;
constexpr uint32_t DISTANCE_LABEL_STYLES = 0xA0000;
constexpr uint32_t CATEGORY_LABEL_STYLES = 0x20000;
constexpr uint32_t VALUE_STYLES = 0x20000;
constexpr uint32_t SLIDER_STYLES = 0;
constexpr uint32_t TEXT_LITERAL = 8;  // shows its literal slot 7
// Enough for the longest text: 500 feet at 10000 percent gives "DefMaxDist: 50000.00'", 21
// characters.
constexpr unsigned TEXT_CHARS = 64;

// The form: one row of 24 units a slider (label, slider and value text left
// to right), then a row a derived text.
constexpr const wchar* FORM_NAME = u"GmView-DlgDevSound";
constexpr int32_t FORM_WIDTH = 404;
constexpr int32_t ROW_HEIGHT = 24;
// Label, slider and value start at x = 0, 110 and 320; a derived text takes the full width
// instead.
constexpr int32_t LABEL_WIDTH = 110, SLIDER_WIDTH = 210, VALUE_WIDTH = 84;
static_assert(LABEL_WIDTH + SLIDER_WIDTH + VALUE_WIDTH == FORM_WIDTH, "the columns fill the form");

// The position in this table is the category number k: it fixes the child codes 14 + 3k and the
// slot in s_volumes. The string serves both as the key for the category lookup and as the visible
// label, so changing a spelling changes which category is read.
const char* const kCategories[DLG_DEV_SOUND_CATEGORIES] = {
    "default", "fires",   "watfall", "shrine", "skillb", "skills",  "skillw",  "axehit",
    "hamhit",  "swohit",  "arrhit",  "maghit", "woosh",  "plyvoc",  "monvoc",  "ambloop",
    "ambone",  "feet",    "chamhit", "caxehit", "cmaghit", "carrhit", "speech",
};

struct DistanceRow {
  int32_t code;  // the label's; slider + 1, value + 2
  const wchar* label;
  // Used twice: as the slider's range and as the limits SliderMoved clamps to.
  CtlSliderRange range;
};
// Table order is row order on the form. The codes here and the cases of DistanceWord must match:
// Create dereferences the word of each row, and SliderMoved uses the row of each word, both
// without a check.
const DistanceRow kDistances[] = {
    {DLG_DEV_SOUND_ROLLOFF, u"FallOff", {0, 1000}},
    {DLG_DEV_SOUND_MIN, u"MinDist", {0, 100}},
    {DLG_DEV_SOUND_MAX, u"MaxDist", {1, 10000}},
    {DLG_DEV_SOUND_DEFAULT, u"DefDist", {0, 500}},
};

// Module state: one dialog at a time; the values outlive it.
int s_instance = 0;
// Stored as an integer because sliders carry integers; 150 means a rolloff of 1.5.
uint32_t s_rolloff = 100;  // x 100
uint32_t s_minDist = 30;   // percent
uint32_t s_maxDist = 1200; // percent
uint32_t s_defDist = 90;   // feet
// Create fills this from the sound categories, so a value set with a slider lasts only until the
// dialog is next created.
int32_t s_volumes[DLG_DEV_SOUND_CATEGORIES];

// Maps a row's label code to its value. Null means the code is not a distance row, which is how
// SliderMoved tells these rows from the categories.
uint32_t* DistanceWord(int32_t code) {
  switch (code) {
    case DLG_DEV_SOUND_ROLLOFF: return &s_rolloff;
    case DLG_DEV_SOUND_MIN: return &s_minDist;
    case DLG_DEV_SOUND_MAX: return &s_maxDist;
    case DLG_DEV_SOUND_DEFAULT: return &s_defDist;
    default: return nullptr;
  }
}

int32_t CategoryCode(uint32_t k) { return DLG_DEV_SOUND_CATEGORY + int32_t(3 * k); }

void SetLiteral(FrameId text, const wchar* literal) {
  if (text) CtlTextSetCodedText(text, TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, literal, 0));
}

FrameId Literal(FrameId parent, uint32_t styles, int32_t code, const wchar* literal) {
  return FrameCreate(parent, styles, code, UiCtlTextProc,
                     uintptr_t(TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, literal, 0)),
                     nullptr);
}

void ShowValue(FrameId id, int32_t rowCode, int32_t value) {
  wchar buf[TEXT_CHARS];
  DlgDevSoundFormatValue(rowCode, value, buf, TEXT_CHARS);
  SetLiteral(FrameGetChild(id, rowCode + 2), buf);
}

// The derived texts depend on the default, minimum and maximum distance, so they must be refreshed
// after a change to one of these. The rolloff plays no part in them.
void ShowDerived(FrameId id) {
  wchar buf[TEXT_CHARS];
  DlgDevSoundFormatDerived(false, s_defDist, s_minDist, buf, TEXT_CHARS);
  SetLiteral(FrameGetChild(id, DLG_DEV_SOUND_DEF_MIN), buf);
  DlgDevSoundFormatDerived(true, s_defDist, s_maxDist, buf, TEXT_CHARS);
  SetLiteral(FrameGetChild(id, DLG_DEV_SOUND_DEF_MAX), buf);
}

// Converts the stored integers to the listener's units: hundredths and percent become factors, and
// feet are multiplied by 12 into inches. With the initial values it sends 1.0, 0.3, 12.0 and 1080.
void ApplyDistances() {
  SndSetListenerParams(float(s_rolloff) / 100, float(s_minDist) / 100, float(s_maxDist) / 100,
                       float(s_defDist) * 12);
}

// The range is set first so that the value is applied against the row's own limits.
FrameId Slider(FrameId parent, int32_t code, const CtlSliderRange& range, int32_t value) {
  const FrameId slider = FrameCreate(parent, SLIDER_STYLES, code, UiCtlSliderProc, 0, nullptr);
  CtlSliderSetRange(slider, range);
  CtlSliderSetValue(slider, value);
  return slider;
}

// The controls of the form, row by row from the top.
void RegisterForm(FrameId id) {
  constexpr uint32_t kFlags = FRAME_FORM_REGISTERED | FRAME_FORM_LEFT | FRAME_FORM_TOP;
  // Three slots a row is an upper bound: 29 rows give 87 slots, of which 83 are used, since a
  // derived row needs only one.
  constexpr uint32_t kRows = std::size(kDistances) + 2 + DLG_DEV_SOUND_CATEGORIES;
  FrameFormControl controls[kRows * 3];
  uint32_t count = 0;
  int32_t y = 0;
  // Adds the three controls of a slider row at the current y and moves y down one row. It relies
  // on the codes being consecutive from the label's.
  const auto row = [&](int32_t first) {
    controls[count++] = {first, 0, y, LABEL_WIDTH, ROW_HEIGHT, kFlags, 0, 0};
    controls[count++] = {first + 1, LABEL_WIDTH, y, SLIDER_WIDTH, ROW_HEIGHT, kFlags, 0, 0};
    controls[count++] = {first + 2, LABEL_WIDTH + SLIDER_WIDTH, y, VALUE_WIDTH, ROW_HEIGHT, kFlags,
                         0, 0};
    y += ROW_HEIGHT;
  };
  for (const DistanceRow& d : kDistances) row(d.code);
  for (const int32_t code : {DLG_DEV_SOUND_DEF_MIN, DLG_DEV_SOUND_DEF_MAX}) {
    controls[count++] = {code, 0, y, FORM_WIDTH, ROW_HEIGHT, kFlags, 0, 0};
    y += ROW_HEIGHT;
  }
  for (uint32_t k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) row(CategoryCode(k));
  // By now y has passed the last row, so it is the form's total height.
  FrameRegisterForm(id, FORM_NAME, FORM_WIDTH, y, count, controls);
}

// Builds the children from the module state: distance rows first, then the two derived texts, then
// the categories, whose volumes are read here. The form is registered last, when the children it
// places exist. Nothing is sent to the listener.
void Create(FrameId id) {
  FrameSetTitle(id, TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"DlgDevSound", 0));
  for (const DistanceRow& d : kDistances) {
    Literal(id, DISTANCE_LABEL_STYLES, d.code, d.label);
    const uint32_t value = *DistanceWord(d.code);
    Slider(id, d.code + 1, d.range, int32_t(value));
    // The value text starts empty and is filled by ShowValue, the same path a slider move takes,
    // so both show the same format.
    Literal(id, VALUE_STYLES, d.code + 2, u"");
    ShowValue(id, d.code, int32_t(value));
  }
  Literal(id, VALUE_STYLES, DLG_DEV_SOUND_DEF_MIN, u"");
  Literal(id, VALUE_STYLES, DLG_DEV_SOUND_DEF_MAX, u"");
  ShowDerived(id);
  wchar name[SND_CATEGORY_NAME_CHARS + 1];
  for (uint32_t k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) {
    // A name without a category of its own reads the default category.
    const SndCategory* category = SndCategoryLookup(SndCategoryKeyA(kCategories[k]));
    // Without any category, not even a default, the volume is 0. Values outside the slider's range
    // are cut to it: -5000 becomes -4000 and 300 becomes 0.
    s_volumes[k] = std::clamp(category ? category->GetVolume() : 0, DLG_DEV_SOUND_CATEGORY_MIN,
                              DLG_DEV_SOUND_CATEGORY_MAX);
    StrPrintf(name, std::size(name), u"%S", kCategories[k]);
    const int32_t code = CategoryCode(k);
    Literal(id, CATEGORY_LABEL_STYLES, code, name);
    Slider(id, code + 1, {DLG_DEV_SOUND_CATEGORY_MIN, DLG_DEV_SOUND_CATEGORY_MAX}, s_volumes[k]);
    Literal(id, VALUE_STYLES, code + 2, u"");
    ShowValue(id, code, s_volumes[k]);
  }
  RegisterForm(id);
}

// Takes the code of the slider that moved, finds its row and stores the clamped value before
// showing it, so text and state agree. A distance row also refreshes the derived texts and the
// listener; a category row stops after its own text.
void SliderMoved(FrameId id, int32_t sliderCode, int32_t value) {
  const int32_t rowCode = sliderCode - 1;
  if (uint32_t* word = DistanceWord(rowCode)) {
    // The search always succeeds, because each code DistanceWord knows has a row in the table.
    const auto* row = std::find_if(std::begin(kDistances), std::end(kDistances),
                                   [rowCode](const DistanceRow& d) { return d.code == rowCode; });
    *word = uint32_t(std::clamp(value, row->range.min, row->range.max));
    ShowValue(id, rowCode, int32_t(*word));
    ShowDerived(id);
    ApplyDistances();
    return;
  }
  // Lets only category sliders through. Slider 27 gives row 26, and 26 - 14 = 12 divides by 3, so
  // k is 4; value text 28 gives 13, which does not, and is ignored.
  if (rowCode < DLG_DEV_SOUND_CATEGORY || (rowCode - DLG_DEV_SOUND_CATEGORY) % 3) return;
  const uint32_t k = uint32_t(rowCode - DLG_DEV_SOUND_CATEGORY) / 3;
  if (k >= DLG_DEV_SOUND_CATEGORIES) return;
  s_volumes[k] = std::clamp(value, DLG_DEV_SOUND_CATEGORY_MIN, DLG_DEV_SOUND_CATEGORY_MAX);
  ShowValue(id, rowCode, s_volumes[k]);
}

}  // namespace

// Null for an index past the table.
const char* DlgDevSoundCategoryName(uint32_t index) {
  return index < DLG_DEV_SOUND_CATEGORIES ? kCategories[index] : nullptr;
}

// The row code alone picks the format. Codes that are not distance rows use the signed one, which
// the category volumes need because they run from -4000 to 0.
void DlgDevSoundFormatValue(int32_t rowCode, int32_t value, wchar* buf, unsigned chars) {
  switch (rowCode) {
    case DLG_DEV_SOUND_ROLLOFF:
      StrPrintf(buf, chars, u"%.2f", double(value) / 100);
      break;
    case DLG_DEV_SOUND_MIN:
    case DLG_DEV_SOUND_MAX:
      StrPrintf(buf, chars, u"%u%%", unsigned(value));
      break;
    case DLG_DEV_SOUND_DEFAULT:
      StrPrintf(buf, chars, u"%u'", unsigned(value));
      break;
    default:
      StrPrintf(buf, chars, u"%d", int(value));
      break;
  }
}

void DlgDevSoundFormatDerived(bool maximum, uint32_t defaultDist, uint32_t percent, wchar* buf,
                              unsigned chars) {
  // Converting before the multiplication keeps large inputs from wrapping in 32 bits and keeps the
  // fraction.
  const double feet = double(defaultDist) * double(percent) / 100;
  StrPrintf(buf, chars, maximum ? u"DefMaxDist: %.2f'" : u"DefMinDist: %.2f'", feet);
}

DlgDevSoundState DlgDevSoundGetState() { return {s_rolloff, s_minDist, s_maxDist, s_defDist}; }

// An index past the table reads as 0, the same as full volume, so check the index first if the
// difference matters.
int32_t DlgDevSoundGetCategoryVolume(uint32_t index) {
  return index < DLG_DEV_SOUND_CATEGORIES ? s_volumes[index] : 0;
}

// Runs the dialog on top of the tip control's procedure: it creates the children after the base
// has handled creation, turns slider notifications into SliderMoved calls and hands other messages
// on.
uintptr_t DlgDevSoundProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      if (info->styles) *info->styles |= POPUP_STYLE;
      *info->baseProc = UiCtlTipProc;
      break;
    }
    case FRAME_MSG_CREATE: {
      // The count must be 0 here; it is raised before any child exists and lowered again in
      // FRAME_MSG_DESTROY.
      ASSERTMSG(!s_instance++, "!s_instance++");
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      Create(id);
      return result;
    }
    case FRAME_MSG_DESTROY:
      ASSERTMSG(!--s_instance, "!--s_instance");
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code == CTL_SLIDER_NOTIFY_CHANGED) {
        // value1 is an unsigned word; going back through intptr_t recovers negative volumes such
        // as -2500.
        SliderMoved(id, n->childCode, int32_t(intptr_t(n->value1)));
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
