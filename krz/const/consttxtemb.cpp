/*
 * Looks up the program's built-in texts by index and language column. A lookup first turns the
 * system's code-page class and the user's language into a column, then reads the text from that
 * column's array. A text's index is its position in the array, so inserting an entry in the middle
 * would shift all later ones. The two site addresses have null entries in the array and are read
 * from the current settings at each request instead. These addresses are kept in a list shared by
 * all callers and guarded by a lock, while the other texts are constants that need no lock.
 */
#include "krz/const/consttxtemb.h"

#include <cstring>
#include <mutex>

#include "base/os/osstr.h"
#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "base/services/url.h"

namespace {

// Exact as shown to users; the site addresses (38, 39) come from the settings.
const char* const s_english[TEXTEMBS] = {
    /* 0 */ "Kestrune is currently installed at this location:",
    /* 1 */ "What would you like to do?",
    /* 2 */ "Internet Cafe Setup",
    /* 3 */ "> Run Kestrune from its current location",
    /* 4 */ "> Reinstall Kestrune to its current location",
    /* 5 */ "> Uninstall Kestrune",
    /* 6 */ "> Patch Kestrune",
    /* 7 */ "Repairing data archive...",
    /* 8 */ "Unable To Connect\n\nKestrune is unable to connect to the Zentharo network. Please verify that your Internet connection is working, or try again in a few minutes.",
    /* 9 */ "Unable To Install\n\nThe installer could not write Kestrune to the specified directory. Please check that you have administrative access, that you have permission to install programs in the specified directory, and that there is sufficient space available on the drive.",
    /* 10 */ "Unable To Open Archive File\n\nKestrune is unable to access its archive file %S. Please verify that this file is accessible and writeable, and that no other program is currently using it.",
    /* 11 */ "Already Running\n\nKestrune is unable to start because another copy is already running on this computer, or because the application has insufficient rights to successfully detect whether another copy is already running on this computer.",
    /* 12 */ "Change...",
    /* 13 */ "OK",
    /* 14 */ "Connecting to Zentharo",
    /* 15 */ "Connecting to Zentharo...",
    /* 16 */ "Downloading...",
    /* 17 */ "Downloading %u.%uMB (%uKB/sec)",
    /* 18 */ "Downloading %uKB (%uKB/sec)",
    /* 19 */ "Decompressing",
    /* 20 */ "Loading",
    /* 21 */ "Download failed!",
    /* 22 */ "%u file remaining",
    /* 23 */ "%u files remaining",
    /* 24 */ "Installing data archive...",
    /* 25 */ "Please insert disc %u.",
    /* 26 */ "Disable virus scanner if you experience installation issues.",
    /* 27 */ "Kestrune",
    /* 28 */ "&Location",
    /* 29 */ "&Folders",
    /* 30 */ "Select installation folder",
    /* 31 */ "Invalid folder name",
    /* 32 */ "Error: unable to create folder.",
    /* 33 */ "OK",
    /* 34 */ "Cancel",
    /* 35 */ "C:\\Program Files",
    /* 36 */ "Kestrune Web Site",
    /* 37 */ "Kestrune Support Web Site",
    nullptr,  // 38: the site address, from the settings
    nullptr,  // 39: the site address, from the settings
    /* 40 */ "The location you've chosen to install Kestrune is on a disk that doesn't have enough free space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk space to proceed with installation.",
    /* 41 */ "Uninstall Successful",
    /* 42 */ "&Send report to Zentharo",
    /* 43 */ "Don't send",
    /* 44 */ "A serious error has occurred that prevents the program from continuing to run; however, your help can help prevent this error from occurring in the future by reporting the error to Zentharo. Please press the send button to report this error.",
    /* 45 */ "Your assistance in tracking this error is greatly appreciated, and your email address will not be used for any purpose other than in relation to this error report.",
    /* 46 */ "&Please enter any notes you think might be helpful to solving this problem.",
    /* 47 */ "&Include email reply address",
    /* 48 */ "Your error log has been sent to Zentharo. Your help is appreciated!",
    /* 49 */ "An error prevented your email from being sent to Zentharo!",
    /* 50 */ "Cancel send:%u",
    /* 51 */ "Sho&w details >>",
    /* 52 */ "Kestrune",
    /* 53 */ "Yes",
    /* 54 */ "No",
    /* 55 */ "OK",
    /* 56 */ "Do you want to continue?",
    /* 57 */ "Kestrune has detected that your System\xE2\x80\x99" "s Video Card is an unsupported hardware device. Please be certain that your Video Card meets the minimum system requirements to play Kestrune as intended.",
    /* 58 */ "Kestrune has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on the URL below will open a web page with more information.",
    /* 59 */ "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated video driver.\n\nClick the URL below to open a web page with more information.",
    /* 60 */ "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and an updated video driver.\n\nClick the URL below to open a web page with more information.",
    /* 61 */ "Gathering adapter settings",
    /* 62 */ "Detecting network connections",
    /* 63 */ "Discovering external address",
    /* 64 */ "Checking server connectivity",
    /* 65 */ "Tracing network routes",
    /* 66 */ "Running DirectX diagnostic",
    /* 67 */ "Testing",
    /* 68 */ "Complete",
    /* 69 */ "&Cancel",
    /* 70 */ "Canceling",
    /* 71 */ "&View results",
    /* 72 */ "Unable To Install\n\nThe downloaded copy of Kestrune failed its signature check and was not installed. The download may be damaged, or this installer does not hold the key that Kestrune is signed with. Please try again in a few minutes, or download the installer again.",
    /* 73 */ "Cancel the installation of Kestrune?",
    /* 74 */ "The files downloaded so far stay beside the installer; starting it again goes on from there.",
};

// Translations go here as arrays like s_english; until then every column
// shows the English text.
const char* const* const s_columns[TEXTEMB_COLUMNS] = {
    s_english, s_english, s_english, s_english, s_english, s_english,
    s_english, s_english, s_english, s_english, s_english,
};

// The site texts handed out stay valid for the whole run: each distinct
// address is kept once and never freed, so a later settings change cannot pull
// a text from under a caller. Settings change a handful of times at most.
struct InternedSite {
  InternedSite* next;
  // Start of the characters, which run on past the struct into the extra bytes allocated with it.
  // The one byte declared here makes room for the terminating zero.
  char text[1];
};

// Returns a lasting copy of the current address of this kind. It reads the address into a local
// buffer, then returns the stored text with the same characters, adding one if there is none yet.
const char* InternSite(unsigned kind) {
  static std::mutex s_lock;
  static InternedSite* s_sites;
  // This buffer ends with the call, so its own address must not be returned.
  char current[1024];
  UrlGetSite(kind, sizeof(current), current);
  // Held through both the search and the insertion; otherwise two threads could each miss the same
  // new address and store it twice.
  std::lock_guard<std::mutex> hold(s_lock);
  // Compares characters and ignores the kind, so a product and a support site with the same
  // address share one entry. If the setting goes from one address to another and back, the first
  // pointer is returned again.
  for (InternedSite* site = s_sites; site; site = site->next)
    if (!strcmp(site->text, current)) return site->text;
  size_t length = strlen(current);
  // Kept for the rest of the run on purpose (see above).
  auto* site = static_cast<InternedSite*>(::operator new(sizeof(InternedSite) + length));
  memcpy(site->text, current, length + 1);
  site->next = s_sites;
  s_sites = site;
  return site->text;
}

}  // namespace

