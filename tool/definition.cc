// The definition line step: one line "fieldname#fieldtype#fieldlen#fielddec"
// becomes one entry of the four field lists.
#include <charconv>
#include <span>
#include <string>
#include <utility>

#include "tool/library.h"
#include "tool/strux.h"

namespace strux::tool {

namespace {

constexpr std::size_t kNameLength = 10;
constexpr std::size_t kNumberLength = 64;
// Every whole number of up to 15 digits is below 2^53.
constexpr std::size_t kExactDigits = 15;

bool is_line_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Makes entry `entry` (from 1) of a field list exist, so that no accepted
// line is ever dropped: the lists are sized from the line ends, and reading
// can accept more lines than that.
void reach_entry(const extlib::Item& list, int32_t entry) {
  extlib::Elements& elements = list.elements();
  if (elements.size() < static_cast<std::size_t>(entry)) {
    elements.resize(static_cast<std::size_t>(entry));
  }
}

extlib::Element& entry_of(const extlib::Item& list, int32_t entry) {
  return list.elements()[static_cast<std::size_t>(entry - 1)];
}

[[noreturn]] void line_error(RunState& state, const std::string& message) {
  lib::FCLOSE({state.FHDDF});
  state.ddf_open = false;
  ERROROUT(message, 1);
}

// GRABFLDNAM with the argument list of ISALPHA and ISDIGIT, one character
// of text set anew for each character tested, and their result, given: every
// name of a read loop uses the same two items.
std::string_view grab_name(std::string_view SFLDNAMEST,
                           std::span<extlib::Item, 1> CH,
                           extlib::Item& passed) {
  const std::size_t ISTRLEN = SFLDNAMEST.size();
  // Every character is tested, also those beyond the tenth, before the name
  // is cut.
  for (std::size_t index = 0; index < ISTRLEN; ++index) {
    CH[0].bytes()[0] = SFLDNAMEST[index];
    lib::ISALPHA(CH, passed);
    if (passed.truth()) continue;
    lib::ISDIGIT(CH, passed);
    if (!passed.truth() && SFLDNAMEST[index] != '_') return {};
  }
  // Every character passed and is kept as it stands: the name is the text,
  // cut to its first ten.
  return SFLDNAMEST.substr(0, kNameLength);
}

// The value of digits, a point and more digits, rounded to the nearest
// double: apart, so that the whole numbers of the line step save no
// registers for it. The digits are looked at where the text holds them;
// only here are they copied out for the conversion.
[[gnu::noinline]] double converted_number(std::string_view whole_digits,
                                          std::string_view fraction) {
  std::string digits(whole_digits.empty() ? "0" : whole_digits);
  if (!fraction.empty()) digits.append(1, '.').append(fraction);
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_line_space(c)) return false;
  }
  return true;
}

double numeric_value(std::string_view text) {
  // The text is walked once, from its first byte to its end or the 64th
  // byte after the line space: the sign, the whole digits (summed as they
  // pass), the point and the fraction's digits.
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end && is_line_space(*at)) ++at;
  if (std::size_t(end - at) > kNumberLength) end = at + kNumberLength;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  const char* const whole_start = at;
  uint64_t whole = 0;
  while (at < end && is_digit(*at)) {
    whole = whole * 10 + uint64_t(*at - '0');
    ++at;
  }
  const std::string_view whole_digits(whole_start,
                                      std::size_t(at - whole_start));
  std::string_view fraction;
  if (at < end && *at == '.') {
    const char* const fraction_start = ++at;
    while (at < end && is_digit(*at)) ++at;
    fraction =
        std::string_view(fraction_start, std::size_t(at - fraction_start));
  }
  if (whole_digits.empty() && fraction.empty()) return 0;
  // A whole number of so few digits is a double exactly: the sum of its
  // digits is the value the conversion would give.
  const double value = fraction.empty() && whole_digits.size() <= kExactDigits
                           ? static_cast<double>(whole)
                           : converted_number(whole_digits, fraction);
  return negative && value != 0 ? -value : value;
}

std::string_view GRABFLDNAM(std::string_view SFLDNAMEST) {
  extlib::Item CH[] = {text(std::string(1, '\0'))};
  extlib::Item passed;
  return grab_name(SFLDNAMEST, CH, passed);
}

