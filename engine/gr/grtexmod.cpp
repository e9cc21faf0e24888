// The modification queue of changeable 2-D textures: blits, colour changes,
// level removal, unpacking and copies. A change runs at once when its
// textures are ready, nothing is queued on them and the frame's budget
// allows; otherwise it is queued, on the target and on the source of a blit
// or copy, so that each texture sees every change in the order asked. The
// queue is applied after new pixels are stored, per frame within a budget of
// work units, and at once (blocking) when a caller waits for the texture.
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgxform.h"

namespace {

enum : uint32_t {
  MOD_ADJUST_COLOR,
  MOD_BLIT,
  MOD_COPY,
  MOD_REMOVE_LEVEL,
  MOD_UNPACK,
};

constexpr unsigned LIMIT_ON = 60;
constexpr unsigned LIMIT_OFF = ~0u;
constexpr uint32_t BLT_COSTS = 0x1;
constexpr uint32_t BIG_SOURCE_SIDE = 64;

}  // namespace

struct CGrTextureMod {
  struct Link {
    CIGrTexture2dData* data;
    CGrTextureMod* prev;
    CGrTextureMod* next;
  };
  uint32_t kind;
  Link target;
  Link source;  // data null without a source
  float adjust[5];
  ImgPoint destPoint;
  ImgRect sourceRect;
  unsigned sourceLevel;
  uint32_t bltFlags;
  bool notify;
  uint32_t unpackKind;
};

