// The loader of "Krz.ini": reads the deployment settings and hands them to the
// modules' setters.
#include "krz/main/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/crypt/codeverify.h"
#include "base/crypt/crypt.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/ospath.h"
#include "base/os/osreg.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "base/services/url.h"
#include "engine/agent/agent.h"
#include "engine/text/text.h"
#include "krz/download/dnapi.h"
#include "krz/ui/account/actctllogin.h"
#include "net/diaglib/diaglib.h"
#include "net/msg/msgconn.h"
#include "net/services/vlkencrypt/vlkencrypt.h"
#include "platform/d3d9/d3d9.h"

namespace {

// Capacity of the wide path buffers in ClientLoadProgramSettings. ClientLoadSettings gives its
// narrow copy four bytes for each of these characters, 1040 in all.
constexpr unsigned kPathChars = 260;

// One pass over a profile: counts what was malformed or refused.
struct Loader {
  // Borrowed: ClientLoadSettings creates the handle and closes it after the last loader, so a
  // Loader must not be used beyond that.
  HProfile profile;
  // Becomes the return value of ClientLoadSettings, so a value that is dropped with a log line has
  // to pass through Malformed or Refused exactly once.
  unsigned refused = 0;

  unsigned Count(const wchar* section, const wchar* key) const {
    return ProfileGetValueCount(profile, section, key);
  }
  // The index-th value, or null when the key or that value is missing or empty.
  const wchar* Value(const wchar* section, const wchar* key, unsigned index = 0) const {
    // The null default goes straight into the parsers, which fail on null; an empty value among
    // several is thus reported as malformed.
    return ProfileGetString(profile, section, key, nullptr, index);
  }
  void Malformed(const wchar* section, const wchar* key, const char* what) {
    // what is a narrow string and needs %S in this wide format; section and key are wide and take
    // %s.
    LogMsg(2, u"Krz.ini: [%s] %s: %S; the default stays.", section, key, what);
    ++refused;
  }
  // For a value that parsed but whose setter turned it down; text that does not parse goes to
  // Malformed.
  void Refused(const wchar* section, const wchar* key) {
    LogMsg(2, u"Krz.ini: [%s] %s was refused by its module; the default stays.", section, key);
    ++refused;
  }
};

// Gives 0 to 15, or -1 for any other character, the terminator included. Callers must test for the
// negative before shifting the digit in.
int HexDigit(wchar ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

const wchar* SkipHexPrefix(const wchar* text) {
  // text[1] is read only once text[0] is known to be '0', so empty text is not read past its
  // terminator. A bare "0x" leaves empty text, which both parsers reject.
  if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) return text + 2;
  return text;
}

// A hex number of at most maxDigits digits (optional "0x"), nothing else.
bool ParseHex(const wchar* text, unsigned maxDigits, uint64_t* value) {
  if (!text) return false;
  text = SkipHexPrefix(text);
  uint64_t v = 0;
  unsigned digits = 0;
  for (; *text; ++text, ++digits) {
    int d = HexDigit(*text);
    // Digits are counted, not magnitude: "000000001" has nine and fails a limit of eight although
    // its value is 1. A sign or a space fails as a non-digit. With maxDigits at 16 or less, the
    // shift below cannot lose high bits.
    if (d < 0 || digits == maxDigits) return false;
    // "3C" gives 3, then 3 << 4 | 12 = 0x3C, which is 60.
    v = (v << 4) | unsigned(d);
  }
  if (!digits) return false;
  *value = v;
  return true;
}

// Eight digits fill 32 bits exactly, so the narrowing cast drops nothing: "123456789" is rejected
// rather than cut. *value is untouched on failure.
bool ParseWord(const wchar* text, uint32_t* value) {
  uint64_t v;
  if (!ParseHex(text, 8, &v)) return false;
  *value = uint32_t(v);
  return true;
}

// Hex text, two digits a byte, in the order written.
bool ParseBytes(const wchar* text, std::vector<uint8_t>* bytes) {
  // On failure the vector may still hold the bytes before the bad digit, so callers use it only
  // after a true result.
  bytes->clear();
  if (!text) return false;
  text = SkipHexPrefix(text);
  for (; text[0]; text += 2) {
    int hi = HexDigit(text[0]);
    // An odd digit count ends here: "012" yields 0x01, then '2' has no partner, lo is -1 and the
    // loop returns before its step of two could jump over the terminator.
    int lo = text[1] ? HexDigit(text[1]) : -1;
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(uint8_t(hi << 4 | lo));
  }
  return !bytes->empty();
}

// count words of a key; true when the key exists and every word parsed. A key
// that is missing leaves *present false and the call returns false quietly.
bool ReadWords(Loader* l, const wchar* section, const wchar* key, unsigned count,
               uint32_t* words, bool* present) {
  unsigned have = l->Count(section, key);
  *present = have != 0;
  // The one silent failure. Callers that must tell "missing" from "malformed" look at *present,
  // which is already set here.
  if (!have) return false;
  if (have != count) {
    l->Malformed(section, key, "wrong number of values");
    return false;
  }
  // Words before a bad one are already stored when this fails, so the array is usable only when
  // the call returns true.
  for (unsigned i = 0; i < count; ++i) {
    if (!ParseWord(l->Value(section, key, i), &words[i])) {
      l->Malformed(section, key, "not a hex word");
      return false;
    }
  }
  return true;
}

std::string Utf8(const wchar* text) {
  // The extra byte leaves room for the terminator; the resize below then cuts the string at its
  // first zero byte.
  std::string out(StrUtf8Bytes(text) + 1, '\0');
  StrToUtf8(out.data(), text, unsigned(out.size()));
  out.resize(StrLenA(out.c_str()));
  return out;
}

// A public key given as "<modulus hex>, <exponent hex>".
using KeySetter = bool (*)(unsigned, const uint8_t*, unsigned, const uint8_t*);
// Shared by the keys that differ only in their setter. The setter gets pointers into vectors that
// end with this call, so it can use them only while it runs.
void LoadKey(Loader* l, const wchar* section, const wchar* key, KeySetter setter) {
  unsigned have = l->Count(section, key);
  if (!have) return;
  std::vector<uint8_t> modulus, exponent;
  if (have != 2 || !ParseBytes(l->Value(section, key, 0), &modulus) ||
      !ParseBytes(l->Value(section, key, 1), &exponent)) {
    l->Malformed(section, key, "expected two hex byte blocks: modulus, exponent");
    return;
  }
  if (!setter(unsigned(modulus.size()), modulus.data(), unsigned(exponent.size()),
              exponent.data()))
    l->Refused(section, key);
}

void LoadKeys(Loader* l) {
  const wchar* s = u"Keys";
  LoadKey(l, s, u"UpdateKey", CodeVerifySetKey);
  LoadKey(l, s, u"CardKey", VlkSetPublicKey);

  bool present;
  uint32_t derive[8];
  // All or nothing: one bad word leaves the module's whole set alone. The first five words fill k
  // and the last three fill m, so "1, 2, 3, 4, 5, 0xFF, ff00, ABCDEF01" puts 0xFF in m[0].
  if (ReadWords(l, s, u"DeriveConstants", 8, derive, &present)) {
    CryptDeriveConstants c;
    for (unsigned i = 0; i < 5; ++i) c.k[i] = derive[i];
    for (unsigned i = 0; i < 3; ++i) c.m[i] = derive[5 + i];
    CryptSetDeriveConstants(c);
  }
  uint32_t fold[10];
  // Same scheme with ten words, seven for k and three for m, but this setter can also refuse a set
  // that parsed.
  if (ReadWords(l, s, u"FoldConstants", 10, fold, &present)) {
    MsgFoldConstants c;
    for (unsigned i = 0; i < 7; ++i) c.k[i] = fold[i];
    for (unsigned i = 0; i < 3; ++i) c.m[i] = fold[7 + i];
    if (!MsgSetFoldConstants(c)) l->Refused(s, u"FoldConstants");
  }
  // Without this test a missing key would reach ParseBytes as null and be counted as malformed.
  if (l->Count(s, u"KeyParams")) {
    std::vector<uint8_t> block;
    if (l->Count(s, u"KeyParams") != 1 || !ParseBytes(l->Value(s, u"KeyParams"), &block))
      l->Malformed(s, u"KeyParams", "expected one hex byte block");
    else if (!MsgSetKeyParams(uint32_t(block.size()), block.data()))
      l->Refused(s, u"KeyParams");
  }
}

// The text keys here are read through Value, so an empty one is skipped silently just like a
// missing one.
void LoadSimple(Loader* l) {
  // The machine hive's root.
  if (const wchar* root = l->Value(u"Install", u"InstallRoot")) {
    if (root[0] != u'/')
      l->Malformed(u"Install", u"InstallRoot", "not an absolute path");
    else
      RegSetInstallRoot(Utf8(root).c_str());
  }
  // The packed records' character table: exactly 31 characters.
  if (const wchar* table = l->Value(u"Text", u"PackTable")) {
    if (StrLen(table) != TEXT_PACK_TABLE_SIZE)
      l->Malformed(u"Text", u"PackTable", "not 31 characters");
    else
      TextSetPackTable(table);
  }
  bool present;
  uint32_t limit;
  if (ReadWords(l, u"Agent", u"IdLimit", 1, &limit, &present)) {
    // Zero is a valid hex word, so ReadWords lets it through and it has to be caught here. The
    // limit is read as hex: "100" means 256.
    if (!limit)
      l->Malformed(u"Agent", u"IdLimit", "0 allows no agent");
    else
      AgentSetIdLimit(limit);
  }
  if (const wchar* host = l->Value(u"FileServer", u"Host")) DownloadSetHostOverride(host);
}

// The setter takes server, sender domain, sender, recipients and timeout in one call, made as soon
// as one of these keys exists. Keys left out then go in as empty text, or 0 for the timeout, and a
// refusal is logged under Server whichever value caused it.
void LoadCrashMail(Loader* l) {
  const wchar* s = u"CrashMail";
  const wchar* keys[] = {u"Server", u"SenderDomain", u"Sender", u"Recipients"};
  bool any = l->Count(s, u"Timeout") != 0;
  std::string text[4];
  for (unsigned i = 0; i < 4; ++i) {
    // Count, not Value, decides: a key written with an empty value still triggers the setter call.
    if (l->Count(s, keys[i])) any = true;
    if (const wchar* v = l->Value(s, keys[i])) text[i] = Utf8(v);
  }
  if (any) {
    bool present;
    uint32_t timeout = 0;
    // A malformed Timeout is already logged and counted by now; it goes on as 0, like a missing
    // one, and the four texts are still handed over.
    if (!ReadWords(l, s, u"Timeout", 1, &timeout, &present) && present) timeout = 0;
    if (!ErrSetMailSettings(text[0].c_str(), text[1].c_str(), text[2].c_str(), text[3].c_str(),
                            timeout))
      l->Refused(s, u"Server");
  }
  // Kept apart from the block above, so a file with only ReplyAddress does not call the mail
  // setter with empty fields.
  if (const wchar* reply = l->Value(s, u"ReplyAddress")) ErrSetReplyAddress(reply);
}

void LoadDiag(Loader* l) {
  const wchar* s = u"Diag";
  const wchar* targets[DIAG_TARGETS] = {u"AddressService", u"DiagHost",     u"FileServer",
                                        u"AuthServer",     u"LoginGateway", u"EchoHost"};
  // The position in targets is the number the diag module gets, so the order of the names matters.
  // A key present but empty is passed as empty text, while a missing key makes no call.
  for (unsigned i = 0; i < DIAG_TARGETS; ++i)
    if (l->Count(s, targets[i])) DiagSetTarget(i, l->Value(s, targets[i]) ? l->Value(s, targets[i]) : u"");
  const wchar* commands[DIAG_COMMANDS] = {u"AdaptersCommand", u"ConnectionsCommand",
                                          u"RouteTraceCommand", u"GraphicsCommand"};
  for (unsigned i = 0; i < DIAG_COMMANDS; ++i) {
    unsigned count = l->Count(s, commands[i]);
    if (!count) continue;
    std::vector<const wchar*> args;
    // Each value is one argument. An empty one reads as null and ends the loop early, leaving args
    // shorter than count, which is how the check below detects it.
    for (unsigned a = 0; a < count; ++a) {
      const wchar* arg = l->Value(s, commands[i], a);
      if (!arg) break;
      args.push_back(arg);
    }
    if (args.size() != count)
      l->Malformed(s, commands[i], "an empty argument");
    else
      DiagSetCommand(i, args.data(), count);
  }
  bool present;
  uint32_t qualified;
  if (ReadWords(l, s, u"QualifiedHostNames", 1, &qualified, &present))
    DiagSetQualifiedHostNames(qualified != 0);
}

void LoadGraphics(Loader* l) {
  const wchar* s = u"Graphics";
  // Collects all the keys for a single setter call. A malformed field keeps what the struct starts
  // with, while the good ones still apply.
  D3d9AdapterSettings g;
  bool any = false, present;
  uint32_t word;
  if (ReadWords(l, s, u"VendorId", 1, &word, &present)) g.vendorId = word;
  // present is true for a malformed value too, so even then the settings are handed over.
  // ReadWords sets it on every call, which makes reusing the variable sound.
  any |= present;
  if (ReadWords(l, s, u"DeviceId", 1, &word, &present)) g.deviceId = word;
  any |= present;
  if (l->Count(s, u"DriverVersion")) {
    any = true;
    // Up to 16 digits, so it cannot go through ReadWords, whose words stop at eight.
    uint64_t v;
    if (l->Count(s, u"DriverVersion") == 1 && ParseHex(l->Value(s, u"DriverVersion"), 16, &v))
      g.driverVersion = v;
    else
      l->Malformed(s, u"DriverVersion", "not a 64-bit hex number");
  }
  if (const wchar* v = l->Value(s, u"Description")) g.description = Utf8(v), any = true;
  if (const wchar* v = l->Value(s, u"VideoMemory")) g.videoMemory = Utf8(v), any = true;
  uint32_t desktop[3];
  if (ReadWords(l, s, u"DesktopMode", 3, desktop, &present)) {
    // The refresh rate may be 0; only the size is tested. In hex, "400, 300, 3C" is 1024 by 768 at
    // 60.
    if (!desktop[0] || !desktop[1]) {
      l->Malformed(s, u"DesktopMode", "a zero width or height");
    } else {
      g.desktopWidth = desktop[0];
      g.desktopHeight = desktop[1];
      g.desktopRefresh = desktop[2];
    }
  }
  any |= present;
  if (unsigned count = l->Count(s, u"DisplayModes")) {
    any = true;
    std::vector<D3DDISPLAYMODE> modes;
    // The modes are one flat list: six values make two triples, while four leave a remainder of 1
    // and skip the loop.
    bool ok = count % 3 == 0;
    for (unsigned i = 0; ok && i < count; i += 3) {
      uint32_t w, h, r;
      ok = ParseWord(l->Value(s, u"DisplayModes", i), &w) &&
           ParseWord(l->Value(s, u"DisplayModes", i + 1), &h) &&
           ParseWord(l->Value(s, u"DisplayModes", i + 2), &r) && w && h;
      // One bad triple drops the whole list, because modes reaches g only when every triple
      // passed.
      if (ok) modes.push_back({w, h, r, D3DFMT_X8R8G8B8});
    }
    if (ok)
      g.displayModes = std::move(modes);
    else
      l->Malformed(s, u"DisplayModes", "expected triples of hex width, height, refresh");
  }
  if (any) D3d9SetAdapterSettings(g);
}

// The login control's account domain suffixes, by suffix territory.
void LoadLogin(Loader* l) {
  const wchar* s = u"Login";
  // Indexed by territory; a null name marks a territory without a key, here 0 and 2.
  const wchar* keys[ACT_LOGIN_SUFFIX_TERRITORIES] = {nullptr,    u"Suffix1", nullptr,   u"Suffix3",
                                                     u"Suffix4", u"Suffix5", u"Suffix6"};
  const wchar* values[ACT_LOGIN_SUFFIX_TERRITORIES] = {};
  for (unsigned t = 0; t < ACT_LOGIN_SUFFIX_TERRITORIES; ++t) {
    if (!keys[t] || !l->Count(s, keys[t])) continue;
    if (l->Count(s, keys[t]) != 1) {
      l->Malformed(s, keys[t], "more than one value");
      continue;
    }
    // Null in values means no usable key, and empty text means a key that was written empty. The
    // setter receives the two as different things.
    values[t] = l->Value(s, keys[t]) ? l->Value(s, keys[t]) : u"";
  }
  // Called even when no key exists. Bit t of the result stands for territory t: 0x18 would report
  // Suffix3 and Suffix4.
  const uint32_t refused = ActLoginSetDomainSuffixes(values);
  for (unsigned t = 0; t < ACT_LOGIN_SUFFIX_TERRITORIES; ++t)
    if (refused & (1u << t)) l->Refused(s, keys[t]);
}

}  // namespace

