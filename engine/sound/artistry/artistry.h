// The music plug-in's eight C exports as the program calls them, shared by
// the loader (musicplugin.cpp) and the tests' plug-in. Fixed-width types only:
// int results, the request as six u32, the format as the packed 18-byte PCM
// record (fields at offsets 0, 2, 4, 8, 12, 14, 16).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct ArtistryRequest {
  uint32_t values[6];
};

#pragma pack(push, 2)
struct ArtistryFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};
#pragma pack(pop)

// Non-zero: ready.
typedef int (*ArtistryInitializeFn)(void);
// Called before the library is freed.
typedef void (*ArtistryDestroyFn)(void);
// Must exist; never called.
typedef void (*ArtistrySetLoggingFn)(void);
// Non-zero: the plug-in produces music for the request.
typedef int (*ArtistryStartFn)(const ArtistryRequest* request);
// Ends the current plug-in music.
typedef void (*ArtistryStopFn)(void);
// Non-zero: the format is filled.
typedef int (*ArtistryGetFormatFn)(ArtistryFormat* format);
// Bytes written into dest (at most bytes; 0: nothing now).
typedef int (*ArtistryGetDataFn)(void* dest, int32_t bytes);
// The volume offset in hundredths of a decibel.
typedef int (*ArtistryGetVolumeFn)(void);

}  // extern "C"

static_assert(sizeof(ArtistryRequest) == 24);
static_assert(sizeof(ArtistryFormat) == 18);
static_assert(offsetof(ArtistryFormat, channels) == 2 && offsetof(ArtistryFormat, samplesPerSec) == 4 &&
              offsetof(ArtistryFormat, avgBytesPerSec) == 8 && offsetof(ArtistryFormat, blockAlign) == 12 &&
              offsetof(ArtistryFormat, bitsPerSample) == 14 && offsetof(ArtistryFormat, extraSize) == 16);

// The export names in lookup order, and the library's file name.
inline constexpr const char* ARTISTRY_EXPORTS[8] = {
    "ArtistryInitialize", "ArtistryDestroy",   "ArtistrySetLogging", "ArtistryStart",
    "ArtistryStop",       "ArtistryGetFormat", "ArtistryGetData",    "ArtistryGetVolume"};
inline constexpr char16_t ARTISTRY_LIBRARY[] = u"ds_Kestrune.so";
