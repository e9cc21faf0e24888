// The stat and thin bar skins over CtlProgressProc.
#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/gr/grmodel.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

constexpr uint32_t FILL_SOURCE_INDICES = UI_CTL_PROGRESS_FILL_NONE;
constexpr uint32_t STAT_SOURCES = 10;
constexpr uint32_t MARKER_SOURCE = 7;
constexpr ImgDims STAT_IMAGE{16, 16};
constexpr float STAT_TIP_A = 5, STAT_TIP_B = 4;
constexpr float CROSSFADE = 0.2f;
constexpr uint32_t FAINT_ALPHA = 60;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr uint32_t TEXT_LAYOUT_FLAGS = 0x15;
constexpr uint32_t TEXT_FLAGS = 0x10;
constexpr float TEXT_MIN_FONT_SHARE = 0.85f;
constexpr float TEXT_WIDEN = 5000;
constexpr uint32_t MAX_ARROWS = 64;
constexpr ImgDims ARROW_ART{32, 16};
constexpr ImgDims ARROW_IMAGE{10, 16};

enum : uint32_t {
  LAYER_FILL = 4,
  LAYER_SECOND = 5,
  LAYER_BORDER = 6,
  LAYER_TEXT = 8,
  LAYER_STATE = 9,
};
constexpr uint32_t Mask(uint32_t layer) { return 1u << layer; }

// A fill source: the material of its image, where the image lies on its page
// and the image's tip values.
struct FillSource {
  HFrameImageList list = nullptr;
  HGrMaterial material = nullptr;
  Vec2 texPos{0, 0}, texDims{0, 0};
  UiCtlProgressImage image{};
};
FillSource s_fillSources[FILL_SOURCE_INDICES];
uint32_t s_fillReferences = 0;
HFrameImageList sm_rateArrowImageList = nullptr;
uint32_t sm_referenceCount = 0;

void BuildSource(uint32_t index, uint32_t fileId) {
  ASSERTMSG(index < FILL_SOURCE_INDICES, "fillSourceIndex < FILL_SOURCE_INDICES");
  FillSource* ptr = &s_fillSources[index];
  ASSERTMSG(!ptr->material, "!ptr->material");
  ptr->list = UiCtlImageListFromArt(fileId, STAT_IMAGE, STAT_IMAGE);
  ptr->material = FrameImageListGetImage(ptr->list, 0, &ptr->texDims, &ptr->texPos);
  ASSERTMSG(ptr->material, "ptr->material");
  ptr->image = {float(STAT_IMAGE.x), float(STAT_IMAGE.y), STAT_TIP_A, STAT_TIP_B};
}

void AddSources() {
  if (s_fillReferences++) return;
  for (uint32_t i = 0; i < STAT_SOURCES; ++i) BuildSource(i, UI_CTL_PROGRESS_ART_STAT[i]);
}
void ReleaseSources() {
  if (!s_fillReferences || --s_fillReferences) return;
  for (FillSource& s : s_fillSources) {
    HandleCloseSafe(s.material);
    HandleCloseSafe(s.list);
    s = FillSource{};
  }
}
void AddArrows() {
  if (sm_referenceCount++) return;
  sm_rateArrowImageList =
      UiCtlImageListFromArt(UI_CTL_PROGRESS_ART_RATE_ARROWS, ARROW_IMAGE, ARROW_ART);
}
void ReleaseArrows() {
  if (!sm_referenceCount || --sm_referenceCount) return;
  HandleCloseSafe(sm_rateArrowImageList);
  sm_rateArrowImageList = nullptr;
}

// Collects the models a paint adds, to turn them for vertical bars and to
// give them their alpha.
struct Built {
  HGrModel models[16];
  uint32_t count = 0;
  void Add(HGrModel m) {
    if (m && count < 16) models[count++] = m;
  }
};

