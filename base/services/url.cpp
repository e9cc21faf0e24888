/*
 * Turns numeric ids and the current language into web addresses, composes server host names, and
 * hands addresses or files to an external opener program. A constant table fixes the kind of each
 * id, while the sites, data strings, base domains and opener live in one settings object that
 * starts from compiled-in defaults and takes profile values on top. Access to that object goes
 * through one lock; the language and the count of running openers are atomics outside it. UrlGet
 * and UrlGetSearch both end in UrlGetPage, which picks the address pattern by kind. The open
 * functions first check the scheme or path and then meet in StartOpener.
 */
#include "base/services/url.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/os/exe/mem.h"
#include "base/os/osstr.h"
#include "base/os/ospath.h"
#include "base/os/osprocess.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"


namespace {

// Indexed by the language number, as is Settings::password, so the order here must match the
// numbers passed to UrlSetLanguage and the Password<n> keys.
const char* const s_languageAbbrev[URL_LANGUAGES] = {"en", "kr", "fr",  "de", "it", "es",
                                                     "cht", "chs", "jpn", "pl", "ru"};

// The position in s_urls is the URL id. Settings can replace the data string but not the kind, so
// UrlGetPage reads the kind from here and the data from Settings.
struct UrlEntry {
  unsigned kind;
  const char* data;  // the compiled-in default
};

// Kinds are fixed; the data strings are our deployment's defaults.
const UrlEntry s_urls[URL_ID_COUNT] = {
    {URL_KIND_FIXED, ""},                                           // 0: URL_ID_NONE
    {URL_KIND_SUPPORT, "articles/100001"},                          // 1
    {URL_KIND_SUPPORT, "articles/100002"},                          // 2
    {URL_KIND_WIKI, "Guide"},                                       // 3
    {URL_KIND_PRODUCT, ""},                                         // 4
    {URL_KIND_WIKI, "Skills"},                                      // 5
    {URL_KIND_SUPPORT, "articles/100006"},                          // 6
    {URL_KIND_SUPPORT, "articles/100007"},                          // 7
    {URL_KIND_SUPPORT, "articles/100008"},                          // 8
    {URL_KIND_SUPPORT, "articles/100009"},                          // 9
    {URL_KIND_FIXED, "https://www.zentharo.example/download"},      // 10
    {URL_KIND_ACCOUNT, "account"},                                  // 11
    {URL_KIND_FIXED, "https://www.zentharo.example/terms"},         // 12
    {URL_KIND_SUPPORT, "articles/100013"},                          // 13
    {URL_KIND_SUPPORT, "articles/100014"},                          // 14
    {URL_KIND_FIXED, "https://www.zentharo.example/privacy"},       // 15
    {URL_KIND_SUPPORT, "articles/100016"},                          // 16
    {URL_KIND_FIXED, "https://www.zentharo.example/community"},     // 17
    {URL_KIND_PASSWORD, ""},                                        // 18
    {URL_KIND_WIKI, "Items"},                                       // 19
    {URL_KIND_WIKI, ""},                                            // 20: wiki search
    {URL_KIND_NEWS, "21"},                                          // 21
    {URL_KIND_NEWS, "22"},                                          // 22
    {URL_KIND_NEWS, "23"},                                          // 23
    {URL_KIND_NEWS, "24"},                                          // 24
    {URL_KIND_NEWS, "25"},                                          // 25
    {URL_KIND_FIXED, "https://www.zentharo.example/links/26"},      // 26
    {URL_KIND_FIXED, "https://www.zentharo.example/links/27"},      // 27
    {URL_KIND_FIXED, "https://www.zentharo.example/links/28"},      // 28
    {URL_KIND_FIXED, "https://www.zentharo.example/links/29"},      // 29
    {URL_KIND_FIXED, "https://www.zentharo.example/links/30"},      // 30
    {URL_KIND_FIXED, "https://www.zentharo.example/links/31"},      // 31
    {URL_KIND_FIXED, "https://www.zentharo.example/links/32"},      // 32
    {URL_KIND_FIXED, "https://www.zentharo.example/links/33"},      // 33
    {URL_KIND_FIXED, "https://www.zentharo.example/links/34"},      // 34
    {URL_KIND_FIXED, "https://www.zentharo.example/links/35"},      // 35
    {URL_KIND_FIXED, "https://www.zentharo.example/links/36"},      // 36
    {URL_KIND_FIXED, "https://www.zentharo.example/links/37"},      // 37
    {URL_KIND_FIXED, "https://www.zentharo.example/links/38"},      // 38
    {URL_KIND_SUPPORT, "articles/100039"},                          // 39
    {URL_KIND_NEWS2, "40"},                                         // 40
    {URL_KIND_NEWS2, "41"},                                         // 41
    {URL_KIND_NEWS2, "42"},                                         // 42
    {URL_KIND_NEWS2, "43"},                                         // 43
    {URL_KIND_NEWS2, "44"},                                         // 44
    {URL_KIND_NEWS2, "45"},                                         // 45
    {URL_KIND_NEWS2, "46"},                                         // 46
    {URL_KIND_NEWS2, "47"},                                         // 47
    {URL_KIND_FIXED, "https://www.zentharo.example/links/48"},      // 48
    {URL_KIND_NEWS2, "49"},                                         // 49
    {URL_KIND_NEWS2, "50"},                                         // 50
    {URL_KIND_NEWS2, "51"},                                         // 51
};

constexpr const char* DEFAULT_PRODUCT_SITE = "https://www.zentharo.example";
constexpr const char* DEFAULT_ACCOUNT_SITE = "https://account.zentharo.example";
constexpr const char* DEFAULT_SUPPORT_SITE = "https://support.zentharo.example";
constexpr const char* DEFAULT_WIKI_SITE = "https://wiki.zentharo.example";
constexpr const char* DEFAULT_OPENER = "xdg-open";
// In the order of DNS_BASE_OWN and DNS_BASE_PLATFORM, since DnsNameBuild uses its dnsBase argument
// directly as the index.
constexpr const char* DEFAULT_DNS_BASES[2] = {"zentharo.example", "platform.zentharo.example"};
// Password support pages: French, German, Italian, Spanish, Japanese and all others.
constexpr const char* DEFAULT_PASSWORD_OTHER = "https://support.zentharo.example/password";

// The replaceable values. Read or change them only while holding Lock(): a writer may reallocate a
// string and leave an earlier c_str() dangling.
struct Settings {
  std::string productSite, accountSite, supportSite, wikiSite, opener;
  std::string dnsBases[2];
  std::string urlData[URL_ID_COUNT];
  std::string password[URL_LANGUAGES];

