// System information: the block's packing, the processor and speed steps, the
// DirectX table, the drive list, the sound values and the locale tables.
#include "base/os/ossysinfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The members leave no padding between them (they add up to 92 bytes), so each byte compared has a
// defined value.
std::vector<uint8_t> Bytes(const OsSystemInfo& info) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&info);
  return std::vector<uint8_t>(p, p + sizeof(info));
}

TEST(OsSystemInfo, PackedFromFactsByteForByte) {
  OsSystemFacts facts{};
  facts.processors = 6;
  facts.cpuFeatures = 0x03FF;
  facts.cpuSignature = 0x0A51;
  memcpy(facts.cpuVendor, "GenuineTestX", 12);
  facts.cpuMhz = 3001;
  facts.osMajor = 6;
  facts.osMinor = 1;
  facts.memoryBytes = (uint64_t(2048) << 20) + 0x80000;  // rounds up
  facts.state = OS_SYSINFO_NO_CONNECTION_STATE | OS_SYSINFO_DVD;
  facts.displayDevice = 0x1234;
  facts.displayDriverVersionLow = 0x00AB5678;
  facts.displayVendor = 0x10DE;
  facts.videoMemoryBytes = (uint64_t(256) << 20) + 0x7FFFF;  // rounds down
  facts.directXLevel = 0x9020;
  // Left uninitialized on purpose of the comparison: bytes that OsSystemInfoPack failed to set
  // would show up against the expected zeros.
  OsSystemInfo info;
  OsSystemInfoPack(facts, &info);
  // Little-endian: the size is 92, 0; the features 0x03FF are FF 03; 3001 MHz is 0x0BB9, stored as
  // B9 0B.
  std::vector<uint8_t> expected = {3, 0, 92, 0, 6, 0, 0xFF, 0x03, 0xB9, 0x0B, 0x51, 0x0A};
  for (char c : std::string("GenuineTestX")) expected.push_back(uint8_t(c));
  // Memory rounds to 2049 = 0x0801 and video memory to 256 = 0x0100. The state is 2 | 4 = 6, and
  // the driver version has lost its high word.
  for (uint8_t b : {6, 1, 0x01, 0x08, 0x06, 0, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0, 0xDE,
                    0x10, 0, 0, 0, 1, 0x20, 0x90})
    expected.push_back(b);
  // 48 bytes are listed so far; the remaining 44 are the sound fields, which packing leaves at
  // zero.
  expected.resize(92, 0);
  EXPECT_EQ(Bytes(info), expected);

  // Saturation: 64 GiB of memory, 256 processors, a huge speed.
  facts.memoryBytes = uint64_t(64) << 30;
  // Plain truncation would turn 256 processors into 0 and 70000 MHz into 4464, so these values
  // tell saturation from a cast.
  facts.processors = 256;
  facts.cpuMhz = 70000;
  facts.videoMemoryBytes = uint64_t(1) << 40;
  OsSystemInfoPack(facts, &info);
  EXPECT_EQ(info.memoryMb, 0xFFFF);
  EXPECT_EQ(info.processors, 0xFF);
  EXPECT_EQ(info.cpuMhz, 0xFFFF);
  EXPECT_EQ(info.videoMemoryMb, 0xFFFF);
  // Without the counter bit no speed is stored.
  facts.cpuFeatures = 0x01FF;
  OsSystemInfoPack(facts, &info);
  EXPECT_EQ(info.cpuMhz, 0);
}

