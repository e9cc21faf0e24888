// The dictionary encoder: a hash-chain match finder over a 32 KB window (and,
// in delta mode, over an index of the old data), one step of lazy matching, and
// blocks flushed by symbol count and copy density.
#include <algorithm>
#include <cstring>

#include "base/compress/bitio.h"
#include "base/compress/dict.h"
#include "base/compress/huffman.h"
#include "base/os/exe/mem.h"
#include "base/rtl/bytehash.h"

namespace {

constexpr unsigned kMinWindow = 3;  // mW
constexpr unsigned kMinOld = 6;     // mO
constexpr unsigned kMaxWindow = kMinWindow + 255;
constexpr unsigned kMaxOld = kMinOld + 255;
// "No position": far more than a window before any position, and negative. A
// repeated byte, so the tables are cleared with memset.
constexpr uint8_t kNoPositionByte = 0x80;
constexpr unsigned kHashMask = CMP_WINDOW - 1;
constexpr uint16_t kEndOfChain = 0xFFFF;  // more than a window, from any position
constexpr unsigned kOldHashBits = 18;
constexpr unsigned kOldHashMask = (1u << kOldHashBits) - 1;
constexpr unsigned kMaxChain = 256;
constexpr unsigned kGoodWindow = 10;  // chains are cut early once a match this long is found
constexpr unsigned kGoodOld = 13;

struct CodeTables {
  uint8_t length[256];    // copy length - minimum -> length code
  uint8_t distLow[256];   // distance - 1 below 256 -> distance code
  uint8_t distHigh[256];  // (distance - 1) >> 7 -> distance code, from 256 up
};

constexpr CodeTables MakeCodeTables() {
  CodeTables t{};
  for (unsigned i = 0; i < CMP_LENGTH_CODES; ++i)
    for (unsigned v = kCmpLengthBase[i];
         v < 256u && v < kCmpLengthBase[i] + (1u << kCmpLengthExtra[i]); ++v)
      t.length[v] = uint8_t(i);
  for (unsigned d = 0; d < 30; ++d) {
    const uint32_t base = CmpClassBase(d), span = 1u << CmpClassExtra(d);
    for (uint32_t v = base; v < base + span; ++v) {
      if (v < 256)
        t.distLow[v] = uint8_t(d);
      else
        t.distHigh[v >> 7] = uint8_t(d);
    }
  }
  return t;
}
constexpr CodeTables kCodes = MakeCodeTables();

inline unsigned DistCode(uint32_t dist1) {
  return dist1 < 256 ? kCodes.distLow[dist1] : kCodes.distHigh[dist1 >> 7];
}

// Offset code, extra value and extra bit count of an old-data copy's offset.
// An offset of 0 is written with the negative sign (code 1).
struct OffsetCode {
  unsigned code;
  uint32_t extra;
  unsigned extraBits;
};
inline OffsetCode MakeOffsetCode(int64_t offset) {
  const uint32_t magnitude = uint32_t(offset < 0 ? -offset : offset);
  unsigned cls = magnitude;
  if (magnitude >= 4) {
    const unsigned top = 31 - unsigned(__builtin_clz(magnitude));
    cls = 2 * top + ((magnitude >> (top - 1)) & 1);
  }
  return {2 * cls + (offset <= 0 ? 1u : 0u), magnitude - CmpClassBase(cls), CmpClassExtra(cls)};
}

// Length of the common prefix of a and b, at most limit.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + unsigned(__builtin_ctzll(x ^ y)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

inline uint32_t Hash3(const uint8_t* p) {
  return (kByteHashTable[p[0]] + kByteHashTable[p[1]] + kByteHashTable[p[2]]) & kHashMask;
}

inline uint32_t Sum6(const uint8_t* p) {
  return kByteHashTable[p[0]] + kByteHashTable[p[1]] + kByteHashTable[p[2]] + kByteHashTable[p[3]] +
         kByteHashTable[p[4]] + kByteHashTable[p[5]];
}

// Combines a code and its extra bits into one write when they fit 32 bits.
inline void PutCode(CmpBitWriter& w, const CmpHuffCode& code, uint32_t extra, unsigned extraBits) {
  if (code.bits + extraBits <= 32) {
    w.Put((extraBits ? code.code << extraBits : code.code) | extra, code.bits + extraBits);
  } else {
    w.Put(code.code, code.bits);
    w.Put(extra, extraBits);
  }
}

struct WindowMatch {
  unsigned length;
  uint32_t dist1;
};

class Encoder {
 public:
  Encoder(CmpBitWriter& writer, const uint8_t* source, uint32_t sourceBytes, const uint8_t* old,
          uint32_t oldBytes)
      : m_writer(writer), m_src(source), m_n(sourceBytes), m_old(old), m_oldN(oldBytes) {
    const bool delta = old != nullptr;
    m_blockCap = std::min<uint32_t>(CMP_BLOCK_MAX, sourceBytes);
    const uint32_t linkCount = std::min<uint32_t>(CMP_WINDOW, sourceBytes);
    size_t bytes = sizeof(int32_t) * CMP_WINDOW + sizeof(uint16_t) * (linkCount + 2 * m_blockCap);
    if (delta) bytes += sizeof(int32_t) * (m_blockCap + (1u << kOldHashBits) + size_t(oldBytes));
    m_memory = static_cast<uint8_t*>(ALLOC(bytes));
    uint8_t* p = m_memory;
    auto take = [&p](size_t size) {
      uint8_t* q = p;
      p += size;
      return q;
    };
    m_head = reinterpret_cast<int32_t*>(take(sizeof(int32_t) * CMP_WINDOW));
    if (delta) {
      m_offsets = reinterpret_cast<int32_t*>(take(sizeof(int32_t) * m_blockCap));
      m_oldHead = reinterpret_cast<int32_t*>(take(sizeof(int32_t) << kOldHashBits));
      m_oldLink = reinterpret_cast<int32_t*>(take(sizeof(int32_t) * size_t(oldBytes)));
    }
    m_link = reinterpret_cast<uint16_t*>(take(sizeof(uint16_t) * linkCount));
    m_symbols = reinterpret_cast<uint16_t*>(take(sizeof(uint16_t) * m_blockCap));
    m_dists = reinterpret_cast<uint16_t*>(take(sizeof(uint16_t) * m_blockCap));
    std::memset(m_head, kNoPositionByte, sizeof(int32_t) * CMP_WINDOW);
    ClearBlock();
  }
  ~Encoder() { FREE(m_memory); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  template <bool DELTA>
  void Run();

 private:
  void IndexOld();
  unsigned FindMatch(uint32_t pos, unsigned floor, uint32_t* dist1) const;
  void FindMatchPair(uint32_t pos, WindowMatch* first, WindowMatch* second);
  unsigned FindOldMatch(uint32_t pos, uint32_t* start) const;
  void Insert(uint32_t pos) {
    if (pos + kMinWindow > m_n) return;
    const uint32_t h = Hash3(m_src + pos);
    // Links hold the step back to the previous position of the chain; where
    // that lies beyond the window, a step that leads out of any window.
    const int64_t step = int64_t(pos) - m_head[h];
    m_link[pos & kHashMask] = step <= CMP_WINDOW ? uint16_t(step) : kEndOfChain;
    m_head[h] = int32_t(pos);
  }

  void EmitLiteral(uint8_t byte);
  void EmitWindow(unsigned length, uint32_t dist1);
  void EmitOld(unsigned length, uint32_t start);
  void AfterSymbol();
  void FlushBlock();
  void ClearBlock() {
    m_count = m_dist = m_offset = 0;
    m_copies = m_mark = 0;
    std::fill(std::begin(m_litLenFreq), std::end(m_litLenFreq), 0u);
    std::fill(std::begin(m_distWindowFreq), std::end(m_distWindowFreq), 0u);
    std::fill(std::begin(m_distDeltaFreq), std::end(m_distDeltaFreq), 0u);
  }

  CmpBitWriter& m_writer;
  const uint8_t* const m_src;
  const uint32_t m_n;
  const uint8_t* const m_old;
  const uint32_t m_oldN;
  uint8_t* m_memory = nullptr;
  int32_t* m_head = nullptr;
  uint16_t* m_link = nullptr;
  int32_t* m_oldHead = nullptr;
  int32_t* m_oldLink = nullptr;

  // The block being gathered.
  uint32_t m_blockCap;
  uint16_t* m_symbols = nullptr;  // byte, 256 + window length - mW, 512 + old length - mO
  uint16_t* m_dists = nullptr;    // distance - 1 of each window copy
  int32_t* m_offsets = nullptr;   // offset of each old-data copy
  uint32_t m_count = 0, m_dist = 0, m_offset = 0;
  int32_t m_copies = 0, m_mark = 0;
  uint32_t m_litLenFreq[CMP_DELTA_SYMBOLS];
  uint32_t m_distWindowFreq[CMP_DIST_CODES];
  uint32_t m_distDeltaFreq[CMP_OFFSET_CODES];
  bool m_delta = false;
  bool m_stop = false;  // the writer overflowed: the result will be stored

  // Delta state, as the decoder will see it.
  int64_t m_P = 0;
  int64_t m_Q = 0;
};

void Encoder::IndexOld() {
  std::memset(m_oldHead, kNoPositionByte, sizeof(int32_t) << kOldHashBits);
  if (m_oldN < kMinOld) return;
  uint32_t sum = Sum6(m_old);
  for (uint32_t p = 0;; ++p) {
    const uint32_t h = sum & kOldHashMask;
    m_oldLink[p] = m_oldHead[h];
    m_oldHead[h] = int32_t(p);
    if (p + kMinOld >= m_oldN) break;
    sum += kByteHashTable[m_old[p + kMinOld]] - kByteHashTable[m_old[p]];
  }
}

// One walk down a hash chain of the window. Two walks can advance in turn, so
// that the chain loads of the two run side by side.
struct WindowWalk {
  const uint8_t* src = nullptr;
  const uint16_t* link = nullptr;
  const uint8_t* cur = nullptr;
  uint32_t pos = 0;
  uint32_t first3 = 0;
  unsigned limit = 0;
  int64_t oldest = 0;
  int32_t cand = 0;
  unsigned best = 0;
  uint32_t bestDist1 = 0;
  unsigned count = 0;
  // The 4 bytes that end at the best length (or the first 3 while there is no
  // match yet), and where they start: a candidate can only be longer if its
  // bytes there are the same.
  unsigned tailAt = 0;
  uint32_t tailMask = 0xFFFFFF;
  uint32_t tail = 0;

