// Test support of the terrain.
#include "engine/map/terrain/testlib/trntestlib.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>

#include "engine/gr/grimage.h"

namespace TrnTest {

// Builds height chunks for tests, packs them into a bit stream and computes the samples a decoder
// should get from them. A chunk needs its code before its blocks, since the blocks may hold only
// symbols of that code. HeightStreamBuild then derives the bit patterns from counts and codeOrder,
// while HeightChunkReference works from the coefficients alone, so the two paths can be compared.
// HeightRollingTerrain does code and blocks together from a smooth height function. TileAttxFile
// stands apart and encodes an image of random bytes.
void BitPacker::Put(uint32_t value, unsigned bits) {
  for (unsigned i = bits; i-- > 0;) {
    // 8 means the last byte is full. It is also the starting value, so the first bit opens a byte
    // and an unused packer stays empty.
    if (m_bitsInLast == 8) {
      bytes.push_back(0);
      m_bitsInLast = 0;
    }
    // Bits fill a byte from the top: Put(5, 3) on a fresh packer leaves 0xA0.
    if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> m_bitsInLast);
    ++m_bitsInLast;
  }
}

// Only marks the last byte as full, so its unused low bits stay zero and repeated calls add
// nothing.
void BitPacker::Align() { m_bitsInLast = 8; }

