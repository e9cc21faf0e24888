// The model fuzz targets' default archive: one per process, in a fresh folder
// named after the target under $XDG_DATA_HOME (or /tmp).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/rtl/file.h"

// Opens the archive and makes it the default on the first call; later calls
// do nothing. Aborts when the folder or the archive cannot be made.
inline void MdlFuzzOpenArchive(const char* target) {
  static const bool done = [target] {
    const char* base = getenv("XDG_DATA_HOME");
    std::string name = std::string(base && *base ? base : "/tmp") + "/" + target + "_XXXXXX";
    if (!mkdtemp(name.data())) abort();
    const std::string path = name + "/content.dat";
    unsigned error = 0;
    HArchive archive =
        FileArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_WRITE, &error);
    if (!archive) abort();
    FileArchiveSetDefault(archive);
    return true;
  }();
  (void)done;
}
