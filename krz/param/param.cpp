/*
 * Turns a command line into three static arrays, for flags, strings and numbers, that callers read
 * by parameter id. ParamParseText runs a parser over the option table, lets OnParseError log or
 * note what it rejects, and then copies each readable option into its slot. ParamParse does this
 * once for the process's own line and then stars out the password in the argument memory, so
 * ParamSetProcessArgs has to come before it. The help text is built from the same table, so it
 * lists what the parser accepts.
 */
#include "krz/param/param.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/osstr.h"
#include "base/rtl/assert.h"
#include "base/rtl/cmd.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "krz/param/param_internal.h"

namespace {

// A slot's index is the parameter id minus the first id of its kind: number id 53 lies in
// s_values[2], because numbers begin at 51.
uint32_t s_flags[PARAM_NUM_FLAGS];
wchar s_strings[PARAM_NUM_STRINGS][PARAM_STRING_CHARS];
uint32_t s_values[PARAM_NUM_VALUES];
bool s_parsed;
// Set by OnParseError and cleared by ParamReset; a new parse alone does not clear it.
bool s_help;
// Options of this parse whose value could not be read (by parameter id).
std::vector<uint32_t> s_unreadable;

// Borrowed from main, not copied, so the memory must stay valid and writable until ParamParse has
// run. If never set, argv is null and masking does nothing.
int s_argc;
char** s_argv;

constexpr uint32_t FLAG = CMD_TYPE_BOOL;
constexpr uint32_t STRING = CMD_TYPE_STRING;
constexpr uint32_t NUMBER = CMD_TYPE_UNSIGNED;

// The order matters only where one name begins another (portal, portaldll): the
// parser takes the longest name that the argument begins with.
const CmdDefinition s_options[] = {
    {STRING, u"authsrv", PARAM_STRING_AUTHSRV},
    {FLAG, u"bmp", PARAM_FLAG_BMP},
    {STRING, u"character", PARAM_STRING_CHARACTER},
    {FLAG, u"diag", PARAM_FLAG_DIAG},
    {FLAG, u"dsound", PARAM_FLAG_DSOUND},
    {FLAG, u"dx8", PARAM_FLAG_DX8},
    {STRING, u"email", PARAM_STRING_EMAIL},
    {FLAG, u"exit", PARAM_FLAG_EXIT},
    {NUMBER, u"fps", PARAM_VALUE_FPS},
    {FLAG, u"fqdn", PARAM_FLAG_FQDN},
    {FLAG, u"lodfull", PARAM_FLAG_LODFULL},
    {FLAG, u"image", PARAM_FLAG_IMAGE},
    {STRING, u"map", PARAM_STRING_MAP},
    {FLAG, u"mce", PARAM_FLAG_MCE},
    {FLAG, u"mute", PARAM_FLAG_MUTE},
    {FLAG, u"newauth", PARAM_FLAG_NEWAUTH},
    {FLAG, u"oldauth", PARAM_FLAG_OLDAUTH},
    {FLAG, u"oldfov", PARAM_FLAG_OLDFOV},
    {STRING, u"password", PARAM_STRING_PASSWORD},
    {FLAG, u"perf", PARAM_FLAG_PERF},
    {NUMBER, u"port", PARAM_VALUE_PORT},
    {STRING, u"portal", PARAM_STRING_PORTAL},
    {STRING, u"portaldll", PARAM_STRING_PORTALDLL},
    {FLAG, u"repair", PARAM_FLAG_REPAIR},
    {FLAG, u"resetmap", PARAM_FLAG_RESETMAP},
    {FLAG, u"nofqdn", PARAM_FLAG_NOFQDN},
    {FLAG, u"noshaders", PARAM_FLAG_NOSHADERS},
    {FLAG, u"nosound", PARAM_FLAG_NOSOUND},
    {FLAG, u"noui", PARAM_FLAG_NOUI},
    {FLAG, u"sndasio", PARAM_FLAG_SNDASIO},
    {FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM},
    {FLAG, u"uninstall", PARAM_FLAG_UNINSTALL},
    {FLAG, u"update", PARAM_FLAG_UPDATE},
    {FLAG, u"windowed", PARAM_FLAG_WINDOWED},
    {FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
};
static_assert(arrsize(s_options) == 36);

// Finds the password option's name in the text, case ignored; null when
// absent. A name that follows a flag in the same argument may leave out the
// characters it shares with that flag's name ("-perfassword"), so the search
// is for the part no other option shares.
const char* FindPasswordName(const char* text) {
  // Must stay in lower case, since only the searched text is passed through tolower.
  static const char kName[] = "assword";
  for (const char* p = text; *p; ++p) {
    // The comparison cannot run past the end of the text: its terminator differs from each letter
    // of the name and stops the loop.
    size_t k = 0;
    while (kName[k] && tolower(static_cast<unsigned char>(p[k])) == kName[k]) ++k;
    if (!kName[k]) return p;
  }
  return nullptr;
}

// Overwrites each occurrence in place, so the text keeps its length, and tells whether there was
// one. The value must not be empty: strstr would then match at the same spot forever.
// ParamMaskPassword turns empty values away.
bool MaskIn(char* text, const char* value) {
  bool masked = false;
  size_t len = strlen(value);
  for (char* hit = strstr(text, value); hit; hit = strstr(hit + len, value)) {
    memset(hit, '*', len);
    masked = true;
  }
  return masked;
}

bool IsHelpName(const wchar* text) {
  return !StrCmpI(text, u"h") || !StrCmpI(text, u"help") || !StrCmpI(text, u"?");
}

// The parser's complaints: one log line each, naming what was not understood.
// "-h", "--help" and "/?" ask for the list of options instead. A word left
// over after the password (an unquoted value with blanks) is not repeated.
void OnParseError(const wchar* message, unsigned code, const wchar* arg1, const wchar*,
                  uintptr_t userData) {
  // The parser passes itself as user data so that this callback can ask, in the middle of the
  // parse, which options were already given.
  auto parser = reinterpret_cast<HCmdParser>(userData);
  switch (code) {
    case CMD_ERROR_ARGUMENT:
      if (IsHelpName(arg1)) {
        s_help = true;
        return;
      }
      LogMsg(1, u"Command line: unknown option '%s'; it and the rest of the line are ignored",
             arg1);
      return;
    case CMD_ERROR_VALUE:
      // The callback gets the option's name but no id, so the id is looked up in the table.
      // ParamParseText later skips the noted ids.
      for (const CmdDefinition& d : s_options)
        if (!StrCmpI(d.name, arg1)) s_unreadable.push_back(d.id);
      LogMsg(1, u"Command line: %s (the option is ignored)", message);
      return;
    case CMD_ERROR_TOO_MANY:
      // The stray word may be the rest of an unquoted password: in "-password my secret" the word
      // "secret" arrives here and must stay out of the log.
      if (CmdIsGiven(parser, PARAM_STRING_PASSWORD)) {
        LogMsg(1, u"Command line: an argument that is no option (not repeated: it follows the "
                  u"password); it and the rest of the line are ignored");
        return;
      }
      LogMsg(1, u"Command line: '%s' is no option; it and the rest of the line are ignored", arg1);
      return;
    default:
      LogMsg(1, u"Command line: %s; the rest of the line is ignored", message);
      return;
  }
}

}  // namespace

bool ParamHelpRequested() { return s_help; }

std::string ParamHelpText() {
  std::string text =
      "Options (each begins with - or /; a value follows the name directly, after = or :,\n"
      "or as the next argument; names are matched without regard to case):\n";
  for (const CmdDefinition& d : s_options) {
    // Room for 63 bytes; the longest name in the table, prefresetlocal, takes 14.
    char name[64];
    StrToUtf8(name, d.name, sizeof(name));
    text += "  -";
    text += name;
    switch (d.flags & CMD_TYPE_MASK) {
      case CMD_TYPE_STRING:
        text += " <text>";
        break;
      case CMD_TYPE_UNSIGNED:
        text += " <number>";
        break;
      default:
        break;
    }
    text += "\n";
  }
  text += "  -h, --help\n";
  return text;
}

void ParamMaskPassword(int argc, char** argv, const char* passwordUtf8) {
  // The empty value has to be refused here, because MaskIn would never finish with it.
  if (!argv || !passwordUtf8 || !*passwordUtf8) return;
  // Starts at 1, so the program's own path is left alone.
  for (int i = 1; i < argc && argv[i]; ++i) {
    char* arg = argv[i];
    if (arg[0] != '-' && arg[0] != '/') continue;
    const char* name = FindPasswordName(arg);
    if (!name) continue;
    // Skips the 7 letters of "assword" so that only bytes after the name can be starred. In
    // "-password=secret" the match begins at index 2 and the rest, from index 9, is "=secret".
    char* rest = arg + (name - arg) + 7;
    // The next argument is tried only when this one held no value. With "-password secret secret"
    // the first "secret" is starred and the second stays.
    if (!MaskIn(rest, passwordUtf8) && i + 1 < argc && argv[i + 1])
      MaskIn(argv[i + 1], passwordUtf8);
  }
}

void ParamParseText(const wchar* commandLine) {
  s_parsed = true;
  HCmdParser parser = CmdParserCreate(s_options, arrsize(s_options));
  ASSERT(parser);
  // Errors end the parse (a value it cannot read only drops that value); what
  // was set before them keeps its effect. Each is logged.
  s_unreadable.clear();
  // Null as the text means the process's own line. The parser is still open afterwards, and the
  // loop below reads the results from it.
  CmdParse(parser, nullptr, OnParseError, commandLine, reinterpret_cast<uintptr_t>(parser));
  // Walks the whole table, not just the options given, so a parse also writes zeros and empty
  // strings for those left out.
  for (const CmdDefinition* ptr = s_options; ptr != s_options + arrsize(s_options); ++ptr) {
    bool unreadable = false;
    for (uint32_t id : s_unreadable) unreadable = unreadable || id == ptr->id;
    if (unreadable) continue;  // stays as not given
    switch (ptr->flags & CMD_TYPE_MASK) {
      case CMD_TYPE_BOOL:
        ASSERT(ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags));
        s_flags[ptr->id - PARAM_FLAG_FIRST] = uint32_t(CmdGetValue(parser, ptr->id));
        break;
      case CMD_TYPE_STRING: {
        ASSERT(ptr->id - PARAM_STRING_FIRST < arrsize(s_strings));
        // The parser owns its text: copy it before the parser closes.
        const wchar* text = CmdGetString(parser, ptr->id);
        StrCopy(s_strings[ptr->id - PARAM_STRING_FIRST], text ? text : u"", PARAM_STRING_CHARS);
        break;
      }
      case CMD_TYPE_UNSIGNED:
        ASSERT(ptr->id - PARAM_VALUE_FIRST < arrsize(s_values));
        s_values[ptr->id - PARAM_VALUE_FIRST] = uint32_t(CmdGetValue(parser, ptr->id));
        break;
      default:
        ErrAssert("No valid case for switch variable 'ptr->flags & CMD_TYPE_MASK'", __FILE__,
                  __LINE__);
    }
  }
  HandleClose(parser);
}

