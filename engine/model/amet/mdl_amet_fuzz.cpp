// Reads arbitrary bytes as an effects file ("AMET"), then looks up a few keys:
// appends each key's layers to a material of 12 layers and searches its binary
// entries by file id and by name, reading every texture and constant of an
// entry found. A file the reader accepts must never be read outside its bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/model/amet/amet.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A folder of its own: the input file and the default archive that file-id
// textures open through.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* base = getenv("XDG_DATA_HOME");
    std::string name = std::string(base && *base ? base : "/tmp") + "/mdl_amet_fuzz_XXXXXX";
    if (!mkdtemp(name.data())) abort();
    std::string f = name;
    unsigned error = 0;
    HArchive archive = FileArchiveOpen(Wide(f + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    if (!archive) abort();
    FileArchiveSetDefault(archive);
    return f;
  }();
  return folder;
}

const std::u16string& FilePath() {
  static const std::u16string path = Wide(Folder() + "/effects.amet");
  return path;
}

void WriteInput(const uint8_t* data, size_t size) {
  FILE* f = fopen((Folder() + "/effects.amet").c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  WriteInput(data, size);
  static MdlEffectTable table;
  if (!ModelEffectsInitialize(&table, FilePath().c_str())) return 0;
  const uint32_t keys[] = {0, 1, 2, 5, 0x305, 0xFFFFFFFF};
  for (uint32_t key : keys) {
    HGrTexture textures[16] = {};
    uint32_t ops[16] = {}, flags[16] = {}, setFlags = 0, count = 12;
    int32_t texArray[16] = {}, values[16] = {};
    const uint8_t* record = nullptr;
    if (MdlEffectApplyLayers(&table, key, textures, ops, flags, texArray, values, &count, 3,
                             &setFlags, &record)) {
      if (count > 16) abort();
      (void)MdlEffectRecordFlags(record);
    }
    wchar idName[FILE_ID_MAX_PATH];
    FileIdToPath(0x100 + key % 16, idName);
    const wchar* names[] = {idName, u"a.amat", u"models/b.amat"};
    for (const wchar* name : names) {
      const uint8_t* entry = MdlEffectFindEntry(&table, key, u"/tmp/m.mdl", name);
      if (!entry) continue;
      MdlEffectEntryInfo info;
      MdlEffectGetEntry(entry, &info);
      for (uint32_t i = 0; i < info.texCount; ++i) {
        uint32_t kind, index;
        MdlEffectGetEntryTexture(entry, i, &kind, &index);
        if (kind == 1 && index >= table.textures.Count()) abort();
      }
      for (uint32_t i = 0; i < info.constCount; ++i) {
        const char* constName;
        uint32_t kind, value;
        MdlEffectGetEntryConst(&table, entry, i, &constName, &kind, &value);
        (void)StrLenA(constName);
        if (kind == MDL_EFFECT_CONST_VALUE) {
          uint32_t v[4];
          MdlEffectGetValue(&table, value, v);
        }
      }
    }
  }
  ModelEffectsClear(&table);
  return 0;
}
