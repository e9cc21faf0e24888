// Loads arbitrary profile text as a form file, attaches every form it names to
// a frame with named and coded children, and lays them out: form files are
// downloaded data, so nothing here may crash or assert.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"

namespace {

constexpr unsigned MAX_FORMS = 16;
constexpr unsigned MAX_NAMED = 16;
constexpr int32_t CODED_CHILDREN = 4;

std::u16string WidePath(const std::string& path) {
  std::u16string wide;
  for (char c : path) wide += c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c));
  return wide;
}

void Exercise(HProfile profile, const wchar* section) {
  FrameId form = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
  FrameSetRect(form, {10, 10}, {500, 400});
  HProfKeyEnum keys = ProfileEnumKeys(profile, section);
  unsigned named = 0;
  while (const wchar* key = ProfileKeyEnumNext(keys)) {
    if (named++ == MAX_NAMED) break;
    FrameCreate(form, 0, 0, nullptr, 0, key);
  }
  HandleClose(keys);
  for (int32_t code = 0; code < CODED_CHILDREN; ++code)
    FrameCreate(form, 0, code, nullptr, 0, nullptr);
  FrameSetForm(form, section);
  FrRectLayoutPass();
  // A second size exercises the anchored margins.
  FrameSetSize(form, {120, 90});
  FrRectLayoutPass();
  FrameDestroy(form);
  FrameReleaseIds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    FrameSetScreenSize(1024, 768);
    FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    FrRectLayoutPass();
    path = "/tmp/frform_fuzz_" + std::to_string(getpid()) + ".ini";
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  std::u16string wide = WidePath(path);
  FrameLoadForms(wide.c_str());

  HProfile profile = ProfileCreate();
  if (ProfileAddFile(profile, wide.c_str())) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    unsigned count = 0;
    while (const wchar* section = ProfileSectionEnumNext(sections)) {
      if (count++ == MAX_FORMS) break;
      Exercise(profile, section);
    }
    HandleClose(sections);
  }
  HandleClose(profile);
  unlink(path.c_str());
  return 0;
}
