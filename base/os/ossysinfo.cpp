// System information on Linux: the processor through its identification
// instruction, the speed over the time-stamp counter, the kernel release, the
// memory, the optical drives from the kernel's list, the display facts the
// graphics layer registers, the sound facts, and the locale's language and
// region. Nothing here allocates, locks or uses stdio: the fault path calls it.
#include "base/os/ossysinfo.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/os/ostime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define OS_HAVE_CPUID 1
#else
// Without the instruction OsReadCpuLeaves leaves zeros, so the counter bit is missing and
// OsMeasureCpuMhz returns 0 before it would wait on a counter that stands still.
#define OS_HAVE_CPUID 0
#endif

namespace {

// Records that a raise was attempted, not that it succeeded; each measurement clears it first.
std::atomic<bool> s_priorityTouched{false};

// Values written by one thread and read by any (the fault path among them)
// without blocking: atomic words around a sequence counter that is odd while a
// write is in progress. A reader retries a few times on an odd or changing
// counter, then keeps what it read.
template <unsigned Words>
struct Published {
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint32_t> words[Words];

  // One writer at a time: the counter goes from even to odd and back to even, and two overlapping
  // writers would make it even while both are still storing. The data must hold 4 x Words bytes;
  // memcpy frees it from any alignment need.
  void Store(const void* data) {
    sequence.fetch_add(1, std::memory_order_acq_rel);
    for (unsigned k = 0; k < Words; ++k) {
      uint32_t word;
      memcpy(&word, static_cast<const uint8_t*>(data) + 4 * k, 4);
      words[k].store(word, std::memory_order_relaxed);
    }
    sequence.fetch_add(1, std::memory_order_release);
  }
  // The limit of four attempts matters when the fault path interrupts Store on its own thread: the
  // counter then stays odd, and an endless retry would hang. The result may in that case mix old
  // and new words.
  void Load(void* data) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      uint32_t before = sequence.load(std::memory_order_acquire);
      for (unsigned k = 0; k < Words; ++k) {
        uint32_t word = words[k].load(std::memory_order_relaxed);
        memcpy(static_cast<uint8_t*>(data) + 4 * k, &word, 4);
      }
      // Keeps the word reads ahead of the second counter read; otherwise an unchanged counter
      // would prove nothing about the words.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (!(before & 1) && sequence.load(std::memory_order_relaxed) == before) return;
    }
  }
};

// The facts are copied in whole words, so a size that is no multiple of 4 would lose its last
// bytes in the division below.
static_assert(sizeof(OsDisplayFacts) % 4 == 0);
Published<sizeof(OsDisplayFacts) / 4> s_display;
// The sound facts: the name (24 bytes), the text (16) and the packed word.
constexpr unsigned kSoundWords = 11;
// Byte offsets 0, 24 and 40, 44 bytes in all. OsSetSoundInfo and OsGetSoundInfo both spell these
// offsets out and must change together with kSoundWords.
Published<kSoundWords> s_sound;

uint32_t Clamp(uint64_t value, uint32_t max) { return value > max ? max : uint32_t(value); }

// Adding half a MiB before the shift rounds to nearest: 2048 MiB + 0x80000 bytes gives 2049, one
// byte less gives 2048. 64 GiB would be 65536 and is held at 65535.
uint32_t RoundMb(uint64_t bytes) { return Clamp((bytes + 0x80000) >> 20, 0xFFFF); }

uint64_t TscCounter(void*) {
#if OS_HAVE_CPUID
  return __rdtsc();
#else
  return 0;
#endif
}
uint32_t MsClock(void*) { return ExeTimeGetMs(); }

bool StartsWith(const char* text, const char* prefix) {
  return !strncmp(text, prefix, strlen(prefix));
}

// The locale text in use: the first non-empty of LC_ALL, LC_MESSAGES, LANG.
const char* EnvLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// Splits "ll_TT.codeset@modifier" into the language and territory.
void SplitLocale(const char* locale, char language[8], char territory[8]) {
  size_t n = 0;
  // Stops at seven characters to keep a byte for the terminator. A longer language is cut there,
  // and the territory then stays empty because the stop is not at '_'.
  while (locale[n] && locale[n] != '_' && locale[n] != '.' && locale[n] != '@' && n < 7) {
    language[n] = locale[n];
    ++n;
  }
  language[n] = 0;
  size_t t = 0;
  // "de_DE@euro" stops at n = 2, and the territory is read from index 3 up to '@', giving "DE".
  // Without '_' the territory is empty text, which matches no table entry.
  if (locale[n] == '_') {
    const char* p = locale + n + 1;
    while (p[t] && p[t] != '.' && p[t] != '@' && t < 7) {
      territory[t] = p[t];
      ++t;
    }
  }
  territory[t] = 0;
}

