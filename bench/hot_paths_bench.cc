// The paths a run spends its time on, over the in-memory platform (one count
// aside) so that the figures are the library's and the store's own cost and
// not the disk's:
//
//   FREADLINE  every line of a 4,096-line definition, one call per line
//   FLINECOUNT the same definition counted once, and counted once more in
//              a real file whose bytes the POSIX platform keeps
//   generation a whole run (STRUX) of a 2,000-field definition, from the
//              name to the finished table, with the memory requests it makes
//              per field
//   call       one library call by name, as the line step makes some 25 per
//              line (ISALPHA of one character, _UPPER of a line)
//   field lists the four entries of 2,000 lines filled as the line step
//              fills them and read back as generation reads them
//   records    the structure table's records of 16, 500 and 2,000 fields
//              written one by one through the POSIX platform into a real
//              file, which gathers them: made, written, closed and erased
//   name look-ups
//              a definition found in another case by find first and by
//              open, and a temporary claimed and removed, through the POSIX
//              platform in a real working directory of a few names
//   line step  the line step on each line of a 2,000-line definition
//   read calls the calls by name the read loop makes for each line of it
//              (FEOF, FERROR, the status message, FREADLINE)
//   replaces   the blank record and the four replaces of each of 2,000
//              fields, in a structure table
//   table from structure
//              the new table made from a structure table of 2,000 fields
//              and closed under its name
//   screen     the plain form's end of a run: the 25 rows of the screen a
//              run that succeeds leaves (two of them written), as lines
//
// The name look-ups, the last five passes, and a whole run
// (strux::tool::STRUX), are functions of their own, so that
// bench/instructions.sh counts their instructions per line or field with
// callgrind.
//
// Each definition comes with CR LF and with LF line ends (the tool switches
// the line-end setting to LF for the latter, and so does the bench).
//
//   cmake -S . -B build-bench -G Ninja -DSTRUX_BENCH=ON
//   cmake --build build-bench --target strux_bench &&
//   build-bench/bench/strux_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "console/screen_rows.h"
#include "console/scripted_keyboard.h"
#include "console/terminal_renderer.h"
#include "extlib/conventions.h"
#include "extlib/item.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "tablestore/tablestore.h"
#include "tests/support/temp_directory.h"
#include "tool/library.h"
#include "tool/run.h"
#include "tool/strux.h"

