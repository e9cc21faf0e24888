/*
 * Gathers generated files into one set ordered by id, adds a dependency list computed from them,
 * and writes the set as a folder for the file server. The signing helpers come first in a run: the
 * key is loaded or made, the portal library is signed with it, and the signed bytes go into the
 * build. The build leaves updateKey empty, so a caller that wants the public key written sets it
 * before writing the folder. Lookups rely on the id order the build leaves behind.
 */
#include "testing/realm/content/content.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/rtl/array.h"
#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "base/crypt/codeverify_testsign.h"
#include "krz/const/constprogram.h"
#include "krz/net/cli/gcportal.h"
#include "net/filecli/filecli.h"
#include "testing/realm/content/contentparts.h"

void ContentAdd(ContentFiles* files, uint32_t id, const char* kind, std::string name,
                std::vector<uint8_t> bytes, std::vector<uint32_t> dependencies) {
  RealmContentFile file;
  file.id = id;
  file.kind = kind;
  file.name = std::move(name);
  file.bytes = std::move(bytes);
  file.dependencies = std::move(dependencies);
  files->push_back(std::move(file));
}

void ContentPut16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

// Little-endian on any host, because the bytes are taken by shifts: 0x12345678 becomes 78 56 34
// 12.
void ContentPut32(std::vector<uint8_t>* out, uint32_t v) {
  ContentPut16(out, v & 0xFFFF);
  ContentPut16(out, v >> 16);
}

// Paints a single ARGB image from the callback, converts it to DXT5 and encodes that as ATEX. The
// result is empty when the encoder reports failure.
std::vector<uint8_t> ContentAtex(uint32_t width, uint32_t height,
                                 const std::function<uint32_t(uint32_t x, uint32_t y)>& pixel) {
  const ImgDims dims{width, height};
  void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
  // Pixels lie row after row without padding: with width 64, x = 3 and y = 2 is entry 131.
  auto* row = static_cast<uint32_t*>(argb[0]);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) row[size_t(y) * width + x] = pixel(x, y);
  void** dxt = ImgMemAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
  ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dims,
         1, 0, nullptr);
  TArray<uint8_t> out;
  const int written = ImgAtexEncode(dxt, GR_FORMAT_DXT5, dims, 1, "ATEX", &out);
  // Both images are released before the result is checked, so the failure return does not leak
  // them.
  MemFree(argb);
  MemFree(dxt);
  if (!written) return {};
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

std::vector<uint8_t> RealmContentDepList(const std::vector<RealmContentFile>& files) {
  std::vector<uint8_t> out;
  ContentPut32(&out, 0);
  for (const RealmContentFile& file : files) {
    // The list does not name itself, so the result is the same whether or not files already holds
    // it.
    if (file.id == REALM_CONTENT_DEPLIST_FILE_ID) continue;
    // File id and base id are the same here. A file 2000000 that depends on 2000005 gives 2000000,
    // 2000000, 2000005, 0, which is 16 bytes; one without dependencies takes 12.
    ContentPut32(&out, file.id);
    ContentPut32(&out, file.id);
    for (uint32_t dependency : file.dependencies) ContentPut32(&out, dependency);
    ContentPut32(&out, 0);
  }
  return out;
}

RealmContent RealmContentBuild(const std::vector<uint8_t>& portalFile) {
  RealmContent content;
  content.programFileId = ConstManifestGetProgramFileId();
  ContentFiles& files = content.files;
  if (!portalFile.empty())
    ContentAdd(&files, GC_PORTAL_FILE_ID, "portal", "portal login library", portalFile,
               {});
  ContentAddComposite(&files);
  ContentAddSoundProfiles(&files);
  ContentAddUiArt(&files);
  ContentAddSounds(&files);
  ContentAddModels(&files);
  ContentAddMaps(&files);
  ContentAddAgreements(&files);
  ContentAddForms(&files);
  // This sort fixes the order of the entries in the dependency list, which is built from files
  // next.
  std::sort(files.begin(), files.end(),
            [](const RealmContentFile& a, const RealmContentFile& b) { return a.id < b.id; });
  ContentAdd(&files, REALM_CONTENT_DEPLIST_FILE_ID, "deplist", "dependency list",
             RealmContentDepList(files));
  // The list was appended at the end and its id, 4097, belongs further forward; without this
  // second sort the binary search in RealmContentFind could miss files.
  std::sort(files.begin(), files.end(),
            [](const RealmContentFile& a, const RealmContentFile& b) { return a.id < b.id; });
  return content;
}