bool Is(const char* a, const char* b) { return !strcmp(a, b); }

}  // namespace

void OsSystemInfoPack(const OsSystemFacts& facts, OsSystemInfo* info) {
  // Clears the reserved bytes and the sound fields, which are not among the facts; anything stored
  // in the block before this call is lost.
  memset(info, 0, sizeof(*info));
  info->version = 3;
  info->size = sizeof(OsSystemInfo);
  info->processors = uint8_t(Clamp(facts.processors, 0xFF));
  info->cpuFeatures = facts.cpuFeatures;
  // A speed is kept only with the counter bit, whatever the facts say, so 0 reads as "not
  // measured".
  info->cpuMhz = (facts.cpuFeatures & OS_CPU_TSC) ? uint16_t(Clamp(facts.cpuMhz, 0xFFFF)) : 0;
  info->cpuSignature = facts.cpuSignature & 0xFFF;
  memcpy(info->cpuVendor, facts.cpuVendor, 12);
  info->osMajor = uint8_t(Clamp(facts.osMajor, 0xFF));
  info->osMinor = uint8_t(Clamp(facts.osMinor, 0xFF));
  info->memoryMb = uint16_t(RoundMb(facts.memoryBytes));
  info->state = facts.state;
  info->displayDevice = facts.displayDevice;
  // Only the low word of the driver version is kept: 0x00AB5678 is stored as 0x5678.
  info->displayDriverBuild = facts.displayDriverVersionLow & 0xFFFF;
  info->displayVendor = facts.displayVendor;
  info->videoMemoryMb = uint16_t(RoundMb(facts.videoMemoryBytes));
  info->directXLevel = facts.directXLevel;
}

uint16_t OsCpuFeaturesFrom(const char vendor[12], uint32_t ecx, uint32_t edx, bool haveExtended,
                           uint32_t ext1Edx) {
  // The OS_CPU_* bits are a numbering of their own, so each processor bit is mapped separately:
  // edx bits 4, 25 and 26 give 0x0200 | 0x0040 | 0x0080 = 0x02C0.
  uint16_t bits = 0;
  // Bit 31 counts only for this vendor and only when the extended leaf was read; from another
  // processor it is ignored.
  if (!memcmp(vendor, "AuthenticAMD", 12) && haveExtended && (ext1Edx >> 31)) bits |= OS_CPU_AMD_EXT;
  if (edx & (1u << 15)) bits |= OS_CPU_CMOV;
  if (ecx & (1u << 7)) bits |= OS_CPU_EST;
  if (edx & (1u << 28)) bits |= OS_CPU_HTT;
  if (edx & (1u << 23)) bits |= OS_CPU_MMX;
  if (edx & (1u << 18)) bits |= OS_CPU_PSN;
  if (edx & (1u << 25)) bits |= OS_CPU_SSE;
  if (edx & (1u << 26)) bits |= OS_CPU_SSE2;
  if (ecx & 1u) bits |= OS_CPU_SSE3;
  if (edx & (1u << 4)) bits |= OS_CPU_TSC;
  return bits;
}

void OsReadCpuLeaves(char vendor[12], uint32_t* signature, uint32_t* ecx, uint32_t* edx,
                     bool* haveExtended, uint32_t* ext1Edx) {
  memset(vendor, 0, 12);
  *signature = *ecx = *edx = *ext1Edx = 0;
  *haveExtended = false;
#if OS_HAVE_CPUID
  // The flags-register test of the identification instruction always passes on
  // x86-64.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return;
  // The vendor text lies in ebx, edx, ecx order, not in register order: "Genu", "ineI", "ntel".
  memcpy(vendor, &b, 4);
  memcpy(vendor + 4, &d, 4);
  memcpy(vendor + 8, &c, 4);
  if (a >= 1) {
    unsigned a1 = 0, b1 = 0, c1 = 0, d1 = 0;
    __get_cpuid(1, &a1, &b1, &c1, &d1);
    *signature = a1;
    *ecx = c1;
    *edx = d1;
  }
  // The extended leaves have their own maximum, which the basic maximum in a says nothing about.
  unsigned maxExt = __get_cpuid_max(0x80000000, nullptr);
  if (maxExt >= 0x80000001) {
    unsigned a2 = 0, b2 = 0, c2 = 0, d2 = 0;
    __get_cpuid(0x80000001, &a2, &b2, &c2, &d2);
    *haveExtended = true;
    *ext1Edx = d2;
  }
#endif
}