// Every memory request of the process, counted, so that a benchmark can
// say how many it makes per item.
namespace {
std::size_t memory_requests = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++memory_requests;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// The compiler sees free() given what a new-expression returned; these are
// the replaced operators, so malloc's block goes back to free().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using strux::extlib::Item;
namespace extlib = strux::extlib;
namespace platform = strux::platform;

enum LineEnds : int64_t { kCrLf = 0, kLf = 1 };

// n definition lines of the kinds a real definition mixes, with the line
// ends asked for.
std::string definition(int lines, LineEnds ends) {
  static const char* const kKinds[] = {"#c#%d", "#n#12#2", "#d", "#l", "#m"};
  std::string text;
  char line[64];
  for (int i = 1; i <= lines; ++i) {
    char kind[16];
    std::snprintf(kind, sizeof kind, kKinds[i % 5], 10 + i % 40);
    std::snprintf(line, sizeof line, "field%05d%s", i, kind);
    text += line;
    text += ends == kCrLf ? "\r\n" : "\n";
  }
  return text;
}

// The library, store and console as a run starts them, over an in-memory
// platform holding one definition file, with no key ever waiting; the real
// seams are put back at the end.
class Run {
 public:
  Run(const std::string& name, const std::string& contents) {
    memory_.write_file(name, contents);
    platform::set_current(&memory_);
    strux::console::set_keyboard(&keyboard_);
    strux::tool::reset_program_state();
  }
  ~Run() {
    strux::tool::reset_program_state();
    strux::console::set_keyboard(nullptr);
    platform::set_current(nullptr);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  platform::MemoryPlatform& memory() { return memory_; }

 private:
  platform::MemoryPlatform memory_;
  strux::console::ScriptedKeyboard keyboard_;
};

// What a run that ended early left on the screen: the store's report row
// and the status line.
std::string screen_outcome() {
  const strux::console::ConsoleState& screen = strux::console::state();
  const auto text = strux::console::system_screen_text();
  return strux::console::plain_line(strux::console::row_cells(screen, 0),
                                    text) +
         " / " +
         strux::console::plain_line(strux::console::row_cells(screen, 24),
                                    text);
}

Item open_for_reading(const std::string& name) {
  return extlib::call("FOPEN", {Item::text(name)});
}

// The run's definition opened for reading, with the line end that its
// line ends need.
Item open_definition(LineEnds ends) {
  if (ends == kLf) extlib::call("_NEWLINE", {Item::integer(10)});
  return open_for_reading("BENCH.DDF");
}

void BM_FREADLINE(benchmark::State& state) {
  const auto ends = static_cast<LineEnds>(state.range(0));
  Run run("BENCH.DDF", definition(4096, ends));
  const Item handle = open_definition(ends);
  int64_t lines = 0;
  for (auto _ : state) {
    extlib::call("FSEEK", {handle, Item::integer(0)});
    while (!extlib::call("FEOF", {handle}).truth()) {
      Item line = extlib::call("FREADLINE", {handle});
      benchmark::DoNotOptimize(line.bytes().data());
      ++lines;
    }
  }
  extlib::call("FCLOSE", {handle});
  state.SetItemsProcessed(lines);
  state.SetLabel(ends == kCrLf ? "CR LF" : "LF");
}
BENCHMARK(BM_FREADLINE)->Arg(kCrLf)->Arg(kLf);

void BM_FLINECOUNT(benchmark::State& state) {
  const auto ends = static_cast<LineEnds>(state.range(0));
  Run run("BENCH.DDF", definition(4096, ends));
  const Item handle = open_definition(ends);
  int32_t count = 0;
  for (auto _ : state) {
    count = extlib::call("FLINECOUNT", {handle}).whole();
    benchmark::DoNotOptimize(count);
  }
  extlib::call("FCLOSE", {handle});
  if (count != 4096) state.SkipWithError("FLINECOUNT did not count 4,096");
  state.SetItemsProcessed(state.iterations() * 4096);
  state.SetLabel(ends == kCrLf ? "CR LF" : "LF");
}
BENCHMARK(BM_FLINECOUNT)->Arg(kCrLf)->Arg(kLf);

// The same count over a real file, whose bytes the platform keeps and reads
// in place: the line ends are counted in them, not searched for one by one.
void BM_FLINECOUNT_KeptBytes(benchmark::State& state) {
  const auto ends = static_cast<LineEnds>(state.range(0));
  strux::test_support::TempDirectory dir("strux-bench");
  const std::string name = dir.write("BENCH.DDF", definition(4096, ends));
  strux::console::ScriptedKeyboard keyboard;
  strux::console::set_keyboard(&keyboard);
  strux::tool::reset_program_state();
  if (ends == kLf) extlib::call("_NEWLINE", {Item::integer(10)});
  const Item handle = open_for_reading(name);
  int32_t count = 0;
  for (auto _ : state) {
    count = extlib::call("FLINECOUNT", {handle}).whole();
    benchmark::DoNotOptimize(count);
  }
  extlib::call("FCLOSE", {handle});
  strux::tool::reset_program_state();
  strux::console::set_keyboard(nullptr);
  if (count != 4096) state.SkipWithError("FLINECOUNT did not count 4,096");
  state.SetItemsProcessed(state.iterations() * 4096);
  state.SetLabel(ends == kCrLf ? "CR LF, real file" : "LF, real file");
}
BENCHMARK(BM_FLINECOUNT_KeptBytes)->Arg(kCrLf)->Arg(kLf);

// One whole run per iteration: the same definition, the table replaced each
// time, as a script that remakes a table does.
void BM_Generation(benchmark::State& state) {
  const auto ends = static_cast<LineEnds>(state.range(0));
  const int fields = static_cast<int>(state.range(1));
  Run run("BENCH.DDF", definition(fields, ends));
  const std::size_t requests_before = memory_requests;
  for (auto _ : state) {
    strux::tool::RunState run_state;
    try {
      strux::tool::STRUX(run_state, {"bench"});
    } catch (const strux::console::RunEnd& end) {
      state.SkipWithError(("the run ended with exit code " +
                           std::to_string(end.exit_code) + ": " +
                           screen_outcome())
                              .c_str());
      break;
    }
    strux::tablestore::close_all();
  }
  const auto table = run.memory().file_contents("BENCH.DBF");
  const std::size_t expected = 32u * static_cast<unsigned>(fields) + 35u;
  if (!table || table->size() != expected) {
    state.SkipWithError("BENCH.DBF is not the expected table");
  }
  state.SetItemsProcessed(state.iterations() * fields);
  state.counters["memory requests per field"] =
      static_cast<double>(memory_requests - requests_before) /
      static_cast<double>(state.iterations() * static_cast<uint64_t>(fields));
  state.SetLabel(ends == kCrLf ? "CR LF" : "LF");
}
BENCHMARK(BM_Generation)
    ->Args({kCrLf, 2000})
    ->Args({kLf, 2000})
    ->Unit(benchmark::kMillisecond);

// One call by name with its argument list made once, as the line step
// makes its calls; the memory requests per call are counted too.
void BM_CallByName(benchmark::State& state) {
  const bool upper = state.range(0) != 0;
  Run run("BENCH.DDF", "");
  static const extlib::NamedFunction kIsAlpha{"ISALPHA"};
  static const extlib::NamedFunction kUpper{"_UPPER"};
  const Item arguments[] = {
      Item::text(upper ? "field00001#n#12#2" : std::string(1, 'f'))};
  const std::size_t requests_before = memory_requests;
  for (auto _ : state) {
    Item result = upper ? kUpper(arguments) : kIsAlpha(arguments);
    benchmark::DoNotOptimize(result);
  }
  state.counters["memory requests per call"] =
      static_cast<double>(memory_requests - requests_before) /
      static_cast<double>(state.iterations());
  state.SetLabel(upper ? "_UPPER of a line" : "ISALPHA of a character");
}
BENCHMARK(BM_CallByName)->Arg(0)->Arg(1);

// The field lists of a 2,000-line definition made, filled entry by entry
// with the items the line step gives them (a name, a type letter, a length
// and decimals) and read back as generation reads them: the lists' own cost
// per line, and the bytes they take per line. One pass is a function of its
// own, so that callgrind can count it alone
// (--toggle-collect='*fill_and_read_field_lists*').
[[gnu::noinline]] double fill_and_read_field_lists(
    const std::vector<std::string>& names) {
  Item lists[] = {Item::array(names.size()), Item::array(names.size()),
                  Item::array(names.size()), Item::array(names.size())};
  for (std::size_t at = 0; at < names.size(); ++at) {
    lists[0].elements()[at] = Item::text(names[at]);
    lists[1].elements()[at] = Item::text(at % 2 ? "N" : "C");
    lists[2].elements()[at] = Item::real(at % 2 ? 12 : 10 + at % 40);
    lists[3].elements()[at] = Item::real(at % 2 ? 2 : 0);
  }
  double sum = 0;
  for (std::size_t at = 0; at < names.size(); ++at) {
    sum += static_cast<double>(lists[0].elements()[at].bytes().size() +
                               lists[1].elements()[at].bytes().size()) +
           lists[2].elements()[at].number() + lists[3].elements()[at].number();
  }
  return sum;
}

void BM_FieldLists(benchmark::State& state) {
  constexpr int kLines = 2000;
  std::vector<std::string> names;
  for (int i = 1; i <= kLines; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FIELD%05d", i);
    names.emplace_back(name);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(fill_and_read_field_lists(names));
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["list bytes per line"] =
      static_cast<double>(4 * sizeof(extlib::Element));
}
BENCHMARK(BM_FieldLists);
// The records of a structure table, 18 bytes each after its 162-byte
// header, written one by one as the store writes them, through the POSIX
// platform into a real file: its cost per record, the system calls
// included, from the create to the erase.
void BM_RecordWrites(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  strux::test_support::TempDirectory dir("strux-bench");
  const std::string name = dir.path("RECORDS.DBF");
  platform::Platform& dos = platform::current();
  const std::string header(162, 'h');
  const std::string record(18, 'r');
  for (auto _ : state) {
    platform::Handle handle = platform::kNoHandle;
    uint16_t done = 0;
    bool whole =
        dos.create(name, 0, &handle) == platform::dos::kOk &&
        dos.write(handle, header.data(), 162, &done) == platform::dos::kOk;
    for (int i = 0; i < records && whole; ++i) {
      whole =
          dos.write(handle, record.data(), 18, &done) == platform::dos::kOk &&
          done == 18;
    }
    whole = dos.close(handle) == platform::dos::kOk && whole;
    whole = dos.remove(name) == platform::dos::kOk && whole;
    if (!whole) {
      state.SkipWithError("a record was not written whole");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_RecordWrites)->Arg(16)->Arg(500)->Arg(2000);

// The name look-ups of a run, through the POSIX platform in a real
// directory of a few names, the working directory as a run's is: the
// definition found in another case by find first and by open, and a
// temporary claimed by create new (its other spellings looked for in the
// directory) and removed again; three readings of the directory a pass.
bool look_up_names(platform::Platform& dos) {
  constexpr uint16_t kOk = platform::dos::kOk;
  platform::Handle handle = platform::kNoHandle;
  bool whole = dos.find_first("BENCH.DDF", 0) == kOk;
  whole = dos.open("BENCH.DDF", 0, &handle) == kOk && whole;
  whole = dos.close(handle) == kOk && whole;
  whole = dos.create_new("~BENCH.TMP", 0, &handle) == kOk && whole;
  whole = dos.close(handle) == kOk && whole;
  return dos.remove("~BENCH.TMP") == kOk && whole;
}

[[gnu::noinline]] bool name_lookups_pass(platform::Platform& dos) {
  return look_up_names(dos);
}

void BM_NameLookups(benchmark::State& state) {
  strux::test_support::CurrentTempDirectory dir("strux-bench");
  dir.write("bench.ddf", "F1#c#10\n");
  dir.write("BENCH.DBF", "");
  platform::Platform& dos = platform::current();
  uint8_t area[platform::kFindEntrySize];
  dos.set_dta(area);
  // Once before the passes, so that they count what every run's look-ups
  // cost and not what the process does once (the time zone read, the file
  // system asked, the library's symbols bound).
  if (!look_up_names(dos)) state.SkipWithError("a name was not found");
  for (auto _ : state) {
    if (!name_lookups_pass(dos)) {
      state.SkipWithError("a name was not found or not claimed");
      break;
    }
  }
  dos.set_dta(nullptr);
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_NameLookups);

// The 2,000 lines the per-line passes take, each as the read loop gives it
// to the line step: without its line end.
constexpr int kPassLines = 2000;

std::vector<std::string> definition_lines() {
  const std::string text = definition(kPassLines, kLf);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The line step on every line, into lists of the size the line count gives.
[[gnu::noinline]] void line_step_pass(const std::vector<std::string>& lines) {
  strux::tool::RunState state;
  for (Item* list :
       {&state.AFLDNAME, &state.AFLDTYPE, &state.AFLDLEN, &state.AFLDDEC}) {
    *list = Item::array(lines.size());
  }
  // The calls' items serve every line, as in the read loop.
  strux::tool::LineStepCalls calls(state);
  for (const std::string& line : lines) {
    state.SBUFFER = Item::text(line);
    strux::tool::line_step(state, calls);
    ++state.II;
  }
  benchmark::DoNotOptimize(state.AFLDNAME.elements().size());
}

void BM_LineStep(benchmark::State& state) {
  Run run("BENCH.DDF", "");
  const std::vector<std::string> lines = definition_lines();
  for (auto _ : state) line_step_pass(lines);
  state.SetItemsProcessed(state.iterations() * kPassLines);
}
BENCHMARK(BM_LineStep);

// The calls by name the read loop makes for each line of the open
// definition `handle`, from its start: FEOF, FERROR after it, the status
// message, FREADLINE and FERROR after that.
[[gnu::noinline]] int read_calls_pass(const Item& handle) {
  namespace lib = strux::tool::lib;
  const std::span<const Item> file(&handle, 1);
  extlib::call("FSEEK", {handle, Item::integer(0)});
  // The results each call sets anew and the status line, as the read loop
  // keeps them.
  Item at_end;
  Item error;
  Item line;
  strux::tool::StatusLine status("Processing line: ");
  int lines = 0;
  for (;;) {
    lib::FEOF(file, at_end);
    lib::FERROR({}, error);
    if (at_end.truth() || error.whole() != 0) break;
    status.message().replace(17, std::string::npos, std::to_string(++lines));
    status.show();
    lib::FREADLINE(file, line);
    lib::FERROR({}, error);
    if (error.whole() != 0) break;
    benchmark::DoNotOptimize(line.bytes().data());
  }
  return lines;
}

void BM_ReadCalls(benchmark::State& state) {
  Run run("BENCH.DDF", definition(kPassLines, kLf));
  extlib::call("_NEWLINE", {Item::integer(10)});
  const Item handle = open_for_reading("BENCH.DDF");
  int lines = 0;
  for (auto _ : state) lines = read_calls_pass(handle);
  extlib::call("FCLOSE", {handle});
  if (lines != kPassLines) state.SkipWithError("not every line was read");
  state.SetItemsProcessed(state.iterations() * kPassLines);
}
BENCHMARK(BM_ReadCalls);

// A blank record and its four fields replaced, for each of 2,000 fields, in
// a structure table made for the pass, then closed.
[[gnu::noinline]] void replace_pass() {
  namespace store = strux::tablestore;
  const store::Where where{"BENCH", 150};
  store::create_structure_table("BENCH.DBF", where);
  for (int field = 1; field <= kPassLines; ++field) {
    store::append_blank(where);
    store::replace_field("FIELD_NAME", field % 2 ? "FIELD00001" : "F2", where);
    store::replace_field("FIELD_TYPE", field % 2 ? "C" : "N", where);
    store::replace_field("FIELD_LEN", field % 2 ? 10 + field % 40 : 12, where);
    store::replace_field("FIELD_DEC", field % 2 ? 0 : 2, where);
  }
  store::close_table(where);
}

void BM_Replaces(benchmark::State& state) {
  Run run("BENCH.DDF", "");
  for (auto _ : state) replace_pass();
  state.SetItemsProcessed(state.iterations() * kPassLines);
}
BENCHMARK(BM_Replaces);

// The plain form's end of a run: the screen a run that succeeds leaves (its
// title on row 0, its last status on row 24) as the lines that follow the
// console lines.
[[gnu::noinline]] std::size_t screen_at_the_end_pass() {
  return strux::console::plain_rows(strux::console::state(),
                                    strux::console::system_screen_text())
      .size();
}

void BM_ScreenAtTheEnd(benchmark::State& state) {
  Run run("BENCH.DDF", "");
  strux::console::put_text(
      0, 0,
      "STRUX 1.0  dBASE III table generator  -  definition file to "
      "empty table");
  strux::console::put_text(24, 0, "STRUX finished, BENCH.DBF created.");
  std::size_t bytes = 0;
  for (auto _ : state) bytes = screen_at_the_end_pass();
  if (bytes == 0) state.SkipWithError("no row drawn");
  state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(BM_ScreenAtTheEnd);

// The new table made from a structure table of 2,000 fields (made once,
// as the generation makes it: a name, a type, a length and decimals a
// record), and closed under its name, which a table of the pass before
// holds: the structure table read, its fields checked, the header and
// descriptors written, the temporary placed.
[[gnu::noinline]] void table_from_structure_pass() {
  namespace store = strux::tablestore;
  const store::Where where{"BENCH", 158};
  store::create_table_from("BENCH.DBF", "BENCH1.DBF", where);
  store::close_table(where);
}

void BM_TableFromStructure(benchmark::State& state) {
  namespace store = strux::tablestore;
  Run run("BENCH.DDF", "");
  const store::Where where{"BENCH", 150};
  store::create_structure_table("BENCH1.DBF", where);
  for (int field = 1; field <= kPassLines; ++field) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d", field);
    store::append_blank(where);
    store::replace_field("FIELD_NAME", name, where);
    store::replace_field("FIELD_TYPE", field % 2 ? "C" : "N", where);
    store::replace_field("FIELD_LEN", field % 2 ? 10 + field % 40 : 12, where);
    store::replace_field("FIELD_DEC", field % 2 ? 0 : 2, where);
  }
  store::close_table(where);
  for (auto _ : state) table_from_structure_pass();
  const auto table = run.memory().file_contents("BENCH.DBF");
  if (!table || table->size() != 32u * kPassLines + 35u) {
    state.SkipWithError("BENCH.DBF is not the expected table");
  }
  state.SetItemsProcessed(state.iterations() * kPassLines);
}
BENCHMARK(BM_TableFromStructure);

}  // namespace

BENCHMARK_MAIN();
