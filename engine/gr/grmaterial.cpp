// Materials, their shared pieces and interning tables, material programs,
// material files and their polling, and the materials' callback slots.
//
// Every table is process-wide, used on the interactive thread only, and holds no
// reference: an object leaves its table when its last reference goes. Identities
// are byte strings built from the identity fields (pointers of the shared
// pieces, which the owner keeps alive), hashed with ByteHash.
#include "engine/gr/grmaterial.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexref.h"

namespace {

struct KeyHash {
  size_t operator()(const std::string& key) const { return ByteHash(key.data(), key.size()); }
};
template <class T>
using TInternTable = std::unordered_map<std::string, T*, KeyHash>;

// Identity bytes.
class CKey {
 public:
  // The variant letter comes first and keeps kinds of object that share a table apart: layered,
  // pass and program shaders use 'L', 'P' and 'G' in one table.
  explicit CKey(char variant) { m_bytes.push_back(variant); }
  template <class T>
  CKey& Add(const T& value) {
    // The raw memory of the value goes into the key, so T must be plain data without padding:
    // stray padding bytes would make equal identities compare as different. A pointer adds its
    // address, which names the object only while that object is alive.
    m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    return *this;
  }
  template <class T>
  CKey& AddArray(const std::vector<T>& values) {
    // The length goes in front of the elements so that neighbouring arrays cannot run together:
    // {1}, {2, 3} gives 1,1,2,2,3 while {1, 2}, {3} gives 2,1,2,1,3.
    Add(uint32_t(values.size()));
    if (!values.empty())
      m_bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    return *this;
  }
  std::string Take() { return std::move(m_bytes); }

 private:
  std::string m_bytes;
};

// Takes an object out of its table when it is the one stored under its key.
template <class T>
void Forget(TInternTable<T>& table, const std::string& key, T* object) {
  auto found = table.find(key);
  // The pointer is compared too, so an object that was not stored under the key leaves the table
  // as it is.
  if (found != table.end() && found->second == object) table.erase(found);
}

// An archive file id travels as a path whose first UTF-16 unit is 256 or higher. A name has to
// start below 256 to be handled as an ordinary path, and the empty name of material data given as
// bytes is not an id.
bool IsFileIdName(const std::u16string& name) { return !name.empty() && name[0] >= 256; }

// The archive file id as "%#08x", else the path.
std::string Printable(const std::u16string& name) {
  char out[1024];
  if (IsFileIdName(name))
    snprintf(out, sizeof(out), "%#08x", FileIdFromPath(name.c_str()));
  else
    StrToUtf8(out, name.c_str(), sizeof(out));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constant lists and programs.

class CGrConstList final : public CHandleObject {
 public:
  ~CGrConstList() override;
  std::string m_key;
  std::vector<std::string> m_names;
  std::vector<const char*> m_pointers;
};

class CGrMaterialProgram final : public CGrIdObject {
 public:
  explicit CGrMaterialProgram(bool isVertex)
      : CGrIdObject(isVertex ? DDI_ID_VERTEX_PROGRAM : DDI_ID_PIXEL_PROGRAM) {}
  ~CGrMaterialProgram() override;
  std::string m_key;  // the kind and the bytes
  CGrConstList* m_constants = nullptr;

  // Skips the kind letter at the front of the key. The key doubles as the storage of the program
  // code, so it must stay unchanged for as long as the program lives.
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_key.data()) + 1; }
  uint32_t Size() const { return uint32_t(m_key.size() - 1); }
};

namespace {
TInternTable<CGrConstList>& ConstLists() {
  // Allocated once and left undestroyed, so an object whose last reference goes during static
  // destruction can still call Forget on its table. The other tables here are made the same way.
  static auto* table = new TInternTable<CGrConstList>;
  return *table;
}
TInternTable<CGrMaterialProgram>& Programs() {
  static auto* table = new TInternTable<CGrMaterialProgram>;
  return *table;
}
}  // namespace

CGrConstList::~CGrConstList() { Forget(ConstLists(), m_key, this); }

CGrMaterialProgram::~CGrMaterialProgram() {
  Forget(Programs(), m_key, this);
  if (m_constants) m_constants->Release();
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t isVertex, uint32_t size, const void* data,
                                           uint32_t constantCount,
                                           const char* const* constants) {
  ASSERTMSG(size, "size");
  ASSERTMSG(data, "data");
  ASSERTMSG(!constantCount || constants, "!constantCount || constants");
  CGrConstList* list = nullptr;
  if (constantCount) {
    CKey key('c');
    key.Add(constantCount);
    for (uint32_t i = 0; i < constantCount; ++i) {
      ASSERT(constants[i]);
      const uint32_t length = uint32_t(strlen(constants[i]));
      // Each name is preceded by its length, so {"ab", "c"} and {"a", "bc"} give different keys
      // though their letters are the same.
      key.Add(length);
      std::string_view name(constants[i], length);
      for (char c : name) key.Add(c);
    }
    std::string bytes = key.Take();
    auto found = ConstLists().find(bytes);
    if (found != ConstLists().end()) {
      list = found->second;
      list->AddRef();
    } else {
      list = new CGrConstList;
      list->AddRef();
      list->m_key = bytes;
      for (uint32_t i = 0; i < constantCount; ++i) list->m_names.emplace_back(constants[i]);
      // Runs after the last name is in place: growing m_names moves its strings, and a short
      // string keeps its letters inside the object, so pointers taken earlier would dangle.
      for (const std::string& n : list->m_names) list->m_pointers.push_back(n.c_str());
      ConstLists().emplace(list->m_key, list);
    }
  }
  // The identity is the kind and the code bytes alone. The same code given with other constant
  // names finds the earlier program, and with it the names of the first call.
  std::string key(1, isVertex ? 'v' : 'p');
  key.append(static_cast<const char*>(data), size);
  CGrMaterialProgram* program;
  auto found = Programs().find(key);
  if (found != Programs().end()) {
    // The first list stays.
    program = found->second;
    // An existing program holds its own list reference, if it has a list, so the one gained above
    // is given back; without this the list would stay alive for good.
    if (list) list->Release();
  } else {
    program = new CGrMaterialProgram(isVertex != 0);
    program->m_key = std::move(key);
    program->m_constants = list;
    Programs().emplace(program->m_key, program);
  }
  ASSERT(PropIsInteractive());
  return HandleCreate(program, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_TAG, nullptr, nullptr);
}

namespace {
void ProgramGetData(uint32_t type, uint32_t id, const void** bytes, uint32_t* size,
                    uint32_t* constantCount, const char* const** names) {
  // Hands out pointers into the program itself, valid only while it lives. A program without a
  // constant list reports count 0 and a null name array.
  auto* program = GrIdGet<CGrMaterialProgram>(type, id);
  *bytes = program->Bytes();
  *size = program->Size();
  *constantCount = program->m_constants ? uint32_t(program->m_constants->m_names.size()) : 0;
  *names = program->m_constants ? program->m_constants->m_pointers.data() : nullptr;
}
}  // namespace

void IGrPixelProgramGetData(uint32_t programId, const void** bytes, uint32_t* size,
                            uint32_t* constantCount, const char* const** constantNames) {
  ProgramGetData(DDI_ID_PIXEL_PROGRAM, programId, bytes, size, constantCount, constantNames);
}
void IGrVertexProgramGetData(uint32_t programId, const void** bytes, uint32_t* size,
                             uint32_t* constantCount, const char* const** constantNames) {
  ProgramGetData(DDI_ID_VERTEX_PROGRAM, programId, bytes, size, constantCount, constantNames);
}

// ---------------------------------------------------------------------------
// Collages.

class CGrCollage final : public CGrIdObject {
 public:
  CGrCollage() : CGrIdObject(DDI_ID_COLLAGE) {}
  ~CGrCollage() override;

  // Re-reads the texture ids when a private copy replaced data since.
  void Refresh() {
    // The copy count is program-wide, so one private copy makes each collage re-read its ids at
    // its next use, even if its own textures did not change. Otherwise a refresh costs a single
    // compare.
    const uint32_t generation = GrTextureGetCopyCount();
    if (generation == m_generation) return;
    for (size_t i = 0; i < m_texture.size(); ++i) m_ids[i] = GrTextureRefGetId(m_texture[i]);
    m_generation = generation;
  }
  uint32_t Count() const { return uint32_t(m_texture.size()); }

  std::string m_key;
  std::vector<CGrTextureRef*> m_texture;  // one reference each
  std::vector<uint32_t> m_ids;
  uint32_t m_generation = 0;
  uint32_t m_types = 0;  // bit i: texture i is a cube texture
  bool m_ready = false;
};

