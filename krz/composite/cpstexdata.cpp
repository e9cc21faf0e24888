// The tables behind the composite texture composition: the component
// rectangles, the cape files and the blit texture sizes, read from the
// compiled constant tables unless a test installed its own. (Kept apart from
// cpstex.cpp: the constant tables' header and the model headers both name
// the blit count.)
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "krz/composite/cpstex.h"
#include "krz/const/constdata.h"

static_assert(COMPOSITE_BLIT_IDS == MODEL_NUM_TEX_BLITIDS);
static_assert(COMPOSITE_RECT_RECORD_BYTES == CONST_COMPOSITE_RECORD_BYTES);

namespace {

CompositeRectLookup s_rectLookup = nullptr;
CompositeCapeFileLookup s_capeFileLookup = nullptr;

}  // namespace

const uint8_t* CompositeTextureGetRects(unsigned profession, unsigned sex, unsigned blitId,
                                        unsigned component, unsigned* count) {
  ASSERT(count);
  if (s_rectLookup) return s_rectLookup(profession, sex, blitId, component, count);
  return ConstCompositeGetComponents(profession, sex, blitId, component, count);
}

CompositeRect CompositeTextureRectAt(const uint8_t* records, unsigned index) {
  const uint8_t* r = records + size_t(index) * COMPOSITE_RECT_RECORD_BYTES;
  return {LoadU16(r), LoadU16(r + 2), LoadU16(r + 4), LoadU16(r + 6)};
}

void CompositeTestSetRects(CompositeRectLookup lookup) { s_rectLookup = lookup; }

uint32_t CompositeTextureGetCapeFile(unsigned kind, unsigned index) {
  if (s_capeFileLookup) return s_capeFileLookup(kind, index);
  uint32_t base = 0, finish = 0;
  switch (kind) {
    case COMPOSITE_CAPE_BASE:
    case COMPOSITE_CAPE_FINISH:
      ConstTabardGetPattern(index, &base, &finish);
      return kind == COMPOSITE_CAPE_BASE ? base : finish;
    case COMPOSITE_CAPE_DESIGN:
      // The first word of the tabard colour record is the design's file.
      return LoadU32(ConstTabardGetColor(index));
    case COMPOSITE_CAPE_EMBLEM:
      return ConstEmblemGetFileId(index);
    default:
      ASSERT(false);
      return 0;
  }
}

void CompositeTestSetCapeFiles(CompositeCapeFileLookup lookup) { s_capeFileLookup = lookup; }

void CompositeTextureGetBlitDims(unsigned blitId, uint32_t* width, uint32_t* height) {
  ConstCompositeGetBlitDims(blitId, width, height);
}

uint32_t CompositeTextureGetBlitFormat(unsigned blitId) {
  return ConstCompositeGetBlitFormat(blitId);
}
