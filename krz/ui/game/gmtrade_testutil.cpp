/*
 * Builds one table of readable strings, writes it as numbered string files into a test directory,
 * and points the current text context at those files as language 0. The table and the directory
 * are each made on first use and then shared by later calls, so only the first call pays for the
 * writing. The registration is repeated on every call, because it belongs to whichever text
 * context is current at that time.
 */
#include "krz/ui/game/gmtrade_testutil.h"

#include <map>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/game/gmtrade.h"
#include "testing/testdir.h"

namespace {

// Maps a string id to its file: id 2365 / 1024 = 2, so it lies in 2.dat. The file count and the
// text system must use the same number.
constexpr uint32_t kStringsPerFile = 1024;

}  // namespace

const std::map<uint32_t, std::u16string>& GmTradeTestTexts() {
  static const std::map<uint32_t, std::u16string> texts = [] {
    const std::u16string name = kSlotTag[7], list = kSlotTag[8], count = kSlotTag[1];
    std::map<uint32_t, std::u16string> t;
    t[GM_TRADE_TEXT_TITLE] = u"Trade: " + name;
    t[GM_TRADE_TEXT_PARTNER_GAVE] = name + u" gave: " + list;
    t[GM_TRADE_TEXT_PLAYER_GAVE] = u"You gave " + name + u": " + list;
    t[GM_TRADE_TEXT_MODIFY] = u"Change";
    t[GM_TRADE_TEXT_NOTICE_6] = name + u" is busy.";
    t[GM_TRADE_TEXT_PARTNER_OFFER] = name + u" offers:";
    t[GM_TRADE_TEXT_PARTNER_CHANGED] = name + u" is changing the offer (" + count + u")";
    t[GM_TRADE_TEXT_PLAYER_OFFER] = u"You offer:";
    t[GM_TRADE_TEXT_SUBMIT] = u"Submit";
    t[GM_TRADE_TEXT_PROMPT] = name + u" asks to trade.";
    t[GM_TRADE_TEXT_VIEW] = u"View";
    t[GM_TRADE_TEXT_WARN_EXTRA] = u"Named items: " + name;
    t[GM_TRADE_TEXT_BROKEN_OFF] = u"The trade was cancelled.";
    t[GM_TRADE_TEXT_SEPARATOR] = u", ";
    t[GM_TRADE_TEXT_LIST_SEPARATOR] = u", ";
    t[GM_TRADE_TEXT_DECLINE] = u"Decline";
    t[GM_TRADE_TEXT_CANCEL] = u"Cancel";
    t[GM_TRADE_TEXT_YES] = u"Yes";
    t[GM_TRADE_TEXT_NO] = u"No";
    t[GM_TRADE_TEXT_ACCEPT] = u"Accept";
    t[GM_TRADE_TEXT_WARN_MODIFIED] = u"The offer changed!";
    t[GM_TRADE_TEXT_PARTNER_MODIFYING] = name + u" is preparing an offer (" + count + u")";
    t[GM_TRADE_TEXT_WARN_FLAGGED] = u"Marked items: " + name;
    t[GM_TRADE_TEXT_WARN_END] = u"Accept anyway?";
    // The item names as the item client composes them: the name alone, and
    // with a quantity.
    t[2365] = name;
    t[2357] = count + u" " + name;
    // The coins (the item client's texts).
    t[2498] = count + u" gold";
    t[2499] = count + u" plat";
    t[2501] = count + u" plat " + kSlotTag[2] + u" gold";
    const char* items[] = {"Staff", "Shield", "Ring", "Potion", "Rune", "Hammer", "Gem", "Robe"};
    for (uint32_t n = 0; n < 8; ++n) {
      const std::string word = items[n];
      // Widens each char to one UTF-16 unit, which is correct for ASCII words only.
      t[GM_TRADE_TEST_ITEM_NAME + n] = std::u16string(word.begin(), word.end());
    }
    // The carts' descriptions and the gold display's number.
    t[1] = u"";
    t[4] = count;
    t[8] = name;
    t[75295] = name;
    return t;
  }();
  return texts;
}

namespace {

const std::string& StringDir() {
  static const std::string dir = [] {
    const std::string root = TestMakeDir("gmtrade_strings");
    WriteStringFiles(root, GmTradeTestTexts());
    return root;
  }();
  return dir;
}

}  // namespace

void GmTradeTestUseStrings() {
  const std::string& dir = StringDir();
  // The map is ordered, so its last key is the greatest id. With 75295 as that key, 75295 / 1024 +
  // 1 gives 74 files, 0.dat to 73.dat.
  const uint32_t count = GmTradeTestTexts().rbegin()->first / kStringsPerFile + 1;
  TextCacheDestroy(TextGetContext());
  TextSetDownloadFunc([](uint32_t) {}, kStringsPerFile);
  std::vector<std::u16string> paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(TestWidePath(dir + "/" + std::to_string(i) + ".dat"));
  // The pointers are gathered in a second pass because a growing vector moves its strings, which
  // can invalidate a c_str() taken earlier.
  std::vector<const wchar*> pointers;
  for (const std::u16string& path : paths) pointers.push_back(path.c_str());
  TextSetLanguageFiles(0, count, pointers.data());
  TextUpdate(61000);
  TextUpdate(61000);
}
