// The expansion of a Stripped terrain payload.
#include "engine/map/terrain/trnbloat.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/mapfile.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnbitstore.h"
#include "engine/map/terrain/trnheightcodec.h"
#include "engine/map/terrain/trnimport.h"
#include "engine/map/terrain/trnintensity.h"
#include "engine/map/terrain/trnmap.h"

using namespace ITerrain;

namespace {

// Expands a Stripped payload into a Bloated one by running a fixed table of steps over a shared
// read cursor, an end pointer, an output array and this context. A step takes what it needs at the
// cursor, moves past it and appends the expanded section; the first step that fails ends the run.
// The header step fills in dims and lightElevation and the altitude step altitudeOffset. Later
// steps size their sections and bake the intensity from these, so the steps work only in table
// order.
struct TerrainBloatContext {
  float mapRect[4];
  uint32_t dims[2];
  float lightElevation;
  // Where the altitude grid begins in the output: an offset, since the output
  // grows (and may move) while the later sections are appended.
  size_t altitudeOffset;
};

using BloatStep = bool (*)(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                           TerrainBloatContext* ctx);

// The null last argument asks for no length: a Stripped tag is followed at once by its data, so
// the reader must work out each section's size from dims or from the data itself.
bool StripTag(const uint8_t** cursor, const uint8_t* end, unsigned tag) {
  return MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr);
}

// For sections whose length is known before their data is written. BloatShadows and BloatShiny
// call MsChunkWriteTag directly, because they need the place of the length to close the section
// later.
void WriteTag(unsigned tag, uint32_t length, TArray<uint8_t>* out) {
  MsChunkWriteTag(MAP_STAGE_BLOAT, tag, length, nullptr, out);
}

size_t Samples(const TerrainBloatContext& ctx) { return size_t(ctx.dims[0]) * ctx.dims[1]; }

// Moves raw bytes from input to output. On short input it fails before it touches either the
// cursor or the output.
bool BloatCopyBytes(size_t bytes, const uint8_t** cursor, const uint8_t* end,
                    TArray<uint8_t>* out) {
  if (size_t(end - *cursor) < bytes) return false;
  MsAppendBytes(out, *cursor, unsigned(bytes));
  *cursor += bytes;
  return true;
}

// The signature and version have no tag around them and are the same in both forms, so the eight
// bytes are copied as they are.
bool BloatSignature(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                    TerrainBloatContext*) {
  if (end - *cursor < 8) return false;
  if (LoadU32(*cursor) != TERRAIN_DATA_SIGNATURE || LoadU32(*cursor + 4) != TERRAIN_DATA_VERSION)
    return false;
  MsAppendBytes(out, *cursor, 8);
  *cursor += 8;
  return true;
}

bool BloatHeader(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                 TerrainBloatContext* ctx) {
  TerrainStripHeader header;
  if (!StripTag(cursor, end, TERRAIN_TAG_HEADER) || end - *cursor < 9 ||
      !TerrainStripHeaderParse(*cursor, &header))
    return false;
  // The terrain must cover the map rectangle exactly, within the grid limits
  // (refused here rather than asserted: the data comes from a download).
  for (unsigned axis = 0; axis < 2; ++axis) {
    // The float comparison can be exact: even 8192 samples x 96 = 786432 is a whole number that a
    // float holds without rounding.
    if (header.dims[axis] > TERRAIN_MAX_DIMS ||
        float(header.dims[axis]) * XY_DIST != ctx->mapRect[axis + 2] - ctx->mapRect[axis])
      return false;
  }
  // Set only after both axes have passed, since all later sizes and the chunk counts of the shadow
  // store are computed from these dims.
  ctx->dims[0] = header.dims[0];
  ctx->dims[1] = header.dims[1];
  ctx->lightElevation = header.lightElevation;
  // Room for everything the expansion writes, so the output grows once: the
  // grids (4 + 1 + 1 + 1/4 bytes a sample), the lists, the fixed sections and
  // the shadow records (at most what is left of the input). Only for input
  // that can hold the raw tile grid and variation map (1 + 1/4 bytes a
  // sample): shorter data fails, and must not make a large block first.
  const size_t samples = Samples(*ctx);
  const size_t left = size_t(end - *cursor);
  // For 64 x 64 samples the input must still hold 4096 + 1024 = 5120 bytes; then 16384 + 8192 +
  // 1024 + 768 bytes are reserved, plus what is left.
  if (left >= samples + samples / 4)
    out->ReserveExtra(unsigned(samples * 4 + samples * 2 + samples / 4 + 2 * 256 + 256 + left));
  // The length goes out before the fields, so the seven appends below must add up to it: 4 + 4 + 4
  // + 4 + 2 + 4 + 4 = 26 bytes.
  WriteTag(TERRAIN_TAG_HEADER, TERRAIN_HEADER_BYTES, out);
  MsAppendU32(out, header.dims[0]);
  MsAppendU32(out, header.dims[1]);
  // The radius is packed in chunks and written in map units: a chunk is 32 samples x 96 = 3072
  // wide, so 8 becomes 24576.
  MsAppendF32(out, float(header.viewRadius) * 3072.0f);
  MsAppendF32(out, header.lightElevation);
  MsAppendU16(out, header.shadowColor);
  MsAppendF32(out, header.ambient);
  MsAppendF32(out, header.diffuse);
  *cursor += 9;
  return true;
}