namespace {
TInternTable<CGrCollage>& Collages() {
  static auto* table = new TInternTable<CGrCollage>;
  return *table;
}

// Holds one reference for the caller.
CGrCollage* InternCollage(const std::vector<CGrTextureRef*>& textures) {
  // The key is the list of texture addresses in order, so the same textures in another order are
  // another collage. The collage keeps a reference on each, so an address in the key cannot pass
  // to a new texture while the collage is in the table.
  std::string key = CKey('t').AddArray(textures).Take();
  auto found = Collages().find(key);
  if (found != Collages().end()) {
    found->second->AddRef();
    return found->second;
  }
  auto* collage = new CGrCollage;
  collage->AddRef();
  collage->m_key = std::move(key);
  collage->m_texture = textures;
  for (size_t i = 0; i < textures.size(); ++i) {
    textures[i]->AddRef();
    collage->m_ids.push_back(GrTextureRefGetId(textures[i]));
    // m_types has 32 bits, so a cube texture at index 32 or above is left out; shifting by that
    // much would be undefined. Cubes at 0 and 2 give 0x5.
    if (GrTextureRefGetType(textures[i]) == GR_TEXTURE_TYPE_CUBE && i < 32)
      collage->m_types |= 1u << i;
  }
  collage->m_generation = GrTextureGetCopyCount();
  Collages().emplace(collage->m_key, collage);
  return collage;
}

CGrTextureRef* ResolveTexture(HGrTexture handle, const char* text) {
  auto* ref = HandleGet<CGrTextureRef>(handle, GR_TEXTURE_TAG);
  ASSERTMSG(ref, text);
  return ref;
}
}  // namespace

CGrCollage::~CGrCollage() {
  Forget(Collages(), m_key, this);
  for (CGrTextureRef* ref : m_texture) ref->Release();
}

void IGrCollageGetIds(uint32_t collageId, uint32_t* count, const uint32_t** ids) {
  auto* collage = GrIdGet<CGrCollage>(DDI_ID_COLLAGE, collageId);
  // Refreshes before the array goes out. The pointer stays good while the collage lives, but a
  // later Refresh may change the ids behind it.
  collage->Refresh();
  *count = collage->Count();
  *ids = collage->m_ids.data();
}

// ---------------------------------------------------------------------------
// Material files.

class CGrMaterialFile final : public CHandleObject {
 public:
  ~CGrMaterialFile() override;

  bool IsPending() const { return m_pending; }
  // One poll; false when the file could not be opened or its bytes were refused.
  bool Poll(bool blocking);
  void Unpend();
  // "Material 'name' ..." for a file, "Embedded material ..." for bytes.
  void LogInvalid(const char* what, bool* once);

  std::u16string m_name;  // empty for material data given as bytes
  // The bytes given, or a checked copy of the file. Empty while the file is pending and after a
  // failed poll, which leaves Resolve no settings block to find.
  std::vector<uint8_t> m_data;
  HFile m_file = nullptr;
  uint32_t m_usage[4] = {0, 0, 0, 0};
  bool m_pending = false;
  bool m_inTable = false;
  bool m_loggedSettings = false;
  bool m_loggedLayerBlock = false;
  bool m_loggedLayerList = false;
};

namespace {
std::unordered_map<std::u16string, CGrMaterialFile*>& FilesByName() {
  static auto* table = new std::unordered_map<std::u16string, CGrMaterialFile*>;
  return *table;
}
std::unordered_multimap<uint32_t, CGrMaterialFile*>& FilesByData() {
  static auto* table = new std::unordered_multimap<uint32_t, CGrMaterialFile*>;
  return *table;
}
// The pending list, in the order the files were asked for.
std::vector<CGrMaterialFile*>& Pending() {
  static auto* list = new std::vector<CGrMaterialFile*>;
  return *list;
}

void ForgetFile(CGrMaterialFile* file) {
  if (!file->m_inTable) return;
  file->m_inTable = false;
  if (!file->m_name.empty()) {
    auto found = FilesByName().find(file->m_name);
    if (found != FilesByName().end() && found->second == file) FilesByName().erase(found);
    return;
  }
  // The hash is worked out again from m_data, so embedded bytes must not change while the file is
  // in the table, or its entry would not be found. Files with the same hash are told apart by
  // pointer.
  auto range = FilesByData().equal_range(ByteHash(file->m_data.data(), file->m_data.size()));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == file) {
      FilesByData().erase(it);
      return;
    }
}
}  // namespace

CGrMaterialFile::~CGrMaterialFile() {
  // Off the list first, since Pending holds a bare pointer and no reference, and the next
  // GrMaterialFilePoll would follow it.
  Unpend();
  if (m_file) HandleClose(m_file);
  ForgetFile(this);
}

void CGrMaterialFile::Unpend() {
  if (!m_pending) return;
  m_pending = false;
  auto& list = Pending();
  // m_pending is true exactly while the file is on the list, so find succeeds; erasing end() would
  // be undefined. The order of the others is kept.
  list.erase(std::find(list.begin(), list.end(), this));
}

void CGrMaterialFile::LogInvalid(const char* what, bool* once) {
  if (*once) return;
  *once = true;
  if (m_name.empty())
    LogMsgA(2, "Embedded material %s invalid", what);
  else
    LogMsgA(2, "Material '%s' %s invalid", Printable(m_name).c_str(), what);
}

// Moves a pending file one step on: opens it on the first call, lets later calls pass until it is
// ready, then checks the header, copies the bytes, closes it and takes it off the list. A file
// that is not pending gives true at once, even if an earlier poll failed.
bool CGrMaterialFile::Poll(bool blocking) {
  if (!m_pending) return true;
  if (!m_file) {
    unsigned error = 0;
    m_file = FileOpen(m_name.c_str(), FILE_OPEN_READ, &error);
    if (!m_file) {
      // An archive file id that cannot be opened leaves the list for good.
      Unpend();
      if (!IsFileIdName(m_name))
        LogMsgA(2, "Material '%s' file not found", Printable(m_name).c_str());
      return false;
    }
  }
  // Not ready yet is no failure: the file stays pending and its handle open. A blocking call
  // passes straight on to the lock.
  if (!blocking && !FileIsReady(m_file)) return true;
  unsigned bytes = 0;
  const void* data = FileLock(m_file, &bytes);
  const char* reason = AmatCheckHeader(data, data ? bytes : 0);
  if (reason) {
    LogMsgA(2, "Failed to load material from '%s': %s", Printable(m_name).c_str(), reason);
  } else {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_data.assign(p, p + bytes);
  }
  if (data) FileUnlock(m_file, data);
  HandleClose(m_file);
  m_file = nullptr;
  Unpend();
  return !reason;
}

void GrMaterialFilePoll() {
  // A poll may take files off the list.
  const std::vector<CGrMaterialFile*> files = Pending();
  for (CGrMaterialFile* file : files)
    if (file->IsPending()) file->Poll(false);
}

unsigned GrMaterialFilePendingCount() { return unsigned(Pending().size()); }

// ---------------------------------------------------------------------------
// Shaders.

class CGrShader : public CGrIdObject {
 public:
  CGrShader() : CGrIdObject(DDI_ID_MATERIAL) {}
  ~CGrShader() override;

  // The stage definitions of one pass (see IGrMaterialGetPassStages).
  virtual bool GetPass(uint32_t pass, uint32_t* stageCount, GrStageDef* stages,
                       uint32_t* lastPass) = 0;
  // The usage word: which collage textures take part in the usage.
  virtual uint32_t GetUsage(uint32_t) const { return 0xFFFFFFFFu; }
  virtual bool IsBinary() const { return false; }

  std::string m_key;
  // Which table holds the shader. A field and not a call to IsBinary, because ~CGrShader runs
  // after the derived part is gone, where the virtual call would give the base answer, false, and
  // a binary shader would stay in its table as a dangling pointer.
  bool m_binaryTable = false;
  uint32_t m_flags = 0;
  uint32_t m_texArrayRange = 0;
  uint32_t m_texTransformRange = 0;
};

namespace {
TInternTable<CGrShader>& Shaders() {
  static auto* table = new TInternTable<CGrShader>;
  return *table;
}
TInternTable<CGrShader>& BinaryShaders() {
  static auto* table = new TInternTable<CGrShader>;
  return *table;
}
}  // namespace

CGrShader::~CGrShader() { Forget(m_binaryTable ? BinaryShaders() : Shaders(), m_key, this); }

