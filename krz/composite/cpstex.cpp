// Composite texture composition: the blank blit textures, the painting of a
// component's layers through its rectangles, and the team-coloured capes.
//
// A component's source texture is laid out as the bounding box of its
// rectangles: the source pixel at (x - bx0, y - by0) belongs at (x, y) of the
// blit texture. At half resolution every side and coordinate is divided by 2
// (integer division, each coordinate on its own).
#include "krz/composite/cpstex.h"

#include <algorithm>
#include <bit>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdltex.h"
#include "krz/composite/cpscache.h"

namespace {

constexpr unsigned s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};
constexpr unsigned CHAR_PROFESSIONS = 11;
constexpr unsigned COMPONENTS = 8;
// Texture flag added to blank textures at half resolution.
constexpr uint32_t HALF_TEXTURE_FLAG = 0x8;
// Blit flags: bit 0 blends; preserve the destination's alpha or colour.
constexpr uint32_t BLT_BLEND = 0x1;
constexpr uint32_t BLT_KEEP_ALPHA = 0x2;
constexpr uint32_t BLT_KEEP_RGB = 0x4;
constexpr uint32_t BLT_BLEND_KEEP_ALPHA = BLT_BLEND | BLT_KEEP_ALPHA;  // 3
constexpr uint32_t BLT_BLEND_KEEP_RGB = BLT_BLEND | BLT_KEEP_RGB;      // 5
// The temporary that carries a coloured layer with its mask as alpha.
constexpr uint32_t MASKED_FORMAT = GR_FORMAT_DXT5;
constexpr unsigned MIN_TEXTURE_SIDE = 4;
// The block side of the compressed formats.
constexpr uint32_t BLOCK_SIDE = 4;
// The emblem sits this far left of the two-thirds line of the cape.
constexpr uint32_t EMBLEM_SIDE = 64;
// The design layer is this much darker than the team colour's base.
constexpr float DESIGN_OFFSET_DROP = 0.25f;
constexpr uint32_t UNPACK_ALPHA = 1;

// The finish presets 1..13 in GrTextureAdjustColor's order.
constexpr ConstColorShift s_finish[COMPOSITE_TABARD_FINISHES] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},  {0.15f, 0.9f, 0.0f, 0.9f, 0.35f},
    {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},
    {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},  {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},
    {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};


void Adjust(HGrTexture texture, const ConstColorShift& c) {
  GrTextureAdjustColor(texture, c.brightness, c.contrast, c.hue, c.saturation, c.lightness);
}

// A component's rectangles with their bounding box.
struct Rects {
  const uint8_t* records = nullptr;
  unsigned count = 0;
  ImgRect box{};
};

Rects GetRects(unsigned profession, unsigned sex, unsigned blitId, unsigned component) {
  Rects r;
  r.records = CompositeTextureGetRects(profession, sex, blitId, component, &r.count);
  uint32_t width = 0, height = 0;
  CompositeTextureGetBlitDims(blitId, &width, &height);
  r.box = {width, height, 0, 0};
  for (unsigned i = 0; i < r.count; ++i) {
    const CompositeRect rect = CompositeTextureRectAt(r.records, i);
    r.box.x0 = std::min(r.box.x0, rect.x0);
    r.box.y0 = std::min(r.box.y0, rect.y0);
    r.box.x1 = std::max(r.box.x1, rect.x1);
    r.box.y1 = std::max(r.box.y1, rect.y1);
  }
  return r;
}

// Paints source (laid out as the box) into dest through every rectangle.
// Empty rectangles paint nothing (the compiled placeholder table holds them).
// A rectangle off the block grid of the compressed textures (at this
// resolution) would stop the image library: it is left out and logged.
void BlitRects(HGrTexture dest, HGrTexture source, const Rects& r, unsigned s, uint32_t flags) {
  const uint32_t bx = r.box.x0 / s, by = r.box.y0 / s;
  for (unsigned i = 0; i < r.count; ++i) {
    const CompositeRect rect = CompositeTextureRectAt(r.records, i);
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) continue;
    const ImgPoint point{rect.x0 / s, rect.y0 / s};
    const ImgRect from{rect.x0 / s - bx, rect.y0 / s - by, rect.x1 / s - bx, rect.y1 / s - by};
    if ((point.x | point.y | rect.x1 / s | rect.y1 / s | from.x0 | from.y0) % BLOCK_SIDE) {
      LOG_MSG_ONCE(2,
                   u"Composite rectangle (%u, %u)-(%u, %u) at scale 1/%u is off the %u-pixel "
                   u"block grid; not painted.",
                   rect.x0, rect.y0, rect.x1, rect.y1, s, BLOCK_SIDE);
      continue;
    }
    GrTextureBlt(dest, point, source, from, 0, flags);
  }
}

