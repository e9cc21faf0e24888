/*
 * Turns a coded string into laid-out text, link buttons and images inside one frame, driven by the
 * messages that reach CtlTextMlProc. The state made on create hangs off the frame's parameter slot
 * until destroy. A coded string is handed to CtlCodedText, and the answer comes back as a message,
 * may pass through the parent's filter and is stored as the decoded string. Measure, layout and
 * paint then each run the markup engine over that same string with their own callbacks: measuring
 * unites the bounds, layout builds the children and painting adds the plain text. A Pass carries
 * the context of one such run.
 */
#include "engine/controls/ctltextml.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/rtl/pool.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmaterial.h"

namespace {

// MASK_TEXT is 1 << 6 = 0x40, the bit Paint looks for in the invalid mask; deriving it from the
// layer keeps the two in step.
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t MASK_TEXT = 1u << LAYER_TEXT;
// The child code also tells how to read a child's user data: a link button holds the address of an
// AnchorParam, a link image holds the bare link id.
constexpr int32_t CHILD_IMAGE = 0;
constexpr int32_t CHILD_LINK_IMAGE = 1;
constexpr int32_t CHILD_LINK_BUTTON = 2;
constexpr uint32_t LINK_IMAGE_MOUSE_FLAGS = 0x11;  // left button and hover

// The records of the link buttons, process-wide.
CBlockPool& RecordPool() {
  static CBlockPool pool;
  return pool;
}
// Goes up in NewRecord and down in FreeRecords, across all controls of the process.
unsigned g_recordsLive = 0;

// The block is cast, not constructed, so every field must be set here. The link text is copied
// because the record is read after the engine run that supplied the style has ended.
CtlTextMl::AnchorParam* NewRecord(const CtlTextMlStyle& style) {
  auto* record = static_cast<CtlTextMl::AnchorParam*>(
      RecordPool().Alloc(sizeof(CtlTextMl::AnchorParam), __FILE__));
  record->linkId = uint32_t(style.linkId);
  StrCopy(record->linkText, style.linkText, CTL_TEXTML_TEXT_CHARS);
  ++g_recordsLive;
  return record;
}

// Owns what its arrays point to: pool records, new[] link texts and material handles. Deleting the
// state frees only the arrays themselves, so Destroy has to call the three release methods first.
struct TextMlState {
  FrameId frameId = 0;
  CtlCodedText coded;          // the coded string; takes only the latest answer
  TArray<wchar> decoded{128};  // the decoded (and filtered) string with its 0
  // Tells a string still being decoded from one that was decoded to empty text.
  bool hasDecoded = false;
  // Only tested for nonzero; the value itself is not passed on.
  uintptr_t filter = 0;
  CtlTextMlStyle base{};
  TArray<CtlTextMlLink> links{32};
  TArray<CtlTextMl::AnchorParam*> records{64};
  TArray<HGrMaterial> images{64};

  // The link buttons keep the addresses of these records as user data, so whoever calls this must
  // also be getting rid of the buttons.
  void FreeRecords() {
    for (CtlTextMl::AnchorParam* record : records) {
      RecordPool().Free(record);
      --g_recordsLive;
    }
    records.SetCount(0);
  }
  void FreeLinks() {
    for (CtlTextMlLink& link : links) delete[] link.text;
    links.SetCount(0);
  }
  void ReleaseImages() {
    for (HGrMaterial material : images) HandleClose(material);
    images.SetCount(0);
  }
};

// Null both when the header has no slot and when the slot holds 0, as Destroy leaves it.
TextMlState* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<TextMlState*>(*hdr->param) : nullptr;
}

void InitBaseStyle(CtlTextMlStyle* style) {
  *style = {};
  style->linkId = 0;
  style->linkColor = CTL_TEXTML_LINK_COLOR;
  style->linkTextFlags = CTL_TEXTML_LINK_FLAGS;
  style->linkHoverColor = CTL_TEXTML_LINK_HOVER_COLOR;
  style->textColor = 0;
  style->textEffectFlags = 0;
  style->textStyle = FRAME_TEXT_STYLE_DEFAULT;
}

// One engine run's context for the callbacks.
struct Pass {
  TextMlState* s;
  FrameId frameId;
  uint32_t styles;
  FrameRect caller;  // the rect the engine was given
  uint32_t layoutFlags;
  FrameRect united{};  // the union of what was laid out (measure)
  // Without this flag the zeroed rect would count as content: a first run at x 10 to 50 would give
  // a union of 0 to 50.
  bool any = false;
};

