// Composite components: the bare parts and worn items of a player composite,
// loaded from the composite data file through the texture cache and painted
// into the model's blit textures.
#include "krz/composite/cpscomponent.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtexture.h"
#include "krz/composite/cpscache.h"
#include "krz/composite/cpstex.h"
#include "krz/composite/data/cpsdata.h"

namespace {

// Blit flags: blit 0 (skin) blends, blit 1 copies.
constexpr uint32_t BLIT0_FLAGS = 1, BLIT1_FLAGS = 0;
// An entry's file array holds one block for each sex: the geometry first, then the four layers.
// The offset moves every index to the second block.
constexpr uint32_t SEX1_OFFSET = COMPOSITE_FILE_SEX1;

// A file id of the data file that names a content file (0 and ids with the
// reserved bit name none).
uint32_t UsableFile(uint32_t fileId) {
  return (fileId & FILE_ID_RESERVED_BIT) ? 0 : fileId;
}

}  // namespace

CICompositeColor::CICompositeColor(const uint8_t* choice)
    : m_shift(ConstColorDyeToShift(choice)) {}

void CICompositeColor::Apply(HGrTexture texture) const {
  GrTextureAdjustColor(texture, m_shift.brightness, m_shift.contrast, m_shift.hue,
                       m_shift.saturation, m_shift.lightness);
}

// Overwrites the pointers without releasing them, so it suits only a component that owns nothing,
// as in the constructor. Clear is for one in use.
void CICompositeComponent::Init() {
  m_flags = 0;
  m_sexOffset = 0;
  m_id = 0;
  m_geometry = 0;
  for (HGrTexture& texture : m_texture) texture = nullptr;
  m_blit1Color = nullptr;
  m_blit0Color = nullptr;
}

// Leaves the fields zero as Init does, so the destructor may run after an explicit Clear without
// releasing anything twice.
void CICompositeComponent::Clear() {
  m_flags = 0;
  m_sexOffset = 0;
  m_id = 0;
  m_geometry = 0;
  for (HGrTexture& texture : m_texture) {
    HandleCloseSafe(texture);
    texture = nullptr;
  }
  ClearColor();
}

void CICompositeComponent::ClearColor() {
  delete m_blit1Color;
  delete m_blit0Color;
  m_blit1Color = nullptr;
  m_blit0Color = nullptr;
}

uint32_t CICompositeComponent::FileOf(unsigned layer) const {
  const CompositeEntry* entry = CompositeDataFindEntry(m_id);
  // The 1 skips the geometry. With the second block starting at 5, layer 2 of sex 1 is file[5 + 1
  // + 2], that is file[8].
  return entry ? UsableFile(entry->file[m_sexOffset + 1 + layer]) : 0;
}

// Replaces id, flags, geometry and textures together, and leaves the colour transforms alone, so a
// colour set earlier goes on applying to the new id.
bool CICompositeComponent::Set(uint32_t id, unsigned sex, unsigned resolution, bool* pending) {
  ASSERT(id);
  if (pending) *pending = false;
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  m_sexOffset = sex ? SEX1_OFFSET : 0;
  m_flags = 0;
  if (!entry) {
    // Callers check ids from outside first; an unknown one leaves the part empty.
    for (HGrTexture& texture : m_texture) {
      HandleCloseSafe(texture);
      texture = nullptr;
    }
    m_id = 0;
    m_geometry = 0;
    return false;
  }
  if (entry->header & COMPOSITE_HEADER_OVERLAY) m_flags |= COMPONENT_OVERLAY;
  if (resolution == 1) m_flags |= COMPONENT_HALF;
  // An item is coloured only where its entry allows it: blit 1 needs a mask file (index 2 of the
  // block), blit 0 a mask file (index 4) or the header's unmasked bit. Bare parts take both
  // colours without a mask.
  if (CompositeEntryClass(*entry) >= COMPOSITE_CLASS_FIRST_ITEM) {
    if (UsableFile(entry->file[m_sexOffset + 2])) m_flags |= COMPONENT_COLOR_BLIT1;
    if (UsableFile(entry->file[m_sexOffset + 4]) ||
        (entry->header & COMPOSITE_HEADER_COLOR_UNMASKED))
      m_flags |= COMPONENT_COLOR_BLIT0;
  } else {
    m_flags |= COMPONENT_COLOR_BLIT1 | COMPONENT_COLOR_BLIT0;
  }
  m_id = id;
  m_geometry = UsableFile(entry->file[m_sexOffset]);
  // Only full size may be answered by a doubled copy; half size reads the half file itself.
  const uint32_t cacheFlags = resolution == 1 ? uint32_t(COMPOSITE_CACHE_HALF) : uint32_t(COMPOSITE_CACHE_SUBSTITUTE);
  for (unsigned layer = 0; layer < COMPONENT_LAYERS; ++layer) {
    HandleCloseSafe(m_texture[layer]);
    m_texture[layer] = nullptr;
    const uint32_t file = UsableFile(entry->file[m_sexOffset + 1 + layer]);
    // A layer without a file stays null, and Blit skips it.
    if (!file) continue;
    uint32_t substitute = 0;
    m_texture[layer] = CompositeCacheGetTexture(file, cacheFlags, &substitute);
    // One bit for each layer: a substitute in layer 2 sets 0x20 << 2, which is 0x80.
    if (substitute) m_flags |= COMPONENT_PENDING << layer;
  }
  // The pending bits lie above all other flags, whose sum is at most 0x1B, so a value of 0x20 or
  // more means that at least one layer is pending. A new flag above 0x20 would break this test
  // here and in ReloadPending.
  if (pending) *pending = m_flags >= COMPONENT_PENDING;
  return true;
}