// The fill of a source (or the flat bar) for the fraction over a horizontal
// rect.
void AddFill(FrameId id, const FrameRect& rect, float fraction, uint32_t sourceIndex,
             uint32_t layer, Built* built) {
  const FillSource* src =
      sourceIndex < FILL_SOURCE_INDICES && s_fillSources[sourceIndex].material
          ? &s_fillSources[sourceIndex]
          : nullptr;
  if (!src) {
    const float boundary = rect.x0 + std::clamp(fraction, 0.0f, 1.0f) * (rect.x1 - rect.x0);
    if (boundary > rect.x0)
      built->Add(CtlAddColorRect(id, {rect.x0, rect.y0, boundary, rect.y1},
                                 UI_CTL_PROGRESS_FLAT_FILL, layer));
    if (boundary < rect.x1)
      built->Add(CtlAddColorRect(id, {boundary, rect.y0, rect.x1, rect.y1},
                                 UI_CTL_PROGRESS_FLAT_REST, layer));
    return;
  }
  const UiCtlProgressStrip strip = UiCtlProgressBuildStrip(rect, fraction, src->image);
  for (uint32_t i = 0; i < strip.count; ++i) {
    const UiCtlProgressQuad& q = strip.quads[i];
    const Vec2 pos{src->texPos.x + q.u0 * src->texDims.x, src->texPos.y};
    const Vec2 size{(q.u1 - q.u0) * src->texDims.x, src->texDims.y};
    built->Add(FrameContentAddMaterial(id, {q.x0, rect.y0, q.x1, rect.y1}, src->material, pos,
                                       size, layer, nullptr));
  }
}

FrameRect Grow(const FrameRect& r, float left, float bottom, float right, float top) {
  return {r.x0 - left, r.y0 - bottom, r.x1 + right, r.y1 + top};
}

// ---------------------------------------------------------------------------
// The stat bar

struct StatState {
  FrameId frameId = 0;
  float crossfade = 0;
  uint32_t previousSource = UI_CTL_PROGRESS_FILL_NONE;
  uint32_t currentSource = UI_CTL_PROGRESS_FILL_NONE;
  int32_t marker = -1;
  int32_t arrows = 0;
  uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
  uint32_t colorId = UI_CTL_PROGRESS_COLOR_IDS;
  float textWidth = 0;
  uint32_t stateFlags = 0;
  bool ticking = false;
};

StatState* StatOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<StatState*>(*hdr->param) : nullptr;
}

void StatSetTicking(StatState* s, bool on) {
  if (on == s->ticking) return;
  s->ticking = on;
  if (on)
    FrameRegisterMessage(s->frameId, FRAME_MSG_TICK);
  else
    FrameUnregisterMessage(s->frameId, FRAME_MSG_TICK);
}

void StatRecomputeSource(const FrameMsgHeader* hdr, StatState* s) {
  const uint32_t source = UiCtlProgressStatFillSource(s->skin, s->colorId);
  if (source == s->currentSource) return;
  s->previousSource = s->currentSource;
  s->currentSource = source;
  const bool fade = source != UI_CTL_PROGRESS_FILL_NONE &&
                    s->previousSource != UI_CTL_PROGRESS_FILL_NONE &&
                    !(hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FAINT);
  s->crossfade = fade ? CROSSFADE : 0;
  StatSetTicking(s, fade);
  FrameInvalidateLayers(s->frameId, Mask(LAYER_FILL) | Mask(LAYER_SECOND));
}

