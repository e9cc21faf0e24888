// Test support: builders of whole terrain payloads, Bloated (as the import
// reads them) and Stripped (as a download carries them), with their own
// writers. Tests, fuzz targets and benchmarks only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ITerrain {
struct CTerrain;
}

namespace TrnTest {

struct ShadowChunkRecord {
  std::vector<uint8_t> coded;  // the coded image (272 rows)
  std::vector<uint8_t> mask = std::vector<uint8_t>(128, 0);
};

// The 17 bytes of the shiny section: one unread byte, then four floats.
struct ShinyValues {
  float nScale = 1.5f, height = 2.5f, scale = 3.5f, strength = 4.5f;
};

// Every field of a Bloated payload. The grids are in chunk order; an empty
// grid is filled with a default (heights -100 + x, tiles 0, intensity 200,
// variation 0); an empty shadow list gives every chunk a blank image.
struct BloatedTerrain {
  uint32_t signature = 0x87821134, version = 17;
  uint32_t dims[2] = {64, 64};
  float viewDistance = 9216.0f, lightElevation = 0.6981317f;
  uint16_t shadowColor = 0x1234;
  float ambient = 0.5f, diffuse = 0.6f;
  std::vector<float> heights;
  std::vector<uint8_t> tiles;
  std::vector<uint8_t> tileBytes = {0};
  std::vector<uint8_t> tileValues = {0};
  std::vector<uint8_t> variation;
  std::vector<uint8_t> intensity;
  std::vector<ShadowChunkRecord> shadows;
  std::optional<ShinyValues> shiny;
  bool withEnd = true;
};
std::vector<uint8_t> BloatedTerrainBuild(const BloatedTerrain& terrain);

// A blank shadow image's code: 272 rows of {255, 18}.
std::vector<uint8_t> ShadowBlankCode();

// A Stripped payload: the packed header's fields, a height stream (built by
// HeightStreamBuild), the tile grid, the two tile lists bit-packed with the
// given widths, variation, shadows, optional shiny.
struct StrippedTerrain {
  uint32_t viewRadius = 3;
  uint32_t chunkDims[2] = {2, 2};
  uint8_t elevationCode = 127, ambientCode = 100, diffuseCode = 150;
  uint16_t shadowColor = 0x4321;
  std::vector<uint8_t> heightStream;
  std::vector<uint8_t> tiles;  // empty: all 0
  std::vector<uint8_t> tileBytes = {0}, tileValues = {0};
  unsigned tileBytesWidth = 1, tileValuesWidth = 1;
  std::vector<uint8_t> variation;  // empty: all 0
  std::vector<ShadowChunkRecord> shadows;  // empty: blank
  std::optional<ShinyValues> shiny;
  bool withShadowTag = true;
};
std::vector<uint8_t> StrippedTerrainBuild(const StrippedTerrain& terrain);
// The packed list alone (count, width, values, padding).
std::vector<uint8_t> PackedByteList(const std::vector<uint8_t>& values, unsigned width);

// The names of the compositor's tile records by tile id.
std::vector<std::u16string> TileNames(const ITerrain::CTerrain* terrain);

}  // namespace TrnTest
