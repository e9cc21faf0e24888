// The command-line parser: a table of definitions (named options and positional
// arguments), switches that can be combined ("-sndasiowinmm"), values after the
// name, "=", ":" or in the next token, and response files named after "@".
//
// Tokens are separated by blanks, tabs, line breaks and U+001A; a double-quoted
// token may hold separators and loses its quotes. A token cannot contain a
// double quote itself.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

using HCmdParser = HandleRec*;

constexpr uint32_t CMD_ACCESS_KEY = 0x636D64;  // 'cmd'

enum : uint32_t {
  CMD_KIND_FLAGGED = 0,   // a named option
  CMD_KIND_OPTIONAL = 1,  // an optional positional argument (also any other kind)
  CMD_KIND_REQUIRED = 2,  // a required positional argument
  CMD_KIND_MASK = 0xFF,

  CMD_TYPE_BOOL = 0x000,  // a switch: value 0 or 1
  CMD_TYPE_FLOAT = 0x100,  // value: the float's bits
  CMD_TYPE_INT = 0x200,
  CMD_TYPE_STRING = 0x300,  // value: a const wchar* owned by the parser
  CMD_TYPE_UNSIGNED = 0x400,
  CMD_TYPE_MASK = 0xFF00,

  CMD_FLAG_DEFAULT_ON = 0x20000,        // a switch that is 1 until given
  CMD_FLAG_CASE_SENSITIVE = 0x1000000,  // the name is compared with case
};

struct CmdDefinition {
  uint32_t flags;
  const wchar* name;  // named options only
  uint32_t id;
};

enum : unsigned {
  CMD_ERROR_ARGUMENT = 0,  // "Invalid argument: %s"
  CMD_ERROR_FILE = 1,      // "Invalid file: %s"
  CMD_ERROR_VALUE = 2,     // "Argument %s invalid value: %s" (the parse goes on)
  CMD_ERROR_TOO_FEW = 3,   // "Too few arguments"
  CMD_ERROR_TOO_MANY = 4,  // "Too many arguments: %s"
};

// Response files nest at most this deep.
constexpr unsigned CMD_MAX_RESPONSE_DEPTH = 16;

// True to accept a positional token for which no definition is left.
using CmdExtraArgProc = bool (*)(const wchar* token, uintptr_t userData);
using CmdErrorProc = void (*)(const wchar* message, unsigned code, const wchar* arg1,
                              const wchar* arg2, uintptr_t userData);

HCmdParser CmdParserCreate(const CmdDefinition* definitions, unsigned count);
// Parses the text (null: the process command line without the program path).
// False after errors 0, 1, 3 and 4.
bool CmdParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
              const wchar* commandLine, uintptr_t userData);
// The value word of the definition with this id (undefined ids are fatal).
uintptr_t CmdGetValue(HCmdParser parser, uint32_t id);
// Typed readers of the value word.
inline const wchar* CmdGetString(HCmdParser parser, uint32_t id) {
  return reinterpret_cast<const wchar*>(CmdGetValue(parser, id));
}
float CmdGetFloat(HCmdParser parser, uint32_t id);
// True once a value was stored for the id.
bool CmdIsGiven(HCmdParser parser, uint32_t id);
