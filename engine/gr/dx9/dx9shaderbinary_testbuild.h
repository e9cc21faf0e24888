// Tests and fuzz seeds: builds "DX9S" blocks from a description, records
// unaligned (one pad byte after the root), and lists where every offset,
// count, tag, name terminator, index, program kind, coordinate word and state
// block word count lies, for the mutation test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/gr/dx9/dx9shaderbinary.h"
#include "engine/gr/dx9/dx9shadercache.h"

namespace dx9sb {

// Build puts the sampler words straight after the record's three fixed words, so their offset
// comes out as 4. The default single word gives a record of 16 bytes.
struct Texture {
  uint32_t layer = 0;
  std::vector<uint32_t> sampler = {0};  // a sampler state block
};
struct Program {
  std::vector<uint32_t> tokens;
  std::vector<std::pair<std::string, uint32_t>> constants;  // name, register word
};
// A marker in the description, not a value that reaches the bytes: with two programs, indices 0
// and 1 name them and Build writes 2, one past the last.
constexpr uint32_t kGenerated = 0xFFFFFFFFu;  // the vertex index becomes the program count
struct Pass {
  std::vector<uint32_t> render = {0, 0};  // a render state block
  std::vector<uint32_t> textures;         // texture record indices
  uint32_t pixel = 0, vertex = kGenerated;
  // Build writes one count for both arrays and takes it from coords.
  std::vector<uint32_t> coords, sources;  // equal lengths
  uint32_t colorWord = 0, flags = 0;
};
struct Technique {
  std::string name;
  uint16_t psMin = 0, vsMin = 0;
  std::vector<Pass> passes;
};

// Record sizes, layers, colour words, flags and version minimums have no kind here, so Build
// leaves them out of the list.
enum class Field { Offset, Count, Tag, Terminator, Index, ProgramKind, Coord, WordCount };
struct FieldAt {
  size_t at;
  Field kind;
};

// Positions in fields are byte indices from the start of bytes, so a word can be changed without
// following any offset to it.
struct Built {
  std::vector<uint8_t> bytes;
  std::vector<FieldAt> fields;
};

// Grows the block from front to back and patches words already written. Positions are passed as
// indices because a pointer into m_b would dangle when the vector grows.
class Writer {
 public:
  size_t Here() const { return m_b.size(); }
  size_t Put(uint32_t v) {
    size_t at = m_b.size();
    m_b.resize(at + 4);
    // The position need not be a multiple of 4, so the word is copied as bytes, in the host's byte
    // order.
    memcpy(m_b.data() + at, &v, 4);
    return at;
  }
  void Put16(uint16_t v) {
    size_t at = m_b.size();
    m_b.resize(at + 2);
    memcpy(m_b.data() + at, &v, 2);
  }
  void Byte(uint8_t v) { m_b.push_back(v); }
  // The four bytes must already have been written; the position is not checked and nothing is
  // appended.
  void Set(size_t at, uint32_t v) { memcpy(m_b.data() + at, &v, 4); }
  // A self-relative offset at `at` to here.
  void LinkHere(size_t at) { Set(at, uint32_t(Here() - at)); }
  // For an offset, the caller passes 0 and keeps the returned position, to be linked when the
  // target's place is known.
  size_t Mark(Field kind, uint32_t v) {
    size_t at = Put(v);
    fields.push_back({at, kind});
    return at;
  }
  // A name at the offset word `at`.
  void Name(size_t at, const std::string& s) {
    LinkHere(at);
    for (char ch : s) Byte(uint8_t(ch));
    // Noted before the zero goes in, so that Here() is the terminator's own position and not the
    // byte after it.
    fields.push_back({Here(), Field::Terminator});
    Byte(0);
  }
  std::vector<uint8_t>& bytes() { return m_b; }
  std::vector<FieldAt> fields;

 private:
  std::vector<uint8_t> m_b;
};

struct Block {
  std::vector<Texture> textures;
  std::vector<Program> programs;
  std::vector<Technique> techniques;

