// Replays corpus files through a fuzz target without the fuzzing engine: the first argument names
// the target, each further one is a file or a folder whose files (sorted by name) are fed to it
// once. A target that finds a broken property aborts, which fails the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "driver/replay_targets.hpp"

namespace {

bool replay_file(const quorvel::fuzz::ReplayTarget& target, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto& targets = quorvel::fuzz::replay_targets();
  const std::string_view wanted = argc > 1 ? argv[1] : "";
  const auto target = std::find_if(targets.begin(), targets.end(),
                                   [&](const auto& each) { return each.name == wanted; });
  if (target == targets.end()) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET FILE-OR-FOLDER...; no target named '%.*s'\n",
                 static_cast<int>(wanted.size()), wanted.data());
    return 1;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files given\n");
    return 1;
  }
  for (const auto& file : files) {
    if (!replay_file(*target, file)) return 1;
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
