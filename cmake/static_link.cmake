# SPDX-License-Identifier: MIT
# How the strux executable is linked statically, chosen once at configure
# time: strux_static_link(<target>) adds the link options of the first way
# that links and runs here.
#
# Most of a short run is process start-up, and a static binary needs no
# dynamic loader and no shared C++ runtime to map and relocate. Best is a
# static binary at a fixed address, which relocates nothing at start (a
# static PIE patches its own pointers first, and each page of them it
# writes is a copy-on-write page fault). But with plain -static the driver
# links the start file crtbeginT.o, whose constructor registers the
# program's frame tables with the unwinder: the unwinder then searches the
# registered tables before anything else, and the first search sorts every
# frame entry of the program, millions of instructions in each run that
# ends with a report (each unwinds to main). The start file of an ordinary
# executable, crtbegin.o, is the same code without that registration; with
# it, and with the sorted frame-table index (--eh-frame-hdr, which the
# driver leaves out of a -static link), the unwinder finds the index
# through the program header as in any other executable and searches it.
# So the fixed-address link takes the compiler's own start-file rule with
# crtbegin.o in place of crtbeginT.o (a specs file written from
# `-dumpspecs`). Text, read-only data and the headers share one mapping
# (-z noseparate-code): the kernel maps the pages around a faulting one
# only within its mapping, and a run touches the headers (the ifunc
# relocations), the start of the code and the read-only data beside it.
#
# Where that cannot be had (another compiler, a driver without the rule, a
# link or a throw that fails), the static PIE, with its relocations packed;
# then -static-libstdc++ -static-libgcc. What no call can reach is left out
# (--gc-sections) in each. The sanitizers need their shared runtime, so
# they get the ordinary link (the caller does not call this).
include(CheckCXXSourceRuns)
include(CheckLinkerFlag)

# A program that throws and catches, and that finds its sorted frame-table
# index through its program header, as the unwinder does.
set(STRUX_STATIC_LINK_PROBE [=[
#include <link.h>
#include <stdexcept>
static int index_found(dl_phdr_info* info, size_t, void* found) {
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_GNU_EH_FRAME) *static_cast<bool*>(found) = true;
  return 1;
}
int main(int argc, char**) {
  bool found = false;
  dl_iterate_phdr(index_found, &found);
  try {
    if (argc > 0) throw std::runtime_error("unwound");
  } catch (const std::runtime_error&) {
    return found ? 0 : 2;
  }
  return 1;
}
]=])

function(strux_fixed_address_link_options out)
  set(${out} "" PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpspecs
                  OUTPUT_VARIABLE specs RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0
     OR NOT specs MATCHES "\\*startfile:\n([^\n]*crtbeginT\\.o[^\n]*)\n")
    return()
  endif()
  string(REPLACE "crtbeginT.o" "crtbegin.o" startfile "${CMAKE_MATCH_1}")
  set(file ${CMAKE_BINARY_DIR}/static-startfiles.specs)
  file(WRITE ${file} "*startfile:\n${startfile}\n\n")
  set(options -static -no-pie -specs=${file} -Wl,--eh-frame-hdr
              -Wl,-z,noseparate-code -Wl,--gc-sections)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${options})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_runs("${STRUX_STATIC_LINK_PROBE}"
                        STRUX_CAN_LINK_FIXED_ADDRESS_STATIC)
  if(STRUX_CAN_LINK_FIXED_ADDRESS_STATIC)
    set(${out} ${options} PARENT_SCOPE)
  endif()
endfunction()

function(strux_static_link target)
  strux_fixed_address_link_options(fixed)
  if(fixed)
    message(STATUS "strux: static, at a fixed address, frame index searched")
    target_link_options(${target} PRIVATE ${fixed})
    return()
  endif()
  check_linker_flag(CXX -static-pie STRUX_CAN_LINK_STATIC_PIE)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs"
                    STRUX_CAN_PACK_RELOCATIONS)
  if(STRUX_CAN_LINK_STATIC_PIE)
    message(STATUS "strux: static PIE")
    target_link_options(${target} PRIVATE -static-pie -Wl,--gc-sections)
    if(STRUX_CAN_PACK_RELOCATIONS)
      target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
  else()
    message(STATUS "strux: C++ runtime linked statically")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