namespace {

unsigned s_units = 0;
unsigned s_limit = LIMIT_ON;
// Textures with a non-empty queue, in the order they got one.
TArray<CIGrTexture2dData*> s_pending{64};

CGrTextureMod::Link& LinkOf(CGrTextureMod* mod, const CIGrTexture2dData* data) {
  return mod->target.data == data ? mod->target : mod->source;
}

void Append(CGrTextureMod* mod, CIGrTexture2dData* data) {
  CGrTextureMod::Link& link = LinkOf(mod, data);
  link.prev = data->m_modTail;
  link.next = nullptr;
  (data->m_modTail ? LinkOf(data->m_modTail, data).next : data->m_modHead) = mod;
  data->m_modTail = mod;
  if (!data->m_modListed) {
    data->m_modListed = true;
    s_pending.Push(data);
  }
}

void Unlist(CIGrTexture2dData* data) {
  if (!data->m_modListed) return;
  data->m_modListed = false;
  for (unsigned i = 0; i < s_pending.Count(); ++i)
    if (s_pending[i] == data) {
      s_pending.RemoveAt(i);
      return;
    }
}

void Unlink(CGrTextureMod* mod, CIGrTexture2dData* data) {
  CGrTextureMod::Link& link = LinkOf(mod, data);
  (link.prev ? LinkOf(link.prev, data).next : data->m_modHead) = link.next;
  (link.next ? LinkOf(link.next, data).prev : data->m_modTail) = link.prev;
  link.prev = link.next = nullptr;
  if (!data->m_modHead) Unlist(data);
}

// Sources of applied changes, released at the end of the frame's step: a
// change may run deep inside its source's own file load or finish.
TArray<CIGrTexture2dData*> s_released{16};

// Unlinks and frees a modification; its source's reference is released later.
void Free(CGrTextureMod* mod) {
  CIGrTexture2dData* source = mod->source.data;
  Unlink(mod, mod->target.data);
  if (source) Unlink(mod, source);
  delete mod;
  if (source) s_released.Push(source);
}

CGrTextureMod* NewMod(uint32_t kind, CIGrTexture2dData* target, CIGrTexture2dData* source) {
  ASSERTMSG(target, "target");
  ASSERTMSG(target != source, "target != source");
  ASSERTMSG(!target->IsRenderTarget(), "!target->IsRenderTarget()");
  ASSERTMSG(!source || !source->IsRenderTarget(), "!source || !source->IsRenderTarget()");
  auto* mod = new CGrTextureMod{};
  mod->kind = kind;
  mod->target.data = target;
  mod->source.data = source;
  // A queued blit or copy keeps its source: a caller may close the source's
  // handle once the change is asked.
  if (source) source->AddRef();
  return mod;
}

// Queues a modification on its textures; the target's driver copy is
// invalidated.
void Queue(CGrTextureMod* mod) {
  Append(mod, mod->target.data);
  if (mod->source.data) Append(mod, mod->source.data);
  mod->target.data->Invalidate();
}

bool Idle(const CIGrTexture2dData* data) { return data->m_ready && !data->m_modHead; }
bool BudgetLeft() { return s_units < s_limit; }

unsigned Cost(const CGrTextureMod* mod) {
  switch (mod->kind) {
    case MOD_ADJUST_COLOR:
    case MOD_UNPACK:
      return 1;
    case MOD_BLIT: {
      if (!(mod->bltFlags & BLT_COSTS)) return 0;
      const ImgDims dims = mod->source.data->m_dims;
      return (dims.x > BIG_SOURCE_SIDE || dims.y > BIG_SOURCE_SIDE) ? 10 : 1;
    }
    default:
      return 0;
  }
}

ImgRect Whole(const CIGrTexture2dData* data) { return {0, 0, data->m_dims.x, data->m_dims.y}; }

void AdjustColor(CIGrTexture2dData* data, const float* v) {
  if (!data->m_bits) return;
  ImgAdjMatrix matrix;
  ImgAdjMatrixIdentity(&matrix);
  if (v[0] != 0.0f || v[1] != 1.0f) ImgAdjMatrixBrightnessContrast(v[0], v[1], &matrix);
  if (v[2] != 0.0f || v[3] != 1.0f || v[4] != 1.0f)
    ImgAdjMatrixHueSaturation(v[2], v[3], v[4], &matrix);
  ImgAdjApply(data->m_bits, data->m_format, data->m_dims, data->m_levels, &matrix);
  data->AddDirtyRect(Whole(data));
}

void Unpack(CIGrTexture2dData* data, uint32_t kind) {
  if (!data->m_bits) return;
  ImgUnpack(data->m_bits, data->m_format, data->m_dims, data->m_levels, kind);
  data->AddDirtyRect(Whole(data));
}

ImgDims LevelDims(ImgDims dims, unsigned level) {
  return {std::max(dims.x >> level, 1u), std::max(dims.y >> level, 1u)};
}

void ProcessBlt(CIGrTexture2dData* target, CIGrTexture2dData* source, ImgPoint destPoint,
                ImgRect rect, unsigned sourceLevel, uint32_t bltFlags) {
  ASSERTMSG(target->m_ready, "m_ready");
  ASSERTMSG(source->m_ready, "source.m_ready");
  source->EnsureBits();
  if (!target->m_hasData || !source->m_hasData) return;
  ASSERTMSG(source->m_bits, "source.m_bits");
  // A level past the source's chain has no pixels to read: the blit goes,
  // and a target without pixels stays without.
  if (sourceLevel >= source->m_levels) {
    LogMsgA(2, "ProcessBlt(): Level offset beyond available level data");
    return;
  }
  // The formats come from image files: a pair no blitter joins is dropped.
  if (!ImgBltIsSupported(target->m_format, source->m_format, bltFlags)) {
    LOG_MSG_ONCE_A(2, "ProcessBlt(): No blit from format %u to format %u with flags 0x%x",
                   source->m_format, target->m_format, bltFlags);
    return;
  }
  const ImgDims sourceDims = LevelDims(source->m_dims, sourceLevel);
  const ImgDims targetDims = target->m_dims;
  destPoint.x = std::min(destPoint.x, targetDims.x);
  destPoint.y = std::min(destPoint.y, targetDims.y);
  rect.x1 = std::min({rect.x1, sourceDims.x, rect.x0 + (targetDims.x - destPoint.x)});
  rect.y1 = std::min({rect.y1, sourceDims.y, rect.y0 + (targetDims.y - destPoint.y)});
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) {
    LogMsgA(2, "ProcessBlt(): Rectangle entirely outside bounds");
    return;
  }
  const bool hadBits = target->m_bits != nullptr;
  const bool coversTarget = !destPoint.x && !destPoint.y && rect.x1 - rect.x0 == targetDims.x &&
                            rect.y1 - rect.y0 == targetDims.y;
  if (!hadBits) {
    target->m_bits = ImgMemAlloc(target->m_format, targetDims, target->m_levels, nullptr);
    if (!coversTarget)
      for (unsigned l = 0; l < target->m_levels; ++l)
        memset(target->m_bits[l], 0,
               ImgCalcFormatLevelSize(target->m_format, targetDims, l));
  }
  const unsigned levels = std::min(source->m_levels - sourceLevel, target->m_levels);
  const bool wholeSource = !rect.x0 && !rect.y0 && rect.x1 == sourceDims.x &&
                           rect.y1 == sourceDims.y;
  unsigned passes = 1;
  if (targetDims == sourceDims && wholeSource) {
    ImgBlt(target->m_bits, nullptr, target->m_format, nullptr, source->m_bits + sourceLevel,
           nullptr, source->m_format, nullptr, sourceDims, levels, bltFlags, &passes);
    if (levels < target->m_levels)
      ImgMipGenerate(target->m_bits, target->m_format, targetDims, nullptr, levels,
                     target->m_levels);
  } else {
    ImgBltRect(target->m_bits, nullptr, target->m_format, destPoint, targetDims, nullptr,
               source->m_bits + sourceLevel, nullptr, source->m_format, rect, sourceDims, nullptr,
               levels, bltFlags, &passes);
  }
  if (passes > 1)
    GrImageReportSlowBlit(__FILE__, __LINE__, u"ProcessBlt()", target->m_format,
                          source->m_format, bltFlags);
  if (!hadBits)
    target->Invalidate();
  else if (sourceLevel)
    target->AddDirtyRect(Whole(target));
  else
    target->AddDirtyRect({destPoint.x, destPoint.y, destPoint.x + (rect.x1 - rect.x0),
                          destPoint.y + (rect.y1 - rect.y0)});
}