  void Reset() {
    productSite = DEFAULT_PRODUCT_SITE;
    accountSite = DEFAULT_ACCOUNT_SITE;
    supportSite = DEFAULT_SUPPORT_SITE;
    wikiSite = DEFAULT_WIKI_SITE;
    opener = DEFAULT_OPENER;
    for (unsigned i = 0; i < 2; ++i) dnsBases[i] = DEFAULT_DNS_BASES[i];
    for (unsigned i = 0; i < URL_ID_COUNT; ++i) urlData[i] = s_urls[i].data;
    for (unsigned i = 0; i < URL_LANGUAGES; ++i) {
      password[i] = DEFAULT_PASSWORD_OTHER;
      if (i == 2 || i == 3 || i == 4 || i == 5 || i == 8)
        password[i] += std::string("/") + s_languageAbbrev[i];
    }
  }
};

// Created on first use, which C++ guarantees to happen once even with several threads, and never
// destroyed, so it stays usable while other statics are torn down at exit.
CritSect* Lock() {
  static CritSect* s_lock = CritSectInit(new CritSect);
  return s_lock;
}
// The defaults are filled in during the first call, so addresses can be built before any profile
// is applied. The caller must hold Lock() for as long as it uses the reference.
Settings& Current() {
  static Settings* s_settings = [] {
    Settings* s = new Settings;
    s->Reset();
    return s;
  }();
  return *s_settings;
}

// UrlSetLanguage keeps this within 0..10, so UrlGetPage can index its language arrays without a
// check of its own.
std::atomic<int> s_language{0};
std::atomic<unsigned> s_openersRunning{0};

// The buffer has one byte more than the measured length for the terminator. The final resize drops
// the padding, so that size() matches the text.
std::string Narrow(const wchar* text) {
  unsigned bytes = StrWideToAnsiLen(text) + 1;
  std::string out(bytes, '\0');
  StrWideToAnsi(out.data(), text, bytes);
  out.resize(strlen(out.c_str()));
  return out;
}

void Apply(HProfile settings, const wchar* key, std::string* target) {
  // The null default tells a missing key from a present one; a missing key leaves the target as it
  // was.
  const wchar* v = ProfileGetString(settings, u"Web", key, nullptr);
  if (v) *target = Narrow(v);
}

}  // namespace

