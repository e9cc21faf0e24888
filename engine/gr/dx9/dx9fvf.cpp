// Vertex formats: engine format to FVF code, and FVF codes with the engine's
// extension bits to vertex declarations.
#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "engine/gr/dx9/dx9.h"
#include "platform/d3d9/d3d9.h"

namespace {
// Turns the engine's vertex format bits into Direct3D 9 FVF codes and binds them on a device.
// Codes without tangent data go straight to SetFVF. The three bits declared here use positions
// that Direct3D reserves for texture coordinate sizes, so codes that carry them must never reach
// SetFVF; IDxFvfSet builds a vertex declaration for each and keeps it in a cache owned by the
// context. IDxFvfReleaseAll empties that cache.
enum : uint32_t {
  FVF_TANGENT = 0x10000,
  FVF_BITANGENT = 0x20000,
  FVF_TANGENT_FRAME = 0x40000,
};
// The numbers are those of D3DDECLTYPE, and the next enum has those of D3DDECLUSAGE, so elements
// can be copied unchanged into D3DVERTEXELEMENT9.
enum : uint8_t { FLOAT2 = 1, FLOAT3 = 2, D3DCOLOR = 4, UBYTE4 = 5, UNUSED = 17 };
enum : uint8_t { POSITION = 0, BLENDINDICES = 2, NORMAL = 3, TEXCOORD = 5, TANGENT = 6,
                 BINORMAL = 7, COLOR = 10 };
}  // namespace

uint32_t IDxFvfFromGrFvf(uint32_t grFvf) {
  uint32_t fvf = 0;
  // The highest set bit of 8 to 15 gives the number of texture coordinate sets: 0x0300 has bit 9
  // on top, so 9 - 7 = 2 sets. The test for zero is what lets the search loop end.
  if (grFvf & 0xFF00) {
    uint32_t highest = 15;
    while (!(grFvf & (1u << highest))) --highest;
    fvf |= (highest - 7) << 8;
  }
  ASSERTMSG(!(grFvf & 0x40) || !(grFvf & (0x4 | 0x10 | 0x20)),
            "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
  // Order matters: 0x3 must be tried before 0x1, or a format with both bits would match the plain
  // position and leave 0x2 over. Format 0x107 gives 0x100 for one coordinate set, 0x8006 for 0x3
  // and 0x10 for 0x4, together 0x8116.
  static const struct {
    uint32_t gr, fvf;
  } kMap[] = {{0x3, 0x8006}, {0x1, 0x2},      {0x4, 0x10}, {0x10, FVF_TANGENT},
              {0x20, FVF_BITANGENT}, {0x8, 0x40}, {0x40, FVF_TANGENT_FRAME}};
  uint32_t rest = grFvf & ~0xFF00u;
  for (const auto& m : kMap) {
    if ((rest & m.gr) == m.gr) {
      fvf |= m.fvf;
      rest &= ~m.gr;
    }
  }
  uint32_t currFlag = rest;
  // Bits that no entry took, such as 0x2 without 0x1, end up here.
  ASSERT(!currFlag);
  return fvf;
}

// Lists the elements in the order they lie in memory; each add moves the offset on, so the order
// of the calls is the vertex layout. Code 0x10112 gives position at 0, normal at 12, tangent at 24
// and one coordinate set at 36, 44 bytes in all.
std::vector<DxVertexElement> IDxFvfBuildDeclaration(uint32_t fvf, uint32_t caps) {
  ASSERTMSG(!(fvf & FVF_TANGENT_FRAME) || !(fvf & (0x10 | FVF_TANGENT | FVF_BITANGENT)),
            "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | "
            "D3DFVF_BITANGENT))");
  std::vector<DxVertexElement> out;
  uint16_t offset = 0;
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t size) {
    out.push_back({0, offset, type, 0, usage, index});
    offset = uint16_t(offset + size);
  };
  add(FLOAT3, POSITION, 0, 12);
  // Both index formats take 4 bytes, so the choice does not move the elements after it.
  if ((fvf & 0xE) == 6) add((caps & 0x1000000) ? UBYTE4 : D3DCOLOR, BLENDINDICES, 0, 4);
  if (fvf & 0x10) add(FLOAT3, NORMAL, 0, 12);
  if (fvf & FVF_TANGENT) add(FLOAT3, TANGENT, 0, 12);
  if (fvf & FVF_BITANGENT) add(FLOAT3, BINORMAL, 0, 12);
  if (fvf & 0x40) add(D3DCOLOR, COLOR, 0, 4);
  if (fvf & FVF_TANGENT_FRAME) {
    add(D3DCOLOR, NORMAL, 0, 4);
    add(D3DCOLOR, TANGENT, 0, 4);
    add(D3DCOLOR, BINORMAL, 0, 4);
  }
  uint32_t sets = (fvf >> 8) & 0xF;
  for (uint32_t n = 0; n < sets; ++n) add(FLOAT2, TEXCOORD, uint8_t(n), 8);
  // Stream 0xFF with type UNUSED is the end mark Direct3D looks for, as in D3DDECL_END.
  out.push_back({0xFF, 0, UNUSED, 0, 0, 0});
  return out;
}

