// Web links from arbitrary bytes: random UTF-16 guild names and link values
// within their bounds on one web link, each link's address built (clicked)
// and its tool tip rebuilt. Every wiki address must begin with the wiki's
// address and "Guild:" or "Game_link:", and a guild name's bytes may appear
// only escaped: nothing a server names a guild can change where the address
// leads.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "krz/ui/controls/uictlshell_fuzzutil.h"
#include "krz/ui/controls/uictlweblink.h"

namespace {

constexpr const char* WIKI = "http://wiki.fuzz.example/wiki/";

bool Plain(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

[[noreturn]] void Fail(const std::string& address) {
  fprintf(stderr, "bad address: %s\n", address.c_str());
  abort();
}

void Check(bool guild, bool fixed) {
  const std::string address = shellfuzz::LastLaunch();
  if (shellfuzz::LaunchCount() == 0 || address.empty()) abort();
  if (address.rfind("http", 0) != 0) abort();
  if (fixed || address.find(WIKI) != 0) {
    if (guild) Fail(address);
    return;  // a fixed page
  }
  const std::string page = address.substr(strlen(WIKI));
  if (guild) {
    if (page.rfind("Guild:", 0) != 0) Fail(address);
    // After the prefix: plain bytes, "+" and whole "%XX" escapes only.
    for (size_t i = 6; i < page.size(); ++i) {
      const char c = page[i];
      if (Plain(c) || c == '+') continue;
      if (c != '%' || i + 2 >= page.size() || !isxdigit(page[i + 1]) || !isxdigit(page[i + 2]))
        Fail(address);
      i += 2;
    }
  } else if (page.rfind("Game_link:", 0) != 0) {
    Fail(address);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  shellfuzz::Start();
  const FrameId root = shellfuzz::BeginInput();
  const FrameId link = FrameCreate(root, 0, 1, UiCtlWebLinkProc, 0, u"Link");
  const FrameId button = FrameGetChild(link, UI_CTL_WEBLINK_CHILD_BUTTON);
  size_t i = 0;
  while (i + 3 <= size) {
    const uint8_t op = data[i] % 6;
    const uint32_t value = uint32_t(data[i + 1]) | uint32_t(data[i + 2]) << 8;
    i += 3;
    bool guild = false, fixed = false;
    switch (op) {
      case 0: {
        uint32_t urlId = 1 + value % 51;
        fixed = true;
        FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_URL, &urlId, nullptr);
        break;
      }
      case 1: {
        uint32_t id = value % UI_CTL_WEBLINK_CHALLENGES;
        FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_QUEST, &id, nullptr);
        break;
      }
      case 2: {
        // A name of up to 200 UTF-16 units from the following bytes.
        std::u16string name;
        const size_t units = std::min<size_t>(value % 200 + 1, (size - i) / 2);
        for (size_t k = 0; k < units; ++k, i += 2) {
          const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
          if (unit) name.push_back(unit);
        }
        if (name.empty()) name = u"x";
        FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_GUILD, name.data(), nullptr);
        guild = true;
        break;
      }
      case 3: {
        UiCtlWebLinkMap m{value % UI_CTL_WEBLINK_MISSIONS, (value >> 12) % UI_CTL_WEBLINK_MISSION_MAPS};
        FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_MAP, &m, nullptr);
        break;
      }
      case 4: {
        uint32_t id = value % UI_CTL_WEBLINK_SKILLS;
        FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_SKILL, &id, nullptr);
        break;
      }
      default: {
        uint32_t id = value % UI_CTL_WEBLINK_PROFESSIONS;
        FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_PROFESSION, &id, nullptr);
        break;
      }
    }
    CtlTextBtnClick(button);
    Check(guild, fixed);
  }
  shellfuzz::EndInput(root);
  return 0;
}