TEST(OsSystemInfo, FeatureBitsFromTheLeaves) {
  struct Case {
    const char* vendor;
    uint32_t ecx, edx;
    bool extended;
    uint32_t ext;
    uint16_t bits;
  };
  // The last three rows set the same extended bit: it counts only with both the AMD vendor text
  // and the extended flag.
  const Case cases[] = {
      {"GenuineIntel", 0, 1u << 15, false, 0, OS_CPU_CMOV},
      {"GenuineIntel", 1u << 7 | 1u, 0, false, 0, OS_CPU_EST | OS_CPU_SSE3},
      {"GenuineIntel", 0, 1u << 28 | 1u << 23 | 1u << 18, false, 0,
       OS_CPU_HTT | OS_CPU_MMX | OS_CPU_PSN},
      {"GenuineIntel", 0, 1u << 25 | 1u << 26 | 1u << 4, false, 0,
       OS_CPU_SSE | OS_CPU_SSE2 | OS_CPU_TSC},
      {"AuthenticAMD", 0, 0, true, 1u << 31, OS_CPU_AMD_EXT},
      {"AuthenticAMD", 0, 0, false, 1u << 31, 0},
      {"GenuineIntel", 0, 0, true, 1u << 31, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OsCpuFeaturesFrom(c.vendor, c.ecx, c.edx, c.extended, c.ext), c.bits) << c.vendor;
}

// Time moves only when it is read, so the measurement's waiting loops finish without real delay
// and with exact numbers.
struct FakeClock {
  uint32_t ms = 1000;
  unsigned msReads = 0;
  uint64_t ticksPerMs = 2400000;
};
uint64_t FakeCounter(void* context) {
  auto* c = static_cast<FakeClock*>(context);
  // Derived from the current millisecond without advancing it, so the ticks between two readings
  // depend only on the millisecond reads between them.
  return c->ms * c->ticksPerMs;
}
uint32_t FakeMs(void* context) {
  auto* c = static_cast<FakeClock*>(context);
  ++c->msReads;
  return ++c->ms;  // every read is a new millisecond
}

TEST(OsSystemInfo, SpeedFromAnInjectedCounter) {
  FakeClock clock;
  OsSpeedClock source{FakeCounter, FakeMs, &clock};
  // The reads give first = 1001 and start = 1002, and the loop ends at 1102. That is 100 x
  // 2,400,000 ticks over 100 ms, hence 2400.
  EXPECT_EQ(OsMeasureCpuMhz(OS_CPU_TSC, source, false), 2400u);
  EXPECT_FALSE(OsSpeedChangedPriority());
  // Without the counter bit: 0, no clock read and no priority change.
  clock.msReads = 0;
  EXPECT_EQ(OsMeasureCpuMhz(OS_CPU_SSE, source, true), 0u);
  EXPECT_EQ(clock.msReads, 0u);
  EXPECT_FALSE(OsSpeedChangedPriority());
  // With it the priority is raised (or refused) and restored.
  int policy = sched_getscheduler(0);
  clock.ticksPerMs = 1000;
  // 100,000 ticks in 100 ms: (100,000 + 10,000) / 100,000 truncates to 1.
  EXPECT_EQ(OsMeasureCpuMhz(OS_CPU_TSC, source, true), 1u);
  // Holds even where the system refuses the real-time policy, because the flag is set before the
  // attempt.
  EXPECT_TRUE(OsSpeedChangedPriority());
  EXPECT_EQ(sched_getscheduler(0), policy);
}

TEST(OsSystemInfo, DirectXLevelTable) {
  auto v = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return OsFileVersion{a << 16 | b, c << 16 | d};
  };
  const OsFileVersion none{0, 0};
  struct Case {
    OsFileVersion d3d9, d3d8, ddraw;
    uint16_t level;
  };
  // The rows sit on either side of each limit: d3d8 revision 900 falls to the 881 level, and 880
  // fails both and leaves the decision to ddraw. Version 6.0 gives 0 because no test accepts its
  // major number.
  const Case cases[] = {
      {none, v(4, 8, 1, 900), none, 0x8120},
      {none, v(4, 8, 1, 901), none, 0x8161},
      {none, v(4, 8, 1, 880), none, 0},
      {none, v(4, 8, 1, 880), v(4, 8, 0, 400), 0x8020},
      {none, v(4, 8, 1, 880), v(5, 1, 2258, 400), 0x8020},
      {none, v(5, 1, 2600, 901), none, 0x8161},
      {none, v(5, 1, 2600, 881), none, 0x8120},
      {none, v(6, 0, 0, 0), none, 0},
      {v(9, 0, 0, 1), none, none, 0x9020},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OsDirectXLevel(c.d3d9, c.d3d8, c.ddraw), c.level)
        << std::hex << c.d3d8.ms << "." << c.d3d8.ls;
  EXPECT_FALSE(OsFileVersionAtLeast(v(5, 0, 0, 0), 4, 8, 1, 881));
  EXPECT_EQ(OsGetFileVersion(u"d3d8.dll").ms, 0u);
}

TEST(OsSystemInfo, DrivesFromTheKernelsList) {
  // Two drives, of which only the second column reads DVDs; one is enough for the bit. The first
  // line also has a colon but matches neither label.
  const char* dvd =
      "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\n"
      "Can read DVD:\t\t0\t1\n";
  const char* cd = "drive name:\t\tsr0\nCan read DVD:\t\t0\n";
  // The label is there with nothing but a tab after it, which has to count as no drive.
  const char* empty = "CD-ROM information\n\ndrive name:\t\n";
  EXPECT_EQ(OsDriveStateFromText(dvd, strlen(dvd)), uint32_t(OS_SYSINFO_DVD));
  EXPECT_EQ(OsDriveStateFromText(cd, strlen(cd)), 0u);
  EXPECT_EQ(OsDriveStateFromText(empty, strlen(empty)), uint32_t(OS_SYSINFO_NO_DRIVES));
  EXPECT_EQ(OsDriveStateFromText("", 0), uint32_t(OS_SYSINFO_NO_DRIVES));
}

TEST(OsSystemInfo, SoundValuesAreCutAndPacked) {
  OsSetSoundInfo("A sound device of 30 chars...", "Second text of twenty", 0x123, 0x4567, 0x9);
  char name[24], text[16];
  uint32_t numbers;
  OsGetSoundInfo(name, text, &numbers);
  // 23 characters and the terminator fill the 24 bytes; the text is cut to 15 in the same way,
  // here just after a space.
  EXPECT_EQ(std::string(name), "A sound device of 30 ch");
  EXPECT_EQ(std::string(text), "Second text of ");
  EXPECT_EQ(numbers, 0x9u | ((0x123u | 0x4567u << 12) << 4));
  OsSystemInfo info;
  // The block is gathered as well, since the sound fields are filled only after packing and would
  // be zero if that order were turned round.
  OsGetSystemInfoNoPriority(&info);
  EXPECT_EQ(std::string(info.soundName), "A sound device of 30 ch");
  // The sound values are shared by the whole process, so they are cleared for the tests that
  // follow.
  OsSetSoundInfo(nullptr, nullptr, 0, 0, 0);
}

