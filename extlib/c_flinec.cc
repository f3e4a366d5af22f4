// Module C_FLINEC. FLINECOUNT gives what its steps give: the entry position
// from FTELL; then, while FEOF is false, one FLOCATE of the line-end
// character that _NEWLINE holds and one FSEEK a byte on past the character
// found; at the end the position put back with FSEEK. The functions are
// found by name as any caller of the library would find them (once, on the
// first count), and nothing of a count is kept between calls.
//
// Where the platform keeps the file's bytes and serves reads in place, the
// searches are not made one by one: the line ends are counted in the kept
// bytes, a piece of up to 64 KiB at a time, and the searches' tests for the
// search-abort key are made as the searches would make them, one after each
// block a search would read. Anything the kept bytes cannot answer as the
// searches would (a read that fails or comes up short, a size that cannot be
// had) is left to the steps themselves, from the start of the search that
// would have met it.
#include "extlib/c_flinec.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extlib/families.h"
#include "extlib/lines.h"
#include "platform/platform.h"

namespace strux::extlib {

namespace {

const FunctionEntry kFlinecFunctions[] = {
    {"FLINECOUNT", FLINECOUNT},
};

// The functions a count is built from. A count runs them once per line, so
// their names are looked up only once.
namespace by_name {
const NamedFunction FTELL{"FTELL"};
const NamedFunction FEOF{"FEOF"};
const NamedFunction NEWLINE{"_NEWLINE"};
const NamedFunction FLOCATE{"FLOCATE"};
const NamedFunction FSEEK{"FSEEK"};
}  // namespace by_name

// A search for one character reads blocks of up to kSearchBlock bytes, each
// starting one byte before the end of the one before, and tests for the
// search-abort key after each block it reads.
constexpr int64_t kBlockStep = kSearchBlock - 1;

// The blocks, and so the key tests, of a search that finds its character
// `distance` bytes after the position it starts from.
int64_t blocks_to_find(int64_t distance) {
  return distance == 0 ? 1 : 1 + (distance - 1) / kBlockStep;
}

// The blocks of a search that finds nothing in the `rest` (at least 1)
// bytes from its start to the end of the file.
int64_t blocks_to_end(int64_t rest) {
  if (rest <= kSearchBlock) return 1;
  return 1 + (rest - kSearchBlock + kBlockStep - 1) / kBlockStep;
}

// The most a read in place may ask for.
constexpr uint16_t kPiece = UINT16_MAX;

// What the count over the kept bytes came to.
struct KeptCount {
  int32_t count = 0;
  // The end of the file was reached or the search-abort key came: the count
  // is complete. Otherwise the steps go on from `resume`, the start of the
  // search that the kept bytes could not answer.
  bool complete = false;
  int64_t resume = 0;
};

// The line ends from the entry position (which FTELL gave) to the end of
// the file, counted in the bytes the platform keeps for the handle.
//
// A line is counted once every block its search would read has been read:
// a read that fails or comes up short then fails the search that reaches
// it, as it would fail the steps, and the steps take over from there.
//
// The key tests of a piece are first only counted. A key that waits stays
// waiting until it is read, so when the keyboard tells of none once the
// piece is counted, every one of its tests would have found none, and they
// are not made. When a key waits, the piece is counted again, making its
// tests, so that the key is met at the very test of the very search that
// would have met it.
class KeptCounter {
 public:
  KeptCounter(platform::Handle handle, int32_t entry, char line_end)
      : dos_(platform::current()),
        handle_(handle),
        line_end_(line_end),
        start_(entry) {}

  // False, with nothing done, when the platform serves no read of the
  // handle in place.
  bool count(KeptCount* result) {
    const char* none = nullptr;
    uint16_t done = 0;
    uint16_t code = platform::dos::kOk;
    if (!dos_.read_in_place(handle_, 0, &none, &done, &code)) return false;
    size_ = file_size(handle_);
    // A file of 2 GiB or more, whose positions do not fit the searches'
    // signed numbers, is left to the steps as well.
    const bool counted = code == platform::dos::kOk && start_ >= 0 &&
                         size_ >= 0 && count_pieces();
    result->count = static_cast<int32_t>(lines_);
    result->complete = counted;
    result->resume = start_;
    return true;
  }

 private:
  enum class PieceEnd { kCountComplete, kNextPiece };

  // The piece from `from` to the end of the file or kPiece bytes on: false
  // when the read fails or comes up short.
  bool read_from(int64_t from) {
    const int64_t wanted = std::clamp<int64_t>(size_ - from, 0, kPiece);
    uint32_t ignored = 0;
    uint16_t code = dos_.seek(handle_, static_cast<int32_t>(from),
                              platform::kSeekSet, &ignored);
    uint16_t done = 0;
    if (code != platform::dos::kOk ||
        !dos_.read_in_place(handle_, static_cast<uint16_t>(wanted), &piece_,
                            &done, &code) ||
        code != platform::dos::kOk || done < wanted) {
      return false;
    }
    base_ = from;
    end_ = from + wanted;
    return true;
  }

  // True when the count is complete, false when the steps must go on from
  // start_.
  bool count_pieces() {
    int64_t from = start_;
    for (;;) {
      if (start_ >= size_) return true;
      if (!read_from(from)) return false;
      const int64_t start = start_;
      const int64_t look_from = look_from_;
      const int64_t lines = lines_;
      testing_ = false;
      tests_due_ = 0;
      PieceEnd end = count_piece();
      if (tests_due_ > 0 && search_abort_key_may_wait()) {
        start_ = start;
        look_from_ = look_from;
        lines_ = lines;
        testing_ = true;
        end = count_piece();
      }
      if (end == PieceEnd::kCountComplete) return true;
      from = next_piece_;
    }
  }

