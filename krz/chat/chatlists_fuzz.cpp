// Fuzzes the chat filter's word lists and matching. The input is split in
// two: a 16-bit count, then that many UTF-16 units of profile text (parsed
// with ProfileParseText into the local lists), then the chat text (UTF-16
// units up to the first zero or the end). The text is filtered at levels
// 0..3 (the server's lists stay pending); each result must keep the text's
// length or be empty, and nothing may crash or assert.
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "krz/chat/ctfilter.h"
#include "testing/modcli/modclitest.h"

namespace {

std::vector<wchar> Units(const uint8_t* data, size_t units) {
  std::vector<wchar> out(units);
  for (size_t n = 0; n < units; ++n) out[n] = wchar(data[2 * n] | data[2 * n + 1] << 8);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t profileUnits = data[0] | size_t(data[1]) << 8;
  size_t at = 2;
  if (profileUnits > (size - at) / 2) profileUnits = (size - at) / 2;
  std::vector<wchar> profileText = {0xFEFF};
  for (wchar c : Units(data + at, profileUnits)) profileText.push_back(c);
  at += 2 * profileUnits;
  std::vector<wchar> text = Units(data + at, (size - at) / 2);
  text.push_back(0);
  const unsigned length = StrLen(text.data());
  ModCliSession& session = ModCliFuzzSession("chatlists_fuzz");
  session.Run([&] {
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, profileText.data(), unsigned(profileText.size()));
    ChatFilterSetLocalListsForTest(profile);
    HandleClose(profile);
    for (unsigned level = 0; level < 4; ++level) {
      std::vector<wchar> copy = text;
      ChatFilterApply(copy.data(), level);
      unsigned after = StrLen(copy.data());
      ASSERT(after == length || after == 0);
    }
  });
  return 0;
}
