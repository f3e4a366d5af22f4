// Shared pieces of the table store's tests: a fixture that runs the store
// over in-memory files through the faulting platform with a fixed date and a
// scripted keyboard, and runs that end as `main` ends them.
#ifndef STRUX_TESTS_TABLESTORE_STORE_TEST_SUPPORT_H_
#define STRUX_TESTS_TABLESTORE_STORE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "console/screen_rows.h"
#include "console/scripted_keyboard.h"
#include "platform/fault_platform.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "tablestore/tablestore.h"
#include "tests/support/dbf_bytes.h"
#include "tests/support/screen_rows.h"

namespace strux::tablestore::testing {

// One row of a structure table, as the generation sequence stores it.
struct StructureRow {
  std::string name;
  std::string type;
  double length;
  double decimals;
};

// The expected bytes of tables, put together by hand in the test kit.
using test_support::descriptor_bytes;
using test_support::header_bytes;
using test_support::kEndMark;
using test_support::kTerminator;
using test_support::memo_block;
using test_support::structure_descriptors;

class StoreTest : public ::testing::Test {
 protected:
  static constexpr const char* kProcedure = "STRUX";
  static constexpr Where at(int step) { return {kProcedure, step}; }

  void SetUp() override {
    console::reset_state();
    tablestore::reset();
    faults_.fix_date({1990, 5, 17});
    platform::set_current(&faults_);
    console::set_keyboard(&keys_);
  }
  void TearDown() override {
    EXPECT_TRUE(faults_.open_handles().empty()) << "a handle was left open";
    console::set_keyboard(nullptr);
    platform::set_current(nullptr);
    tablestore::reset();
  }

  // A new run in the same files: the store and the screen as at program
  // start (for the rows of a table of cases).
  static void start_run() {
    tablestore::reset();
    console::reset_state();
  }

  // Runs `body` as a run of the tool: a run end inside it gives its exit
  // code, and every open table is then closed as `main` closes them.
  int run(const std::function<void()>& body) {
    int code = 0;
    try {
      body();
    } catch (const console::RunEnd& end) {
      code = end.exit_code;
    }
    try {
      tablestore::close_all();
    } catch (const console::RunEnd& end) {
      if (code == 0) code = end.exit_code;
    }
    return code;
  }

  // Steps 141 to 157: the structure table `structure` with one record per
  // row, closed.
  static void write_structure(const std::string& structure,
                              const std::vector<StructureRow>& rows) {
    create_structure_table(structure, at(141));
    close_table(at(142));
    select_free_area();
    open_table(structure, at(144));
    for (const StructureRow& row : rows) {
      append_blank(at(149));
      replace_field("FIELD_NAME", row.name, at(150));
      replace_field("FIELD_TYPE", row.type, at(151));
      replace_field("FIELD_LEN", row.length, at(152));
      replace_field("FIELD_DEC", row.decimals, at(153));
    }
    close_table(at(157));
  }

  // The generation sequence from step 141 to step 159: a structure table
  // T1.DBF made from `rows`, then the table `name` from it.
  static void generate(const std::string& name,
                       const std::vector<StructureRow>& rows) {
    write_structure("T1", rows);
    create_table_from(name, "T1", at(158));
    close_table(at(159));
  }

  std::optional<std::string> file(const std::string& name) const {
    return files_.file_contents(name);
  }
  std::vector<std::string> names() const { return files_.list_directory(""); }

  // Row 0 as the user sees it, trailing blanks removed.
  static std::string row0() { return test_support::row_as_seen(0); }

  platform::MemoryPlatform files_;
  platform::FaultPlatform faults_{&files_};
  console::ScriptedKeyboard keys_;
};

}  // namespace strux::tablestore::testing

#endif  // STRUX_TESTS_TABLESTORE_STORE_TEST_SUPPORT_H_