uint32_t CICompositeComponent::GetGeometry(bool* overlay) const {
  ASSERT(m_id);
  ASSERT(overlay);
  *overlay = (m_flags & COMPONENT_OVERLAY) != 0;
  return m_geometry;
}

bool CICompositeComponent::ReloadPending(bool* pending) {
  ASSERTMSG(pending, "scaled");
  if (m_flags < COMPONENT_PENDING) {
    *pending = false;
    return false;
  }
  // Full size asks without the substitute flag: the cached substitute answers, marked as such,
  // while the file is missing, and the cache rebuilds the entry once it is there.
  const uint32_t cacheFlags = (m_flags & COMPONENT_HALF) ? uint32_t(COMPOSITE_CACHE_HALF) : 0u;
  for (unsigned layer = 0; layer < COMPONENT_LAYERS; ++layer) {
    if (!(m_flags & (COMPONENT_PENDING << layer))) continue;
    const uint32_t file = FileOf(layer);
    ASSERT(file);
    ASSERTMSG(m_texture[layer], "m_texture[index]");
    if (!file || !m_texture[layer]) {
      // Drops the bit of a layer that cannot be reloaded, so it does not keep the component
      // pending.
      m_flags &= ~(COMPONENT_PENDING << layer);
      continue;
    }
    uint32_t still = 0;
    HGrTexture texture = CompositeCacheGetTexture(file, cacheFlags, &still);
    if (still) {
      // The cache gave out another handle to a substitute; it is closed and the layer keeps the
      // one it has.
      HandleClose(texture);
      continue;
    }
    // The old texture is released only when its replacement is in hand, so the layer is not left
    // empty.
    HandleClose(m_texture[layer]);
    m_texture[layer] = texture;
    m_flags &= ~(COMPONENT_PENDING << layer);
  }
  *pending = m_flags >= COMPONENT_PENDING;
  return *pending;
}

// Makes two separate objects because each pointer is deleted on its own. Pointers obtained earlier
// from Blit1Color or Blit0Color are invalid afterwards; the same holds for the setters of a single
// colour.
void CICompositeComponent::SetItemColor(const ConstColorShift& shift) {
  delete m_blit1Color;
  delete m_blit0Color;
  m_blit1Color = new CICompositeColor(shift);
  m_blit0Color = new CICompositeColor(shift);
}

void CICompositeComponent::SetBlit1Color(const uint8_t* choice) {
  delete m_blit1Color;
  m_blit1Color = new CICompositeColor(choice);
}

void CICompositeComponent::SetBlit0Color(const uint8_t* choice) {
  delete m_blit0Color;
  m_blit0Color = new CICompositeColor(choice);
}

void CICompositeComponent::Blit(HModel model, unsigned profession, unsigned sex,
                                unsigned component, unsigned resolution) const {
  ASSERT(model);
  if (!model) return;
  if (HGrTexture skin = m_texture[COMPONENT_LAYER_BLIT0]) {
    // Colouring needs both the flag from the entry and a transform; if either is absent the layer
    // is painted as it is. The mask passed along may be null, for a bare part or an item with the
    // unmasked bit.
    if ((m_flags & COMPONENT_COLOR_BLIT0) && m_blit0Color)
      CompositeTextureBlitColored(model, skin, profession, sex, COMPOSITE_BLIT_SKIN, component,
                                  resolution, BLIT0_FLAGS, m_blit0Color->Shift(),
                                  m_texture[COMPONENT_LAYER_BLIT0_MASK]);
    else
      CompositeTextureBlit(model, skin, profession, sex, COMPOSITE_BLIT_SKIN, component,
                           resolution, BLIT0_FLAGS);
  }
  if (HGrTexture armor = m_texture[COMPONENT_LAYER_BLIT1]) {
    if ((m_flags & COMPONENT_COLOR_BLIT1) && m_blit1Color)
      CompositeTextureBlitColored(model, armor, profession, sex, COMPOSITE_BLIT_ARMOR, component,
                                  resolution, BLIT1_FLAGS, m_blit1Color->Shift(),
                                  m_texture[COMPONENT_LAYER_BLIT1_MASK]);
    else
      CompositeTextureBlit(model, armor, profession, sex, COMPOSITE_BLIT_ARMOR, component,
                           resolution, BLIT1_FLAGS);
  }
}
