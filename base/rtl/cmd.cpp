/*
 * Turns a table of definitions into a parser behind a handle and fills its value words from a
 * command line. CmdParse has ParseText split the text into tokens, which hands options to
 * ParseOption, "@" tokens to ParseResponseFile (which runs ParseText again on the file's text) and
 * the rest to the positional definitions or the caller's callback. One ParseState passes through
 * all these calls, so an option waiting for its value and the positional count carry over between
 * nested texts. Values stay in the records from one parse to the next until they are overwritten.
 */
#include "base/rtl/cmd.h"

#include <bit>
#include <cstring>

#include "base/os/exe/exe.h"
#include "base/os/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"

namespace {

constexpr wchar TOKEN_SEPARATORS[] = u" \"\t\r\n\x1A";
// Inside an option token the signs end a name as well, so after each part ParseOption can look at
// the character under its cursor to choose the value form.
constexpr wchar OPTION_SEPARATORS[] = u" \"\t\r\n\x1A-/=:+-";
constexpr wchar kEmpty[] = u"";
constexpr wchar UNICODE_BOM = 0xFEFF;

// One definition with its current value. The name pointer is the caller's and is not copied, so
// the definition's string must outlive the parser. For a string option, value points either to
// kEmpty or to the copy held in owned; owned stays null until SetValue stores a string.
struct CmdRecord {
  uint32_t flags;
  const wchar* name;
  uint32_t id;
  uintptr_t value;
  wchar* owned;
  unsigned nameLength;
  uint32_t given;
};

class CCmdParser : public CHandleObject {
 public:
  ~CCmdParser() override {
    for (CmdRecord& rec : records) FREE(rec.owned);
  }
  TArray<CmdRecord> records;
  TArray<uint32_t> idIndex;
  unsigned requiredCount = 0;
  // Record indices in the order in which plain tokens fill them: the required ones first, then the
  // optional ones, each group in definition order.
  TArray<uint32_t> positional;
};

// The identity of a response file being read, to catch cycles.
using FileIdentity = OsFileId;

// The state of one CmdParse call, shared by all nested response files. pending is the record index
// of an option whose value is the next token, or -1 for none; openFiles is the stack of files
// being read, innermost last.
struct ParseState {
  CCmdParser* parser;
  CmdExtraArgProc extraArgProc;
  CmdErrorProc errorProc;
  uintptr_t userData;
  int pending;
  unsigned positionalUsed;
  TArray<FileIdentity> openFiles;
};

uint32_t Kind(const CmdRecord& rec) { return rec.flags & CMD_KIND_MASK; }
uint32_t Type(const CmdRecord& rec) { return rec.flags & CMD_TYPE_MASK; }
bool IsSwitch(const CmdRecord& rec) { return Type(rec) == CMD_TYPE_BOOL; }

// Zero means equal. The flags of rec decide on case, so when two options are compared the
// candidate's rule applies, not that of the other one.
int NameCompare(const CmdRecord& rec, const wchar* a, const wchar* b, unsigned chars) {
  return rec.flags & CMD_FLAG_CASE_SENSITIVE ? StrCmp(a, b, chars) : StrCmpI(a, b, chars);
}

void ReportError(ParseState* state, unsigned code, const wchar* arg1, const wchar* arg2) {
  static const wchar* const kMessages[] = {
      u"Invalid argument: %s", u"Invalid file: %s", u"Argument %s invalid value: %s",
      u"Too few arguments", u"Too many arguments: %s"};
  ASSERTMSG(code < arrsize(kMessages), "No valid case for switch variable 'errorCode'");
  if (!state->errorProc) return;
  if (!arg1) arg1 = kEmpty;
  if (!arg2) arg2 = kEmpty;
  // Both arguments in full plus 256 characters for the fixed wording and the terminator, so long
  // tokens are not cut.
  unsigned chars = StrLen(arg1) + StrLen(arg2) + 256;
  wchar* message = static_cast<wchar*>(ALLOC(chars * sizeof(wchar)));
  StrPrintf(message, chars, kMessages[code], arg1, arg2);
  state->errorProc(message, code, arg1, arg2, state->userData);
  FREE(message);
}

// Converts the text by the record's type and stores it. An empty text means a switch named without
// a sign: it goes to 1, or to 0 if it is on by default. A bad value is only reported, and parsing
// goes on.
void SetValue(ParseState* state, unsigned index, const wchar* text) {
  CmdRecord& rec = state->parser->records[index];
  rec.given = 1;
  const wchar* end = text;
  switch (Type(rec)) {
    case CMD_TYPE_BOOL:
      if (!*text)
        rec.value = (rec.flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
      else if (!StrCmp(text, u"+"))
        rec.value = 1;
      else if (!StrCmp(text, u"-"))
        rec.value = 0;
      else
        ReportError(state, CMD_ERROR_VALUE, rec.name, text);
      return;
    case CMD_TYPE_FLOAT:
      rec.value = std::bit_cast<uint32_t>(StrToFloat(text, &end));
      break;
    case CMD_TYPE_INT:
      // Only 32 bits are kept, without sign extension: -12 is stored as 0xFFFFFFF4, and a reader
      // has to convert the word back to a signed 32-bit value.
      rec.value = uint32_t(StrToInt(text, &end, 0));
      break;
    case CMD_TYPE_UNSIGNED:
      rec.value = StrToUnsigned(text, &end, 0);
      break;
    case CMD_TYPE_STRING:
      // A repeated option replaces its copy, so a pointer obtained earlier through CmdGetString
      // ends its life here.
      FREE(rec.owned);
      rec.owned = StrDup(text);
      rec.value = reinterpret_cast<uintptr_t>(rec.owned);
      return;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'argType'");
  }
  // The number is already stored when leftover characters are found: "12x" leaves 12 in the record
  // and reports the error.
  if (*end) ReportError(state, CMD_ERROR_VALUE, rec.name, text);
}

// Among the named options, the one whose name (after `skip` characters) is the
// longest prefix of text; with a previous option only those sharing its first
// `skip` characters take part. Returns the index or -1; *consumed gets the
// characters matched.
int MatchFrom(const CCmdParser* parser, const wchar* text, int previous, unsigned skip,
              unsigned* consumed) {
  unsigned textLength = StrLen(text);
  int best = -1;
  unsigned bestLength = 0;
  for (unsigned i = 0; i < parser->records.Count(); ++i) {
    const CmdRecord& rec = parser->records[i];
    if (Kind(rec) != CMD_KIND_FLAGGED) continue;
    if (previous >= 0) {
      const CmdRecord& prev = parser->records[unsigned(previous)];
      // Skipping names that have nothing left after the shared part keeps each match at least one
      // character long, so the loop in ParseOption moves forward every time.
      if (rec.nameLength <= skip) continue;
      if (skip && NameCompare(rec, rec.name, prev.name, skip)) continue;
    }
    unsigned restLength = rec.nameLength - skip;
    // The strict comparison keeps the earlier definition when two names match at equal length.
    if (restLength > textLength || (best >= 0 && restLength <= bestLength)) continue;
    if (NameCompare(rec, text, rec.name + skip, restLength)) continue;
    best = int(i);
    bestLength = restLength;
    if (restLength == textLength) break;
  }
  *consumed = bestLength;
  return best;
}

// Finds the option that continues a combined switch. It tries the longest shared beginning first
// and shortens it down to zero, where any option may start afresh. With "sndasiowinmm", "sndasio"
// matches first and leaves "winmm"; lengths 7 to 4 find nothing, and at 3 "sndwinmm" shares "snd"
// and its rest matches "winmm".
int MatchName(const CCmdParser* parser, const wchar* text, int previous, unsigned* consumed) {
  if (previous < 0) return MatchFrom(parser, text, -1, 0, consumed);
  for (unsigned k = parser->records[unsigned(previous)].nameLength + 1; k-- > 0;) {
    int found = MatchFrom(parser, text, previous, k, consumed);
    if (found >= 0) return found;
  }
  *consumed = 0;
  return -1;
}

// Handles one whole option token, which may hold several switches: "-a-b" sets a to 0 through the
// sign after it and then b to 1. An option that takes a value ends the token. Returns false only
// for an unknown name; switches set before it keep their new values.
bool ParseOption(ParseState* state, const wchar* token) {
  CCmdParser* parser = state->parser;
  const wchar* cursor = token;
  TArray<wchar> part(64);
  for (;;) {
    part.Clear();
    if (!StrTokenizeArray(&cursor, &part, OPTION_SEPARATORS)) return true;
    const wchar* text = part.Data();
    if (!text || !*text) continue;
    unsigned consumed;
    int index = MatchName(parser, text, -1, &consumed);
    if (index < 0) {
      ReportError(state, CMD_ERROR_ARGUMENT, text, nullptr);
      return false;
    }
    text += consumed;
    // Text left after a switch name must be another option, so the switch is set now and the rest
    // matched relative to it. The loop stops at an option that takes a value, which leaves the
    // rest to be that value, as in "port6112".
    while (*text && IsSwitch(parser->records[unsigned(index)])) {
      SetValue(state, unsigned(index), kEmpty);
      int next = MatchName(parser, text, index, &consumed);
      if (next < 0) {
        ReportError(state, CMD_ERROR_ARGUMENT, text, nullptr);
        return false;
      }
      index = next;
      text += consumed;
    }
    // Everything after the sign is the value, taken from the token itself and not from the split
    // part, so it may contain option separators: "-mute=-" passes "-" to SetValue.
    if (*cursor == u'=' || *cursor == u':') {
      SetValue(state, unsigned(index), cursor + 1);
      return true;
    }
    if (!IsSwitch(parser->records[unsigned(index)])) {
      if (*text)
        SetValue(state, unsigned(index), text);
      else
        state->pending = index;
      return true;
    }
    // The sign belongs to the switch just named. Stepping over it keeps it from being looked at
    // again as the next part begins.
    if (*cursor == u'+' || *cursor == u'-') {
      const wchar sign[2] = {*cursor, 0};
      SetValue(state, unsigned(index), sign);
      ++cursor;
    } else {
      SetValue(state, unsigned(index), kEmpty);
    }
  }
}

// Needed ahead of its definition because response files and texts call each other.
bool ParseText(ParseState* state, const wchar* text);

// Reads a response file through the file API as UTF-16 text (FileLockText:
// with the mark as it is, with the big-endian mark swapped, otherwise converted
// from the OS's ANSI text). The file must be a regular file; its identity
// (device and inode) catches a file that is already being read.
bool ReadResponseFile(ParseState* state, const wchar* path, TArray<wchar>* text,
                      FileIdentity* identity, bool* cycle) {
  *cycle = false;
  if (!OsGetFileId(path, identity)) return false;
  for (const FileIdentity& open : state->openFiles) {
    if (open == *identity) {
      *cycle = true;
      return false;
    }
  }
  unsigned error;
  HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error);
  if (!file) return false;
  unsigned bytes;
  const wchar* data = FileLockText(file, &bytes);
  ASSERTMSG(data[0] == UNICODE_BOM, "*data == UNICODE_BOM");
  // The leading mark is left out of the count, and the extra element holds the terminator that
  // ParseText relies on. The text is copied so that the file can be unlocked and closed before its
  // contents are parsed.
  unsigned chars = bytes / sizeof(wchar) - 1;
  text->SetCount(chars + 1);
  if (chars) memcpy(text->Data(), data + 1, chars * sizeof(wchar));
  (*text)[chars] = 0;
  FileUnlock(file, data);
  HandleClose(file);
  return true;
}

bool ParseResponseFile(ParseState* state, const wchar* path) {
  // Checked before the file is opened: 16 files may be open inside each other, and the next one is
  // refused.
  if (state->openFiles.Count() >= CMD_MAX_RESPONSE_DEPTH) {
    ReportError(state, CMD_ERROR_FILE, path, nullptr);
    return false;
  }
  TArray<wchar> text;
  FileIdentity identity;
  bool cycle;
  if (!ReadResponseFile(state, path, &text, &identity, &cycle)) {
    ReportError(state, CMD_ERROR_FILE, path, nullptr);
    return false;
  }
  // The identity is on the stack only while its text is parsed, so naming the same file twice in a
  // row is allowed and only nesting it in itself fails.
  state->openFiles.Add(identity);
  bool ok = ParseText(state, text.Data());
  state->openFiles.Pop();
  return ok;
}

bool ParseText(ParseState* state, const wchar* text) {
  CCmdParser* parser = state->parser;
  const wchar* cursor = text;
  TArray<wchar> token(64);
  for (;;) {
    token.Clear();
    if (!StrTokenizeArray(&cursor, &token, TOKEN_SEPARATORS)) return true;
    const wchar* t = token.Count() ? token.Data() : kEmpty;
    // This test has to come first: a waiting option takes the next token whatever it starts with,
    // so "-fps -12" reads a number, and "-map @x" stores "@x" instead of opening a file.
    if (state->pending >= 0) {
      SetValue(state, unsigned(state->pending), t);
      state->pending = -1;
    } else if (*t == u'-' || *t == u'/') {
      if (!ParseOption(state, t)) return false;
    } else if (*t == u'@') {
      if (!ParseResponseFile(state, t + 1)) return false;
    } else if (state->positionalUsed < parser->positional.Count()) {
      SetValue(state, parser->positional[state->positionalUsed++], t);
    } else if (!state->extraArgProc || !state->extraArgProc(t, state->userData)) {
      ReportError(state, CMD_ERROR_TOO_MANY, t, nullptr);
      return false;
    }
  }
}

CCmdParser* GetParser(HCmdParser parser) {
  ASSERTMSG(parser, "ptr");
  return HandleGet<CCmdParser>(parser, CMD_ACCESS_KEY);
}

// Tries the direct index, then searches all records. Unused index slots hold 0, which is also a
// real record, so the id has to be compared before the slot is believed.
unsigned FindArg(CCmdParser* parser, uint32_t id) {
  if (id < parser->idIndex.Count()) {
    unsigned index = parser->idIndex[id];
    if (index < parser->records.Count() && parser->records[index].id == id) return index;
  }
  for (unsigned i = 0; i < parser->records.Count(); ++i)
    if (parser->records[i].id == id) return i;
  ASSERTMSG(false, "arg");
  return 0;
}

void CmdParserRelease(HandleRec*) {}

}  // namespace