// The model's blit texture of the id when it can be painted; null otherwise
// (logged when asked and the model has none).
HGrTexture PaintableBlit(HModel model, unsigned blitId, bool logMissing) {
  HGrTexture texture = nullptr;
  ModelGetTexture(model, blitId, &texture, nullptr);
  if (!texture) {
    if (logMissing)
      LogMsg(2, u"Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
    return nullptr;
  }
  const CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  if (GrTextureRefGetType(ref) == DDI_TEXTURE_2D &&
      (ref->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION))
    return texture;
  // The model file's own default texture stands in for the blank one.
  LOG_MSG_ONCE(2, u"Composite blit texture %u cannot be painted; left as it is.", blitId);
  HandleClose(texture);
  return nullptr;
}

void CheckArgs(unsigned profession, unsigned blitId, unsigned component, unsigned resolution) {
  ASSERTMSG(blitId < COMPOSITE_BLIT_IDS, "blitId < MODEL_NUM_TEX_BLITIDS");
  ASSERTMSG(component < COMPONENTS, "component < COMPOSITE_COMPONENTS");
  ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  ASSERTMSG(resolution < arrsize(s_scaleR), "resolution < arrsize(s_scaleR)");
}

// The mip levels the masked temporary needs: as many as the source or the
// mask brings. The lower levels of the blit texture receive what the sources
// carry, as they do without a mask (the plain source paints its own levels
// only); a single-level pair needs no chain built, coloured and blended that
// nobody asked for. While either is not ready (its level count unknown) the
// whole chain is kept.
unsigned MaskedLevels(HGrTexture source, HGrTexture mask) {
  unsigned levels = 0;
  for (HGrTexture texture : {source, mask}) {
    const CGrTextureRef* ref = GrTextureRefFromHandle(texture);
    if (GrTextureRefGetType(ref) != DDI_TEXTURE_2D || !GrTextureRefIsReady(ref)) return 0;
    levels = std::max(levels, static_cast<const CIGrTexture2dData*>(ref->Data())->m_levels);
  }
  return levels;
}

// A packed guild colour from the server: 256 or more counts as 0.
ConstColorShift GuildColor(uint32_t packed) {
  if (packed >= COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS) {
    LOG_MSG_ONCE(2, u"Composite cape colour %u is not a guild colour; drawn as colour 0.", packed);
    packed = 0;
  }
  ConstColorShift shift{};
  ConstColorGuildGetPacked(packed, &shift);
  return shift;
}

// A cached cape texture; file 0 (an empty table entry) is none.
HGrTexture CapeTexture(unsigned kind, unsigned index, uint32_t cacheFlags) {
  const uint32_t fileId = CompositeTextureGetCapeFile(kind, index);
  return fileId ? CompositeCacheGetTexture(fileId, cacheFlags, nullptr) : nullptr;
}

}  // namespace

void CompositeTextureMaskDims(uint32_t boxWidth, uint32_t boxHeight, uint32_t* width,
                              uint32_t* height) {
  // Sides are powers of two, at least the texture's least side, and the
  // width never below the height.
  *height = std::bit_ceil(std::max(boxHeight, MIN_TEXTURE_SIDE));
  *width = std::max(std::bit_ceil(std::max(boxWidth, MIN_TEXTURE_SIDE)), *height);
}

HGrTexture CompositeTextureCreateBlank(unsigned blitId, unsigned resolution, uint32_t flags) {
  ASSERTMSG(blitId < COMPOSITE_BLIT_IDS, "blitId < MODEL_NUM_TEX_BLITIDS");
  ASSERTMSG(resolution < arrsize(s_scaleR), "resolution < arrsize(s_scaleR)");
  uint32_t width = 0, height = 0;
  CompositeTextureGetBlitDims(blitId, &width, &height);
  ASSERTMSG(width && height, "the blit id has a texture size");
  const unsigned s = s_scaleR[resolution];
  if (resolution) flags |= HALF_TEXTURE_FLAG;
  return GrTextureCreateBlank(CompositeTextureGetBlitFormat(blitId), {width / s, height / s}, 0,
                              flags);
}

HGrTexture CompositeCreateEmblemTexture(unsigned resolution) {
  return CompositeTextureCreateBlank(COMPOSITE_BLIT_EMBLEM, resolution,
                                     COMPOSITE_BLIT_TEXTURE_FLAGS);
}

void CompositeTextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex,
                          unsigned blitId, unsigned component, unsigned resolution,
                          uint32_t bltFlags) {
  CheckArgs(profession, blitId, component, resolution);
  HGrTexture blit = PaintableBlit(model, blitId, false);
  if (!blit) return;
  const Rects r = GetRects(profession, sex, blitId, component);
  BlitRects(blit, source, r, s_scaleR[resolution], bltFlags);
  HandleClose(blit);
}

