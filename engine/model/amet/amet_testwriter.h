// Writes "AMET" effects files for tests and fuzz seeds: every section laid out
// after the header, wide strings unaligned, and the position of every offset
// word the reader follows recorded, so tests can break each in turn.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Turns a plain description of an effects file into its bytes. Build reserves a zeroed header,
// then appends the sections in order, so a count or offset word is always filled in after its
// place exists. Tables of offset words are reserved whole before the data they point to, which
// keeps them contiguous. Each offset is stored relative to its own position, and that position is
// recorded for the caller.
struct AmetTestLayer {
  uint32_t op = 0;    // stored op
  uint32_t type = 2;  // 0 colour, 1 texture, 2 none
  uint32_t index = 0;
  uint32_t flags = 0;  // stored flags
  int32_t source = 0;
};
struct AmetTestConst {
  uint32_t name = 0;
  uint32_t kind = 3;
  uint32_t value = 0;
};
struct AmetTestEntry {
  uint32_t replacementId = 0;                           // file-id tables
  std::u16string replacementName;                       // path tables ("" no entry)
  std::vector<std::pair<uint32_t, uint32_t>> textures;  // (kind, index)
  std::vector<AmetTestConst> consts;
};
struct AmetTestEffect {
  uint32_t key = 0;
  uint32_t flags = 0;
  std::vector<AmetTestLayer> layers;
  std::vector<AmetTestEntry> entries;  // one per name (missing ones are empty)
};
struct AmetTestFile {
  // Picks which lists are written: nameIds, texIds and replacementId when true, otherwise names,
  // texNames and replacementName. The other set is ignored.
  bool ids = true;
  std::vector<uint32_t> nameIds;
  std::vector<std::u16string> names;
  // Written in the order given; Build does not sort them.
  std::vector<AmetTestEffect> effects;  // ascending keys
  std::vector<std::string> constNames;
  std::vector<uint32_t> texIds;
  std::vector<std::u16string> texNames;
  std::vector<uint32_t> colors;
  std::vector<std::array<uint32_t, 4>> values;
};

class CAmetTestWriter {
 public:
  // offsets (may be null) receives the position of every offset word read.
  static std::string Write(const AmetTestFile& f, std::vector<uint32_t>* offsets = nullptr) {
    CAmetTestWriter w;
    w.Build(f);
    // Replaces what the caller's vector held.
    if (offsets) *offsets = w.m_offsets;
    return w.m_b;
  }

 private:
  uint32_t Pos() const { return uint32_t(m_b.size()); }
  // Returns a position, not a pointer, because later appends may move the buffer.
  uint32_t Put(uint32_t v) {
    const uint32_t at = Pos();
    m_b.append(reinterpret_cast<const char*>(&v), 4);
    return at;
  }
  // The four bytes must already exist. The copy also works at the odd positions that narrow
  // strings can leave.
  void Set(uint32_t at, uint32_t v) { memcpy(&m_b[at], &v, 4); }
  // The offset word at `at` names the current end.
  void Here(uint32_t at) {
    // Example: the word at 20, filled while the buffer is 76 bytes long, stores 56.
    Set(at, Pos() - at);
    m_offsets.push_back(at);
  }
  // Low byte first, then a two-byte terminator, so two characters take 6 bytes.
  void Wide(const std::u16string& s) {
    for (char16_t c : s) {
      m_b += char(c & 0xFF);
      m_b += char(c >> 8);
    }
    m_b += std::string(2, '\0');
  }
  uint32_t NameCount(const AmetTestFile& f) const {
    return uint32_t(f.ids ? f.nameIds.size() : f.names.size());
  }