void ProcessRemoveLevel(CIGrTexture2dData* data, bool notify) {
  const ImgDims block = ImgFmtGetBlockSize(data->m_format);
  if (data->m_levels <= 1 || data->m_dims.x == block.x || data->m_dims.y == block.y) {
    LogMsgA(2, "ProcessRemoveLevel(): Attempted to remove last level");
    return;
  }
  const ImgDims dims = LevelDims(data->m_dims, 1);
  const unsigned levels = data->m_levels - 1;
  if (data->m_bits) {
    void** bits = ImgMemAlloc(data->m_format, dims, levels, nullptr);
    ImgBlt(bits, nullptr, data->m_format, nullptr, data->m_bits + 1, nullptr, data->m_format,
           nullptr, dims, levels, 0, nullptr);
    MemFree(data->m_bits);
    data->m_bits = bits;
  }
  data->m_dims = dims;
  data->m_levels = levels;
  if (notify) data->Invalidate();
}

void Apply(CGrTextureMod* mod) {
  CIGrTexture2dData* target = mod->target.data;
  s_units += Cost(mod);
  switch (mod->kind) {
    case MOD_ADJUST_COLOR:
      AdjustColor(target, mod->adjust);
      break;
    case MOD_UNPACK:
      Unpack(target, mod->unpackKind);
      break;
    case MOD_BLIT:
      ProcessBlt(target, mod->source.data, mod->destPoint, mod->sourceRect, mod->sourceLevel,
                 mod->bltFlags);
      break;
    case MOD_COPY:
      GrTextureCopyData(target, mod->source.data);
      break;
    case MOD_REMOVE_LEVEL:
      ProcessRemoveLevel(target, mod->notify);
      break;
    default:
      ASSERT(false);
  }
}

// Whether mod, first in data's queue, may be applied now as far as its other
// texture goes.
bool OtherAllows(const CGrTextureMod* mod, const CIGrTexture2dData* other) {
  if (!other) return true;
  if (other->m_modHead != mod) return false;
  const bool copyIntoOther = mod->kind == MOD_COPY && mod->target.data == other;
  return other->m_ready || copyIntoOther;
}

