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

// How many inputs of each kind are checked in: the seed corpus
// (fuzz/corpus/<target>) and the inputs fuzzing runs found
// (fuzz/regressions/<target>). A replay of another number missed some or
// met some unknown: a folder moved, emptied or not found, or an input
// added without its count here.
const struct {
  const char* name;
  Target run;
  std::size_t seeds;
  std::size_t found;
} kTargets[] = {
    {"definition_reading", definition_reading, 37, 0},
    {"table_name", table_name, 15, 0},
    {"open_table", open_table, 10, 0},
    {"whole_run", whole_run, 13, 0},
    {"describe_table", describe_table, 15, 0},
};

TEST(FuzzReplayTest, CheckedInInputsKeepEveryInvariant) {
  for (const auto& target : kTargets) {
    SCOPED_TRACE(target.name);
    EXPECT_EQ(replay("corpus", target.name, target.run), target.seeds)
        << "seeds replayed for " << target.name;
    EXPECT_EQ(replay("regressions", target.name, target.run), target.found)
        << "found inputs replayed for " << target.name;
  }
}

}  // namespace
}  // namespace strux::fuzz
