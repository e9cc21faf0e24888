// The sound script machine, from assembled scripts: the stack and opcode
// rules, bad code, children and their paths, caps, parameters, stop and reset.
#include "engine/sound/sndscript.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/services/riff.h"
#include "engine/sound/sndimp_testlib.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndscript_internal.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {
// Checks the script machine with programs assembled from short source texts. The Machine tests
// load the code from memory and run one context by hand, then read its fields; the SndScriptTest
// cases write script files and play them through the sound system, moving s_clock and calling
// SndUpdateScripts to make runs happen. Calls that leave the machine for type fades, callbacks and
// the room level end in fakes that append to the global vectors below, which the fixture clears
// before each of its tests. The last test is disabled and writes seed files for fuzzing.
struct FadeCall {
  uint32_t type;
  float scale;
  uint32_t ms;
};
std::vector<FadeCall> g_fades;
std::vector<uint32_t> g_callbacks;
std::vector<float> g_floors;
}  // namespace

// Recording fakes of the three calls in sndscriptcalls.cpp.
void SndFadeType(uint32_t type, float scale, uint32_t ms) { g_fades.push_back({type, scale, ms}); }
void SndInvokeCallback(uint32_t key) { g_callbacks.push_back(key); }
void SndOcclusionFloorStart(float volume, uint32_t) { g_floors.push_back(volume); }

namespace {

// A script's code and one context over it, run by hand.
class Machine {
 public:
  explicit Machine(const std::string& source, const std::vector<std::u16string>& strings = {},
                   bool withCode = true, uint32_t flags = 0)
      : m_image(SndAsmFile(source, strings, withCode)) {
    // The chunk file is read in place from m_image; the loader copies what it needs, so the riff
    // can be closed straight after the load.
    HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, unsigned(m_image.size()), m_image.data());
    m_code = SndScriptCodeLoad(u"scripts/x.scr", riff);
    HandleClose(riff);
    const float position[3] = {1.0f, 2.0f, 3.0f};
    m_context = SndScriptContextCreate(m_code, position, 5.0f, flags);
  }
  ~Machine() {
    // The context has its own reference to the code, so each handle is closed on its own account.
    HandleClose(m_context);
    HandleClose(m_code);
  }
  uint32_t Run() { return SndScriptRun(m_context); }
  // Lets a test read the context's fields as m->m_pc.
  CSndScriptContext* operator->() { return SndScriptGetContext(m_context); }
  CSndScriptCode* Code() { return HandleGet<CSndScriptCode>(m_code, SND_SCRIPT_CODE_KEY); }
  HSndScriptContext Handle() { return m_context; }

 private:
  std::string m_image;
  HSndScriptCode m_code;
  HSndScriptContext m_context;
};

class SndScriptTest : public SndTest {
 protected:
  void SetUp() override {
    SndTest::SetUp();
    // The vectors are global and would otherwise carry calls over from an earlier test.
    g_fades.clear();
    g_callbacks.clear();
    g_floors.clear();
  }
  // Writes a script file and plays it; the script runs at the next update.
  HSound PlayScript(const std::string& name, const std::string& source,
                    const std::vector<std::u16string>& strings = {}, uint32_t flags = 0) {
    Write(name, SndAsmFile(source, strings));
    return Play(name, flags);
  }
  static CSndScriptContext* Context(HSound h) {
    CSoundImp* sound = SndFromHandle(h);
    // Null when the sound is gone or has no script context yet, so tests assert it before using
    // it.
    return sound && sound->m_context ? SndScriptGetContext(sound->m_context) : nullptr;
  }
};

TEST(SndScriptCode, StringsAndCodeAreCopiedWithTheirEnds) {
  Machine m("push 1", {u"ab", u"", u"cde"});
  CSndScriptCode* code = m.Code();
  ASSERT_EQ(code->m_index.Count(), 3u);
  EXPECT_EQ(std::u16string(code->m_strings.Data() + code->m_index.Data()[0]), u"ab");
  EXPECT_EQ(std::u16string(code->m_strings.Data() + code->m_index.Data()[1]), u"");
  EXPECT_EQ(std::u16string(code->m_strings.Data() + code->m_index.Data()[2]), u"cde");
  // One opcode byte and four literal bytes for push 1, plus the added end.
  ASSERT_EQ(code->m_code.Count(), 6u);
  EXPECT_EQ(code->m_code.Data()[5], 10);  // the end instruction added
  // The folder is kept with its separator, and the slash of the given path comes back as a
  // backslash.
  EXPECT_EQ(std::u16string(code->m_directory), u"scripts\\");
}