// Binary search, so files must be sorted by id. The pointer points into content.files and is good
// only until that vector changes; an unknown id gives null.
const RealmContentFile* RealmContentFind(const RealmContent& content, uint32_t id) {
  auto it = std::lower_bound(content.files.begin(), content.files.end(), id,
                             [](const RealmContentFile& f, uint32_t v) { return f.id < v; });
  return it != content.files.end() && it->id == id ? &*it : nullptr;
}

// Returns the missing ids in the manifest's order; an empty result means the core manifest is
// covered.
std::vector<uint32_t> RealmContentMissingCore(const RealmContent& content) {
  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
  std::vector<uint32_t> missing;
  for (unsigned i = 0; i < count; ++i)
    if (!RealmContentFind(content, ids[i])) missing.push_back(ids[i]);
  return missing;
}

namespace {

bool WriteWhole(const std::filesystem::path& path, const void* data, size_t bytes,
                std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // An empty file is still created, but its data pointer, which may be null, is not passed on.
  if (bytes) out.write(static_cast<const char*>(data), std::streamsize(bytes));
  // Closing flushes the buffered bytes, so the one check below covers a failed open, write or
  // flush.
  out.close();
  if (!out) {
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error) {
  return WriteWhole(path, text.data(), text.size(), error);
}

}  // namespace

// Stops at the first failure with *error set. files/ has been cleared by then, so a failed run can
// leave a partial folder that needs writing again.
bool RealmContentWrite(const RealmContent& content, const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root(dir);
  const fs::path folder = root / "files";
  fs::create_directories(root, ec);
  if (ec) {
    *error = "cannot make " + root.string() + ": " + ec.message();
    return false;
  }
  // files/ as a whole: a file an older generator wrote must not stay served.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot make " + folder.string() + ": " + ec.message();
    return false;
  }
  std::string listing;
  for (const RealmContentFile& file : content.files) {
    char name[16];
    // Eight lowercase hex digits padded with zeros: id 2000000 becomes 001e8480 and 4097 becomes
    // 00001001. The listing below gives the same ids in decimal.
    std::snprintf(name, sizeof(name), "%08x", file.id);
    if (!WriteWhole(folder / name, file.bytes.data(), file.bytes.size(), error)) return false;
    listing += std::to_string(file.id) + " " + file.kind + " " + file.name + "\n";
  }
  if (!content.updateKey.empty() &&
      !WriteText(root / "update-key.txt", content.updateKey + "\n", error))
    return false;
  const std::string serve = "program " + std::to_string(content.programFileId) + "\ndeplist " +
                            std::to_string(content.depListFileId) + "\n";
  return WriteText(root / "content.txt", listing, error) &&
         WriteText(root / "serve.txt", serve, error);
}

std::unique_ptr<TestCodeSigner> RealmContentSigningKey(const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot make " + dir + ": " + ec.message();
    return nullptr;
  }
  const std::string path = (fs::path(dir) / "signing-key.pem").string();
  if (!fs::exists(path, ec)) {
    auto made = std::make_unique<TestCodeSigner>();
    if (!made->Valid() || !made->Save(path)) {
      *error = "cannot write the signing key " + path;
      return nullptr;
    }
  }
  // A key just made is also read back from its file, so the first run signs with what later runs
  // will load. A file without a usable key is reported and left as it is, not replaced.
  auto key = std::make_unique<TestCodeSigner>(path);
  if (!key->Valid()) {
    *error = path + " holds no RSA-2048 key with a 3-byte exponent (remove it to make a new one)";
    return nullptr;
  }
  return key;
}

std::string RealmContentUpdateKeyText(const TestCodeSigner& key) {
  static const char kDigits[] = "0123456789abcdef";
  // Two digits per byte in the order stored, leading zeros kept: the bytes 01 00 01 become 010001.
  auto hex = [](const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
    return out;
  };
  return hex(key.modulus) + ", " + hex(key.exponent);
}

// The result is the form RealmContentBuild takes as portalFile. The setting text must come from
// this same key, or the client would hold a public key that does not match the signature.
std::vector<uint8_t> RealmContentSignPortal(const TestCodeSigner& key,
                                            const std::vector<uint8_t>& library) {
  return key.Sign(library, CODE_ROLE_PORTAL);
}
