#include "net/gamelib/gmemail.h"

#include "base/rtl/assert.h"
#include "base/services/tokentable.h"

bool ValidateEmailChar(wchar ch, unsigned flags) {
  if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9')) return true;
  switch (ch) {
    case u'+':
    case u'-':
    case u'.':
    case u'@':
    case u'_':
      return true;
    case u';':
    case u'\\':
      return (flags & GM_EMAIL_FLAG_DOMAIN_LOGIN) != 0;
    default:
      return false;
  }
}

int GmEmailValidate(wchar* dst, const wchar* src, unsigned dstChars, unsigned flags) {
  ASSERT(dst);
  ASSERT(src);
  ASSERTMSG(dstChars, "cchMaxDst");

  // The literals of the pattern "*@*.*" (or "*@*"), matched in order; the stars
  // between them match any run. The source is folded as it is read, so no
  // scratch copy of it (and no bound of its own) is needed.
  const wchar* literal = (flags & GM_EMAIL_FLAG_NO_DOMAIN_DOT) ? u"@" : u"@.";
  int result = GM_RESULT_OK;
  bool seenAt = false;
  wchar previous = 0;
  for (unsigned i = 0; i < dstChars; ++i) {
    wchar ch = CharLowerAscii(src[i]);
    if (!ch) {
      dst[i] = 0;
      return *literal ? GM_RESULT_INCOMPLETE : result;
    }
    wchar pattern = (ch == u'\\' && (flags & GM_EMAIL_FLAG_DOMAIN_LOGIN)) ? u'@' : ch;
    bool last = src[i + 1] == 0;
    bool separator = pattern == u'.' || pattern == u'@';

    bool bad = !ValidateEmailChar(ch, flags);
    if (last && !(ch >= u'0' && ch <= u'9') && !UnicodeIsLetter(ch)) bad = true;
    if (ch == u'+' && seenAt) bad = true;
    if (pattern == u'@' && *literal != u'@') bad = true;
    if (separator && (previous == u'.' || previous == u'@')) bad = true;
    if (bad) result = GM_RESULT_INVALID_CHAR;
    dst[i] = bad ? u'#' : ch;

    if (pattern == u'@') seenAt = true;
    if (*literal && pattern == *literal) {
      ++literal;
      if (i == 0) result = GM_RESULT_INCOMPLETE;
    }
    previous = pattern;
  }
  dst[dstChars - 1] = 0;
  return GM_RESULT_TOO_LONG;
}
