// Composite components: one body part of a player composite, either the bare
// part or the worn item. A component holds one composite id with its geometry
// file, its four texture layers (blit-1 texture and mask, blit-0 texture and
// mask) and the colour transforms to apply, and paints its layers into the
// model's blit textures. Interactive thread only.
#pragma once

#include <cstdint>

#include "krz/const/constcolor.h"

struct HandleRec;
using HGrTexture = HandleRec*;
using HModel = HandleRec*;

// A colour transform: the five values of GrTextureAdjustColor (offset, scale,
// hue angle, second and third scale; identity 0, 1, 0, 1, 1).
class CICompositeColor {
 public:
  explicit CICompositeColor(const ConstColorShift& shift) : m_shift(shift) {}
  // From a five-byte skin or hair colour choice.
  explicit CICompositeColor(const uint8_t* choice);
  virtual ~CICompositeColor() = default;
  virtual void Apply(HGrTexture texture) const;
  const ConstColorShift& Shift() const { return m_shift; }

 private:
  ConstColorShift m_shift;
};

// Component flags.
enum : uint32_t {
  COMPONENT_COLOR_BLIT1 = 0x1,  // the blit-1 texture is coloured through its mask
  COMPONENT_COLOR_BLIT0 = 0x2,  // the blit-0 texture is coloured
  COMPONENT_HALF = 0x8,         // half resolution
  COMPONENT_OVERLAY = 0x10,     // the item geometry adds to the bare part's
  COMPONENT_PENDING = 0x20,     // 0x20 << layer: layer is a pending substitute
};
// Texture layers of a component.
enum : unsigned {
  COMPONENT_LAYER_BLIT1 = 0,
  COMPONENT_LAYER_BLIT1_MASK = 1,
  COMPONENT_LAYER_BLIT0 = 2,
  COMPONENT_LAYER_BLIT0_MASK = 3,
  COMPONENT_LAYERS = 4,
};

class CICompositeComponent {
 public:
  CICompositeComponent() { Init(); }
  ~CICompositeComponent() { Clear(); }
  CICompositeComponent(const CICompositeComponent&) = delete;
  CICompositeComponent& operator=(const CICompositeComponent&) = delete;

  // All fields zero (nothing owned).
  void Init();
  // Empties the component: closes its textures and deletes its colours.
  void Clear();
  // Loads composite id ≠ 0 for the sex at a resolution (0 full, 1 half); the
  // colour transforms stay. pending (may be null) receives whether a texture
  // is a substitute. An id beyond the data file's entries leaves the
  // component empty (false).
  bool Set(uint32_t id, unsigned sex, unsigned resolution, bool* pending);
  // The geometry file (0 none); overlay receives whether it adds to the bare part's.
  uint32_t GetGeometry(bool* overlay) const;
  // Asks again for the substitutes; answers whether any remain (also in *pending).
  bool ReloadPending(bool* pending);
  // Both colour transforms from an unpacked item colour.
  void SetItemColor(const ConstColorShift& shift);
  // No colour transforms: the layers paint as they are.
  void ClearColor();
  // One transform from a five-byte colour choice.
  void SetBlit1Color(const uint8_t* choice);
  void SetBlit0Color(const uint8_t* choice);
  // Paints the component into the model's blit textures 0 and 1.
  void Blit(HModel model, unsigned profession, unsigned sex, unsigned component,
            unsigned resolution) const;

  uint32_t Id() const { return m_id; }
  uint32_t Flags() const { return m_flags; }
  HGrTexture Texture(unsigned layer) const { return m_texture[layer]; }
  const CICompositeColor* Blit1Color() const { return m_blit1Color; }
  const CICompositeColor* Blit0Color() const { return m_blit0Color; }

 private:
  uint32_t FileOf(unsigned layer) const;

  uint32_t m_flags;
  uint32_t m_sexOffset;
  uint32_t m_id;
  uint32_t m_geometry;
  HGrTexture m_texture[COMPONENT_LAYERS];
  CICompositeColor* m_blit1Color;
  CICompositeColor* m_blit0Color;
};