Pass* PassOf(void* user) { return static_cast<Pass*>(user); }

// Callers that return on this leave count and pen as the engine gave them, so the link takes no
// room and the run is not cut to 0 characters, which would end the engine.
bool SkipLink(const Pass& pass, const CtlTextMlStyle& style) {
  return style.inLink && (pass.styles & CTL_TEXTML_STYLE_REPORT_LINKS);
}

void Unite(Pass* pass, const FrameRect& r) {
  // Drops a rect only if it is empty on both axes; a line with height but no width still adds to
  // the union.
  if (r.x1 <= r.x0 && r.y1 <= r.y0) return;
  if (!pass->any) {
    pass->united = r;
    pass->any = true;
    return;
  }
  pass->united.x0 = std::min(pass->united.x0, r.x0);
  pass->united.y0 = std::min(pass->united.y0, r.y0);
  pass->united.x1 = std::max(pass->united.x1, r.x1);
  pass->united.y1 = std::max(pass->united.y1, r.y1);
}

void AssertRunArgs(const CtlTextMlStyle* style, const Vec2* pen, const FrameRect* bounds,
                   const unsigned* count) {
  ASSERTMSG(style, "param");
  ASSERTMSG(count, "snippetCharCount");
  ASSERTMSG(pen, "offset");
  ASSERTMSG(bounds, "bounds");
}

// Lays a run out (measured only, or added to the text layer) and answers what
// was laid out. A run that starts wholly below or right of the caller's rect
// cannot be seen: nothing is laid out, which ends the engine.
void LayRun(Pass* pass, const CtlTextMlStyle* style, const FrameRect* rect, Vec2* pen,
            FrameRect* bounds, unsigned* count, const wchar* text, bool draw,
            TArray<FrameTextLine>* lines) {
  if (CtlTextMl::RunIsBelowOrRight(pass->caller, *rect, *pen)) {
    *count = 0;
    return;
  }
  // Receives the number of characters laid out, and count is cut to it: with 40 offered and 25
  // placed, the engine gets 25 back.
  uint32_t chars = 0;
  FrameTextParams params;
  params.flags = FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_PEN;
  params.bounds = bounds;
  params.chars = &chars;
  params.pen = pen;
  // Only LayoutRun asks for line pieces, and only for links, which need one button per piece.
  if (lines) {
    params.flags |= FRAME_TEXT_PARAM_LINES;
    params.lineData = lines;
  }
  // Both branches use the same rect, layout flags, text style and effects. They must stay alike,
  // or painted text would break at other places than the measured text that the size and the link
  // buttons come from.
  if (draw) {
    FrameContentAddText(pass->frameId, text, *count, *rect, pass->layoutFlags, style->textStyle,
                        style->textEffectFlags, style->textColor, &params, nullptr, LAYER_TEXT);
  } else {
    FrameMeasureText(pass->frameId, text, *count, *rect, pass->layoutFlags, style->textStyle,
                     style->textEffectFlags, &params);
  }
  *count = std::min<unsigned>(*count, chars);
  if (chars) Unite(pass, *bounds);
}

void PaintRun(const CtlTextMlStyle* style, const FrameRect* rect, Vec2* pen, FrameRect* bounds,
              unsigned* count, const wchar* text, void* user) {
  AssertRunArgs(style, pen, bounds, count);
  // y grows upwards here, so moving down the text makes the offset negative.
  ASSERTMSG(pen->y <= 0, "offset->y <= 0");
  Pass* pass = PassOf(user);
  if (SkipLink(*pass, *style)) return;
  // Link text is drawn by its button: only measured here.
  LayRun(pass, style, rect, pen, bounds, count, text, !style->inLink, nullptr);
}

// Unlike PaintRun it never draws, not even plain text; the result is what LayRun gathers in
// pass->united.
void MeasureRun(const CtlTextMlStyle* style, const FrameRect* rect, Vec2* pen, FrameRect* bounds,
                unsigned* count, const wchar* text, void* user) {
  AssertRunArgs(style, pen, bounds, count);
  Pass* pass = PassOf(user);
  if (SkipLink(*pass, *style)) return;
  LayRun(pass, style, rect, pen, bounds, count, text, false, nullptr);
}