// s_unreadable needs no clearing here because each parse empties it first. The argument pointers
// are kept.
void ParamReset() {
  memset(s_flags, 0, sizeof(s_flags));
  memset(s_strings, 0, sizeof(s_strings));
  memset(s_values, 0, sizeof(s_values));
  s_parsed = false;
  s_help = false;
}

void ParamSetProcessArgs(int argc, char** argv) {
  s_argc = argc;
  s_argv = argv;
}

// Any earlier parse counts, including one a test made through ParamParseText, since that function
// sets s_parsed.
void ParamParse() {
  if (s_parsed) return;
  ParamParseText(nullptr);
  const wchar* password = s_strings[PARAM_STRING_PASSWORD - PARAM_STRING_FIRST];
  if (*password) {
    // A UTF-16 unit takes at most three bytes in UTF-8, so 259 of them and a terminator need 778
    // of these 1040 bytes.
    char utf8[PARAM_STRING_CHARS * 4];
    StrWideToAnsi(utf8, password, sizeof(utf8));
    // Must follow the parse, because the value to look for is known only then.
    ParamMaskPassword(s_argc, s_argv, utf8);
    memset(utf8, 0, sizeof(utf8));
  }
}

// The subtraction is unsigned, so an id below the first one wraps to a huge number and the single
// comparison checks both bounds. The other accessors rely on the same trick.
uint32_t ParamGetFlag(unsigned flag) {
  ASSERTMSG(flag - PARAM_FLAG_FIRST < arrsize(s_flags),
            "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
  return s_flags[flag - PARAM_FLAG_FIRST];
}

// The result is always true. A value set before ParamParse is lost if the flag has an option,
// because the parse writes its slot.
bool ParamSetFlag(unsigned flag, uint32_t value) {
  ASSERTMSG(flag - PARAM_FLAG_FIRST < arrsize(s_flags),
            "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
  s_flags[flag - PARAM_FLAG_FIRST] = value;
  return true;
}

// Points into the store itself and is never null; a later ParamSetString for the same id changes
// the text behind it.
const wchar* ParamGetString(unsigned string) {
  ASSERTMSG(string - PARAM_STRING_FIRST < arrsize(s_strings),
            "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
  return s_strings[string - PARAM_STRING_FIRST];
}

// Null empties the slot.
bool ParamSetString(unsigned string, const wchar* text) {
  ASSERTMSG(string - PARAM_STRING_FIRST < arrsize(s_strings),
            "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
  StrCopy(s_strings[string - PARAM_STRING_FIRST], text ? text : u"", PARAM_STRING_CHARS);
  return true;
}

// An explicit 0 on the command line cannot be told from an option that was not given.
uint32_t ParamGetValue(unsigned value) {
  ASSERTMSG(value - PARAM_VALUE_FIRST < arrsize(s_values),
            "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
  return s_values[value - PARAM_VALUE_FIRST];
}