// Values are laid over the current ones, so applying a second profile keeps what the first one set
// unless UrlResetSettings comes between. One lock spans the whole update, so that no reader sees a
// half-applied profile.
void UrlApplySettings(HProfile settings) {
  CritSectLock hold(Lock());
  Settings& s = Current();
  Apply(settings, u"ProductSite", &s.productSite);
  Apply(settings, u"AccountSite", &s.accountSite);
  Apply(settings, u"SupportSite", &s.supportSite);
  Apply(settings, u"WikiSite", &s.wikiSite);
  Apply(settings, u"Opener", &s.opener);
  Apply(settings, u"DnsBaseOwn", &s.dnsBases[0]);
  Apply(settings, u"DnsBasePlatform", &s.dnsBases[1]);
  wchar key[32];
  // Starts at 1 because id 0 is URL_ID_NONE, which UrlGetPage rejects.
  for (unsigned i = 1; i < URL_ID_COUNT; ++i) {
    StrPrintf(key, arrsize(key), u"Url%u", i);
    Apply(settings, key, &s.urlData[i]);
  }
  for (unsigned i = 0; i < URL_LANGUAGES; ++i) {
    StrPrintf(key, arrsize(key), u"Password%u", i);
    Apply(settings, key, &s.password[i]);
  }
}

unsigned UrlGetSite(unsigned kind, unsigned chars, char* buffer) {
  // With no room even for a terminator, return before the buffer is touched.
  if (!chars) return 0;
  CritSectLock hold(Lock());
  const Settings& s = Current();
  const std::string* site = kind == URL_KIND_PRODUCT   ? &s.productSite
                            : kind == URL_KIND_ACCOUNT ? &s.accountSite
                            : kind == URL_KIND_SUPPORT ? &s.supportSite
                            : kind == URL_KIND_WIKI    ? &s.wikiSite
                                                       : nullptr;
  return StrCopyLenA(buffer, site ? site->c_str() : "", chars);
}

// Leaves the language alone, as it is not part of Settings; a caller that wants both back must
// also call UrlSetLanguage(0).
void UrlResetSettings() {
  CritSectLock hold(Lock());
  Current().Reset();
}

void UrlSetLanguage(int language) {
  s_language = (language >= 0 && language < int(URL_LANGUAGES)) ? language : 0;
}
int UrlGetLanguage() { return s_language; }

