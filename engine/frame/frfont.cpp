// Frame fonts: the definition table, the current family and step, and the
// per-size-index cache of graphics fonts.
#include "engine/frame/frfont.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grfont.h"

namespace {

// Turns registered font definitions into graphics fonts on demand. FrameFontRegister stores
// definitions by family, step and size index, with file names and ranges in shared arrays.
// FrameGetFont picks one through FindDefArray for the current family and step, builds its font
// once and hands out duplicates from the cache. The cache is keyed by size index alone, so
// changing the family or step has to flush it.
constexpr uint32_t kDefaultFontHeight = 14;

// A cellHeight of 0 marks a gap left by resizing, because registration insists on a nonzero
// height.
struct FontDef {
  uint32_t flags = 0;
  uint32_t cellWidth = 0;
  uint32_t cellHeight = 0;
  uint32_t fileCount = 0;
  uint32_t firstName = 0;   // index into s_names
  uint32_t firstRange = 0;  // index into s_ranges
};
using DefArray = std::vector<FontDef>;  // by size index
using Family = std::vector<DefArray>;   // by step

struct CacheEntry {
  HGrFont font = nullptr;
  uint32_t flags = 0;
  uint32_t height = 0;  // pixels
};

std::vector<Family> s_families;
// Definitions' file names, each 0-terminated, consecutive per definition.
std::vector<wchar> s_names;
std::vector<FrameFontRange> s_ranges;
std::vector<CacheEntry> s_cache;
int32_t s_family = 0;
int32_t s_curScale = 0;
bool s_testScaleSet = false;
float s_testScale = 1.0f;

// The definitions of (family, step): a family beyond the registered ones or
// without steps falls back to family 0; the step is clamped to the family's.
const DefArray* FindDefArray(int32_t family, int32_t step) {
  if (s_families.empty()) return nullptr;
  const Family* f = nullptr;
  if (family >= 0 && size_t(family) < s_families.size() && !s_families[size_t(family)].empty())
    f = &s_families[size_t(family)];
  else if (!s_families[0].empty())
    f = &s_families[0];
  if (!f) return nullptr;
  // With three steps, step 5 becomes 2 and step -4 becomes 0. The family is known to be non-empty
  // here, so size() - 1 cannot wrap.
  size_t s = step < 0 ? 0 : std::min(size_t(step), f->size() - 1);
  return &(*f)[s];
}

const wchar* NameAt(uint32_t index) { return s_names.data() + index; }

// Without files the default font is used but the registered cell height is reported; otherwise the
// height comes from the font's metrics.
HGrFont CreateFont(const FontDef& def, uint32_t* height) {
  if (def.fileCount == 0) {
    *height = def.cellHeight;
    return GrFontCreateDefault();
  }
  HGrFont font = GrFontCreate(0, def.cellWidth, def.cellHeight);
  uint32_t name = def.firstName;
  for (uint32_t i = 0; i < def.fileCount; ++i) {
    const wchar* path = NameAt(name);
    size_t len = 0;
    while (path[len]) ++len;
    if (len) {
      const FrameFontRange& range = s_ranges[def.firstRange + i];
      GrFontAddRange(font, uint16_t(range.first), uint16_t(range.termChar), path);
    }
    // An empty name adds no range but still takes up its terminator and its range index, which
    // keeps names and ranges in step.
    name += uint32_t(len + 1);
  }
  uint32_t cellWidth = 0;
  GrFontGetMetrics(font, &cellWidth, height);
  return font;
}

// Growing the cache invalidates references returned earlier.
CacheEntry& Entry(uint32_t index) {
  if (index >= s_cache.size()) s_cache.resize(size_t(index) + 1);
  return s_cache[index];
}

}  // namespace

void FrameFontRegister(uint32_t family, uint32_t step, uint32_t sizeIndex, uint32_t flags,
                       const FrameFontExtents& extents, uint32_t fileCount,
                       const wchar* const* filenames, const FrameFontRange* charRange) {
  ASSERTMSG(extents.y, "extents.y");
  ASSERTMSG(!fileCount || filenames, "!fileCount || filenames");
  ASSERTMSG(!fileCount || charRange, "!fileCount || charRange");
  if (family >= s_families.size()) s_families.resize(size_t(family) + 1);
  Family& f = s_families[family];
  if (step >= f.size()) f.resize(size_t(step) + 1);
  DefArray& defs = f[step];
  if (sizeIndex >= defs.size()) defs.resize(size_t(sizeIndex) + 1);
  FontDef* data = &defs[sizeIndex];
  // A slot registered without files may be registered again; one with files may not.
  ASSERTMSG(data->fileCount == 0, "data->fileCount == 0");
  data->flags = flags;
  data->cellWidth = extents.x;
  data->cellHeight = extents.y;
  data->fileCount = fileCount;
  data->firstName = uint32_t(s_names.size());
  data->firstRange = uint32_t(s_ranges.size());
  for (uint32_t i = 0; i < fileCount; ++i) {
    for (const wchar* p = filenames[i]; p && *p; ++p) s_names.push_back(*p);
    s_names.push_back(0);
    s_ranges.push_back(charRange[i]);
  }
}