void CompositeTextureBlitColored(HModel model, HGrTexture source, unsigned profession,
                                 unsigned sex, unsigned blitId, unsigned component,
                                 unsigned resolution, uint32_t bltFlags,
                                 const ConstColorShift& color, HGrTexture mask) {
  CheckArgs(profession, blitId, component, resolution);
  // 1.
  HGrTexture blit = PaintableBlit(model, blitId, true);
  if (!blit) return;
  const unsigned s = s_scaleR[resolution];
  const Rects r = GetRects(profession, sex, blitId, component);
  // A list without a painted area (a test table's empty list, a placeholder
  // record) paints nothing: no temporary is made.
  if (r.box.x1 / s <= r.box.x0 / s || r.box.y1 / s <= r.box.y0 / s) {
    HandleClose(blit);
    return;
  }

  // 2.
  HGrTexture temp = nullptr;
  if (mask) {
    uint32_t width = 0, height = 0;
    CompositeTextureMaskDims(r.box.x1 / s - r.box.x0 / s, r.box.y1 / s - r.box.y0 / s, &width,
                             &height);
    const unsigned levels = MaskedLevels(source, mask);
    temp = GrTextureCreateBlank(
        MASKED_FORMAT, {width, height}, levels,
        COMPOSITE_BLIT_TEXTURE_FLAGS | (levels ? uint32_t{GR_TEXTURE_FORCE_MIP_LEVELS} : 0u));
    GrTextureBltWhole(temp, {0, 0}, source, 0);
    GrTextureBltWhole(temp, {0, 0}, mask, BLT_KEEP_RGB);
  } else {
    temp = GrTextureCreateReference(source);
  }
  // 3.
  Adjust(temp, color);
  // 4.
  if (mask) {
    BlitRects(blit, source, r, s, bltFlags);
    BlitRects(blit, temp, r, s, BLT_BLEND_KEEP_ALPHA);
  } else {
    BlitRects(blit, temp, r, s, bltFlags);
  }
  // 5.
  HandleClose(temp);
  HandleClose(blit);
}

void CompositeComposeTeamTexture(HGrTexture texture, unsigned resolution,
                                 const CompositeTabard* tabard, uint32_t teamColorId) {
  ASSERT(texture);
  ASSERTMSG(resolution < arrsize(s_scaleR), "resolution < arrsize(s_scaleR)");
  ASSERT(teamColorId || tabard);
  // 1.
  const uint32_t cacheFlags = resolution ? COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_SUBSTITUTE : 0;
  const unsigned pattern = tabard ? tabard->pattern : 0;
  // 2.
  HGrTexture base = CapeTexture(COMPOSITE_CAPE_BASE, pattern, cacheFlags);
  if (base) GrTextureBltWhole(texture, {0, 0}, base, 0);
  // 3.
  const ConstColorShift team = teamColorId ? ConstColorGetTeamInfo(teamColorId)
                                           : GuildColor(tabard->color1);
  Adjust(texture, team);
  // 4.
  if (!tabard) {
    HandleCloseSafe(base);
    return;
  }
  // 5.
  HGrTexture design = base ? CapeTexture(COMPOSITE_CAPE_DESIGN, tabard->design, cacheFlags)
                           : nullptr;
  if (design) {
    HGrTexture layer = GrTextureCreateReference(base);
    GrTextureBltWhole(layer, {0, 0}, design, BLT_KEEP_RGB);
    ConstColorShift shift = team;
    if (teamColorId)
      shift.brightness -= DESIGN_OFFSET_DROP;
    else
      shift = GuildColor(tabard->color2);
    Adjust(layer, shift);
    GrTextureBltWhole(texture, {0, 0}, layer, BLT_BLEND_KEEP_ALPHA);
    HandleClose(layer);
    HandleClose(design);
  }
  // 6.
  uint32_t finish = tabard->finish;
  if (finish > COMPOSITE_TABARD_FINISHES) {
    LOG_MSG_ONCE(2, u"Composite cape finish %u is unknown; drawn without a finish.", finish);
    finish = 0;
  }
  if (finish) {
    if (HGrTexture finishTexture = CapeTexture(COMPOSITE_CAPE_FINISH, pattern, cacheFlags)) {
      HGrTexture layer = GrTextureCreateReference(finishTexture);
      GrTextureBltWhole(texture, {0, 0}, layer, BLT_BLEND_KEEP_RGB);
      Adjust(layer, s_finish[finish - 1]);
      GrTextureUnpack(layer, UNPACK_ALPHA);
      GrTextureBltWhole(texture, {0, 0}, layer, BLT_BLEND_KEEP_ALPHA);
      HandleClose(layer);
      HandleClose(finishTexture);
    }
  }
  // 7.
  if (HGrTexture emblem = CapeTexture(COMPOSITE_CAPE_EMBLEM, tabard->emblem, cacheFlags)) {
    uint32_t width = 0, height = 0;
    CompositeTextureGetBlitDims(COMPOSITE_BLIT_EMBLEM, &width, &height);
    const ImgPoint point{(((2 * width / 3) & ~3u) - EMBLEM_SIDE) / s_scaleR[resolution], 0};
    HGrTexture layer = GrTextureCreateReference(emblem);
    GrTextureBltWhole(texture, point, layer, BLT_BLEND_KEEP_RGB);
    Adjust(layer, GuildColor(tabard->color3));
    GrTextureUnpack(layer, UNPACK_ALPHA);
    GrTextureBltWhole(texture, point, layer, BLT_BLEND_KEEP_ALPHA);
    HandleClose(layer);
    HandleClose(emblem);
  }
  // 8.
  HandleCloseSafe(base);
}