  // False when there is nothing to search.
  bool Start(const uint8_t* source, uint32_t sourceBytes, const uint16_t* links, uint32_t at,
             int32_t head) {
    const uint32_t avail = sourceBytes - at;
    if (avail < kMinWindow) return false;
    src = source;
    link = links;
    pos = at;
    cur = source + at;
    first3 = cur[0] | (cur[1] << 8) | (cur[2] << 16);
    tail = first3;
    limit = std::min<uint32_t>(avail, kMaxWindow);
    oldest = int64_t(at) - CMP_WINDOW;
    cand = head;
    return cand >= oldest;
  }

  // Looks at one candidate; false when the walk is over.
  bool Step() {
    const uint8_t* const c = src + cand;
    // The bytes up to the best length first: they rule out most candidates.
    // (c is before cur and best is below limit, so the 4-byte loads stay inside
    // the source.)
    if ((CmpLoad32(c + tailAt) & tailMask) == tail && (CmpLoad32(c) & 0xFFFFFF) == first3) {
      const unsigned length = kMinWindow + MatchLength(c + 3, cur + 3, limit - 3);
      if (length > best) {
        best = length;
        bestDist1 = pos - uint32_t(cand) - 1;
        if (best >= limit) return false;
        tailAt = best - 3;
        tailMask = 0xFFFFFFFF;
        tail = CmpLoad32(cur + tailAt);
      }
    }
    // Cut after 256 candidates, or after 64, 128 or 192 once a good match is found.
    if (!(++count & 63) && (count == kMaxChain || best >= kGoodWindow)) return false;
    // The oldest position's link may already belong to the position a window
    // later (pos itself, in a paired search), but any step from it leads out
    // of the window as well.
    cand -= int32_t(link[cand & kHashMask]);
    return cand >= oldest;
  }
};

// The longest match at pos, or 0 when it is no longer than floor. A floor
// below the good length leaves the walk as it would be without one (every cut
// happens at the same candidate), while the bytes at the floor rule out more
// candidates early.
unsigned Encoder::FindMatch(uint32_t pos, unsigned floor, uint32_t* dist1) const {
  WindowWalk w;
  if (!w.Start(m_src, m_n, m_link, pos, pos + kMinWindow <= m_n ? m_head[Hash3(m_src + pos)] : 0))
    return 0;
  if (floor >= w.limit) return 0;
  if (floor >= kMinWindow) {
    w.best = floor;
    w.tailAt = floor - 3;
    w.tailMask = 0xFFFFFFFF;
    w.tail = CmpLoad32(w.cur + w.tailAt);
  }
  while (w.Step()) {
  }
  if (w.best <= floor) return 0;
  *dist1 = w.bestDist1;
  return w.best;
}

// The searches at pos and pos + 1 together, for when both are sure to be made.
// pos is inserted first (as it would be between the two searches); its own
// search then skips it.
void Encoder::FindMatchPair(uint32_t pos, WindowMatch* first, WindowMatch* second) {
  Insert(pos);
  WindowWalk a, b;
  bool runA = false, runB = false;
  if (pos + kMinWindow <= m_n) {
    int32_t head = m_head[Hash3(m_src + pos)];
    if (head == int32_t(pos)) head -= int32_t(m_link[pos & kHashMask]);
    runA = a.Start(m_src, m_n, m_link, pos, head);
  }
  if (pos + 1 + kMinWindow <= m_n)
    runB = b.Start(m_src, m_n, m_link, pos + 1, m_head[Hash3(m_src + pos + 1)]);
  while (runA && runB) {
    runA = a.Step();
    runB = b.Step();
  }
  while (runA) runA = a.Step();
  while (runB) runB = b.Step();
  *first = {a.best, a.bestDist1};
  *second = {b.best, b.bestDist1};
}

unsigned Encoder::FindOldMatch(uint32_t pos, uint32_t* start) const {
  const uint32_t avail = m_n - pos;
  if (avail < kMinOld) return 0;
  const unsigned limit = std::min<uint32_t>(avail, kMaxOld);
  const uint8_t* const cur = m_src + pos;
  unsigned best = 0;
  unsigned count = 0;
  for (int32_t cand = m_oldHead[Sum6(cur) & kOldHashMask]; cand >= 0; cand = m_oldLink[cand]) {
    const unsigned candLimit = std::min<uint32_t>(limit, m_oldN - uint32_t(cand));
    const uint8_t* const c = m_old + cand;
    // A candidate with no room beyond the best length cannot be longer.
    if (candLimit > best && c[best] == cur[best] && std::memcmp(c, cur, kMinOld) == 0) {
      const unsigned length =
          kMinOld + MatchLength(c + kMinOld, cur + kMinOld, candLimit - kMinOld);
      // Offsets must stay within 31 bits (P may still move by one byte).
      const int64_t offset = int64_t(cand) - m_P;
      if (length > best && offset < 0x7FFFFFFE && offset > -0x7FFFFFFE) {
        best = length;
        *start = uint32_t(cand);
        if (best >= limit) break;
      }
    }
    ++count;
    if (count == kMaxChain || ((count & 63) == 0 && best >= kGoodOld)) break;
  }
  return best;
}

void Encoder::EmitLiteral(uint8_t byte) {
  m_symbols[m_count++] = byte;
  ++m_litLenFreq[byte];
  ++m_P;
  AfterSymbol();
}

void Encoder::EmitWindow(unsigned length, uint32_t dist1) {
  const unsigned v = length - kMinWindow;
  m_symbols[m_count++] = uint16_t(256 + v);
  m_dists[m_dist++] = uint16_t(dist1);
  ++m_litLenFreq[CMP_LITERALS + kCodes.length[v]];
  ++m_distWindowFreq[DistCode(dist1)];
  ++m_copies;
  m_P += length;
  AfterSymbol();
}

void Encoder::EmitOld(unsigned length, uint32_t start) {
  const unsigned v = length - kMinOld;
  const int64_t G = start;
  const int64_t offset = G - m_P;
  m_symbols[m_count++] = uint16_t(512 + v);
  m_offsets[m_offset++] = int32_t(offset);
  ++m_litLenFreq[CMP_PLAIN_SYMBOLS + kCodes.length[v]];
  ++m_distDeltaFreq[MakeOffsetCode(offset).code];
  ++m_copies;
  const int64_t jump = G >= m_Q ? G - m_Q : m_Q - G;
  m_P = jump <= kMinOld + 255 ? G + length : m_P + length;
  m_Q = G;
  AfterSymbol();
}

// At each multiple of 4096 symbols: a full block is flushed, and so is one
// whose copies grow dense (2 * copies - the count at the last check > 5119).
void Encoder::AfterSymbol() {
  if (m_count % CMP_BLOCK_UNIT) return;
  if (m_count == CMP_BLOCK_MAX || 2 * m_copies - m_mark > 5119)
    FlushBlock();
  else
    m_mark = m_copies;
}

void Encoder::FlushBlock() {
  if (!m_count) return;
  CmpHuffCode a[CMP_DELTA_SYMBOLS], b[CMP_DIST_CODES], c[CMP_OFFSET_CODES];
  CmpBitWriter& w = m_writer;
  CmpHuffBuildAndWrite(a, m_delta ? CMP_DELTA_SYMBOLS : CMP_PLAIN_SYMBOLS, m_litLenFreq, &w);
  CmpHuffBuildAndWrite(b, CMP_DIST_CODES, m_distWindowFreq, &w);
  if (m_delta) CmpHuffBuildAndWrite(c, CMP_OFFSET_CODES, m_distDeltaFreq, &w);
  const uint32_t k = (m_count + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1;
  ASSERTMSG(k < 0x10, "totalCode < 0x10");
  w.Write(k, 4);
  uint32_t dist = 0, offset = 0;
  for (uint32_t i = 0; i < m_count; ++i) {
    const unsigned s = m_symbols[i];
    if (s < CMP_LITERALS) {
      w.Put(a[s].code, a[s].bits);
    } else if (s < 512) {
      const unsigned v = s - 256, code = kCodes.length[v];
      PutCode(w, a[CMP_LITERALS + code], v - kCmpLengthBase[code], kCmpLengthExtra[code]);
      const uint32_t d1 = m_dists[dist++];
      const unsigned dc = DistCode(d1);
      PutCode(w, b[dc], d1 - CmpClassBase(dc), CmpClassExtra(dc));
    } else {
      const unsigned v = s - 512, code = kCodes.length[v];
      PutCode(w, a[CMP_PLAIN_SYMBOLS + code], v - kCmpLengthBase[code], kCmpLengthExtra[code]);
      const OffsetCode oc = MakeOffsetCode(m_offsets[offset++]);
      PutCode(w, c[oc.code], oc.extra, oc.extraBits);
    }
  }
  ClearBlock();
  if (w.Overflowed()) m_stop = true;
}

template <bool DELTA>
void Encoder::Run() {
  m_delta = DELTA;
  if (DELTA) IndexOld();
  // The pending match starts one byte back; its kind and where it copies from.
  unsigned pendingLength = 0;
  bool pendingOld = false;
  uint32_t pendingFrom = 0;  // distance - 1, or the old-data start
  uint32_t pos = 0;
  // Without a pending match the search at pos + 1 is sure to follow the one at
  // pos, so the two run together and the second result waits here.
  WindowMatch next{0, 0};
  bool haveNext = false;
  while (pos < m_n && !m_stop) {
    WindowMatch window;
    bool inserted = false;
    if (haveNext) {
      window = next;
      haveNext = false;
    } else if (!pendingLength && pos + 1 < m_n) {
      FindMatchPair(pos, &window, &next);
      haveNext = inserted = true;
    } else {
      // With a match pending, a window match no longer than it is never used.
      window.dist1 = 0;
      window.length = FindMatch(pos, std::min(pendingLength, kGoodWindow - 1), &window.dist1);
    }
    const unsigned windowLength = window.length;
    const uint32_t dist1 = window.dist1;
    uint32_t start = 0;
    const unsigned oldLength = DELTA ? FindOldMatch(pos, &start) : 0;
    if (pendingLength && pendingLength >= windowLength && pendingLength >= oldLength) {
      if (pendingOld)
        EmitOld(pendingLength, pendingFrom);
      else
        EmitWindow(pendingLength, pendingFrom);
      const uint32_t end = pos - 1 + pendingLength;
      for (; pos < end; ++pos) Insert(pos);
      pendingLength = 0;
      continue;
    }
    if (pendingLength) EmitLiteral(m_src[pos - 1]);
    if (windowLength || oldLength) {
      // The longer match waits one byte; the window wins a tie.
      pendingOld = oldLength > windowLength;
      pendingLength = pendingOld ? oldLength : windowLength;
      pendingFrom = pendingOld ? start : dist1;
    } else {
      EmitLiteral(m_src[pos]);
    }
    if (!inserted) Insert(pos);
    ++pos;
  }
  FlushBlock();
}

}  // namespace

void CmpDictEncode(CmpBitWriter& writer, const uint8_t* source, uint32_t sourceBytes) {
  writer.Write(kMinWindow - 1, 4);
  if (!sourceBytes) return;
  Encoder(writer, source, sourceBytes, nullptr, 0).Run<false>();
}

void CmpDictEncodeDelta(CmpBitWriter& writer, const uint8_t* source, uint32_t sourceBytes,
                        const uint8_t* oldSource, uint32_t oldBytes) {
  ASSERT(oldSource);
  writer.Write(kMinWindow - 1, 4);
  writer.Write(kMinOld - 1, 4);
  if (!sourceBytes) return;
  Encoder(writer, source, sourceBytes, oldSource, oldBytes).Run<true>();
}
