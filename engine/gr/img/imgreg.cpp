/*
 * Keeps three independent registries, for flippers, adjusters and unpackers, all built on the same
 * pattern. A constructor stores its key fields and adds the object to its registry; the destructor
 * takes it out again. Each look-up walks the entries under one key and returns the first whose
 * fields all match, or null. The key is computed once, at registration, so the public key fields
 * must not change while an entry is linked.
 */
#include "engine/gr/img/imgreg.h"

#include "base/rtl/math.h"

THash<CImgFlipper>& ImgFlipRegistry() {
  // Built during the first entry's constructor, so it is finished before that entry and, for
  // static entries, destroyed after them.
  static HASH_DECLARE(CImgFlipper, m_link) s_registry;
  return s_registry;
}
// Kind 16 with (1, 0) gives 1 ^ 64 ^ 4 = 69, and (0, 1) gives the same.
uint32_t ImgFlipKey(uint32_t kind, uint32_t horizontal, uint32_t vertical) {
  return (horizontal + vertical) ^ (kind << 2) ^ (kind >= 8 ? MathHighBitPos(kind) : 0);
}
CImgFlipper::CImgFlipper(uint32_t kind, uint32_t horizontal, uint32_t vertical)
    : m_kind(kind), m_horizontal(horizontal), m_vertical(vertical) {
  HashLinkInit(&m_link);
  ImgFlipRegistry().Add(this, ImgFlipKey(kind, horizontal, vertical));
}
CImgFlipper::~CImgFlipper() { m_link.Unlink(); }
const CImgFlipper* ImgFlipFind(uint32_t kind, uint32_t horizontal, uint32_t vertical) {
  const THash<CImgFlipper>& registry = ImgFlipRegistry();
  for (const CImgFlipper* f = registry.FindFirst(ImgFlipKey(kind, horizontal, vertical)); f;
       f = registry.FindNext(f))
    if (f->m_kind == kind && f->m_horizontal == horizontal && f->m_vertical == vertical) return f;
  return nullptr;
}

THash<CImgAdjuster>& ImgAdjRegistry() {
  static HASH_DECLARE(CImgAdjuster, m_link) s_registry;
  return s_registry;
}
CImgAdjuster::CImgAdjuster(uint32_t format) : m_format(format) {
  HashLinkInit(&m_link);
  ImgAdjRegistry().Add(this, format);
}
CImgAdjuster::~CImgAdjuster() { m_link.Unlink(); }
const CImgAdjuster* ImgAdjFind(uint32_t format) {
  const THash<CImgAdjuster>& registry = ImgAdjRegistry();
  for (const CImgAdjuster* a = registry.FindFirst(format); a; a = registry.FindNext(a))
    if (a->m_format == format) return a;
  return nullptr;
}

THash<CImgUnpacker>& ImgUnpackRegistry() {
  static HASH_DECLARE(CImgUnpacker, m_link) s_registry;
  return s_registry;
}
CImgUnpacker::CImgUnpacker(uint32_t format, uint32_t kind) : m_format(format), m_kind(kind) {
  HashLinkInit(&m_link);
  // Format 1 with kind 1 and format 2 with kind 0 both get key 2.
  ImgUnpackRegistry().Add(this, ImgUnpackKey(format, kind));
}
CImgUnpacker::~CImgUnpacker() { m_link.Unlink(); }
const CImgUnpacker* ImgUnpackFind(uint32_t format, uint32_t kind) {
  const THash<CImgUnpacker>& registry = ImgUnpackRegistry();
  for (const CImgUnpacker* u = registry.FindFirst(ImgUnpackKey(format, kind)); u;
       u = registry.FindNext(u))
    if (u->m_format == format && u->m_kind == kind) return u;
  return nullptr;
}
