// krz-realm-content <folder>: writes the realm's content folder (files/,
// serve.txt, content.txt, update-key.txt), the portal library signed with the
// folder's own key (made on the first run). --ids prints "<id> <kind>" per
// file instead.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/crypt/codeverify_testsign.h"
#include "base/os/exe/errdump/errdialog.h"
#include "testing/realm/content/content.h"

// The local portal provider this build made (testing/realm/portal).
#ifndef KRZ_REALM_PORTAL_LIB
#error "KRZ_REALM_PORTAL_LIB names the provider library"
#endif

// Reads the portal library first, so both modes fail without it. Listing builds the content in
// memory from the unsigned library; a folder run gets the key, signs, builds and then writes. Bad
// usage exits with 2, a failed step with 1.
int main(int argc, char** argv) {
  int reporterExit = 0;
  // Comes before the argument check, so a run the reporter claims ends with its exit code whatever
  // the argument count.
  if (ErrReporterRun(argc, argv, &reporterExit)) return reporterExit;
  if (argc != 2) {
    std::fprintf(stderr, "usage: krz-realm-content <folder> | --ids\n");
    return 2;
  }
  std::vector<uint8_t> library;
  {
    std::ifstream in(KRZ_REALM_PORTAL_LIB, std::ios::binary);
    // These iterators read the stream buffer directly and leave the stream's flags alone, so !in
    // below still means a failed open.
    if (in) library.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad() || library.empty()) {
      std::fprintf(stderr, "krz-realm-content: cannot read the portal provider %s\n",
                   KRZ_REALM_PORTAL_LIB);
      return 1;
    }
  }
  if (std::strcmp(argv[1], "--ids") == 0) {
    // Returns before the signing key is asked for, so listing needs no folder.
    const RealmContent content = RealmContentBuild(library);
    for (const RealmContentFile& f : content.files)
      std::printf("%u %s %s\n", f.id, f.kind.c_str(), f.name.c_str());
    return 0;
  }
  std::string error;
  const std::unique_ptr<TestCodeSigner> key = RealmContentSigningKey(argv[1], &error);
  if (!key) {
    std::fprintf(stderr, "krz-realm-content: %s\n", error.c_str());
    return 1;
  }
  RealmContent content = RealmContentBuild(RealmContentSignPortal(*key, library));
  // Must come from the key that signed the library above, or the two would not match.
  content.updateKey = RealmContentUpdateKeyText(*key);
  // Only a warning: the folder is still written and the exit code is unaffected.
  for (uint32_t id : RealmContentMissingCore(content))
    std::fprintf(stderr, "krz-realm-content: the core manifest names %u, which is not made\n", id);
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