namespace {

// The argument bits and program words of packed stages (layered and binary).
void SetArgumentBits(GrStageDef* stages, uint32_t count) {
  // Stops before the last entry, which keeps what the stage builder put there. With the bound
  // written as i + 1, a count of 0 or 1 runs no step, while count - 1 would wrap at 0.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    GrStageDef& s = stages[i];
    const uint32_t f = s.texFlags;
    const bool first = i == 0;
    s.pixelProgram = s.vertexProgram = -1;
    s.argFlags = 0;
    // A texture gives bit 0x1 for the color. At the first stage an extra bit names the other
    // input, vertex color before constant; with neither flag the op turns into a plain load. Later
    // textured stages keep their op.
    if (s.texLayer != -1) {
      s.argFlags = 0x1;
      if (first) {
        if (f & GR_TEXFLAG_ARG_COLOR_VERTEX)
          s.argFlags = 0x401;
        else if (f & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_DXTL))
          s.argFlags = 0x101;
        else
          s.colorOp = GR_TEXOP_LOAD;
      }
    } else if (f & GR_TEXFLAG_ARG_COLOR_VERTEX) {
      s.argFlags = 0x10;
    } else if (f & GR_TEXFLAG_ARG_COLOR_CONSTANT) {
      s.argFlags = 0x4;
    } else {
      s.colorOp = GR_TEXOP_KEEP;
    }
    if (s.alphaOp == GR_TEXOP_KEEP) continue;
    // The same choice for alpha with the bits one place up: 0x2, 0x800, 0x200, 0x20 and 0x8. A
    // first textured stage with both vertex flags ends as 0x401 | 0x2 | 0x800 = 0xC03, an
    // untextured one with vertex color and constant alpha as 0x10 | 0x8 = 0x18.
    if (s.texLayer != -1) {
      s.argFlags |= 0x2;
      if (first) {
        if (f & GR_TEXFLAG_ARG_ALPHA_VERTEX)
          s.argFlags |= 0x800;
        else if (f & GR_TEXFLAG_ARG_ALPHA_CONSTANT)
          s.argFlags |= 0x200;
        else
          s.alphaOp = GR_TEXOP_LOAD;
      }
    } else if (f & GR_TEXFLAG_ARG_ALPHA_VERTEX) {
      s.argFlags |= 0x20;
    } else if (f & GR_TEXFLAG_ARG_ALPHA_CONSTANT) {
      s.argFlags |= 0x8;
    } else {
      s.alphaOp = GR_TEXOP_KEEP;
    }
  }
}

class CGrShaderLayered final : public CGrShader {
 public:
  bool GetPass(uint32_t pass, uint32_t* stageCount, GrStageDef* stages,
               uint32_t* lastPass) override {
    const uint32_t n = uint32_t(m_texOp.size());
    if (!GrStageBuildPass(n, m_texOp.data(), m_texFlags.data(), pass, stageCount, stages,
                          lastPass))
      return false;
    const uint32_t count = stageCount[pass];
    for (uint32_t i = 0; i < count; ++i) {
      GrStageDef& s = stages[i];
      if (s.texLayer >= 0) {
        ASSERTMSG(uint32_t(s.texLayer) < m_texArray.size(),
                  "curr->texLayer < m_data->normal.texArray.Count()");
        ASSERTMSG(uint32_t(s.texLayer) < m_texTransform.size(),
                  "curr->texLayer < m_data->normal.texTransform.Count()");
        // texLayer needs no mapping here: the collage of a layered material has one texture per
        // kept layer, in layer order, so the layer number is the texture index too.
        s.texArray = m_texArray[s.texLayer];
        s.texTransform = m_texTransform[s.texLayer];
      } else {
        s.texArray = GR_STAGE_NONE;
        s.texTransform = -1;
      }
    }
    SetArgumentBits(stages, count);
    return true;
  }

  std::vector<uint32_t> m_texOp;
  std::vector<int32_t> m_texArray;
  std::vector<int32_t> m_texTransform;
  std::vector<uint32_t> m_texFlags;
};

// Passes and program shaders: the stage definitions as given.
class CGrShaderStages final : public CGrShader {
 public:
  ~CGrShaderStages() override {
    for (CGrMaterialProgram* p : m_programs)
      if (p) p->Release();
  }
  bool GetPass(uint32_t pass, uint32_t* stageCount, GrStageDef* stages,
               uint32_t* lastPass) override {
    if (pass >= m_passCount.size()) return false;
    const uint32_t count = m_passCount[pass];
    if (stageCount[pass] < count) return false;
    stageCount[pass] = count;
    // The stages of the passes lie end to end, so a pass starts at the sum of the counts before
    // it: with counts {2, 3}, pass 1 copies 3 stages from index 2.
    uint32_t first = 0;
    for (uint32_t p = 0; p < pass; ++p) first += m_passCount[p];
    memcpy(stages, &m_stages[first], count * sizeof(GrStageDef));
    if (pass + 1 == m_passCount.size()) *lastPass = 1;
    return true;
  }

  std::vector<uint32_t> m_passCount;  // stage definitions per pass, frame blend included
  // The last stage of each pass is its frame blend, marked by an alphaOp of GR_TEXOPS.
  std::vector<GrStageDef> m_stages;
  // Pixel and vertex program of each pass in turn; empty for materials made from passes. The
  // stages name programs by id alone, so these references keep the ids good.
  std::vector<CGrMaterialProgram*> m_programs;  // one reference each (null: none)
};

}  // namespace

class CGrShaderBinary final : public CGrShader {
 public:
  ~CGrShaderBinary() override { m_file->Release(); }
  bool IsBinary() const override { return true; }
  uint32_t GetUsage(uint32_t index) const override {
    ASSERT(index < 4);
    return m_file->m_usage[index];
  }
  bool GetPass(uint32_t pass, uint32_t* stageCount, GrStageDef* stages,
               uint32_t* lastPass) override;

  CGrMaterialFile* m_file = nullptr;  // one reference
  uint32_t m_keyFlags = 0;            // the masked material flags of the identity
  // The transform indices given at creation. The layer list of the file holds positions in this
  // vector, not the indices themselves.
  std::vector<uint32_t> m_texTransform;
};

// Builds a pass straight from the file bytes on each call. The complete layer list is checked
// against the settings and the given transforms first; then the built stages are mapped from layer
// numbers to the material's textures, coordinates and transforms.
bool CGrShaderBinary::GetPass(uint32_t pass, uint32_t* stageCount, GrStageDef* stages,
                              uint32_t* lastPass) {
  const std::vector<uint8_t>& data = m_file->m_data;
  uint32_t size = 0;
  const uint8_t* block = AmatFindBlock(data.data(), data.size(), AmatTag("GRSN"), &size);
  AmatLayers layers{};
  if (!block) return false;
  if (!AmatReadLayers(block + 8, size, &layers)) {
    m_file->LogInvalid("block GRSN", &m_file->m_loggedLayerBlock);
    return false;
  }
  // The settings give the ranges the layers must keep to.
  uint32_t settingsSize = 0;
  const uint8_t* settingsBlock =
      AmatFindBlock(data.data(), data.size(), AmatTag("GRMT"), &settingsSize);
  AmatSettings settings{};
  if (!settingsBlock || !AmatReadSettings(settingsBlock + 8, settingsSize, &settings) ||
      settings.texArrayRange > AMAT_MAX_RANGE)
    return false;
  const uint32_t n = layers.count;
  // The limit matches the local arrays below, and the valid test in the loop head keeps an
  // oversized count from writing past them.
  bool valid = n > 0 && n <= 32;
  uint32_t texOp[32], texFlags[32];
  for (uint32_t i = 0; valid && i < n; ++i) {
    texOp[i] = AmatTexOp(AmatRead32(layers.op + 4 * i));
    texFlags[i] = AmatTexFlags(AmatRead32(layers.flags + 4 * i));
    const int32_t texLayer = int32_t(AmatRead32(layers.texLayer + 4 * i));
    const int32_t texArray = int32_t(AmatRead32(layers.texArray + 4 * i));
    const int32_t transform = int32_t(AmatRead32(layers.texTransform + 4 * i));
    if ((texFlags[i] & GR_TEXFLAG_TEXTURE_IDENTITY) && GrTexFlagsArgOp(texFlags[i]) == GR_TEXOPS)
      valid = false;
    if (texLayer < -1 || texLayer >= int32_t(settings.textureCount)) valid = false;
    if (transform != -1 && (transform < 0 || uint32_t(transform) >= m_texTransform.size()))
      valid = false;
    if (texArray >= 0 && uint32_t(texArray) >= settings.texArrayRange) valid = false;
  }
  if (valid && pass < SHADER_MAX_PASSES) {
    if (!GrStageBuildPass(n, texOp, texFlags, pass, stageCount, stages, lastPass, true)) {
      // Running out of layers before the pass is no fault of the list.
      if (*lastPass) return false;
      valid = false;
    }
  }
  if (!valid) {
    m_file->LogInvalid("layer list", &m_file->m_loggedLayerList);
    return false;
  }
  if (pass >= SHADER_MAX_PASSES) return false;
  const uint32_t count = stageCount[pass];
  for (uint32_t i = 0; i < count; ++i) {
    GrStageDef& s = stages[i];
    if (s.texLayer < 0) {
      s.texArray = GR_STAGE_NONE;
      s.texTransform = -1;
      continue;
    }
    // Saved before texLayer is overwritten. Up to here it counts entries of the layer list;
    // afterwards it is an index into the collage, and several layers may name the same texture.
    const uint32_t layer = uint32_t(s.texLayer);
    int32_t texArray = int32_t(AmatRead32(layers.texArray + 4 * layer));
    // Values below -3 are read as -2, while -1, -2 and -3 stay: a stored -7 becomes -2.
    if (texArray < -3) texArray = -2;
    const int32_t transform = int32_t(AmatRead32(layers.texTransform + 4 * layer));
    s.texLayer = int32_t(AmatRead32(layers.texLayer + 4 * layer));
    s.texArray = texArray;
    // Goes from the position in the file to the index given at creation: position 1 with
    // transforms {4, 9} gives 9. The range was checked above.
    s.texTransform = transform == -1 ? -1 : int32_t(m_texTransform[uint32_t(transform)]);
  }
  SetArgumentBits(stages, count);
  return true;
}

