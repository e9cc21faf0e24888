// Builders of whole terrain payloads.
#include "engine/map/terrain/testlib/trntestlib_terrain.h"

#include <cstring>

#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trntiletex.h"

namespace TrnTest {

namespace {

// Writes terrain payloads in two layouts, one with a tag and length before each section, the other
// with bare tags. The small writers append little-endian values to a byte vector, so the order of
// calls is the layout. Both builders share the helpers for default grids, shadow records and shiny
// values. The stripped one also takes a finished height stream and packs its byte lists with
// BitPacker. TileNames goes the other way and reads names from an existing terrain.
void U8(std::vector<uint8_t>* out, uint8_t v) { out->push_back(v); }
void U16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
void U32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void F32(std::vector<uint8_t>* out, float v) {
  // Copies the bit pattern unchanged: 1.0f goes out as 00 00 80 3F.
  uint32_t bits;
  memcpy(&bits, &v, 4);
  U32(out, bits);
}
void Bytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}
// A Bloated section: tag, u32 length, content.
void Section(std::vector<uint8_t>* out, uint8_t tag, const std::vector<uint8_t>& content) {
  U8(out, tag);
  U32(out, uint32_t(content.size()));
  Bytes(out, content);
}
// The count applies only to the default; a given vector goes out at its own size.
std::vector<uint8_t> Filled(const std::vector<uint8_t>& given, size_t count, uint8_t fill) {
  return given.empty() ? std::vector<uint8_t>(count, fill) : given;
}
std::vector<uint8_t> ShadowRecords(const std::vector<ShadowChunkRecord>& given, size_t chunks) {
  std::vector<uint8_t> out;
  for (size_t c = 0; c < chunks; ++c) {
    ShadowChunkRecord blank;
    blank.coded = ShadowBlankCode();
    // A list that is not empty must hold a record for each chunk, since it is indexed without a
    // fallback.
    const ShadowChunkRecord& record = given.empty() ? blank : given[c];
    // The length covers the coded bytes only; the mask follows without one.
    U32(&out, uint32_t(record.coded.size()));
    Bytes(&out, record.coded);
    Bytes(&out, record.mask);
  }
  return out;
}
std::vector<uint8_t> Shiny(const ShinyValues& shiny) {
  std::vector<uint8_t> out = {0};
  F32(&out, shiny.nScale);
  F32(&out, shiny.height);
  F32(&out, shiny.scale);
  F32(&out, shiny.strength);
  return out;
}

}  // namespace

std::vector<uint8_t> ShadowBlankCode() {
  std::vector<uint8_t> code;
  for (int row = 0; row < 272; ++row) {
    code.push_back(255);
    code.push_back(18);
  }
  return code;
}

std::vector<uint8_t> BloatedTerrainBuild(const BloatedTerrain& t) {
  std::vector<uint8_t> out;
  U32(&out, t.signature);
  U32(&out, t.version);
  std::vector<uint8_t> header;
  U32(&header, t.dims[0]);
  U32(&header, t.dims[1]);
  F32(&header, t.viewDistance);
  F32(&header, t.lightElevation);
  U16(&header, t.shadowColor);
  F32(&header, t.ambient);
  F32(&header, t.diffuse);
  Section(&out, 0, header);
  const size_t samples = size_t(t.dims[0]) * t.dims[1];
  std::vector<uint8_t> heights;
  // Default heights climb from -100 to -69 over 32 samples, then start again.
  for (size_t i = 0; i < samples; ++i)
    F32(&heights, t.heights.empty() ? -100.0f + float(i % 32) : t.heights[i]);
  Section(&out, 1, heights);
  Section(&out, 2, Filled(t.tiles, samples, 0));
  // The count is one byte, so a list may hold at most 255 entries.
  std::vector<uint8_t> list = {uint8_t(t.tileBytes.size())};
  Bytes(&list, t.tileBytes);
  Section(&out, 4, list);
  list = {uint8_t(t.tileValues.size())};
  Bytes(&list, t.tileValues);
  Section(&out, 5, list);
  Section(&out, 3, Filled(t.variation, samples / 4, 0));
  Section(&out, 9, Filled(t.intensity, samples, 200));
  Section(&out, 7, ShadowRecords(t.shadows, samples / 1024));
  // Tag 3 was already used for the variation, so the tag alone does not tell the two sections
  // apart.
  if (t.shiny) Section(&out, 3, Shiny(*t.shiny));
  if (t.withEnd) Section(&out, 255, {});
  return out;
}

// An empty list is a single zero byte with no width. Otherwise three bits carry the width, and
// each value must fit in it: {3, 1} at width 2 gives 02 5A.
std::vector<uint8_t> PackedByteList(const std::vector<uint8_t>& values, unsigned width) {
  BitPacker packer;
  packer.Put(uint32_t(values.size()), 8);
  if (!values.empty()) {
    packer.Put(width, 3);
    for (uint8_t v : values) packer.Put(v, width);
  }
  packer.Align();
  return packer.bytes;
}

std::vector<uint8_t> StrippedTerrainBuild(const StrippedTerrain& t) {
  std::vector<uint8_t> out;
  U32(&out, 0x87821134);
  U32(&out, 17);
  U8(&out, 0);
  // Chunk dimensions are stored less one, so 1 to 256 fit a byte: {2, 3} puts 1 in the top byte
  // and 2 in the next. Only the low six bits of viewRadius are kept.
  U32(&out, (t.viewRadius & 0x3F) | 2u << 6 | 96u << 8 | (t.chunkDims[1] - 1) << 16 |
                (t.chunkDims[0] - 1) << 24);
  U8(&out, t.elevationCode);
  U16(&out, t.shadowColor);
  U8(&out, t.ambientCode);
  U8(&out, t.diffuseCode);
  const size_t samples = size_t(t.chunkDims[0]) * t.chunkDims[1] * 1024;
  U8(&out, 1);
  // No length is written, so the stream must end on a byte boundary for the next tag to follow, as
  // HeightStreamBuild ensures.
  Bytes(&out, t.heightStream);
  U8(&out, 2);
  Bytes(&out, Filled(t.tiles, samples, 0));
  U8(&out, 4);
  Bytes(&out, PackedByteList(t.tileBytes, t.tileBytesWidth));
  U8(&out, 5);
  Bytes(&out, PackedByteList(t.tileValues, t.tileValuesWidth));
  U8(&out, 3);
  Bytes(&out, Filled(t.variation, samples / 4, 0));
  // Only the tag changes; the shadow records follow in both cases.
  U8(&out, t.withShadowTag ? 7 : 8);
  Bytes(&out, ShadowRecords(t.shadows, samples / 1024));
  if (t.shiny) {
    U8(&out, 3);
    Bytes(&out, Shiny(*t.shiny));
  }
  U8(&out, 255);
  return out;
}

// The names are copied in tile set order, so the result does not depend on the terrain staying
// alive.
std::vector<std::u16string> TileNames(const ITerrain::CTerrain* terrain) {
  std::vector<std::u16string> names;
  for (const ITerrain::CTileTexture* record : terrain->texMgr.m_tileSet.m_tiles)
    names.emplace_back(record->name);
  return names;
}

}  // namespace TrnTest