// A link's run: one text button per line piece, with the link's record.
void LayoutRun(const CtlTextMlStyle* style, const FrameRect* rect, Vec2* pen, FrameRect* bounds,
               unsigned* count, const wchar* text, void* user) {
  AssertRunArgs(style, pen, bounds, count);
  Pass* pass = PassOf(user);
  if (SkipLink(*pass, *style)) return;
  // Plain text gets no child, but it must still be measured so that the pen stands in the right
  // place when the next link starts.
  if (!style->inLink) {
    LayRun(pass, style, rect, pen, bounds, count, text, false, nullptr);
    return;
  }
  TArray<FrameTextLine> lines(16);
  LayRun(pass, style, rect, pen, bounds, count, text, false, &lines);
  const uint32_t btnStyles = (pass->styles & CTL_TEXTML_STYLE_LINK_PRESS)
                                 ? uint32_t(CTL_TEXTBTN_STYLE_CLICK_ON_PRESS)
                                 : 0u;
  for (const FrameTextLine& line : lines) {
    // A piece with no drawn characters would give an empty button.
    if (!line.drawn) continue;
    // LayRun tests only where the run starts, so later lines of a long link can still fall outside
    // the rect.
    if (CtlTextMl::IsBelowOrRight(pass->caller, line.left, line.upper)) continue;
    FrameId btn =
        FrameCreate(pass->frameId, btnStyles, CHILD_LINK_BUTTON, CtlTextBtnProc, 0, nullptr);
    if (!btn || !FrameIsValid(btn)) continue;
    // Taken only once the button exists, so a failed create leaves no record behind. The records
    // array is the owner; the button just keeps the address.
    CtlTextMl::AnchorParam* record = NewRecord(*style);
    pass->s->records.Add(record);
    FrameSetUserData(btn, reinterpret_cast<uintptr_t>(record));
    if (style->textStyle != FRAME_TEXT_STYLE_DEFAULT) FrameSetTextStyle(btn, style->textStyle);
    CtlTextBtnSetLiteralText(btn, line.start, line.drawn);
    CtlTextBtnSetColor(btn, style->linkColor);
    CtlTextBtnSetHoverColor(btn, style->linkHoverColor);
    CtlTextBtnSetTextFlags(btn, style->linkTextFlags);
    // Position is the lower left corner, followed by the size: left 10, right 70, lower 20, upper
    // 34 puts a 60 by 14 button at (10, 20).
    FrameSetRect(btn, {line.left, line.lower}, {line.right - line.left, line.upper - line.lower});
  }
}

// After decoding under CTL_TEXTML_STYLE_REPORT_LINKS: every run inside a link
// is listed; every count is taken whole, so the whole string is walked. No
// frame call is made.
void CollectRun(const CtlTextMlStyle* style, const FrameRect*, Vec2*, FrameRect*, unsigned* count,
                const wchar* text, void* user) {
  ASSERTMSG(style, "param");
  if (!style->inLink || !count) return;
  Pass* pass = PassOf(user);
  // One character more for the 0. The copy belongs to the links array and is released by
  // FreeLinks.
  auto* copy = new wchar[*count + 1];
  std::copy(text, text + *count, copy);
  copy[*count] = 0;
  pass->s->links.Add({uint32_t(style->linkId), copy});
}

// Paint and measure: images take their place in the flow, as in the layout,
// without a frame of their own.
void PlaceImage(const CtlTextMlStyle*, HGrMaterial, const Vec2* position, const Vec2* size,
                const Vec2*, const Vec2*, const Vec2*, void* user) {
  Pass* pass = PassOf(user);
  if (CtlTextMl::ImageIsBelowOrRight(pass->caller, *position, *size)) return;
  // position is the lower left corner, so an image of 16 by 16 at (5, 10) covers x 5 to 21 and y
  // 10 to 26.
  Unite(pass, {position->x, position->y, position->x + size->x, position->y + size->y});
}

