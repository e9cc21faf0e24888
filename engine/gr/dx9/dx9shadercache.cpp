// The vertex shader cache: shader entries by key (program id, or state word,
// FVF code and coordinate words), generated on a miss and simplified until the
// device takes them; shader programs shared by content with reference counts
// and ids reused from a free stack.
#include "engine/gr/dx9/dx9shadercache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/grcallback.h"
#include "platform/d3d9/d3d9.h"

using IDx9::DxShaderConst;
using IDx9::DxShaderConstList;

namespace {

// The key of a vertex shader entry.
struct VsKey {
  // For an entry made from a program, only programId is set and the rest keeps its defaults, so
  // one program has one entry whatever the state word or format of the draw.
  uint32_t programId = IDx9::kNoProgram, stateWord = 0, fvf = 0, texGenCount = 0;
  uint32_t texGen[8] = {};
  uint32_t GetHash() const {
    uint32_t h = programId ^ stateWord ^ fvf;
    // XOR ignores order, so coordinate words {1, 2} and {2, 1} share a hash; operator== compares
    // them in order and keeps the entries apart.
    for (uint32_t i = 0; i < texGenCount; ++i) h ^= texGen[i];
    return h;
  }
  bool operator==(const VsKey& o) const {
    return programId == o.programId && stateWord == o.stateWord && fvf == o.fvf &&
           texGenCount == o.texGenCount &&
           std::equal(texGen, texGen + texGenCount, o.texGen);
  }
};

// Deriving from the key lets the entry be its own key in the table. The key fields must not change
// while it is linked, which is why a simplified state goes to finalState and not to stateWord.
struct VsEntry : VsKey {
  THashLink<VsEntry> m_link;
  DxShaderConstList constants;
  IDirect3DVertexShader9* shader = nullptr;
  uint32_t finalState = 0;  // the state word the shader was made from
};

// A program record read into its parts.
struct Program {
  std::vector<uint8_t> record;
  std::vector<uint32_t> tokens, registers;
  std::vector<std::string> names;
};

// The destructor releases the pixel shader but does not touch the entries in shaders; those must
// be destroyed through the cache before this is deleted.
struct ProgramEntry {
  THashLink<ProgramEntry> m_link;
  uint32_t refCount = 0, id = 0;
  bool isPixelShader = false;
  Program program;
  bool constantsBuilt = false;
  DxShaderConstList constants;  // pixel programs
  IDirect3DPixelShader9* pixelShader = nullptr;  // pixel programs: made on first use
  bool pixelTried = false;
  ~ProgramEntry() {
    if (pixelShader) pixelShader->Release();
  }
  std::vector<VsEntry*> shaders;  // vertex programs: the entries made from it
};

uint32_t Word(const uint8_t* p, uint32_t at) {
  uint32_t v;
  // Records can start at any byte, so the word is copied out instead of being read through a
  // uint32_t pointer.
  memcpy(&v, p + at, 4);
  return v;
}

// Reads a record of `bytes` bytes; false when a count or offset leaves it.
bool Parse(const void* data, uint32_t bytes, Program* out) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || bytes < 28 || Word(p, 0) != IDx9::kShaderProgramTag) return false;
  // Added in 64 bits, since a stored size near 0xFFFFFFFF would wrap to a small total in 32 bits
  // and pass the next test.
  uint64_t total = uint64_t(Word(p, 4)) + 8;
  if (total < 28 || total > bytes) return false;
  // A run of `count` words at the offset stored at `at` (counted from there).
  auto run = [&](uint32_t at, uint64_t count, uint64_t* start) {
    uint64_t s = uint64_t(at) + Word(p, at);
    *start = s;
    // Testing s first keeps total - s from going below zero, and dividing avoids overflow in count
    // * 4. With total 88, an offset of 16 stored at 12 gives s = 28 and room for 15 words, so 9
    // tokens fit.
    return s <= total && count <= (total - s) / 4;
  };
  uint32_t tokenCount = Word(p, 8), constCount = Word(p, 16);
  uint64_t tokens = 0, regs = 0, names = 0;
  // At least one token is required because the caller reads tokens[0] for the program kind. A
  // constant count of 0 is accepted, though its offsets must still lie within the record.
  if (!tokenCount || !run(12, tokenCount, &tokens) || !run(20, constCount, &regs) ||
      !run(24, constCount, &names))
    return false;
  out->record.assign(p, p + total);
  out->tokens.resize(tokenCount);
  memcpy(out->tokens.data(), p + tokens, size_t(tokenCount) * 4);
  out->registers.resize(constCount);
  if (constCount) memcpy(out->registers.data(), p + regs, size_t(constCount) * 4);
  out->names.clear();
  for (uint32_t i = 0; i < constCount; ++i) {
    uint64_t entry = names + uint64_t(i) * 4;
    // Each name offset counts from its own word, not from the start of the array: an entry at 68
    // holding 4 puts the name at 72. The run check above has already shown that the entry itself
    // can be read.
    uint64_t at = entry + Word(p, uint32_t(entry));
    if (at >= total) return false;
    // The search stops at the end of the record, so a name without a terminator is refused and not
    // read past the data.
    const uint8_t* end = static_cast<const uint8_t*>(memchr(p + at, 0, size_t(total - at)));
    if (!end) return false;
    out->names.emplace_back(reinterpret_cast<const char*>(p + at), size_t(end - (p + at)));
  }
  return true;
}

