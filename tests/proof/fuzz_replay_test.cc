// The fuzz targets run over their seed corpora and over every input a
// fuzzing run ever found (fuzz/regressions/<target>/), in every build: a
// broken invariant aborts the test with the input's name on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace strux::fuzz {
namespace {

namespace fs = std::filesystem;

using Target = void (*)(const uint8_t*, std::size_t);

// The inputs of a target, in name order; names beginning with "." are not
// inputs.
std::vector<fs::path> inputs(const std::string& kind,
                             const std::string& target) {
  std::vector<fs::path> paths;
  const fs::path directory =
      fs::path(STRUX_SOURCE_DIR) / "fuzz" / kind / target;
  if (!fs::is_directory(directory)) return paths;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() &&
        !entry.path().filename().string().starts_with(".")) {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Gives the number of inputs replayed.
std::size_t replay(const std::string& kind, const std::string& target,
                   Target run) {
  const std::vector<fs::path> paths = inputs(kind, target);
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::fprintf(stderr, "replaying %s\n", path.string().c_str());
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return paths.size();
}

// `seeds`: the inputs of the seed corpus as it was checked in; a replay of
// fewer missed some (a corpus moved, emptied or not found).
const struct {
  const char* name;
  Target run;
  std::size_t seeds;
} kTargets[] = {
    {"definition_reading", definition_reading, 37},
    {"table_name", table_name, 15},
    {"open_table", open_table, 10},
    {"whole_run", whole_run, 13},
};

TEST(FuzzReplayTest, SeedCorporaKeepEveryInvariant) {
  for (const auto& target : kTargets) {
    SCOPED_TRACE(target.name);
    EXPECT_GE(replay("corpus", target.name, target.run), target.seeds)
        << "seeds missing for " << target.name;
  }
}

TEST(FuzzReplayTest, FoundInputsKeepEveryInvariant) {
  for (const auto& target : kTargets) {
    SCOPED_TRACE(target.name);
    replay("regressions", target.name, target.run);
  }
}

}  // namespace
}  // namespace strux::fuzz
