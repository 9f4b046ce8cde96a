// Replays a fuzz target's inputs without libFuzzer: every file of every
// folder named on the command line goes once through the harness, in name
// order, so a failing input is reported the same way each run.  The first
// folder is the corpus and must hold inputs; the others (regressions) may
// be missing.  A file named open-* is a finding not fixed yet, kept but not
// replayed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int a = 1; a < argc; ++a) {
    const fs::path folder(argv[a]);
    if (!fs::is_directory(folder)) {
      if (a == 1) {
        std::fprintf(stderr, "no corpus at %s\n", folder.c_str());
        return 1;
      }
      continue;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().filename().string().rfind("open-", 0) != 0)
        inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s\n", path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", pelkor_fuzz_target_name, inputs.size());
  return inputs.empty() ? 1 : 0;
}
