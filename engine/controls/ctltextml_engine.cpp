/*
 * Lays out text with inline tags by walking the string once and handing plain runs and images to
 * callbacks that do the placing and drawing. Markup drives it: tag and parameter tables recognise
 * the names, ConvertParamSeries and its helpers fill a parameter block, and open tags go on a
 * stack from which the current style is built. Y grows upwards, so the working rect's top, y1,
 * sinks as lines are used, and pen.y is zero or negative below it. Left and right images narrow
 * that rect until text reaches their bottom edge. Stack, style and floating images are
 * process-wide, so one Markup call must finish before the next begins.
 */
#include "engine/controls/ctltextml_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/tokentable.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"

namespace {

// --- token tables -----------------------------------------------------------

enum : uint32_t {
  TAG_BR = 0,
  TAG_BRX = 1,
  TAG_IMG = 2,
  TAG_P = 3,
  TAG_QUOTE = 4,
  TAG_A = 5,
  TAG_B = 6,
  TAG_C = 7,
  TAG_FONT = 8,
  TAG_INDENT = 9,
  TAG_LI = 10,
  TAG_U = 11,
  TAG_S = 12,
  // Marks a tag that comes in pairs and lives on the stack. Closing tags carry it too, with
  // TAG_CLOSE added, so Markup tests this bit first. Tags without it keep their bare number, which
  // lets a switch compare them directly.
  TAG_OPEN = 0x40000000,
  TAG_CLOSE = 0x80000000,
  TAG_NUMBER_MASK = 0xFF,
};

// Longer names that share a start come first: the first listed wins a prefix.
constexpr TokenDef kTagDefs[] = {
    {u"<brx", TAG_BRX},
    {u"<br", TAG_BR},
    {u"<img", TAG_IMG},
    {u"<p", TAG_P},
    {u"<quote", TAG_QUOTE},
    {u"<a", TAG_OPEN | TAG_A},
    {u"</a", TAG_CLOSE | TAG_OPEN | TAG_A},
    {u"<b", TAG_OPEN | TAG_B},
    {u"</b", TAG_CLOSE | TAG_OPEN | TAG_B},
    {u"<c", TAG_OPEN | TAG_C},
    {u"</c", TAG_CLOSE | TAG_OPEN | TAG_C},
    {u"<font", TAG_OPEN | TAG_FONT},
    {u"</font", TAG_CLOSE | TAG_OPEN | TAG_FONT},
    {u"<indent", TAG_OPEN | TAG_INDENT},
    {u"</indent", TAG_CLOSE | TAG_OPEN | TAG_INDENT},
    {u"<li", TAG_OPEN | TAG_LI},
    {u"</li", TAG_CLOSE | TAG_OPEN | TAG_LI},
    {u"<u", TAG_OPEN | TAG_U},
    {u"</u", TAG_CLOSE | TAG_OPEN | TAG_U},
    {u"<s", TAG_OPEN | TAG_S},
    {u"</s", TAG_CLOSE | TAG_OPEN | TAG_S},
};

// Each number is also a bit position: ConvertParamSeries records a parsed parameter as 1 << number
// in specifiedParams, so the order must agree with the CTL_TEXTML_PARAM_ flags that are tested
// against it.
enum : uint32_t {
  PARAM_HALIGN = 0,
  PARAM_ART_SIZE,
  PARAM_CONSUME_V,
  PARAM_FILE_ID,
  PARAM_COLOR,
  PARAM_SIZE,
  PARAM_HOVER_COLOR,
  PARAM_TEXT_FLOW,
  PARAM_VIEW_POS,
  PARAM_VIEW_SIZE,
  PARAM_VALUE,
  PARAM_TEXT,
  PARAM_COUNT,
};

// In number order, so "textFlow=" is tried before "text=".
constexpr TokenDef kParamDefs[] = {
    {u"halign=", PARAM_HALIGN},
    {u"artSize=", PARAM_ART_SIZE},
    {u"consumeV=", PARAM_CONSUME_V},
    {u"fileId=", PARAM_FILE_ID},
    {u"color=", PARAM_COLOR},
    {u"size=", PARAM_SIZE},
    {u"hoverColor=", PARAM_HOVER_COLOR},
    {u"textFlow=", PARAM_TEXT_FLOW},
    {u"viewPos=", PARAM_VIEW_POS},
    {u"viewSize=", PARAM_VIEW_SIZE},
    {u"=", PARAM_VALUE},
    {u"text=", PARAM_TEXT},
};

constexpr TokenDef kAlignDefs[] = {
    {u"center", CTL_TEXTML_ALIGN_CENTER},
    {u"left", CTL_TEXTML_ALIGN_LEFT},
    {u"right", CTL_TEXTML_ALIGN_RIGHT},
};

// Colours are 0xAARRGGBB and are looked up by the complete name after "@": "<c=@ItemRare>" gives
// 0xffffd24f.
constexpr TokenDef kColorDefs[] = {
    {u"CinName", 0xffffd373},       {u"ItemBonus", 0xffa0f5f8},    {u"ItemCommon", 0xffffffff},
    {u"ItemAssign", 0xff6cc16d},    {u"ItemEnhance", 0xffa0f5f8},  {u"ItemCustom", 0xffa0a0a0},
    {u"ItemUncommon", 0xffb38aec},  {u"ItemRestrict", 0xfff67d4d}, {u"ItemRare", 0xffffd24f},
    {u"ItemSell", 0xffffff00},      {u"ItemUnique", 0xff00ff00},   {u"Label", 0xffffeab8},
    {u"ItemUniquePvp", 0xffed1c24}, {u"Quest", 0xff00ff00},        {u"ItemDull", 0xffa0a0a0},
    {u"SkillDull", 0xffa0a0a0},     {u"ItemBasic", 0xffffffff},    {u"Warning", 0xffed0002},
};

// The holder exists once per array length N, not per array. The four tables stay apart because
// their lengths differ: 21, 12, 3 and 18 entries. Keep the lengths distinct when adding entries or
// another table.
template <unsigned N>
const CTokenTable& BuildOnce(const TokenDef (&defs)[N]) {
  // One table per definition array, built on first use so that a static
  // initialiser of another module may already call the engine.
  struct Holder {
    CTokenTable table;
    explicit Holder(const TokenDef* d) { table.Build(N, d); }
  };
  static Holder holder(defs);
  return holder.table;
}
const CTokenTable& TagTable() { return BuildOnce(kTagDefs); }
const CTokenTable& ParamTable() { return BuildOnce(kParamDefs); }
const CTokenTable& AlignTable() { return BuildOnce(kAlignDefs); }
const CTokenTable& ColorTable() { return BuildOnce(kColorDefs); }

// --- the log ----------------------------------------------------------------

constexpr unsigned kNameChars = 80;  // "@" and "$" names: 79 characters at most

bool IsSpace(wchar ch) { return ch == u' ' || (ch >= 9 && ch <= 13); }

// Returns -1 for anything that is no hex digit, the terminator included, so loops that test the
// result stop at the end of the text.
int HexValue(wchar ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// Formats a markup error (severity 2) and cuts it after its first '>', so the
// context shows the text only up to the end of the offending tag. The context
// (the last argument, "%s") is copied only that far first, which bounds the
// work per error whatever the length of the text.
void LogMarkup(const wchar* format, ...) {
  wchar message[LOG_MAX_CHARS];
  va_list args;
  va_start(args, format);
  StrPrintfArgs(message, LOG_MAX_CHARS, format, args);
  va_end(args);
  for (wchar* c = message; *c; ++c) {
    if (*c == u'>') {
      c[1] = 0;
      break;
    }
  }
  // The finished message goes through "%s" because it contains markup text, whose percent signs
  // must not be read as format directives.
  LogMsg(2, u"%s", message);
}

// The context of an error: the text from ctx up to and including its first
// '>', at most LOG_MAX_CHARS - 1 characters.
struct Context {
  wchar text[LOG_MAX_CHARS];
  // Used as a temporary in the LogMarkup argument list. It lives until that full expression ends,
  // so its text pointer is valid for the whole call but must not be kept.
  explicit Context(const wchar* ctx) {
    unsigned n = 0;
    while (ctx[n] && n < LOG_MAX_CHARS - 1) {
      text[n] = ctx[n];
      if (ctx[n++] == u'>') break;
    }
    text[n] = 0;
  }
};

const wchar* SkipToSpaceOrEnd(const wchar* p) {
  while (*p && *p != u'>' && !IsSpace(*p)) ++p;
  return p;
}

// A "@" or "$" name up to white space or '>': false when it is longer than
// 79 characters. *end is where it stops.
bool ReadName(const wchar* p, wchar (&name)[kNameChars], const wchar** end) {
  // On a name that is too long, neither the terminator nor *end is written, so callers may use
  // them only after a true result.
  unsigned n = 0;
  while (*p && *p != u'>' && !IsSpace(*p)) {
    if (n == kNameChars - 1) return false;
    name[n++] = *p++;
  }
  name[n] = 0;
  *end = p;
  // A bare "@" or "$" gives an empty name, which counts as a failure although *end has been set.
  return n > 0;
}

// --- process-wide engine state ---------------------------------------------

constexpr unsigned kMaxOpenTags = 256;

// The full parameter block is kept, not just its effect, because closing another tag rebuilds the
// style by applying the remaining entries again.
struct StackEntry {
  uint32_t tag;
  CtlTextMlTagParams params;
};

// An image at the left or right edge that still narrows the working rect. Only the bottom edge,
// bounds.y0, decides when it ends.
struct FloatingImage {
  uint32_t textFlow;
  uint32_t align;
  FrameRect bounds;
};

// The image drawn in front of list items. It owns one reference to its material; a null material
// means items are indented without a bullet.
struct Bullet {
  HGrMaterial material = nullptr;
  Vec2 artSize{16, 16};
  Vec2 viewPos{0, 0};
  Vec2 viewSize{16, 16};
  Vec2 offset{0, 3};
};

// Entries from s_stackCount upwards are stale and must not be read. Markup resets the count when
// it starts, so tags left open by one text do not reach the next.
StackEntry s_stack[kMaxOpenTags];
unsigned s_stackCount = 0;
CtlTextMlStyle s_style;
TArray<FloatingImage> s_floating(12);
Bullet s_bullet;
HandleRec* s_archive = nullptr;
bool s_running = false;

// Adds 30 to red, green and blue, each capped at 255 so that no channel carries into its
// neighbour; alpha is kept. For example 0xff6cc16d becomes 0xff8adf8b.
uint32_t RaiseColor(uint32_t argb) {
  uint32_t out = argb & 0xff000000;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    uint32_t c = std::min<uint32_t>(((argb >> shift) & 0xff) + 30, 255);
    out |= c << shift;
  }
  return out;
}

// Puts one open tag on top of a style. Applied from the oldest entry to the newest, the innermost
// tag wins for values such as colour, while effect flags and indent depth add up.
void ApplyEntry(CtlTextMlStyle* style, const StackEntry& entry) {
  const CtlTextMlTagParams& p = entry.params;
  const bool hasValue = p.specifiedParams & CTL_TEXTML_PARAM_VALUE;
  switch (entry.tag) {
    case TAG_A:
      style->inLink = 1;
      style->linkId = hasValue ? int32_t(p.value) : -1;
      if (p.specifiedParams & CTL_TEXTML_PARAM_COLOR) {
        style->linkColor = p.color;
        style->linkHoverColor = RaiseColor(p.color);
      }
      // Must follow the colour case above: an explicit hover colour replaces the one derived from
      // the link colour.
      if (p.specifiedParams & CTL_TEXTML_PARAM_HOVER_COLOR) style->linkHoverColor = p.hoverColor;
      // A link without text clears the field, otherwise a link nested in another would keep the
      // outer link's text.
      if (p.specifiedParams & CTL_TEXTML_PARAM_TEXT)
        std::memcpy(style->linkText, p.text, sizeof(style->linkText));
      else
        style->linkText[0] = 0;
      break;
    case TAG_B:
      style->textEffectFlags |= CTL_TEXTML_EFFECT_BOLD;
      break;
    case TAG_C:
      // Without a value the colour becomes opaque white; it does not fall back to the colour of
      // the base style.
      style->textColor = hasValue ? p.value : 0xffffffff;
      break;
    case TAG_FONT:
      // Any 32-bit value: -1 is the frame's own style, every other value an
      // index into the frame text styles, which reads beyond the table as
      // the last style.
      style->textStyle = hasValue ? int32_t(p.value) : -1;
      break;
    case TAG_INDENT:
    case TAG_LI:
      ++style->indentDepth;
      break;
    case TAG_U:
      style->textEffectFlags |= CTL_TEXTML_EFFECT_UNDERLINE;
      break;
    case TAG_S:
      style->textEffectFlags |= CTL_TEXTML_EFFECT_STRIKE;
      break;
    default:
      break;
  }
}

// Effects cannot be undone one by one, because an earlier tag may have set the same flag or
// colour. So the style starts again from the base and the remaining entries are applied. After
// "<c=#ff0000><b></c>" only the bold entry is applied, and the text has the base colour again.
void RecomputeStyle(const CtlTextMlStyle& base) {
  s_style = base;
  for (unsigned i = 0; i < s_stackCount; ++i) ApplyEntry(&s_style, s_stack[i]);
}

float StyleHeight(const CtlTextMlStyle& style, float fontHeight) {
  return style.textStyle == -1 ? fontHeight : FrameTextStyleGetHeight(style.textStyle);
}

// Written as a negated test so that a rect with a NaN edge also counts as empty.
bool RectIsEmpty(const FrameRect& r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }

void RectUnion(FrameRect* out, const FrameRect& r) {
  out->x0 = std::min(out->x0, r.x0);
  out->y0 = std::min(out->y0, r.y0);
  out->x1 = std::max(out->x1, r.x1);
  out->y1 = std::max(out->y1, r.y1);
}

// The line ends: the working rect's top moves down by step below the pen's
// line, and the pen returns to the line start.
void EndLine(FrameRect* work, Vec2* pen, float step) {
  // pen->y is zero or negative, so subtracting it adds the lines already used in this rect. With
  // y1 = 100, pen->y = -12 and step = 12, the new top is 76.
  work->y1 -= step - pen->y;
  pen->x = 0;
  pen->y = 0;
}

// The image of an "<img" tag: places it in *rect at *pen, calls the image
// callback, and leaves in *rect the rect for the text (empty for a centred
// image). False when the tag names no usable image (logged).
bool MarkupTagImage(const CtlTextMlTagParams& tagParams, const CtlTextMlStyle& style, float h,
                    FrameRect* rect, Vec2* pen, FrameRect* imageBounds, const HGrMaterial* images,
                    unsigned imageCount, const wchar* context, CtlTextMl::ImageProc imageProc,
                    void* user, uint32_t* alignOut) {
  // A local copy, because missing parameters are filled with defaults below while the caller still
  // reads the original flags and values.
  CtlTextMlTagParams params = tagParams;
  const uint32_t given = params.specifiedParams;
  if ((given & CTL_TEXTML_PARAM_VIEW_SIZE) && !(given & CTL_TEXTML_PARAM_ART_SIZE)) {
    LogMarkup(
        u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size "
        u"without also specifying the artwork size. Context: \"%s\".",
        Context(context).text);
  }
  if ((given & CTL_TEXTML_PARAM_FILE_ID) && (given & CTL_TEXTML_PARAM_VALUE)) {
    LogMarkup(
        u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an "
        u"image index and a file ID. Only one will be used. Context: \"%s\".",
        Context(context).text);
  }

  HGrMaterial material = nullptr;
  if (given & CTL_TEXTML_PARAM_VALUE) {
    // The comparison is unsigned, so it also rejects 0xffffffff and, with no images given, the
    // index 0.
    if (params.value >= imageCount) {
      LogMarkup(
          u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but "
          u"only %u image filenames have been specified (max image index = %u). Context: "
          u"\"%s\".",
          params.value, imageCount, imageCount ? imageCount - 1 : 0u, Context(context).text);
      return false;
    }
    // A null slot in the array is not an error: the image is still placed and takes up room, and
    // the callback receives a null material. Otherwise a reference is taken here, so each exit
    // below has to close it.
    material = images[params.value] ? HandleDuplicate(images[params.value]) : nullptr;
  } else if (given & CTL_TEXTML_PARAM_FILE_ID) {
    // Archive files by id only: no markup text ever becomes a path.
    if (!s_archive || !params.fileId || !FileArchiveHasFile(s_archive, params.fileId, 0)) {
      LogMarkup(
          u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u "
          u"does not exist in this client's archive. Context: \"%s\".",
          params.fileId, Context(context).text);
      return false;
    }
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(params.fileId, path);
    material = CtlTextMl::MaterialFromFile(path, 410);
    if (!material) {
      // A file of the archive that is no image: the markup names the wrong
      // file, which must not stop the clients that show it.
      LogMarkup(
          u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u "
          u"could not be read as an image. Context: \"%s\".",
          params.fileId, Context(context).text);
      return false;
    }
  } else {
    LogMarkup(
        u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image "
        u"tag must be specified. Examples: \"img=3\" or \"img fileId=1337\". Context: "
        u"\"%s\".",
        Context(context).text);
    return false;
  }

  if (!(given & CTL_TEXTML_PARAM_SIZE)) {
    LogMarkup(
        u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be "
        u"specified. Example: \"size=(32,32)\" Context: \"%s\".",
        Context(context).text);
    HandleCloseSafe(material);
    return false;
  }
  if (!(given & CTL_TEXTML_PARAM_HALIGN)) params.align = CTL_TEXTML_ALIGN_LEFT;
  // Omitted artwork and view sizes both default to the placement size: "<img=0 size=(32,32)>"
  // shows a 32 by 32 view from position (0,0) of 32 by 32 artwork.
  if (!(given & CTL_TEXTML_PARAM_ART_SIZE)) {
    params.artSize[0] = params.size[0];
    params.artSize[1] = params.size[1];
  }
  if (!(given & CTL_TEXTML_PARAM_VIEW_POS)) params.viewPos[0] = params.viewPos[1] = 0;
  if (!(given & CTL_TEXTML_PARAM_VIEW_SIZE)) {
    params.viewSize[0] = params.size[0];
    params.viewSize[1] = params.size[1];
  }
  if (!(given & CTL_TEXTML_PARAM_CONSUME_V)) params.consumeV = 0;
  // Tested after the defaults are filled in, so a zero in the placement size is caught here, for
  // instance "size=(0,16)".
  if (!(params.size[0] > 0 && params.size[1] > 0 && params.artSize[0] > 0 &&
        params.artSize[1] > 0 && params.viewSize[0] > 0 && params.viewSize[1] > 0)) {
    LogMarkup(
        u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions "
        u"greater than zero. Context: \"%s\".",
        Context(context).text);
    HandleCloseSafe(material);
    return false;
  }

  if (pen->x > 0) {
    pen->x = 0;
    pen->y -= h;
  }
  const Vec2 size{params.size[0], params.size[1]};
  const float top = rect->y1 + pen->y;
  float x;
  switch (params.align) {
    case CTL_TEXTML_ALIGN_CENTER:
      x = (rect->x0 + rect->x1) / 2 - size.x / 2;
      break;
    case CTL_TEXTML_ALIGN_RIGHT:
      x = rect->x1 - size.x;
      break;
    default:
      x = rect->x0;
      break;
  }
  // The position is the lower left corner, as y grows upwards. For a rect with x from 0 to 200,
  // top 100 and a 32 by 32 image, the left position is (0,68), centred (84,68) and right (168,68).
  const Vec2 position{x, top - size.y};
  const Vec2 artSize{params.artSize[0], params.artSize[1]};
  const Vec2 viewPos{params.viewPos[0], params.viewPos[1]};
  const Vec2 viewSize{params.viewSize[0], params.viewSize[1]};
  // The material is closed right after the callback, which must take its own reference if it needs
  // the handle for longer.
  imageProc(&style, material, &position, &size, &artSize, &viewPos, &viewSize, user);
  *imageBounds = {position.x, position.y, position.x + size.x, top};
  HandleCloseSafe(material);

  *alignOut = params.align;
  // Nothing flows beside a centred image. The caller uses only the lowered top of this rect, so
  // the x edges are collapsed to make the rect empty.
  if (params.align == CTL_TEXTML_ALIGN_CENTER) {
    rect->y1 = top - size.y;
    rect->x0 = rect->x1 = 0;
    return true;
  }
  if (params.align == CTL_TEXTML_ALIGN_RIGHT)
    rect->x1 -= size.x;
  else
    rect->x0 += size.x;
  // The text rect reaches down only to the image's bottom. Text that fills it makes Markup call
  // UpdateFloating, which opens the full width again.
  rect->y0 = top - size.y;
  if (params.consumeV) rect->y1 = top - size.y;
  return true;
}

// After a text run that filled its rect: floating images the working rect's
// bottom has reached end, and the rect returns to the caller's edges.
void UpdateFloating(const FrameRect& caller, FrameRect* work, Vec2* pen, float lineHeight) {
  bool removed = false;
  // The index does not advance after a removal, because another entry may have taken the freed
  // slot and must be checked too.
  for (unsigned i = 0; i < s_floating.Count();) {
    const FloatingImage entry = s_floating[i];
    // The working bottom is the highest of the floating images' bottoms, so an image that reaches
    // further down stays, while those ending at or above this level are finished.
    if (work->y0 > entry.bounds.y0) {
      ++i;
      continue;
    }
    s_floating.RemoveAt(i);
    removed = true;
    // With "textFlow=0" the entry is dropped but the narrowed edge stays, so the text keeps its
    // column below the image.
    if (entry.textFlow) {
      if (entry.align == CTL_TEXTML_ALIGN_RIGHT)
        work->x1 = caller.x1;
      else
        work->x0 = caller.x0;
      pen->x = 0;
      EndLine(work, pen, lineHeight);
    }
  }
  if (removed) {
    // The bottom is the caller's again, raised to the highest remaining image. With the caller's
    // bottom at 0 and images ending at 68 and 40, it goes from 68 to 40 when the first one ends.
    work->y0 = caller.y0;
    for (const FloatingImage& entry : s_floating) work->y0 = std::max(work->y0, entry.bounds.y0);
  }
}

// Holds s_running for the length of one Markup call and asserts if a callback starts another,
// which would overwrite the stack, style and floating list in use. It cannot be copied, since a
// copy's destructor would clear the flag too early.
struct RunGuard {
  RunGuard() {
    ASSERTMSG(!s_running, "!s_markupRunning");
    s_running = true;
  }
  ~RunGuard() { s_running = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

}  // namespace

namespace CtlTextMl {

// Reads "#RRGGBB", "@colour", "$textstyle", "0x" hex or decimal, and returns where the number
// ends. Failure returns null and sets *value to 0xffffffff. That is also a valid number, so
// callers must test the pointer and not the value.
const wchar* ConvertParamUnsigned(const wchar* text, uint32_t* value, bool warnSeparators) {
  const wchar* p = text;
  if (*p == u'#') {
    uint32_t rgb = 0;
    // Stops at the first character that is no digit, so a short text such as "#12" is not read
    // beyond its terminator. "#32F00d" gives 0xff32f00d: the alpha is always opaque in this form.
    for (unsigned i = 1; i <= 6; ++i) {
      const int digit = HexValue(p[i]);
      if (digit < 0) {
        LogMarkup(
            u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some "
            u"text that should be a set of six hex digits. Both upper and lower case letters "
            u"are accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
            Context(text).text);
        *value = uint32_t(-1);
        return nullptr;
      }
      rgb = rgb << 4 | uint32_t(digit);
    }
    *value = 0xff000000 | rgb;
    return p + 7;
  }
  if (*p == u'@' || *p == u'$') {
    wchar name[kNameChars];
    const wchar* end;
    if (ReadName(p + 1, name, &end)) {
      if (*p == u'@') {
        if (ColorTable().Find(name, value)) return end;
      } else {
        const int32_t style = FrameTextStyleFind(name);
        if (style >= 0) {
          *value = uint32_t(style);
          return end;
        }
      }
    }
    *value = uint32_t(-1);
    return nullptr;
  }
  // A hex digit must follow the prefix; otherwise the decimal branch reads just the "0" and leaves
  // the "x" to the caller.
  if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && HexValue(p[2]) >= 0) {
    uint32_t v = 0;
    p += 2;
    // Eight digits fill 32 bits exactly; a ninth is left unread instead of shifting the first one
    // out.
    for (unsigned i = 0; i < 8 && HexValue(*p) >= 0; ++i) v = v << 4 | uint32_t(HexValue(*p++));
    *value = v;
    return p;
  }
  if (*p >= u'0' && *p <= u'9') {
    uint64_t v = 0;
    while (*p >= u'0' && *p <= u'9') {
      v = v * 10 + uint64_t(*p++ - u'0');
      // Checked after each digit, so v is at most 0xffffffff before the next multiplication and
      // the 64-bit sum cannot overflow.
      if (v > 0xffffffffull) {
        *value = uint32_t(-1);
        return nullptr;
      }
    }
    // The separator is not consumed: "1,234" yields 1 and returns at the comma. Coordinates turn
    // the warning off, because there a comma is the normal delimiter.
    if (warnSeparators && (*p == u',' || *p == u'.')) {
      LogMarkup(
          u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was "
          u"found inside of text for an unsigned integer. If this is because of a numerical "
          u"substitution being made during text decoding, please use \"[nosep]\" to remove "
          u"these digit serperators. Context: \"%s\".",
          Context(text).text);
    }
    *value = uint32_t(v);
    return p;
  }
  *value = uint32_t(-1);
  return nullptr;
}

// Reads "(a, b, ...)" with white space allowed around each number: "(32, 16)" stores 32 and 16 and
// returns just after the parenthesis. When it returns null, the values may be partly written, so
// the caller must treat the parameter as not given.
const wchar* ConvertParamCoordinateFloat(const wchar* text, unsigned dimensions, float* values) {
  if (*text != u'(') {
    LogMarkup(
        u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
        u"parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
        Context(text).text);
    return nullptr;
  }
  const wchar* p = text + 1;
  for (unsigned i = 0; i < dimensions; ++i) {
    while (IsSpace(*p)) ++p;
    if (!*p || *p == u')' || *p == u'>') {
      LogMarkup(
          u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but "
          u"only %u dimension(s) could be parsed out. Context: \"%s\".",
          dimensions, i, Context(text).text);
      for (unsigned k = 0; k < dimensions; ++k) values[k] = 0;
      return nullptr;
    }
    uint32_t v;
    p = ConvertParamUnsigned(p, &v, false);
    // A component beyond 65535 fails its coordinate: sizes and positions from
    // other players' text must stay far inside what frame rects can hold.
    if (!p || v > 65535) return nullptr;
    values[i] = float(v);
    while (IsSpace(*p)) ++p;
    if (i + 1 == dimensions) break;
    if (!*p || *p == u')' || *p == u'>') {
      LogMarkup(
          u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but "
          u"only %u dimension(s) could be parsed out. Context: \"%s\".",
          dimensions, i + 1, Context(text).text);
      for (unsigned k = 0; k < dimensions; ++k) values[k] = 0;
      return nullptr;
    }
    if (*p != u',') {
      LogMarkup(
          u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was "
          u"expected, but could not be found. Context: \"%s\".",
          Context(text).text);
      return nullptr;
    }
    ++p;
  }
  if (*p == u')' || *p == u'>') return p + 1;
  // Text that ends without a parenthesis is accepted, and the pointer stays on the terminator so
  // that the caller's loop stops there.
  if (!*p) return p;
  LogMarkup(
      u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
      u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
      dimensions, dimensions, Context(text).text);
  return nullptr;
}

// Fills the block from the "name=value" pairs of one tag. The tag name has already been consumed,
// so "<img=3 size=(32,32)>" arrives as "=3 size=(32,32)>", where the bare "=" is the tag's main
// value. A bad parameter is logged and skipped and the rest still count.
const wchar* ConvertParamSeries(const wchar* text, CtlTextMlTagParams* params) {
  std::memset(params, 0, sizeof(*params));
  const wchar* p = text;
  for (;;) {
    while (IsSpace(*p)) ++p;
    if (!*p || *p == u'>') break;
    uint32_t number;
    if (!ParamTable().MatchPrefix(&p, &number)) {
      LogMarkup(
          u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. "
          u"Context: \"%s\".",
          Context(p).text);
      // The whole word is dropped, value included, so "colour=5 size=(8,8)" logs one error and
      // still reads the size.
      p = SkipToSpaceOrEnd(p);
      continue;
    }
    const uint32_t bit = 1u << number;
    if (params->specifiedParams & bit) {
      LogMarkup(
          u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and "
          u"ignored. Full Context: \"%s\".",
          Context(text).text);
      continue;  // the value is then read as a parameter name
    }
    const wchar* value = p;
    // Stays null unless the value is parsed completely; the code after the switch uses that to
    // tell success from failure.
    const wchar* after = nullptr;
    const wchar* error = nullptr;
    switch (number) {
      case PARAM_HALIGN:
        after = value;
        if (!AlignTable().MatchPrefix(&after, &params->align)) after = nullptr;
        error =
            u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. "
            u"Context: \"%s\".";
        break;
      case PARAM_COLOR:
      case PARAM_HOVER_COLOR:
        after = ConvertParamUnsigned(
            value, number == PARAM_COLOR ? &params->color : &params->hoverColor, true);
        error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".";
        break;
      case PARAM_ART_SIZE:
      case PARAM_SIZE:
      case PARAM_VIEW_POS:
      case PARAM_VIEW_SIZE: {
        float* dst = number == PARAM_ART_SIZE   ? params->artSize
                     : number == PARAM_SIZE     ? params->size
                     : number == PARAM_VIEW_POS ? params->viewPos
                                                : params->viewSize;
        after = ConvertParamCoordinateFloat(value, 2, dst);
        error =
            u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. "
            u"Context: \"%s\".";
        break;
      }
      case PARAM_CONSUME_V:
      case PARAM_FILE_ID:
      case PARAM_TEXT_FLOW:
      case PARAM_VALUE: {
        uint32_t* dst = number == PARAM_CONSUME_V   ? &params->consumeV
                        : number == PARAM_FILE_ID   ? &params->fileId
                        : number == PARAM_TEXT_FLOW ? &params->textFlow
                                                    : &params->value;
        after = ConvertParamUnsigned(value, dst, true);
        error =
            u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. "
            u"Context: \"%s\".";
        break;
      }
      case PARAM_TEXT: {
        error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".";
        // "text=>" is a valid empty text and counts as given, whereas white space right after the
        // "=" leaves the parameter invalid.
        if (*value == u'>') {
          params->text[0] = 0;
          after = value;
          break;
        }
        if (!*value || IsSpace(*value)) break;
        // Up to white space or '>'; a part in double quotes is taken whole.
        const wchar* q = value;
        // Quote marks are dropped, and characters beyond the buffer are consumed but not stored,
        // so a long text is cut instead of spilling into the next parameter. Inside quotes a '>'
        // is ordinary text and does not end the tag.
        unsigned n = 0;
        bool quoted = false;
        while (*q) {
          if (*q == u'"') {
            quoted = !quoted;
          } else if (!quoted && (IsSpace(*q) || *q == u'>')) {
            break;
          } else if (n < CTL_TEXTML_TEXT_CHARS - 1) {
            params->text[n++] = *q;
          }
          ++q;
        }
        params->text[n] = 0;
        after = q;
        break;
      }
      default:
        break;
    }
    if (after) {
      // The bit is set only on success. A failed parameter therefore gets its default later on,
      // whatever its field holds, and may be given again in the same tag.
      params->specifiedParams |= bit;
      p = after;
    } else {
      LogMarkup(error, Context(value).text);
      p = SkipToSpaceOrEnd(value);
    }
  }
  return p;
}

// The caller owns the returned material and must close it. Null means that no texture could be
// created from the file, or that creating the material failed.
HGrMaterial MaterialFromFile(const wchar* path, uint32_t layerValue) {
  HGrTexture texture = GrTextureCreateFromFile(path, 48);
  if (!texture) return nullptr;
  const uint32_t op = 7;
  const uint32_t value = layerValue;
  const int32_t zero = 0;
  HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, &zero, &zero, 992, 0);
  HandleClose(texture);
  return material;
}

// Stores the bare pointer without taking a reference, so the owner must clear it with null before
// closing the archive. While it is null, images named by file id are logged and skipped.
void SetImageArchive(HandleRec* archive) { s_archive = archive; }

bool IsRunning() { return s_running; }

// Takes its own reference, so the caller still has to close its handle. Null removes the bullet;
// sizes and offset stay as they were.
void SetBulletMaterialForTest(HGrMaterial material) {
  HandleCloseSafe(s_bullet.material);
  s_bullet.material = material ? HandleDuplicate(material) : nullptr;
}

void Markup(const CtlTextMlStyle* baseStyle, float fontHeight, const FrameRect* rect,
            FrameRect* outBounds, const wchar* text, const HGrMaterial* images, unsigned imageCount,
            ImageProc imageProc, RunProc runProc, void* user) {
  ASSERTMSG(baseStyle, "baseStyle");
  ASSERTMSG(rect, "rect");
  ASSERTMSG(text, "text");
  ASSERTMSG(runProc, "runProc");
  ASSERTMSG(!imageCount || images, "!imageCount || images");
  RunGuard guard;

  // Copied before the output rect is cleared and not read through the pointer again, so rect and
  // outBounds may be the same object.
  const FrameRect caller = *rect;
  FrameRect work = caller;
  s_stackCount = 0;
  s_style = *baseStyle;
  s_floating.Clear();
  Vec2 pen{0, 0};
  // Based on the caller's font height and not on the current style, so a font tag inside a list
  // does not change the indent.
  const float indentStep = 3 * fontHeight;
  FrameRect localBounds;
  FrameRect* out = outBounds ? outBounds : &localBounds;
  *out = {0, 0, 0, 0};
  bool outSet = false;

  float h = StyleHeight(s_style, fontHeight);
  // Starts at the base style's depth, since only changes against it move the left edge: the
  // caller's rect is taken as already indented.
  uint32_t depth = s_style.indentDepth;
  bool stackChanged = false;
  bool anyTextLaidOut = false;
  bool quoteAll = false;
  uint32_t quoteCount = 0;
  bool overflowLogged = false;

  const wchar* p = text;
  while (*p) {
    if (stackChanged) {
      stackChanged = false;
      const float newH = StyleHeight(s_style, fontHeight);
      // Text of another height does not share a line, so the current line ends first, by the old
      // height. That is why h is updated only afterwards.
      if (newH != h) EndLine(&work, &pen, h);
      h = newH;
      // Converted to float before subtracting: closing a tag goes from depth 1 to 0, which would
      // wrap around in unsigned arithmetic.
      work.x0 += (float(s_style.indentDepth) - float(depth)) * indentStep;
      depth = s_style.indentDepth;
    }
    const float lineHeight = h + 2;
    // An empty rect at the pen, which the callback grows to cover what it laid out. If it stays
    // empty, it adds nothing to the bounds.
    FrameRect item{work.x0 + pen.x, work.y1 + pen.y, work.x0 + pen.x, work.y1 + pen.y};

    if (*p != u'<' || quoteAll || quoteCount) {
      // The number of characters offered to the callback: all the rest, the remaining quoted ones,
      // or those up to the next '<'. It is at least 1, because *p is neither the terminator nor an
      // unquoted '<' here.
      unsigned asked = 0;
      if (quoteAll) {
        while (p[asked]) ++asked;
      } else if (quoteCount) {
        while (asked < quoteCount && p[asked]) ++asked;
      } else {
        while (p[asked] && p[asked] != u'<') ++asked;
      }
      FrameRect runRect = work;
      // A whole number of lines plus one; at least one line, so a working rect
      // that moved below its bottom still gives the callback a proper rect.
      float lines = std::floor((work.y1 - work.y0) / lineHeight) + 1;
      if (!(lines >= 1)) lines = 1;
      // With h = 12 a line is 14 high. A working rect from 0 to 100 holds 7 whole lines, plus one
      // makes 8, so the run rect's bottom is 100 - 112 = -12.
      runRect.y0 = work.y1 - lineHeight * lines;
      unsigned count = asked;
      // The callback gets the characters on offer in count and writes back how many it used,
      // moving the pen to where the next run continues.
      runProc(&s_style, &runRect, &pen, &item, &count, p, user);
      ASSERTMSG(count <= asked, "outputSnippetCharCount <= idealSnippetCharCount");
      // Either no further line of height h fits above the working bottom or the callback stopped
      // early. Both mean the space beside a floating image may be used up.
      if (item.y0 - h <= work.y0 || count < asked) UpdateFloating(caller, &work, &pen, lineHeight);
      // The callback consumed a line feed. The pen returns to the left but keeps its y, so the top
      // drops by just one line, and the item grows by the same amount to include that line in the
      // bounds.
      if (count && p[count - 1] == 10) {
        pen.x = 0;
        work.y1 -= lineHeight;
        item.y0 -= lineHeight;
      }
      p += count;
      if (count) anyTextLaidOut = true;
      // Counts what was really used, so a quoted part that the callback splits over several rects
      // stays quoted to its end.
      if (quoteCount) quoteCount -= std::min(quoteCount, count);
      if (!RectIsEmpty(item)) {
        if (outSet)
          RectUnion(out, item);
        else
          *out = item;
        outSet = true;
      }
      // Leftover text ends the layout only if the run rect already reached the caller's bottom or
      // nothing was consumed, which would otherwise loop forever. In other cases the rest is laid
      // out again in the updated rect, for example at full width below an image.
      if (count < asked && (runRect.y0 <= caller.y0 || !count)) break;
      continue;
    }

    // A tag.
    const wchar* tagStart = p;
    uint32_t tag;
    if (!TagTable().MatchPrefix(&p, &tag)) {
      LogMarkup(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".",
                Context(tagStart).text);
      while (*p && *p != u'>') ++p;
      if (*p) ++p;
      continue;
    }
    CtlTextMlTagParams params;
    p = ConvertParamSeries(p, &params);
    ASSERTMSG(*p == u'>' || !*p, "L'>' == *text");
    if (*p) ++p;

    if (tag & TAG_OPEN) {
      const uint32_t number = tag & TAG_NUMBER_MASK;
      if (tag & TAG_CLOSE) {
        // Searches from the newest entry, so tags may be closed in any order: in "<b><u></b>" the
        // underline stays open. A closing tag without a partner leaves the stack as it is.
        for (unsigned i = s_stackCount; i-- > 0;) {
          if (s_stack[i].tag != number) continue;
          std::memmove(&s_stack[i], &s_stack[i + 1], (s_stackCount - i - 1) * sizeof(StackEntry));
          --s_stackCount;
          RecomputeStyle(*baseStyle);
          break;
        }
        stackChanged = true;
        continue;
      }
      if (s_stackCount == kMaxOpenTags) {
        // Each closing tag walks the stack: a line of thousands of unclosed
        // tags would stall every client that shows it.
        if (!overflowLogged) {
          LogMarkup(
              u"CtlTextMl::Markup() WARNING: More than %u tags are open; further opening "
              u"tags are ignored. Context: \"%s\".",
              kMaxOpenTags, Context(tagStart).text);
          overflowLogged = true;
        }
        continue;
      }
      StackEntry& entry = s_stack[s_stackCount++];
      entry.tag = number;
      entry.params = params;
      // The entry is the last one on the stack, so applying it to the current style gives the same
      // result as a full rebuild.
      ApplyEntry(&s_style, entry);
      stackChanged = true;
      if (number == TAG_LI) {
        // Uses the height before the tag. The indent itself is applied at the top of the next
        // pass, which is why the bullet position below adds indentStep.
        EndLine(&work, &pen, h);
        if (imageProc && s_bullet.material) {
          const Vec2 size = (params.specifiedParams & CTL_TEXTML_PARAM_SIZE)
                                ? Vec2{params.size[0], params.size[1]}
                                : s_bullet.viewSize;
          // Puts the bullet half a font height left of the item's text. With fontHeight 12,
          // work.x0 0, a 16 wide bullet and no x offset, it starts at 0 - 16 - 6 + 36 = 14 and
          // ends at 30, while the text begins at 36.
          const Vec2 position{work.x0 - size.x - fontHeight / 2 + indentStep + s_bullet.offset.x,
                              work.y1 - size.y + s_bullet.offset.y};
          imageProc(&s_style, s_bullet.material, &position, &size, &s_bullet.artSize,
                    &s_bullet.viewPos, &s_bullet.viewSize, user);
        }
      }
      continue;
    }

    switch (tag) {
      case TAG_BR:
        EndLine(&work, &pen, h);
        break;
      case TAG_BRX: {
        // 1.5 lines up to whole screen pixels, in plain float arithmetic.
        const float pixel = FrameGetPixelSize();
        // The 0.01 absorbs rounding noise: with h = 12 and pixel size 1, a quotient slightly above
        // 18 still gives 18 and not 19, while h = 13 gives 20. A pixel size of zero uses the
        // unrounded height, which avoids the division.
        const float step = pixel > 0 ? std::ceil(1.5f * h / pixel - 0.01f) * pixel : 1.5f * h;
        EndLine(&work, &pen, step);
        break;
      }
      case TAG_P:
        EndLine(&work, &pen, 2 * h);
        break;
      case TAG_QUOTE:
        if (params.specifiedParams & CTL_TEXTML_PARAM_VALUE) {
          // Counts the characters after this tag's '>'. "<quote=3><b>x" shows "<b>" literally and
          // resumes tag reading at the x; without a value the quoting lasts to the end of the
          // text.
          quoteCount = params.value;
        } else {
          quoteAll = true;
        }
        break;
      case TAG_IMG: {
        // Without an image callback the tag has no effect at all, not even a line break.
        if (!imageProc) break;
        // After text the image starts on a new line; before any text it sits at the very top of
        // the working rect.
        if (anyTextLaidOut)
          EndLine(&work, &pen, lineHeight);
        else
          pen = {0, 0};
        // A copy, so an image that is refused leaves the edges of the working rect alone.
        FrameRect left = work;
        FrameRect bounds{0, 0, 0, 0};
        uint32_t align = 0;
        if (!MarkupTagImage(params, s_style, h, &left, &pen, &bounds, images, imageCount, tagStart,
                            imageProc, user, &align))
          break;
        if (align != CTL_TEXTML_ALIGN_CENTER) {
          // If another image is still floating, the higher of the two bottoms limits the text
          // beside them, the same rule UpdateFloating applies when an image ends.
          left.y0 = std::max(left.y0, work.y0);
          work = left;
          const uint32_t flow =
              (params.specifiedParams & CTL_TEXTML_PARAM_TEXT_FLOW) ? params.textFlow : 1;
          s_floating.Add({flow, align, bounds});
        } else {
          // Only the top moves below a centred image. It is not recorded as floating, since the
          // side edges were never narrowed.
          work.y1 = left.y1;
        }
        if (!RectIsEmpty(bounds)) {
          if (outSet)
            RectUnion(out, bounds);
          else
            *out = bounds;
          outSet = true;
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace CtlTextMl

// Replaces the bullet for later Markup calls. A null artFile removes it. Null geometry pointers
// keep the values from earlier calls rather than restoring the defaults, and if the file cannot be
// loaded the new geometry is stored but no bullet is drawn.
void CtlTextMlSetBullet(const wchar* artFile, const Vec2* artSize, const Vec2* viewPos,
                        const Vec2* viewSize, const Vec2* offset) {
  HandleCloseSafe(s_bullet.material);
  s_bullet.material = nullptr;
  if (!artFile) return;
  s_bullet.material = CtlTextMl::MaterialFromFile(artFile, 18);
  if (artSize) s_bullet.artSize = *artSize;
  if (viewPos) s_bullet.viewPos = *viewPos;
  if (viewSize) s_bullet.viewSize = *viewSize;
  if (offset) s_bullet.offset = *offset;
}