HCmdParser CmdParserCreate(const CmdDefinition* definitions, unsigned count) {
  ASSERT(definitions || !count);
  CCmdParser* parser = new CCmdParser;
  uint32_t largestId = 0;
  for (unsigned i = 0; i < count; ++i) {
    const CmdDefinition& def = definitions[i];
    bool flagged = (def.flags & CMD_KIND_MASK) == CMD_KIND_FLAGGED;
    ASSERTMSG(flagged ? def.name != nullptr : !def.name, "flagged || !def[loop].name");
    // An empty name would match any text as a prefix of length zero.
    ASSERT(!flagged || *def.name);
    CmdRecord rec{};
    rec.flags = def.flags;
    rec.name = def.name;
    rec.id = def.id;
    rec.nameLength = def.name ? StrLen(def.name) : 0;
    switch (def.flags & CMD_TYPE_MASK) {
      case CMD_TYPE_BOOL:
        rec.value = (def.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
        break;
      case CMD_TYPE_STRING:
        rec.value = reinterpret_cast<uintptr_t>(kEmpty);
        break;
      case CMD_TYPE_FLOAT:
      case CMD_TYPE_INT:
      case CMD_TYPE_UNSIGNED:
        break;
      default:
        ASSERTMSG(false, "No valid case for switch variable 'argType'");
    }
    parser->records.Add(rec);
    if (def.id > largestId) largestId = def.id;
    if ((def.flags & CMD_KIND_MASK) == CMD_KIND_REQUIRED) ++parser->requiredCount;
  }
  if (count) {
    // Computed in 64 bits so that the largest id cannot wrap to 0. The cap of two slots per
    // definition keeps one big id from making a huge table: 15 definitions get at most 30 slots,
    // and ids from 30 up are found by search.
    uint64_t entries = uint64_t(largestId) + 1;
    if (entries > 2ull * count) entries = 2ull * count;
    parser->idIndex.SetCount(unsigned(entries));
    memset(parser->idIndex.Data(), 0, parser->idIndex.Bytes());
    for (unsigned i = 0; i < count; ++i)
      if (definitions[i].id < entries) parser->idIndex[definitions[i].id] = i;
  }
  // Two passes put required arguments ahead of optional ones. With an optional definition at 0 and
  // a required one at 1, the order becomes 1, 0.
  for (unsigned i = 0; i < count; ++i)
    if ((definitions[i].flags & CMD_KIND_MASK) == CMD_KIND_REQUIRED) parser->positional.Add(i);
  for (unsigned i = 0; i < count; ++i) {
    uint32_t kind = definitions[i].flags & CMD_KIND_MASK;
    if (kind != CMD_KIND_FLAGGED && kind != CMD_KIND_REQUIRED) parser->positional.Add(i);
  }
  return HandleCreate(parser, "HCmdParser", CMD_ACCESS_KEY, CmdParserRelease, nullptr);
}

bool CmdParse(HCmdParser parserHandle, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
              const wchar* commandLine, uintptr_t userData) {
  CCmdParser* parser = GetParser(parserHandle);
  ParseState state{parser, extraArgProc, errorProc, userData, -1, 0, TArray<FileIdentity>(16)};
  if (!commandLine) {
    // The process command line without the program path and the blanks after it.
    const wchar* cursor = OsGetCommandLine();
    TArray<wchar> first(64);
    StrTokenizeArray(&cursor, &first, TOKEN_SEPARATORS);
    while (*cursor == u' ') ++cursor;
    commandLine = cursor;
  }
  if (!ParseText(&state, commandLine)) return false;
  // Because required arguments are filled first, comparing the two counts is enough to know that
  // none is missing.
  if (state.positionalUsed < parser->requiredCount) {
    ReportError(&state, CMD_ERROR_TOO_FEW, nullptr, nullptr);
    return false;
  }
  return true;
}

uintptr_t CmdGetValue(HCmdParser parserHandle, uint32_t id) {
  CCmdParser* parser = GetParser(parserHandle);
  return parser->records[FindArg(parser, id)].value;
}

float CmdGetFloat(HCmdParser parser, uint32_t id) {
  return std::bit_cast<float>(uint32_t(CmdGetValue(parser, id)));
}

bool CmdIsGiven(HCmdParser parserHandle, uint32_t id) {
  CCmdParser* parser = GetParser(parserHandle);
  return parser->records[FindArg(parser, id)].given != 0;
}