  // Writes header, textures, programs and techniques in that order, so each target lies after its
  // offset word and the unsigned distance does not wrap. Indices are written as described, without
  // a range check.
  Built Build() const {
    Writer w;
    w.fields.push_back({w.Put(IDx9::kDx9sTag), Field::Tag});
    w.Put(0);  // size
    w.Mark(Field::Count, uint32_t(textures.size()));
    size_t texArray = w.Mark(Field::Offset, 0);
    w.Mark(Field::Count, uint32_t(programs.size()));
    size_t progArray = w.Mark(Field::Offset, 0);
    w.Mark(Field::Count, uint32_t(techniques.size()));
    size_t techArray = w.Mark(Field::Offset, 0);
    // The eight header words fill bytes 0 to 31 and the pad is byte 32, so the texture array
    // starts at 33 and its offset word, at 12, holds 21.
    w.Byte(0xAB);  // every record after this is unaligned
    // Texture records.
    w.LinkHere(texArray);
    std::vector<size_t> slots;
    // The offset words must lie side by side, so all are reserved before the first record; slots
    // remembers where each one is.
    for (size_t i = 0; i < textures.size(); ++i) slots.push_back(w.Mark(Field::Offset, 0));
    for (size_t i = 0; i < textures.size(); ++i) {
      w.LinkHere(slots[i]);
      w.Put(textures[i].layer);
      w.Mark(Field::WordCount, uint32_t(textures[i].sampler.size()));
      size_t at = w.Mark(Field::Offset, 0);
      w.LinkHere(at);
      for (uint32_t v : textures[i].sampler) w.Put(v);
    }
    // Programs.
    w.LinkHere(progArray);
    slots.clear();
    for (size_t i = 0; i < programs.size(); ++i) slots.push_back(w.Mark(Field::Offset, 0));
    for (size_t i = 0; i < programs.size(); ++i) {
      const Program& p = programs[i];
      w.LinkHere(slots[i]);
      size_t start = w.Here();
      w.fields.push_back({w.Put(IDx9::kShaderProgramTag), Field::Tag});
      size_t size = w.Put(0);
      w.Mark(Field::Count, uint32_t(p.tokens.size()));
      size_t tokens = w.Mark(Field::Offset, 0);
      w.Mark(Field::Count, uint32_t(p.constants.size()));
      size_t regs = w.Mark(Field::Offset, 0);
      size_t names = w.Mark(Field::Offset, 0);
      w.LinkHere(tokens);
      // Only the first token is listed, since its upper half tells a pixel program from a vertex
      // program. An empty token list gives no such field.
      for (size_t k = 0; k < p.tokens.size(); ++k) {
        size_t at = w.Put(p.tokens[k]);
        if (k == 0) w.fields.push_back({at, Field::ProgramKind});
      }
      w.LinkHere(regs);
      for (const auto& c : p.constants) w.Mark(Field::Index, c.second);
      w.LinkHere(names);
      std::vector<size_t> nameSlots;
      for (size_t k = 0; k < p.constants.size(); ++k) nameSlots.push_back(w.Mark(Field::Offset, 0));
      for (size_t k = 0; k < p.constants.size(); ++k) w.Name(nameSlots[k], p.constants[k].first);
      // The size leaves out the tag and the size word itself, hence the 8: a record of 88 bytes
      // stores 80.
      w.Set(size, uint32_t(w.Here() - start - 8));
    }
    // Techniques.
    w.LinkHere(techArray);
    slots.clear();
    for (size_t i = 0; i < techniques.size(); ++i) slots.push_back(w.Mark(Field::Offset, 0));
    for (size_t i = 0; i < techniques.size(); ++i) {
      const Technique& t = techniques[i];
      w.LinkHere(slots[i]);
      size_t start = w.Here();
      w.fields.push_back({w.Put(IDx9::kTechniqueTag), Field::Tag});
      size_t size = w.Put(0);
      size_t name = w.Mark(Field::Offset, 0);
      w.Put(0);
      w.Mark(Field::Count, uint32_t(t.passes.size()));
      size_t passArray = w.Mark(Field::Offset, 0);
      w.Put16(t.psMin);
      w.Put16(t.vsMin);
      // The name comes before the pass array and shifts it by its length plus one, so the passes
      // can land on any alignment.
      w.Name(name, t.name);
      w.LinkHere(passArray);
      std::vector<size_t> passSlots;
      for (size_t k = 0; k < t.passes.size(); ++k) passSlots.push_back(w.Mark(Field::Offset, 0));
      for (size_t k = 0; k < t.passes.size(); ++k) {
        const Pass& p = t.passes[k];
        w.LinkHere(passSlots[k]);
        size_t passStart = w.Here();
        w.fields.push_back({w.Put(IDx9::kPassTag), Field::Tag});
        size_t passSize = w.Put(0);
        w.Mark(Field::WordCount, uint32_t(p.render.size()));
        size_t render = w.Mark(Field::Offset, 0);
        w.Mark(Field::Count, uint32_t(p.textures.size()));
        size_t tex = w.Mark(Field::Offset, 0);
        w.Mark(Field::Index, p.pixel);
        w.Mark(Field::Index, p.vertex == kGenerated ? uint32_t(programs.size()) : p.vertex);
        w.Mark(Field::Count, uint32_t(p.coords.size()));
        size_t coords = w.Mark(Field::Offset, 0);
        size_t sources = w.Mark(Field::Offset, 0);
        w.Put(p.colorWord);
        w.Put(p.flags);
        w.LinkHere(render);
        for (uint32_t v : p.render) w.Put(v);
        w.LinkHere(tex);
        for (uint32_t v : p.textures) w.Mark(Field::Index, v);
        w.LinkHere(coords);
        for (uint32_t v : p.coords) w.Mark(Field::Coord, v);
        w.LinkHere(sources);
        for (uint32_t v : p.sources) w.Mark(Field::Index, v);
        w.Set(passSize, uint32_t(w.Here() - passStart - 8));
      }
      // The passes lie inside the technique record, so its size is known only after the last of
      // them.
      w.Set(size, uint32_t(w.Here() - start - 8));
    }
    // Counted like the record sizes, without the first two words: a block with no records is 33
    // bytes long and stores 25.
    w.Set(4, uint32_t(w.Here() - 8));
    return {std::move(w.bytes()), std::move(w.fields)};
  }
};

// vs_1_1: dcl_position v0; m4x4 oPos, v0, c0 (reads "grWorldViewProj").
inline Program VertexProgram() {
  // Becomes an 88-byte record: 28 bytes of header, 36 of tokens, one register word, one name
  // offset and 16 bytes of name. The register word holds 4 in its upper half, for the four
  // registers m4x4 reads, and register 0 in its lower half.
  return {{0xFFFE0101, 31, 0x80000000, 0x900F0000, 20, 0xC00F0000, 0x90E40000, 0xA0E40000,
           0xFFFF},
          {{"grWorldViewProj", 4u << 16}}};
}

}  // namespace dx9sb