bool BloatAltitudes(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                    TerrainBloatContext* ctx) {
  if (!StripTag(cursor, end, TERRAIN_TAG_ALTITUDES)) return false;
  WriteTag(TERRAIN_TAG_ALTITUDES, uint32_t(Samples(*ctx) * 4), out);
  // Taken after the tag and its length are written, so that it points at the first height and not
  // at the section's start. It also counts whatever out held before the expansion.
  ctx->altitudeOffset = out->Count();
  return HeightDecode(ctx->dims, cursor, end, out);
}

bool BloatTileGrid(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                   TerrainBloatContext* ctx) {
  if (!StripTag(cursor, end, TERRAIN_TAG_TILE_GRID) || size_t(end - *cursor) < Samples(*ctx))
    return false;
  WriteTag(TERRAIN_TAG_TILE_GRID, uint32_t(Samples(*ctx)), out);
  return BloatCopyBytes(Samples(*ctx), cursor, end, out);
}

// A bit-packed byte list: 8 bits n; when n > 0, 3 bits w (1..7) and n values
// of w bits; padding to the byte. Written as byte n and the n values.
bool BloatByteList(unsigned tag, const uint8_t** cursor, const uint8_t* end,
                   TArray<uint8_t>* out) {
  if (!StripTag(cursor, end, tag) || end - *cursor < 1) return false;
  TrnBitReader reader;
  BitReaderInit(&reader, *cursor, size_t(end - *cursor));
  const unsigned n = BitReaderRead(&reader, 8);
  // An empty list is the count byte alone, with no width bits. No section is written for it.
  if (!n) {
    *cursor += 1;
    return true;
  }
  const unsigned width = BitReaderRead(&reader, 3);
  // The list takes 8 + 3 + width * n bits, and 7 more round up to whole bytes, which gives the 18.
  // Three values of 2 bits: (6 + 18) / 8 = 3 bytes.
  if (!width || size_t(end - *cursor) < (width * n + 18) / 8) return false;
  // The count comes from 8 bits, so at most 255 entries are filled.
  uint8_t values[256];
  for (unsigned i = 0; i < n; ++i) values[i] = uint8_t(BitReaderRead(&reader, width));
  BitReaderAlign(&reader);
  *cursor += BitReaderBytesConsumed(&reader);
  WriteTag(tag, n + 1, out);
  MsAppendU8(out, uint8_t(n));
  MsAppendBytes(out, values, n);
  return true;
}

bool BloatTileBytes(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                    TerrainBloatContext*) {
  return BloatByteList(TERRAIN_TAG_TILE_BYTES, cursor, end, out);
}

bool BloatTileValues(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                     TerrainBloatContext*) {
  return BloatByteList(TERRAIN_TAG_TILE_VALUES, cursor, end, out);
}

bool BloatVariation(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                    TerrainBloatContext* ctx) {
  // The division leaves no remainder: both dims are multiples of the chunk size, and a 32 x 32
  // chunk has 1024 samples, hence 256 bytes.
  const size_t bytes = Samples(*ctx) / 4;
  if (!StripTag(cursor, end, TERRAIN_TAG_VARIATION) || size_t(end - *cursor) < bytes) return false;
  WriteTag(TERRAIN_TAG_VARIATION, uint32_t(bytes), out);
  return BloatCopyBytes(bytes, cursor, end, out);
}

// Takes nothing from the input, which has no intensity section; the values are computed from the
// heights already in out.
bool BloatIntensity(const uint8_t**, const uint8_t*, TArray<uint8_t>* out,
                    TerrainBloatContext* ctx) {
  WriteTag(TERRAIN_TAG_INTENSITY, uint32_t(Samples(*ctx)), out);
  const float e = ctx->lightElevation;
  // A unit vector in the x-z plane: elevation 0 gives (1, 0, 0), level with the ground, and a
  // quarter turn gives (0, 0, 1), straight up.
  const Vec3 light = {std::cos(e), 0.0f, std::sin(e)};
  // The bake reads the heights before it grows out.
  TerrainBakeIntensity(ctx->dims, light, out->Data() + ctx->altitudeOffset, out);
  return true;
}

