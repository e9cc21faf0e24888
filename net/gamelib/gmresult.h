// Results of the game library's text checks, the numbers the servers use too.
#pragma once

enum GmResult : int {
  GM_RESULT_OK = 0,
  GM_RESULT_INCOMPLETE = 27,      // a name or address is missing a required part
  GM_RESULT_INVALID_CHAR = 28,    // a character was rejected (written as "#")
  GM_RESULT_TOO_LONG = 30,        // no terminator within the destination
  GM_RESULT_CHAT_REJECTED = 138,  // chat text failed one of its checks
};
