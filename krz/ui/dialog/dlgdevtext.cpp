// The developer text-style dialog.
#include "krz/ui/dialog/dlgdevtext.h"

#include <iterator>

#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictltextshy.h"

namespace {

// Added to the dialog's styles in FRAME_MSG_CLASS_INFO.
constexpr uint32_t POPUP_STYLE = 0x20;
constexpr uint32_t VIEW_STYLES = 0x20380;
constexpr uint32_t MULTILINE_STYLES = 0;  // wrapped over as many lines as it needs
constexpr uint32_t DIALOG_FLAGS = 89;  // closable, resizable, title bar
constexpr int32_t VIEW_CODE = 0;
constexpr uint32_t TEXT_SAMPLE = 41;
constexpr uint32_t TEXT_LITERAL = 8;  // shows its literal slot 7
constexpr int32_t TOKEN_TEXT_STYLE = 9;
// Each style takes two item codes, 2i for the sample and 2i + 1 for its description, so the tokens
// begin right after the last pair.
constexpr int32_t TOKEN_CODE_FIRST = 2 * DLG_DEV_TEXT_STYLES;
constexpr unsigned DESCRIPTION_CHARS = 512;
// The longest tokens have 13 characters; written twice inside the colour tag they make 3 + 13 + 1
// + 13 + 4 = 34.
constexpr unsigned TOKEN_CHARS = 64;

// Indexed by text style number, so the order matters; a style past the end is shown as a question
// mark.
const wchar* const kStyleNames[] = {
    u"BODY",    u"BODY_EMPHASIS", u"BODY_DEEMPHASIS", u"CONTROL",    u"CONTROL_DISABLED",
    u"CONTROL_HIGHLIGHT", u"TITLEBAR", u"HEADER_1", u"HEADER_2", u"BANNER_SUB", u"BANNER",
    u"CINECAPTION",
};
// Indexed by font number, which differs from the style number even where the names agree: TITLEBAR
// is font 2 but style 6.
const wchar* const kFontNames[] = {
    u"BODY", u"BODY_EMPHASIS", u"TITLEBAR", u"HEADER_1", u"HEADER_2", u"CINECAPTION",
    u"BANNER_SUB", u"BANNER",
};
// The index is the bit number in the style's flags: Bold is 0x1, Underline 0x100.
const wchar* const kEffectNames[] = {
    u"Bold",   u"Hotkey",         u"Inverse",     u"Outline",   u"Shadow",
    u"Shadow Inverse", u"Shadow Soft", u"Strikeout", u"Underline",
};
const wchar* const kTokens[DLG_DEV_TEXT_TOKENS] = {
    u"@CinName",   u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",  u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",    u"@Quest",        u"@Warning",
};

// The array size is deduced, so the bound follows the table. A negative style number cast to
// unsigned becomes huge and also yields the question mark.
template <size_t N>
const wchar* NameOf(const wchar* const (&names)[N], uint32_t index) {
  return index < N ? names[index] : u"?";
}

// Appends to buf at *len what fits.
void Append(wchar* buf, unsigned chars, unsigned* len, const wchar* text) {
  // Stops once only the terminator's place is left, so later parts are dropped and the text stays
  // terminated.
  if (*len + 1 >= chars) return;
  *len += StrPrintf(buf + *len, chars - *len, u"%s", text);
}

// Builds a view whose page is a frame list, then fills the list with a sample and a description
// for each style and one line for each colour token. The dialog's frame class and title are added
// after the content.
void Create(FrameId id) {
  CtlViewFrameParams page{0, CtlFrameListProc, 0};
  const FrameId view =
      FrameCreate(id, VIEW_STYLES, VIEW_CODE, UiCtlViewProc, uintptr_t(&page), u"Styles");
  const FrameId list = CtlViewGetPageFrame(view);
  wchar description[DESCRIPTION_CHARS];
  for (uint32_t i = 0; i < DLG_DEV_TEXT_STYLES; ++i) {
    const FrameId sample = CtlFrameListAddItem(list, 0, int32_t(2 * i), UiCtlTextProc,
                                               uintptr_t(TextEncode(TEXT_SAMPLE)));
    // The sample is drawn in the style it demonstrates, while the description below keeps the
    // default style and gets a fixed colour.
    FrameSetTextStyle(sample, int32_t(i));
    DlgDevTextDescribe(int32_t(i), FrameTextStyleGet(int32_t(i)),
                       FrameTextStyleGetHeight(int32_t(i)), description, DESCRIPTION_CHARS);
    const FrameId text = CtlFrameListAddItem(
        list, MULTILINE_STYLES, int32_t(2 * i + 1), UiCtlTextProc,
        uintptr_t(TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, description, 0)));
    CtlTextSetColor(text, &DLG_DEV_TEXT_DESCRIPTION_COLOR);
  }
  wchar token[TOKEN_CHARS];
  for (uint32_t j = 0; j < DLG_DEV_TEXT_TOKENS; ++j) {
    // The token appears both as the colour name and as the visible text, so each line shows its
    // own name in its own colour.
    StrPrintf(token, TOKEN_CHARS, u"<c=%s>%s</c>", kTokens[j], kTokens[j]);
    const FrameId item = CtlFrameListAddItem(
        list, MULTILINE_STYLES, TOKEN_CODE_FIRST + int32_t(j), UiCtlTextProc,
        uintptr_t(TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, token, 0)));
    FrameSetTextStyle(item, TOKEN_TEXT_STYLE);
  }
  FrameAddClass(id, UiCtlDlgProc, DIALOG_FLAGS);
  FrameSetTitle(id, TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"DlgDevText", 0));
}

}  // namespace