TEST(SndScriptCode, OddStringBytesAndAnUnendedLastString) {
  HRiff riff = RiffCreate(SND_SCRIPT_RIFF_TYPE);
  TArray<uint8_t>* strings = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_STRINGS);
  // Nine bytes make four characters, a, 0, b and c; the ninth byte is half a character and is
  // dropped.
  for (int b : {int('a'), 0, 0, 0, int('b'), 0, int('c'), 0, int('x')}) strings->Push(uint8_t(b));
  RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_STRINGS);
  TArray<uint8_t> image;
  RiffSave(riff, &image);
  HandleClose(riff);
  riff = RiffOpen(RIFF_OPEN_INPLACE, image.Count(), image.Data());
  HSndScriptCode handle = SndScriptCodeLoad(u"/data/x", riff);
  HandleClose(riff);
  auto* code = HandleGet<CSndScriptCode>(handle, SND_SCRIPT_CODE_KEY);
  ASSERT_EQ(code->m_index.Count(), 2u);  // "a", then "bc" ended by the added zero
  EXPECT_EQ(std::u16string(code->m_strings.Data() + code->m_index.Data()[1]), u"bc");
  ASSERT_EQ(code->m_code.Count(), 1u);  // no code chunk: only the end instruction
  HandleClose(handle);
  // A file-id path has no directory.
  wchar idPath[FILE_ID_MAX_PATH];
  // The same image is loaded again under a file id, so only the path differs.
  FileIdToPath(175192, idPath);
  riff = RiffOpen(RIFF_OPEN_INPLACE, image.Count(), image.Data());
  handle = SndScriptCodeLoad(idPath, riff);
  HandleClose(riff);
  EXPECT_EQ(HandleGet<CSndScriptCode>(handle, SND_SCRIPT_CODE_KEY)->m_directory[0], 0);
  HandleClose(handle);
}

TEST(SndScriptMachine, RandomWaitLastsFiveToSevenMs) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    // push 5, push 7 draws from 5..7 with both ends included, and the wait returns the drawn value
    // as the delay.
    Machine m("push 5\npush 7\nrandom\nwait");
    const uint32_t delay = m.Run();
    EXPECT_GE(delay, 5u);
    EXPECT_LE(delay, 7u);
    seen.insert(delay);
  }
  // All three delays must turn up; in 200 even draws, missing one of them is practically
  // impossible.
  EXPECT_EQ(seen.size(), 3u);
}

TEST(SndScriptMachine, JumpToItselfEndsAfter499Instructions) {
  Machine m("here:\njmp here");
  EXPECT_EQ(m.Run(), 0u);
  // The jump counts as one step each time, so the run stops with exactly 499 executed.
  EXPECT_EQ(SndScriptLastSteps(), SND_SCRIPT_MAX_STEPS);
  EXPECT_EQ(m->m_pc, -1);
  // The limit ended the script rather than pausing it: the second run executes nothing.
  EXPECT_EQ(m.Run(), 0u);
  EXPECT_EQ(SndScriptLastSteps(), 0u);
}

TEST(SndScriptMachine, BadCodeEndsTheScript) {
  // An opcode of 48 or more, or an instruction cut by the end of the code.
  for (const char* source : {"byte 48", "byte 255", "push 1\nbyte 2\nbyte 1"}) {
    Machine m(source);
    EXPECT_EQ(m.Run(), 0u) << source;
    EXPECT_EQ(m->m_pc, -1) << source;
  }
  // A jump beyond the code stops there for good.
  Machine m("jmp 60000");
  // The first run executes the jump and leaves m_pc at 60000, outside the code; the second
  // therefore has no step to make.
  EXPECT_EQ(m.Run(), 0u);
  EXPECT_EQ(m.Run(), 0u);
  EXPECT_EQ(SndScriptLastSteps(), 0u);
}

