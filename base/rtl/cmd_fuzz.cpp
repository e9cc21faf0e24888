// Fuzzes the command-line parser: the input is parsed as a command line, or
// written to a response file (raw bytes: UTF-16 of either order or ANSI text)
// and parsed through "@path". Nothing may crash or hang; values stay readable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/datadir.h"
#include "base/rtl/cmd.h"
#include "base/rtl/str.h"

namespace {

const CmdDefinition kDefs[] = {
    {CMD_TYPE_UNSIGNED, u"port", 1},   {CMD_TYPE_STRING, u"portal", 2},
    {CMD_TYPE_BOOL, u"sndasio", 3},    {CMD_TYPE_BOOL, u"sndwinmm", 4},
    {CMD_TYPE_BOOL, u"a", 5},          {CMD_TYPE_FLOAT, u"scale", 6},
    {CMD_TYPE_INT, u"fps", 7},         {CMD_TYPE_BOOL | CMD_FLAG_DEFAULT_ON, u"b", 8},
    {CMD_KIND_OPTIONAL | CMD_TYPE_STRING, nullptr, 9},
    {CMD_KIND_REQUIRED | CMD_TYPE_INT, nullptr, 10},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  HCmdParser parser = CmdParserCreate(kDefs, arrsize(kDefs));
  auto onError = [](const wchar* message, unsigned code, const wchar*, const wchar*, uintptr_t) {
    if (code > CMD_ERROR_TOO_MANY || !message[0]) abort();
  };
  auto onExtra = [](const wchar*, uintptr_t user) { return user != 0; };
  if (data[0] & 1) {
    static std::string path = [] {
      return std::string(DataDirGetOs()) + "/fuzz.rsp";
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    std::u16string line = u"-a @" + std::u16string(path.begin(), path.end()) + u" 5";
    CmdParse(parser, onExtra, onError, line.c_str(), data[0] & 2);
  } else {
    std::vector<wchar> text((size - 1) / 2 + 1);
    for (size_t i = 0; i + 1 < text.size(); ++i)
      text[i] = wchar(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    text.back() = 0;
    CmdParse(parser, onExtra, onError, text.data(), data[0] & 2);
  }
  for (uint32_t id = 1; id <= 10; ++id) CmdGetValue(parser, id);
  StrLen(CmdGetString(parser, 2));
  StrLen(CmdGetString(parser, 9));
  HandleClose(parser);
  return 0;
}
