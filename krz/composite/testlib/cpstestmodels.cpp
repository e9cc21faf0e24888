/*
 * Builds the test player's model files in memory: the skeleton, then the parts, then a stream 0
 * for each.
 */
#include "krz/composite/testlib/cpstestmodels.h"

#include "krz/composite/testlib/cpstestlib.h"

std::vector<CpsTestModelFile> CpsTestPlayerModelFiles(uint32_t skeleton, uint32_t partsBase,
                                                      MdlTestLitCylinderOptions body,
                                                      const uint32_t partTextures[2]) {
  std::vector<CpsTestModelFile> out;
  body.composing = true;
  body.bones = 2;
  out.push_back({skeleton, MDL_STREAM_EXPANDED, MdlTestLitCylinderFile(body)});
  const std::vector<uint32_t> parts = CpsTestPlayerPartFiles(partsBase);
  for (size_t n = 0; n < parts.size(); ++n) {
    MdlTestLitCylinderOptions part;
    part.height = 6;
    part.texture = partTextures[n % 2];
    // At height 6, steps of 6.5 leave gaps of 0.5: part 1 spans 6.5 to 12.5.
    part.lift = 6.5f * float(n);
    part.bones = 2;
    part.widen = 6;
    out.push_back({parts[n], MDL_STREAM_EXPANDED, MdlTestLitCylinderFile(part)});
  }
  // The count is taken first because the loop appends to the vector it reads.
  const size_t models = out.size();
  for (size_t n = 0; n < models; ++n) out.push_back({out[n].file, 0, std::vector<uint8_t>(16, 0)});
  return out;
}
