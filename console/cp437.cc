/*
 * Converts between screen bytes and Unicode through one 256-entry table, indexed by the byte
 * itself. The literals are packed into fixed-size entries while compiling, and every lookup at run
 * time reads that packed form. Going from byte to text is a direct index. Going from character to
 * byte has no table of its own: it decodes the glyphs one after another until one matches, so both
 * directions agree by construction.
 */
#include "console/cp437.h"

#include <array>
#include <cstddef>

namespace strux::console {
namespace {

constexpr std::string_view kGlyphText[256] = {
    " ",      "\u263A", "\u263B", "\u2665",
    "\u2666", "\u2663", "\u2660", "\u2022",  // 00
    "\u25D8", "\u25CB", "\u25D9", "\u2642",
    "\u2640", "\u266A", "\u266B", "\u263C",  // 08
    "\u25BA", "\u25C4", "\u2195", "\u203C",
    "\u00B6", "\u00A7", "\u25AC", "\u21A8",  // 10
    "\u2191", "\u2193", "\u2192", "\u2190",
    "\u221F", "\u2194", "\u25B2", "\u25BC",  // 18
    " ",      "!",      "\"",     "#",
    "$",      "%",      "&",      "'",  // 20
    "(",      ")",      "*",      "+",
    ",",      "-",      ".",      "/",  // 28
    "0",      "1",      "2",      "3",
    "4",      "5",      "6",      "7",  // 30
    "8",      "9",      ":",      ";",
    "<",      "=",      ">",      "?",  // 38
    "@",      "A",      "B",      "C",
    "D",      "E",      "F",      "G",  // 40
    "H",      "I",      "J",      "K",
    "L",      "M",      "N",      "O",  // 48
    "P",      "Q",      "R",      "S",
    "T",      "U",      "V",      "W",  // 50
    "X",      "Y",      "Z",      "[",
    "\\",     "]",      "^",      "_",  // 58
    "`",      "a",      "b",      "c",
    "d",      "e",      "f",      "g",  // 60
    "h",      "i",      "j",      "k",
    "l",      "m",      "n",      "o",  // 68
    "p",      "q",      "r",      "s",
    "t",      "u",      "v",      "w",  // 70
    "x",      "y",      "z",      "{",
    "|",      "}",      "~",      "\u2302",  // 78
    "\u00C7", "\u00FC", "\u00E9", "\u00E2",
    "\u00E4", "\u00E0", "\u00E5", "\u00E7",  // 80
    "\u00EA", "\u00EB", "\u00E8", "\u00EF",
    "\u00EE", "\u00EC", "\u00C4", "\u00C5",  // 88
    "\u00C9", "\u00E6", "\u00C6", "\u00F4",
    "\u00F6", "\u00F2", "\u00FB", "\u00F9",  // 90
    "\u00FF", "\u00D6", "\u00DC", "\u00A2",
    "\u00A3", "\u00A5", "\u20A7", "\u0192",  // 98
    "\u00E1", "\u00ED", "\u00F3", "\u00FA",
    "\u00F1", "\u00D1", "\u00AA", "\u00BA",  // A0
    "\u00BF", "\u2310", "\u00AC", "\u00BD",
    "\u00BC", "\u00A1", "\u00AB", "\u00BB",  // A8
    "\u2591", "\u2592", "\u2593", "\u2502",
    "\u2524", "\u2561", "\u2562", "\u2556",  // B0
    "\u2555", "\u2563", "\u2551", "\u2557",
    "\u255D", "\u255C", "\u255B", "\u2510",  // B8
    "\u2514", "\u2534", "\u252C", "\u251C",
    "\u2500", "\u253C", "\u255E", "\u255F",  // C0
    "\u255A", "\u2554", "\u2569", "\u2566",
    "\u2560", "\u2550", "\u256C", "\u2567",  // C8
    "\u2568", "\u2564", "\u2565", "\u2559",
    "\u2558", "\u2552", "\u2553", "\u256B",  // D0
    "\u256A", "\u2518", "\u250C", "\u2588",
    "\u2584", "\u258C", "\u2590", "\u2580",  // D8
    "\u03B1", "\u00DF", "\u0393", "\u03C0",
    "\u03A3", "\u03C3", "\u00B5", "\u03C4",  // E0
    "\u03A6", "\u0398", "\u03A9", "\u03B4",
    "\u221E", "\u03C6", "\u03B5", "\u2229",  // E8
    "\u2261", "\u00B1", "\u2265", "\u2264",
    "\u2320", "\u2321", "\u00F7", "\u2248",  // F0
    "\u00B0", "\u2219", "\u00B7", "\u221A",
    "\u207F", "\u00B2", "\u25A0", "\u00A0",  // F8
};

// A glyph's UTF-8 form, one to three bytes, held in place: the table holds
// no pointer, so a position-independent program has nothing of it to
// relocate when it starts, and no page of it is touched before a glyph is
// drawn.
struct Glyph {
  // Not zero-terminated when all three bytes are used, so read it only together with `size`.
  char bytes[3];
  uint8_t size;
};

constexpr std::array<Glyph, 256> held_in_place(
    const std::string_view (&text)[256]) {
  std::array<Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < 256; ++i) {
    // Evaluated while compiling, since the result initialises a constexpr table: a missing or too
    // long entry stops the build instead of throwing at run time.
    if (text[i].empty() || text[i].size() > 3) throw "a glyph of 1 to 3 bytes";
    for (std::size_t b = 0; b < text[i].size(); ++b) {
      glyphs[i].bytes[b] = text[i][b];
    }
    glyphs[i].size = static_cast<uint8_t>(text[i].size());
  }
  return glyphs;
}

constexpr std::array<Glyph, 256> kGlyphs = held_in_place(kGlyphText);

std::string_view glyph(uint8_t byte) {
  // The view points into the static table, so it stays valid for the whole run.
  return {kGlyphs[byte].bytes, kGlyphs[byte].size};
}

// The character a glyph's UTF-8 form (one to three bytes) encodes.
char32_t utf8_code(std::string_view glyph) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<uint8_t>(glyph[i]));
  };
  switch (glyph.size()) {
    case 1:
      return byte(0);
    case 2:
      // For example C3 A9 gives 3 << 6 | 0x29 = 0xE9.
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    default:
      // For example E2 98 BA gives 0x2000 | 0x600 | 0x3A = 0x263A.
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  }
}

}  // namespace

std::string_view cp437_utf8(uint8_t byte) { return glyph(byte); }

void append_cp437(std::string& out, std::string_view text) {
  for (char byte : text) out += cp437_utf8(static_cast<uint8_t>(byte));
}

int cp437_byte(char32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  // Byte 0 is left out because its glyph is a plain space, which has already returned as 0x20. The
  // counter is an int since a uint8_t would wrap before reaching 256.
  for (int byte = 1; byte < 256; ++byte) {
    // These glyphs are ASCII codes, returned above, so they cannot match. 0x7F is still searched:
    // its glyph is U+2302, so both that character and code 0x7F give byte 0x7F.
    if (byte >= 0x20 && byte < 0x7F) continue;
    if (utf8_code(glyph(static_cast<uint8_t>(byte))) == code) return byte;
  }
  return -1;
}

}  // namespace strux::console
