/*
 * Checks GmEmailValidate by table for its result code and its folded, "#"-marked copy, then at the
 * edge of the destination size. ValidateEmailChar is compared with a plainly written character set
 * over all 16-bit values, with and without the domain login flag.
 */
#include "net/gamelib/gmemail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EmailCase {
  const char16_t* src;
  unsigned flags;
  int result;
  const char16_t* dst;
};

const EmailCase kEmailCases[] = {
    {u"a@b.c", 0, GM_RESULT_OK, u"a@b.c"},
    {u"Some.One+x@Mail.Example.org", 0, GM_RESULT_OK, u"some.one+x@mail.example.org"},
    {u"a_b-c@d-e.f1", 0, GM_RESULT_OK, u"a_b-c@d-e.f1"},
    // Missing parts.
    {u"a@b", 0, GM_RESULT_INCOMPLETE, u"a@b"},
    {u"a@b", GM_EMAIL_FLAG_NO_DOMAIN_DOT, GM_RESULT_OK, u"a@b"},
    {u"ab.c", 0, GM_RESULT_INCOMPLETE, u"ab.c"},
    {u"@b.c", 0, GM_RESULT_INCOMPLETE, u"@b.c"},
    {u"", 0, GM_RESULT_INCOMPLETE, u""},
    // A "." before the "@" does not stand for the one after it.
    {u"a.b@c", 0, GM_RESULT_INCOMPLETE, u"a.b@c"},
    // Rejected characters.
    {u"a@@b.c", 0, GM_RESULT_INVALID_CHAR, u"a@#b.c"},
    {u"a@b@c.d", 0, GM_RESULT_INVALID_CHAR, u"a@b#c.d"},
    {u"a.@b.c", 0, GM_RESULT_INVALID_CHAR, u"a.#b.c"},
    {u"a..b@c.d", 0, GM_RESULT_INVALID_CHAR, u"a.#b@c.d"},
    {u"a@.b.c", 0, GM_RESULT_INVALID_CHAR, u"a@#b.c"},
    {u"a@b.c.", 0, GM_RESULT_INVALID_CHAR, u"a@b.c#"},
    {u"a@b.c-", 0, GM_RESULT_INVALID_CHAR, u"a@b.c#"},
    {u"a@b+x.c", 0, GM_RESULT_INVALID_CHAR, u"a@b#x.c"},
    {u"a b@c.d", 0, GM_RESULT_INVALID_CHAR, u"a#b@c.d"},
    {u"a\u00e9@c.d", 0, GM_RESULT_INVALID_CHAR, u"a#@c.d"},
    {u"a;b@c.d", 0, GM_RESULT_INVALID_CHAR, u"a#b@c.d"},
    {u"dom\\user", 0, GM_RESULT_INCOMPLETE, u"dom#user"},
    // With flag 4 a backslash stands for the "@", and ";" is allowed.
    {u"dom\\user", GM_EMAIL_FLAG_DOMAIN_LOGIN | GM_EMAIL_FLAG_NO_DOMAIN_DOT, GM_RESULT_OK,
     u"dom\\user"},
    {u"a;b@c.d", GM_EMAIL_FLAG_DOMAIN_LOGIN, GM_RESULT_OK, u"a;b@c.d"},
    {u"a\\@b.c", GM_EMAIL_FLAG_DOMAIN_LOGIN, GM_RESULT_INVALID_CHAR, u"a\\#b.c"},
};

}  // namespace

TEST(GmEmail, Table) {
  for (const EmailCase& c : kEmailCases) {
    wchar dst[64];
    std::fill(std::begin(dst), std::end(dst), u'?');
    EXPECT_EQ(GmEmailValidate(dst, c.src, 64, c.flags), c.result)
        << std::string(c.src, c.src + std::char_traits<char16_t>::length(c.src));
    EXPECT_EQ(std::u16string(dst), std::u16string(c.dst));
  }
}

TEST(GmEmail, TooLongIsCutAtTheDestination) {
  // The source is longer than the destination: nothing past dstChars is read
  // or written.
  const wchar src[] = u"abcdefgh@example.org";
  wchar dst[9];
  std::fill(std::begin(dst), std::end(dst), u'?');
  // Running out of room is reported even though no "@" was reached. The eighth character gives way
  // to the terminator.
  EXPECT_EQ(GmEmailValidate(dst, src, 8, 0), GM_RESULT_TOO_LONG);
  EXPECT_EQ(std::u16string(dst), u"abcdefg");
  EXPECT_EQ(dst[8], u'?');

  // Exactly fitting with its terminator is fine.
  wchar fit[6];
  EXPECT_EQ(GmEmailValidate(fit, u"a@b.c", 6, 0), GM_RESULT_OK);
  // Six characters need seven places: the "d" lands in fit[5] and is then overwritten by the
  // terminator.
  EXPECT_EQ(GmEmailValidate(fit, u"a@b.cd", 6, 0), GM_RESULT_TOO_LONG);
  EXPECT_EQ(std::u16string(fit), u"a@b.c");
}

TEST(GmEmail, CharSet) {
  // The counter is wider than 16 bits; a char16_t would wrap to 0 and never end the loop.
  for (unsigned ch = 0; ch < 0x10000; ++ch) {
    // Capitals are refused here because GmEmailValidate folds them before it asks.
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' ||
                 ch == '.' || ch == '@' || ch == '_';
    bool login = plain || ch == ';' || ch == '\\';
    ASSERT_EQ(GmEmailValidateChar(wchar(ch), 0), plain) << ch;
    ASSERT_EQ(ValidateEmailChar(wchar(ch), GM_EMAIL_FLAG_DOMAIN_LOGIN), login) << ch;
  }
}

// The size assertion must end the process before dstChars - 1 wraps around and is used as an
// index.
TEST(GmEmailDeathTest, ZeroDestinationSize) {
  wchar dst[1];
  EXPECT_EXIT(GmEmailValidate(dst, u"a", 0, 0), testing::ExitedWithCode(1), "");
}
