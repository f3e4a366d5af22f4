// The file functions: DOS handles opened, tested, positioned and closed one
// request at a time, with nothing buffered between calls. Each clears the
// last-error cell on entry and records a failing request's code in it.
#ifndef STRUX_EXTLIB_FILES_H_
#define STRUX_EXTLIB_FILES_H_

#include <cstdint>
#include <string>

#include "extlib/conventions.h"
#include "platform/platform.h"

namespace strux::extlib {

void FOPEN(Call& call);   // FOPEN(name [, mode]): handle or -1
void FCLOSE(Call& call);  // FCLOSE(handle): true when closed
void FERASE(Call& call);  // FERASE(name): true when deleted
void ISFILE(Call& call);  // ISFILE(name): true when an ordinary file matches
void FSEEK(Call& call);   // FSEEK(handle, offset [, origin]): position or -1
void FTELL(Call& call);   // FTELL(handle): position or -1
void FEOF(Call& call);    // FEOF(handle): true at or beyond the end

// Clears the last-error cell and gives the handle's position (one seek from
// the current position by 0), or -1 with the failure recorded.
int32_t tell_position(platform::Handle handle);

// Takes the name `name` for a file of the caller's: creates it exclusively
// (no file of that name may exist, in any case) and closes it again, empty.
// Returns 0, or the DOS code of the create (80 when the name is taken). The
// last-error cell is left as it is.
uint16_t claim_file_name(const std::string& name);

// Drops the record of the temporary names this run claimed (by
// claim_file_name, or the store's create new): their files stay whatever
// ends the process, a second signal included.
void forget_claimed_files();

// The byte just before the handle's position, read with the position left
// where it was. False when the seek back or the read fails (the position is
// then unknown); the last-error cell is left as it is.
bool byte_before_position(platform::Handle handle, uint8_t* byte);

// True while ISFILE has its own search record area in force as the disk
// transfer area; false between calls.
bool search_area_in_force();
// Back to the state at program start (no area in force, nothing saved).
void reset_file_state();

}  // namespace strux::extlib

#endif  // STRUX_EXTLIB_FILES_H_