namespace {

// Lengths must not exceed 18, the last index of counts. The stable sort keeps symbols of equal
// length in the order given: (2, a), (1, b), (2, c) gives counts[1] = 1, counts[2] = 2 and the
// order b, a, c.
void SetCountsFromLengths(HeightChunk* chunk, std::vector<std::pair<unsigned, uint16_t>> coded) {
  std::stable_sort(coded.begin(), coded.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::fill(std::begin(chunk->counts), std::end(chunk->counts), 0u);
  chunk->codeOrder.clear();
  for (const auto& [length, symbol] : coded) {
    ++chunk->counts[length];
    chunk->codeOrder.push_back(symbol);
  }
}

// Smallest width that holds range, from 1 to 16: 0 gives 1, 255 gives 8, 256 gives 9. Anything
// above 65535 still gives 16, so callers must keep their spans below that.
unsigned BitsFor(uint32_t range) {
  unsigned bits = 1;
  while (bits < 16 && (range >> bits)) ++bits;
  return bits;
}

}  // namespace

void HeightChunkSetChainCode(HeightChunk* chunk, const std::vector<uint16_t>& others) {
  std::vector<std::pair<unsigned, uint16_t>> coded = {{1, 512}};
  // Two other symbols get lengths 2 and 3, so the codes are 0, 10 and 110. The pattern 111 stays
  // unassigned, which leaves the code incomplete.
  for (size_t i = 0; i < others.size(); ++i) coded.push_back({unsigned(i + 2), others[i]});
  SetCountsFromLengths(chunk, coded);
}

void HeightChunkSetRandomCode(HeightChunk* chunk, std::mt19937* random, unsigned symbols) {
  // Two is the least because 512 and 1023 are always included; 1024 is all that 10-bit symbols
  // allow.
  symbols = std::clamp(symbols, 2u, 1024u);
  // Leaf lengths of a complete code: split random leaves, often the deepest.
  std::vector<unsigned> leaves = {0};
  // Splitting a leaf of length n into two of n + 1 keeps the sum of 2^-length at 1, so the code is
  // complete after each step: {0}, {1, 1}, then perhaps {2, 1, 2}.
  while (leaves.size() < symbols) {
    size_t pick = (*random)() % leaves.size();
    if ((*random)() & 1)
      pick = size_t(std::max_element(leaves.begin(), leaves.end()) - leaves.begin());
    // A leaf at 18 cannot grow, because counts ends there, so the shallowest leaf is split
    // instead.
    if (leaves[pick] >= 18) {
      pick = size_t(std::min_element(leaves.begin(), leaves.end()) - leaves.begin());
      if (leaves[pick] >= 18) break;
    }
    const unsigned length = leaves[pick] + 1;
    leaves[pick] = length;
    leaves.push_back(length);
  }
  std::vector<uint16_t> pool;
  // 512 and 1023 are held back so that cutting the pool to size cannot drop them. The second
  // shuffle then lets them land on any length.
  for (uint16_t s = 0; s < 1024; ++s)
    if (s != 512 && s != 1023) pool.push_back(s);
  std::shuffle(pool.begin(), pool.end(), *random);
  pool.resize(leaves.size() - 2);
  pool.push_back(512);
  pool.push_back(1023);
  std::shuffle(pool.begin(), pool.end(), *random);
  std::vector<std::pair<unsigned, uint16_t>> coded;
  for (size_t i = 0; i < leaves.size(); ++i) coded.push_back({leaves[i], pool[i]});
  SetCountsFromLengths(chunk, coded);
}

// Needs a code set beforehand: symbols are drawn from codeOrder, and an empty one would make the
// modulus zero.
void HeightChunkRandomBlocks(HeightChunk* chunk, std::mt19937* random) {
  for (HeightBlock& block : chunk->blocks) {
    block.dc = (*random)() & ((1u << chunk->dcBits) - 1);
    for (unsigned i = 0; i < 15; ++i) {
      block.symbols[i] = chunk->codeOrder[(*random)() % chunk->codeOrder.size()];
      // Filled for each symbol, but HeightStreamBuild writes it only where the symbol is 1023.
      block.escape[i] = (*random)() & ((1u << chunk->escBits) - 1);
    }
  }
}

// Each block symbol must be listed in codeOrder within the counts, or codes.at throws.
std::vector<uint8_t> HeightStreamBuild(const std::vector<HeightChunk>& chunks) {
  BitPacker out;
  for (const HeightChunk& chunk : chunks) {
    out.Put(uint16_t(chunk.dcBase), 16);
    // Widths of 1 to 16 are stored less one to fit four bits.
    out.Put(chunk.dcBits - 1, 4);
    out.Put(uint16_t(chunk.escBase), 16);
    out.Put(chunk.escBits - 1, 4);
    // The four fields make 40 bits and each chunk starts on a byte boundary, so no padding arises
    // here.
    out.Align();
    out.Put(chunk.widthField, 8);
    // Put drops higher bits, so widthField must be wide enough for the largest count.
    for (unsigned l = 1; l <= 18; ++l) out.Put(chunk.counts[l], chunk.widthField + 1);
    for (uint16_t s : chunk.codeOrder) out.Put(s, 10);
    // Canonical codes from the counts.
    std::map<uint16_t, std::pair<uint32_t, unsigned>> codes;
    // Codes of one length are consecutive, and the shift appends a zero bit for the next length.
    // Counts of 1, 1 and 2 for lengths 1 to 3 give 0, 10, 110 and 111.
    uint32_t code = 0;
    size_t index = 0;
    for (unsigned l = 1; l <= 18; ++l) {
      // (A damaged table may count more codes than it lists.)
      for (uint32_t k = 0; k < chunk.counts[l] && index < chunk.codeOrder.size(); ++k)
        codes[chunk.codeOrder[index++]] = {code++, l};
      code <<= 1;
    }
    for (const HeightBlock& block : chunk.blocks) {
      out.Put(block.dc, chunk.dcBits);
      for (unsigned i = 0; i < 15; ++i) {
        const auto& [c, length] = codes.at(block.symbols[i]);
        out.Put(c, length);
        if (block.symbols[i] == 1023) out.Put(block.escape[i], chunk.escBits);
      }
    }
    out.Align();
  }
  return out.bytes;
}

std::vector<int32_t> HeightChunkReference(const HeightChunk& chunk) {
  // S = M C M^T with the basis M below.
  static constexpr int32_t M[4][4] = {{1, -1, -1, 0}, {1, -1, 1, 0}, {1, 1, 0, -1}, {1, 1, 0, 1}};
  std::vector<int32_t> samples(1024);
  for (unsigned b = 0; b < 64; ++b) {
    const HeightBlock& block = chunk.blocks[b];
    int32_t c[4][4];
    c[0][0] = chunk.dcBase + int32_t(block.dc);
    for (unsigned i = 0; i < 15; ++i) {
      // Symbols fill the matrix row by row after the DC, so symbol 3 lands in c[1][0].
      const unsigned k = i + 1;
      c[k / 4][k % 4] = block.symbols[i] == 1023 ? chunk.escBase + int32_t(block.escape[i])
                                                 : int32_t(block.symbols[i]) - 512;
    }
    for (unsigned r = 0; r < 4; ++r) {
      for (unsigned k = 0; k < 4; ++k) {
        int32_t sum = 0;
        // With only c[0][0] set, all 16 samples equal it, because the first column of M is all
        // ones.
        for (unsigned i = 0; i < 4; ++i)
          for (unsigned j = 0; j < 4; ++j) sum += M[r][i] * c[i][j] * M[k][j];
        // Blocks lie eight to a row: block 9 with r = 2 and k = 1 goes to 6 * 32 + 5 = 197.
        samples[(4 * (b / 8) + r) * 32 + 4 * (b % 8) + k] = sum;
      }
    }
  }
  return samples;
}

std::vector<HeightChunk> HeightRollingTerrain(unsigned chunksX, unsigned chunksY, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<HeightChunk> chunks(size_t(chunksX) * chunksY);
  // The amplitudes add up to 600, so DC values span at most 1200 and fit the 16-bit limit.
  auto height = [](double x, double y) {
    return 300 * std::sin(x / 40) + 200 * std::cos(y / 55) + 100 * std::sin((x + y) / 17);
  };
  for (unsigned cy = 0; cy < chunksY; ++cy) {
    for (unsigned cx = 0; cx < chunksX; ++cx) {
      HeightChunk& chunk = chunks[size_t(cy) * chunksX + cx];
      int32_t coefficients[64][16];
      int32_t dcMin = INT32_MAX, dcMax = INT32_MIN, escMin = INT32_MAX, escMax = INT32_MIN;
      for (unsigned b = 0; b < 64; ++b) {
        // The offset 1.5 is the middle of a block's four samples, 0 to 3.
        const double x = 32.0 * cx + 4 * (b % 8) + 1.5, y = 32.0 * cy + 4 * (b / 8) + 1.5;
        int32_t* c = coefficients[b];
        std::fill(c, c + 16, 0);
        c[0] = int32_t(std::lround(height(x, y)));
        // c[4] varies down the rows and c[1] along them, so they take the y and x slopes per
        // sample, measured over a distance of 4.
        c[4] = int32_t(std::lround((height(x, y + 2) - height(x, y - 2)) / 4));
        c[1] = int32_t(std::lround((height(x + 2, y) - height(x - 2, y)) / 4));
        c[5] = int32_t(random() % 3) - 1;
        c[10] = int32_t(random() % 3) - 1;
        dcMin = std::min(dcMin, c[0]);
        dcMax = std::max(dcMax, c[0]);
        for (unsigned i = 1; i < 16; ++i) {
          // Outside this range v + 512 would be negative or reach 1023, the escape itself.
          if (c[i] < -512 || c[i] > 510) {
            escMin = std::min(escMin, c[i]);
            escMax = std::max(escMax, c[i]);
          }
        }
      }
      chunk.dcBase = dcMin;
      chunk.dcBits = BitsFor(uint32_t(dcMax - dcMin));
      // Without escapes the extremes still hold their start values, yet the stream carries both
      // fields, so 0 and 1 are used.
      chunk.escBase = escMin == INT32_MAX ? 0 : escMin;
      chunk.escBits = escMin == INT32_MAX ? 1 : BitsFor(uint32_t(escMax - escMin));
      std::map<uint16_t, uint32_t> frequency;
      for (unsigned b = 0; b < 64; ++b) {
        HeightBlock& block = chunk.blocks[b];
        block.dc = uint32_t(coefficients[b][0] - dcMin);
        for (unsigned i = 0; i < 15; ++i) {
          const int32_t v = coefficients[b][i + 1];
          if (v < -512 || v > 510) {
            block.symbols[i] = 1023;
            block.escape[i] = uint32_t(v - chunk.escBase);
          } else {
            block.symbols[i] = uint16_t(v + 512);
          }
          ++frequency[block.symbols[i]];
        }
      }
      // Huffman lengths of the symbols used (a lone symbol gets length 1).
      std::vector<std::pair<unsigned, uint16_t>> coded;
      // A tree of one node would put its symbol at depth 0, a length the stream has no count for.
      if (frequency.size() == 1) {
        coded.push_back({1, frequency.begin()->first});
      } else {
        struct Node {
          uint64_t weight;
          int left, right;
          uint16_t symbol;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        // The lightest node comes out first, and ties go to the lower index, which keeps the tree
        // repeatable.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (const auto& [symbol, count] : frequency) {
          nodes.push_back({count, -1, -1, symbol});
          queue.push({count, int(nodes.size() - 1)});
        }
        // Weights 1, 1 and 3 merge to 2 and 3, then to 5, giving lengths 2, 2 and 1.
        while (queue.size() > 1) {
          const Item a = queue.top();
          queue.pop();
          const Item b = queue.top();
          queue.pop();
          nodes.push_back({a.first + b.first, a.second, b.second, 0});
          queue.push({a.first + b.first, int(nodes.size() - 1)});
        }
        std::vector<std::pair<int, unsigned>> stack = {{queue.top().second, 0}};
        while (!stack.empty()) {
          const auto [n, depth] = stack.back();
          stack.pop_back();
          if (nodes[n].left < 0) {
            coded.push_back({depth, nodes[n].symbol});
          } else {
            stack.push_back({nodes[n].left, depth + 1});
            stack.push_back({nodes[n].right, depth + 1});
          }
        }
        const bool tooLong =
            std::any_of(coded.begin(), coded.end(), [](const auto& c) { return c.first > 18; });
        // Ten bits have room for all 1024 symbols, so equal lengths of 10 still give each its own
        // code.
        if (tooLong)
          for (auto& c : coded) c.first = 10;
      }
      SetCountsFromLengths(&chunk, coded);
      uint32_t largest = 0;
      for (unsigned l = 1; l <= 18; ++l) largest = std::max(largest, chunk.counts[l]);
      // Stored less one, as the stream expects: a largest count of 15 needs 4 bits and gives 3.
      chunk.widthField = BitsFor(largest) - 1;
    }
  }
  return chunks;
}

std::vector<uint8_t> TileAttxFile(uint32_t seed, unsigned levels, uint32_t format, unsigned side) {
  std::mt19937 random(seed);
  const ImgDims dims = {side, side};
  void** image = GrImageAlloc(format, dims, levels, nullptr);
  for (unsigned l = 0; l < levels; ++l) {
    auto* p = static_cast<uint8_t*>(image[l]);
    const uint32_t bytes = ImgCalcFormatLevelSize(format, dims, l);
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(random());
  }
  TArray<uint8_t> out;
  GrImageEncode(&out, u"attx", image, nullptr, format, dims, levels);
  // The encoder reads the levels, so they are freed only after it has run.
  GrImageFree(image);
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace TrnTest