// A blit or copy between a changeable texture and a source: the target's
// handle object gets its own data first.
CIGrTexture2dData* ChangeableTarget(HGrTexture texture) {
  CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  ASSERTMSG(ref->Data()->GetType() == DDI_TEXTURE_2D,
            "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
  ASSERTMSG(ref->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION,
            "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
  ASSERT(PropIsInteractive());
  GrTextureRefMakePrivate(ref);
  auto* data = static_cast<CIGrTexture2dData*>(ref->Data());
  data->ChangeInPlace();
  return data;
}

// Applies a one-texture change now or queues it.
void Submit(CGrTextureMod* mod, bool needsBudget) {
  CIGrTexture2dData* target = mod->target.data;
  if (Idle(target) && (!needsBudget || BudgetLeft())) {
    Apply(mod);
    delete mod;
    return;
  }
  Queue(mod);
}

}  // namespace

void GrTextureCopyData(CIGrTexture2dData* target, CIGrTexture2dData* source) {
  ASSERTMSG(!target->m_bits, "!m_bits");
  source->EnsureBits();
  target->m_format = source->m_format;
  target->m_dims = source->m_dims;
  target->m_levels = source->m_levels;
  target->m_hasData = source->m_hasData;
  if (source->m_bits) {
    target->m_bits = ImgMemAlloc(source->m_format, source->m_dims, source->m_levels, nullptr);
    ImgBlt(target->m_bits, nullptr, source->m_format, nullptr, source->m_bits, nullptr,
           source->m_format, nullptr, source->m_dims, source->m_levels, 0, nullptr);
  }
  target->m_ready = true;
  target->Invalidate();
}

void GrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
  if (Idle(source)) {
    GrTextureCopyData(target, source);
    return;
  }
  Queue(NewMod(MOD_COPY, target, source));
}

void GrTextureProcessModifications(CIGrTexture2dData* data, bool blocking) {
  CGrTextureMod* head = data->m_modHead;
  if (!head) return;
  const bool copyIntoThis = head->kind == MOD_COPY && head->target.data == data;
  if (!data->m_ready && !copyIntoThis) return;
  while (CGrTextureMod* mod = data->m_modHead) {
    if (!blocking && !BudgetLeft()) return;
    CIGrTexture2dData* other = mod->source.data == data ? mod->target.data : mod->source.data;
    if (!OtherAllows(mod, other)) {
      if (!blocking) return;
      // The other texture's file load and earlier changes first, once: an
      // archive file that cannot be opened leaves the change queued.
      other->Prepare();
      if (data->m_modHead != mod) continue;
      if (!OtherAllows(mod, other)) return;
    }
    Apply(mod);
    Free(mod);
  }
}

void GrTextureFreeModifications(CIGrTexture2dData* data) {
  // Changes that read from it hold it: at its end it is only a target.
  while (CGrTextureMod* mod = data->m_modHead) {
    ASSERT(mod->target.data == data);
    Free(mod);
  }
}

void GrTextureModFrameBegin() { s_units = 0; }

void GrTextureModFrameStep() {
  // Each texture once: the walk takes the list, and the textures whose queue
  // was not emptied go back after it, behind the ones it did not reach.
  TArray<CIGrTexture2dData*> walk = std::move(s_pending);
  s_pending = TArray<CIGrTexture2dData*>(64);
  for (unsigned i = 0; i < walk.Count(); ++i) walk[i]->m_modListed = false;
  TArray<CIGrTexture2dData*> setAside(64);
  unsigned i = 0;
  for (; i < walk.Count() && BudgetLeft(); ++i) {
    CIGrTexture2dData* data = walk[i];
    GrTextureProcessModifications(data, false);
    if (data->m_modHead) setAside.Push(data);
  }
  auto relist = [](CIGrTexture2dData* data) {
    if (!data->m_modHead || data->m_modListed) return;
    data->m_modListed = true;
    s_pending.Push(data);
  };
  for (; i < walk.Count(); ++i) relist(walk[i]);
  for (unsigned k = 0; k < setAside.Count(); ++k) relist(setAside[k]);
  // A texture's end may free changes that release more sources.
  while (s_released.Count()) {
    CIGrTexture2dData* source = s_released[s_released.Count() - 1];
    s_released.Cut(s_released.Count() - 1);
    source->Release();
  }
}

unsigned GrTextureModGetUnits() { return s_units; }
unsigned GrTextureModPendingCount() { return s_pending.Count(); }