// ---------------------------------------------------------------------------
// Materials.

class CGrMaterial final : public CHandleObject {
 public:
  ~CGrMaterial() override;

  bool IsBinary() const { return m_shader->IsBinary(); }
  CGrShaderBinary* Binary() const { return static_cast<CGrShaderBinary*>(m_shader); }
  void Resolve();

  // The key at creation. It stays even when Resolve changes the flags, sort order or shader, since
  // the table is searched by creation values.
  std::string m_key;
  CGrCollage* m_collage = nullptr;  // one reference
  CGrShader* m_shader = nullptr;    // one reference
  CGrShader* m_keyShader = nullptr; // the shader of the key after a switch (one reference)
  uint32_t m_flags = 0;
  uint32_t m_sortOrder = GR_SORT_DEFAULT;
  bool m_resolved = true;
  bool m_valid = true;
};

namespace {
TInternTable<CGrMaterial>& Materials() {
  static auto* table = new TInternTable<CGrMaterial>;
  return *table;
}
TInternTable<CGrMaterial>& BinaryMaterials() {
  static auto* table = new TInternTable<CGrMaterial>;
  return *table;
}
std::string MaterialKey(const CGrCollage* collage, const CGrShader* shader, uint32_t flags,
                        uint32_t sortOrder, bool binary) {
  CKey key(binary ? 'B' : 'M');
  key.Add(collage).Add(shader).Add(flags);
  // Left out for binary materials, whose order is not chosen by the caller but read from the
  // settings block at resolution.
  if (!binary) key.Add(sortOrder);
  return key.Take();
}
}  // namespace

CGrMaterial::~CGrMaterial() {
  // Must run before the releases: IsBinary asks m_shader, which decides the table to search.
  Forget(IsBinary() ? BinaryMaterials() : Materials(), m_key, this);
  m_collage->Release();
  m_shader->Release();
  if (m_keyShader) m_keyShader->Release();
}

// Turns material flags into shader flags one by one. With no culling bit, 0x401 gives 0x2 | 0x4 |
// 0x800 | 0x20000000 = 0x20000806.
uint32_t GrMaterialTranslateFlags(uint32_t m, uint32_t sortOrder) {
  uint32_t s = 0;
  if (m & 0x1) s |= 0x2;
  if (m & 0x8) s |= 0x20;
  if (m & 0x10) s |= 0x40;
  if (m & 0x20) s |= 0x80;
  if (m & 0x40) s |= 0x100;
  if (m & GR_MATERIAL_DISABLE_CULLING)
    s |= 0x10;
  else if (m & 0x200000)
    s |= 0x8;
  else
    s |= 0x4;
  if (m & 0x400) s |= 0x800 | 0x20000000;
  if (m & 0x8000) s |= 0x8000 | 0x20000000;
  // At most one of these bits is set, in this order of preference. 0x200000 counts in the culling
  // choice too: alone it gives 0x8 | 0x1000000 = 0x1000008.
  if (m & 0x100000)
    s |= 0x800000;
  else if (m & 0x200000)
    s |= 0x1000000;
  else if (m & 0x400000)
    s |= 0x2000000;
  else if (m & 0x10000)
    s |= 0x10000;
  if (m & 0x800000) s |= 0x20000;
  if (m & 0x1000000) s |= 0x80000;
  if (sortOrder == 1) s |= 0x2000;
  return s;
}

// The smaller set that the creator of a binary material may choose. No culling bit is set by
// default, unlike above: 0x81 gives 0x2 | 0x10 = 0x12, and 0 gives 0. The settings block adds its
// own flags later.
uint32_t GrMaterialTranslateBinaryFlags(uint32_t m) {
  uint32_t s = 0;
  if (m & 0x1) s |= 0x2;
  if (m & 0x20) s |= 0x80;
  if (m & 0x40) s |= 0x100;
  if (m & 0x80) s |= 0x10;
  if (m & 0x4000) s |= 0x1000;
  return s;
}

namespace {

// Fits the wanted order to the material. Under GR_SORT_DEFAULT the flags 0x100000, 0x200000 and
// 0x400000 pick 12, 13 and 14 before translucency is looked at.
uint32_t ChooseSortOrder(uint32_t sortOrder, uint32_t flags, bool translucent) {
  if (sortOrder == GR_SORT_DEFAULT) {
    if (flags & 0x100000) return 12;
    if (flags & 0x200000) return 13;
    if (flags & 0x400000) return 14;
    return translucent ? GR_SORT_TRANSLUCENT : GR_SORT_OPAQUE;
  }
  // Orders 12 to 14 pass for both kinds of material, 1 to 3 for opaque ones, the rest for
  // translucent ones. Order 2 on a translucent material is logged and replaced by
  // GR_SORT_TRANSLUCENT; an order outside both ranges on an opaque one becomes GR_SORT_OPAQUE.
  const bool opaqueOrder = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
  if (translucent && sortOrder >= 1 && sortOrder <= 3) {
    LogMsgA(2, "Sort order %u not valid for translucent material", sortOrder);
    return GR_SORT_TRANSLUCENT;
  }
  if (!translucent && !opaqueOrder) {
    LogMsgA(2, "Sort order %u not valid for opaque material", sortOrder);
    return GR_SORT_OPAQUE;
  }
  return sortOrder;
}

uint32_t KeptMaterialFlags(uint32_t flags, const CGrShader* shader) {
  // The bits 0xE0000 survive only with a split-blend shader. For non-binary materials this runs
  // before the key is built, so materials that differ in those bits alone become one.
  if (!(shader->m_flags & GR_SHADER_SPLIT_BLEND)) flags &= ~0xE0000u;
  return flags;
}

// Finds or makes the material; takes over the references of collage and shader
// and returns the material with one reference for the caller.
CGrMaterial* InternMaterial(CGrCollage* collage, CGrShader* shader, uint32_t flags,
                            uint32_t sortOrder, bool binary) {
  TInternTable<CGrMaterial>& table = binary ? BinaryMaterials() : Materials();
  std::string key = MaterialKey(collage, shader, flags, sortOrder, binary);
  auto found = table.find(key);
  if (found != table.end()) {
    // The material found holds its own references, so those handed in are given back; keeping them
    // would leak one of each per repeated creation.
    collage->Release();
    shader->Release();
    found->second->AddRef();
    return found->second;
  }
  auto* material = new CGrMaterial;
  material->AddRef();
  material->m_key = std::move(key);
  material->m_collage = collage;
  material->m_shader = shader;
  material->m_flags = flags;
  material->m_sortOrder = sortOrder;
  material->m_resolved = !binary;
  table.emplace(material->m_key, material);
  return material;
}

CGrMaterial* FinishMaterial(CGrCollage* collage, CGrShader* shader, uint32_t flags,
                            uint32_t sortOrder) {
  // The order is settled before the material is interned, so the key holds the final value and two
  // requests that end in the same order share a material.
  const uint32_t order =
      ChooseSortOrder(sortOrder, flags, (shader->m_flags & GR_SHADER_TRANSLUCENT) != 0);
  CGrMaterial* material =
      InternMaterial(collage, shader, KeptMaterialFlags(flags, shader), order, false);
  ASSERT(PropIsInteractive());
  return material;
}

// Finds or makes a shader under the key; a new one is filled by make.
template <class T, class Make>
CGrShader* InternShader(std::string key, bool binary, Make make) {
  // The key must cover whatever make reads, because for a known key make is not run and the shader
  // comes back as first filled.
  TInternTable<CGrShader>& table = binary ? BinaryShaders() : Shaders();
  auto found = table.find(key);
  if (found != table.end()) {
    found->second->AddRef();
    return found->second;
  }
  T* shader = new T;
  shader->AddRef();
  shader->m_key = std::move(key);
  shader->m_binaryTable = binary;
  make(shader);
  table.emplace(shader->m_key, shader);
  return shader;
}

HGrMaterial MakeHandle(CGrMaterial* material) {
  HGrMaterial handle = HandleCreate(material, "HGrMaterial", GR_MATERIAL_TAG, nullptr, nullptr);
  // Drops the reference of the interning call; from here the handle keeps the material alive.
  material->Release();
  return handle;
}

bool TranslucentBlend(uint32_t op) { return op > 2; }

}  // namespace

