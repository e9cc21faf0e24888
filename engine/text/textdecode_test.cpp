// Decoding coded strings through the string files: records, the cache, the
// parser's substitution and formatting, cancels and damaged data.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

namespace {

// A coded string that is one string id without a key, ended by the terminator word: Id(2) is the
// words 0x102, 0.
std::u16string Id(uint32_t id) {
  Words words = ValueWords(id, false);
  words.push_back(0);
  return Coded(words);
}

// Widens char by char with no decoding, so it is right for ASCII only.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

TEST(TextTags, TheTagConstantsHaveTheirHashes) {
  // Entry 0 is a filler: the loop runs over slots 1 to 9. Each hash covers the five characters
  // after the tag's first one.
  const uint32_t slots[10] = {0,          0x5829E095, 0x7C9A0264, 0xA8306315, 0x7D560162,
                              0x24A97EA7, 0xA9970028, 0x91B35395, 0xEE949334, 0x11325663};
  for (unsigned slot = 1; slot <= 9; ++slot) {
    EXPECT_EQ(StrHashI(kSlotTag[slot].c_str() + 1, 5), slots[slot]) << slot;
    EXPECT_EQ(TextTagSlot(slots[slot]), slot);
  }
  // These are hashes the fix-up rows use: the digit separator, MARK_PLUR, MARK_SING and the quoted
  // plural form. The last is a lone quote because a fix-up with a quoted argument is hashed only
  // up to its opening quote.
  EXPECT_EQ(StrHashI(u"sep"), 0x782D2CF2u);
  EXPECT_EQ(StrHashI(u"plur"), 0x48D633B8u);
  EXPECT_EQ(StrHashI(u"sing"), 0x9F439ECDu);
  EXPECT_EQ(StrHashI(u"\""), 0xE87B47C7u);
}

using TextFormat = TextFixture;

TEST_F(TextFormat, TemplatesTakeTheirParameters) {
  const std::u16string s1 = kSlotTag[1], s7 = kSlotTag[7], s8 = kSlotTag[8];
  struct Case {
    const char* what;
    Words params;  // the parameter words, ended by TERM_FINAL
    std::u16string tmpl;
    std::u16string expected;
  };
  // A literal parameter is 0x107, its characters and a closing 1. The segment 0x10B holds two
  // literal runs, each from 3 to 1, and a further 1 closes the segment itself.
  Words lit = {0x107, 'a', '\\', '[', 1};
  Words seg = {0x10B, 3, 'x', 1, 3, 'y', 1, 1};
  // The large number shows the word form: words with a successor carry the bit 0x8000, and less
  // 0x100 the digits are 4, 2056 and 2047 in base 0x7F00, which gives 4294967295. A value of 1 is
  // marked singular and the others, 0 included, plural. When a tag comes twice, the first
  // parameter fills both places.
  std::vector<Case> cases = {
      {"0", {0x101, 0x100, 0}, u"n=" + s1, u"n=0[plur]"},
      {"1", {0x101, 0x101, 0}, s1 + u"!", u"1[sing]!"},
      {"1000", {0x101, 0x100 + 1000, 0}, s1, u"1[sep]000[plur]"},
      {"4294967295", {0x101, 0x8104, 0x8908, 0x8FF, 0}, s1,
       u"4[sep]294[sep]967[sep]295[plur]"},
      {"percent", {0}, u"100%%", u"100%"},
      {"unclosed", {0x101, 0x105, 0}, u"ab" + s1.substr(0, 4), u"ab"},
      {"the first of two", {0x101, 0x105, 0x101, 0x106, 0}, s1 + s1, u"5[plur]5[plur]"},
      {"unknown tag", {0x101, 0x105, 0}, u"<%nope%>", u"<>"},
      {"literal and segment", {}, s7 + u"|" + s8, u"a\\[|xy"},
  };
  cases.back().params = lit;
  cases.back().params.insert(cases.back().params.end(), seg.begin(), seg.end());
  cases.back().params.push_back(0);
  for (const Case& c : cases) {
    std::u16string params = Coded(c.params);
    TArray<wchar> out;
    const wchar* end = TextParseFormat(params.c_str(), c.tmpl.c_str(), &out);
    EXPECT_EQ(std::u16string(out.Data(), out.Count()), c.expected) << c.what;
    // The parser must step over all parameters, even those the template never names, because in a
    // nested string the caller goes on reading from there.
    EXPECT_EQ(*end, TERM_FINAL) << c.what;
  }
}

TEST(TextPoll, FilesAreTriedAtOnceThenEvery32ThenEvery128Ms) {
  std::vector<uint32_t> tries;
  // A try is due when a step reaches or crosses a multiple: 30 to 40 crosses 32, 150 to 160 lands
  // on 160. Past 256 only multiples of 128 count, so 384 shows up at 390 and 512 at 520.
  for (uint32_t old = 0; old < 600; old += 10)
    if (TextPollDue(old, old + 10)) tries.push_back(old + 10);
  EXPECT_EQ(tries, (std::vector<uint32_t>{10, 40, 70, 100, 130, 160, 200, 230, 260, 390, 520}));
}

using TextDecoding = TextFiles;

TEST_F(TextDecoding, RecordsOfEveryFormDecode) {
  const uint64_t key = 0x0123456789ABCDEFull;
  std::string packed = RecordPacked(u"eatons", 5, 0);
  ASSERT_EQ(packed.size(), 6u + 4u);  // 4 data bytes: 7 words, the last the terminator
  // The raw record has width 16 but an odd 3 data bytes, so it is read as packed. Index 0x71 is
  // 113, and 113 - 32 is 81, the letter Q; index 2 is the pack table's second character, e.
  WriteFile(0, 0,
            {RecordUtf16(u"Hello, world"), packed, RecordRaw(9, 0, 16, std::string("\x71\x00\x02", 3)),
             RecordUtf16(u"Secret \u00e9", key)});
  // A base other than 0 also selects the packed form, even at width 16. At width 7 with base 0x40,
  // Z is index 0x3A, as 0x40 + 0x3A - 32 is 0x5A. The header-only record may have width 0, since
  // the width of an empty record is not read.
  WriteFile(0, 1,
            {RecordPacked(u"\u4e2d\u6587", 16, 0x4E00), RecordPacked(u"Zq", 7, 0x40),
             RecordRaw(6, 0, 0, ""), RecordUtf16(u"x")});
  Register(0, 2);
  // String 3 is encrypted, so its id is followed by the words of the key; TextJobServe looks the
  // key up in the coded string when the record arrives.
  Words keyed = ValueWords(3, false);
  for (unsigned w : ValueWords(key, true)) keyed.push_back(w);
  keyed.push_back(0);
  struct Case {
    std::u16string coded;
    std::u16string text;
  };
  const Case cases[] = {
      {Id(0), u"Hello, world"},       {Id(1), u"eatons"},     {Id(2), u"Qe"},
      {Coded(keyed), u"Secret \u00e9"}, {Id(4), u"\u4e2d\u6587"}, {Id(5), u"Zq"},
      {Id(6), u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.coded), Texts{c.text}) << W(c.coded.c_str())[0];
}

TEST_F(TextDecoding, NestedStringsResolveInsideOutAndTheLastReferenceNamesTheKey) {
  const std::u16string s1 = kSlotTag[1], s7 = kSlotTag[7];
  WriteFile(0, 0,
            {RecordUtf16(u"(" + s7 + u")"), RecordUtf16(u"inner " + s1), RecordUtf16(u"t"),
             RecordUtf16(u"unused")});
  Register(0, 1);
  // 0( segment 1( number 7 ) )
  std::u16string nested = Coded({0x100, 0x10A, 0x101, 0x101, 0x107, 1, 0});
  // The number's "[plur]" is a marker: the fix-ups print nothing for it.
  EXPECT_EQ(Decode(nested), Texts{u"(inner 7)"});
  // String 2 twice: the first reference with a key, the last without; the
  // record is plain, so the last reference's key (none) must be used.
  Words twice = ValueWords(2, false);
  for (unsigned w : ValueWords(0x55, true)) twice.push_back(w);
  twice.push_back(CONCAT_CODED);
  twice.push_back(0x102);
  twice.push_back(0);
  // With the key 0x55 the plain record would go through the cipher and come out garbled instead of
  // as t.
  EXPECT_EQ(Decode(Coded(twice)), Texts{u"tt"});
}

TEST_F(TextDecoding, ACachedStringCompletesInsideTheCall) {
  WriteFile(0, 0, {RecordUtf16(u"a"), RecordUtf16(u"b"), RecordUtf16(u"c"), RecordUtf16(u"d")});
  Register(0, 1);
  EXPECT_EQ(Decode(Id(1)), Texts{u"b"});
  Texts results;
  // No update follows: TextDecode runs TextUpdate(0) itself, so with the string cached the result
  // function is called before it returns.
  TextDecode(Id(2).c_str(), Collect, reinterpret_cast<uintptr_t>(&results));
  EXPECT_EQ(results, Texts{u"c"});
}

TEST_F(TextDecoding, ACancelledDecodeNeverCallsBackAndItsJobIsReused) {
  Register(0, 1);  // the file is not there yet
  Texts results;
  TextDecodeJob* job = TextDecode(Id(1).c_str(), Collect, reinterpret_cast<uintptr_t>(&results));
  TextUpdate(10);
  // The job still waits for its string, so the cancel only clears its result function; the job is
  // released when the string is served.
  TextDecodeCancel(Collect, reinterpret_cast<uintptr_t>(&results));
  WriteFile(0, 0, {RecordUtf16(u"a"), RecordUtf16(u"b"), RecordUtf16(u"c"), RecordUtf16(u"d")});
  TextContext* context = TextGetContext();
  EXPECT_TRUE(UpdateUntil([&] { return context->freeJobs.Head() == job; }));
  EXPECT_EQ(results, Texts{});
  // The next decode takes the job from the free list.
  EXPECT_EQ(TextDecode(Id(2).c_str(), Collect, reinterpret_cast<uintptr_t>(&results)), job);
  EXPECT_EQ(results, Texts{u"c"});
}

TEST_F(TextDecoding, AResultFunctionThatDecodesTheSameStringIsServedOnce) {
  // The second pass uses language 2, so strings cached by the first pass cannot answer it, and it
  // ages the cache by 70 seconds with every update.
  for (uint32_t elapsed : {10u, 70000u}) {
    TextContext* context = TextGetContext();
    // Static because the lambdas must convert to plain function pointers and so cannot capture.
    static Texts s_inner;
    static Texts s_outer;
    s_inner.clear();
    s_outer.clear();
    Register(elapsed == 10 ? 0 : 2, 1);
    TextSetLanguage(elapsed == 10 ? 0 : 2);
    TextDecode(Id(1).c_str(), [](uintptr_t, const wchar* text) {
      s_outer.push_back(text);
      // The outer job is not yet back on the free list while its result function runs, so this
      // decode gets a job of its own.
      TextDecode(Id(1).c_str(), [](uintptr_t, const wchar* inner) { s_inner.push_back(inner); }, 0);
    }, 0);
    WriteFile(elapsed == 10 ? 0 : 2, 0,
              {RecordUtf16(u"a"), RecordUtf16(u"bb"), RecordUtf16(u"c"), RecordUtf16(u"d")});
    for (int i = 0; i < 5000 && s_outer.empty(); ++i) {
      TextUpdate(elapsed);
      Pump();
    }
    EXPECT_EQ(s_outer, Texts{u"bb"});
    EXPECT_EQ(s_inner, Texts{u"bb"});
    for (int i = 0; i < 3; ++i) TextUpdate(0);
    EXPECT_EQ(s_outer.size(), 1u);
    EXPECT_EQ(s_inner.size(), 1u);
    EXPECT_EQ(context->running.Head(), nullptr);
  }
}

// The records lie end to end, so nothing after a bad one can be located: string 0 is served, while
// string 2 stays unanswered although its own record is good.
TEST_F(TextDecoding, DamagedFilesStopTheWalkAndServeWhatCameBefore) {
  struct Case {
    const char* what;
    std::string bad;
  };
  const Case cases[] = {
      {"byte count 0", RecordRaw(0, 0, 16, "")},
      {"byte count 3", RecordRaw(3, 0, 16, "")},
      {"0 bits with data", RecordRaw(8, 5, 0, "ab")},
      {"beyond the data", RecordRaw(200, 0, 16, "ab")},
      {"17 bits", RecordRaw(8, 5, 17, "ab")},
  };
  uint32_t language = 0;
  // A fresh language for each case keeps the cached strings apart and makes the expected log line
  // name the case.
  for (const Case& c : cases) {
    LogCapture log;
    WriteFile(language, 0, {RecordUtf16(u"good"), c.bad, RecordUtf16(u"late"), RecordUtf16(u"x")});
    Register(language, 1);
    TextSetLanguage(language);
    Texts late;
    TextDecode(Id(2).c_str(), Collect, reinterpret_cast<uintptr_t>(&late));
    EXPECT_EQ(Decode(Id(0)), Texts{u"good"}) << c.what;
    EXPECT_EQ(late, Texts{}) << c.what;
    std::u16string line = u"Invalid text string file data at language " +
                          U16(std::to_string(language)) + u" string 1";
    EXPECT_GE(log.Count(line), 1u) << c.what;
    ++language;
  }
}

TEST_F(TextDecoding, ControlCharactersEmptyTheTextButLineFeedsPass) {
  // The tab is character 9, which TextDecodeRecord turns into 0x1F; the final check then logs the
  // words and empties the text. The line feed is character 10 and passes both steps.
  WriteFile(0, 0,
            {RecordUtf16(u"a\tb"), RecordUtf16(u"a\nb"), RecordUtf16(u"x"), RecordUtf16(u"y")});
  Register(0, 1);
  LogCapture log;
  EXPECT_EQ(Decode(Id(0)), Texts{u""});
  EXPECT_EQ(log.Count(u"Invalid string:"), 1u);
  EXPECT_EQ(log.Count(u"0061 001f 0062 "), 1u);
  EXPECT_EQ(Decode(Id(1)), Texts{u"a\nb"});
}

TEST_F(TextDecoding, UndecodableCodedStringsGiveStringZero) {
  WriteFile(0, 0,
            {RecordUtf16(u"zero"), RecordUtf16(u"one"), RecordUtf16(u"two"), RecordUtf16(u"3")});
  Register(0, 1);
  // Forty segments opened and closed in balance, so it is the nesting bound that turns this one
  // away.
  Words deep = {0x100};
  for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0x10A, 0x101});
  for (int i = 0; i < 40; ++i) deep.push_back(1);
  deep.push_back(0);
  // With one file of four strings, id 4 is the first out of range. The last case starts with a
  // literal run and not with a string id.
  const std::u16string cases[] = {Id(4), Id(1000000), Coded(deep), Coded({0x101, 0x120, 0}),
                                  Coded({3, 'a', 1, 0})};
  for (const std::u16string& coded : cases) {
    LogCapture log;
    EXPECT_EQ(Decode(coded), Texts{u"zero"});
    EXPECT_EQ(log.Count(u"Text: Invalid coded string"), 1u);
  }
}

