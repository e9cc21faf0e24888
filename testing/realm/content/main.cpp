// krz-realm-content <folder>: writes the realm's content folder (files/,
// serve.txt, content.txt). --ids prints "<id> <kind>" per file instead.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/os/exe/errdump/errdialog.h"
#include "testing/realm/content/content.h"

int main(int argc, char** argv) {
  int reporterExit = 0;
  if (ErrReporterRun(argc, argv, &reporterExit)) return reporterExit;
  if (argc != 2) {
    std::fprintf(stderr, "usage: krz-realm-content <folder> | --ids\n");
    return 2;
  }
  const RealmContent content = RealmContentBuild();
  if (std::strcmp(argv[1], "--ids") == 0) {
    for (const RealmContentFile& f : content.files)
      std::printf("%u %s %s\n", f.id, f.kind.c_str(), f.name.c_str());
    return 0;
  }
  for (uint32_t id : RealmContentMissingCore(content))
    std::fprintf(stderr, "krz-realm-content: the core manifest names %u, which is not made\n", id);
  std::string error;
  if (!RealmContentWrite(content, argv[1], &error)) {
    std::fprintf(stderr, "krz-realm-content: %s\n", error.c_str());
    return 1;
  }
  size_t bytes = 0;
  for (const RealmContentFile& f : content.files) bytes += f.bytes.size();
  std::printf("krz-realm-content: %zu files, %zu bytes in %s\n", content.files.size(), bytes,
              argv[1]);
  return 0;
}
