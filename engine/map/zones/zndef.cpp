// Zone definitions: the table by id, creation of the one-block definition,
// reference counts, collection and the ground-cover name list.
#include "engine/map/zones/zndef.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace IZones {

namespace {

// Keeps zone definitions in an array indexed by id, where slot 0 stays null so that id 0 can mean
// "choose one". ZoneDefTableInit must run first; then ZoneDefCheck tests a definition's values and
// ZoneDefCreate copies them into one block, with levels and fade starts worked out at the table's
// detail. Zones count their use with ZoneDefAddRef and ZoneDefRelease. ZoneDefTableCollect frees
// what has no references left and puts the ids on m_freeIds, from which ZoneDefCreate takes them
// again.
constexpr uint32_t kRangeBase[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
constexpr uint32_t kFadeMargin[3] = {500, 1000, 2000};

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t AlignUp(size_t value) { return (value + 7) & ~size_t(7); }

// The heap name is a separate allocation; the inline name, layers and variation arrays go with the
// block. The destructor is called by hand because the header was built with placement new.
void DestroyDef(Def* def) {
  if (def->name) FREE(def->name);
  def->~Def();
  FREE(def);
}

}  // namespace

CDefTable::CDefTable() = default;

uint32_t ZoneLevelRange(unsigned level, uint32_t detail) {
  ASSERT(level < ZONE_LEVEL_COUNT);
  if (level == 0 && detail >= 2) return detail * 3840;
  return detail * kRangeBase[level];
}

uint32_t ZoneLayerLevel(float size) {
  // The thresholds run 9.6, 19.2, 38.4, 76.8. A NaN size fails each comparison and ends at level
  // 4.
  float threshold = 9.6f;
  for (uint32_t level = 0; level < 4; ++level, threshold *= 2)
    if (size < threshold) return level;
  return 4;
}

float ZoneLayerFadeStart(uint32_t level, uint32_t fadeClass, uint32_t detail) {
  const uint32_t range = ZoneLevelRange(level, detail);
  const uint32_t margin = kFadeMargin[fadeClass < 3 ? fadeClass : 1];
  const uint32_t near = range - margin;  // unsigned: wraps when the margin is larger
  // Half the range wins when the margin eats more than half of it: 1920 with class 1 gives 920
  // against 960, so the fade starts at 960.
  const uint32_t half = range / 2;
  return float(near > half ? near : half);
}

void ZoneDefTableInit(CDefTable* table, uint32_t detail) {
  table->m_defArray.Clear();
  // The null slot makes Count() at least 1, so the first id ZoneDefCreate chooses by itself is 1.
  table->m_defArray.Push(nullptr);
  table->m_freeIds.Clear();
  table->m_changeCounter = 0;
  // Detail 0 would make each range 0.
  table->m_detail = detail ? detail : 1;
}

Def* ZoneDefFind(const CDefTable* table, uint32_t id) {
  return id < table->m_defArray.Count() ? table->m_defArray[id] : nullptr;
}

const char* ZoneDefCheck(const CDefTable* table, uint32_t id, uint32_t layerCount,
                         const ZoneDefArrays& arrays, uint64_t variationTotal) {
  if (id > ZONE_DEF_MAX_ID) return "definition id above 65535";
  if (ZoneDefFind(table, id)) return "duplicate definition id";
  // Creating under an explicit id leaves that id on m_freeIds, so the slot that id 0 would take
  // may be filled again by now.
  if (id == 0 && !table->m_freeIds.Empty() && ZoneDefFind(table, table->m_freeIds[table->m_freeIds.Count() - 1]))
    return "duplicate definition id";
  // 64 bits, so the sum cannot wrap and match the total by accident.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < layerCount; ++i) {
    const float scale = arrays.scales[i];
    // Written as a negated range test so that NaN is refused too.
    if (!(scale >= 0 && scale <= 0.5f)) return "layer scale outside 0..0.5";
    const float size = arrays.sizes[i];
    if (!std::isfinite(size) || size < 0) return "layer size not finite or negative";
    if (arrays.patterns[i] >= ZONE_PATTERN_COUNT) return "layer pattern above 4";
    if (arrays.variationCounts[i] > ZONE_LAYER_MAX_VARIATIONS) return "layer variations above 256";
    sum += arrays.variationCounts[i];
  }
  if (sum != variationTotal) return "layer variation counts differ from the definition's";
  return nullptr;
}

