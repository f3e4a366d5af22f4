// FLINECOUNT over real files: the count of line-end characters from the
// current position, with the position put back.
#include "extlib/c_flinec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extlib/conventions.h"
#include "extlib/item.h"
#include "library_test_support.h"

namespace strux::extlib {
namespace {

using test_support::CallRecorder;
using testing::ferror;
using testing::LibraryTest;
using testing::number;

class LineCounting : public LibraryTest {};

TEST_F(LineCounting, CountsLineEndsFromThePosition) {
  std::string long_line =
      std::string(5000, 'A') + "\r\n" + std::string(9000, 'B') + "\r\n" + "C";
  std::string on_boundary = std::string(4095, 'x') + "\r" + "y\r";
  const struct {
    int line;
    std::string content;
    int32_t start;
    int16_t line_end;
    int32_t count;
  } rows[] = {
      {__LINE__, "", 0, 13, 0},
      {__LINE__, "A\r\nB\r\n", 0, 13, 2},
      {__LINE__, "A\r\nB", 0, 13, 1},  // a last line without its end
      {__LINE__, "\r\n\r\n", 0, 13, 2},
      {__LINE__, "A\nB\n", 0, 13, 0},  // LF alone: nothing to count
      {__LINE__, "A\nB\n", 0, 10, 2},
      {__LINE__, "A\r\nB\r\nC\r\n", 3, 13, 2},  // from the middle
      {__LINE__, "A\r\nB\r\nC\r\n", 5, 13, 1},
      {__LINE__, "A\r\nB\r\nC\r\n", 9, 13, 0},
      {__LINE__, "A\r\nB\r\nC\r\n", 20, 13, 0},  // beyond the end
      {__LINE__, "A\x1A\r\nB\r", 0, 13, 2},      // a line end after Ctrl-Z
      {__LINE__, long_line, 0, 13, 2},           // lines over several blocks
      {__LINE__, on_boundary, 0, 13, 2},
      {__LINE__, std::string(8192, '\r'), 0, 13, 8192},
      {__LINE__, "a;b;;", 0, ';', 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    reset_library_state();
    call("_NEWLINE", {number(row.line_end)});
    platform::Handle handle = open_file(dir_.write("COUNT.DDF", row.content));
    call("FSEEK", {number(handle), number(row.start)});
    set_last_error(9);
    Item count = call("FLINECOUNT", {number(handle)});
    EXPECT_EQ(count.whole(), row.count);
    EXPECT_EQ(ferror(), 0);
    EXPECT_EQ(position_of(handle), row.start);
    close_all();
  }
}

TEST_F(LineCounting, HandleThatIsNotOpenCountsZero) {
  EXPECT_EQ(call("FLINECOUNT", {number(55)}).whole(), 0);
  EXPECT_EQ(ferror(), 6);
}

// A search stopped by the search-abort key ends the count; the closing seek
// leaves no trace of it in the cell.
TEST_F(LineCounting, StoppedSearchEndsTheCount) {
  platform::Handle handle = open_file(dir_.write("ESC.DDF", "A\r\nB\r\nC\r\n"));
  call("FSEEK", {number(handle), number(1)});
  keyboard_.quiet_checks = 1;  // the first search sees no key
  keyboard_.push(console::kEscape);
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 1);
  EXPECT_EQ(ferror(), 0);
  EXPECT_EQ(position_of(handle), 1);
}

// Built from the file functions alone: exactly their requests, in order.
TEST_F(LineCounting, RequestsAreThoseOfTheFileFunctions) {
  platform::Handle handle = open_file(dir_.write("REQ.DDF", "A\r"));
  CallRecorder recording(&platform::current());
  platform::set_current(&recording);
  EXPECT_EQ(call("FLINECOUNT", {number(handle)}).whole(), 1);
  platform::set_current(nullptr);
  const std::vector<std::string> expected = {
      "seek1",                             // FTELL
      "seek1", "seek2", "seek0",           // FEOF
      "seek1", "seek2", "seek0", "seek1",  // FLOCATE: size, position
      "read",  "seek0",                    // FLOCATE: block, found
      "seek1",                             // FSEEK past the CR
      "seek1", "seek2", "seek0",           // FEOF: at the end
      "seek0",                             // FSEEK back
  };
  EXPECT_EQ(recording.requests(), expected);
}

}  // namespace
}  // namespace strux::extlib