TEST_F(TextDecoding, TheCacheEvictsIdleStringsInBoundedSteps) {
  TextContext* context = TextGetContext();
  StringCache& cache = context->cache;
  WriteFile(0, 0, {RecordUtf16(u"a"), RecordUtf16(u"b"), RecordUtf16(u"c"), RecordUtf16(u"d")});
  Register(0, 2);  // file 1 never arrives
  EXPECT_EQ(Decode(Id(0)), Texts{u"a"});
  EXPECT_EQ(cache.entries.Count(), 4u);
  // A string idle for exactly the limit stays; one more millisecond evicts it. All four went in
  // together, as a file is cached whole.
  TextUpdate(TEXT_CACHE_IDLE_MS);
  EXPECT_EQ(cache.entries.Count(), 4u);
  TextUpdate(1);
  EXPECT_EQ(cache.entries.Count(), 0u);

  // A string still waited for stops the walk, however old the others are.
  Texts never;
  TextDecode(Id(5).c_str(), Collect, reinterpret_cast<uintptr_t>(&never));
  EXPECT_EQ(Decode(Id(1)), Texts{u"b"});
  TextUpdate(TEXT_CACHE_IDLE_MS + 1);
  // The four strings of file 0 and the entry for string 5, which still waits for file 1.
  EXPECT_EQ(cache.entries.Count(), 5u);
}