  const char* at(int64_t position) const { return piece_ + (position - base_); }

  // The key tests of `searches` searches of `tests_each` blocks each: how
  // many of the searches the search-abort key left whole (all of them when
  // it did not come).
  int64_t searches_left_whole(int64_t searches, int64_t tests_each) {
    if (!testing_) {
      tests_due_ += searches * tests_each;
      return searches;
    }
    for (int64_t i = 0; i < searches; ++i) {
      for (int64_t j = 0; j < tests_each; ++j) {
        if (search_abort_key_pressed()) return i;
      }
    }
    return searches;
  }

  PieceEnd next_piece_from(int64_t from) {
    next_piece_ = from;
    return PieceEnd::kNextPiece;
  }

  // The searches that the piece answers, line by line. The searches whose
  // line ends lie in the first block of the search from start_ each find
  // their line end in their own first block: one key test each. A search
  // that finds none there goes on to the next line end, wherever it lies.
  PieceEnd count_piece() {
    const bool at_end = end_ == size_;
    for (;;) {
      if (start_ >= size_) return PieceEnd::kCountComplete;
      if (start_ >= base_ && look_from_ == start_) {
        // Searches that start before `first_blocks` read their first block
        // within the piece.
        const int64_t first_blocks = at_end ? size_ : end_ - kSearchBlock + 1;
        if (start_ >= first_blocks) return next_piece_from(start_);
        const int64_t block_end = std::min(start_ + kSearchBlock, end_);
        const int64_t counted_to = std::min(block_end, first_blocks);
        const int64_t found = std::count(at(start_), at(counted_to), line_end_);
        if (found > 0) {
          const int64_t whole = searches_left_whole(found, 1);
          lines_ += whole;
          if (whole < found) return PieceEnd::kCountComplete;
          const char* last = at(counted_to) - 1;
          while (*last != line_end_) --last;
          start_ = base_ + (last - piece_) + 1;
          look_from_ = start_;
          continue;
        }
        if (counted_to < block_end) return next_piece_from(start_);
        if (block_end == size_) {
          searches_left_whole(1, 1);
          return PieceEnd::kCountComplete;
        }
        look_from_ = block_end;
      }
      const void* hit =
          std::memchr(at(look_from_), line_end_,
                      static_cast<std::size_t>(end_ - look_from_));
      if (hit != nullptr) {
        const int64_t line_end =
            base_ + (static_cast<const char*>(hit) - piece_);
        const int64_t blocks = blocks_to_find(line_end - start_);
        const int64_t last_block_end =
            std::min(start_ + (blocks - 1) * kBlockStep + kSearchBlock, size_);
        if (last_block_end > end_) {
          // The search's last block runs past the piece.
          look_from_ = line_end;
          return next_piece_from(line_end);
        }
        if (searches_left_whole(1, blocks) == 0) {
          return PieceEnd::kCountComplete;
        }
        ++lines_;
        start_ = line_end + 1;
        look_from_ = start_;
        continue;
      }
      if (at_end) {
        searches_left_whole(1, blocks_to_end(size_ - start_));
        return PieceEnd::kCountComplete;
      }
      look_from_ = end_;
      return next_piece_from(end_);
    }
  }

  platform::Platform& dos_;
  const platform::Handle handle_;
  const char line_end_;
  int64_t size_ = 0;
  // Where the next search starts, and where to look on for its line end
  // when its first block held none.
  int64_t start_;
  int64_t look_from_ = start_;
  int64_t lines_ = 0;
  // The piece, bytes [base_, end_) of the file, and where the next starts.
  const char* piece_ = nullptr;
  int64_t base_ = 0;
  int64_t end_ = 0;
  int64_t next_piece_ = 0;
  // Whether the key tests are made, and how many were only counted.
  bool testing_ = false;
  int64_t tests_due_ = 0;
};

}  // namespace

// Each search starts where the last line end was found, one byte on, so a
// line longer than a search block is simply searched over several blocks.
// The closing FSEEK puts the position back and, by succeeding, leaves the
// last-error cell at 0 after a search that was stopped or failed.
void FLINECOUNT(Call& call) {
  const Item handle_only[] = {Item::integer(call.arg_int(1))};
  int32_t count = 0;
  const int32_t entry_position = by_name::FTELL(handle_only).whole();
  if (entry_position == -1) {
    call.return_integer(count);
    return;
  }
  // The search text is set anew from _NEWLINE for every search; nothing a
  // count does can change the setting meanwhile.
  Item search[] = {handle_only[0], Item::text(std::string(1, '\0'))};
  search[1].bytes()[0] = static_cast<char>(by_name::NEWLINE({}).whole());
  KeptCount kept;
  KeptCounter counter(static_cast<platform::Handle>(handle_only[0].whole()),
                      entry_position, search[1].bytes()[0]);
  if (counter.count(&kept)) {
    count = kept.count;
    if (!kept.complete) {
      by_name::FSEEK({handle_only[0], Item::integer(int32_t(kept.resume))});
    }
  }
  const Item step_on[] = {handle_only[0], Item::integer(1), Item::integer(1)};
  while (!kept.complete && !by_name::FEOF(handle_only).truth()) {
    const int32_t line_end = by_name::NEWLINE({}).whole();
    search[1].bytes()[0] = static_cast<char>(line_end);
    const int32_t found = by_name::FLOCATE(search).whole();
    if (found <= -1) break;
    ++count;
    by_name::FSEEK(step_on);
  }
  const Item back[] = {handle_only[0], Item::integer(entry_position)};
  by_name::FSEEK(back);
  call.return_integer(count);
}

std::span<const FunctionEntry> flinec_functions() { return kFlinecFunctions; }

}  // namespace strux::extlib