TEST(SndScriptMachine, WaitOutOfRangeEndsAfterOneMs) {
  // Zero, a negative value and one above the 300000 limit: each returns 1 and ends the script, so
  // the store behind the wait is never reached.
  for (int32_t d : {0, -1, 300001}) {
    Machine m("push " + std::to_string(d) + "\nwait\npush 1\nstore 0");
    EXPECT_EQ(m.Run(), 1u);
    EXPECT_EQ(m->m_pc, -1);
  }
  Machine m("push 300000\nwait\npush 7\nstore 0\npush 1\nwait");
  EXPECT_EQ(m.Run(), 300000u);
  // The second run resumes behind the first wait, stores 7 and then meets the wait of 1.
  EXPECT_EQ(m.Run(), 1u);
  EXPECT_EQ(m->m_variables[0], 7);
}

TEST(SndScriptMachine, StackRulesAtTheEdges) {
  // Popping an empty stack reads the bottom slot; peeking makes it hold one.
  Machine m("push 4\npop\npop\nstore 0\nadd\nstore 1\nwaitchild");
  m.Run();
  EXPECT_EQ(m->m_variables[0], 4);
  EXPECT_EQ(m->m_variables[1], 8);  // 4 + 4 from the bottom slot
  EXPECT_EQ(m->m_stackCount, 1u);
  // A full stack drops pushes.
  std::string full;
  // Pushes 0 to 39; the first 32 fit, so the top stays 31 and the last eight are lost.
  for (int i = 0; i < 40; ++i) full += "push " + std::to_string(i) + "\n";
  Machine f(full + "store 0");
  f.Run();
  EXPECT_EQ(f->m_stackCount, SND_SCRIPT_STACK);
  EXPECT_EQ(f->m_variables[0], 31);
}

TEST(SndScriptMachine, ArithmeticAndComparisons) {
  const struct {
    const char* source;
    int32_t result;
  } cases[] = {
      {"push 0x7FFFFFFF\npush 1\nadd", INT32_MIN},
      {"push -2147483648\npush 1\nsub", INT32_MAX},
      {"push 3\npush 5\nlt", 1},
      {"push 5\npush 3\nlt", 0},
      {"push -1\npush 0\nlt", 1},
      {"push 5\npush 5\neq", 1},
      {"push 5\npush 4\nne", 1},
      {"push 9\nstore 200\npop\nload 0", 9},     // an index of 32 or more means variable 0
      {"push 9\nstore 0\nload 255", 9},
      {"push 10\nrange\npush 0", 0},
  };
  for (const auto& c : cases) {
    // store copies the top of the stack into variable 1, so every case must leave its result on
    // top.
    Machine m(std::string(c.source) + "\nstore 1");
    m.Run();
    EXPECT_EQ(m->m_variables[1], c.result) << c.source;
  }
}

TEST(SndScriptMachine, RangeScaleIsTwelveUnitsAStep) {
  Machine m("push 10\nrange");
  m.Run();
  // 10 steps of 12 units each.
  EXPECT_EQ(m->m_info.range, 120.0f);
}

TEST(SndScriptMachine, RandomOverTheFullRangeAndExcludingAValue) {
  // The lower end is INT32_MIN, so the width of the range exceeds 32 signed bits; this exercises
  // the 64-bit arithmetic of randomnot as well.
  Machine full("push -2147483648\npush 2147483647\nrandom\nstore 0\n"
               "push 5\npush -2147483648\npush 2147483647\nrandomnot\nstore 1");
  full.Run();  // no fault, any value
  // A seed whose first draw in 1..3 is 2: the excluded value moves on to 3.
  uint32_t seed = 1;
  // Looks for a seed with a known first draw, so the branch that meets the excluded value runs
  // every time and not by chance.
  for (;; ++seed) {
    CRandom probe(seed);
    if (probe.GetRange(1, 3) == 2) break;
  }
  // The machine's generator now repeats the probe's sequence: its first draw in 1..3 is 2.
  SndScriptRandom().Seed(seed);
  // The excluded value is pushed first and the two ends after it. The draw 2 equals it; span is 3
  // - 1 - 1 = 1, so the result moves on by 1 to 3.
  Machine m("push 2\npush 1\npush 3\nrandomnot\nstore 0");
  m.Run();
  EXPECT_EQ(m->m_variables[0], 3);
  // Every result lies in the range and is never the excluded value.
  for (int i = 0; i < 100; ++i) {
    // Excludes 4 from 3..7, with the ends given in reverse order, which the opcode accepts.
    Machine r("push 4\npush 7\npush 3\nrandomnot\nstore 0");
    r.Run();
    EXPECT_GE(r->m_variables[0], 3);
    EXPECT_LE(r->m_variables[0], 7);
    EXPECT_NE(r->m_variables[0], 4);
  }
}