// The declarations of FVF codes with extension bits, one per code.
struct IDx9::DxFvfCache {
  struct Entry : THashKeyVal<uint32_t> {
    THashLink<Entry> m_link;
    IDirect3DVertexDeclaration9* declaration = nullptr;
  };
  HASHTABLE_DECLARE(Entry, THashKeyVal<uint32_t>, m_link) table;
};

// Returns false just when a declaration cannot be created. A format the device refuses to set is
// reported and still returns true.
bool IDxFvfSet(IDx9::DxContext* c, uint32_t fvf) {
  if (!(fvf & (FVF_TANGENT | FVF_BITANGENT | FVF_TANGENT_FRAME))) {
    if (int32_t hr = c->device->SetFVF(fvf); hr < 0) IDxReportFailure(hr);
    return true;
  }
  ASSERTMSG(!(fvf & FVF_TANGENT_FRAME) || !(fvf & (0x10 | FVF_TANGENT | FVF_BITANGENT)),
            "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | "
            "D3DFVF_BITANGENT))");
  if (!c->fvfCache) c->fvfCache = new IDx9::DxFvfCache;
  IDx9::DxFvfCache::Entry* e = c->fvfCache->table.Find(THashKeyVal<uint32_t>(fvf));
  if (!e) {
    std::vector<DxVertexElement> elements = IDxFvfBuildDeclaration(fvf, c->adapter.caps);
    std::vector<D3DVERTEXELEMENT9> d3d;
    for (const DxVertexElement& el : elements)
      d3d.push_back({el.stream, el.offset, el.type, el.method, el.usage, el.usageIndex});
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // A failure leaves no entry in the cache, so the next call with this code tries again.
    if (c->device->CreateVertexDeclaration(d3d.data(), &declaration) < 0 || !declaration)
      return false;
    e = new IDx9::DxFvfCache::Entry;
    e->m_value = fvf;
    HashLinkInit(&e->m_link);
    e->declaration = declaration;
    c->fvfCache->table.Add(e);
  }
  if (int32_t hr = c->device->SetVertexDeclaration(e->declaration); hr < 0) IDxReportFailure(hr);
  return true;
}

// Frees the entries, which the cache owns, and then the cache itself; the next extended code makes
// a new one. Each entry is unlinked before it is deleted, because the link lies inside it.
void IDxFvfReleaseAll(IDx9::DxContext* c) {
  if (!c->fvfCache) return;
  while (IDx9::DxFvfCache::Entry* e = c->fvfCache->table.Head()) {
    c->fvfCache->table.Remove(e);
    if (e->declaration) e->declaration->Release();
    delete e;
  }
  delete c->fvfCache;
  c->fvfCache = nullptr;
  c->vsFvf = 0;
}