uint32_t ContentHash(const Program& pr) {
  uint32_t h = ByteHash(pr.tokens.data(), pr.tokens.size() * 4);
  h = ByteHashAppend(h, pr.registers.data(), pr.registers.size() * 4);
  // The terminator is hashed too, so the names "ab", "c" and "a", "bc" do not feed the same bytes
  // to the hash.
  for (const std::string& n : pr.names) h = ByteHashAppend(h, n.c_str(), n.size() + 1);
  return h;
}

// Decides whether two programs are shared; the hash only narrows the search. The raw record is not
// compared, so two records with a different layout but equal parts count as one program.
bool SameContent(const Program& a, const Program& b) {
  return a.tokens.size() == b.tokens.size() && a.registers.size() == b.registers.size() &&
         a.tokens == b.tokens && a.registers == b.registers && a.names == b.names;
}

}  // namespace

class IDx9::CShaderCache {
 public:
  // The device and the callback table are kept as plain pointers without taking a reference, so
  // both must outlive the cache.
  CShaderCache(IDirect3DDevice9* device, const IGrCallbackTable* callbacks, uint32_t registers)
      : m_device(device), m_callbacks(callbacks), m_registers(registers) {}
  IDirect3DDevice9* m_device;
  const IGrCallbackTable* m_callbacks;
  uint32_t m_registers;
  HASHTABLE_DECLARE(VsEntry, VsKey, m_link) m_shaders;
  HASH_DECLARE(ProgramEntry, m_link) m_pixelPrograms;
  HASH_DECLARE(ProgramEntry, m_link) m_vertexPrograms;
  // A slot is null exactly while its id waits in m_freeIds. The vector does not shrink, so ids in
  // use keep their index.
  std::vector<ProgramEntry*> m_shaderData;  // by program id
  std::vector<uint32_t> m_freeIds;
  // Kept between calls to reuse its memory; the next generation overwrites it, so the device must
  // be given the tokens before that.
  std::vector<uint32_t> m_scratch;  // the generator's tokens
  CVertexShaderGen m_gen;

  uint32_t m_destroyed = 0;

  // Does not take the entry out of its program's shaders list, so it must be called only when that
  // program is going away too or the list is not read again.
  void DestroyEntry(VsEntry* e) {
    ++m_destroyed;
    m_shaders.Remove(e);
    if (e->shader) e->shader->Release();
    delete e;
  }
  void Constants(const ProgramEntry* p, DxShaderConstList* list);
  void MakeGenerated(VsEntry* e, uint32_t boneMatrixCount);
};

