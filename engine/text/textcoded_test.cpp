// Coded strings and the text context's scratch buffers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

namespace {

// A value read by the grammar's rule, 32-bit.
uint32_t ReadValue(const wchar** words) {
  // 0x8101 0x100 reads as 1 * 0x7F00 + 0. *words is left on the word after the value, so a test
  // can check what follows.
  uint32_t value = 0;
  for (; **words & WORD_BIT_MORE; ++*words)
    value = (value + (**words & 0x7FFF) - WORD_VALUE_BASE) * WORD_DIGIT_RADIX;
  value += **words - WORD_VALUE_BASE;
  ++*words;
  return value;
}

}  // namespace

using TextCoded = TextFixture;

TEST_F(TextCoded, EveryEventContextHasItsTextContext) {
  EXPECT_NE(PropGet(PROP_SLOT_TEXT), nullptr);
  EXPECT_EQ(TextGetLanguage(), 0u);
  TextSetLanguage(2);
  EXPECT_EQ(TextGetLanguage(), 2u);
}

TEST_F(TextCoded, EncodingsHaveTheirWords) {
  TextBuffer buffer;
  TextEncodeInto(&buffer, 5);
  TextBuffer many;
  TextEncodeIntoParams(&many, 1, 1, 2, 0);
  struct Case {
    const char* what;
    Words got;
    Words expected;
  };
  // The rows are evaluated in order, which matters where two share buffer: "append into" leaves
  // 0x105 2 0x106 0 and the next row extends that. 70000 is 2 * 0x7F00 + 0x1370, and 0xFFFFFFFF
  // has the digits 4, 0x808 and 0x7FF, each written 0x100 higher.
  const Case cases[] = {
      {"id 0", W(TextEncode(0)), {0x100, 0}},
      {"kind 1 of 0x7F00", W(TextEncodeParams(5, 1, 0x7F00, 0)), {0x105, 0x101, 0x8101, 0x100, 0}},
      {"70000", W(TextEncodeParams(5, 2, 70000u, 0)), {0x105, 0x102, 0x8102, 0x1470, 0}},
      {"escaped literal",
       W(TextEncodeParams(5, 7, u"a[b]\\<", 0)),
       {0x105, 0x107, 'a', '\\', '[', 'b', '\\', ']', '\\', '\\', '<', 1, 0}},
      {"segment", W(TextEncodeParams(3, 10, TextEncode(4), 0)), {0x103, 0x10A, 0x104, 1, 0}},
      {"append into", W(TextAppendInto(&buffer, 6)), {0x105, 2, 0x106, 0}},
      {"append with parameters", W(TextAppendIntoParams(&buffer, 7, 3, 9, 0)),
       {0x105, 2, 0x106, 2, 0x107, 0x103, 0x109, 0}},
      {"append coded", W(TextAppendCodedInto(&many, TextEncode(4))),
       {0x101, 0x101, 0x102, 2, 0x104, 0}},
      {"largest id", W(TextEncode(0xFFFFFFFF)), {0x8104, 0x8908, 0x8FF, 0}},
      {"append to empty", W(TextAppend(u"", 5)), {0x105, 0}},
      {"append", W(TextAppend(TextEncode(5), 9)), {0x105, 2, 0x109, 0}},
      {"append parameters", W(TextAppendParams(TextEncode(5), 9, 4, 1, 0)),
       {0x105, 2, 0x109, 0x104, 0x101, 0}},
      {"concat", W(TextConcatCoded(TextEncode(5), TextEncodeParams(6, 8, u"x", 0))),
       {0x105, 2, 0x106, 0x108, 'x', 1, 0}},
      {"concat to empty", W(TextConcatCoded(u"", TextEncode(6))), {0x106, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Names from servers reach the literal kinds: control words in them become
// U+FFFD (one log line for all), so the result stays valid.
TEST_F(TextCoded, ControlCharactersInLiteralsBecomeReplacementCharacters) {
  // The capture must start before the table, because the rows encode while it is being built.
  LogCapture log;
  struct Case {
    const char* what;
    Words got;
    Words expected;
  };
  const Case cases[] = {
      {"kind 7, a tab", W(TextEncodeParams(5, 7, u"a\tb", 0)), {0x105, 0x107, 'a', 0xFFFD, 'b', 1, 0}},
      {"kind 8, the control words", W(TextEncodeParams(5, 8, u"\x1\x2\x3", 0)),
       {0x105, 0x108, 0xFFFD, 0xFFFD, 0xFFFD, 1, 0}},
      {"kind 9, 9 replaced and 10 kept", W(TextEncodeParams(5, 9, u"\x9\xA[", 0)),
       {0x105, 0x109, 0xFFFD, 0xA, '\\', '[', 1, 0}},
      {"after a segment", W(TextEncodeParams(5, 10, TextEncode(4), 7, u"\x4", 0)),
       {0x105, 0x10A, 0x104, 1, 0x107, 0xFFFD, 1, 0}},
      {"appended", W(TextAppendParams(TextEncode(5), 6, 8, u"x\x5", 0)),
       {0x105, 2, 0x106, 0x108, 'x', 0xFFFD, 1, 0}},
      {"re-encoded", W(TextReencodeParams(TextEncode(5), 7, u"\x6", 0)), {0x105, 0x107, 0xFFFD, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(log.Count(u"control characters in a literal parameter replaced"), 1u);
}

TEST_F(TextCoded, ValuesRoundTripAtTheDigitBoundaries) {
  struct Case {
    uint32_t value;
    unsigned words;
  };
  // 0x7EFF is the largest value of one digit and 0x7F00 * 0x7F00 - 1 the largest of two, so each
  // limit is tested from both sides.
  const Case cases[] = {{0, 1},         {0x7EFF, 1},     {0x7F00, 2},
                        {0x7F00u * 0x7F00u - 1, 2}, {0x7F00u * 0x7F00u, 3}, {0xFFFFFFFF, 3}};
  for (const Case& c : cases) {
    const wchar* id = TextEncode(c.value);
    EXPECT_EQ(W(id).size() - 1, c.words) << c.value;
    EXPECT_EQ(bool(id[0] & WORD_BIT_MORE), c.words > 1);
    // Skips the id and the kind, one word each and both 0x101 here, to reach the value.
    const wchar* param = TextEncodeParams(1, 1, c.value, 0) + 2;
    EXPECT_EQ(ReadValue(&param), c.value);
    EXPECT_EQ(*param, TERM_FINAL);
    // Comes last because it moves id past the words that the earlier checks read.
    EXPECT_EQ(ReadValue(&id), c.value);
  }
}

TEST_F(TextCoded, TheValidatorChecksTheGrammar) {
  // deep has 32 segment starts, each followed by a reference, then 32 ends. deeper wraps it in one
  // more segment, leaving out its final 0 so that a 1 closes the segment and the 0 comes last.
  Words deep = {0x105};
  for (unsigned i = 0; i < TEXT_MAX_NESTING; ++i) deep.insert(deep.end(), {0x10A, 0x105});
  for (unsigned i = 0; i < TEXT_MAX_NESTING; ++i) deep.push_back(1);
  deep.push_back(0);
  Words deeper = {0x105, 0x10A};
  deeper.insert(deeper.end(), deep.begin(), deep.end() - 1);
  deeper.insert(deeper.end(), {1, 0});
  struct Case {
    const char* what;
    Words words;
    bool valid;  // CParser::Validate up to the end
    bool coded;  // TextValidateCoded
  };
  // TextValidateCoded wants an id first, so a literal run, a join and an empty string are valid
  // but not coded. It also stops at the first 0, so it accepts 0x105 0 0x106 0, which Validate
  // refuses over the full length. With a 1 at the top, Validate returns a pointer short of the
  // end.
  const Case cases[] = {
      {"an id", {0x105, 0}, true, true},
      {"a key and parameters", {0x105, 0x8101, 0x100, 0x101, 0x105, 0x107, 'a', 1, 0}, true, true},
      {"a literal run then a reference", {3, 'a', 10, 1, 0x105, 0}, true, false},
      {"starts with a join", {2, 0x105, 0}, true, false},
      {"a reference after a reference", {0x105, 0x120, 0}, false, false},
      {"a word 4 to 9 in a literal", {0x105, 0x107, 'a', 5, 1, 0}, false, false},
      // A 0-terminated string ends at its first TERM_FINAL.
      {"TERM_FINAL not last", {0x105, 0, 0x106, 0}, false, true},
      {"a digit below 0x100", {0x105, 0x101, 0x8105, 0xFF, 0}, false, false},
      {"a segment without its end", {0x105, 0x10A, 0x106, 0}, false, false},
      {"TERM_INTERMEDIATE at the top", {0x105, 1, 0}, false, false},
      {"an empty string", {0}, true, false},
      {"32 nested segments", deep, true, true},
      {"33 nested segments", deeper, false, false},
  };
  for (const Case& c : cases) {
    std::u16string words(c.words.begin(), c.words.end());
    const wchar* end = words.data() + words.size();
    EXPECT_EQ(CParser::Validate(words.data(), end, false) == end, c.valid) << c.what;
    EXPECT_EQ(TextValidateCoded(words.data()), c.coded) << c.what;
  }
  EXPECT_FALSE(TextValidateCoded(nullptr));
}

TEST_F(TextCoded, ReencodingKeepsTheIdAndKeyAndDropsTheParameters) {
  // Id 5, a key of three words ending at 0x104, kind 1 with value 7, then literal kind 7 with the
  // text q.
  const wchar source[] = {0x105, 0x8102, 0x8103, 0x104, 0x101, 0x107, 0x107, 'q', 1, 0};
  EXPECT_EQ(W(TextReencodeParams(source, 2, 9, 0)),
            (Words{0x105, 0x8102, 0x8103, 0x104, 0x102, 0x109, 0}));
  // Both words of the id are copied. The 0x101 after them lacks WORD_BIT_MORE, so it isn't taken
  // for a key.
  EXPECT_EQ(W(TextReencodeParams(TextEncodeParams(0x7F00, 1, 1, 0), 0)),
            (Words{0x8101, 0x100, 0}));
}

namespace {
const wchar* Names(uint32_t value) {
  // 100 gives a valid string, 300 one whose word 5 breaks the grammar, and other numbers give
  // null. The bad string is static because it is read after the return.
  if (value == 100) return TextEncode(42);
  if (value == 300) {
    static const wchar bad[] = {0x105, 5, 0};
    return bad;
  }
  return nullptr;
}
}  // namespace

TEST_F(TextCoded, SubstitutionReplacesTheNumbersOfTheGivenKinds) {
  LogCapture log;
  struct Case {
    const char* what;
    Words input;
    Words expected;
  };
  // 0x164 is 100, so kind 13 becomes segment kind 10 holding 0x12A; 0x1C8 is 200, so kind 14
  // becomes an empty literal of kind 8. In the nested row the first 1 closes the new segment and
  // the second the old one. 0x1FF + 0x2D is 0x22C, the number 300.
  const Case cases[] = {
      {"segment, null and untouched kinds",
       {0x105, 0x10D, 0x164, 0x10E, 0x1C8, 0x101, 0x107, 3, 'x', 1, 0},
       {0x105, 0x10A, 0x12A, 1, 0x108, 1, 0x101, 0x107, 3, 'x', 1, 0}},
      {"inside a nested segment", {0x105, 0x10A, 0x106, 0x10F, 0x164, 1, 0},
       {0x105, 0x10A, 0x106, 0x10C, 0x12A, 1, 1, 0}},
      {"an invalid answer", {0x105, 0x10D, 0x1FF + 0x2D, 0}, {0x100, 0}},
      {"an invalid input", {0x105, 0x10D, 0}, {0x100, 0}},
  };
  for (const Case& c : cases) {
    std::u16string words(c.input.begin(), c.input.end());
    EXPECT_EQ(W(TextSubstituteParams(words.c_str(), 13, 15, Names)), c.expected) << c.what;
  }
  // Only the invalid input is logged.
  unsigned logged = 0;
  for (const std::u16string& line : log.Lines())
    logged += line.find(u"Text: Invalid coded string") != std::u16string::npos;
  EXPECT_EQ(logged, 1u);
}

TEST_F(TextCoded, ASecureIdIsEncodedAsIdZeroWithOneLogLine) {
  // Marks ids 5 and 33: bit 5 of word 0 and bit 1 of word 1.
  static const uint32_t bits[2] = {1u << 5, 1u << 1};
  TextSetSecureStrings(64, bits);
  TextSetSecureStrings(64, bits);
  LogCapture log;
  // The id becomes 0 but the parameter stays. Id 6 has a clear bit and 64 lies past the table, so
  // neither is changed or logged.
  EXPECT_EQ(W(TextEncodeParams(33, 1, 7, 0)), (Words{0x100, 0x101, 0x107, 0}));
  EXPECT_EQ(W(TextEncode(6)), (Words{0x106, 0}));
  EXPECT_EQ(W(TextEncode(64)), (Words{0x140, 0}));
  std::vector<std::u16string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"Text: Encoding encrypted string (33). Check this string's security field.");
}

TEST_F(TextCoded, RecyclingKeepsSixteenIdleBuffers) {
  TextContext* context = TextGetContext();
  std::set<const wchar*> storage;
  // Nothing is recycled before TextRecycleBuffers, so the 20 results exist at once and need
  // different addresses.
  for (int i = 0; i < 20; ++i) storage.insert(TextEncode(i));
  EXPECT_EQ(storage.size(), 20u);
  EXPECT_EQ(context->inUseCount, 20u);
  TextRecycleBuffers();
  EXPECT_EQ(context->inUseCount, 0u);
  EXPECT_EQ(context->freeCount, 16u);
  EXPECT_EQ(context->freeList.Count(), 16u);
  // Reused buffers keep their storage: no allocation in the steady state.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(storage.count(TextEncode(i)), 1u) << i;
  EXPECT_EQ(context->freeCount, 0u);
}

using TextCodedDeathTest = TextFixture;

TEST_F(TextCodedDeathTest, AnAssertingFailureDumpsTheDataWithKeysMasked) {
  TextBuffer buffer;
  // Id 5, the key 0x8123 0x1456, then literal kind 7 holding the forbidden word 5. The words are
  // copied in directly because the encoder would turn the 5 into U+FFFD.
  const wchar bad[] = {0x105, 0x8123, 0x1456, 0x107, 'a', 5, 1, 0};
  buffer.words.SetCount(8);
  memcpy(buffer.words.Data(), bad, sizeof(bad));
  // Only text added after this point is searched, so earlier crash log entries can't affect the
  // checks.
  size_t before = TestReadCrashLog().size();
  EXPECT_EXIT(
      {
        LogQueueCreate(0);
        TextAppendInto(&buffer, 1);
      },
      testing::ExitedWithCode(1), "");
  std::string added = TestReadCrashLog().substr(before);
  EXPECT_NE(added.find("Text parser data string:"), std::string::npos) << added;
  // Eight words fill exactly one dump line. Only the key's two words are masked; the failing 0005
  // still shows.
  EXPECT_NE(added.find("0105 xxxx xxxx 0107 0061 0005 0001 0000"), std::string::npos) << added;
  EXPECT_EQ(added.find("8123"), std::string::npos) << added;
  EXPECT_NE(added.find("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"),
            std::string::npos);
}

TEST_F(TextCodedDeathTest, MisuseOfTheBuildersIsAnAssertion) {
  EXPECT_ASSERTS(TextEncodeParams(5, 7, static_cast<const wchar*>(nullptr), 0), "string");
  // The list ends at the 0, so the 3 after it makes the count one too large.
  EXPECT_ASSERTS(TextEncodeParams(5, 1, 2, 0, 3), "kind 0 is the last argument");
  // The first string may be empty, but the appended one may not.
  EXPECT_ASSERTS(TextConcatCoded(TextEncode(5), u""), "codedString[0]");
  static const uint32_t bits[1] = {0};
  TextSetSecureStrings(32, bits);
  // A table of another size is refused once one is set; setting the same size again is accepted.
  EXPECT_ASSERTS(TextSetSecureStrings(64, bits), "context->strCount == count");
}