// The layout: an image child per image and bullet; a linked image is clickable.
void LayoutImage(const CtlTextMlStyle* style, HGrMaterial material, const Vec2* position,
                 const Vec2* size, const Vec2* artSize, const Vec2* viewPos, const Vec2* viewSize,
                 void* user) {
  Pass* pass = PassOf(user);
  if (CtlTextMl::ImageIsBelowOrRight(pass->caller, *position, *size)) return;
  const bool linked = style && style->inLink;
  FrameId img = FrameCreate(pass->frameId, 0, linked ? CHILD_LINK_IMAGE : CHILD_IMAGE, CtlImgProc,
                            0, nullptr);
  if (!img || !FrameIsValid(img)) return;
  if (linked) {
    FrameSetMouseFlags(img, LINK_IMAGE_MOUSE_FLAGS, 0);
    // The id itself is stored, not a record, so a linked image has nothing to free, and its
    // "text=" value cannot be asked for through GetLinkText.
    FrameSetUserData(img, uint32_t(style->linkId));
  } else {
    FrameSetMouseFlags(img, 0, ~0u);
  }
  Vec2 art = *artSize;
  // Guards the divisions below against art with no width or height.
  if (art.x <= 0) art.x = 1;
  if (art.y <= 0) art.y = 1;
  // The view is given as fractions of the art: with art 128 wide, a view of 32 starting at 64
  // becomes size 0.25 at offset 0.5.
  CtlImgSetImage(img, material, *size, {viewSize->x / art.x, viewSize->y / art.y},
                 {viewPos->x / art.x, viewPos->y / art.y});
  FrameSetRect(img, *position, *size);
}

float FontHeight(FrameId id) { return FrameGetFontHeight(id); }

uint32_t LayoutFlags(uint32_t styles) {
  return (styles & CTL_TEXTML_STYLE_SINGLE_LINE) ? uint32_t(FRAME_TEXT_SINGLE_LINE) : 0u;
}

// Needs a decoded string with its 0. SetCoded leaves the array empty, so callers test hasDecoded
// first or run straight after SetDecoded.
void Run(TextMlState* s, Pass* pass, FrameRect* outBounds, CtlTextMl::ImageProc image,
         CtlTextMl::RunProc run) {
  CtlTextMl::Markup(&s->base, FontHeight(s->frameId), &pass->caller, outBounds, s->decoded.Data(),
                    s->images.Data(), s->images.Count(), image, run, pass);
}

// New text and new style values both end here, since either may call for new link buttons, another
// size and a repaint. Nothing is laid out directly by the callers.
void Changed(FrameId id) {
  FrameUpdateLayout(id);
  FrameUpdateSize(id);
  FrameInvalidate(id);
}

void Paint(const FrameMsgHeader* hdr, TextMlState* s, const FrameMsgPaint& paint) {
  if (!s->hasDecoded || !(paint.invalid & MASK_TEXT)) return;
  Pass pass{s,
            hdr->frameId,
            hdr->styles,
            {0, 0, paint.clientWidth, paint.clientHeight},
            LayoutFlags(hdr->styles)};
  Run(s, &pass, nullptr, PlaceImage, PaintRun);
}

void Layout(const FrameMsgHeader* hdr, TextMlState* s, const FrameMsgRemeasured& msg) {
  // Each layout starts from nothing: records and children of the last one go even when there is no
  // decoded text, so no old link stays clickable. Records and buttons must be dropped together.
  s->FreeRecords();
  FrameDestroyChildren(hdr->frameId);
  if (!s->hasDecoded || !FrameIsValid(hdr->frameId)) return;
  Pass pass{s,
            hdr->frameId,
            hdr->styles,
            {0, 0, msg.clientWidth, msg.clientHeight},
            LayoutFlags(hdr->styles)};
  Run(s, &pass, nullptr, LayoutImage, LayoutRun);
}

void Measure(const FrameMsgHeader* hdr, TextMlState* s, const FrameMsgMeasure& msg) {
  // Stays 0, 0 without decoded text or when nothing was laid out. For a rect 200 wide and 100 high
  // and a union of x 10 to 150 and y 60 to 95, the answer is 150 by 40.
  Vec2 size{0, 0};
  if (s->hasDecoded) {
    Pass pass{
        s, hdr->frameId, hdr->styles, {0, 0, msg.width, msg.height}, LayoutFlags(hdr->styles)};
    // Filled by the engine and used only for the check below; the size comes from pass.united.
    FrameRect bounds{};
    Run(s, &pass, &bounds, PlaceImage, MeasureRun);
    ASSERTMSG(bounds.x0 <= bounds.x1 && bounds.y0 <= bounds.y1, "MathRectIsValid(rect)");
    // The space from the rect's top left corner to the far edges of the text.
    if (pass.any)
      size = {std::max(0.0f, pass.united.x1 - pass.caller.x0),
              std::max(0.0f, pass.caller.y1 - pass.united.y0)};
  }
  if (msg.result) *msg.result = size;
}

