// Runs every packing-code decoder over arbitrary bytes. The first four bytes
// choose the value count and the run counts; the output arrays hold exactly the
// values asked for, so a write past them is caught.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/model/mdlcodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t count = data[0] % 64;
  const size_t uRuns = data[1] % 8, vRuns = data[2] % 8;
  const uint8_t previous = data[3];
  // An exact copy, so a read past the end is caught.
  const std::vector<uint8_t> body(data + 4, data + size);

  {
    MdlCursor cursor(body.data(), body.size());
    uint16_t value = previous;
    // Each call takes at least one byte or fails.
    while (!cursor.AtEnd() && ExpandSignedDeltaVLEToWord(&cursor, &value, value)) {
    }
  }
  {
    MdlCursor cursor(body.data(), body.size());
    std::vector<uint32_t> out(count);
    if (ExpandUnsignedDeltaDeltaVLEToDword(out.data(), &cursor, count))
      for (size_t i = 1; i < count; ++i)
        if (out[i] < out[i - 1]) abort();
  }
  {
    MdlCursor cursor(body.data(), body.size());
    std::vector<uint32_t> times(count);
    std::vector<float> quats(4 * count);
    if (MdlDecodeRotationKeys(&cursor, times.data(), quats.data(), count)) {
      for (size_t i = 0; i < count; ++i) {
        const float* q = &quats[4 * i];
        float length = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (!(std::fabs(length - 1.0f) < 0.1f)) abort();
        if (i == 0 && q[3] < 0) abort();
      }
    }
  }
  {
    size_t vectors = count < body.size() / 4 ? count : body.size() / 4;
    std::vector<uint8_t> packed(body.begin(), body.begin() + 4 * vectors);
    std::vector<float> out(3 * vectors);
    MdlDecodeUnitVectors(vectors, packed.data(), out.data());
  }
  {
    MdlCursor cursor(body.data(), body.size());
    const uint8_t* uLengths = cursor.Take(uRuns, 2);
    const uint8_t* vLengths = cursor.Take(vRuns, 2);
    const uint8_t* uBases = cursor.Take(uRuns, 2);
    const uint8_t* vBases = cursor.Take(vRuns, 2);
    const uint8_t* fractions = cursor.Take(count, 4);
    if (!cursor.Failed()) {
      // Each array copied to its exact size.
      std::vector<uint8_t> ul(uLengths, uLengths + 2 * uRuns), vl(vLengths, vLengths + 2 * vRuns);
      std::vector<uint8_t> ub(uBases, uBases + 2 * uRuns), vb(vBases, vBases + 2 * vRuns);
      std::vector<uint8_t> fr(fractions, fractions + 4 * count);
      std::vector<float> out(2 * count);
      MdlDecodeTexCoords(count, fr.data(), ul.data(), ub.data(), uRuns, vl.data(), vb.data(), vRuns,
                         out.data());
    }
  }
  return 0;
}