// The id must be 1..51 and pageName non-null; pass "" for no page. The page name only changes the
// result for wiki ids. The lock is held until the text is formatted, because the arguments point
// straight into the settings strings.
unsigned UrlGetPage(unsigned urlId, const char* pageName, unsigned chars, char* buffer) {
  ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
  ASSERTMSG(urlId < arrsize(s_urls), "urlId < arrsize(s_urls)");
  ASSERTMSG(pageName, "pageName");
  ASSERTMSG(chars > 0, "chars > 0");
  ASSERTMSG(buffer, "buffer");
  CritSectLock hold(Lock());
  const Settings& s = Current();
  // Read once, so that the abbreviation and the password page belong to the same language even if
  // another thread changes it meanwhile.
  int language = s_language;
  const char* lang = s_languageAbbrev[language];
  const char* data = s.urlData[urlId].c_str();
  switch (s_urls[urlId].kind) {
    case URL_KIND_PRODUCT:
      if (*data) return StrPrintfA(buffer, chars, "%s/%s/%s", s.productSite.c_str(), data, lang);
      return StrPrintfA(buffer, chars, "%s/%s", s.productSite.c_str(), lang);
    case URL_KIND_ACCOUNT:
      return StrPrintfA(buffer, chars, "%s/%s", s.accountSite.c_str(), data);
    case URL_KIND_NEWS:
    case URL_KIND_NEWS2:
      if (s_urls[urlId].kind == URL_KIND_NEWS) ASSERTMSG(!*pageName, "!*pageName");
      return StrPrintfA(buffer, chars, "%s/news/default.php?id=%s&lang=%s",
                        s.productSite.c_str(), data, lang);
    case URL_KIND_FIXED:
      ASSERTMSG(!*pageName, "!*pageName");
      // Printed through "%s" so that a percent sign in a configured address is not taken as a
      // format directive.
      return StrPrintfA(buffer, chars, "%s", data);
    case URL_KIND_SUPPORT:
      ASSERTMSG(!*pageName, "!*pageName");
      // Language 0 is written "en-us" here rather than "en"; the other languages use their usual
      // abbreviation.
      return StrPrintfA(buffer, chars, "%s/hc/%s/%s", s.supportSite.c_str(),
                        language ? lang : "en-us", data);
    case URL_KIND_WIKI: {
      // The caller's page wins over the configured one, and "Main_Page" is the last resort. Id 3
      // gives "Guide" by default and "Other" when "Other" is passed; id 20 has no default data and
      // falls through to "Main_Page".
      const char* page = *pageName ? pageName : *data ? data : "Main_Page";
      return StrPrintfA(buffer, chars, "%s/wiki/%s", s.wikiSite.c_str(), page);
    }
    case URL_KIND_PASSWORD:
      return StrPrintfA(buffer, chars, "%s", s.password[language].c_str());
    default:
      ASSERTMSG(false, "No valid case for switch variable 'urlData.type'");
      return 0;
  }
}

unsigned UrlGet(unsigned urlId, unsigned chars, char* buffer) {
  return UrlGetPage(urlId, "", chars, buffer);
}

// Keeps at < chars throughout, so the terminator has a place at the end. The first character that
// does not fit ends the loop, even if a later one would fit: "a/b" into 4 bytes gives "a", because
// "%2F" needs three bytes plus the terminator.
void UrlEncode(char* buffer, const char* text, unsigned chars) {
  ASSERT(chars);
  unsigned at = 0;
  // Read as unsigned, since a negative char would give c >> 4 a value outside 0..15 for bytes
  // above 127.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 c == '_';
    if (plain || c == ' ') {
      if (at + 1 >= chars) break;
      buffer[at++] = c == ' ' ? '+' : char(c);
    } else {
      if (at + 3 >= chars) break;
      buffer[at++] = '%';
      buffer[at++] = char(StrHexDigit(c >> 4));
      buffer[at++] = char(StrHexDigit(c & 15));
    }
  }
  buffer[at] = 0;
}

// Builds "?search=<text>" as a page name and lets UrlGetPage put the wiki site in front. The text
// must not be empty.
unsigned UrlGetSearch(const wchar* searchText, unsigned chars, char* buffer) {
  ASSERTMSG(searchText[0], "searchText[0]");
  unsigned utf8Bytes = StrUtf8Bytes(searchText);
  char* utf8 = static_cast<char*>(ALLOC(utf8Bytes));
  StrToUtf8(utf8, searchText, utf8Bytes);
  constexpr unsigned PAGE_CHARS = 256;
  static const char kPrefix[] = "?search=";
  char page[PAGE_CHARS];
  StrCopyA(page, kPrefix, PAGE_CHARS);
  // Encoding starts on the prefix's terminator. The prefix takes 8 of the 256 bytes, leaving 248,
  // so at most 247 encoded characters are kept and longer searches are cut.
  UrlEncode(page + sizeof(kPrefix) - 1, utf8, PAGE_CHARS - (sizeof(kPrefix) - 1));
  FREE(utf8);
  return UrlGetPage(URL_ID_WIKI_SEARCH, page, chars, buffer);
}

