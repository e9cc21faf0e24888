// Builds "AMAT" material data for tests and the fuzz target's seeds: the
// header, a settings block, a layer block with its arrays in any order, and any
// other block as given bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct AmatTestLayer {
  uint32_t op = 0;  // file operation
  int32_t texArray = 0;
  int32_t texTransform = -1;
  uint32_t flags = 0;  // file layer flags
  int32_t texLayer = 0;
};

class CAmatTestBuilder {
 public:
  CAmatTestBuilder() { m_bytes = std::string("AMAT") + Word(4); }

  static std::string Word(uint32_t v) {
    char b[4];
    memcpy(b, &v, 4);
    return std::string(b, 4);
  }
  CAmatTestBuilder& Block(const char* tag, const std::string& payload) {
    return BlockSized(tag, payload, uint32_t(payload.size()));
  }
  // A block whose size word says something else than its payload's length.
  CAmatTestBuilder& BlockSized(const char* tag, const std::string& payload, uint32_t size) {
    m_bytes += std::string(tag, 4) + Word(size) + payload;
    return *this;
  }
  static std::string Settings(uint8_t texArrayRange, uint8_t textureCount, uint8_t transformRange,
                              uint8_t sortClass, uint16_t bits = 0, uint16_t types = 0,
                              const uint32_t usage[4] = nullptr) {
    std::string p;
    p += char(texArrayRange);
    p += char(textureCount);
    p += char(transformRange);
    p += char(sortClass);
    p += char(bits & 0xFF);
    p += char(bits >> 8);
    p += char(types & 0xFF);
    p += char(types >> 8);
    for (int i = 0; i < 4; ++i) p += Word(usage ? usage[i] : 0xFFFFFFFFu);
    return p;
  }
  // The layer block; order lists the five arrays (0 operations, 1 coordinate
  // sets, 2 transforms, 3 flags, 4 textures) in the order they are stored.
  static std::string Layers(const std::vector<AmatTestLayer>& layers,
                            const int order[5] = nullptr) {
    static const int kDefault[5] = {0, 1, 2, 3, 4};
    if (!order) order = kDefault;
    const uint32_t n = uint32_t(layers.size());
    std::string arrays[5];
    for (const AmatTestLayer& l : layers) {
      arrays[0] += Word(l.op);
      arrays[1] += Word(uint32_t(l.texArray));
      arrays[2] += Word(uint32_t(l.texTransform));
      arrays[3] += Word(l.flags);
      arrays[4] += Word(uint32_t(l.texLayer));
    }
    uint32_t start[5];
    uint32_t pos = 24;
    for (int i = 0; i < 5; ++i) {
      start[order[i]] = pos;
      pos += n * 4;
    }
    std::string p = Word(n);
    for (uint32_t i = 0; i < 5; ++i) p += Word(start[i] - (4 + 4 * i));
    for (int i = 0; i < 5; ++i) p += arrays[order[i]];
    return p;
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// The fuzz target's seeds (three textures, two transform indices): valid
// materials of one, two and three layers, layer lists the packer splits into
// several passes, and one of each data fault.
inline std::vector<std::pair<std::string, std::string>> AmatTestSeeds() {
  using B = CAmatTestBuilder;
  const std::string settings = B::Settings(2, 3, 2, 1, 0x21);
  const int reordered[5] = {3, 0, 4, 2, 1};
  std::vector<std::pair<std::string, std::string>> seeds;
  auto add = [&](const char* name, const B& b) { seeds.emplace_back(name, b.Bytes()); };
  add("one_layer", B().Block("GRMT", settings).Block("GRSN", B::Layers({{}})).Block("DX9S", "TECHPASS"));
  add("two_layers", B().Block("GRMT", settings)
                        .Block("GRSN", B::Layers({{0, 0, -1, 0, 1}, {12, 1, 0, 0x400 | 0x2 | 0x10, 0}})));
  add("three_layers_reordered",
      B().Block("GRMT", settings)
          .Block("GRSN", B::Layers({{0, 0, -1, 0, 0}, {3, 1, 1, 0x1 | 0x4, 1}, {12, -2, -1, 0x2 | 0x10, 2}},
                                   reordered)));
  add("many_passes",
      B().Block("GRMT", settings)
          .Block("GRSN", B::Layers({{0, 0, -1, 0x20000, 0}, {12, 0, -1, 0x2 | 0x10, 1},
                                    {12, 1, 0, 0x2 | 0x10, 2}, {15, 0, -1, 0x2 | 0x10, 0},
                                    {4, 1, -1, 0, 1}, {4, 0, 1, 0x400, 2}, {13, 0, -1, 0x100000 | 0x2 | 0x10, -1},
                                    {12, 1, -1, 0, 0}, {12, 0, -1, 0, 1}})));
  add("identity_without_op", B().Block("GRMT", settings).Block("GRSN", B::Layers({{0, 0, -1, 0x100000, 0}})));
  add("texture_out_of_range", B().Block("GRMT", settings).Block("GRSN", B::Layers({{0, 0, -1, 0, 7}})));
  add("oversized_layer_block", B().Block("GRMT", settings).BlockSized("GRSN", B::Layers({{}}), 4000));
  add("range_9", B().Block("GRMT", B::Settings(9, 3, 2, 1)).Block("GRSN", B::Layers({{}})));
  add("header_only", B());
  return seeds;
}