// Rebuilds the list from the names and registers, which Parse made equally long. The result is
// ordered by id, and constants with equal ids keep the record's order.
void IDx9::CShaderCache::Constants(const ProgramEntry* p, DxShaderConstList* list) {
  list->clear();
  const Program& pr = p->program;
  for (size_t i = 0; i < pr.names.size(); ++i) {
    uint32_t reg = pr.registers[i];
    uint32_t id = IDxShaderGetConstantId(pr.names[i].c_str());
    uint32_t perDraw = 0;
    // Id 54 hands the name to the callback, whose answer is added on: 3 gives id 57. Without a
    // callback the constant is left out of the list.
    if (id == 54) {
      if (!m_callbacks || !m_callbacks->matConstRegister) continue;
      id = 54 + m_callbacks->matConstRegister(pr.names[i].c_str(), reg >> 16);
      perDraw = IDxDrawConstantSlot(pr.names[i].c_str());
    }
    list->push_back({id, reg, perDraw});
  }
  std::stable_sort(list->begin(), list->end(),
                   [](const DxShaderConst& a, const DxShaderConst& b) { return a.id < b.id; });
}

// Each failed try takes one thing away: a point light, then a directional light, then the haze
// setting is forced to 2. With two point lights, one directional light and another haze setting,
// that is up to five tries before the entry is left without a shader.
void IDx9::CShaderCache::MakeGenerated(VsEntry* e, uint32_t boneMatrixCount) {
  uint32_t state = e->stateWord;
  for (;;) {
    bool made = m_gen.Generate(e->fvf, state, e->texGenCount, e->texGen, boneMatrixCount,
                               &m_scratch, &e->constants);
    // A generator failure and a refusal by the device are handled alike; both lead to a simpler
    // state.
    if (made &&
        m_device->CreateVertexShader(m_scratch.data(), uint32_t(m_scratch.size()), &e->shader) >= 0 &&
        e->shader) {
      e->finalState = state;
      return;
    }
    // A failed try must leave no pointer behind, because DestroyEntry releases whatever is stored
    // here.
    e->shader = nullptr;
    LogMsgA(1, "Failed to create vertex shader, reducing complexity.\n");
    if (state & kVsPointLightMask) {
      state -= 1u << kVsPointLightShift;
    } else if (state & kVsDirLightMask) {
      state -= 1;
    } else if (((state & kVsHazeMask) >> kVsHazeShift) == 2) {
      // Nothing left to remove: the entry keeps no shader, and every draw of
      // this key skips its item. Said once, when the entry is made.
      LogMsgA(1, "No vertex shader for state %#x, format %#x: its draws are skipped.\n",
              e->stateWord, e->fvf);
      e->constants.clear();
      e->finalState = state;
      return;
    } else {
      // Reached with both light counts at zero. The bits above the low seven are kept, and haze 2
      // is what the branch above takes as the sign to stop.
      state = (state & ~0x7Fu) | 2u << kVsHazeShift;
    }
  }
}

IDx9::CShaderCache* IDxShaderCacheCreate(IDirect3DDevice9* device,
                                         const IGrCallbackTable* callbacks,
                                         uint32_t constantRegisters) {
  return new IDx9::CShaderCache(device, callbacks, constantRegisters);
}

IDirect3DDevice9* IDxShaderCacheDevice(const IDx9::CShaderCache* cache) {
  return cache->m_device;
}

void IDxShaderCacheDestroy(IDx9::CShaderCache* cache) {
  if (!cache) return;
  while (VsEntry* e = cache->m_shaders.Head()) cache->DestroyEntry(e);
  for (ProgramEntry* p : cache->m_shaderData) {
    if (!p) continue;
    p->m_link.Unlink();
    delete p;
  }
  delete cache;
}

