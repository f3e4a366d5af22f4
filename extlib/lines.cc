#include "extlib/lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "extlib/families.h"
#include "extlib/files.h"
#include "platform/dos_names.h"

namespace strux::extlib {

namespace {

constexpr int16_t kInitialLineEnd = 13;  // CR
constexpr int16_t kInitialAbortSwitch = 1;
constexpr int16_t kInitialAbortKey = console::kEscape;
constexpr uint8_t kCtrlZ = 26;
constexpr uint16_t kDefaultMaximum = 512;

int16_t line_end = kInitialLineEnd;
int16_t abort_switch = kInitialAbortSwitch;
int16_t abort_key = kInitialAbortKey;

// Repositioning seeks whose failure is not looked at.
void seek_to(platform::Handle handle, int32_t offset, uint8_t origin) {
  uint32_t ignored = 0;
  platform::current().seek(handle, offset, origin, &ignored);
}

const FunctionEntry kLineFunctions[] = {
    {"FREADLINE", FREADLINE},  {"FLOCATE", FLOCATE},      {"_NEWLINE", NEWLINE},
    {"_LOCATECHK", LOCATECHK}, {"_LOCATEKEY", LOCATEKEY},
};

}  // namespace

// One read of up to the maximum and one seek back over what the line did
// not take; either failing is recorded in the cell. The line-end setting is
// tested first, so with it at 13 a CR ends the line and an LF is dropped, at 10
// the other way round, and with any other code both are dropped wherever they
// stand.
void FREADLINE(Call& call) {
  set_last_error(0);
  platform::Handle handle = call.arg_int(1);
  uint16_t maximum = kDefaultMaximum;
  if (call.arg_count() >= 2) maximum = static_cast<uint16_t>(call.arg_int(2));
  if (maximum > kLongestLine) maximum = kLongestLine;

  // The bytes are only looked at: where the platform holds them, when it can.
  platform::Platform& dos = platform::current();
  std::unique_ptr<char[]> copy;
  const char* block = nullptr;
  uint16_t read = 0;
  uint16_t code = platform::dos::kOk;
  if (!dos.read_in_place(handle, maximum, &block, &read, &code)) {
    copy = std::make_unique_for_overwrite<char[]>(maximum + std::size_t(1));
    code = dos.read(handle, copy.get(), maximum, &read);
    block = copy.get();
  }
  if (code != platform::dos::kOk) {
    record_dos_error(code);
    call.return_text(std::string());
    return;
  }
  if (read == 0) {
    call.return_text(std::string());
    return;
  }

  // A line is mostly plain bytes, perhaps after the LF that the line end of
  // the line before left: those are taken as they stand, in one copy. Any
  // other line is taken byte by byte. Either way the line's length is found
  // first, so that its storage is obtained once and at its size: a short
  // line needs none beyond the string itself.
  const uint8_t end_byte = static_cast<uint8_t>(line_end);
  const auto at = [block](std::size_t i) { return uint8_t(block[i]); };
  const auto ends_line = [end_byte](uint8_t byte) {
    return byte == end_byte || byte == kCtrlZ;
  };
  const auto dropped = [](uint8_t byte) {
    return byte == '\r' || byte == '\n';
  };
  std::size_t from = 0;
  while (from < read && !ends_line(at(from)) && dropped(at(from))) ++from;
  std::size_t to = from;
  bool plain = true;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time past the plain bytes: a word goes by whole when
    // none of its bytes is the line-end byte or at most Ctrl-Z, and the
    // first one that is (the lowest byte each test flags is exact) is where
    // the byte by byte look below begins.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    const uint64_t end_bytes = kOnes * end_byte;
    while (to + 8 <= read) {
      uint64_t word = 0;
      std::memcpy(&word, block + to, 8);
      const uint64_t low = (word - kOnes * (kCtrlZ + 1)) & ~word & kHighBits;
      const uint64_t ends =
          ((word ^ end_bytes) - kOnes) & ~(word ^ end_bytes) & kHighBits;
      if (const uint64_t flagged = low | ends; flagged != 0) {
        to += std::size_t(std::countr_zero(flagged)) / 8;
        break;
      }
      to += 8;
    }
  }
  while (to < read) {
    const uint8_t byte = at(to);
    // Every byte that ends a line, is dropped or is stored as a space is
    // the line-end byte or at most Ctrl-Z.
    if (byte > kCtrlZ && byte != end_byte) {
      ++to;
      continue;
    }
    if (ends_line(byte)) break;
    if (byte == 0 || dropped(byte)) {
      plain = false;
      break;
    }
    ++to;
  }
  uint16_t taken = 0;
  std::string line;
  if (plain) {
    taken = static_cast<uint16_t>(to < read ? to + 1 : read);
    line.assign(block + from, to - from);
  } else {
    std::size_t kept = 0;
    while (taken < read) {
      const uint8_t byte = at(taken++);
      if (ends_line(byte)) break;
      if (!dropped(byte)) ++kept;
    }
    line.assign(kept, ' ');
    for (std::size_t i = 0, stored = 0; stored < kept; ++i) {
      const uint8_t byte = at(i);
      if (dropped(byte)) continue;
      if (byte != 0) line[stored] = static_cast<char>(byte);
      ++stored;
    }
  }
  // A seek back that fails leaves the position after the whole read, so the
  // next line would start in the wrong place: the line is given, and the
  // cell tells the caller.
  uint32_t ignored = 0;
  code = dos.seek(handle, -static_cast<int32_t>(read - taken),
                  platform::kSeekCur, &ignored);
  if (code != platform::dos::kOk) record_dos_error(code);
  call.return_text(std::move(line));
}