// The rect can be all zero and the image callback null because CollectRun looks at no geometry.
// The list handed to the parent points into the state's own links, which stay allocated until the
// next collection or destroy.
void CollectLinks(FrameId id, uint32_t styles, TextMlState* s) {
  s->FreeLinks();
  Pass pass{s, id, styles, {0, 0, 0, 0}, LayoutFlags(styles)};
  Run(s, &pass, nullptr, nullptr, CollectRun);
  CtlTextMlLinkList list{s->links.Count() ? s->links.Data() : nullptr, s->links.Count()};
  FrameNotifyParent(id, CTL_TEXTML_NOTIFY_LINKS, reinterpret_cast<uintptr_t>(&list), 0);
}

// Stops at count or at the first 0, whichever comes first, and adds one 0 of its own, so input
// with or without a terminator ends up the same. The text must not lie in s->decoded, which is
// emptied first.
void SetDecoded(TextMlState* s, const wchar* text, unsigned count) {
  s->decoded.SetCount(0);
  for (unsigned i = 0; i < count && text[i]; ++i) s->decoded.Add(text[i]);
  s->decoded.Add(0);
  s->hasDecoded = true;
}

void Decoded(const FrameMsgHeader* hdr, TextMlState* s, const FrameMsgDecodedText& msg) {
  FrameId id = hdr->frameId;
  if (!s->coded.OnDecoded(&msg)) return;
  const wchar* text = s->coded.Decoded();
  SetDecoded(s, text, StrLen(text));
  if (s->filter) {
    // The parent rewrites a separate array, which SetDecoded can then copy back without reading
    // from the array it is clearing.
    TArray<wchar> offered(128);
    for (const wchar* c = s->decoded.Data(); *c; ++c) offered.Add(*c);
    offered.Add(0);
    FrameNotifyParent(id, CTL_TEXTML_NOTIFY_FILTER, 0, reinterpret_cast<uintptr_t>(&offered));
    // The parent may destroy the control while handling the notification, and Destroy deletes the
    // state, so s must not be touched before this test.
    if (!FrameIsValid(id)) return;
    // The parent may have emptied the array, in which case Data() could be null.
    SetDecoded(s, offered.Data() ? offered.Data() : u"", offered.Count());
  }
  Changed(id);
  FrameNotifyParent(id, CTL_TEXTML_NOTIFY_DECODED, msg.key, 0);
  // The frame is tested once more after the second notification, before s is used again. The
  // styles are asked from the frame, not taken from the header, which dates from before the parent
  // was called.
  if (FrameIsValid(id) && FrameTestStyles(id, CTL_TEXTML_STYLE_REPORT_LINKS))
    CollectLinks(id, FrameTestStyles(id, ~0u), s);
}

void SetCoded(FrameId id, TextMlState* s, const wchar* coded) {
  // Cleared before the request, not after: an answer arriving inside SetCoded sets hasDecoded, and
  // clearing it later would lose that text.
  s->hasDecoded = false;
  s->decoded.SetCount(0);
  s->coded.SetCoded(id, coded, 0);
}

void CopyOut(TArray<wchar>* out, const wchar* text, unsigned count) {
  out->SetCount(0);
  for (unsigned i = 0; i < count; ++i) out->Add(text[i]);
}

// Appends src to dst (size characters with the 0) as far as it fits.
void AppendBounded(wchar* dst, uint32_t size, uint32_t* used, const wchar* src) {
  while (*src && *used + 1 < size) dst[(*used)++] = *src++;
  // used never passes size - 1, so there is room for the 0: with size 4, "hello" becomes "hel" and
  // further calls add nothing. size must be at least 1.
  dst[*used] = 0;
}

// Reads the answer from the button children, so it works only after a layout and finds nothing
// under CTL_TEXTML_STYLE_REPORT_LINKS, where no buttons are made. The pieces of a link broken over
// several lines are joined in sibling order with nothing between them.
void GetLinkText(FrameId id, const CtlTextMlLinkQuery& query, wchar* out, bool paramOnly) {
  // With size 0 not even the terminator may be written; otherwise an unknown link id gives an
  // empty string.
  if (!query.bufferSize) return;
  uint32_t used = 0;
  out[0] = 0;
  for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(child, FRAME_REL_NEXT_SIBLING, child)) {
    // Must come before the cast below, since a link image's user data is an id and not an address.
    if (FrameGetChildCode(child) != CHILD_LINK_BUTTON) continue;
    const auto* record = reinterpret_cast<const CtlTextMl::AnchorParam*>(FrameGetUserData(child));
    if (!record || record->linkId != query.linkId) continue;
    if (paramOnly) {
      // Every piece of a link carries the same value, so the first match is enough.
      AppendBounded(out, query.bufferSize, &used, record->linkText);
      return;
    }
    TArray<wchar> piece(64);
    piece.SetCount(CtlTextBtnGetTextLength(child) + 1);
    CtlTextBtnGetText(child, piece.Data(), piece.Count());
    AppendBounded(out, query.bufferSize, &used, piece.Data());
  }
}