  void Build(const AmetTestFile& f) {
    // Set never grows the buffer, so the whole header must exist first.
    m_b.assign(76, '\0');
    const uint32_t n = uint32_t(f.effects.size()), m = NameCount(f);
    Set(0, 0x54454d41);
    Set(4, 1);
    Set(12, f.ids ? 1 : 0);
    Set(16, n);
    Set(32, m);
    Set(52, uint32_t(f.ids ? f.texIds.size() : f.texNames.size()));
    Set(60, uint32_t(f.colors.size()));
    Here(20);
    for (const AmetTestEffect& e : f.effects) Put(e.key);
    Here(28);
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < n; ++i) slots.push_back(Put(0));
    for (uint32_t i = 0; i < n; ++i) {
      const AmetTestEffect& e = f.effects[i];
      Here(slots[i]);
      Put(e.flags);
      Put(uint32_t(e.layers.size()));
      uint32_t arrays[5];
      // All five words come before the first array. With two layers the arrays start 28 and 36
      // bytes into the record, so the first two words, at 8 and 12, store 20 and 24.
      for (uint32_t& a : arrays) a = Put(0);
      Here(arrays[0]);
      for (const AmetTestLayer& l : e.layers) Put(l.op);
      Here(arrays[1]);
      for (const AmetTestLayer& l : e.layers) Put(l.type);
      Here(arrays[2]);
      for (const AmetTestLayer& l : e.layers) Put(l.index);
      Here(arrays[3]);
      for (const AmetTestLayer& l : e.layers) Put(l.flags);
      Here(arrays[4]);
      for (const AmetTestLayer& l : e.layers) Put(uint32_t(l.source));
    }
    Here(36);
    if (f.ids) {
      for (uint32_t id : f.nameIds) Put(id);
    } else {
      std::vector<uint32_t> nameSlots;
      for (uint32_t i = 0; i < m; ++i) nameSlots.push_back(Put(0));
      for (uint32_t i = 0; i < m; ++i) {
        Here(nameSlots[i]);
        Wide(f.names[i]);
      }
    }
    Here(40);
    std::vector<uint32_t> blockSlots;
    for (uint32_t i = 0; i < n; ++i) blockSlots.push_back(Put(0));
    for (uint32_t i = 0; i < n; ++i) {
      Here(blockSlots[i]);
      const uint32_t block = Pos();
      // One zeroed 32-byte record per name, reserved together so that strings and arrays land
      // behind the block.
      m_b.append(size_t(m) * 32, '\0');
      for (uint32_t k = 0; k < m; ++k) {
        if (k >= f.effects[i].entries.size()) continue;
        const AmetTestEntry& e = f.effects[i].entries[k];
        const uint32_t at = block + 32 * k;
        if (f.ids) {
          // The record stays all zero and none of its offset words are recorded, even if textures
          // or constants were given.
          if (!e.replacementId) continue;
          Set(at, e.replacementId);
        } else {
          if (e.replacementName.empty()) continue;
          Here(at);
          Wide(e.replacementName);
        }
        Set(at + 4, uint32_t(e.textures.size()));
        Set(at + 16, uint32_t(e.consts.size()));
        // Recorded even when the count is 0; the offset then names wherever the next data goes.
        Here(at + 8);
        for (const auto& t : e.textures) Put(t.first);
        Here(at + 12);
        for (const auto& t : e.textures) Put(t.second);
        Here(at + 20);
        for (const AmetTestConst& c : e.consts) Put(c.name);
        Here(at + 24);
        for (const AmetTestConst& c : e.consts) Put(c.kind);
        Here(at + 28);
        for (const AmetTestConst& c : e.consts) Put(c.value);
      }
    }
    Here(48);
    std::vector<uint32_t> constSlots;
    for (size_t i = 0; i < f.constNames.size(); ++i) constSlots.push_back(Put(0));
    for (size_t i = 0; i < f.constNames.size(); ++i) {
      Here(constSlots[i]);
      m_b += f.constNames[i];
      m_b += '\0';
    }
    Here(56);
    if (f.ids) {
      for (uint32_t id : f.texIds) Put(id);
    } else {
      std::vector<uint32_t> texSlots;
      for (size_t i = 0; i < f.texNames.size(); ++i) texSlots.push_back(Put(0));
      for (size_t i = 0; i < f.texNames.size(); ++i) {
        Here(texSlots[i]);
        Wide(f.texNames[i]);
      }
    }
    Here(64);
    for (uint32_t c : f.colors) Put(c);
    Here(72);
    for (const auto& v : f.values)
      for (uint32_t w : v) Put(w);
    // Must come last, once the size is final: a description with empty lists gives 76 bytes and
    // stores 75.
    Set(8, Pos() - 1);  // the length word: below the byte count
  }

  std::string m_b;
  // In the order filled, not ascending: the effects' words come before header word 36.
  std::vector<uint32_t> m_offsets;
};