// Measures first, then allocates one zeroed block and fills it, so the caller's arrays may go
// after the call. The new definition has no references: a ZoneDefTableCollect before the first
// ZoneDefAddRef frees it.
Def* ZoneDefCreate(CDefTable* table, uint32_t id, const wchar* name, uint32_t layerCount,
                   const ZoneDefArrays& arrays) {
  ++table->m_changeCounter;
  uint32_t variations = 0;
  for (uint32_t i = 0; i < layerCount; ++i) variations += arrays.variationCounts[i];
  size_t nameChars = 0;
  for (uint32_t i = 0; i < variations; ++i) nameChars += StrLen(arrays.names[i]) + 1;
  // A definition without variations is logged but still made and given an id.
  if (!variations) {
    if (name)
      LogMsg(1, u"Zones: Zone definition %s has zero models", name);
    else
      LogMsgA(1, "Zones: Zone id #%d has zero models", int(id));
  }
  // The block: header, inline name, layers, weights, flags, name pointers,
  // records, fade starts, names text.
  const size_t inlineBytes = name ? StrBytes(name) : 0;
  // Offsets are in bytes from the block's start. The inline name can end anywhere, so the layers,
  // which hold pointers, are aligned again. The text comes last because it needs the least
  // alignment.
  const size_t layersAt = AlignUp(sizeof(Def) + inlineBytes);
  const size_t weightsAt = AlignUp(layersAt + layerCount * sizeof(Layer));
  const size_t flagsAt = weightsAt + variations * sizeof(float);
  const size_t namePtrsAt = AlignUp(flagsAt + variations * sizeof(uint32_t));
  const size_t recordsAt = namePtrsAt + variations * sizeof(wchar*);
  const size_t fadesAt = recordsAt + variations * sizeof(void*);
  const size_t textAt = fadesAt + variations * sizeof(float);
  const size_t total = textAt + nameChars * sizeof(wchar);
  // Zeroing leaves the records null, which marks them as not yet looked up.
  auto* block = static_cast<uint8_t*>(ALLOCZERO(total));
  Def* def = new (block) Def{};
  HashLinkInit(&def->link);
  def->layerCount = layerCount;
  def->layers = reinterpret_cast<Layer*>(block + layersAt);

  if (id == 0) {
    if (!table->m_freeIds.Empty()) {
      // The id freed last is reused first: after freeing 3 and then 5, the next one is 5.
      id = *table->m_freeIds.Last();
      table->m_freeIds.Cut(table->m_freeIds.Count() - 1);
    } else {
      id = table->m_defArray.Count();
    }
  }
  while (table->m_defArray.Count() < id + 1) table->m_defArray.Push(nullptr);
  // The padding above makes the index valid; an id in use must not be given again, or its old
  // definition would be lost.
  ASSERTMSG(!table->m_defArray[id], "!m_defArray[id]");
  table->m_defArray[id] = def;
  def->id = id;

  auto* weights = reinterpret_cast<float*>(block + weightsAt);
  auto* flags = reinterpret_cast<uint32_t*>(block + flagsAt);
  auto* namePtrs = reinterpret_cast<const wchar**>(block + namePtrsAt);
  auto* records = reinterpret_cast<void**>(block + recordsAt);
  auto* fades = reinterpret_cast<float*>(block + fadesAt);
  auto* text = reinterpret_cast<wchar*>(block + textAt);
  // Without variations the source arrays may be null, which memcpy does not allow even for zero
  // bytes.
  if (variations) {
    memcpy(weights, arrays.weights, variations * sizeof(float));
    memcpy(flags, arrays.flags, variations * sizeof(uint32_t));
  }
  for (uint32_t i = 0; i < variations; ++i) {
    const unsigned chars = StrLen(arrays.names[i]) + 1;
    memcpy(text, arrays.names[i], chars * sizeof(wchar));
    namePtrs[i] = text;
    text += chars;
  }
  // Running start of each layer's slice: counts 2 and 1 give the first layer entries 0 and 1, the
  // second entry 2.
  uint32_t first = 0;
  for (uint32_t i = 0; i < layerCount; ++i) {
    Layer& layer = def->layers[i];
    layer.fadeClass = arrays.fadeClasses[i];
    layer.size = arrays.sizes[i];
    layer.spacingRadius = arrays.spacingRadii[i];
    layer.density = arrays.densities[i];
    layer.scale = arrays.scales[i];
    layer.pattern = arrays.patterns[i];
    layer.variationCount = arrays.variationCounts[i];
    layer.level = ZoneLayerLevel(layer.size);
    layer.fadeStart = ZoneLayerFadeStart(layer.level, layer.fadeClass, table->m_detail);
    layer.weights = weights + first;
    layer.flags = flags + first;
    layer.names = namePtrs + first;
    layer.records = records + first;
    layer.fadeStarts = fades + first;
    first += layer.variationCount;
    ASSERTMSG(layer.scale >= 0 && layer.scale <= 0.5f, "curr->scale >= 0 && curr->scale <= 0.5f");
  }
  if (name) {
    def->inlineName = reinterpret_cast<wchar*>(block + sizeof(Def));
    memcpy(def->inlineName, name, inlineBytes);
    // This copy lives outside the block and is freed by DestroyDef. Unnamed definitions stay out
    // of the hash, hence the name test in ZoneDefTableCollect.
    def->name = StrDup(name);
    table->m_nameHash.Add(def, StrHashI(name));
  }
  return def;
}