TEST_F(TextDecoding, AtMost128StringsAreEvictedPerUpdate) {
  TextContext* context = TextGetContext();
  TextSetDownloadFunc([](uint32_t) {}, 0);
  // Set before the file is registered, so that ids 0 to 199 all fall into file 0.
  context->cache.stringsPerFile = 200;
  std::vector<std::string> records;
  for (int i = 0; i < 200; ++i) records.push_back(RecordUtf16(u"s"));
  WriteFile(0, 0, records);
  Register(0, 1);
  EXPECT_EQ(Decode(Id(0)), Texts{u"s"});
  EXPECT_EQ(context->cache.entries.Count(), 200u);
  TextUpdate(TEXT_CACHE_IDLE_MS + 1);
  EXPECT_EQ(context->cache.entries.Count(), 200u - TEXT_CACHE_MAX_EVICTIONS);
  // No time needs to pass: the strings left over from the bounded step are already past the limit,
  // and 72 fit into one more step.
  TextUpdate(0);
  EXPECT_EQ(context->cache.entries.Count(), 0u);
}

namespace {

// The content download of the test: asked for an archive file, it writes the
// string file into the default archive.
std::vector<uint32_t> g_downloads;
std::string g_download;
void Download(uint32_t fileId) {
  g_downloads.push_back(fileId);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  unsigned error = 99;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  // ASSERT_NE returns from the enclosing function, so it can be used only where that function
  // returns void.
  ASSERT_NE(file, nullptr);
  FileWrite(file, g_download.data(), unsigned(g_download.size()));
  HandleClose(file);
}

}  // namespace

