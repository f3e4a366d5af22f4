// Structures the table layout cannot hold, and files that are not
// well-formed tables: each ends the run with a report, and no file of the
// names involved is created or changed.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform_wrapper.h"
#include "tests/tablestore/store_test_support.h"

namespace strux::tablestore::testing {
namespace {

using Names = std::vector<std::string>;

std::string error_line(int step, const std::string& description) {
  return "Proc STRUX line " + std::to_string(step) + ", " + description;
}

class StructureTest : public StoreTest {};

TEST_F(StructureTest, FieldsTheLayoutCannotHoldAreRefusedBeforeAnyFile) {
  const struct {
    int line;
    std::vector<StructureRow> fields;
    std::string description;
  } kRows[] = {
      {__LINE__,
       {{"A", "C", 1, 0}, {"PRICE", "N", 256, 0}},
       "field PRICE length over 255"},
      {__LINE__, {{"PRICE", "N", 10, 256}}, "field PRICE decimals over 255"},
      {__LINE__,
       {{"NOTE", "C", 256, 255}},  // 256 + 255 × 256 = 65536
       "field NOTE length over 65535"},
      {__LINE__, {{"NOTE", "C", -1, 0}}, "field NOTE negative length"},
      {__LINE__, {{"NOTE", "C", 5, -1}}, "field NOTE negative decimals"},
      {__LINE__, {{"PRICE", "N", -10, 2}}, "field PRICE negative length"},
      {__LINE__, {{"PRICE", "N", 10, -2}}, "field PRICE negative decimals"},
      {__LINE__,
       {{"A", "C", 0, 200}, {"B", "C", 0, 50}, {"C", "C", 0, 6}},
       "field C record length over 65535"},  // 1 + 51200 + 12800 + 1536
      {__LINE__,
       {{"NOTE", "C", 255, 255}},  // C 65535 leaves no room
       "field NOTE record length over 65535"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    files_.write_file("T.DBF", "existing table");
    EXPECT_EQ(run([&] {
                write_structure("T1", row.fields);
                create_table_from("T", "T1", at(158));
                close_table(at(159));
              }),
              1);
    EXPECT_EQ(row0(), error_line(158, row.description));
    EXPECT_EQ(file("T.DBF"), "existing table");
    EXPECT_EQ(names(), (Names{"T.DBF", "T1.DBF"}));
  }
}

TEST_F(StructureTest, LengthsAtTheLimitsAreWritten) {
  const struct {
    int line;
    std::vector<StructureRow> fields;
    uint16_t record_length;
  } kRows[] = {
      {__LINE__, {{"PRICE", "N", 255, 255}}, 256},
      {__LINE__, {{"NOTE", "C", 254, 255}}, 0xFFFF},  // C 65534
      {__LINE__, {{"A", "C", 0, 255}, {"B", "C", 254, 0}}, 0xFFFF},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    EXPECT_EQ(run([&] { generate("T", row.fields); }), 0);
    const std::string table = *file("T.DBF");
    EXPECT_EQ(uint8_t(table[10]) | uint8_t(table[11]) << 8, row.record_length);
  }
}

TEST_F(StructureTest, HeaderLengthBeyond16BitsIsRefusedAt2047Fields) {
  std::vector<StructureRow> fields;
  for (int i = 1; i <= 2047; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    fields.push_back({name, "L", 1, 0});
  }
  EXPECT_EQ(run([&] { generate("T", fields); }), 1);
  EXPECT_EQ(row0(), error_line(158, "field F2047 header length over 65535"));
  EXPECT_EQ(names(), (Names{"T1.DBF"}));

  start_run();
  fields.pop_back();
  EXPECT_EQ(run([&] { generate("T", fields); }), 0);
  const std::string table = *file("T.DBF");
  EXPECT_EQ(table.size(), 65506u + 1);
  EXPECT_EQ(uint8_t(table[8]) | uint8_t(table[9]) << 8, 65506);
  EXPECT_EQ(table.substr(65504), kTerminator + kEndMark);
}

// A platform that hands out every read in place, from bytes of its own, as
// the system platforms do for a file they keep.
class ReadsInPlace : public platform::PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  bool read_in_place(platform::Handle handle, uint16_t count,
                     const char** bytes, uint16_t* done,
                     uint16_t* code) override {
    held_.assign(count, '\0');
    *code = read(handle, held_.data(), count, done);
    *bytes = held_.data();
    return true;
  }

 private:
  std::string held_;
};

// A structure table whose records take more than one read, with a column
// beside the four: the reader keeps what came of each read, whether it
// copies the bytes or is handed them in place.
TEST_F(StructureTest, AStructureTableOfManyReadsGivesEveryField) {
  constexpr int kFields = 300;
  constexpr uint16_t kRecordLength = 1 + 10 + 1 + 3 + 3 + 250;
  std::string structure =
      header_bytes(0x03, 1990, 1, 1, kFields, 32 * 6 + 2, kRecordLength) +
      structure_descriptors() + descriptor_bytes("NOTE", 'C', 250, 0) +
      kTerminator;
  std::vector<test_support::TableField> fields;
  for (int i = 1; i <= kFields; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    const int length = 1 + i % 200;
    fields.push_back({name, 'C', length, 0});
    char numbers[7];
    std::snprintf(numbers, sizeof numbers, "%3d%3d", length, 0);
    structure += ' ';
    structure += name;
    structure.append(10 - name.size(), ' ');
    structure += 'C';
    structure += numbers;
    structure.append(250, 'x');
  }
  ASSERT_GT(structure.size(), 65535u * 1.2);
  ReadsInPlace in_place(&faults_);
  const struct {
    int line;
    platform::Platform* platform;
  } kRows[] = {
      {__LINE__, &faults_},   // each read copied
      {__LINE__, &in_place},  // each read handed out in place
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    files_.write_file("S.DBF", structure + kEndMark);
    platform::set_current(row.platform);
    EXPECT_EQ(run([] {
                create_table_from("T", "S", at(158));
                close_table(at(159));
              }),
              0);
    platform::set_current(&faults_);
    EXPECT_EQ(file("T.DBF"), test_support::table_bytes(fields, {1990, 5, 17}));
  }
}

// Files that are not well-formed tables, each with the reason.
struct Malformed {
  int line;
  std::string bytes;
};

std::vector<Malformed> malformed_files() {
  const std::string good_header = header_bytes(0x03, 1990, 1, 1, 0, 162, 18);
  const std::string descriptors = structure_descriptors();
  return {
      {__LINE__, ""},
      {__LINE__, good_header.substr(0, 31)},  // shorter than a header
      {__LINE__, good_header + descriptors},  // header length beyond the file
      {__LINE__, header_bytes(0x03, 1990, 1, 1, 0, 32, 18) + kTerminator},
      {__LINE__, header_bytes(0x03, 1990, 1, 1, 0, 0, 18)},
      {__LINE__,  // no 0x0D inside the header length
       header_bytes(0x03, 1990, 1, 1, 0, 162, 18) + descriptors + "XX"},
      {__LINE__,  // the fields run past the header length
       header_bytes(0x03, 1990, 1, 1, 0, 100, 18) + descriptors + kTerminator},
      {__LINE__,  // a field beyond the record
       header_bytes(0x03, 1990, 1, 1, 0, 162, 17) + descriptors + kTerminator},
      {__LINE__,
       header_bytes(0x03, 1990, 1, 1, 0, 162, 0) + descriptors + kTerminator},
      {__LINE__,  // a record counted that the file does not hold
       header_bytes(0x03, 1990, 1, 1, 1, 162, 18) + descriptors + kTerminator},
  };
}

TEST_F(StructureTest, OpenOfAFileThatIsNotATableEndsTheRunCleanly) {
  for (const Malformed& row : malformed_files()) {
    SCOPED_TRACE(row.line);
    start_run();
    files_.write_file("S.DBF", row.bytes);
    EXPECT_EQ(run([] {
                open_table("S", at(144));
                append_blank(at(149));
              }),
              1);
    EXPECT_EQ(row0(), error_line(144, "not a table S.DBF"));
    EXPECT_EQ(file("S.DBF"), row.bytes);
  }
}

TEST_F(StructureTest, StructureTableThatIsNotATableIsReportedByName) {
  std::vector<Malformed> rows = malformed_files();
  // Only a structure table is read to its last record.
  rows.push_back({__LINE__, header_bytes(0x03, 1990, 1, 1, 2, 162, 18) +
                                structure_descriptors() + kTerminator +
                                " ONE       C  1  0"});
  for (const Malformed& row : rows) {
    SCOPED_TRACE(row.line);
    start_run();
    files_.write_file("S.DBF", row.bytes);
    EXPECT_EQ(run([] {
                create_table_from("T", "S", at(158));
                close_table(at(159));
              }),
              1);
    EXPECT_EQ(row0(), error_line(158, "not a table S.DBF"));
    EXPECT_EQ(file("S.DBF"), row.bytes);
    EXPECT_EQ(names(), (Names{"S.DBF"}));
  }
}

TEST_F(StructureTest, StructureTableNeedsItsFourFields) {
  files_.write_file("S.DBF", header_bytes(0x03, 1990, 1, 1, 0, 98, 14) +
                                 descriptor_bytes("FIELD_NAME", 'C', 10, 0) +
                                 descriptor_bytes("FIELD_LEN", 'N', 3, 0) +
                                 kTerminator);
  EXPECT_EQ(run([] { create_table_from("T", "S", at(158)); }), 1);
  EXPECT_EQ(row0(), error_line(158, "not a structure table S.DBF"));
  EXPECT_EQ(names(), (Names{"S.DBF"}));
}

TEST_F(StructureTest, StructureTableWrittenElsewhereIsReadByFieldName) {
  // Fields in another order, names in lower case, a deleted record and
  // lengths as text of another width: every record gives one field.
  const std::string header = header_bytes(0x03, 1990, 1, 1, 2, 162, 21);
  files_.write_file("S.DBF", header + descriptor_bytes("field_len", 'N', 4, 0) +
                                 descriptor_bytes("field_dec", 'N', 4, 0) +
                                 descriptor_bytes("field_type", 'C', 2, 0) +
                                 descriptor_bytes("field_name", 'C', 10, 0) +
                                 kTerminator + "   12   2n price     " +
                                 "* 5.9   0c note      " + kEndMark);
  EXPECT_EQ(run([] {
              create_table_from("T", "S", at(158));
              close_table(at(159));
            }),
            0);
  EXPECT_EQ(file("T.DBF"), header_bytes(0x03, 1990, 5, 17, 0, 98, 18) +
                               descriptor_bytes("PRICE", 'N', 12, 2) +
                               descriptor_bytes("NOTE", 'C', 5, 0) +
                               kTerminator + kEndMark);
}

}  // namespace
}  // namespace strux::tablestore::testing
