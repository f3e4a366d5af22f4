/*
 * Supplies what the fuzz targets run on: the abort behind every failed check, the swap to an
 * in-memory platform, the silencing of standard error, and byte-level checks of finished files.
 * Sandbox installs its own members as the process-wide platform and keyboard, so two must not be
 * alive at once. check_new_table compares the header date with the current platform's, so it has
 * to run while the target's Sandbox lives. The file checks return only when every condition holds.
 */
#include "fuzz/fuzz_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "extlib/conventions.h"
#include "platform/platform.h"
#include "tablestore/dbf_format.h"
#include "tablestore/tablestore.h"
#include "tool/run.h"
#include "tool/strux.h"

namespace strux::fuzz {

void broken(const char* file, int line, const char* what,
            const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s%s%s\n", file, line, what,
               detail.empty() ? "" : ": ", detail.c_str());
  // abort() unwinds nothing, so no Sandbox or QuietStandardError destructor runs after a broken
  // invariant.
  std::abort();
}

Sandbox::Sandbox() {
  platform::set_current(&files_);
  console::set_keyboard(&keys_);
  tool::reset_program_state();
}

Sandbox::~Sandbox() {
  // Reset while the in-memory platform and keyboard are still in force; the pointers are then
  // cleared because both objects die with this Sandbox.
  tool::reset_program_state();
  console::set_keyboard(nullptr);
  platform::set_current(nullptr);
}

#ifdef _WIN32
QuietStandardError::QuietStandardError()
    : saved_(GetStdHandle(STD_ERROR_HANDLE)),
      null_(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr)) {
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; in that case standard error
  // stays as it was.
  if (null_ != INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, null_);
}

QuietStandardError::~QuietStandardError() {
  // Put the saved handle back before closing null_, so the standard handle never names a closed
  // one.
  SetStdHandle(STD_ERROR_HANDLE, saved_);
  if (null_ != INVALID_HANDLE_VALUE) CloseHandle(null_);
}
#else
QuietStandardError::QuietStandardError() : saved_(dup(STDERR_FILENO)) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    // Descriptor 2 now refers to the null device itself, so the first descriptor is no longer
    // needed.
    close(null);
  }
}

QuietStandardError::~QuietStandardError() {
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}
#endif

bool is_structure_table_name(const std::string& name) {
  if (name.size() != 12 || name[0] != 't' || !name.ends_with(".DBF")) {
    return false;
  }
  // For "t123____.DBF" the digits stop at 4 and the underscores reach 8. "t_______.DBF" fails for
  // lack of a digit, and "t12_4___.DBF" stops at 4.
  std::size_t at = 1;
  while (at < 8 && name[at] >= '0' && name[at] <= '9') ++at;
  if (at == 1) return false;
  while (at < 8 && name[at] == '_') ++at;
  return at == 8;
}

bool check_new_table(const std::string& bytes, bool from_definition) {
  namespace dbf = tablestore::dbf;
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  STRUX_FUZZ_REQUIRE(bytes.size() >= dbf::header_length_for(0) + 1,
                     std::to_string(bytes.size()) + " bytes");
  const uint16_t header_length = dbf::get_u16(at + dbf::kHeaderLengthAt);
  STRUX_FUZZ_REQUIRE(bytes.size() == header_length + 1u,
                     std::to_string(bytes.size()) + " bytes, header length " +
                         std::to_string(header_length));
  // The two size checks above put header_length at or over header_length_for(0), so this
  // difference cannot be negative.
  STRUX_FUZZ_REQUIRE(
      (header_length - dbf::header_length_for(0)) % dbf::kDescriptorSize == 0);
  STRUX_FUZZ_REQUIRE(dbf::get_u32(at + dbf::kRecordCountAt) == 0);
  const platform::DosDate today = platform::current().date();
  STRUX_FUZZ_REQUIRE(at[dbf::kYearAt] == dbf::year_byte(today.year) &&
                     at[dbf::kMonthAt] == today.month &&
                     at[dbf::kDayAt] == today.day);
  // Both bytes count towards header_length, which leaves the end mark as the file's last byte.
  STRUX_FUZZ_REQUIRE(at[header_length - 2] == dbf::kTerminator &&
                     at[header_length - 1] == 0);
  STRUX_FUZZ_REQUIRE(at[header_length] == dbf::kEndMark);
  const int fields =
      (header_length - dbf::header_length_for(0)) / dbf::kDescriptorSize;
  bool memo = false;
  uint32_t record_length = dbf::kDeletionFlagSize;
  for (int field = 0; field < fields; ++field) {
    const uint8_t* descriptor =
        at + dbf::kHeaderSize + field * dbf::kDescriptorSize;
    // Reads up to the first NUL, at the latest the one std::string keeps after its bytes.
    const std::string name(reinterpret_cast<const char*>(descriptor));
    STRUX_FUZZ_REQUIRE(name.size() <= dbf::kMaxNameLength, name);
    for (char c : name) {
      STRUX_FUZZ_REQUIRE(!from_definition || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_',
                         name);
    }
    STRUX_FUZZ_REQUIRE(!from_definition || !name.empty());
    const char type = static_cast<char>(descriptor[dbf::kTypeAt]);
    const uint8_t low = descriptor[dbf::kLengthAt];
    const uint8_t high = descriptor[dbf::kDecimalsAt];
    switch (type) {
      case dbf::kCharacter:
        // A character length spans both bytes: 300 is stored as low 44, high 1. For a numeric
        // field the high byte is not part of the width.
        record_length += low + 256u * high;
        break;
      case dbf::kNumeric:
        record_length += low;
        break;
      case dbf::kDate:
        STRUX_FUZZ_REQUIRE(low == dbf::kDateLength && high == 0);
        record_length += low;
        break;
      case dbf::kLogical:
        STRUX_FUZZ_REQUIRE(low == dbf::kLogicalLength && high == 0);
        record_length += low;
        break;
      case dbf::kMemo:
        STRUX_FUZZ_REQUIRE(low == dbf::kMemoLength && high == 0);
        record_length += low;
        memo = true;
        break;
      case dbf::kUnknownType:
        STRUX_FUZZ_REQUIRE(!from_definition && low == 0 && high == 0);
        break;
      default:
        broken(__FILE__, __LINE__, "a known type letter", std::string(1, type));
    }
  }
  STRUX_FUZZ_REQUIRE(dbf::get_u16(at + dbf::kRecordLengthAt) == record_length,
                     std::to_string(record_length));
  STRUX_FUZZ_REQUIRE(at[dbf::kVersionAt] ==
                     (memo ? dbf::kVersionWithMemo : dbf::kVersionPlain));
  return memo;
}

void check_memo_block(const std::string& bytes) {
  namespace dbf = tablestore::dbf;
  STRUX_FUZZ_REQUIRE(bytes.size() == dbf::kMemoBlockSize);
  STRUX_FUZZ_REQUIRE(
      dbf::get_u32(reinterpret_cast<const uint8_t*>(bytes.data()) +
                   dbf::kMemoNextFreeAt) == dbf::kMemoFirstFreeBlock);
}

std::string_view take_front(std::string_view& input, std::size_t count) {
  std::string_view front = input.substr(0, count);
  // substr shortens count to what is left, so advance by front.size(): asking "ab" for 5 gives
  // "ab" and leaves input empty.
  input.remove_prefix(front.size());
  return front;
}

}  // namespace strux::fuzz
