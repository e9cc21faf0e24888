// Builds "AMAT" material data for tests and the fuzz target's seeds: the
// header, a settings block, a layer block with its arrays in any order, and any
// other block as given bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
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
