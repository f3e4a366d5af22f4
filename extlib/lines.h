// Line reading and forward search over the handles of the file functions,
// with the three settings they use: the line-end character, the search-abort
// switch and the search-abort key.
#ifndef STRUX_EXTLIB_LINES_H_
#define STRUX_EXTLIB_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extlib/conventions.h"
#include "platform/platform.h"

namespace strux::extlib {

// FREADLINE(handle [, maximum]): the next line of at most `maximum` (512)
// characters; the empty string at the end of the file or on a failure.
void FREADLINE(Call& call);
// FLOCATE(handle, text [, fold]): the position of the next occurrence, the
// file positioned on it; -1 a short block read, -2 not found (position
// restored) or nothing to search, -3 stopped by the search-abort key.
void FLOCATE(Call& call);
void NEWLINE(Call& call);    // _NEWLINE([code]): the line-end setting
void LOCATECHK(Call& call);  // _LOCATECHK([switch]): the search-abort switch
void LOCATEKEY(Call& call);  // _LOCATEKEY([code]): the search-abort key

// The largest maximum FREADLINE honours: a maximum whose 16 bits read more
// is taken as this, so that the maximum plus its terminator stays within 16
// bits and no read goes past the buffers.
inline constexpr uint16_t kLongestLine = 65534;
// The block FLOCATE reads and searches at a time.
inline constexpr int32_t kSearchBlock = 4096;

// Clears the last-error cell and gives the file's size with the position
// left as it was, or -1 when the position cannot be taken (recorded).
int32_t file_size(platform::Handle handle);
// Offset from 0 of the first occurrence of the text lying wholly within the
// block, or -1; -1 at once for an empty text or block or a text longer than
// the block.
int32_t find_bytes(const char* text, std::size_t text_length, const char* block,
                   std::size_t block_length);
// In place: a-z to A-Z, or A-Z to a-z; every other byte stays.
void upper_bytes(char* block, std::size_t length);
void lower_bytes(char* block, std::size_t length);

// The UTF-8 byte-order mark, which editors (Notepad among them) may write
// before the first line of a text: it is no part of that line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What the bytes of a text file tell before its lines are read.
struct TextStart {
  // The file holds an LF that no CR precedes: a file with the line ends of
  // this platform (or a mix), to be read with LF as the line end so that it
  // gives the same lines as with CR LF.
  bool bare_line_feed = false;
  // The file's first three bytes are the byte-order mark, which the position
  // is left after.
  bool byte_order_mark = false;
  // The seek to the start of the text failed.
  bool position_lost = false;
};
// Reads the file from its start (where it must be positioned) to its end, or
// to its first bare LF, and seeks to the start of its text: after the
// byte-order mark when the file begins with it, else to 0; the mark counts
// only there. A read that fails ends the look with what it found so far and
// leaves the failure to the reading that follows. The last-error cell is
// left as it is.
TextStart look_at_text(platform::Handle handle);

// The test a search makes after each block it reads: when the switch is 1
// and a key waits, the key is read (and so consumed, whatever it is); true
// when it is the search-abort key.
bool search_abort_key_pressed();
// Whether that test could find a key now: the switch is 1 and the keyboard
// tells of a waiting key, looked at without being read. A key that waits
// stays waiting until it is read, so when none waits now, a test made at
// any time since the last key was read would have found none.
bool search_abort_key_may_wait();

// The line-end setting's current value (13 at program start).
int16_t line_end_setting();
// Back to the settings at program start: line end 13, switch 1, key 27.
void reset_line_state();

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_LINES_H_