void GrTextureSetModificationLimit(bool on) { s_limit = on ? LIMIT_ON : LIMIT_OFF; }
bool GrTextureGetModificationLimit() { return s_limit == LIMIT_ON; }

void GrTextureBlt(HGrTexture dest, ImgPoint destPoint, HGrTexture source,
                  const ImgRect& sourceRect, unsigned level, uint32_t bltFlags) {
  ASSERTMSG(dest, "destPtr");
  ASSERTMSG(source, "sourcePtr");
  CGrTextureRef* sourceRef = GrTextureRefFromHandle(source);
  ASSERTMSG(sourceRef->Data()->GetType() == DDI_TEXTURE_2D,
            "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
  CIGrTexture2dData* target = ChangeableTarget(dest);
  auto* sourceData = static_cast<CIGrTexture2dData*>(sourceRef->Data());
  CGrTextureMod* mod = NewMod(MOD_BLIT, target, sourceData);
  mod->destPoint = destPoint;
  mod->sourceRect = sourceRect;
  mod->sourceLevel = level;
  mod->bltFlags = bltFlags;
  if (Idle(target) && Idle(sourceData) && BudgetLeft()) {
    Apply(mod);
    delete mod;
    sourceData->Release();
    return;
  }
  Queue(mod);
}

void GrTextureBltWhole(HGrTexture dest, ImgPoint destPoint, HGrTexture source,
                       uint32_t bltFlags) {
  GrTextureBlt(dest, destPoint, source, {0, 0, ~0u, ~0u}, 0, bltFlags);
}

void GrTextureAdjustColor(HGrTexture texture, float offset, float scale, float hue,
                          float scale2, float scale3) {
  ASSERTMSG(texture, "texturePtr");
  CGrTextureMod* mod = NewMod(MOD_ADJUST_COLOR, ChangeableTarget(texture), nullptr);
  const float values[5] = {offset, scale, hue, scale2, scale3};
  memcpy(mod->adjust, values, sizeof(values));
  Submit(mod, true);
}

void GrTextureRemoveLevel(HGrTexture texture, bool notify) {
  ASSERTMSG(texture, "texturePtr");
  CGrTextureMod* mod = NewMod(MOD_REMOVE_LEVEL, ChangeableTarget(texture), nullptr);
  mod->notify = notify;
  Submit(mod, false);
}

void GrTextureUnpack(HGrTexture texture, uint32_t kind) {
  ASSERTMSG(texture, "texturePtr");
  CGrTextureMod* mod = NewMod(MOD_UNPACK, ChangeableTarget(texture), nullptr);
  mod->unpackKind = kind;
  Submit(mod, true);
}

uint32_t GrTextureSampleAlpha(HGrTexture texture, ImgUV point, unsigned level) {
  CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  ASSERTMSG(ref->Data()->GetType() == DDI_TEXTURE_2D,
            "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
  auto* data = static_cast<CIGrTexture2dData*>(ref->Data());
  if (!data->IsReady()) LogMsgA(3, "GrTextureSampleAlpha blocking on texture data.");
  data->Prepare();
  data->EnsureBits();
  // A texture still without pixels shows the transparent placeholder.
  if (!data->m_bits) return 0;
  level = std::min(level, data->m_levels - 1);
  const ImgDims dims = LevelDims(data->m_dims, level);
  point.x = std::clamp(point.x, 0.0f, 1.0f);
  point.y = std::clamp(point.y, 0.0f, 1.0f);
  if (data->m_format == GR_FORMAT_DXT5)
    return ImgSampleDxt5Alpha(data->m_bits[level], data->m_format, dims, point);
  // Other formats: the level in ARGB 8888, then the texel at or below the
  // point, as the DXT5 sampler addresses it.
  void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
  ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, data->m_bits + level, nullptr,
         data->m_format, nullptr, dims, 1, 0, nullptr);
  const auto x = uint32_t(point.x * float(dims.x - 1));
  const auto y = uint32_t(point.y * float(dims.y - 1));
  const uint32_t alpha = static_cast<const uint32_t*>(argb[0])[size_t(y) * dims.x + x] >> 24;
  MemFree(argb);
  return alpha;
}