bool BloatShadows(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                  TerrainBloatContext* ctx) {
  CShadowStore store;
  const uint32_t chunkDims[2] = {ctx->dims[0] / CHUNK_SIZE, ctx->dims[1] / CHUNK_SIZE};
  ShadowStoreInit(&store, chunkDims);
  // Data without its shadow section lies outside the format: refused.
  if (!StripTag(cursor, end, TERRAIN_TAG_SHADOWS) || !ShadowStoreRead(&store, cursor, end))
    return false;
  size_t lengthAt;
  // The size of the records is known only once they are written, so the length starts as 0 and
  // MsChunkEndTag closes the section at lengthAt.
  MsChunkWriteTag(MAP_STAGE_BLOAT, TERRAIN_TAG_SHADOWS, 0, &lengthAt, out);
  ShadowStoreWrite(store, out);
  MsChunkEndTag(MAP_STAGE_BLOAT, lengthAt, out);
  return true;
}

bool BloatShiny(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                TerrainBloatContext*) {
  // The section is optional and shares its tag with the variation map; only its place after the
  // shadows tells them apart. The tag is peeked at, not consumed, so that any other byte is left
  // for BloatEnd to judge.
  if (*cursor == end || **cursor != TERRAIN_TAG_VARIATION) return true;
  ++*cursor;
  if (end - *cursor < TERRAIN_SHINY_BYTES) return false;
  size_t lengthAt;
  MsChunkWriteTag(MAP_STAGE_BLOAT, TERRAIN_TAG_VARIATION, 0, &lengthAt, out);
  const bool ok = BloatCopyBytes(TERRAIN_SHINY_BYTES, cursor, end, out);
  MsChunkEndTag(MAP_STAGE_BLOAT, lengthAt, out);
  return ok;
}

bool BloatEnd(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
              TerrainBloatContext*) {
  if (!StripTag(cursor, end, TERRAIN_TAG_END)) return false;
  WriteTag(TERRAIN_TAG_END, 0, out);
  return true;
}

struct BloatStepRow {
  BloatStep step;
  float cost;
};
// Rows follow the order of the sections in the payload, and BloatIntensity must stay after
// BloatHeader and BloatAltitudes. The costs are the progress shares pushed around each step and
// add up to 0.92.
constexpr BloatStepRow kBloatSteps[] = {
    {BloatSignature, 0.04f}, {BloatHeader, 0.1f},     {BloatAltitudes, 0.1f},
    {BloatTileGrid, 0.1f},   {BloatTileBytes, 0.1f},  {BloatTileValues, 0.1f},
    {BloatVariation, 0.1f},  {BloatIntensity, 0.1f},  {BloatShadows, 0.1f},
    {BloatShiny, 0.04f},     {BloatEnd, 0.04f},
};

}  // namespace

// Unpacks a little-endian word, from the low end: 6 bits of radius, 2 marker bits, 8 bits of
// sample spacing, then the chunk counts less one for axis 1 and axis 0. Bytes 88 60 7F FF give
// radius 8, dims[0] = 256 * 32 = 8192 and dims[1] = 128 * 32 = 4096.
bool TerrainStripHeaderParse(const uint8_t header[9], TerrainStripHeader* out) {
  const uint32_t packed = LoadU32(header);
  if (((packed >> 6) & 3) != 2 || ((packed >> 8) & 0xFF) != 96) return false;
  out->viewRadius = packed & 0x3F;
  out->dims[0] = ((packed >> 24) + 1) * CHUNK_SIZE;
  out->dims[1] = (((packed >> 16) & 0xFF) + 1) * CHUNK_SIZE;
  // Radians: code 127 gives about 0.7854 (45 degrees) and 254 gives 1.5708 (90 degrees), so 255
  // lies slightly past vertical.
  out->lightElevation = float(header[4]) * 282.74335f / 45720.0f;
  out->shadowColor = LoadU16(header + 5);
  out->ambient = float(header[7]) * 2.0f / 255.0f;
  out->diffuse = float(header[8]) * 2.0f / 255.0f;
  return true;
}

bool TerrainBloatRect(const float mapRect[4], unsigned bytes, const void* data,
                      MsProgress* progress, TArray<uint8_t>* out) {
  ASSERTMSG(out, "buffer");
  ASSERTMSG(progress, "progress");
  if (!data) return false;
  TerrainBloatContext ctx = {};
  for (unsigned i = 0; i < 4; ++i) ctx.mapRect[i] = mapRect[i];
  const uint8_t* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor + bytes;
  for (const BloatStepRow& row : kBloatSteps) {
    MsProgressPush(progress, row.cost);
    const bool ok = row.step(&cursor, end, out, &ctx);
    // Popped before the result is looked at, so pushes and pops stay paired when a step fails.
    MsProgressPop(progress);
    if (!ok) return false;
  }
  return true;
}

bool TerrainBloat(MapBloatState* state, unsigned bytes, const void* data, MsProgress* progress,
                  TArray<uint8_t>* dst) {
  ASSERTMSG(state, "state");
  return TerrainBloatRect(state->params.rect, bytes, data, progress, dst);
}