void OsGetCpuInfo(uint16_t* features, char vendor[12], uint32_t* signature) {
  // These need no initial values: OsReadCpuLeaves sets each of them before its first return.
  uint32_t ecx, edx, ext1Edx;
  bool haveExtended;
  OsReadCpuLeaves(vendor, signature, &ecx, &edx, &haveExtended, &ext1Edx);
  *features = OsCpuFeaturesFrom(vendor, ecx, edx, haveExtended, ext1Edx);
}

uint32_t OsMeasureCpuMhz(uint16_t features, const OsSpeedClock& clock, bool raisePriority) {
  s_priorityTouched = false;
  // Leaves before the clocks are read or the scheduling is touched, so without the counter bit the
  // call costs no waiting.
  if (!(features & OS_CPU_TSC)) return 0;
  int oldPolicy = 0;
  sched_param oldParam{};
  bool raised = false;
  if (raisePriority) {
    s_priorityTouched = true;
    // Taken before the change so that it can be undone. A negative policy means the query failed;
    // no raise is tried then, as there would be nothing to go back to.
    oldPolicy = sched_getscheduler(0);
    sched_getparam(0, &oldParam);
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
    raised = oldPolicy >= 0 && sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;  // a refusal is fine
  }
  uint32_t first = clock.ms(clock.context), start;
  // Spins until the millisecond changes, so the interval begins at the edge of a tick and not
  // somewhere inside one, which could cost up to 1 ms in 100.
  while ((start = clock.ms(clock.context)) == first) {
  }
  uint64_t before = clock.counter(clock.context);
  uint32_t now;
  // The unsigned difference stays right when the millisecond value wraps past zero during the
  // wait.
  while ((now = clock.ms(clock.context)) - start < 100) {
  }
  uint64_t after = clock.counter(clock.context);
  // Restored after the second counter reading, so the system call is not part of the measured
  // interval.
  if (raised) sched_setscheduler(0, oldPolicy, &oldParam);
  // The thread may have been held up past 100 ms, so the real interval is used; it is at least
  // 100, which keeps the divisor from being zero.
  uint64_t elapsed = now - start;
  // Ticks per millisecond over 1000 are MHz, and the added term is worth 0.1 MHz before the
  // division truncates. 240,000,000 ticks in 100 ms give 240,010,000 / 100,000 = 2400.
  return uint32_t((after - before + 100 * elapsed) / (1000 * elapsed));
}

bool OsSpeedChangedPriority() { return s_priorityTouched; }

// With no version to report, the d3d8 and ddraw tests of OsDirectXLevel fail, and the level in the
// block depends on the registered d3d9 version alone.
OsFileVersion OsGetFileVersion(const wchar*) { return {0, 0}; }

bool OsFileVersionAtLeast(OsFileVersion version, uint32_t major, uint32_t minor, uint32_t build,
                          uint32_t revision) {
  if ((version.ms >> 16) != major) return false;
  uint64_t have = uint64_t(version.ms) << 32 | version.ls;
  uint64_t want = uint64_t(major << 16 | (minor & 0xFFFF)) << 32 | (build << 16 | (revision & 0xFFFF));
  return have >= want;
}

uint16_t OsDirectXLevel(OsFileVersion d3d9, OsFileVersion d3d8, OsFileVersion ddraw) {
  // The tests run from the highest level down, since a version that meets 901 also meets 881 and
  // would otherwise get the lower code.
  if (d3d9.ms || d3d9.ls) return 0x9020;
  if (OsFileVersionAtLeast(d3d8, 4, 8, 1, 901) || OsFileVersionAtLeast(d3d8, 5, 1, 2600, 901))
    return 0x8161;
  if (OsFileVersionAtLeast(d3d8, 4, 8, 1, 881) || OsFileVersionAtLeast(d3d8, 5, 1, 2600, 881))
    return 0x8120;
  if (OsFileVersionAtLeast(ddraw, 4, 8, 0, 400) || OsFileVersionAtLeast(ddraw, 5, 1, 2258, 400))
    return 0x8020;
  return 0;
}

void OsSetDisplayFacts(const OsDisplayFacts* facts) {
  // Null stores zeros, the same state as before the first registration. The facts are copied, so
  // the caller's structure need not outlive the call.
  OsDisplayFacts value{};
  if (facts) value = *facts;
  s_display.Store(&value);
}