unsigned ClientLoadSettings(const wchar* path) {
  HProfile profile = ProfileCreate();
  if (!ProfileAddFile(profile, path)) {
    HandleClose(profile);
    // Only a file that is not there is the normal case: one that exists but
    // cannot be read loses the deployment's values, which must show.
    char os[4 * kPathChars];
    struct stat st;
    // errno is read only after stat has failed, so it is stat's own. A path that PathToOs cannot
    // convert counts as unreadable, not missing.
    const bool missing =
        PathToOs(os, sizeof(os), path) && stat(os, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (missing) {
      LogMsg(0, u"Krz.ini: '%s' not found; the compiled-in settings stay.", path);
      return 0;
    }
    LogMsg(2, u"Krz.ini: '%s' cannot be read; the compiled-in settings stay.", path);
    return 1;
  }
  Loader l{profile};
  // Works on the profile itself rather than through the Loader, so nothing it does adds to the
  // returned count.
  UrlApplySettings(profile);
  LoadKeys(&l);
  LoadSimple(&l);
  LoadCrashMail(&l);
  LoadDiag(&l);
  LoadGraphics(&l);
  LoadLogin(&l);
  HandleClose(profile);
  return l.refused;
}

unsigned ClientLoadProgramSettings() {
  wchar dir[kPathChars], path[kPathChars];
  PathGetProgramDir(dir, kPathChars);
  PathCombine(path, dir, u"Krz.ini", kPathChars);
  return ClientLoadSettings(path);
}
