// The main of the fuzz targets in the test build: replays inputs through the
// target's entry point without a fuzzing engine, so the seed corpora run in
// the sanitizer build beside the unit tests (tools/test) with no second
// compiler build. Each argument is a file or a folder; a folder's regular files
// run in name order (sub-folders too). Each input is copied into a buffer of
// exactly its size, so a read past its end is a sanitizer report, as under the
// fuzzing engine. Fails (exit 1) when an argument cannot be read or names no
// input at all; a fault inside the target ends the process by itself.
//
// Usage: <target> PATH...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target: absent, the weak reference is null.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Appends the inputs under `path`: the file itself, or a folder's files in
// name order. False (with a message) when the path cannot be listed.
bool CollectInputs(const std::filesystem::path& path, std::vector<std::filesystem::path>* out) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    fprintf(stderr, "fuzz replay: cannot read %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  if (!std::filesystem::is_directory(status)) {
    out->push_back(path);
    return true;
  }
  std::vector<std::filesystem::path> files;
  std::filesystem::recursive_directory_iterator it(path, error);
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  if (error) {
    fprintf(stderr, "fuzz replay: cannot list %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  out->insert(out->end(), files.begin(), files.end());
  return true;
}

bool ReadFile(const std::filesystem::path& path, std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s PATH...\n", argc > 0 ? argv[0] : "fuzz-replay");
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!CollectInputs(argv[i], &inputs)) return 1;
  }
  if (inputs.empty()) {
    fprintf(stderr, "fuzz replay: no input found\n");
    return 1;
  }
  std::vector<char> bytes;
  for (const std::filesystem::path& input : inputs) {
    if (!ReadFile(input, &bytes)) {
      fprintf(stderr, "fuzz replay: cannot read %s\n", input.c_str());
      return 1;
    }
    // A fresh buffer of the input's exact size (an empty input gets a valid
    // pointer to no bytes).
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    if (!bytes.empty()) memcpy(data.get(), bytes.data(), bytes.size());
    fprintf(stderr, "Running: %s (%zu bytes)\n", input.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  fprintf(stderr, "Executed %zu inputs\n", inputs.size());
  return 0;
}