// Null for an index past the table.
const wchar* DlgDevTextToken(uint32_t index) {
  return index < DLG_DEV_TEXT_TOKENS ? kTokens[index] : nullptr;
}

// Writes the description piece by piece through Append, which tracks the length, so a short buffer
// ends up with the leading part of the text.
void DlgDevTextDescribe(int32_t index, const FrameTextStyle& style, float height, wchar* buf,
                        unsigned chars) {
  // With no room even for the terminator, buf is left untouched.
  if (!chars) return;
  buf[0] = 0;
  unsigned len = 0;
  wchar part[160];
  StrPrintf(part, std::size(part), u"    * Style: %s (%d)\n    * Font: %s (%d)\n",
            NameOf(kStyleNames, uint32_t(index)), int(index), NameOf(kFontNames, style.font),
            int(style.font));
  Append(buf, chars, &len, part);
  // The # flag adds 0x only to nonzero values, so no effects prints as a plain 0.
  StrPrintf(part, std::size(part), u"    * Effects: %#x", unsigned(style.flags));
  Append(buf, chars, &len, part);
  if (style.flags) {
    Append(buf, chars, &len, u" (");
    // Bits are cleared from rest as they are named, so rest also tells whether more follows. For
    // 0x201 Bold leaves 0x200 and is followed by a comma; no name matches bit 9, so the list ends
    // in a question mark. For 0x3 Hotkey leaves 0 and closes the list.
    uint32_t rest = style.flags;
    for (uint32_t bit = 0; bit < std::size(kEffectNames); ++bit) {
      if (!(rest & (1u << bit))) continue;
      rest &= ~(1u << bit);
      Append(buf, chars, &len, kEffectNames[bit]);
      Append(buf, chars, &len, rest ? u", " : u")");
    }
    if (rest) Append(buf, chars, &len, u"?)");
  }
  Append(buf, chars, &len, u"\n");
  // The top byte is not shown; 0xFF0A0B0C gives 10, 11 and 12.
  const unsigned r = (style.color >> 16) & 0xFF, g = (style.color >> 8) & 0xFF,
                 b = style.color & 0xFF;
  StrPrintf(part, std::size(part), u"    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", r, g, b, r, g, b);
  Append(buf, chars, &len, part);
  // The second newline leaves an empty line below each description.
  StrPrintf(part, std::size(part), u"    * Height: %.1f\n\n", double(height));
  Append(buf, chars, &len, part);
}

uintptr_t DlgDevTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      if (info->styles) *info->styles |= POPUP_STYLE;
      break;
    }
    case FRAME_MSG_CREATE: {
      // The base handles creation first, so Create adds children to a frame that is already set
      // up.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      Create(id);
      return result;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      // The view is stretched over the whole client area whenever the dialog is measured again.
      // Before Create has made the view there is nothing to place.
      if (const FrameId view = FrameGetChild(id, VIEW_CODE))
        FrameSetRect(view, {0, 0}, {msg->clientWidth, msg->clientHeight});
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      // It measures as its view.
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      const FrameId view = FrameGetChild(id, VIEW_CODE);
      // The result is written only when both the view and a place for it exist.
      if (view && msg->result) *msg->result = FrameCalcSize(view, {msg->width, msg->height});
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