// Tells whether the value changed, so that setting the same colour again causes no new layout.
bool SetColor(uint32_t* field, const void* param) {
  ASSERTMSG(param, "color");
  uint32_t argb = *static_cast<const uint32_t*>(param);
  if (argb == *field) return false;
  *field = argb;
  return true;
}

void Create(const FrameMsgHeader* hdr, void* param) {
  FrameId id = hdr->frameId;
  auto* s = new TextMlState{};
  s->frameId = id;
  InitBaseStyle(&s->base);
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
  // param points to a word that holds the string's address. It may be null; the control then stays
  // empty until a text is set by message.
  const auto* coded = reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param));
  // The answer may arrive inside the request: the state is reachable now.
  if (coded) SetCoded(id, s, coded);
}

// The slot is set to 0 at the end so that a later message finds no state and is ignored by
// CtlTextMlProc.
void Destroy(const FrameMsgHeader* hdr, TextMlState* s) {
  s->FreeRecords();
  s->ReleaseImages();
  s->FreeLinks();
  delete s;
  *hdr->param = 0;
}

}  // namespace

unsigned CtlTextMl::AnchorParamLiveCount() { return g_recordsLive; }

HGrMaterial CtlTextMlMaterialFromFile(const wchar* filename) {
  ASSERTMSG(filename, "filename");
  HGrMaterial material = CtlTextMl::MaterialFromFile(filename, 410);
  ASSERTMSG(material, "material");
  return material;
}

