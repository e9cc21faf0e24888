// Web addresses by URL id, and the host names of the servers.
//
// The sites, the data string of each URL id, the per-language password support
// pages, the two base domains and the desktop's opener are deployment values:
// compiled-in defaults, replaced from the settings profile by UrlApplySettings.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "base/services/profile.h"

constexpr unsigned URL_ID_NONE = 0;
constexpr unsigned URL_ID_COUNT = 52;
constexpr unsigned URL_ID_WIKI_SEARCH = 20;
constexpr int LANGUAGE_INVALID = -1;
constexpr unsigned URL_LANGUAGES = 11;

enum : unsigned {
  URL_KIND_PRODUCT = 0,   // a page of the product site
  URL_KIND_ACCOUNT = 1,   // the account management site
  URL_KIND_NEWS = 2,      // a news article (no page name)
  URL_KIND_FIXED = 3,     // a fixed full address (no page name)
  URL_KIND_SUPPORT = 4,   // a support-site article (no page name)
  URL_KIND_WIKI = 5,      // a wiki page
  URL_KIND_PASSWORD = 6,  // the password support page of the language
  URL_KIND_NEWS2 = 7,     // a news article
};

enum : unsigned {
  DNS_BASE_OWN = 0,       // the maker's own servers
  DNS_BASE_PLATFORM = 1,  // the publisher platform's servers
};
enum : unsigned {
  DNS_FLAG_QUALIFIED = 1,    // end with "." (a fully qualified name)
  DNS_FLAG_FORCE_INDEX = 2,  // write the index part also for index 1
};

// Settings, section "Web": ProductSite, AccountSite, SupportSite, WikiSite,
// Opener, DnsBaseOwn, DnsBasePlatform, Url<id> (1..51), Password<language>
// (0..10). Missing keys keep their current value.
void UrlApplySettings(HProfile settings);
// Back to the compiled-in defaults.
void UrlResetSettings();
// Copies the current site address of a kind (URL_KIND_PRODUCT, _ACCOUNT,
// _SUPPORT or _WIKI; "" for others) into a narrow buffer of chars bytes (cut
// when too long); returns the bytes written.
unsigned UrlGetSite(unsigned kind, unsigned chars, char* buffer);

// 0..10; any other value selects 0 (English).
void UrlSetLanguage(int language);
int UrlGetLanguage();

// Builds the address into a narrow buffer of chars bytes (cut when too long).
unsigned UrlGetPage(unsigned urlId, const char* pageName, unsigned chars, char* buffer);
unsigned UrlGet(unsigned urlId, unsigned chars, char* buffer);
// The wiki search address for the text.
unsigned UrlGetSearch(const wchar* searchText, unsigned chars, char* buffer);
// Space becomes "+", 0-9 A-Z a-z "_" stay, every other byte "%XX"; stops before
// an escape that does not fit and always terminates.
void UrlEncode(char* buffer, const char* text, unsigned chars);
inline unsigned UrlEncodedSize(const char* text) {
  unsigned n = 0;
  while (text[n]) ++n;
  return 3 * n + 1;
}

// Opens an address with the desktop's opener (started with an argument list,
// never through a shell, and reaped when it ends). Only http and https
// addresses are opened; false (logged) otherwise or when the opener is missing.
bool UrlOpenId(unsigned urlId);
bool UrlOpenA(const char* address);
bool UrlOpen(const wchar* address);
// Opens a file of the program's own (a log it wrote) with the same opener, as
// the argument list {opener, full OS path}. False (logged) for a path that is
// not a full path or when the opener cannot start.
bool UrlOpenFile(const wchar* path);
// Openers started and not yet reaped.
unsigned UrlOpenersRunning();

// Host name "<prefix><number>[.<index>].<base>[.]"; the index part is written
// for an index other than 1, or always with DNS_FLAG_FORCE_INDEX.
unsigned DnsNameBuild(unsigned dnsBase, const wchar* prefix, unsigned number, int index,
                      unsigned chars, wchar* out, unsigned flags);