TEST(SndScriptMachine, FadeTypeIgnoresBadTypesAndClampsTheScale) {
  g_fades.clear();
  // Pushed in the order time, scale in hundredths, type. Type 9 is refused but still takes its
  // three values, so the calls after it see a clean stack.
  Machine m("push 100\npush 50\npush 9\nfadetype\n"
            "push 100\npush 250\npush 2\nfadetype\n"
            "push 100\npush -30\npush 0\nfadetype\n"
            "push 20\npush 5000\nroomlevel");
  m.Run();
  // Two calls, for types 2 and 0; the one for type 9 never reached the fake.
  ASSERT_EQ(g_fades.size(), 2u);
  EXPECT_EQ(g_fades[0].type, 2u);
  // 250 hundredths are 2.5, clamped to the nearer end; -30 likewise becomes 0.
  EXPECT_EQ(g_fades[0].scale, 1.0f);
  EXPECT_EQ(g_fades[0].ms, 100u);
  EXPECT_EQ(g_fades[1].scale, 0.0f);
  ASSERT_EQ(g_floors.size(), 1u);
  // 5000 hundredths are 50.0, clamped to 1.
  EXPECT_EQ(g_floors[0], 1.0f);
}

TEST(SndScriptMachine, PlayRecordOpcodes) {
  // Nothing is played, so no child puts the flags back and the whole template can be read after
  // the run.
  Machine m("push 50\npan\npush 80\nvolume\npush 150\nfreq\npush 300\nduration\n"
            "push -500\nvoldb\nlevel\npush 1000\npush -300\nvolkey\npush 3\ncallback\n"
            "push 7\nroom\npush 1\nwait");
  m.Run();
  const SndPlayRecord& info = m->m_info;
  EXPECT_EQ(info.pan, 0.5f);
  EXPECT_EQ(info.frequency, 1.5f);
  EXPECT_EQ(info.duration, 300);
  // voldb comes after volume and replaces it; both write the same field.
  EXPECT_EQ(info.volume, -500);
  EXPECT_EQ(info.volumeEnvelope.Count(), 2u);  // the first key after 0 adds one at 0
  const uint32_t want = SND_FLAG_PAN | SND_FLAG_VOLUME | SND_FLAG_FREQUENCY | SND_FLAG_DURATION |
                        SND_FLAG_LEVEL | SND_FLAG_VOLUME_ENVELOPE;
  EXPECT_EQ(info.flags & want, want);
  EXPECT_EQ(g_callbacks, std::vector<uint32_t>{3});
  EXPECT_TRUE(SndScriptTakeSignal(m.Handle()));
  // Taking the signal clears it, while its value 7 stays readable on the next line.
  EXPECT_FALSE(SndScriptTakeSignal(m.Handle()));
  EXPECT_EQ(SndScriptGetSignalValue(m.Handle()), 7);
  // Out-of-range values take the bottom of their range.
  Machine o("push 500\npan\npush 900\nfreq\npush 5\nvoldb");
  o.Run();
  EXPECT_EQ(o->m_info.pan, -1.0f);
  EXPECT_FLOAT_EQ(o->m_info.frequency, 0.2f);
  EXPECT_EQ(o->m_info.volume, -10000);
}

TEST(SndScriptMachine, ThreeDModesUnlessPanned) {
  Machine m("push 2\nmode3d");
  m.Run();
  EXPECT_EQ(m->m_info.flags & (SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_RANGE),
            SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_RANGE);
  // The pan flag is already set when mode 1 arrives, so it is ignored; 7 is no mode in any case.
  Machine p("push 0\npan\npush 1\nmode3d\npush 7\nmode3d");
  p.Run();
  EXPECT_EQ(p->m_info.flags & (SND_FLAG_3D | SND_FLAG_RANGE), 0u);
}

TEST(SndScriptMachine, LocalAndGlobalParameters) {
  // The value is pushed before the key: 11 goes under key 5. Key 6 was never set and reads as 0.
  Machine m("push 11\npush 5\nsetlocal\npush 5\ngetlocal\nstore 0\npush 6\ngetlocal\nstore 1\n"
            "push 77\npush 0x12340001\nsetparam\npush 0x12340001\ngetparam\nstore 2");
  m.Run();
  EXPECT_EQ(m->m_variables[0], 11);
  EXPECT_EQ(m->m_variables[1], 0);
  EXPECT_EQ(m->m_variables[2], 77);
  EXPECT_EQ(SndGetParam(0x12340001), 77u);
}

