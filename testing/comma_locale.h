// Test helper: makes LC_NUMERIC a locale whose decimal point is a comma, built
// on the spot with localedef into the test's data folder (no installed locale is
// needed). Returns false when the machine cannot build one.
#pragma once

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/testdir.h"

inline bool StrTestUseCommaLocale() {
  static bool built = false;
  std::string dir = TestDataDir() + "/locale";
  if (!built) {
    std::string folder = TestMakeDir("locale");
    std::ofstream(folder + "/comma.src") << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                            "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                            "thousands_sep \"<U002E>\"\ngrouping 3;3\n"
                                            "END LC_NUMERIC\n";
    std::string command = "localedef -c -i '" + folder + "/comma.src' -f ANSI_X3.4-1968 '" +
                          folder + "/xx_COMMA' >/dev/null 2>&1";
    if (system(command.c_str()) == -1) return false;
    built = true;
  }
  setenv("LOCPATH", dir.c_str(), 1);
  if (!setlocale(LC_NUMERIC, "xx_COMMA")) return false;
  return *localeconv()->decimal_point == ',';
}