// When the class can show the language, the column is the language number itself, else 0. Class 7
// with language 10 gives 10, but class 7 with language 3 gives 0. The result is at most 10, so it
// is a valid index into the columns.
unsigned ConstTxtEmbColumn(unsigned codePageClass, unsigned language) {
  switch (codePageClass) {
    case 1:  // Western
      // The one class that serves several languages: 2 to 5 are French, German, Italian and
      // Spanish.
      return language >= 2 && language <= 5 ? language : 0;
    case 2:  // Korean
      return language == 1 ? 1 : 0;
    case 3:  // traditional Chinese
      return language == 6 ? 6 : 0;
    case 4:  // simplified Chinese
      return language == 7 ? 7 : 0;
    case 5:  // Japanese
      return language == 8 ? 8 : 0;
    case 6:  // central European
      return language == 9 ? 9 : 0;
    case 7:  // Cyrillic
      return language == 10 ? 10 : 0;
    // Class 0 and any class above 7 end here and get English, whatever the language.
    default:
      return 0;
  }
}

// Returns the text as it stands, so fields such as %u are still unfilled. The pointer stays valid
// for the whole run and must not be freed.
const char* ConstTxtEmbGetColumn(unsigned textEmb, unsigned column) {
  ASSERT(textEmb < TEXTEMBS);
  ASSERT(column < TEXTEMB_COLUMNS);
  // Both site checks must come before the table lookup, because entries 38 and 39 are null there.
  // The column plays no part in these two texts.
  if (textEmb == TEXTEMB_PRODUCT_SITE) return InternSite(URL_KIND_PRODUCT);
  if (textEmb == TEXTEMB_SUPPORT_SITE) return InternSite(URL_KIND_SUPPORT);
  // The column picks an array and textEmb the entry in it. While every column points to s_english,
  // all of them give the same pointer.
  return s_columns[column][textEmb];
}

const char* ConstTxtEmbGet(unsigned textEmb) {
  ASSERT(textEmb < TEXTEMBS);
  // The class and language are asked for at each call and not stored here.
  return ConstTxtEmbGetColumn(textEmb, ConstTxtEmbColumn(OsGetCodePageClass(), OsGetUserLanguage()));
}