TEST(OsSystemInfo, TheGraphicsLayersFactsReachTheBlock) {
  // Driver version 0x00015678 has a high word that must not reach the block, and the nonzero d3d9
  // version alone selects level 0x9020.
  OsDisplayFacts facts{0x2204, 0x00015678, 0x10DE, uint64_t(512) << 20, {9u << 16, 1}};
  OsSetDisplayFacts(&facts);
  OsSystemInfo info;
  OsGetSystemInfoNoPriority(&info);
  EXPECT_EQ(info.displayDevice, 0x2204u);
  EXPECT_EQ(info.displayDriverBuild, 0x5678u);
  EXPECT_EQ(info.displayVendor, 0x10DEu);
  EXPECT_EQ(info.videoMemoryMb, 512);
  EXPECT_EQ(info.directXLevel, 0x9020);
  // Gathering again after the clear shows that the facts are read anew each time. The level falls
  // to 0 because the other two library versions are always {0, 0}.
  OsSetDisplayFacts(nullptr);
  OsGetSystemInfoNoPriority(&info);
  EXPECT_EQ(info.directXLevel, 0);
  EXPECT_EQ(info.displayVendor, 0u);
}

TEST(OsSystemInfo, LanguageAndRegionTables) {
  struct Case {
    const char* locale;
    uint32_t language;
    int32_t region;
  };
  // Language and region are looked up independently: "fr_CA" finds both, "en_PR" only a region,
  // "pl_PL" only a language. "POSIX" is read as a language of five letters that matches nothing.
  const Case cases[] = {
      {"ca_ES.UTF-8", 5, -1}, {"es_MX", 5, -1},      {"eu_ES", 5, -1},
      {"gl_ES", 5, -1},       {"zh_CN.UTF-8", 7, -1}, {"zh_SG", 7, -1},
      {"zh_TW", 6, -1},       {"zh_HK", 6, -1},      {"zh_MO", 6, -1},
      {"zh", 0, -1},          {"de_DE", 3, -1},      {"fr_CA", 2, 0},
      {"it_IT", 4, -1},       {"ja_JP", 8, -1},      {"ko_KR", 1, 1},
      {"pl_PL", 9, -1},       {"ru_RU", 10, -1},     {"pt_BR", 0, -1},
      {"en_US.UTF-8", 0, 0},  {"en_PR", 0, 0},       {"en_JM", 0, 0},
      {"en_GB", 0, -1},       {"C", 0, -1},          {"POSIX", 0, -1},
      {"", 0, -1},            {"de_DE@euro", 3, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsLanguageFromLocale(c.locale), c.language) << c.locale;
    EXPECT_EQ(OsRegionFromLocale(c.locale), c.region) << c.locale;
  }
}

TEST(OsSystemInfo, DayMinuteDates) {
  EXPECT_EQ(OsTimeFromDayMinute(0), 94354848000000000ull);
  EXPECT_EQ(OsTimeFromDayMinute(1) - OsTimeFromDayMinute(0), 864000000000ull);
  EXPECT_EQ(OsTimeFromDayMinute(1u << 16) - OsTimeFromDayMinute(0), 600000000ull);
  // Both halves at their maximum: 65535 minutes are 45 days and 735 minutes, which are simply
  // added to the day count, and the product still fits in 64 bits.
  EXPECT_EQ(OsTimeFromDayMinute(0xFFFFFFFF),
            ((0xFFFFull + 109207) * 1440 + 0xFFFF) * 600000000ull);
}

TEST(OsSystemInfo, TheRealBlockDescribesThisMachine) {
  OsSystemInfo info;
  OsGetSystemInfo(&info);
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(info.size, 92);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(info.processors, uint8_t(processors > 255 ? 255 : processors));
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  // atoi stops at the first character that is no digit, just as the parsing of the release text
  // does.
  EXPECT_EQ(info.osMajor, atoi(system.release));
  EXPECT_GT(info.memoryMb, 0);
  // Expected on any machine, as OsGetInternetState has no source and always returns false.
  EXPECT_TRUE(info.state & OS_SYSINFO_NO_CONNECTION_STATE);
#if defined(__x86_64__)
  uint16_t features;
  char vendor[12];
  uint32_t signature;
  OsGetCpuInfo(&features, vendor, &signature);
  EXPECT_EQ(0, memcmp(info.cpuVendor, vendor, 12));
  EXPECT_NE(vendor[0], 0);
  EXPECT_EQ(info.cpuSignature, signature & 0xFFF);
  // A processor without the counter bit correctly reports 0 MHz, so the speed is checked only when
  // the bit is present.
  if (features & OS_CPU_TSC) {
    EXPECT_GT(info.cpuMhz, 0);
  }
#endif
}

}  // namespace
