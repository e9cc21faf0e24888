#include "net/gamelib/gmchattext.h"

#include "base/rtl/assert.h"
#include "base/services/namecjk.h"
#include "base/services/tokentable.h"

namespace {

constexpr int kIdeographBlock = 11;

// By territory: the allowed Unicode blocks (a bit per block index) and the
// allowed ideograph class bits. Territories past the table use the first row.
struct ChatMasks {
  uint32_t blocks;
  uint8_t ideographClasses;
};
constexpr ChatMasks kAllowAll = {0xFFFFFFFF, 0xFF};
constexpr ChatMasks kChatMasks[] = {
    {0x1E, 0x00},    {0x17C76, 0x03}, {0x1E, 0x00},    {0x16A76, 0x10},
    {0x1E9FE, 0x0C}, {0x16856, 0xC0}, {0x16856, 0xC0}, kAllowAll,
};

// The block of the last character looked up: chat lines repeat characters of
// one script. Per thread, so concurrent callers never share it.
thread_local wchar t_lastChar = 0;
thread_local int t_lastBlock = UnicodeGetBlock(0);

int CachedBlock(wchar ch) {
  if (ch != t_lastChar) {
    t_lastChar = ch;
    t_lastBlock = UnicodeGetBlock(ch);
  }
  return t_lastBlock;
}

}  // namespace

int GmChatTextValidate(wchar* dst, const wchar* src, unsigned maxDstChars, unsigned territory,
                       bool allowAll, unsigned* outFailureFlags) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(maxDstChars, "maxDstChars");
  ASSERTMSG(src, "src");
  ASSERTMSG(outFailureFlags, "failureFlags");

  const ChatMasks& masks = allowAll                          ? kAllowAll
                           : territory < arrsize(kChatMasks) ? kChatMasks[territory]
                                                             : kChatMasks[0];
  unsigned failures = 0;
  unsigned i = 0;
  for (; i < maxDstChars; ++i) {
    wchar ch = src[i];
    if (!ch) break;
    int block = CachedBlock(ch);
    unsigned failure = 0;
    if (block <= 0)
      failure = GM_CHAT_FAILURE_CONTROL;
    else if (block == kIdeographBlock)
      failure = (masks.ideographClasses & NameCjkCharClass(ch)) ? 0 : GM_CHAT_FAILURE_NOT_ALLOWED;
    else
      failure = (masks.blocks >> block) & 1 ? 0 : GM_CHAT_FAILURE_NOT_ALLOWED;
    failures |= failure;
    dst[i] = failure ? u'#' : ch;
  }
  if (i == maxDstChars) {
    i = maxDstChars - 1;
    failures |= GM_CHAT_FAILURE_TOO_LONG;
  }
  dst[i] = 0;
  *outFailureFlags = failures;
  return failures ? GM_RESULT_CHAT_REJECTED : GM_RESULT_OK;
}