void FrameGetFont(uint32_t sizeIndex, HGrFont* font, float* height, uint32_t* flags) {
  if (sizeIndex >= s_cache.size() || !s_cache[sizeIndex].font) {
    uint32_t used = 0;
    const DefArray* defs = FindDefArray(s_family, s_curScale);
    if (!defs) {
      // With no definitions at all, every size index shares the default font built in slot 0.
      CacheEntry& entry = Entry(0);
      if (!entry.font) {
        entry.font = GrFontCreateDefault();
        entry.height = kDefaultFontHeight;
        entry.flags = 0;
      }
    } else {
      // Clamps to the largest index, then walks down over gaps: with only 0 and 3 registered,
      // index 5 uses 3 and index 2 uses 0.
      used = std::min(sizeIndex, uint32_t(defs->size() - 1));
      while (used > 0 && (*defs)[used].cellHeight == 0) --used;
      const FontDef& def = (*defs)[used];
      ASSERTMSG(def.cellHeight != 0, "(*fontDataArray)[fontDataIndex].height != 0");
      CacheEntry& entry = Entry(used);
      if (!entry.font) {
        entry.font = CreateFont(def, &entry.height);
        entry.flags = def.flags;
      }
    }
    if (sizeIndex != used) {
      const CacheEntry source = Entry(used);  // copied: Entry(sizeIndex) may grow the cache
      CacheEntry& entry = Entry(sizeIndex);
      // The alias gets its own handle, so the flush can close each entry separately.
      entry.font = HandleDuplicate(source.font);
      entry.height = source.height;
      entry.flags = 0;
    }
  }
  const CacheEntry& entry = s_cache[sizeIndex];
  // A duplicate, so the caller's handle does not depend on the cache entry, which a later flush
  // closes.
  if (font) *font = HandleDuplicate(entry.font);
  // The cached height is in pixels; the pixel size converts it to UI units.
  if (height) *height = float(entry.height) * FrameGetPixelSize();
  if (flags) *flags = entry.flags;
}

void FrameFontFlush() {
  for (CacheEntry& entry : s_cache) HandleCloseSafe(entry.font);
  s_cache.clear();
}

void FrameFontSetFamily(int32_t family) {
  s_family = family;
  FrameFontFlush();
}
int32_t FrameFontGetFamily() { return s_family; }

void FrameFontSetScaleStep(int32_t step) {
  s_curScale = step;
  FrameFontFlush();
}
int32_t FrameGetUiSizeStep() { return s_curScale; }

float FrameGetFontScale() {
  if (s_testScaleSet) return s_testScale;
  // Step -10 would make the scale below 0; step -3 gives 0.7.
  ASSERTMSG(s_curScale > -10, "s_curScale > -10");
  if (s_curScale < 0) return 1.0f + 0.1f * float(s_curScale);
  // From step 0 up, the scale is the ratio of the heights at size index 0: 21 over a base of 14
  // gives 1.5.
  const DefArray* current = FindDefArray(s_family, s_curScale);
  const DefArray* base = FindDefArray(0, 0);
  if (current == base) return 1.0f;
  uint32_t divisor = base && !base->empty() ? (*base)[0].cellHeight : 0;
  if (divisor == 0) return 1.0f;
  uint32_t height = current && !current->empty() ? (*current)[0].cellHeight : 0;
  return float(height) / float(divisor);
}

void FrameFontTestSetScale(bool enabled, float scale) {
  s_testScaleSet = enabled;
  s_testScale = scale;
}

void FrFontTestReset() {
  FrameFontFlush();
  // Definitions index into the names and ranges, so all three are cleared together.
  s_families.clear();
  s_names.clear();
  s_ranges.clear();
  s_family = 0;
  s_curScale = 0;
}