uint32_t OsDriveStateFromText(const char* text, size_t bytes) {
  bool drive = false, dvd = false;
  size_t pos = 0;
  while (pos < bytes) {
    size_t end = pos;
    while (end < bytes && text[end] != '\n') ++end;
    const char* line = text + pos;
    size_t length = end - pos;
    const char* colon = static_cast<const char*>(memchr(line, ':', length));
    // The colon also bounds StartsWith: both prefixes have their only colon at the end, so the
    // comparison stops no later than the line's first colon and stays inside a text that has no
    // terminator.
    if (colon) {
      const char* value = colon + 1;
      const char* stop = line + length;
      bool driveLine = StartsWith(line, "drive name:");
      bool dvdLine = StartsWith(line, "Can read DVD:");
      // The values are columns, one for each drive. A non-blank character after "drive name:"
      // proves a drive, and a '1' in any DVD column is enough: "0\t1" sets dvd.
      for (const char* p = value; p < stop; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r') continue;
        if (driveLine) drive = true;
        if (dvdLine && *p == '1') dvd = true;
      }
    }
    // Steps over the newline. After a last line without one this passes bytes, which also ends the
    // loop.
    pos = end + 1;
  }
  // Without a named drive the DVD line is disregarded.
  if (!drive) return OS_SYSINFO_NO_DRIVES;
  return dvd ? uint32_t(OS_SYSINFO_DVD) : 0u;
}

