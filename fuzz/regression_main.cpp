// Replays every file of the given corpus directories (or single files)
// through the fuzz target, so the seeds and every input the fuzzer once
// found interesting run in the ordinary sanitizer build of the tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace qor {
namespace {

bool ReplayFile(const std::filesystem::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    std::fprintf(stderr, "fuzz_regression: cannot read %s\n", Path.string().c_str());
    return false;
  }
  const std::vector<char> Bytes((std::istreambuf_iterator<char>(File)),
                                std::istreambuf_iterator<char>());
  std::vector<uint8_t> Input(Bytes.begin(), Bytes.end());
  LLVMFuzzerTestOneInput(Input.data(), Input.size());
  return true;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_regression CORPUS_DIR_OR_FILE...\n");
    return 2;
  }
  std::vector<std::filesystem::path> Files;
  for (int Index = 1; Index < argc; ++Index) {
    const std::filesystem::path Path(argv[Index]);
    std::error_code Error;
    if (std::filesystem::is_directory(Path, Error)) {
      for (const auto& Entry : std::filesystem::directory_iterator(Path, Error))
        if (Entry.is_regular_file()) Files.push_back(Entry.path());
    } else {
      Files.push_back(Path);
    }
  }
  // A corpus that vanished must not pass as an empty run.
  if (Files.empty()) {
    std::fprintf(stderr, "fuzz_regression: no inputs found\n");
    return 1;
  }
  std::sort(Files.begin(), Files.end());
  int Failed = 0;
  for (const auto& File : Files)
    if (!ReplayFile(File)) ++Failed;
  std::printf("fuzz_regression: %zu inputs replayed, %d unreadable\n", Files.size(), Failed);
  return Failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) { return qor::Run(argc, argv); }