// Blocks overlap by the text's length, so a match that straddles two blocks
// is found. Every repositioning seek's failure is not looked at. Without
// folding the block is only looked at, so it is searched where the platform
// holds it when the platform can, instead of being copied for every search.
void FLOCATE(Call& call) {
  set_last_error(0);
  int fold = -1;
  platform::Handle handle = call.arg_int(1);
  std::string_view text = call.arg_text(2);
  const int32_t size = file_size(handle);
  int32_t position = tell_position(handle);
  const int32_t start = position;
  int32_t rest = size - position;
  // A position that cannot be taken leaves nothing to search from, even when
  // the size came.
  if (rest < 1 || position < 0 || text.empty()) {
    call.return_integer(-2);
    return;
  }

  std::unique_ptr<char[]> copy;
  int32_t length = rest <= kSearchBlock ? rest : kSearchBlock;
  if (call.arg_count() > 2) fold = call.arg_stored_logical(3);
  const bool folded = fold == 0 || fold == 1;
  const auto text_length = static_cast<int64_t>(text.size());
  platform::Platform& dos = platform::current();
  for (;;) {
    if (length < 1) {
      seek_to(handle, start, platform::kSeekSet);
      call.return_integer(-2);
      return;
    }
    uint16_t read = 0;
    uint16_t code = platform::dos::kOk;
    const char* bytes = nullptr;
    if (folded || !dos.read_in_place(handle, static_cast<uint16_t>(length),
                                     &bytes, &read, &code)) {
      if (!copy) copy = std::make_unique_for_overwrite<char[]>(kSearchBlock);
      code = dos.read(handle, copy.get(), static_cast<uint16_t>(length), &read);
      bytes = copy.get();
    }
    if (read < length) {
      // The read's own code, or 0 when it merely came up short.
      set_last_error(code);
      call.return_integer(-1);
      return;
    }
    if (search_abort_key_pressed()) {
      seek_to(handle, start, platform::kSeekSet);
      call.return_integer(-3);
      return;
    }
    if (fold == 1) upper_bytes(copy.get(), static_cast<std::size_t>(length));
    if (fold == 0) lower_bytes(copy.get(), static_cast<std::size_t>(length));
    int32_t found = find_bytes(text.data(), text.size(), bytes,
                               static_cast<std::size_t>(length));
    if (found != -1) {
      position += found;
      seek_to(handle, position, platform::kSeekSet);
      call.return_integer(position);
      return;
    }
    // A text at least as long as the block cannot advance the search; it
    // ends as not found rather than reading the same block again.
    if (tell_position(handle) == size || length <= text_length) {
      seek_to(handle, start, platform::kSeekSet);
      call.return_integer(-2);
      return;
    }
    position += length - static_cast<int32_t>(text_length);
    seek_to(handle, position, platform::kSeekSet);
    rest = size - position;
    if (length > rest) length = rest;
  }
}

void NEWLINE(Call& call) {
  if (call.arg_count() >= 1) line_end = call.arg_int(1);
  call.return_integer(line_end);
}

// An argument that is not a logical switches the watch off.
void LOCATECHK(Call& call) {
  if (call.arg_count() >= 1) {
    abort_switch = call.arg_stored_logical(1) == 1 ? 1 : 0;
  }
  call.return_logical(abort_switch);
}

void LOCATEKEY(Call& call) {
  if (call.arg_count() >= 1) abort_key = call.arg_int(1);
  call.return_integer(abort_key);
}

int32_t file_size(platform::Handle handle) {
  set_last_error(0);
  int32_t position = tell_position(handle);
  if (position == -1) return -1;
  uint32_t size = 0;
  platform::current().seek(handle, 0, platform::kSeekEnd, &size);
  seek_to(handle, position, platform::kSeekSet);
  return static_cast<int32_t>(size);
}