bool OsHasDvdDrive(bool* present) {
  *present = false;
  char text[4096];
  int fd = open("/proc/sys/dev/cdrom/info", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t total = 0;
  // A read may return less than asked, so it is repeated until the end, an error or a full buffer;
  // whatever arrived by then is parsed, and a list beyond 4096 bytes is cut.
  while (total < sizeof(text)) {
    ssize_t n = read(fd, text + total, sizeof(text) - total);
    if (n <= 0) break;
    total += size_t(n);
  }
  close(fd);
  uint32_t state = OsDriveStateFromText(text, total);
  *present = state & OS_SYSINFO_DVD;
  return !(state & OS_SYSINFO_NO_DRIVES);
}

bool OsGetInternetState(bool* connected) {
  *connected = false;
  return false;
}

void OsSetSoundInfo(const char* name, const char* text, uint32_t first, uint32_t second,
                    uint32_t third) {
  uint8_t bytes[kSoundWords * 4] = {};
  if (name) {
    // At most 23 characters, so that the zeroed buffer always leaves a terminator in the 24th
    // byte; the text below keeps its 16th byte in the same way.
    size_t n = strnlen(name, 23);
    memcpy(bytes, name, n);
  }
  if (text) {
    size_t n = strnlen(text, 15);
    memcpy(bytes + 24, text, n);
  }
  // Third takes bits 0 to 3, first bits 4 to 15 and second bits 16 to 31. 0x123, 0x4567 and 9 give
  // 0x45671239. Nothing is masked: first must stay below 0x1000 and third below 0x10, or they run
  // into their neighbours.
  uint32_t packed = third | ((first | second << 12) << 4);
  memcpy(bytes + 40, &packed, 4);
  s_sound.Store(bytes);
}

void OsGetSoundInfo(char name[24], char text[16], uint32_t* numbers) {
  uint8_t bytes[kSoundWords * 4];
  s_sound.Load(bytes);
  memcpy(name, bytes, 24);
  name[23] = 0;
  memcpy(text, bytes + 24, 16);
  text[15] = 0;
  memcpy(numbers, bytes + 40, 4);
}

namespace {

void Gather(OsSystemInfo* info, bool raisePriority) {
  OsSystemFacts facts{};
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  facts.processors = processors > 0 ? uint32_t(processors) : 0;
  uint32_t signature = 0;
  // Must come before the speed, which needs the counter bit found here.
  OsGetCpuInfo(&facts.cpuFeatures, facts.cpuVendor, &signature);
  facts.cpuSignature = uint16_t(signature & 0xFFF);
  OsSpeedClock clock{TscCounter, MsClock, nullptr};
  facts.cpuMhz = OsMeasureCpuMhz(facts.cpuFeatures, clock, raisePriority);
  utsname system{};
  if (uname(&system) == 0) {
    // Reads two numbers and ignores the rest: "6.8.0-45" gives 6 and 8. If uname fails both stay
    // 0.
    const char* p = system.release;
    while (*p >= '0' && *p <= '9') facts.osMajor = facts.osMajor * 10 + uint32_t(*p++ - '0');
    if (*p == '.') ++p;
    while (*p >= '0' && *p <= '9') facts.osMinor = facts.osMinor * 10 + uint32_t(*p++ - '0');
  }
  struct sysinfo memory {};
  // The total is counted in units of mem_unit bytes; widening it first keeps the product from
  // overflowing where long has 32 bits.
  if (sysinfo(&memory) == 0) facts.memoryBytes = uint64_t(memory.totalram) * memory.mem_unit;
  bool connected = false;
  // An unknown state has its own bit, so it cannot be mistaken for "not connected"; the drives
  // below are handled alike.
  if (!OsGetInternetState(&connected)) facts.state |= OS_SYSINFO_NO_CONNECTION_STATE;
  else if (connected) facts.state |= OS_SYSINFO_MODEM;
  bool dvd = false;
  if (!OsHasDvdDrive(&dvd)) facts.state |= OS_SYSINFO_NO_DRIVES;
  else if (dvd) facts.state |= OS_SYSINFO_DVD;
  OsDisplayFacts display{};
  s_display.Load(&display);
  facts.displayDevice = display.device;
  facts.displayDriverVersionLow = display.driverVersionLow;
  facts.displayVendor = display.vendor;
  facts.videoMemoryBytes = display.videoMemoryBytes;
  facts.directXLevel = OsDirectXLevel(display.d3d9, OsGetFileVersion(u"d3d8.dll"),
                                      OsGetFileVersion(u"ddraw.dll"));
  OsSystemInfoPack(facts, info);
  // Has to follow OsSystemInfoPack, which clears the whole block, sound fields included.
  OsGetSoundInfo(info->soundName, info->soundText, &info->soundNumbers);
}

}  // namespace

void OsGetSystemInfo(OsSystemInfo* info) { Gather(info, true); }
void OsGetSystemInfoNoPriority(OsSystemInfo* info) { Gather(info, false); }

uint32_t OsLanguageFromLocale(const char* locale) {
  char language[8], territory[8];
  // Null is treated as empty text, which ends in 0 here and in -1 in OsRegionFromLocale.
  SplitLocale(locale ? locale : "", language, territory);
  if (Is(language, "ca") || Is(language, "es") || Is(language, "eu") || Is(language, "gl"))
    return 5;
  // Chinese is the one language that needs a territory: a plain "zh" or an unlisted territory
  // gives 0, the same as a language outside the table.
  if (Is(language, "zh")) {
    if (Is(territory, "CN") || Is(territory, "SG")) return 7;
    if (Is(territory, "TW") || Is(territory, "HK") || Is(territory, "MO")) return 6;
    return 0;
  }
  if (Is(language, "de")) return 3;
  if (Is(language, "fr")) return 2;
  if (Is(language, "it")) return 4;
  if (Is(language, "ja")) return 8;
  if (Is(language, "ko")) return 1;
  if (Is(language, "pl")) return 9;
  if (Is(language, "ru")) return 10;
  return 0;
}

int32_t OsRegionFromLocale(const char* locale) {
  char language[8], territory[8];
  SplitLocale(locale ? locale : "", language, territory);
  // The territories of telephone country code 1.
  static const char* const kCode1[] = {"US", "CA", "AG", "AI", "AS", "BB", "BM", "BS", "DM",
                                       "DO", "GD", "GU", "JM", "KN", "KY", "LC", "MP", "MS",
                                       "PR", "SX", "TC", "TT", "UM", "VC", "VG", "VI"};
  // Only the territory counts, so "fr_CA" has language 2 but region 0. The failure value is -1
  // because 0 is a real region.
  for (const char* code : kCode1)
    if (Is(territory, code)) return 0;
  if (Is(territory, "KR")) return 1;
  return -1;
}

uint32_t OsGetUserLanguage() { return OsLanguageFromLocale(EnvLocale()); }
int32_t OsGetUserRegion() { return OsRegionFromLocale(EnvLocale()); }

uint64_t OsTimeFromDayMinute(uint32_t packed) {
  uint64_t days = packed & 0xFFFF, minutes = packed >> 16;
  // 109207 days lie between 1601-01-01, where file times start, and 1900-01-01; a minute is
  // 600,000,000 steps of 100 ns. Minutes above 1439 are not rejected but run on into later days.
  return ((days + 109207) * 1440 + minutes) * 600000000ull;
}
