// The start the UI's fuzz targets share, once per process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/text/text.h"

namespace uifuzz {

// A writable default archive in a fresh folder named after the target under
// XDG_DATA_HOME (or /tmp), the graphics device (`frfuzz::StartOnce`), an
// interactive module context on its own clock at a fixed time (given up at
// exit, before the process's own shutdown, which wants no idle work left),
// and for each of the first `languages` languages one string file holding one
// empty string, so every decode ends within its input. Returns the
// folder (and the archive through `archiveOut`, for a target that writes
// files into it); aborts when the archive cannot be made. Call it once.
inline std::string StartOnce(const char* target, uint32_t languages = 1,
                             HArchive* archiveOut = nullptr) {
  const char* base = getenv("XDG_DATA_HOME");
  std::string name = std::string(base && *base ? base : "/tmp") + "/" + target + "_XXXXXX";
  if (!mkdtemp(name.data())) abort();
  const std::string path = name + "/content.dat";
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(std::u16string(path.begin(), path.end()).c_str(),
                                     FILE_OPEN_WRITE, &error);
  if (!archive) abort();
  FileArchiveSetDefault(archive);
  if (archiveOut) *archiveOut = archive;
  frfuzz::StartOnce();
  static PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  atexit([] {
    PropContextSet(nullptr);
    PropContextDestroy(context);
  });
  TimeUseContextClock();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
  // The string file holds one empty string: a coded text that is no sound
  // input decodes to it within its input, and no decode job waits for ever
  // (one a frame text would pile up with every input).
  const std::string file = name + "/0.dat";
  FILE* out = fopen(file.c_str(), "wb");
  const uint8_t record[6] = {6, 0, 0, 0, 0, 0};  // its byte count, no text
  if (!out || fwrite(record, 1, sizeof record, out) != sizeof record) abort();
  fclose(out);
  static const std::u16string strings(file.begin(), file.end());
  TextSetDownloadFunc([](uint32_t) {}, 1);
  const wchar* files[] = {strings.c_str()};
  for (uint32_t language = 0; language < languages; ++language)
    TextSetLanguageFiles(language, 1, files);
  return name;
}

// The end of an input: the text buffers it used are handed back (as a
// rendered frame does) and the strings cached for it dropped (two minutes
// pass), so that an input's allocations balance and libFuzzer runs its
// whole-heap leak check only after an input that keeps memory.
inline void EndInput() {
  TextRecycleBuffers();
  TextUpdate(61000);
  TextUpdate(61000);
}

}  // namespace uifuzz
