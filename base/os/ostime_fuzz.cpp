// Fuzzes the reading of locale time formats (text from the system's locale
// files) and the calendar conversions.
#include <cstring>
#include <string>

#include "base/os/ostime.h"
#include "base/rtl/assert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string format(reinterpret_cast<const char*>(data), size);  // cut at a zero byte
  char picture[80];
  for (size_t chars : {size_t(0), size_t(1), size_t(7), sizeof(picture)}) {
    memset(picture, 'Z', sizeof(picture));
    OsTimeFormatToPicture(format.c_str(), picture, chars);
    if (chars) ASSERT(strlen(picture) < chars);
  }
  unsigned flags = OsTimeFormatFlagsFromPosix(format.c_str());
  ASSERT(flags <= 7 && (flags & 3) != 3);

  // Any description converts to 0 or to a file time that converts back to it.
  if (size >= sizeof(OsTimeDesc)) {
    OsTimeDesc desc;
    memcpy(&desc, data, sizeof(desc));
    uint64_t fileTime = OsDescToFileTime(desc);
    if (fileTime) {
      OsTimeDesc back;
      ASSERT(OsFileTimeToDesc(fileTime, &back));
      ASSERT(back.year == desc.year && back.month == desc.month && back.day == desc.day &&
             back.hour == desc.hour && back.minute == desc.minute && back.second == desc.second);
    }
    uint64_t any;
    memcpy(&any, data, sizeof(any));
    OsTimeDesc out;
    if (OsFileTimeToDesc(any, &out)) ASSERT(OsDescToFileTime(out) == any / 10000000 * 10000000);
  }
  return 0;
}
