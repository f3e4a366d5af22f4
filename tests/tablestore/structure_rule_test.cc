// The rule that turns the fields a structure table asks for into the
// descriptors of the new table, or refuses the first one the layout cannot
// hold, on its own: no file and no screen.
#include "tablestore/structure_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tablestore/dbf_format.h"

namespace strux::tablestore {
namespace {

using Requested = std::vector<RequestedField>;
using Descriptors = std::vector<dbf::Descriptor>;

// Whether the fields are the descriptors, each at its offset: right after
// the deletion flag and the fields before it.
bool same(const std::vector<Field>& a, const Descriptors& b) {
  if (a.size() != b.size()) return false;
  uint32_t offset = 1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type ||
        a[i].length != b[i].length || a[i].decimals != b[i].decimals ||
        a[i].offset != offset) {
      return false;
    }
    offset += b[i].length;
  }
  return true;
}

TEST(StructureRuleTest,
     FieldsTheLayoutCanHoldBecomeTheNewTablesFieldsAtTheirOffsets) {
  const struct {
    int line;
    Requested requested;
    Descriptors expected;
  } kRows[] = {
      {__LINE__, {}, {}},  // a table without fields
      {__LINE__,
       {{"NAME", 'C', 20, 0}, {"PRICE", 'N', 8, 2}},
       {{"NAME", 'C', 20, 0}, {"PRICE", 'N', 8, 2}}},
      // A character field's decimal count is its length's high byte.
      {__LINE__, {{"NOTE", 'C', 44, 1}}, {{"NOTE", 'C', 300, 0}}},
      {__LINE__, {{"NOTE", 'C', 255, 254}}, {{"NOTE", 'C', 65279, 0}}},
      // Only the low byte of the decimal count counts.
      {__LINE__, {{"NOTE", 'C', 10, 257}}, {{"NOTE", 'C', 266, 0}}},
      {__LINE__, {{"PRICE", 'N', 255, 255}}, {{"PRICE", 'N', 255, 255}}},
      {__LINE__, {{"NOTE", 'C', 0, 0}}, {{"NOTE", 'C', 0, 0}}},
      // D, L and M take their own lengths whatever was asked for.
      {__LINE__,
       {{"DAY", 'D', 99, 9}, {"OK", 'L', -5, -5}, {"TEXT", 'M', 0, 0}},
       {{"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"TEXT", 'M', 10, 0}}},
      // Any other type letter is kept as the unknown type, length 0.
      {__LINE__, {{"ODD", 'X', 12, 3}}, {{"ODD", 'U', 0, 0}}},
      // The deletion flag and 254 + 255 × 256: a record of exactly 65535 bytes.
      {__LINE__,
       {{"A", 'C', 254, 255}, {"B", 'C', 0, 0}},
       {{"A", 'C', 65534, 0}, {"B", 'C', 0, 0}}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const CheckedStructure checked = check_structure(row.requested);
    EXPECT_EQ(checked.refusal, "");
    EXPECT_TRUE(same(checked.fields, row.expected));
  }
}

TEST(StructureRuleTest, TheFirstFieldTheLayoutCannotHoldIsRefusedByName) {
  const struct {
    int line;
    Requested requested;
    std::string refusal;
    size_t fields_before;
  } kRows[] = {
      {__LINE__, {{"NOTE", 'C', -1, 0}}, "field NOTE negative length", 0},
      {__LINE__, {{"NOTE", 'C', 5, -1}}, "field NOTE negative decimals", 0},
      // The length is checked before the decimals.
      {__LINE__, {{"PRICE", 'N', -10, -2}}, "field PRICE negative length", 0},
      {__LINE__, {{"PRICE", 'N', 10, -2}}, "field PRICE negative decimals", 0},
      {__LINE__,
       {{"A", 'C', 1, 0}, {"PRICE", 'N', 256, 0}},
       "field PRICE length over 255",
       1},
      {__LINE__, {{"PRICE", 'N', 10, 256}}, "field PRICE decimals over 255", 0},
      {__LINE__,
       {{"NOTE", 'C', 256, 255}},  // 256 + 255 × 256 = 65536
       "field NOTE length over 65535",
       0},
      {__LINE__,
       {{"NOTE", 'C', 255, 255}},  // C 65535 and the deletion flag
       "field NOTE record length over 65535",
       0},
      {__LINE__,
       {{"A", 'C', 0, 200}, {"B", 'C', 0, 50}, {"C", 'C', 0, 6}},
       "field C record length over 65535",  // 1 + 51200 + 12800 + 1536
       2},
      // Only the first refusal is given, however many follow.
      {__LINE__,
       {{"A", 'N', 300, 0}, {"B", 'C', -1, 0}},
       "field A length over 255",
       0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    const CheckedStructure checked = check_structure(row.requested);
    EXPECT_EQ(checked.refusal, row.refusal);
    EXPECT_EQ(checked.fields.size(), row.fields_before);
  }
}

TEST(StructureRuleTest, AHeaderOver65535BytesIsRefusedAtTheFieldThatPassesIt) {
  // 32 + 32 × 2046 + 2 = 65506 fits; one more descriptor gives 65538.
  Requested requested(2047, RequestedField{"L", 'L', 0, 0});
  requested.back().name = "LAST";
  const CheckedStructure checked = check_structure(requested);
  EXPECT_EQ(checked.refusal, "field LAST header length over 65535");
  EXPECT_EQ(checked.fields.size(), 2046u);
  requested.pop_back();
  EXPECT_EQ(check_structure(requested).refusal, "");
}

TEST(StructureRuleTest, ARecordGivesItsNameCutAndUpperCasedAndItsNumbers) {
  // FIELD_NAME C 10 at 1, FIELD_TYPE C 1 at 11, FIELD_LEN N 3 at 12,
  // FIELD_DEC N 3 at 15.
  const Field name{"FIELD_NAME", 'C', 10, 0, 1};
  const Field type{"FIELD_TYPE", 'C', 1, 0, 11};
  const Field length{"FIELD_LEN", 'N', 3, 0, 12};
  const Field decimals{"FIELD_DEC", 'N', 3, 0, 15};
  const Field* const columns[4] = {&name, &type, &length, &decimals};
  const struct {
    int line;
    std::string record;
    RequestedField expected;
  } kRows[] = {
      {__LINE__, " price     n  8  2", {"PRICE", 'N', 8, 2}},
      // The name ends at its first blank.
      {__LINE__, " my name   c 10  0", {"MY", 'C', 10, 0}},
      {__LINE__, " abcdefghijc300  1", {"ABCDEFGHIJ", 'C', 300, 1}},
      // Only ASCII letters are upper-cased.
      {__LINE__, " \x84x        m  0  0", {"\x84X", 'M', 0, 0}},
      {__LINE__, "                  ", {"", ' ', 0, 0}},
      // The first eight bytes are read as one word: names ending inside it,
      // at its end and after it, a leading blank, and the bytes around the
      // letters, which stay as they are.
      {__LINE__, " abcdefg   n  1  0", {"ABCDEFG", 'N', 1, 0}},
      {__LINE__, " abcdefgh  n  1  0", {"ABCDEFGH", 'N', 1, 0}},
      {__LINE__, " abcdefghi n  1  0", {"ABCDEFGHI", 'N', 1, 0}},
      {__LINE__, "  abc      c  1  0", {"", 'C', 1, 0}},
      {__LINE__, " abcdefgh ic  1  0", {"ABCDEFGH", 'C', 1, 0}},
      {__LINE__,
       " `az{@AZ[\xE1\xFA"
       "c  1  0",
       {"`AZ{@AZ[\xE1\xFA", 'C', 1, 0}},
      {__LINE__,
       " \xE1\xFA\xC1\xDA`{@[mn"
       "c  1  0",
       {"\xE1\xFA\xC1\xDA`{@[MN", 'C', 1, 0}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    RequestedField field{"?", '?', -1, -1};
    read_requested_field(reinterpret_cast<const uint8_t*>(row.record.data()),
                         columns, &field);
    EXPECT_EQ(field.name, row.expected.name);
    EXPECT_EQ(field.type, row.expected.type);
    EXPECT_EQ(field.length, row.expected.length);
    EXPECT_EQ(field.decimals, row.expected.decimals);
  }
}

}  // namespace
}  // namespace strux::tablestore
