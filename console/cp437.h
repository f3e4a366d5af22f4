// The PC character set on a UTF-8 terminal: every screen byte shown as the
// character the PC's code page 437 draws for it.
#ifndef STRUX_CONSOLE_CP437_H_
#define STRUX_CONSOLE_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace strux::console {

// The UTF-8 form of the character the screen shows for `byte`. Control bytes
// (0x01-0x1F, 0x7F) give their glyphs and byte 0 a blank, so no screen byte
// ever reaches a terminal as a control character.
std::string_view cp437_utf8(uint8_t byte);

// Appends the UTF-8 form of every byte of `text`.
void append_cp437(std::string& out, std::string_view text);

// The byte of the PC character set for the character `code` (a key typed as
// a character): the ASCII codes, control codes included, are their own
// bytes; another character is the byte whose glyph it is. -1 when the PC
// character set has no such character.
int cp437_byte(char32_t code);

}  // namespace strux::console

#endif  // STRUX_CONSOLE_CP437_H_
