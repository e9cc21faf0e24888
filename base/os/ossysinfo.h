// System information: a fixed 92-byte description of the machine (processor,
// speed, OS version, memory, drives, display, DirectX level, sound device), sent
// to the authentication server as one opaque block and printed in crash and
// deadlock reports; the user's language and region numbers; and the conversion
// of the servers' packed day-and-minute dates.
//
// OsGetSystemInfo also runs on the fault path: it takes no lock, allocates
// nothing and uses no stdio (fixed buffers and system calls only).
#pragma once

#include "base/rtl/types.h"

// The block, little-endian; a wire format.
struct OsSystemInfo {
  uint8_t version;        // 3 (non-zero marks a filled block)
  uint8_t zero1;
  uint16_t size;          // 92
  uint8_t processors;     // saturated at 255
  uint8_t zero5;
  uint16_t cpuFeatures;   // OS_CPU_* bits
  uint16_t cpuMhz;        // 0 without the time-stamp counter bit
  uint16_t cpuSignature;  // low 12 bits of leaf 1 eax
  char cpuVendor[12];     // not terminated
  uint8_t osMajor;
  uint8_t osMinor;
  uint16_t memoryMb;      // rounded, saturated at 0xFFFF
  uint32_t state;         // OS_SYSINFO_* bits
  uint32_t displayDevice;
  uint32_t displayDriverBuild;
  uint32_t displayVendor;
  uint16_t videoMemoryMb;
  uint16_t directXLevel;
  char soundName[24];
  char soundText[16];
  uint32_t soundNumbers;
};
static_assert(sizeof(OsSystemInfo) == 92);

enum : uint32_t {
  OS_SYSINFO_MODEM = 0x1,
  OS_SYSINFO_NO_CONNECTION_STATE = 0x2,
  OS_SYSINFO_DVD = 0x4,
  OS_SYSINFO_NO_DRIVES = 0x8,
};

enum : uint16_t {
  OS_CPU_AMD_EXT = 0x0001,
  OS_CPU_CMOV = 0x0002,
  OS_CPU_EST = 0x0004,
  OS_CPU_HTT = 0x0008,
  OS_CPU_MMX = 0x0010,
  OS_CPU_PSN = 0x0020,
  OS_CPU_SSE = 0x0040,
  OS_CPU_SSE2 = 0x0080,
  OS_CPU_SSE3 = 0x0100,
  OS_CPU_TSC = 0x0200,
};

// Fills the block (over 100 ms: the speed is measured).
void OsGetSystemInfo(OsSystemInfo* info);
// As OsGetSystemInfo without the priority change of the speed measurement: the
// fault path's form (the measurement still runs).
void OsGetSystemInfoNoPriority(OsSystemInfo* info);

// The facts the block is packed from; tests inject their own.
struct OsSystemFacts {
  uint32_t processors;
  uint16_t cpuFeatures;
  uint16_t cpuSignature;
  char cpuVendor[12];
  uint32_t cpuMhz;
  uint32_t osMajor;
  uint32_t osMinor;
  uint64_t memoryBytes;
  uint32_t state;
  uint32_t displayDevice;
  uint32_t displayDriverVersionLow;
  uint32_t displayVendor;
  uint64_t videoMemoryBytes;
  uint16_t directXLevel;
};
void OsSystemInfoPack(const OsSystemFacts& facts, OsSystemInfo* info);

// Processor: the feature bits, the vendor text (12 bytes, not terminated; zero
// without the identification instruction) and the signature (leaf 1 eax).
void OsGetCpuInfo(uint16_t* features, char vendor[12], uint32_t* signature);
// The identification leaves: the vendor text of leaf 0, leaf 1's eax, ecx and
// edx, and edx of leaf 0x80000001 when the processor has it. All zero where the
// instruction does not exist. No lock, no allocation (the crash report's static
// set-up uses it too).
void OsReadCpuLeaves(char vendor[12], uint32_t* signature, uint32_t* ecx, uint32_t* edx,
                     bool* haveExtended, uint32_t* ext1Edx);
// The feature bits from the identification leaves.
uint16_t OsCpuFeaturesFrom(const char vendor[12], uint32_t leaf1Ecx, uint32_t leaf1Edx,
                           bool haveExtended, uint32_t ext1Edx);

// The speed in MHz from counter and millisecond readings: (ticks + 100 x ms) /
// (1000 x ms). The measurement reads the clocks through this interface, so
// tests inject a counter.
struct OsSpeedClock {
  uint64_t (*counter)(void* context);
  uint32_t (*ms)(void* context);
  void* context;
};
uint32_t OsMeasureCpuMhz(uint16_t features, const OsSpeedClock& clock, bool raisePriority);
// Whether the last OsMeasureCpuMhz changed the thread's scheduling (tests).
bool OsSpeedChangedPriority();

// Versions: {most significant, least significant} words of a file version.
struct OsFileVersion {
  uint32_t ms;
  uint32_t ls;
};
OsFileVersion OsGetFileVersion(const wchar* fileName);  // {0, 0} here
bool OsFileVersionAtLeast(OsFileVersion version, uint32_t major, uint32_t minor, uint32_t build,
                          uint32_t revision);
// The DirectX level code from the three libraries' versions.
uint16_t OsDirectXLevel(OsFileVersion d3d9, OsFileVersion d3d8, OsFileVersion ddraw);

// The display facts that the graphics layer registers once its device exists.
struct OsDisplayFacts {
  uint32_t device;
  uint32_t driverVersionLow;
  uint32_t vendor;
  uint64_t videoMemoryBytes;
  OsFileVersion d3d9;  // the version of the Direct3D 9 layer
};
void OsSetDisplayFacts(const OsDisplayFacts* facts);  // null clears them

// Drives from the kernel's optical drive list (its text): bit OS_SYSINFO_DVD
// when a listed drive reads DVDs, OS_SYSINFO_NO_DRIVES without a list or drive.
uint32_t OsDriveStateFromText(const char* text, size_t bytes);
bool OsHasDvdDrive(bool* present);
// No source of the connection state here: false.
bool OsGetInternetState(bool* connected);

// The sound device facts of the block.
void OsSetSoundInfo(const char* name, const char* text, uint32_t first, uint32_t second,
                    uint32_t third);
// Reads them without blocking (the fault path may run inside OsSetSoundInfo).
void OsGetSoundInfo(char name[24], char text[16], uint32_t* numbers);

// Language and region numbers from the environment's locale (LC_ALL,
// LC_MESSAGES, LANG: the first non-empty one).
uint32_t OsGetUserLanguage();
int32_t OsGetUserRegion();
uint32_t OsLanguageFromLocale(const char* locale);
int32_t OsRegionFromLocale(const char* locale);

// A day count since 1900-01-01 (low 16 bits) and the minute of that day (high 16
// bits) as a 64-bit file time.
uint64_t OsTimeFromDayMinute(uint32_t packed);