void StatDrawText(const FrameMsgHeader* hdr, StatState* s, const CtlProgressDrawRecord& r,
                  const FrameRect& rect, bool vertical, Built* built) {
  const FrameId id = hdr->frameId;
  const bool always = hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS;
  const float font = FrameGetFontHeight(id);
  if (r.text && (always || (!vertical && TEXT_MIN_FONT_SHARE * font <= rect.y1 - rect.y0))) {
    FrameRect textRect{rect.x0, rect.y0 - 1, rect.x1, rect.y1 - 1};
    if (always) {
      textRect.x0 -= TEXT_WIDEN;
      textRect.x1 += TEXT_WIDEN;
    }
    const Vec2 size = FrameMeasureText(id, r.text, 0xFFFFFFFF, textRect, TEXT_LAYOUT_FLAGS,
                                       FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    s->textWidth = std::max(s->textWidth, size.x);
    TArray<HGrModel> models;
    FrameContentAddText(id, r.text, uint32_t(-1), textRect, TEXT_LAYOUT_FLAGS,
                        FRAME_TEXT_STYLE_DEFAULT, TEXT_FLAGS, TEXT_COLOR, nullptr, &models,
                        LAYER_TEXT);
    for (HGrModel m : models) {
      built->Add(m);
      HandleClose(m);
    }
  }
  if (s->arrows && sm_rateArrowImageList && font > 0) {
    float xs[MAX_ARROWS];
    const uint32_t n =
        UiCtlProgressArrowPlaces(rect, s->arrows, font, s->textWidth, xs, MAX_ARROWS);
    const float w = font * 10 / 16;
    const float y0 = (rect.y0 + rect.y1 - font) / 2;
    for (uint32_t i = 0; i < n; ++i)
      built->Add(FrameContentAddImage(id, {xs[i], y0, xs[i] + w, y0 + font}, sm_rateArrowImageList,
                                      s->arrows > 0 ? 1 : 0, LAYER_TEXT, nullptr));
  }
}

void StatDraw(const FrameMsgHeader* hdr, StatState* s, const CtlProgressDrawRecord& r) {
  const FrameId id = hdr->frameId;
  const uint32_t invalid = r.paint.invalid;
  const FrameRect& client = r.paint.clientRect;
  const bool vertical = CtlProgressRectIsVertical(client);
  FrameRect rect = client;
  if (vertical) CtlProgressRotateRect(&rect);
  Built turned, alpha;
  const float fraction = UiCtlProgressFraction(r.current, r.maximum);
  if (invalid & Mask(LAYER_FILL)) AddFill(id, rect, fraction, s->currentSource, LAYER_FILL, &turned);
  if (invalid & Mask(LAYER_SECOND)) {
    if (s->marker >= 0 && uint32_t(s->marker) < r.maximum) {
      AddFill(id, rect, UiCtlProgressFraction(uint32_t(s->marker), r.maximum), MARKER_SOURCE,
              LAYER_SECOND, &turned);
    } else if (s->crossfade > 0) {
      Built fading;
      AddFill(id, rect, fraction, s->previousSource, LAYER_SECOND, &fading);
      const uint32_t a = uint32_t(std::lround(255 * (1 - UiCtlProgressEase(s->crossfade, CROSSFADE))));
      for (uint32_t i = 0; i < fading.count; ++i) {
        GrModelSetOpacity(fading.models[i], a);
        turned.Add(fading.models[i]);
      }
    }
  }
  if (invalid & Mask(LAYER_BORDER)) {
    if (hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FRAMELESS)
      turned.Add(UiCtlAddArtBorder(id, Grow(rect, 7, 2, 7, 2), UI_CTL_PROGRESS_ART_STAT_BORDER_WIDE,
                                   {32, 32}, LAYER_BORDER));
    else
      turned.Add(UiCtlAddArtBorder(id, Grow(rect, 2, 2, 2, 2), UI_CTL_PROGRESS_ART_STAT_BORDER,
                                   {16, 16}, LAYER_BORDER));
  }
  if (invalid & Mask(LAYER_TEXT)) StatDrawText(hdr, s, r, rect, vertical, &turned);
  if ((invalid & Mask(LAYER_STATE)) && s->stateFlags) {
    const uint32_t art = (s->stateFlags & 0x2) ? ((s->stateFlags & 0x1) ? UI_CTL_PROGRESS_ART_STATE_AB
                                                                         : UI_CTL_PROGRESS_ART_STATE_B)
                                               : UI_CTL_PROGRESS_ART_STATE_A;
    turned.Add(UiCtlAddArtStretched(id, Grow(rect, 2, 2, 2, 2), art, {16, 16}, LAYER_STATE));
  }
  if (vertical) CtlProgressRotateModels(turned.count, turned.models);
  if (hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FAINT)
    for (uint32_t i = 0; i < turned.count; ++i) GrModelSetOpacity(turned.models[i], FAINT_ALPHA);
  (void)alpha;
}

// ---------------------------------------------------------------------------
// The thin bar

struct ThinState {
  FrameId frameId = 0;
  float amount = 0, target = 0, velocity = 0;
  float opacity = 1;
  uint32_t rgba = 0xFFFFFFFF;  // r lowest
  uint32_t background = 0, foreground = 0;  // ARGB, from the colours
  bool ticking = false;
};

ThinState* ThinOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ThinState*>(*hdr->param) : nullptr;
}

