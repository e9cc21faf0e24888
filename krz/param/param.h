// The client's command-line parameter store: flags (ids 0..38), strings (39..50)
// and numbers (51..54), filled once from the process command line by ParamParse.
// After parsing the values are read-only, except flag 9 (fqdn), which the
// connection layer writes during start-up.
#pragma once

#include <string>

#include "base/rtl/types.h"

enum : unsigned {
  PARAM_FLAG_FIRST = 0,
  PARAM_FLAG_BMP = 1,
  PARAM_FLAG_DIAG = 3,
  PARAM_FLAG_DSOUND = 4,
  PARAM_FLAG_IMAGE = 5,
  PARAM_FLAG_DX8 = 6,
  PARAM_FLAG_NOFQDN = 8,
  PARAM_FLAG_FQDN = 9,
  PARAM_FLAG_LODFULL = 12,
  PARAM_FLAG_MUTE = 15,
  PARAM_FLAG_NOSHADERS = 18,
  PARAM_FLAG_NOSOUND = 19,
  PARAM_FLAG_NOUI = 20,
  PARAM_FLAG_OLDFOV = 21,
  PARAM_FLAG_PERF = 22,
  PARAM_FLAG_OLDAUTH = 23,
  PARAM_FLAG_MCE = 25,
  PARAM_FLAG_REPAIR = 26,
  PARAM_FLAG_RESETMAP = 27,
  PARAM_FLAG_SNDASIO = 28,
  PARAM_FLAG_SNDFASTBUF = 29,
  PARAM_FLAG_SNDWINMM = 30,
  PARAM_FLAG_UNINSTALL = 33,
  PARAM_FLAG_UPDATE = 34,
  PARAM_FLAG_NEWAUTH = 35,
  PARAM_FLAG_WINDOWED = 36,
  PARAM_FLAG_PREFRESETLOCAL = 37,
  PARAM_FLAG_EXIT = 38,
  PARAM_NUM_FLAGS = 39,

  PARAM_STRING_FIRST = 39,
  PARAM_STRING_AUTHSRV = 40,
  PARAM_STRING_CHARACTER = 41,
  PARAM_STRING_EMAIL = 42,
  PARAM_STRING_MAP = 43,
  PARAM_STRING_PASSWORD = 45,
  PARAM_STRING_PORTALDLL = 48,
  PARAM_STRING_PORTAL = 49,
  PARAM_NUM_STRINGS = 12,

  PARAM_VALUE_FIRST = 51,
  PARAM_VALUE_PORT = 51,
  PARAM_VALUE_FPS = 53,
  PARAM_NUM_VALUES = 4,
};

// Characters of a string slot, terminator included: values are cut to 259.
constexpr size_t PARAM_STRING_CHARS = 260;

// Hands over main's argument memory. ParamParse overwrites the password's
// characters there, which is what other local users see of the process's
// arguments; the process keeps its own copy of the command line for relaunches.
void ParamSetProcessArgs(int argc, char** argv);

// Parses the process command line the first time; later calls return at once.
// An unknown option or an argument that is no option ends the parse (options
// before it keep their effect); a value that cannot be read drops that value.
// Each is logged as one line naming it.
void ParamParse();
// Whether the line asked for the list of options ("-h", "--help", "/?").
bool ParamHelpRequested();
// The list of options the parser accepts, one a line, for the terminal.
std::string ParamHelpText();

uint32_t ParamGetFlag(unsigned flag);
bool ParamSetFlag(unsigned flag, uint32_t value);
// The option's text; empty when the option was not given.
const wchar* ParamGetString(unsigned string);
// Copies at most 259 characters and a terminator.
bool ParamSetString(unsigned string, const wchar* text);
// The option's number; 0 when not given.
uint32_t ParamGetValue(unsigned value);