TEST_F(TextDecoding, ArchiveFilesAreDownloadedOnceAndReadWhenThere) {
  unsigned error = 99;
  HArchive archive =
      FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(archive, nullptr);
  // The default archive is the default module context's.
  PropContextSet(nullptr);
  FileArchiveSetDefault(archive);
  PropContextSet(m_context);
  // The list is global and outlives a test, so it is emptied before use.
  g_downloads.clear();
  g_download = RecordUtf16(u"from") + RecordUtf16(u"the") + RecordUtf16(u"archive") +
               RecordUtf16(u"!");
  TextSetDownloadFunc(Download, kStrings);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(77, path);
  const wchar* paths[1] = {path};
  TextSetLanguageFiles(0, 1, paths);
  EXPECT_EQ(Decode(Id(2)), Texts{u"archive"});
  // Polled many times on the way; asked for once.
  EXPECT_EQ(g_downloads, std::vector<uint32_t>{77});
  // Evicted, the strings are read again from the archive, without a second request.
  TextUpdate(TEXT_CACHE_IDLE_MS + 1);
  EXPECT_EQ(TextGetContext()->cache.entries.Count(), 0u);
  EXPECT_EQ(Decode(Id(1)), Texts{u"the"});
  EXPECT_EQ(g_downloads, std::vector<uint32_t>{77});
  // The archive was made the default under the default module context, so it is closed under that
  // one too, and the test's own context is put back afterwards.
  PropContextSet(nullptr);
  HandleClose(archive);  // clears the default
  PropContextSet(m_context);
  EXPECT_TRUE(UpdateUntil([] { return ExeEngineObjectCount() == 0; }));
}