// The background black at alpha opacity^2, the foreground the colour moved
// toward white by the flash amount at the same alpha; both layers redrawn.
void ThinColors(ThinState* s) {
  const uint32_t alpha =
      uint32_t(std::lround(std::clamp(s->opacity * s->opacity, 0.0f, 1.0f) * 255));
  s->background = alpha << 24;
  uint32_t argb = alpha << 24;
  for (uint32_t i = 0; i < 3; ++i) {
    const float c = float((s->rgba >> (8 * i)) & 0xFF);
    const float moved = std::round(c + std::clamp(s->amount, 0.0f, 1.0f) * (255 - c));
    argb |= uint32_t(moved) << (8 * (2 - i));
  }
  s->foreground = argb;
  FrameInvalidateLayers(s->frameId, Mask(0) | Mask(1));
}

// The layout: the frame snapped to whole pixels, the foreground one pixel
// inside the left, bottom and top edges and the fraction of the inner width
// wide, snapped, at least 0.001 pixel.
void ThinDraw(const ThinState& s, const CtlProgressDrawRecord& r) {
  const FrameId id = s.frameId;
  const float px = FrameGetPixelSize() > 0 ? FrameGetPixelSize() : 1.0f;
  const FrameRect& c = r.paint.clientRect;
  const float w = std::round((c.x1 - c.x0) / px) * px;
  const float h = std::round((c.y1 - c.y0) / px) * px;
  if (w <= 0 || h <= 0) return;
  if (r.paint.invalid & Mask(0))
    CtlAddColorRect(id, {c.x0, c.y0, c.x0 + w, c.y0 + h}, s.background, 0);
  if (r.paint.invalid & Mask(1)) {
    const float inner = std::max(w - 2 * px, 0.0f);
    const float fill = std::max(
        std::round(UiCtlProgressFraction(r.current, r.maximum) * inner / px) * px, 0.001f * px);
    CtlAddColorRect(id, {c.x0 + px, c.y0 + px, c.x0 + px + fill, c.y0 + std::max(h - px, px)},
                    s.foreground, 1);
  }
}

}  // namespace

