// The bytes the store writes: new tables made from a structure table, the
// structure table itself, memo files, and files of the same names that were
// there before.
#include <string>
#include <vector>

#include "tablestore/dbf_format.h"
#include "tests/tablestore/store_test_support.h"

namespace strux::tablestore::testing {
namespace {

using Names = std::vector<std::string>;

// Runs the store's table operations through the shared fixture and compares the files they leave
// byte for byte. Generating a table first writes its fields as records of the structure table
// T1.DBF and then builds the new table from those, which is why T1.DBF turns up in the listings.
// Expected files are put together in the order header, descriptors, terminator, records, end mark.
// A result of 0 from run() means the sequence finished without an error ending it. Tests that do
// not set a date expect 17 May 1990 in the headers written, and tests that loop over rows call
// start_run() before each row.
class LayoutTest : public StoreTest {};

TEST_F(LayoutTest, NameAndPriceGiveTheNinetyNineByteTableDatedByTheClock) {
  const struct {
    int line;
    platform::DosDate date;
    int year;  // as the header must count it
  } kRows[] = {
      {__LINE__, {1990, 5, 17}, 1990},   // year byte 0x5A
      {__LINE__, {2026, 12, 22}, 2026},  // year byte 0x7E, not 26
      {__LINE__, {1999, 1, 1}, 1999},
      {__LINE__, {2000, 2, 29}, 2000},  // 0x64
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    // The date has to be set before the run, because the store takes it from the clock while it
    // writes the header.
    faults_.fix_date(row.date);
    EXPECT_EQ(run([] {
                generate("T", {{"NAME", "C", 20, 0}, {"PRICE", "N", 10, 2}});
              }),
              0);
    // 0x62 is the header length, 32 + 2 * 32 + 2 = 98. 0x1F is the record length, 1 + 20 + 10 =
    // 31, where the extra byte is the deletion flag in front of every record. The file adds one
    // end mark to the 98 bytes.
    EXPECT_EQ(file("T.DBF"), header_bytes(0x03, row.year, row.date.month,
                                          row.date.day, 0, 0x62, 0x1F) +
                                 descriptor_bytes("NAME", 'C', 0x14, 0x00) +
                                 descriptor_bytes("PRICE", 'N', 0x0A, 0x02) +
                                 kTerminator + kEndMark);
    EXPECT_EQ(file("T.DBF")->size(), 99u);
    // The full listing also shows that no temporary file is left behind.
    EXPECT_EQ(names(), (Names{"T.DBF", "T1.DBF"}));
  }
}

TEST_F(LayoutTest, TableWithoutFieldsIsThirtyFiveBytes) {
  EXPECT_EQ(run([] { generate("EMPTY", {}); }), 0);
  // With no descriptors the header is 32 + 2 = 34 bytes, and the record length is still 1 for the
  // deletion flag. The end mark brings the file to 35.
  EXPECT_EQ(file("EMPTY.DBF"),
            header_bytes(0x03, 1990, 5, 17, 0, 34, 1) + kTerminator + kEndMark);
}

TEST_F(LayoutTest, CharacterLengthAbove255KeepsItsHighByteInByte17) {
  // A C length of 44 with decimal count 1 is 44 + 256 = 300 (0x012C).
  EXPECT_EQ(run([] { generate("LONG", {{"NOTE", "C", 44, 1}}); }), 0);
  // The record length of 301 is the deletion flag plus all 300 characters. Counting the low length
  // byte alone would give 45 and misplace every later record.
  EXPECT_EQ(file("LONG.DBF"), header_bytes(0x03, 1990, 5, 17, 0, 66, 301) +
                                  descriptor_bytes("NOTE", 'C', 0x2C, 0x01) +
                                  kTerminator + kEndMark);
}

TEST_F(LayoutTest, MemoFieldGivesVersion83AndOneMemoBlock) {
  EXPECT_EQ(run([] {
              generate("M", {{"ID", "N", 5, 0}, {"REMARK", "M", 10, 0}});
            }),
            0);
  // The memo field takes 10 positions in the record, so a record is 1 + 5 + 10 = 16 bytes. The
  // memo text itself belongs in the .DBT file beside the table.
  EXPECT_EQ(file("M.DBF"), header_bytes(0x83, 1990, 5, 17, 0, 98, 16) +
                               descriptor_bytes("ID", 'N', 5, 0) +
                               descriptor_bytes("REMARK", 'M', 10, 0) +
                               kTerminator + kEndMark);
  EXPECT_EQ(file("M.DBT"), memo_block());
  EXPECT_EQ(names(), (Names{"M.DBF", "M.DBT", "T1.DBF"}));
}

TEST_F(LayoutTest, StructureRecordsGiveTheFieldsWhateverTheirCase) {
  EXPECT_EQ(run([] {
              generate("F", {
                                {"when", "d", 5, 3},  // D is 8, decimals 0
                                {"Ok", "l", 7, 0},    // L is 1
                                {"memo", "m", 1, 1},  // M is 10
                                {"amount", "n", 9, 4},
                                {"odd", "x", 12, 2},  // unknown: U, 0, 0
                                {"A B", "C", 3, 0},  // the name ends at a blank
                                {"ZERO", "C", 0, 0},
                            });
            }),
            0);
  // The lengths follow from the corrected fields, not from the ones asked for: the record is 1 + 8
  // + 1 + 10 + 9 + 0 + 3 + 0 = 32 bytes, and seven descriptors make the header 32 + 224 + 2 = 258.
  // The lower-case "m" still has to turn the version into 0x83.
  EXPECT_EQ(file("F.DBF"), header_bytes(0x83, 1990, 5, 17, 0, 258, 32) +
                               descriptor_bytes("WHEN", 'D', 8, 0) +
                               descriptor_bytes("OK", 'L', 1, 0) +
                               descriptor_bytes("MEMO", 'M', 10, 0) +
                               descriptor_bytes("AMOUNT", 'N', 9, 4) +
                               descriptor_bytes("ODD", 'U', 0, 0) +
                               descriptor_bytes("A", 'C', 3, 0) +
                               descriptor_bytes("ZERO", 'C', 0, 0) +
                               kTerminator + kEndMark);
}

TEST_F(LayoutTest, StructureTableAfterThreeAppendsHoldsThreeRecords) {
  faults_.fix_date({2026, 12, 22});
  EXPECT_EQ(run([] {
              write_structure("S", {{"NAME", "C", 20, 0},
                                    {"PRICE", "N", 10, 2},
                                    {"NOTE", "C", 44, 1}});
            }),
            0);
  // A structure record is 18 bytes: a blank as deletion flag, the name in 10, the type in 1, and
  // length and decimals in 3 each. Three of them after a header of 162 bytes, plus the end mark,
  // give 162 + 54 + 1 = 217.
  const std::string expected = header_bytes(0x03, 2026, 12, 22, 3, 162, 18) +
                               structure_descriptors() + kTerminator +
                               " NAME      C 20  0" + " PRICE     N 10  2" +
                               " NOTE      C 44  1" + kEndMark;
  EXPECT_EQ(expected.size(), 217u);
  EXPECT_EQ(file("S.DBF"), expected);
}

// A replace finds its field by the name in any case, record after record,
// however many spellings name the fields, and a table opened after another
// finds its own fields.
TEST_F(LayoutTest, ReplacesFindTheirFieldsByAnySpellingInEveryTable) {
  faults_.fix_date({2026, 12, 22});
  // Ten spellings of one name outnumber the table's four fields, so whatever the store remembers
  // about names it has looked up must cope with more names than fields.
  const char* const kLengthSpellings[] = {
      "FIELD_LEN", "field_len", "Field_Len", "FIELD_len", "field_LEN",
      "fIELD_LEN", "FiElD_LeN", "fIeLd_lEn", "FIELD_LEn", "FIELD_LeN"};
  // Another table, of two fields in another order.
  const std::string other_header = header_bytes(0x03, 1990, 1, 1, 0, 97, 14) +
                                   descriptor_bytes("FIELD_LEN", 'N', 3, 0) +
                                   descriptor_bytes("FIELD_NAME", 'C', 10, 0) +
                                   "\r";
  files_.write_file("T.DBF", other_header);
  EXPECT_EQ(run([&] {
              create_structure_table("S", at(141));
              for (int record = 0; record < 3; ++record) {
                append_blank(at(149));
                // Both replaces go to the same field of the same record. The second must overwrite
                // the first, which is why the records below hold "AB".
                replace_field("field_name", "A", at(150));
                replace_field("FIELD_NAME", "AB", at(150));
                replace_field("Field_Type", "C", at(151));
                for (const char* spelling : kLengthSpellings) {
                  replace_field(spelling, record + 1, at(152));
                }
                replace_field("field_dec", record, at(153));
              }
              close_table(at(157));
              // FIELD_LEN starts at byte 12 of a record in S but at byte 1 in T. A position
              // remembered from S would put the 9 in the middle of the name.
              open_table("T", at(144));
              append_blank(at(149));
              replace_field("field_len", 9, at(152));
              replace_field("FIELD_NAME", "X", at(150));
              close_table(at(157));
            }),
            0);
  EXPECT_EQ(file("S.DBF"), header_bytes(0x03, 2026, 12, 22, 3, 162, 18) +
                               structure_descriptors() + kTerminator +
                               " AB        C  1  0" + " AB        C  2  1" +
                               " AB        C  3  2" + kEndMark);
  // The close updates date and record count in the header, yet the one-byte terminator and the
  // length of 97 stay as they were found. The record is the deletion flag, "  9" and "X" padded to
  // 10 positions, 14 bytes in all.
  EXPECT_EQ(file("T.DBF"), header_bytes(0x03, 2026, 12, 22, 1, 97, 14) +
                               descriptor_bytes("FIELD_LEN", 'N', 3, 0) +
                               descriptor_bytes("FIELD_NAME", 'C', 10, 0) +
                               "\r" + "   9X         " + kEndMark);
}

TEST_F(LayoutTest, NewStructureTableIsEmptyAfterItsClose) {
  EXPECT_EQ(run([] {
              create_structure_table("S", at(141));
              close_table(at(142));
            }),
            0);
  // An empty structure table still has its four descriptors and a record length of 18. With a
  // count of 0, the end mark directly follows the header.
  EXPECT_EQ(file("S.DBF"), header_bytes(0x03, 1990, 5, 17, 0, 162, 18) +
                               structure_descriptors() + kTerminator +
                               kEndMark);
}

TEST_F(LayoutTest, NumbersInAThreePositionFieldAreRoundedAndRightAligned) {
  const struct {
    int line;
    double value;
    std::string stored;
  } kRows[] = {
      {__LINE__, 999.4, "999"}, {__LINE__, 2.5, "  3"},  // half away from zero
      {__LINE__, -2.5, " -3"},  {__LINE__, 0.4, "  0"},
      {__LINE__, -0.4, "  0"},  // no "-0"
      {__LINE__, -99.4, "-99"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    start_run();
    EXPECT_EQ(run([&] {
                // The value is passed as the length of a field because that is stored in
                // FIELD_LEN, a numeric field of three positions. This takes the number through a
                // whole replace and not just through the encoder.
                write_structure("S", {{"X", "C", row.value, 0}});
              }),
              0);
    // The first record starts at offset 162, right after the header. Its first 12 bytes are the
    // flag, the name and the type, so the number under test takes the next three.
    EXPECT_EQ(file("S.DBF")->substr(162, 18),
              " X         C" + row.stored + "  0");
  }
}

TEST_F(LayoutTest, ExistingTableIsReplacedUnderItsOwnName) {
  files_.write_file("OLD.DBF", "old table bytes");
  files_.write_file("mixed.dbf", "old table bytes");
  EXPECT_EQ(run([] {
              generate("OLD", {{"A", "C", 1, 0}});
              generate("MIXED", {{"A", "C", 1, 0}});
            }),
            0);
  const std::string expected = header_bytes(0x03, 1990, 5, 17, 0, 66, 2) +
                               descriptor_bytes("A", 'C', 1, 0) + kTerminator +
                               kEndMark;
  EXPECT_EQ(file("OLD.DBF"), expected);
  // A file that matched in another case keeps its own name.
  EXPECT_EQ(file("mixed.dbf"), expected);
  // "mixed.dbf" comes last since lower case sorts after upper case. The listing has no MIXED.DBF
  // beside it, so the match in another case replaced the old file and did not add a second one.
  EXPECT_EQ(names(), (Names{"OLD.DBF", "T1.DBF", "mixed.dbf"}));
}

TEST_F(LayoutTest, ADotBeforeADriveColonIsNoExtension) {
  // "A.B:T" names T on drive A.B, as DBFNAME reads it: ".DBF" and ".DBT"
  // are added to T.
  EXPECT_EQ(run([] {
              write_structure("A.B:T1", {{"NOTE", "M", 10, 0}});
              create_table_from("A.B:T", "A.B:T1", at(158));
              close_table(at(159));
            }),
            0);
  // Searching the whole name for its last dot would take "B:T" for an extension and add nothing.
  // The drive part has to be set aside before looking for one.
  EXPECT_EQ(names(), (Names{"A.B:T.DBF", "A.B:T.DBT", "A.B:T1.DBF"}));
}

TEST_F(LayoutTest, ExistingMemoFileIsReplacedOnlyForMemoFields) {
  files_.write_file("KEEP.DBT", "memo of another table");
  files_.write_file("NEW.DBT", "memo of another table");
  // KEEP has a single C field, so the store has no reason to touch a .DBT of that name. NEW has a
  // memo field and must start with a fresh memo block, as old memo text would not belong to its
  // records.
  EXPECT_EQ(run([] {
              generate("KEEP", {{"A", "C", 1, 0}});
              generate("NEW", {{"A", "M", 10, 0}});
            }),
            0);
  EXPECT_EQ(file("KEEP.DBT"), "memo of another table");
  EXPECT_EQ(file("NEW.DBT"), memo_block());
  // The version byte has to agree with the memo file: 0x83 tells a reader to expect one, and 0x03
  // tells it there is none, even though KEEP.DBT lies next to the table.
  EXPECT_EQ(file("KEEP.DBF")->at(0), '\x03');
  EXPECT_EQ(file("NEW.DBF")->at(0), '\x83');
}

TEST_F(LayoutTest, NamesKeepTheirExtensionAndDirectory) {
  files_.make_directory("DATA.V2");
  EXPECT_EQ(run([] {
              // The dot in the directory name must not count as an extension, so "DATA.V2/S" still
              // gets ".DBF".
              write_structure("DATA.V2/S", {{"A", "M", 10, 0}});
              create_table_from("DATA.V2/TABLE.DAT", "DATA.V2/S", at(158));
              close_table(at(159));
            }),
            0);
  // TABLE.DAT keeps the extension it was given, while its memo file exchanges that extension for
  // .DBT and stays in the same directory.
  EXPECT_EQ(files_.list_directory("DATA.V2"),
            (Names{"S.DBF", "TABLE.DAT", "TABLE.DBT"}));
}

TEST_F(LayoutTest, LongNamesAreUsedWhole) {
  // Seventy characters are far beyond the eight of a DOS file name. Cutting the name could make
  // two different tables share one file.
  const std::string name(70, 'L');
  EXPECT_EQ(run([&] { generate(name, {{"A", "C", 1, 0}}); }), 0);
  EXPECT_TRUE(file(name + ".DBF").has_value());
  EXPECT_EQ(names(), (Names{name + ".DBF", "T1.DBF"}));
}

TEST_F(LayoutTest, OpenedTableKeepsItsRecordsAndGrows) {
  // A table the store did not write: header bytes 12-31 carry data of
  // another writer, and the file has no end mark.
  std::string header = header_bytes(0x03, 1990, 1, 1, 1, 162, 18);
  // Byte 29 lies in the part of the header that the store has no value for. It must come through
  // when the header is written again with the new date and count.
  header[29] = 0x57;
  files_.write_file("S.DBF", header + structure_descriptors() + kTerminator +
                                 " OLD       C  1  0");
  EXPECT_EQ(run([] {
              open_table("S", at(144));
              append_blank(at(149));
              replace_field("FIELD_NAME", "NEW", at(150));
              close_table(at(157));
            }),
            0);
  // The count goes from 1 to 2 and the date becomes that of the run, while both lengths remain as
  // they were read.
  std::string expected_header = header_bytes(0x03, 1990, 5, 17, 2, 162, 18);
  expected_header[29] = 0x57;
  // The new record starts where the old one ends, at 162 + 18 = 180. Appending fills it with
  // blanks, numeric fields included, so after the one replace it holds " NEW" and 14 blanks.
  EXPECT_EQ(file("S.DBF"), expected_header + structure_descriptors() +
                               kTerminator + " OLD       C  1  0" + " NEW" +
                               std::string(14, ' ') + kEndMark);
}

TEST_F(LayoutTest, TableThatWasOnlyReadIsLeftUnchanged) {
  // The count is 0, yet more bytes follow the terminator, and there is no end mark. A close that
  // tidied up the file or renewed its date of 1980 would change it.
  const std::string bytes = header_bytes(0x03, 1980, 1, 1, 0, 162, 18) +
                            structure_descriptors() + kTerminator + "trailing";
  files_.write_file("S.DBF", bytes);
  EXPECT_EQ(run([] {
              open_table("S", at(144));
              close_table(at(157));
            }),
            0);
  EXPECT_EQ(file("S.DBF"), bytes);
  // Equal bytes alone would not rule out the same contents being written back, so the number of
  // writes is checked too.
  EXPECT_EQ(faults_.calls(platform::Service::kWrite), 0);
}

// The generation sequence stays within a small, fixed number of services:
// each record goes out in one write, the header and end mark only once
// they change.
TEST_F(LayoutTest, GenerationUsesFewCalls) {
  EXPECT_EQ(run([] {
              generate("T", {{"A", "C", 1, 0},
                             {"B", "C", 2, 0},
                             {"C", "C", 3, 0},
                             {"D", "C", 4, 0}});
            }),
            0);
  using platform::Service;
  // The seven writes are one for the layout of the structure table, four for its records, one for
  // its header at the close and one for the layout of the new table. Another field would add one
  // more.
  EXPECT_EQ(faults_.calls(Service::kWrite), 7);
  EXPECT_EQ(faults_.calls(Service::kSeek), 2);
  EXPECT_EQ(faults_.calls(Service::kRead), 2);
  EXPECT_EQ(faults_.calls(Service::kOpen), 2);
  // The new table is built under a temporary name, and this rename puts it under T.DBF once it is
  // complete.
  EXPECT_EQ(faults_.calls(Service::kRename), 1);
}

}  // namespace
}  // namespace strux::tablestore::testing
