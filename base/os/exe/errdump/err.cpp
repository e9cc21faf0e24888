#include "base/os/exe/errdump/err.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/os/datadir.h"
#include "base/os/exe/mem.h"

namespace {

constexpr const char* kOwnSource = "base/os/exe/errdump/err.cpp";

char* s_sections = nullptr;
size_t s_sectionBytes = 0;

void AppendToLog(const char* text, size_t bytes) {
  char path[4200];
  snprintf(path, sizeof(path), "%s/Zentharo.log", DataDirGetOs());
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (bytes) {
    ssize_t n = write(fd, text, bytes);
    if (n <= 0) break;
    text += n;
    bytes -= size_t(n);
  }
  close(fd);
}

}  // namespace

void ErrAddSection(const char* title, const char* text) {
  char heading[256];
  int h = snprintf(heading, sizeof(heading), "*--> %s <--*\r\n", title);
  size_t textBytes = strlen(text);
  size_t add = size_t(h) + textBytes + 2;
  s_sections = static_cast<char*>(REALLOC(s_sections, s_sectionBytes + add + 1));
  memcpy(s_sections + s_sectionBytes, heading, size_t(h));
  memcpy(s_sections + s_sectionBytes + h, text, textBytes);
  memcpy(s_sections + s_sectionBytes + h + textBytes, "\r\n", 2);
  s_sectionBytes += add;
  s_sections[s_sectionBytes] = 0;
}

void ErrAssert(const char* expression, const char* sourceFile, int line) {
  static char s_text[0x80000 + 1];
  int n = snprintf(s_text, sizeof(s_text) - 1, "*--> %s <--*\r\n%s: %s\r\n%s(%d)\r\n", "Crash",
                   "Assertion", expression ? expression : "", sourceFile ? sourceFile : kOwnSource,
                   line);
  size_t length = n > 0 ? size_t(n) : 0;
  if (s_sections && length < sizeof(s_text) - 1) {
    size_t room = sizeof(s_text) - 1 - length;
    size_t take = s_sectionBytes < room ? s_sectionBytes : room;
    memcpy(s_text + length, s_sections, take);
    length += take;
  }
  s_text[length] = 0;
  AppendToLog(s_text, length);
  _exit(1);
}