TEST(SndScriptMachine, LocalParametersAreCapped) {
  TestLogCapture log;
  // Each run stores one new key, taken from variable 0, and then waits. The pop removes the copy
  // that store leaves behind, so the stack does not grow from pass to pass.
  Machine m("push 0\nstore 0\nloop:\nload 0\nload 0\nsetlocal\nload 0\npush 1\nadd\nstore 0\n"
            "pop\npush 1\nwait\njmp loop");
  // 300 runs try 300 different keys, 44 more than fit.
  for (int i = 0; i < 300; ++i) m.Run();
  EXPECT_EQ(m->m_locals.Count(), SND_SCRIPT_MAX_LOCALS);
  size_t lines = 0;
  for (const std::u16string& s : log.Messages()) lines += s.find(u"too many local") != std::u16string::npos;
  // The 44 refusals share one bit in the code object, so they give one line.
  EXPECT_EQ(lines, 1u);
}

TEST_F(SndScriptTest, ScriptWithoutCodeEndsInItsFirstRun) {
  // With no code chunk, the script consists of the added end instruction alone.
  Write("empty.scr", SndAsmFile("", {u"mono.mp3"}, false));
  HSound h = Play("empty.scr");
  ASSERT_TRUE(SndIsActive(h));
  EXPECT_EQ(SndScriptCount(), 1u);
  SndUpdateScripts();
  // Without children, the first run returns 0, which ends the sound of the script too.
  EXPECT_FALSE(SndIsActive(h));
  EXPECT_EQ(SndSoundCount(), 0u);
}

TEST_F(SndScriptTest, ChildrenStartJoinedToTheScriptsDirectory) {
  TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name() + std::string("/sub"));
  // The sample is written into sub beside the script, where the bare name mono.mp3 is looked up.
  Write("sub/mono.mp3", SndTest::Mp3([] {
    Mp3GenOptions o;
    o.mode = 3;
    return o;
  }(), 8));
  HSound h = PlayScript("sub/s.scr", "push 0\nplay\npush 100000\nwait", {u"mono.mp3"});
  SndUpdateScripts();
  Settle();
  // The script itself has no sample; the one playing voice is its child.
  EXPECT_EQ(dev.Playing(), 1u);
  ASSERT_TRUE(Context(h));
  EXPECT_EQ(Context(h)->m_children.Count(), 1u);
}

TEST_F(SndScriptTest, BadStringIndexesAndUnsafeNamesStartNothing) {
  TestLogCapture log;
  // Indexes 5 and -1 lie outside the four strings and are refused without a log line; the four
  // names are refused as unsafe.
  HSound h = PlayScript("s.scr",
                        "push 5\nplay\npush -1\nplay\npush 0\nplay\npush 1\nplay\npush 2\nplay\n"
                        "push 3\nplay\npush 100000\nwait",
                        {u"..\\x", u"/x", u"c:x", u"a\x01"});
  SndUpdateScripts();
  Settle();
  ASSERT_TRUE(Context(h));
  EXPECT_EQ(Context(h)->m_children.Count(), 0u);
  // The one sound is the script itself.
  EXPECT_EQ(SndSoundCount(), 1u);
  size_t lines = 0;
  for (const std::u16string& s : log.Messages()) lines += s.find(u"Sound script") != std::u16string::npos;
  // Four unsafe names, but a single line, since a script's code logs each kind of refusal once.
  EXPECT_EQ(lines, 1u);
}

TEST_F(SndScriptTest, ZeroDurationLoopsOnlyWithAHandle) {
  const std::string source = "push 0\nduration\npush 0\nplay\npush 100000\nwait";
  Write("s.scr", SndAsmFile(source, {u"mono.mp3"}));
  // Started without a handle: the context keeps that flag in m_savedFlags, and opcode 19 then
  // leaves looping off.
  EXPECT_FALSE(SndPlay(Path("s.scr").c_str(), SND_FLAG_NO_HANDLE));
  Settle();
  SndUpdateScripts();
  Settle();
  ASSERT_EQ(dev.Played().size(), 1u);
  EXPECT_EQ(dev.Played()[0]->info.flags & SND_FLAG_LOOPING, 0u);
  HSound h = Play("s.scr");
  SndUpdateScripts();
  Settle();
  // Played keeps its earlier entries, so the child of the second start is entry 1.
  ASSERT_EQ(dev.Played().size(), 2u);
  EXPECT_NE(dev.Played()[1]->info.flags & SND_FLAG_LOOPING, 0u);
  EXPECT_TRUE(SndIsActive(h));
}

