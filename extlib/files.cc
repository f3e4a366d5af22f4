#include "extlib/files.h"

#include <cstdint>
#include <string>

#include "extlib/families.h"

namespace strux::extlib {

namespace {

// The search record area that is the disk transfer area while ISFILE runs,
// the caller's area saved meanwhile, and whether ours is in force.
uint8_t search_record_area[platform::kFindEntrySize];
uint8_t* saved_dta = nullptr;
bool area_in_force = false;

// Names go to DOS as the zero-terminated characters of the argument: an
// inner NUL byte ends the name.
std::string dos_name(const Call& call, int p) {
  return std::string(call.arg_text(p).data());
}

const FunctionEntry kFileFunctions[] = {
    {"FOPEN", FOPEN},   {"FCLOSE", FCLOSE}, {"FERASE", FERASE},
    {"ISFILE", ISFILE}, {"FSEEK", FSEEK},   {"FTELL", FTELL},
    {"FEOF", FEOF},
};

}  // namespace

// The mode's low 8 bits go to DOS unchanged; with one argument the file is
// opened for reading and writing in compatibility sharing mode.
void FOPEN(Call& call) {
  set_last_error(0);
  uint8_t mode = 2;
  if (call.arg_count() >= 2) mode = static_cast<uint8_t>(call.arg_int(2));
  platform::Handle handle = platform::kNoHandle;
  uint16_t code = platform::current().open(dos_name(call, 1), mode, &handle);
  if (code != platform::dos::kOk) {
    record_dos_error(code);
    handle = platform::kNoHandle;
  }
  call.return_integer(handle);
}

void FCLOSE(Call& call) {
  set_last_error(0);
  uint16_t code = platform::current().close(call.arg_int(1));
  if (code != platform::dos::kOk) record_dos_error(code);
  call.return_logical(code == platform::dos::kOk);
}

void FERASE(Call& call) {
  set_last_error(0);
  uint16_t code = platform::current().remove(dos_name(call, 1));
  if (code != platform::dos::kOk) record_dos_error(code);
  call.return_logical(code == platform::dos::kOk);
}

// Find first writes its entry into the disk transfer area, which belongs to
// the caller: ours is put in force only for the search, and a second switch
// before the switch-back never overwrites the saved address.
void ISFILE(Call& call) {
  set_last_error(0);
  platform::Platform& dos = platform::current();
  if (!area_in_force) {
    saved_dta = dos.get_dta();
    dos.set_dta(search_record_area);
    area_in_force = true;
  }
  uint16_t code = dos.find_first(dos_name(call, 1), 0);
  if (code == platform::dos::kNoMoreFiles) {
    // A name that matches nothing is "file not found", a code the library
    // chooses itself and so stores as it is.
    set_last_error(platform::dos::kFileNotFound);
  } else if (code != platform::dos::kOk) {
    record_dos_error(code);
  }
  if (area_in_force) {
    area_in_force = false;
    dos.set_dta(saved_dta);
  }
  call.return_logical(code == platform::dos::kOk);
}

void FSEEK(Call& call) {
  set_last_error(0);
  uint8_t origin = platform::kSeekSet;
  if (call.arg_count() >= 3) origin = static_cast<uint8_t>(call.arg_int(3));
  uint32_t position = 0;
  uint16_t code = platform::current().seek(call.arg_int(1), call.arg_long(2),
                                           origin, &position);
  if (code != platform::dos::kOk) {
    record_dos_error(code);
    call.return_integer(-1);
    return;
  }
  call.return_integer(static_cast<int32_t>(position));
}

void FTELL(Call& call) {
  set_last_error(0);
  call.return_integer(tell_position(call.arg_int(1)));
}

// End of file is purely a matter of position: no byte is read, so a Ctrl-Z
// does not end the file, and a position beyond the end counts as the end.
void FEOF(Call& call) {
  set_last_error(0);
  platform::Platform& dos = platform::current();
  platform::Handle handle = call.arg_int(1);
  uint32_t position = 0;
  uint16_t code = dos.seek(handle, 0, platform::kSeekCur, &position);
  if (code != platform::dos::kOk) {
    record_dos_error(code);
    call.return_logical(false);
    return;
  }
  // Once the position is known the handle is usable, so the failure of the
  // size query is not looked at: a size that did not come is no end, and the
  // next read finds the real one. A seek back that fails leaves the file
  // elsewhere, which the caller must learn from the cell.
  uint32_t size = UINT32_MAX;
  dos.seek(handle, 0, platform::kSeekEnd, &size);
  uint32_t ignored = 0;
  code = dos.seek(handle, static_cast<int32_t>(position), platform::kSeekSet,
                  &ignored);
  if (code != platform::dos::kOk) record_dos_error(code);
  call.return_logical(position >= size);
}

int32_t tell_position(platform::Handle handle) {
  set_last_error(0);
  uint32_t position = 0;
  uint16_t code =
      platform::current().seek(handle, 0, platform::kSeekCur, &position);
  if (code != platform::dos::kOk) {
    record_dos_error(code);
    return -1;
  }
  return static_cast<int32_t>(position);
}

uint16_t claim_file_name(const std::string& name) {
  platform::Platform& dos = platform::current();
  platform::Handle handle = platform::kNoHandle;
  const uint16_t code = dos.create_new(name, 0, &handle);
  if (code == platform::dos::kOk) dos.close(handle);
  return code;
}

void forget_claimed_files() { platform::forget_claimed_files(); }

bool byte_before_position(platform::Handle handle, uint8_t* byte) {
  platform::Platform& dos = platform::current();
  uint32_t at = 0;
  uint16_t done = 0;
  return dos.seek(handle, -1, platform::kSeekCur, &at) == platform::dos::kOk &&
         dos.read(handle, byte, 1, &done) == platform::dos::kOk && done == 1;
}

bool search_area_in_force() { return area_in_force; }

void reset_file_state() {
  saved_dta = nullptr;
  area_in_force = false;
  // A name an earlier run (or test case) claimed is no claim of this one's.
  forget_claimed_files();
}

std::span<const FunctionEntry> file_functions() { return kFileFunctions; }

}  // namespace strux::extlib