// Each successful call adds one reference, also when it returns the id of an equal program, and
// needs its own IDxShaderCacheReleaseProgram. Rejected data returns kNoProgram and leaves the
// cache unchanged.
uint32_t IDxShaderCacheAddProgram(IDx9::CShaderCache* cache, const void* data, uint32_t bytes) {
  ASSERT(cache);
  Program pr;
  if (!Parse(data, bytes, &pr)) {
    LogMsgA(1, "Shader program rejected: its counts or offsets leave its %u bytes.\n", bytes);
    return IDx9::kNoProgram;
  }
  // Direct3D version tokens carry the kind in the upper half: 0xFFFE0101 gives 0xFFFE, a vertex
  // program, and 0xFFFF marks a pixel program.
  uint32_t kind = pr.tokens[0] >> 16;
  if (kind != 0xFFFF && kind != 0xFFFE) {
    LogMsgA(1, "Shader program rejected: version token %#x.\n", pr.tokens[0]);
    return IDx9::kNoProgram;
  }
  bool pixel = kind == 0xFFFF;
  auto& table = pixel ? cache->m_pixelPrograms : cache->m_vertexPrograms;
  // Taken before pr is moved into the new entry, as the same hash is needed again for table.Add.
  uint32_t hash = ContentHash(pr);
  for (ProgramEntry* p = table.FindFirst(hash); p; p = table.FindNext(p)) {
    if (SameContent(p->program, pr)) {
      ++p->refCount;
      return p->id;
    }
  }
  auto* p = new ProgramEntry;
  HashLinkInit(&p->m_link);
  p->refCount = 1;
  p->isPixelShader = pixel;
  p->program = std::move(pr);
  // The id freed last is used first: after releasing 1 and then 3, the next new program gets 3.
  if (!cache->m_freeIds.empty()) {
    p->id = cache->m_freeIds.back();
    cache->m_freeIds.pop_back();
  } else {
    p->id = uint32_t(cache->m_shaderData.size());
    cache->m_shaderData.push_back(nullptr);
  }
  cache->m_shaderData[p->id] = p;
  table.Add(p, hash);
  return p->id;
}

void IDxShaderCacheReleaseProgram(IDx9::CShaderCache* cache, uint32_t id) {
  ASSERT(cache && id < cache->m_shaderData.size() && cache->m_shaderData[id]);
  ProgramEntry* p = cache->m_shaderData[id];
  if (--p->refCount) return;
  // The entries are found by program id, and this id is about to be reused. One left in the table
  // would hand the old shader to the next program with that id.
  for (VsEntry* e : p->shaders) cache->DestroyEntry(e);
  p->m_link.Unlink();
  cache->m_shaderData[id] = nullptr;
  cache->m_freeIds.push_back(id);
  delete p;
}

IDirect3DPixelShader9* IDxShaderCacheGetPixelShader(IDx9::CShaderCache* cache, uint32_t id,
                                                    const DxShaderConstList** constants) {
  ASSERTMSG(id < cache->m_shaderData.size(), "pixelShaderId < m_shaderData.Count()");
  ProgramEntry* p = cache->m_shaderData[id];
  ASSERTMSG(p && p->id == id, "ptr->id == pixelShaderId");
  ASSERTMSG(p->isPixelShader, "ptr->isPixelShader");
  // A flag is used because an empty list is a valid result and would otherwise be rebuilt on each
  // call.
  if (!p->constantsBuilt) {
    cache->Constants(p, &p->constants);
    p->constantsBuilt = true;
  }
  // Points into the program entry, so it holds until the program's last reference is released. It
  // is set even if the device refuses the shader.
  if (constants) *constants = &p->constants;
  if (!p->pixelTried) {
    // Set before the attempt, so a refused program is not sent to the device again and later calls
    // return null without another log line.
    p->pixelTried = true;
    const Program& pr = p->program;
    if (cache->m_device->CreatePixelShader(pr.tokens.data(), uint32_t(pr.tokens.size()),
                                           &p->pixelShader) < 0) {
      p->pixelShader = nullptr;
      LogMsgA(1, "Pixel program %u was refused by the device.\n", id);
    }
  }
  return p->pixelShader;
}