TEST_F(SndScriptTest, ChildrenTakeTheFlagsOfTheScriptAndTheCategoryMode) {
  LoadCategories("[amb]\n3DMode = 2\nSoundType = 0\n");
  const uint32_t amb = SndCategoryKey(u"amb");
  HSound h = PlayScript("s.scr",
                        "push " + std::to_string(int32_t(amb)) +
                            "\ncategory\npush 0\nplay\npush 0\nplay\npush 100000\nwait",
                        {u"mono.mp3"}, SND_FLAG_PRIORITY);
  SndUpdateScripts();
  Settle();
  ASSERT_EQ(dev.Played().size(), 1u);  // the second child's category was restored
  const uint32_t flags = dev.Played()[0]->info.flags;
  EXPECT_NE(flags & SND_FLAG_3D, 0u);
  EXPECT_NE(flags & SND_FLAG_MOVING, 0u);
  EXPECT_NE(flags & SND_FLAG_PRIORITY, 0u);
  EXPECT_EQ(dev.Played()[0]->info.category, amb);
  // The mode came from the category when the first child started and is kept, no longer 3.
  EXPECT_EQ(Context(h)->m_mode3d, 2u);
}

// The real cap and a lowered one (the fuzz target's).
TEST_F(SndScriptTest, ScriptStartingItselfStopsAtTheSoundCap) {
  // The lowered cap first: what its script leaves stays below the real cap.
  for (unsigned cap : {64u, 0u}) {
    SCOPED_TRACE(cap);
    // A cap of 0 selects the built-in maximum.
    const unsigned expected = cap ? cap : SND_MAX_SOUNDS;
    SndSetMaxSounds(cap);
    EXPECT_EQ(SndMaxSounds(), expected);
    TestLogCapture log;
    // A script of its own per cap (a cached script logs the cap once).
    const std::string name = "self" + std::to_string(cap) + ".scr";
    // String 0 is the script's own name, so each child is another context of the same code that
    // starts children in turn.
    HSound h = PlayScript(name, "loop:\npush 0\nplay\npush 1\nwait\njmp loop",
                          {std::u16string(name.begin(), name.end())});
    ASSERT_TRUE(SndIsActive(h));
    // Each script waits 1 ms between two starts, so the clock moves by 1 to let all of them run
    // again.
    for (int i = 0; i < 3; ++i) {
      SndUpdateScripts();
      s_clock += 1;
    }
    EXPECT_EQ(SndSoundCount(), expected);
    size_t lines = 0;
    for (const std::u16string& s : log.Messages()) lines += s.find(u"sound cap") != std::u16string::npos;
    // Every refused start in every one of these contexts sets the same bit of the shared code.
    EXPECT_EQ(lines, 1u);
    SndStop(h, 0);
    EXPECT_LT(SndSoundCount(), expected);
    // Puts the built-in cap back for the tests that follow.
    SndSetMaxSounds(0);
  }
}

// At the cap, a script that starts children in a loop keeps no handle of a
// sound that never came (each run used to add one per refused child).
TEST_F(SndScriptTest, ChildrenRefusedAtTheSoundCapLeaveNoHandles) {
  TestLogCapture log;
  HSound h = PlayScript("self.scr", "loop:\npush 0\nplay\npush 1\nwait\njmp loop", {u"self.scr"});
  // Fills every sound slot first, so that the plays of the machine below are all refused.
  for (int i = 0; i < 3; ++i) {
    SndUpdateScripts();
    s_clock += 1;
  }
  ASSERT_EQ(SndSoundCount(), SND_MAX_SOUNDS);
  Machine m("push 0\nplay\npush 0\nplay\npush 0\nplay\npush 100000\nwait", {u"mono.mp3"});
  // Refused children do not end a script: it goes on to its wait.
  EXPECT_EQ(m.Run(), 100000u);
  EXPECT_EQ(m->m_children.Count(), 0u);
  EXPECT_EQ(SndSoundCount(), SND_MAX_SOUNDS);
  SndStop(h, 0);
}

