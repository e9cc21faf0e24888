// Recording forms of the connection API's requests for ui_char_test: the
// character selection screen's play, banner and cancel requests are recorded
// instead of queued. Linked before the real library, whose definitions they
// replace.
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "krz/net/cli/gcapi.h"

std::vector<std::string> g_chsRequests;

namespace {
std::string Narrow(const wchar* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}
}  // namespace

void GcApiPlayCharacter(const wchar* name) { g_chsRequests.push_back("play " + Narrow(name)); }
void GcApiStoreGetCount() { g_chsRequests.push_back("banner"); }
void GcApiCancelRequests(uint32_t kind) {
  g_chsRequests.push_back("cancel " + std::to_string(kind));
}