uintptr_t UiCtlProgressStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  StatState* s = StatOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlProgressProc);
    case FRAME_MSG_CLASS_REGISTER:
      AddSources();
      AddArrows();
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      ReleaseSources();
      ReleaseArrows();
      break;
    case FRAME_MSG_CREATE:
      if (hdr->param && !*hdr->param) {
        s = new StatState{};
        s->frameId = id;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        StatRecomputeSource(hdr, s);
      }
      break;
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_INSETS: {
      const float e = (hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FRAMELESS) ? 0.0f : 2.0f;
      return UiCtlSkinReply(reply, FrameMsgInsets{e, e, e, e});
    }
    case FRAME_MSG_MEASURE: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result && FrameIsValid(id)) m->result->y = FrameGetFontHeight(id) + 2;
      return result;
    }
    case FRAME_MSG_TICK:
      if (s && s->crossfade > 0) {
        s->crossfade -= static_cast<const FrameMsgTick*>(param)->smoothed;
        if (s->crossfade <= 0) {
          s->crossfade = 0;
          StatSetTicking(s, false);
        }
        FrameInvalidateLayers(id, Mask(LAYER_SECOND));
      }
      break;
    case CTL_PROGRESS_MSG_DRAW:
      if (s) StatDraw(hdr, s, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
      const auto parts = uint32_t(reinterpret_cast<uintptr_t>(param));
      uint32_t mask = 0;
      if (parts & CTL_PROGRESS_PART_FILL)
        mask |= Mask(LAYER_FILL) | Mask(LAYER_SECOND);
      else if (parts & CTL_PROGRESS_PART_BACK)
        mask |= Mask(LAYER_FILL);
      if (parts & CTL_PROGRESS_PART_TEXT) mask |= Mask(LAYER_TEXT);
      if (mask) FrameInvalidateLayers(id, mask);
      return 0;
    }
    case UI_CTL_PROGRESS_STAT_MSG_STATE_A:
    case UI_CTL_PROGRESS_STAT_MSG_STATE_B:
      if (s) {
        const uint32_t bit = hdr->msgId == UI_CTL_PROGRESS_STAT_MSG_STATE_A ? 0x1 : 0x2;
        s->stateFlags = param ? (s->stateFlags | bit) : (s->stateFlags & ~bit);
        FrameInvalidateLayers(id, Mask(LAYER_STATE));
      }
      return 0;
    case UI_CTL_PROGRESS_STAT_MSG_MARKER:
      if (s) {
        const auto marker = int32_t(intptr_t(reinterpret_cast<uintptr_t>(param)));
        if (marker != s->marker) {
          s->marker = marker;
          FrameInvalidateLayers(id, Mask(LAYER_SECOND));
        }
      }
      return 0;
    case UI_CTL_PROGRESS_STAT_MSG_ARROWS:
      if (s) {
        const auto arrows = int32_t(intptr_t(reinterpret_cast<uintptr_t>(param)));
        if (arrows != s->arrows) {
          s->arrows = arrows;
          FrameInvalidateLayers(id, Mask(LAYER_TEXT));
        }
      }
      return 0;
    case UI_CTL_PROGRESS_STAT_MSG_SKIN: {
      const auto skin = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(skin <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
      if (s && skin != s->skin) {
        s->skin = skin;
        StatRecomputeSource(hdr, s);
      }
      return 0;
    }
    case UI_CTL_PROGRESS_STAT_MSG_COLOR_ID: {
      const auto colorId = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(colorId <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
      if (s && colorId != s->colorId) {
        s->colorId = colorId;
        StatRecomputeSource(hdr, s);
      }
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlProgressThinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  ThinState* s = ThinOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlProgressProc);
    case FRAME_MSG_CREATE:
      if (hdr->param && !*hdr->param) {
        s = new ThinState{};
        s->frameId = id;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        FrameSetOpacityByMessage(id, 1);
        ThinColors(s);
      }
      break;
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, FrameMsgInsets{0, 0, 0, 0});
    case FRAME_MSG_OPACITY:
      if (s && param) {
        const float opacity = *static_cast<const float*>(param);
        if (opacity != s->opacity) {
          s->opacity = opacity;
          ThinColors(s);
        }
      }
      break;
    case FRAME_MSG_REMEASURED:
      FrameInvalidateLayers(id, Mask(0) | Mask(1));
      break;
    case FRAME_MSG_MEASURE: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) m->result->y = 3 * FrameGetPixelSize();
      return result;
    }
    case FRAME_MSG_TICK:
      if (s) {
        UiCtlProgressSpringStep(&s->amount, &s->velocity, s->target,
                                static_cast<const FrameMsgTick*>(param)->smoothed);
        if (std::fabs(s->amount - s->target) < 1e-3f && std::fabs(s->velocity) < 1e-3f) {
          s->amount = s->target;
          s->velocity = 0;
          s->ticking = false;
          FrameUnregisterMessage(id, FRAME_MSG_TICK);
        }
        ThinColors(s);
      }
      break;
    case CTL_PROGRESS_MSG_DRAW:
      if (s) ThinDraw(*s, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
      if (reinterpret_cast<uintptr_t>(param) & (CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL))
        FrameInvalidateLayers(id, Mask(0) | Mask(1));
      return 0;
    case UI_CTL_PROGRESS_THIN_MSG_FLASH:
      if (s) {
        s->amount = 1;
        ThinColors(s);
        if (!s->ticking) {
          s->ticking = true;
          FrameRegisterMessage(id, FRAME_MSG_TICK);
        }
      }
      return 0;
    case UI_CTL_PROGRESS_THIN_MSG_COLOR:
      if (s) {
        const auto rgba = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (rgba != s->rgba) {
          s->rgba = rgba;
          ThinColors(s);
        }
      }
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