TEST_F(SndScriptTest, ParameterSetWhileTheFileIsReadReachesTheFirstRun) {
  Write("p.scr", SndAsmFile("push 7\ngetlocal\nstore 0\npush 100000\nwait"));
  HSound h = SndPlay(Path("p.scr").c_str(), 0);
  handles.push_back(h);
  // The file has not been read yet, so there is no context to take the value; it must be kept
  // until there is one.
  SndSetScriptParam(h, 7, 42);
  Settle();
  SndUpdateScripts();
  ASSERT_TRUE(Context(h));
  EXPECT_EQ(Context(h)->m_variables[0], 42);
  // Later values go straight to the context.
  SndSetScriptParam(h, 7, 43);
  // The known key is changed in place, so entry 0 holds the new value.
  EXPECT_EQ(Context(h)->m_locals.Data()[0].value, 43u);
}

TEST_F(SndScriptTest, StopFadesTheChildrenAndResetStartsAgain) {
  HSound h = PlayScript("s.scr",
                        "push 0\nplay\npush 0\nplay\npush 5\nstore 3\npush 100000\nwait",
                        {u"mono.mp3"});
  SndUpdateScripts();
  Settle();
  ASSERT_EQ(Context(h)->m_children.Count(), 2u);
  EXPECT_EQ(Context(h)->m_variables[3], 5);
  // Closes the two child handles without stopping their sounds, which the last check of this test
  // relies on.
  SndScriptReset(SndFromHandle(h)->m_context);
  EXPECT_EQ(Context(h)->m_children.Count(), 0u);
  EXPECT_EQ(Context(h)->m_variables[3], 0);
  EXPECT_EQ(Context(h)->m_pc, 0);
  // Runs the context directly instead of through the scheduler: two new children start and the
  // wait is returned.
  EXPECT_EQ(SndScriptRun(SndFromHandle(h)->m_context), 100000u);
  Settle();
  EXPECT_EQ(Context(h)->m_children.Count(), 2u);
  EXPECT_EQ(Context(h)->m_variables[3], 5);
  const uint32_t pending = SndDecodePendingCount();
  SndStop(h, 400);
  // One pending item for each of the two children the context still holds; those released by the
  // reset are not among them.
  EXPECT_EQ(SndDecodePendingCount(), pending + 2);
  EXPECT_FALSE(SndIsActive(h));
  EXPECT_EQ(SndSoundCount(), 2u);  // the closed one-shots of the first run play on
}

TEST_F(SndScriptTest, FinishedScriptWaitsForItsChildren) {
  HSound h = PlayScript("s.scr", "push 0\nplay", {u"mono.mp3"});
  SndUpdateScripts();
  Settle();
  // The script has executed its last instruction, yet its sound stays active because SndScriptRun
  // returned 100 and not 0.
  EXPECT_TRUE(SndIsActive(h));  // polled every 100 ms while the child plays
  s_clock += 100;
  SndUpdateScripts();
  EXPECT_TRUE(SndIsActive(h));
  dev.EndAll();
  // The ended voice has to be noticed here before the next poll can drop the child and return 0.
  SndUpdateCheckList();
  s_clock += 100;
  SndUpdateScripts();
  EXPECT_FALSE(SndIsActive(h));
}

TEST_F(SndScriptTest, ScriptVolumeAndPositionReachTheChildren) {
  HSound h = PlayScript("s.scr", "push 2\nmode3d\npush 0\nplay\npush 100000\nwait", {u"mono.mp3"});
  SndUpdateScripts();
  Settle();
  ASSERT_EQ(Context(h)->m_children.Count(), 1u);
  HSound child = Context(h)->m_children.Data()[0];
  SndSetSoundVolume(h, 0.5f);
  // The linear 0.5 reaches the child converted to the decibel scale of its record.
  EXPECT_EQ(SndFromHandle(child)->m_info.ownVolume, SndVolumeToDb(0.5f));
  CSoundImp* sound = SndFromHandle(h);
  // mode3d in the script changes only the template of its children, so the script's own sound gets
  // the moving flag by hand.
  sound->m_info.flags |= SND_FLAG_MOVING;
  const float p[3] = {500.0f, 0.0f, 0.0f};
  SndSetSoundPosition(h, p);
  EXPECT_EQ(SndFromHandle(child)->m_info.position[0], 500.0f);
  // The template moved too, so a child started from now on begins at the new position.
  EXPECT_EQ(Context(h)->m_info.position[0], 500.0f);
}

}  // namespace

