// DBFNAME: the table name from the definition file name, and the completion
// of the definition file name in the caller's variable.
#include <gtest/gtest.h>

#include <string>

#include "extlib/conventions.h"
#include "extlib/item.h"
#include "tool/strux.h"

namespace strux::tool {
namespace {

using extlib::Item;

TEST(DbfnameTest, CompletesTheCallersVariableAndNamesTheTable) {
  const struct {
    int line;
    const char* argument;
    const char* definition_file;
    const char* table;
  } kRows[] = {
      {__LINE__, "test", "TEST.DDF", "TEST.DBF"},  // ".DDF" added
      {__LINE__, "Test.ddf", "TEST.DDF", "TEST.DBF"},
      {__LINE__, "defs.txt", "DEFS.TXT", "DEFS.DBF"},  // any extension kept
      {__LINE__, "test.", "TEST.", "TEST.DBF"},        // empty extension
      {__LINE__, "a.b.c", "A.B.C", "A.DBF"},  // the first dot of the name
      {__LINE__, "c:\\data\\cust", "C:\\DATA\\CUST.DDF", "C:\\DATA\\CUST.DBF"},
      // A dot in a directory is no extension.
      {__LINE__, "c:\\my.dir\\cust", "C:\\MY.DIR\\CUST.DDF",
       "C:\\MY.DIR\\CUST.DBF"},
      {__LINE__, "..\\cust", "..\\CUST.DDF", "..\\CUST.DBF"},
      {__LINE__, "../cust", "../CUST.DDF", "../CUST.DBF"},
      {__LINE__, "my.dir/cust", "MY.DIR/CUST.DDF", "MY.DIR/CUST.DBF"},
      {__LINE__, "my.dir/cust.x", "MY.DIR/CUST.X", "MY.DIR/CUST.DBF"},
      {__LINE__, "c:cust", "C:CUST.DDF", "C:CUST.DBF"},  // drive, no slash
      {__LINE__, "", ".DDF", ".DBF"},
      // Bytes above 127 are not letters and stay as they are.
      {__LINE__, "caf\x82", "CAF\x82.DDF", "CAF\x82.DBF"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.line);
    extlib::reset_library_state();
    Item SDDFNAME = Item::text(row.argument);
    std::string table = DBFNAME(Item::reference(&SDDFNAME));
    EXPECT_EQ(table, row.table);
    EXPECT_TRUE(SDDFNAME.is_string());
    EXPECT_EQ(SDDFNAME.bytes(), row.definition_file);
  }
}

TEST(DbfnameTest, AValueArgumentLeavesTheCallersTextAlone) {
  Item SDDFNAME = Item::text("test");
  EXPECT_EQ(DBFNAME(SDDFNAME), "TEST.DBF");
  EXPECT_EQ(SDDFNAME.bytes(), "test");
}

}  // namespace
}  // namespace strux::tool