namespace {

// Looks at the prefix only. It also means that an accepted address cannot begin with "-" and be
// read by the opener as an option.
bool IsWebAddress(const char* address) {
  return !StrCmpIA(address, "http://", 7) || !StrCmpIA(address, "https://", 8);
}

}  // namespace

namespace {

// Starts the desktop's opener with one argument and reaps it when it ends.
bool StartOpener(const char* argument) {
  // Copied so that the lock is released before the process starts; argv then points into this
  // copy, which outlives the spawn call.
  std::string opener;
  {
    CritSectLock hold(Lock());
    opener = Current().opener;
  }
  const char* argv[] = {opener.c_str(), argument, nullptr};
  // Counted before the spawn: a short-lived opener could end and run the callback first, and the
  // unsigned count would wrap below zero.
  ++s_openersRunning;
  OsProcessStart start;
  start.argv = argv;
  // The default opener is a bare program name, so it has to be looked up in the search path.
  start.searchPath = true;
  pid_t pid = 0;
  int error = OsProcessSpawn(start, &pid);
  if (!error) OsProcessDetach(pid, [](void*, OsProcessResult) { --s_openersRunning; });
  if (error) {
    // A failed spawn has no process whose end would run the callback, so the count is taken back
    // here.
    --s_openersRunning;
    LogMsgA(1, "Url: cannot start the opener '%s' (%s)", opener.c_str(), strerror(error));
    return false;
  }
  return true;
}

}  // namespace

bool UrlOpenA(const char* address) {
  ASSERTMSG(address && address[0], "url[0]");
  if (!IsWebAddress(address)) {
    LogMsgA(1, "Url: not opening '%s': only http and https addresses are opened", address);
    return false;
  }
  return StartOpener(address);
}

bool UrlOpenFile(const wchar* path) {
  ASSERT(path && path[0]);
  // A path that is relative, cannot be converted into this buffer, or does not start with "/"
  // after conversion is refused with the same log message.
  char osPath[4096];
  // Only a full path: the opener never sees an argument that could read as an option.
  if (PathIsRelative(path) || !PathToOs(osPath, sizeof(osPath), path) || osPath[0] != '/') {
    LogMsg(1, u"Url: not opening '%s': not a full path", path);
    return false;
  }
  return StartOpener(osPath);
}

bool UrlOpen(const wchar* address) {
  ASSERTMSG(address && address[0], "url[0]");
  // The temporary string lives until the full expression ends, so the pointer stays valid during
  // the call.
  return UrlOpenA(Narrow(address).c_str());
}

// The address is built in 256 bytes, so a longer configured one is cut before it is opened. It
// must not come out empty, as it would for a fixed id with empty data.
bool UrlOpenId(unsigned urlId) {
  char url[256];
  UrlGet(urlId, sizeof(url), url);
  ASSERTMSG(url[0], "url[0]");
  return UrlOpenA(url);
}

unsigned UrlOpenersRunning() { return s_openersRunning; }

// With default settings, base 0, prefix u"File", number 1 and index 2 give
// "File1.2.zentharo.example"; index 1 without flags gives "File1.zentharo.example".
unsigned DnsNameBuild(unsigned dnsBase, const wchar* prefix, unsigned number, int index,
                      unsigned chars, wchar* out, unsigned flags) {
  ASSERTMSG(dnsBase < 2, "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
  // Holds a dot, two characters and the terminator, so index 123 is written as ".12". Zeroed so
  // that a skipped index prints as nothing.
  wchar indexPart[4] = {};
  if (index != 1 || (flags & DNS_FLAG_FORCE_INDEX))
    StrPrintf(indexPart, arrsize(indexPart), u".%d", index);
  CritSectLock hold(Lock());
  // %S takes the narrow base domain into the wide output.
  return StrPrintf(out, chars, u"%s%u%s.%S%s", prefix, number, indexPart,
                   Current().dnsBases[dnsBase].c_str(), (flags & DNS_FLAG_QUALIFIED) ? u"." : u"");
}