std::string_view GRABFLDTYP(std::string_view CTYPE) {
  // The line step's type is one letter, looked for without a search.
  if (CTYPE.size() == 1) {
    switch (CTYPE[0]) {
      case 'C':
      case 'N':
      case 'L':
      case 'D':
      case 'M':
        return CTYPE;
      default:
        return {};
    }
  }
  if (!CTYPE.empty() &&
      std::string_view("CNLDM").find(CTYPE) != std::string_view::npos) {
    return CTYPE;
  }
  return {};
}

LineStepCalls::LineStepCalls(RunState& state)
    : pound_line_occurrence{text("#"), extlib::Item::reference(&state.SBUFFER),
                            number(1)},
      character{text(std::string(1, '\0'))} {}

void line_step(RunState& state) {
  LineStepCalls calls(state);
  line_step(state, calls);
}

void line_step(RunState& state, LineStepCalls& calls) {
  // The line's number, for the messages of a line that is refused.
  const auto n = [&state] { return std::to_string(state.line_number()); };
  // Every call of the step takes its arguments from one list: the pound
  // sign, the line (a reference to SBUFFER) and the occurrence ATNEXT looks
  // for; _UPPER takes the line alone, CHRCOUNT and ATLAST the first two. No
  // item is copied for a call.
  extlib::Item(&pound_line_occurrence)[3] = calls.pound_line_occurrence;
  pound_line_occurrence[2].become_integer(1);
  const std::span<const extlib::Item> pound_line(pound_line_occurrence, 2);
  const std::span<const extlib::Item> line(pound_line_occurrence + 1, 1);
  lib::UPPER(line, calls.upper);
  // The upper-cased line's bytes take the place of the line's; the next
  // _UPPER sets its result anew.
  if (state.SBUFFER.is_string()) {
    state.SBUFFER.bytes() = std::move(calls.upper.bytes());
  } else {
    state.SBUFFER = calls.upper;
  }
  // The parts of the line are looked at where the line holds them.
  const std::string_view buffer = state.SBUFFER.bytes();

  // The numbers the searches give share one result item.
  extlib::Item& found = calls.found;
  lib::CHRCOUNT(pound_line, found);
  const int32_t pounds = whole_of(found);
  if (pounds < 1) {
    line_error(state, "STRUX ERROR: invalid DDF format found on line " + n());
  }
  reach_entry(state.AFLDNAME, state.II);
  reach_entry(state.AFLDTYPE, state.II);
  reach_entry(state.AFLDLEN, state.II);
  reach_entry(state.AFLDDEC, state.II);

  lib::ATNEXT(pound_line_occurrence, found);
  const auto first = static_cast<std::size_t>(whole_of(found));
  const std::string_view name_text = buffer.substr(0, first - 1);
  const std::string_view name =
      grab_name(name_text, calls.character, calls.passed);
  entry_of(state.AFLDNAME, state.II).hold_text(name);
  if (name.empty()) {
    line_error(state, "STRUX ERROR: invalid field name found on line " + n() +
                          " [" + std::string(name_text) + "]");
  }

  const std::string_view type_text = buffer.substr(first, 1);
  const std::string_view type = GRABFLDTYP(type_text);
  entry_of(state.AFLDTYPE, state.II).hold_text(type);
  if (type.empty()) {
    line_error(state, "STRUX ERROR: invalid field type found on line " + n() +
                          " [" + std::string(type_text) + "]");
  }

  double length = 0;
  double decimals = 0;
  if (type == "N" || type == "C") {
    lib::ATLAST(pound_line, found);
    const auto last = static_cast<std::size_t>(whole_of(found));
    if (pounds == 3) {
      pound_line_occurrence[2].become_integer(2);
      lib::ATNEXT(pound_line_occurrence, found);
      const auto second = static_cast<std::size_t>(whole_of(found));
      length = numeric_value(buffer.substr(second, last - second - 1));
      decimals = numeric_value(buffer.substr(last));
    } else {
      length = numeric_value(buffer.substr(last));
    }
  } else if (type == "M") {
    length = 10;
  } else if (type == "D") {
    length = 8;
  } else {
    length = 1;
  }
  entry_of(state.AFLDLEN, state.II).hold_real(length);
  entry_of(state.AFLDDEC, state.II).hold_real(decimals);
}

}  // namespace strux::tool
