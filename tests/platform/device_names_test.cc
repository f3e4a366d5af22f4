#include "platform/device_names.h"

#include <gtest/gtest.h>

#include <string>

namespace strux::platform {
namespace {

TEST(DeviceNamesTest, WhatWindowsTakesForADevice) {
  const struct {
    int line;
    const char* name;
  } devices[] = {
      {__LINE__, "NUL"},
      {__LINE__, "nul"},  // in any case
      {__LINE__, "Nul"},
      {__LINE__, "CON"},
      {__LINE__, "PRN"},
      {__LINE__, "AUX"},
      {__LINE__, "CONIN$"},
      {__LINE__, "conout$"},
      {__LINE__, "COM1"},
      {__LINE__, "com9"},
      {__LINE__, "LPT1"},
      {__LINE__, "lpt9"},
      {__LINE__, "COM\xFD"},  // superscript two in code page 437
      {__LINE__, "LPT\xFD"},
      // With an extension, however long.
      {__LINE__, "NUL.DDF"},
      {__LINE__, "aux.dbf"},
      {__LINE__, "COM1.TAR.GZ"},
      {__LINE__, "CON."},
      // Trailing dots and blanks, blanks before the extension.
      {__LINE__, "NUL..."},
      {__LINE__, "NUL  "},
      {__LINE__, "NUL .DDF"},
      {__LINE__, "NUL. "},
      {__LINE__, "NUL.DDF."},
      // In any directory, on any drive.
      {__LINE__, "SUB\\NUL.DDF"},
      {__LINE__, "sub/com1"},
      {__LINE__, "C:\\DATA\\PRN.TXT"},
      {__LINE__, "C:AUX"},
      {__LINE__, "..\\CON"},
  };
  const struct {
    int line;
    const char* name;
  } files[] = {
      {__LINE__, ""},
      {__LINE__, "NULL"},
      {__LINE__, "NU"},
      {__LINE__, "ANUL"},
      {__LINE__, " NUL"},  // a blank before the name is part of it
      {__LINE__, "NUL_.DDF"},
      {__LINE__, "CONSOLE.DDF"},
      {__LINE__, "CONIN"},
      {__LINE__, "CONIN$$"},
      {__LINE__, "COM"},
      {__LINE__, "COM0"},  // the digits are 1 to 9
      {__LINE__, "LPT0.DBF"},
      {__LINE__, "COM10"},
      {__LINE__, "COMA"},
      {__LINE__, "COM\xFC"},  // superscript n, no digit
      {__LINE__, "LPT\xFE"},
      {__LINE__, "NUL\\X.DDF"},  // a device as a directory: the last counts
      {__LINE__, "NUL\\"},
      {__LINE__, "C:"},
      {__LINE__, ".NUL"},  // all extension
      {__LINE__, "T1234__.DBF"},
  };
  for (const auto& row : devices) {
    SCOPED_TRACE(row.line);
    EXPECT_TRUE(is_windows_device_name(row.name)) << row.name;
  }
  for (const auto& row : files) {
    SCOPED_TRACE(row.line);
    EXPECT_FALSE(is_windows_device_name(row.name)) << row.name;
  }
}

}  // namespace
}  // namespace strux::platform