// Where the platform serves reads in place, the file is looked at in the
// largest pieces it gives; otherwise it is read a block at a time.
TextStart look_at_text(platform::Handle handle) {
  platform::Platform& dos = platform::current();
  TextStart start;
  char copy[4096];
  char previous = 0;
  // The file's first bytes, as many as the mark has.
  std::string head;
  while (!start.bare_line_feed) {
    const char* block = nullptr;
    uint16_t done = 0;
    uint16_t code = platform::dos::kOk;
    if (!dos.read_in_place(handle, UINT16_MAX, &block, &done, &code)) {
      code = dos.read(handle, copy, sizeof copy, &done);
      block = copy;
    }
    if (code != platform::dos::kOk || done == 0) break;
    head.append(block, std::min<std::size_t>(
                           done, kByteOrderMark.size() - head.size()));
    for (const char* lf = block;
         (lf = static_cast<const char*>(std::memchr(
              lf, '\n', std::size_t(block + done - lf)))) != nullptr;
         ++lf) {
      if ((lf == block ? previous : lf[-1]) != '\r') {
        start.bare_line_feed = true;
        break;
      }
    }
    previous = block[done - 1];
  }
  start.byte_order_mark = head == kByteOrderMark;
  const int32_t text_start =
      start.byte_order_mark ? static_cast<int32_t>(kByteOrderMark.size()) : 0;
  uint32_t position = 0;
  start.position_lost = dos.seek(handle, text_start, platform::kSeekSet,
                                 &position) != platform::dos::kOk;
  return start;
}

int32_t find_bytes(const char* text, std::size_t text_length, const char* block,
                   std::size_t block_length) {
  if (text_length == 0 || block_length == 0 || text_length > block_length) {
    return -1;
  }
  const char* end = block + block_length;
  for (const char* hit = block;
       (hit = static_cast<const char*>(std::memchr(
            hit, text[0], static_cast<std::size_t>(end - hit)))) != nullptr;
       ++hit) {
    if (static_cast<std::size_t>(end - hit) < text_length) break;
    if (std::memcmp(hit, text, text_length) == 0) {
      return static_cast<int32_t>(hit - block);
    }
  }
  return -1;
}

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// The bit 0x20 of each byte of `word` that holds one of the 26 ASCII letters
// from `first` on; no other bit. A byte above 127 never counts, and no byte's
// sum below carries into the next.
uint64_t case_bits(uint64_t word, uint8_t first) {
  const uint64_t low = word & ~kHighBits;
  const uint64_t from_first = low + kEveryByte * uint8_t(0x80 - first);
  const uint64_t past_last = low + kEveryByte * uint8_t(0x80 - first - 26);
  return (from_first & ~past_last & ~word & kHighBits) >> 2;
}

// Every letter from `first` to first + 25 in the block gets (to_upper) or
// loses its case bit. Eight bytes at a time; the last eight of a block of at
// least eight go again with the bytes before them, which a second fold
// leaves as they are.
template <uint8_t first, bool to_upper>
void fold_bytes(char* block, std::size_t length) {
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<uint8_t>(block[i]);
      if (byte >= first && byte < first + 26) {
        block[i] = static_cast<char>(byte ^ 0x20);
      }
    }
    return;
  }
  const auto fold_word = [block](std::size_t at) {
    uint64_t word = 0;
    std::memcpy(&word, block + at, 8);
    const uint64_t bits = case_bits(word, first);
    word = to_upper ? word & ~bits : word | bits;
    std::memcpy(block + at, &word, 8);
  };
  for (std::size_t at = 0; at + 8 <= length; at += 8) fold_word(at);
  if (length % 8 != 0) fold_word(length - 8);
}

}  // namespace

void upper_bytes(char* block, std::size_t length) {
  fold_bytes<'a', true>(block, length);
}

void lower_bytes(char* block, std::size_t length) {
  fold_bytes<'A', false>(block, length);
}

// A waiting key is read and so consumed, whatever it is. End of input is
// never a key.
bool search_abort_key_pressed() {
  if (abort_switch != 1) return false;
  console::Keyboard& keyboard = console::keyboard();
  if (!keyboard.key_waiting()) return false;
  int key = keyboard.read_key();
  return key != console::kEndOfInput && key == abort_key;
}

bool search_abort_key_may_wait() {
  return abort_switch == 1 &&
         console::keyboard().peek_key() != console::kEndOfInput;
}

int16_t line_end_setting() { return line_end; }

void reset_line_state() {
  line_end = kInitialLineEnd;
  abort_switch = kInitialAbortSwitch;
  abort_key = kInitialAbortKey;
}

std::span<const FunctionEntry> line_functions() { return kLineFunctions; }

}  // namespace strux::extlib
