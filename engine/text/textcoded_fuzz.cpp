// Arbitrary words as a coded string from a server: validation, decoding over
// a fixed cache of records in languages 0 and 2, and parameter substitution.
// None may crash, assert or hang.
#include <cstring>
#include <string>

#include "base/rtl/prop.h"
#include "engine/text/textint.h"

namespace {

constexpr uint32_t kStrings = 64;

std::string Record(const std::u16string& text) {
  std::string record(6, '\0');
  unsigned bytes = unsigned(6 + 2 * text.size());
  record[0] = char(bytes & 0xFF);
  record[1] = char(bytes >> 8);
  record[4] = 16;
  for (char16_t ch : text) {
    record += char(ch & 0xFF);
    record += char(ch >> 8);
  }
  return record;
}

// Templates with every slot, fix-up spans and plain text.
std::u16string Template(uint32_t id) {
  static const std::u16string kTags[] = {
      u"%GIIB\u1934%", u"%KDOC\u7713%", u"%NEMC\u25e5%", u"%CFCO\uc3d6%", u"%IPMF\u709b%",
      u"%EOEF\u2863%", u"%SDBA\u25d5%", u"%SDBB\u3e35%", u"%SDBC\u3395%",
  };
  std::u16string text = u"s" + std::u16string(1, char16_t(u'a' + id % 26)) + u" ";
  text += kTags[id % 9] + u" [sep]<b>" + kTags[(id + 4) % 9] + u"</b> [zz] \\[x";
  return text;
}

// The event context of the runs; current only during a run, so the process
// ends in the default context.
PropContext* Setup() {
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  TextSetDownloadFunc([](uint32_t) {}, kStrings);
  for (uint32_t language : {0u, 2u}) {
    const wchar* path = u"\\nonexistent\\strings.dat";
    TextSetLanguageFiles(language, 1, &path);
    std::string data;
    for (uint32_t id = 0; id < kStrings; ++id) data += Record(Template(id));
    TextContext* context = TextGetContext();
    TextCacheWalkFile(context, context->cache.files[language][0],
                      reinterpret_cast<const uint8_t*>(data.data()), unsigned(data.size()));
  }
  PropContextSet(nullptr);
  return context;
}

const wchar* Substitute(uint32_t value) { return value & 1 ? TextEncode(value % kStrings) : nullptr; }

void Result(uintptr_t, const wchar*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PropContext* s_context = Setup();
  PropContextSet(s_context);
  std::u16string words(size / 2, u'\0');
  memcpy(words.data(), data, words.size() * 2);
  words.push_back(0);
  const wchar* coded = words.c_str();
  TextValidateCoded(coded);
  TextSubstituteParams(coded, 13, 15, Substitute);
  TextSetLanguage(size & 1 ? 2 : 0);
  TextDecode(coded, Result, 0);
  TextRecycleBuffers();
  PropContextSet(nullptr);
  return 0;
}
