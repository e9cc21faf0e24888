// Fuzz target: tile texture files. Mode byte 0: the loader's core over
// arbitrary bytes (which it expands when they are a good image). Mode byte 2:
// the download's expansion over arbitrary bytes, then the loader over what it
// made. Mode bit 0: a bloated file made of a fixed good image followed by
// arbitrary bytes (its chunk file and trailer). Each input expands an image
// at most once (the costly step), so that thousands run a minute.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/assert.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/trntiletex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    // The image part of a bloated file (the offset its trailer names).
    static const std::vector<uint8_t> image = [] {
      const std::vector<uint8_t> source = TrnTest::TileAttxFile(1);
      TArray<uint8_t> bloated;
      TileTextureBloat(source.data(), unsigned(source.size()), &bloated);
      const uint32_t offset = LoadU32(bloated.Data() + bloated.Count() - 12);
      return std::vector<uint8_t>(bloated.begin(), bloated.begin() + offset);
    }();
    file = image;
    file.insert(file.end(), data + 1, data + size);
  } else if (data[0] & 2) {
    // A failed expansion leaves what the output held; a good one is loaded.
    TArray<uint8_t> out;
    out.Add(7);
    if (!TileTextureBloat(data + 1, unsigned(size - 1), &out)) {
      ASSERT(out.Count() == 1);
      file.assign(data + 1, data + size);
    } else {
      file.assign(out.begin() + 1, out.end());
    }
  } else {
    file.assign(data + 1, data + size);
  }
  ITerrain::CTileTexture record;
  TArray<uint8_t> expanded;
  TileTextureLoadBytes(&record, file.data(), unsigned(file.size()), &expanded);
  ASSERT(record.lowTile && record.highTile);
  return 0;
}