// Returns null when no shader could be made; that result is cached like any other, so the work and
// its log lines are not repeated for the key. The constants pointer lasts as long as the entry
// does.
IDirect3DVertexShader9* IDxShaderCacheGetVertexShader(IDx9::CShaderCache* cache,
                                                      const DxShaderConstList** constants,
                                                      uint32_t programId, uint32_t stateWord,
                                                      uint32_t fvf, uint32_t coordCount,
                                                      const uint32_t* coords,
                                                      uint32_t boneMatrixCount) {
  ASSERT(cache);
  VsKey key;
  key.programId = programId;
  // State word, format and coordinates enter the key only for generated shaders; with a program id
  // these arguments are ignored.
  if (programId == IDx9::kNoProgram) {
    ASSERTMSG(coordCount < 8, "texGenCount < arrsize(key.texGen)");
    key.stateWord = stateWord;
    key.fvf = fvf;
    key.texGenCount = coordCount;
    std::copy(coords, coords + coordCount, key.texGen);
  }
  uint32_t hash = key.GetHash();
  VsEntry* e = cache->m_shaders.Find(key, hash);
  if (!e) {
    e = new VsEntry;
    static_cast<VsKey&>(*e) = key;
    HashLinkInit(&e->m_link);
    cache->m_shaders.Add(e, hash);
    if (programId != IDx9::kNoProgram) {
      ProgramEntry* p =
          programId < cache->m_shaderData.size() ? cache->m_shaderData[programId] : nullptr;
      ASSERTMSG(p && p->id == programId && !p->isPixelShader, "data->id == vertexShaderId");
      // Lets IDxShaderCacheReleaseProgram find this entry when the program goes.
      p->shaders.push_back(e);
      cache->Constants(p, &e->constants);
      // Named constants beyond the device's registers cannot be sent.
      bool dropped = false;
      std::erase_if(e->constants, [&](const DxShaderConst& k) {
        // The lower half of reg is the register number. On a device with 256 registers, a named
        // constant at 255 stays and one at 256 goes; ids below 54 are not tested.
        bool beyond = k.id >= 54 && (k.reg & 0xFFFF) >= cache->m_registers;
        dropped |= beyond;
        return beyond;
      });
      if (dropped)
        LogMsgA(1, "Vertex program %u: constants at registers from %u are not sent.\n", programId,
                cache->m_registers);
      const Program& pr = p->program;
      if (cache->m_device->CreateVertexShader(pr.tokens.data(), uint32_t(pr.tokens.size()),
                                              &e->shader) < 0) {
        e->shader = nullptr;
        LogMsgA(1, "Vertex program %u was refused by the device: its draws are skipped.\n",
                programId);
      }
    } else {
      cache->MakeGenerated(e, boneMatrixCount);
    }
  }
  if (constants) *constants = &e->constants;
  return e->shader;
}

void IDxShaderCacheBuildConstants(IDx9::CShaderCache* cache, uint32_t programId,
                                  DxShaderConstList* list) {
  ASSERT(cache && programId < cache->m_shaderData.size() && cache->m_shaderData[programId]);
  // Fills the caller's own list afresh for either kind of program, without the register limit that
  // the vertex path applies.
  cache->Constants(cache->m_shaderData[programId], list);
}

// Counts shader entries over the cache's life, not programs; releasing a vertex program adds one
// for each entry made from it.
uint32_t IDxShaderCacheDestroyedCount(const IDx9::CShaderCache* cache) {
  return cache->m_destroyed;
}

// Includes entries whose shader could not be made.
uint32_t IDxShaderCacheEntryCount(const IDx9::CShaderCache* cache) {
  return cache->m_shaders.Count();
}

uint32_t IDxShaderCacheProgramCount(const IDx9::CShaderCache* cache) {
  uint32_t n = 0;
  // Freed ids leave null slots behind, so the vector's size would count too many.
  for (ProgramEntry* p : cache->m_shaderData) n += p != nullptr;
  return n;
}

uint32_t IDxShaderCacheFinalStateWord(const IDx9::CShaderCache* cache, uint32_t stateWord,
                                      uint32_t fvf, uint32_t coordCount, const uint32_t* coords) {
  VsKey key;
  // programId stays kNoProgram, so only generated entries can match. Nothing is created: an
  // unknown key returns kNoProgram, and a result that differs from stateWord shows that the shader
  // was simplified.
  key.stateWord = stateWord;
  key.fvf = fvf;
  key.texGenCount = coordCount;
  std::copy(coords, coords + coordCount, key.texGen);
  VsEntry* e = cache->m_shaders.Find(key);
  return e ? e->finalState : IDx9::kNoProgram;
}
