// Texts built into the program, shown before any content is downloaded: the
// install-choice splash, the download and disc windows, the installer, the
// crash report dialog, alert boxes and the network diagnostic utility.
//
// Narrow texts are UTF-8. Each text has 11 language columns (0 English, then
// Korean, French, German, Italian, Spanish, traditional Chinese, simplified
// Chinese, Japanese, Polish, Russian); a column without its own translation
// points at the English text.
#pragma once

#include <cstdint>

constexpr unsigned TEXTEMBS = 75;
constexpr unsigned TEXTEMB_COLUMNS = 11;

enum : unsigned {
  TEXTEMB_PRODUCT_SITE = 38,  // the product site's address (setting Web/ProductSite)
  TEXTEMB_SUPPORT_SITE = 39,  // the support site's address (setting Web/SupportSite)
  TEXTEMB_INSTALL_UNSIGNED = 72,  // the installation failure of a download that fails its check
  TEXTEMB_INSTALL_CANCEL = 73,    // the question before cancelling an installation that wrote files
  TEXTEMB_INSTALL_CANCEL_DETAIL = 74,
};

// The text of this index in the column of the system's code-page class and the
// user's language. Asserts "textEmb < TEXTEMBS".
const char* ConstTxtEmbGet(unsigned textEmb);
// The text of this index in a given column (0..10).
const char* ConstTxtEmbGetColumn(unsigned textEmb, unsigned column);
// The column for a code-page class and a user language: a localised column only
// where the system's code page can show it, else 0 (English).
unsigned ConstTxtEmbColumn(unsigned codePageClass, unsigned language);