void ZoneDefAddRef(Def* def) { ++def->refCount; }

// Reaching zero frees nothing; the definition stays findable until the next collection.
void ZoneDefRelease(Def* def) {
  ASSERTMSG(def->refCount, "def->refCount");
  --def->refCount;
}

void ZoneDefTableCollect(CDefTable* table) {
  ASSERTMSG(table->m_defArray.Count(), "m_defArray.Count()");
  for (unsigned id = 1; id < table->m_defArray.Count(); ++id) {
    Def* def = table->m_defArray[id];
    if (!def || def->refCount) continue;
    // Must come before DestroyDef, since the hash link lies inside the block being freed.
    if (def->name) table->m_nameHash.Remove(def);
    DestroyDef(def);
    // The array keeps its length, so the other ids stay valid.
    table->m_defArray[id] = nullptr;
    table->m_freeIds.Push(id);
    ++table->m_changeCounter;
  }
}

void ZoneDefTableDestroy(CDefTable* table) {
  // The collection asserts on an empty array, so a table that was not initialised skips it.
  // References must be released beforehand, or the assertion below fires.
  if (table->m_defArray.Count()) ZoneDefTableCollect(table);
  for (unsigned id = 1; id < table->m_defArray.Count(); ++id)
    ASSERTMSG(!table->m_defArray[id], "!*ptr");
  table->m_defArray.Free();
  table->m_freeIds.Free();
}

void ZoneDefGroundTextureNames(const CDefTable* table, bool onlyReferenced,
                               TArray<const wchar*>* names) {
  // Duplicates are sought just among the names this call adds, not among those already in the
  // array. The pointers lead into the definition blocks and die with them.
  const unsigned firstOut = names->Count();
  for (unsigned id = 1; id < table->m_defArray.Count(); ++id) {
    const Def* def = table->m_defArray[id];
    if (!def || (onlyReferenced && !def->refCount)) continue;
    for (uint32_t l = 0; l < def->layerCount; ++l) {
      const Layer& layer = def->layers[l];
      if (layer.level != 0) continue;
      for (uint32_t v = 0; v < layer.variationCount; ++v) {
        bool seen = false;
        for (unsigned i = firstOut; i < names->Count() && !seen; ++i)
          seen = !StrCmpI((*names)[i], layer.names[v]);
        if (!seen) names->Push(layer.names[v]);
      }
    }
  }
}

}  // namespace IZones