// Builds a layered material without a handle and returns it with one reference that the caller
// must release; GrMaterialCreate passes it on to MakeHandle.
CGrMaterial* GrMaterialCreateStages(uint32_t layerCount, const HGrTexture* texture,
                                    const uint32_t* texOp, const uint32_t* texFlags,
                                    const int32_t* texArray, const int32_t* texTransform,
                                    uint32_t flags, uint32_t sortOrder) {
  ASSERTMSG(layerCount, "layerCount");
  ASSERTMSG(texture, "texture");
  ASSERTMSG(texOp, "texOp");
  ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
  // Layers below the highest load drop out: they would be overwritten.
  uint32_t first = 0;
  // Scans from the top and stops at the first load. With four layers and a load at layer 2, first
  // becomes 2 and n is 2, so the textures of layers 0 and 1 are not even resolved. Layer 0 is not
  // looked at, since first is already 0.
  for (uint32_t layer = layerCount - 1; layer >= 1; --layer) {
    ASSERTMSG(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
    if (texOp[layer] == GR_TEXOP_LOAD) {
      first = layer;
      break;
    }
  }
  const uint32_t n = layerCount - first;
  std::vector<CGrTextureRef*> refs;
  for (uint32_t i = 0; i < n; ++i) refs.push_back(ResolveTexture(texture[first + i], "texturePtr[layer]"));
  CGrCollage* collage = InternCollage(refs);

  if (texFlags) {
    const char* broken = GrTexFlagsValidate(n, texFlags + first);
    ASSERTMSG(!broken, broken);
  }
  std::vector<uint32_t> ops(texOp + first, texOp + layerCount);
  std::vector<uint32_t> tf(n, 0);
  std::vector<int32_t> ta(n, 0), tt(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    if (texFlags) tf[i] = texFlags[first + i];
    if (texArray) ta[i] = texArray[first + i];
    if (texTransform) tt[i] = texTransform[first + i];
    const uint32_t op = ops[i];
    // From here on the layer data is brought to one form before the key is built, so materials
    // that differ only in dropped settings share a shader. This flag stays just with ops 1, 2, 4,
    // 5, 7 and 8.
    if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8))
      tf[i] &= ~GR_TEXFLAG_KEEP_OPAQUE;
    if (ta[i] < 0)
      tf[i] |= DDI_TEXFLAG_PROCEDURAL_3D;
    else
      tf[i] &= ~GR_TEXFLAG_GENERATED_3D;
    // Without the transform flag the index is dropped to -1; otherwise an unused index would split
    // shaders that behave alike.
    if (!(tf[i] & GR_TEXFLAG_TRANSFORM)) tt[i] = -1;
  }
  const uint32_t shaderFlags = GrMaterialTranslateFlags(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
  std::string key =
      CKey('L').Add(shaderFlags).AddArray(ops).AddArray(ta).AddArray(tt).AddArray(tf).Take();
  CGrShader* shader = InternShader<CGrShaderLayered>(std::move(key), false, [&](CGrShaderLayered* s) {
    s->m_texOp = ops;
    s->m_texArray = ta;
    s->m_texTransform = tt;
    s->m_texFlags = tf;
    uint32_t f = shaderFlags;
    bool anyKeepOpaqueMissing = false;
    for (uint32_t i = 0; i < n; ++i) {
      // The range is the highest index plus one, and negative values do not count: {0, 2, -2}
      // gives 3.
      if (ta[i] >= 0) s->m_texArrayRange = std::max(s->m_texArrayRange, uint32_t(ta[i]) + 1);
      if ((tf[i] & GR_TEXFLAG_TRANSFORM) && tt[i] >= 0)
        s->m_texTransformRange = std::max(s->m_texTransformRange, uint32_t(tt[i]) + 1);
      if (ta[i] == -2 || ta[i] == -3) f |= GR_SHADER_GENERATED_COORDS;
      if (tf[i] & GR_TEXFLAG_DXTL)
        f |= GR_SHADER_DXTL;
      else if (tf[i] & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT))
        f |= GR_SHADER_CONSTANT_COLOR;
      if (tf[i] & (GR_TEXFLAG_ARG_COLOR_VERTEX | GR_TEXFLAG_ARG_ALPHA_VERTEX))
        f |= GR_SHADER_VERTEX_COLOR;
      if (!(tf[i] & GR_TEXFLAG_KEEP_OPAQUE)) anyKeepOpaqueMissing = true;
      if (tf[i] & GR_TEXFLAG_NEW_PASS) f |= GR_SHADER_NEW_PASS;
    }
    if (ops[0] != GR_TEXOP_LOAD) f |= GR_SHADER_READS_FRAME;
    const uint32_t lastOp = ops[n - 1];
    // Translucent takes three things: a first op above 2, a last op that is not 1 or 2, and at
    // least one layer without KEEP_OPAQUE.
    if (ops[0] > 2 && lastOp != 1 && lastOp != 2 && anyKeepOpaqueMissing) {
      f |= GR_SHADER_TRANSLUCENT;
      // One blend is enough when the layers all add or all modulate. Two ADD layers qualify; ADD
      // followed by MODULATE sets the split flag, and that in turn decides whether
      // KeptMaterialFlags keeps 0xE0000.
      bool oneBlend = ops[0] == GR_TEXOP_ADD || ops[0] == GR_TEXOP_MODULATE;
      for (uint32_t i = 1; i < n; ++i) oneBlend &= ops[i] == ops[0];
      if (!oneBlend) f |= GR_SHADER_SPLIT_BLEND;
    }
    s->m_flags = f;
  });
  return FinishMaterial(collage, shader, flags, sortOrder);
}

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture,
                             const uint32_t* texOp, const uint32_t* texFlags,
                             const int32_t* texArray, const int32_t* texTransform, uint32_t flags,
                             uint32_t sortOrder) {
  return MakeHandle(GrMaterialCreateStages(layerCount, texture, texOp, texFlags, texArray,
                                           texTransform, flags, sortOrder));
}

namespace {

// The ranges and flags that passes and program shaders take from their stages.
void StageRanges(CGrShaderStages* s, uint32_t* flags) {
  uint32_t arrayBits = 0;
  bool arrayOutOfRange = false;
  for (const GrStageDef& st : s->m_stages) {
    // Frame blend stages are marked by this alphaOp and read no coordinates.
    if (st.alphaOp == GR_TEXOPS) continue;
    if (st.texArray >= 0) {
      if (st.texArray < 32)
        arrayBits |= 1u << st.texArray;
      else
        arrayOutOfRange = true;
      s->m_texArrayRange = std::max(s->m_texArrayRange, uint32_t(st.texArray) + 1);
    }
    if ((st.texFlags & GR_TEXFLAG_TRANSFORM) && st.texTransform >= 0)
      s->m_texTransformRange = std::max(s->m_texTransformRange, uint32_t(st.texTransform) + 1);
    if (st.texArray == -2 || st.texArray == -3) *flags |= GR_SHADER_GENERATED_COORDS;
  }
  // The indices in use must be 0 to n - 1 without a gap: {0, 1, 1} gives bits 3 and range 2, which
  // fits, while {0, 2} gives bits 5 and range 3, where 7 is expected. The out-of-range test comes
  // first and the 1 is 64 bits wide, so the shift is at most 32 and well defined.
  ASSERTMSG(!arrayOutOfRange && (1ull << s->m_texArrayRange) - 1 == arrayBits,
            "(1u << m_texArrayRange) - 1 == texArrayBits");
}

}  // namespace

HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t* bufferOp,
                                   const uint32_t* stageCount, uint32_t stageTotalCount,
                                   const uint32_t* argFlags, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                   const uint32_t* texFlags, const int32_t* texArray,
                                   const int32_t* texTransform, uint32_t flags,
                                   uint32_t sortOrder) {
  ASSERTMSG(passCount, "passCount");
  ASSERTMSG(bufferOp, "bufferOp");
  ASSERTMSG(stageCount, "stageCount");
  ASSERTMSG(stageTotalCount, "stageTotalCount");
  ASSERTMSG(texture, "texture");
  ASSERTMSG(texColorOp, "texColorOp");
  ASSERTMSG(texAlphaOp, "texAlphaOp");
  ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
  uint32_t total = 0;
  for (uint32_t p = 0; p < passCount; ++p) total += stageCount[p];
  ASSERTMSG(total == stageTotalCount, "stageTotalCount");
  std::vector<CGrTextureRef*> refs;
  std::vector<uint32_t> passCounts;
  std::vector<GrStageDef> stages;
  uint32_t stage = 0;
  for (uint32_t p = 0; p < passCount; ++p) {
    // Collects the carry and new-pass flags of the stages so far, so that later stages of the pass
    // and its frame blend have them too. It starts empty for each pass.
    uint32_t gathered = 0;
    for (uint32_t i = 0; i < stageCount[p]; ++i, ++stage) {
      GrStageDef s{};
      ASSERTMSG(texColorOp[stage] < GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS");
      ASSERTMSG(texAlphaOp[stage] < GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS");
      s.argFlags = argFlags ? argFlags[stage] : 0;
      s.colorOp = texColorOp[stage];
      s.alphaOp = texAlphaOp[stage];
      s.texFlags = (texFlags ? texFlags[stage] : 0) | gathered;
      s.texLayer = -1;
      if (texture[stage]) {
        // Untextured stages take no place in the collage: textured, untextured, textured gives the
        // texture indices 0, -1 and 1.
        s.texLayer = int32_t(refs.size());
        refs.push_back(ResolveTexture(texture[stage], "texturePtr[stage]"));
      }
      s.texArray = texArray ? texArray[stage] : 0;
      // A transform that is flagged but has no array uses index 0; an unflagged one is -1, so its
      // unused index does not affect the key.
      s.texTransform = (texTransform && (s.texFlags & GR_TEXFLAG_TRANSFORM)) ? texTransform[stage]
                       : (s.texFlags & GR_TEXFLAG_TRANSFORM)                  ? 0
                                                                              : -1;
      s.pixelProgram = s.vertexProgram = -1;
      if (s.texArray < 0)
        s.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
      else
        s.texFlags &= ~GR_TEXFLAG_GENERATED_3D;
      if (s.colorOp == GR_TEXOP_BUMP_ENV || s.alphaOp == GR_TEXOP_BUMP_ENV)
        s.texFlags |= GR_TEXFLAG_BUMP_STAGE;
      gathered |= s.texFlags & (GR_TEXFLAG_CARRY | GR_TEXFLAG_NEW_PASS);
      stages.push_back(s);
    }
    uint32_t op = bufferOp[p];
    // Modes 17 to 22 are stored as 1, 2, 4, 5, 7 and 8: 19 becomes kStored[2], which is 4. The
    // limit is tested on the result.
    if (op >= 17 && op <= 22) {
      static constexpr uint32_t kStored[6] = {1, 2, 4, 5, 7, 8};
      op = kStored[op - 17];
    }
    ASSERTMSG(op < GR_TEXOPS, "bufferOp[pass] < GR_TEXOPS");
    // Closes the pass with its frame blend: colorOp holds the mode, and GR_TEXOPS as alphaOp marks
    // the entry for the loops that tell it from a texture stage.
    stages.push_back({0x7FFFFFFF, op, GR_TEXOPS, gathered, -1, GR_STAGE_NONE, GR_STAGE_NONE, -1, -1});
    passCounts.push_back(stageCount[p] + 1);
  }
  CGrCollage* collage = InternCollage(refs);
  const uint32_t shaderFlags = GrMaterialTranslateFlags(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
  std::string key = CKey('P').Add(shaderFlags).AddArray(passCounts).AddArray(stages).Take();
  CGrShader* shader = InternShader<CGrShaderStages>(std::move(key), false, [&](CGrShaderStages* s) {
    s->m_passCount = passCounts;
    s->m_stages = stages;
    uint32_t f = shaderFlags | GR_SHADER_READS_FRAME;
    StageRanges(s, &f);
    bool translucent = false, keptOpaque = false, stop = false;
    bool oneBlend = true;
    uint32_t firstMode = GR_TEXOPS;
    for (const GrStageDef& st : stages) {
      if (st.alphaOp != GR_TEXOPS) {
        if (st.colorOp == GR_TEXOP_BUMP_ENV || st.alphaOp == GR_TEXOP_BUMP_ENV) f |= GR_SHADER_BUMP_ENV;
        // These masks gather the argument bits that SetArgumentBits uses: 0x30C is 0x4, 0x8, 0x100
        // and 0x200 for constants, 0xC30 is 0x10, 0x20, 0x400 and 0x800 for vertex color.
        if (st.argFlags & 0x30C) f |= GR_SHADER_CONSTANT_COLOR;
        if (st.argFlags & 0xC30) f |= GR_SHADER_VERTEX_COLOR;
        // The last stage that changes alpha decides for the pass; stages that keep alpha leave the
        // verdict alone.
        if (st.alphaOp != GR_TEXOP_KEEP) keptOpaque = (st.texFlags & GR_TEXFLAG_KEEP_OPAQUE) != 0;
      } else {
        const uint32_t mode = st.colorOp;
        if (mode == 0) f &= ~GR_SHADER_READS_FRAME;
        if (firstMode == GR_TEXOPS) firstMode = mode;
        // Holds only if the passes share one mode and it is 3 or 13: {3, 3} qualifies, {3, 13}
        // does not.
        oneBlend &= (mode == 3 || mode == 13) && mode == firstMode;
        // A pass with mode 0 ends the search and makes the material opaque, whatever blended
        // before it, so {4, 0} and {0, 4} are both opaque. Until then a pass with a blending mode
        // makes it translucent unless its alpha was kept opaque.
        if (!stop) {
          if (mode == 0) {
            stop = true;
            translucent = false;
          } else if (!(mode == 1 || mode == 2 || mode == 16 || mode == 17 || mode == 18) &&
                   !keptOpaque)
            translucent = true;
        }
        keptOpaque = false;
      }
      if (st.texFlags & GR_TEXFLAG_NEW_PASS) f |= GR_SHADER_NEW_PASS;
    }
    if (translucent) {
      f |= GR_SHADER_TRANSLUCENT;
      if (!oneBlend) f |= GR_SHADER_SPLIT_BLEND;
    }
    s->m_flags = f;
  });
  CGrMaterial* material = FinishMaterial(collage, shader, flags, sortOrder);
  return MakeHandle(material);
}

HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram,
                                    const uint32_t* textureCount, const HGrTexture* texture,
                                    const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend,
                                    uint32_t flags, uint32_t sortOrder) {
  ASSERTMSG(passCount, "passCount");
  ASSERTMSG(pixelProgram, "pixelProgram");
  ASSERTMSG(textureCount, "textureCount");
  ASSERTMSG(frameBlend, "frameBlend");
  ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
  uint32_t total = 0;
  for (uint32_t p = 0; p < passCount; ++p) total += textureCount[p];
  ASSERTMSG(!total || texture, "texture");
  std::vector<CGrTextureRef*> refs;
  std::vector<uint32_t> passCounts;
  std::vector<GrStageDef> stages;
  std::vector<CGrMaterialProgram*> programs;
  bool anyVertex = false;
  uint32_t index = 0;
  for (uint32_t p = 0; p < passCount; ++p) {
    for (uint32_t i = 0; i < textureCount[p]; ++i, ++index) {
      refs.push_back(ResolveTexture(texture[index], "texturePtr[index]"));
      GrStageDef s{};
      s.argFlags = 3;
      s.colorOp = GR_TEXOP_LOAD;
      s.alphaOp = GR_TEXOP_KEEP;
      s.texFlags = texFlags ? texFlags[index] : 0;
      s.texLayer = int32_t(index);
      s.texArray = texArray ? texArray[index] : 0;
      s.texTransform = texTransform ? texTransform[index] : 0;
      if (!(s.texFlags & GR_TEXFLAG_TRANSFORM)) s.texTransform = -1;
      if (s.texArray < 0) s.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
      s.pixelProgram = s.vertexProgram = -1;
      stages.push_back(s);
    }
    auto* pixel = HandleGet<CGrMaterialProgram>(pixelProgram[p], GR_MATERIAL_PROGRAM_TAG);
    // Both kinds of program share one handle tag, so the type check is what keeps a vertex program
    // out of the pixel slot.
    ASSERTMSG(pixel && pixel->GetType() == DDI_ID_PIXEL_PROGRAM, "pixelProgram[pass]");
    CGrMaterialProgram* vertex = nullptr;
    if (vertexProgram && vertexProgram[p]) {
      vertex = HandleGet<CGrMaterialProgram>(vertexProgram[p], GR_MATERIAL_PROGRAM_TAG);
      ASSERTMSG(vertex && vertex->GetType() == DDI_ID_VERTEX_PROGRAM, "vertexProgram[pass]");
      anyVertex = true;
    }
    programs.push_back(pixel);
    programs.push_back(vertex);
    ASSERTMSG(frameBlend[p] < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
    // The program ids of the pass travel in its frame blend stage; the texture stages carry -1.
    stages.push_back({0x7FFFFFFF, frameBlend[p], GR_TEXOPS, 0, -1, GR_STAGE_NONE, GR_STAGE_NONE,
                      int32_t(pixel->GetId()), vertex ? int32_t(vertex->GetId()) : -1});
    passCounts.push_back(textureCount[p] + 1);
  }
  CGrCollage* collage = InternCollage(refs);
  // Of the bits GrMaterialTranslateFlags can give, this mask drops 0x20000 and 0x80000, so the
  // material flags 0x800000 and 0x1000000 do not affect a program shader.
  uint32_t shaderFlags =
      (GrMaterialTranslateFlags(flags, sortOrder) & 0x2381B9FE) | GR_SHADER_PROGRAM;
  if (anyVertex) shaderFlags |= GR_SHADER_VERTEX_PROGRAM;
  // Program addresses are fit for a key because the shader holds a reference on each while it is
  // in the table, so no address can be reused.
  std::string key = CKey('G')
                        .Add(shaderFlags)
                        .AddArray(passCounts)
                        .AddArray(programs)
                        .AddArray(stages)
                        .Take();
  CGrShader* shader = InternShader<CGrShaderStages>(std::move(key), false, [&](CGrShaderStages* s) {
    s->m_passCount = passCounts;
    s->m_stages = stages;
    s->m_programs = programs;
    for (CGrMaterialProgram* prog : programs)
      if (prog) prog->AddRef();
    uint32_t f = shaderFlags;
    StageRanges(s, &f);
    for (const GrStageDef& st : stages)
      if (st.texFlags & GR_TEXFLAG_BUMP_STAGE) f |= GR_SHADER_BUMP_ENV;
    // The first pass decides alone whether the material is translucent, unlike pass materials,
    // where later passes count too.
    if (TranslucentBlend(frameBlend[0])) {
      f |= GR_SHADER_TRANSLUCENT;
      // The passes share one blend only under one mode, 3 or 13.
      bool oneBlend = true;
      for (uint32_t p = 0; p < passCount; ++p)
        oneBlend &= (frameBlend[p] == 3 || frameBlend[p] == 13) && frameBlend[p] == frameBlend[0];
      if (!oneBlend) f |= GR_SHADER_SPLIT_BLEND;
    }
    s->m_flags = f;
  });
  return MakeHandle(FinishMaterial(collage, shader, flags, sortOrder));
}

// ---------------------------------------------------------------------------
// Binary materials.

namespace {

CGrShader* InternBinaryShader(CGrMaterialFile* file, uint32_t keyFlags,
                              const std::vector<uint32_t>& transforms) {
  std::string key = CKey('F').Add(file).Add(keyFlags).AddArray(transforms).Take();
  return InternShader<CGrShaderBinary>(std::move(key), true, [&](CGrShaderBinary* s) {
    s->m_file = file;
    file->AddRef();
    s->m_keyFlags = keyFlags;
    s->m_flags = keyFlags;
    s->m_texTransform = transforms;
    // The value 0xFFFFFFFF names no transform, and adding 1 would wrap it to 0, so it is skipped:
    // {4, 0xFFFFFFFF} gives a range of 5.
    for (uint32_t t : transforms)
      if (t != 0xFFFFFFFFu) s->m_texTransformRange = std::max(s->m_texTransformRange, t + 1);
  });
}

CGrMaterial* CreateBinary(CGrMaterialFile* file, uint32_t textureCount, const HGrTexture* texture,
                          uint32_t texTransformCount, const uint32_t* texTransform,
                          uint32_t flags) {
  ASSERTMSG(!(flags & GR_MATERIAL_BINARY_INVALID_FLAGS), "!(materialFlags & invalidFlags)");
  std::vector<CGrTextureRef*> refs;
  for (uint32_t i = 0; i < textureCount; ++i)
    refs.push_back(ResolveTexture(texture[i], "texturePtr[index]"));
  CGrCollage* collage = InternCollage(refs);
  const std::vector<uint32_t> transforms(texTransform, texTransform + texTransformCount);
  const uint32_t keyFlags = GrMaterialTranslateBinaryFlags(flags) & GR_SHADER_IDENTITY_MASK;
  CGrShader* shader = InternBinaryShader(file, keyFlags, transforms);
  // The flags kept only under split blends are settled at resolution, when the
  // settings block has given the shader its flags.
  CGrMaterial* material = InternMaterial(collage, shader, flags, GR_SORT_OPAQUE, true);
  ASSERT(PropIsInteractive());
  return material;
}

}  // namespace

// Settles a binary material when its values are first needed: waits for the file, checks the
// settings against what the creator gave, and takes over flags, ranges, usage and sort order.
void CGrMaterial::Resolve() {
  if (m_resolved) return;
  // Set before anything can fail, so a failed resolution is not tried again: m_valid stays false
  // for the rest of the material's life.
  m_resolved = true;
  m_valid = false;
  CGrShaderBinary* shader = Binary();
  CGrMaterialFile* file = shader->m_file;
  // Blocks here on a file still pending. When that fails the data is empty, so no settings are
  // found and the material is invalid.
  if (file->IsPending() && !file->Poll(true)) file->m_data.clear();
  const std::vector<uint8_t>& data = file->m_data;
  uint32_t size = 0;
  const uint8_t* block = AmatFindBlock(data.data(), data.size(), AmatTag("GRMT"), &size);
  AmatSettings settings{};
  if (block && !AmatReadSettings(block + 8, size, &settings)) {
    file->LogInvalid("block GRMT", &file->m_loggedSettings);
    block = nullptr;
  }
  if (!block) return;
  if (settings.texArrayRange > AMAT_MAX_RANGE) {
    LOG_MSG_ONCE_A(0, "Material texArrayRange %u invalid.", settings.texArrayRange);
    return;
  }
  if (settings.texTransformRange > AMAT_MAX_RANGE) {
    LOG_MSG_ONCE_A(0, "Material texTransformRange %u invalid.", settings.texTransformRange);
    return;
  }
  bool valid = true;
  const uint32_t collageCount = m_collage->Count();
  if (settings.textureCount != collageCount) {
    LogMsgA(0, "Material expected %u textures but got %u.", settings.textureCount, collageCount);
    // Too few textures is fatal, too many only logged: with 3 expected, 2 fails and 4 goes on.
    if (collageCount < settings.textureCount) valid = false;
  }
  if (settings.textureTypes != m_collage->m_types) {
    if (file->m_name.empty())
      LogMsgA(2, "Embedded material texture types 0x%x don't match collage 0x%x!",
              settings.textureTypes, m_collage->m_types);
    else
      LogMsgA(2, "Material '%s' texture types 0x%x don't match collage 0x%x!",
              Printable(file->m_name).c_str(), settings.textureTypes, m_collage->m_types);
  }
  const uint32_t transforms = uint32_t(shader->m_texTransform.size());
  if (settings.texTransformRange != transforms) {
    LogMsgA(0, "Material %s expected %u texture transform indices but got %u.",
            file->m_name.empty() ? "(embedded)" : Printable(file->m_name).c_str(),
            settings.texTransformRange, transforms);
    if (transforms < settings.texTransformRange) valid = false;
  }
  if (!valid) return;
  const uint32_t blockFlags = AmatShaderFlags(settings.materialBits);
  // Happens only after the checks, so an invalid material does not change the shader and file it
  // shares with others.
  shader->m_flags |= blockFlags;
  shader->m_texArrayRange = settings.texArrayRange;
  memcpy(file->m_usage, settings.usage, sizeof(file->m_usage));
  m_sortOrder = AmatSortOrder(settings.sortClass);
  const uint32_t translated = GrMaterialTranslateBinaryFlags(m_flags);
  if ((translated | blockFlags) != shader->m_flags) {
    // Another material's block flags went into the shared shader: take the
    // shader of this material's own flags, and re-key the material.
    CGrShader* other = InternBinaryShader(file, translated & GR_SHADER_IDENTITY_MASK,
                                          shader->m_texTransform);
    static_cast<CGrShaderBinary*>(other)->m_flags |= blockFlags;
    other->m_texArrayRange = settings.texArrayRange;
    // The material stays under its creation key, which names the first
    // shader: that one is kept alive so its address is not reused meanwhile.
    m_keyShader = m_shader;
    m_shader = other;
  }
  // The flags that only a shader with split blends keeps are known now.
  m_flags = KeptMaterialFlags(m_flags, m_shader);
  m_valid = true;
}

// Finds files by content: the same bytes given twice share one file object, and with it the log
// flags. The bytes are copied for a new file, so the caller's buffer may go after the call.
HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t flags) {
  ASSERTMSG(bytes && data, "bytes && data");
  ASSERTMSG(!textureCount || texture, "!textureCount || texture");
  ASSERTMSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint32_t hash = ByteHash(p, bytes);
  CGrMaterialFile* file = nullptr;
  auto range = FilesByData().equal_range(hash);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->m_data.size() == bytes && !memcmp(it->second->m_data.data(), p, bytes))
      file = it->second;
  if (!file) {
    file = new CGrMaterialFile;
    file->m_data.assign(p, p + bytes);
    file->m_inTable = true;
    FilesByData().emplace(hash, file);
  }
  // Held over the call so that the file lives until the shader has its own reference.
  file->AddRef();
  CGrMaterial* material =
      CreateBinary(file, textureCount, texture, texTransformCount, texTransform, flags);
  file->Release();
  // The bytes are at hand, so errors are logged now and not at first use. An invalid material
  // still gets a handle; GrMaterialIsValid tells.
  material->Resolve();
  return MakeHandle(material);
}

// Starts the load and returns a handle without resolving. The file is read by the first poll here,
// by GrMaterialFilePoll or, blocking, by the first query that resolves the material.
HGrMaterial GrMaterialCreateFromFile(const wchar* filename, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t flags) {
  ASSERTMSG(filename, "filename");
  ASSERTMSG(!textureCount || texture, "!textureCount || texture");
  ASSERTMSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
  const std::u16string name(filename);
  CGrMaterialFile* file;
  auto found = FilesByName().find(name);
  if (found != FilesByName().end()) {
    file = found->second;
    file->AddRef();
  } else {
    file = new CGrMaterialFile;
    file->AddRef();
    file->m_name = name;
    file->m_inTable = true;
    FilesByName().emplace(name, file);
    // Must come before the poll, which returns at once for a file that is not pending.
    file->m_pending = true;
    Pending().push_back(file);
    // An ordinary path that fails at once leaves the name table, so a later creation tries to open
    // it again; a failed archive id stays and is not retried while its file object lives. The
    // material made below keeps the failed file and resolves as invalid.
    if (!file->Poll(false) && !IsFileIdName(name)) ForgetFile(file);
  }
  CGrMaterial* material =
      CreateBinary(file, textureCount, texture, texTransformCount, texTransform, flags);
  file->Release();
  return MakeHandle(material);
}

// ---------------------------------------------------------------------------
// The engine's side.

CGrMaterial* GrMaterialFromHandle(HGrMaterial handle) {
  auto* material = HandleGet<CGrMaterial>(handle, GR_MATERIAL_TAG);
  ASSERTMSG(material, "materialPtr");
  return material;
}

void GrMaterialAddRef(CGrMaterial* material) { material->AddRef(); }
void GrMaterialRelease(CGrMaterial* material) { material->Release(); }

void GrMaterialGetRenderInfo(CGrMaterial* material, GrMaterialRenderInfo* info) {
  // Resolving first matters: it can change the shader, its flags, the sort order and the material
  // flags read below.
  material->Resolve();
  ASSERTMSG(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
  ASSERTMSG(material->m_shader, "m_shader");
  info->shaderId = material->m_shader->GetId();
  info->shaderFlags = material->m_shader->m_flags;
  info->collageId = material->m_collage->GetId();
  info->materialFlags = material->m_flags;
  info->sortOrder = material->m_sortOrder;
}

uint32_t GrMaterialGetTexCoordCount(CGrMaterial* material) {
  material->Resolve();
  return material->m_shader->m_texArrayRange;
}

uint32_t GrMaterialGetTextureTransformCount(CGrMaterial* material) {
  // No Resolve is needed: the range comes from the transforms given at creation, not from the
  // file.
  return material->m_shader->m_texTransformRange;
}

bool GrMaterialIsValid(CGrMaterial* material) {
  material->Resolve();
  return material->m_valid;
}

bool GrMaterialIsReady(CGrMaterial* material) {
  if (!material->m_resolved) {
    // Never blocks: a file still on its way is not ready.
    if (material->Binary()->m_file->IsPending()) return false;
    material->Resolve();
  }
  if (!material->m_valid) return false;
  if (!(material->m_flags & GR_MATERIAL_WAIT_TEXTURES)) return true;
  CGrCollage* collage = material->m_collage;
  if (collage->m_ready) return true;
  for (CGrTextureRef* ref : collage->m_texture)
    if (!GrTextureRefIsReady(ref)) return false;
  collage->m_ready = true;
  return true;
}

bool GrMaterialIsReady(HGrMaterial material) {
  return GrMaterialIsReady(GrMaterialFromHandle(material));
}

void GrMaterialMarkTexturesUsed(CGrMaterial* material, uint32_t deviceId, uint32_t usage,
                                int32_t depth) {
  ASSERTMSG(depth >= 0, "depth >= 0");
  CGrCollage* collage = material->m_collage;
  // Refreshed first, or the marks would go to ids that private copies have replaced.
  collage->Refresh();
  // Non-binary shaders give a mask of all ones; a binary one gives the file's word for the usage,
  // which has to be below 4.
  GrIdRecords().MarkTexturesUsed(deviceId, collage->Count(), collage->m_ids.data(),
                                 material->m_shader->GetUsage(usage), depth);
}

// ---------------------------------------------------------------------------
// Callback slots.

void GrMaterialWriteFallbackPass(GrStageDef* stages) {
  // Argument bit 0x10 without a texture is the vertex color, so the pass draws plain vertex color;
  // the second entry, with GR_TEXOPS as alphaOp, is the frame blend.
  stages[0] = {0x10, GR_TEXOP_LOAD, GR_TEXOP_KEEP, 0, -1, -1, -1, -1, -1};
  stages[1] = {0, GR_TEXOP_LOAD, GR_TEXOPS, 0, -1, -1, -1, -1, -1};
}

// Fills the stages for one pass of the shader. The caller puts the room for the pass into
// stageCounts[pass] and gives space for at least two entries, which the fallback writes whenever
// false is returned.
bool IGrMaterialGetPassStages(uint32_t shaderId, uint32_t pass, uint32_t* stageCounts,
                              void* stages, uint32_t* shaderFlags, uint32_t* lastPass) {
  auto* shader = GrIdGet<CGrShader>(DDI_ID_MATERIAL, shaderId);
  auto* out = static_cast<GrStageDef*>(stages);
  *shaderFlags = shader->m_flags;
  *lastPass = 0;
  if (pass < SHADER_MAX_PASSES && shader->GetPass(pass, stageCounts, out, lastPass)) return true;
  if (pass < SHADER_MAX_PASSES) stageCounts[pass] = 2;
  GrMaterialWriteFallbackPass(out);
  return false;
}

const void* IGrMaterialGetShaderData(uint32_t shaderId, uint32_t kind, uint32_t* shaderFlags,
                                     uint32_t* transformCount, const uint32_t** transforms) {
  auto* shader = GrIdGet<CGrShader>(DDI_ID_MATERIAL, shaderId);
  ASSERTMSG(shader->IsBinary(), "shader->IsBinary()");
  auto* binary = static_cast<CGrShaderBinary*>(shader);
  *shaderFlags = binary->m_flags;
  *transformCount = uint32_t(binary->m_texTransform.size());
  *transforms = binary->m_texTransform.data();
  const std::vector<uint8_t>& data = binary->m_file->m_data;
  // The result points at the head of the block inside the file's bytes, null when there is no such
  // block. Like the transforms, it stays good while the shader lives, since the shader holds the
  // file.
  return AmatFindBlock(data.data(), data.size(), kind, nullptr);
}

bool IGrMaterialIsBinary(uint32_t shaderId) {
  return GrIdGet<CGrShader>(DDI_ID_MATERIAL, shaderId)->IsBinary();
}