uintptr_t CtlTextMlProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  TextMlState* s = State(hdr);
  // Handled before the null test below because no state exists yet at this point.
  if (hdr->msgId == FRAME_MSG_CREATE) {
    Create(hdr, param);
    return 0;
  }
  if (!s) return 0;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      Paint(hdr, s, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_DESTROY:
      Destroy(hdr, s);
      break;
    case FRAME_MSG_NOTIFY: {
      const auto& rec = *static_cast<const FrameNotifyRecord*>(param);
      uint32_t linkId = 0;
      if (rec.childCode == CHILD_LINK_BUTTON && rec.code == CTL_TEXTBTN_NOTIFY_CLICKED) {
        const auto* record =
            reinterpret_cast<const CtlTextMl::AnchorParam*>(FrameGetUserData(rec.childId));
        if (!record) break;
        // The id is copied out of the record, so the notification below does not depend on the
        // record outliving what the parent does, such as setting a new text.
        linkId = record->linkId;
      } else if (rec.childCode == CHILD_LINK_IMAGE && rec.code == CTL_IMG_NOTIFY_MOUSE) {
        linkId = uint32_t(FrameGetUserData(rec.childId));
      } else {
        break;
      }
      FrameNotifyParent(id, CTL_TEXTML_NOTIFY_CLICKED, linkId, rec.value2);
      break;
    }
    case FRAME_MSG_REMEASURED:
      Layout(hdr, s, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      Measure(hdr, s, *static_cast<const FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      FrameInvalidate(id);
      FrameUpdateSize(id);
      break;
    case FRAME_MSG_DECODED_TEXT:
      Decoded(hdr, s, *static_cast<const FrameMsgDecodedText*>(param));
      break;
    case FRAME_MSG_LANGUAGE: {
      const auto* msg = static_cast<const FrameMsgLanguage*>(param);
      s->hasDecoded = false;
      s->decoded.SetCount(0);
      // Only id is used once OnLanguage has returned, and only while the frame is still valid.
      if (s->coded.OnLanguage(id, uint32_t(msg->flag)) && FrameIsValid(id)) Changed(id);
      break;
    }
    case CTL_TEXTML_MSG_COMMIT_TEXT:
      // Does nothing without a filter or while no decoded text is there, so a second commit before
      // the answer is ignored. Passing the current key to OnLanguage asks for the same string
      // again, and Decoded then runs the filter on it.
      if (s->filter && s->hasDecoded) {
        s->hasDecoded = false;
        s->decoded.SetCount(0);
        if (s->coded.OnLanguage(id, s->coded.Key()) && FrameIsValid(id)) Changed(id);
      }
      break;
    case CTL_TEXTML_MSG_GET_LINK_TEXT:
    case CTL_TEXTML_MSG_GET_LINK_PARAM:
      ASSERTMSG(param, "param");
      ASSERTMSG(reply, "buffer");
      GetLinkText(id, *static_cast<const CtlTextMlLinkQuery*>(param), static_cast<wchar*>(reply),
                  hdr->msgId == CTL_TEXTML_MSG_GET_LINK_PARAM);
      break;
    case CTL_TEXTML_MSG_GET_DECODED_TEXT: {
      ASSERTMSG(reply, "decodedText");
      auto* out = static_cast<TArray<wchar>*>(reply);
      // While no text is decoded the reply still holds a single 0, so the caller can read it as an
      // empty string.
      if (s->hasDecoded)
        CopyOut(out, s->decoded.Data(), s->decoded.Count());
      else
        CopyOut(out, u"", 1);
      break;
    }
    case CTL_TEXTML_MSG_GET_CODED_TEXT: {
      ASSERTMSG(reply, "codedText");
      auto* out = static_cast<TArray<wchar>*>(reply);
      // Unlike the decoded text, an empty coded string is answered with an array of no elements,
      // without a 0.
      if (s->coded.IsEmpty())
        out->SetCount(0);
      else
        CopyOut(out, s->coded.Coded(), StrLen(s->coded.Coded()) + 1);
      break;
    }
    case CTL_TEXTML_MSG_SET_LINK_COLOR:
      if (SetColor(&s->base.linkColor, param)) Changed(id);
      break;
    case CTL_TEXTML_MSG_SET_LINK_FLAGS: {
      // The value travels in the pointer argument itself and must not be dereferenced, unlike the
      // colours, which are passed by address.
      auto flags = uint32_t(reinterpret_cast<uintptr_t>(param));
      if (flags != s->base.linkTextFlags) {
        s->base.linkTextFlags = flags;
        Changed(id);
      }
      break;
    }
    case CTL_TEXTML_MSG_SET_HOVER_COLOR:
      if (SetColor(&s->base.linkHoverColor, param)) Changed(id);
      break;
    case CTL_TEXTML_MSG_SET_TEXT_COLOR:
      if (SetColor(&s->base.textColor, param)) Changed(id);
      break;
    case CTL_TEXTML_MSG_SET_FILTER:
      // Takes effect with the next decoded string; text already shown stays as it is until
      // CTL_TEXTML_MSG_COMMIT_TEXT or a new string.
      s->filter = reinterpret_cast<uintptr_t>(param);
      break;
    case CTL_TEXTML_MSG_SET_TEXT_EFFECTS: {
      auto flags = uint32_t(reinterpret_cast<uintptr_t>(param));
      if (flags != s->base.textEffectFlags) {
        s->base.textEffectFlags = flags;
        Changed(id);
      }
      break;
    }
    case CTL_TEXTML_MSG_SET_CODED_TEXT:
      ASSERTMSG(param, "codedText");
      // A string set this way brings no images, so those of the previous string must not stay
      // available to it.
      s->ReleaseImages();
      SetCoded(id, s, static_cast<const wchar*>(param));
      break;
    case CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES: {
      ASSERTMSG(param, "msg");
      const auto& msg = *static_cast<const CtlTextMlCodedTextImages*>(param);
      ASSERTMSG(msg.codedText, "msg.codedText");
      ASSERTMSG(!(msg.imageCount && !msg.imageFilenames),
                "!(msg.imageCount && !msg.imageFilenames)");
      // The old materials go first so that the new ones fill the array from index 0 in the order
      // of the file names.
      s->ReleaseImages();
      for (uint32_t i = 0; i < msg.imageCount; ++i)
        s->images.Add(CtlTextMlMaterialFromFile(msg.imageFilenames[i]));
      // Comes after the images are loaded, because the answer may arrive inside the call and the
      // engine is then run with this image list.
      SetCoded(id, s, msg.codedText);
      break;
    }
    default:
      break;
  }
  return 0;
}