namespace {

// Seeds of snd_script_fuzz (script/) and snd_category_fuzz (category/):
// KRZ_SEED_DIR=engine/sound/fuzz.
TEST(SndFuzzSeeds, DISABLED_Write) {
  // The DISABLED_ prefix keeps this out of normal runs; it must be asked for, with the target
  // folder in the environment.
  const char* dir = getenv("KRZ_SEED_DIR");
  ASSERT_TRUE(dir);
  const std::string scripts = std::string(dir) + "/script";
  const std::string categories = std::string(dir) + "/category";
  // The result is not looked at, so folders that exist already do not matter; their parent must
  // exist, as mkdir creates one level only.
  mkdir(scripts.c_str(), 0755);
  mkdir(categories.c_str(), 0755);
  // The seeds refer to these by index: 0 is a script, 1 a sample.
  const std::vector<std::u16string> strings = {u"f.scr", u"c.mp3"};
  const struct {
    const char* name;
    std::string source;
  } seeds[] = {
      {"random_wait", "push 5\npush 7\nrandom\nwait"},
      {"child_loop", "push 0\nduration\npush 1\nplay\npush 200\nwait\nwaitchild"},
      {"self", "loop:\npush 0\nplay\npush 10\nwait\njmp loop"},
      {"envelopes", "push 0\npush -10000\nvolkey\npush 500\npush 0\nvolkey\npush 200\npush 150\n"
                    "freqkey\npush 100\npush -50\npankey\npush 1\nplay\npush 1000\nwait"},
      {"params", "push 3\npush 0x30000017\nsetlocal\npush 0x30000017\ngetlocal\nstore 2\n"
                 "push 1\npush 77\nsetparam\npush 77\ngetparam\npush 4\nmusicbit\nmusicstate\n"
                 "push 9\nsetmusic\nmusicmap\npush 1\neq\njz skip\npush 0\nplay\nskip:\nend"},
      {"music", "push 0\npush 0\npush 0\npush 1\nmusic\nmusicactive\npush 100\nmusicstop\n"
                "musicfade\npush 4\npush 50\npush 2\nfadetype\npush 20\npush 60\nroomlevel\n"
                "push 3\nroom\nlevel\npush 99\ncallback\npriority\npush 2\nmode3d\npush 10\nrange\n"
                "push 1\nplay"},
      {"category", "push -763416769\ncategory\npush 1\nmode3d\npush 80\nvolume\npush 50\npan\n"
                   "push 2\ndiscard\npush -300\nvoldb\npush 120\nfreq\npush 1\nplay\n"
                   "push 3\npush 1\npush 5\nrandomnot\nstore 40\nload 40\npush 1\nsub\nstore 1"},
      {"spin", "top:\nload 0\npush 1\nadd\nstore 0\npush 100\nlt\njnz top\npush 50\nwait\njmp top"},
  };
  auto write = [](const std::string& path, const std::string& bytes) {
    // Binary mode keeps the bytes unchanged; the temporary stream flushes and closes at the end of
    // the statement.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  };
  for (const auto& seed : seeds) {
    write(scripts + "/" + seed.name, SndAsmFile(seed.source, strings));
    // The bare code too: the target also runs its input as code.
    const std::vector<uint8_t> code = SndAsmCode(seed.source);
    // The string here is only a container for bytes and may hold zeros, so it is built from
    // iterators and written with its size.
    write(scripts + "/" + seed.name + "_code", std::string(code.begin(), code.end()));
  }
  // The strings alone, without a code chunk: the case in which only the added end instruction
  // runs.
  write(scripts + "/no_code", SndAsmFile("", strings, false));
  const struct {
    const char* name;
    const char* text;
  } profiles[] = {
      {"plain", "[default]\nVolume = -100\nMinSounds = 4\nMaxSounds = 12\n[music]\nSoundType = 3\n"},
      {"solo", "[default]\nMaxSounds = 6\n[voice]\nSolo = 1\nSoundType = 4\n[amb]\nMute = 1\n"},
      {"modes", "[amb]\n3DMode = 2\nEffects = -500\n[fx]\n3DMode = 1\nSoundType = 1\n"},
      {"bad", "[toolongname]\nMaxSounds = 3\n[fx]\nSoundType = 9\n3DMode = -1\n"
              "MaxSounds = 100000000\nMinSounds = -5\n"},
  };
  for (const auto& p : profiles) write(categories + "/" + p.name, p.text);
}

}  // namespace
