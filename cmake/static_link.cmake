# SPDX-License-Identifier: MIT
# How the strux executable is linked statically, chosen once at configure
# time: strux_static_link(<target>) adds the link options of the first way
# that links and runs here, and says which in STRUX_STATIC_LINK.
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
# So the fixed-address link is asked of the driver as an ordinary
# executable's (-no-pie, which takes crtbegin.o and --eh-frame-hdr), made
# static by the linker alone (-Wl,-static: every library from its archive,
# so no dynamic section; --no-dynamic-linker: no program interpreter, which
# lld would otherwise name for the driver), with the compiler's runtime
# from its archive too (-static-libgcc).
#
# The kernel maps the pages around a faulting one, up to 16, within its
# mapping, and gives each page of data first written a fault of its own: a
# run's code and data are read in with fewer faults when the functions it
# calls lie together, and so do the variables it touches, and when the
# headers, read-only data and code share one mapping. Where lld links, it
# lays the functions and variables of cmake/hot_symbols.txt first, each in
# its section (each function and variable is in a section of its own:
# -ffunction-sections -fdata-sections, in the top CMakeLists.txt), and puts
# read-only data in the code's mapping (--no-rosegment); else the system's
# linker keeps text, read-only data and headers in one mapping
# (-z noseparate-code).
#
# Where no fixed-address link can be had (another compiler, a link, a throw
# or a look at the program header that fails), the static PIE, with its
# relocations packed; then -static-libstdc++ -static-libgcc. What no call
# can reach is left out (--gc-sections) in each. The sanitizers need their
# shared runtime, so they get the ordinary link (the caller does not call
# this).
include(CheckCXXSourceRuns)
include(CheckLinkerFlag)

set(STRUX_HOT_SYMBOLS ${CMAKE_CURRENT_LIST_DIR}/hot_symbols.txt)

# A program that throws and catches, that finds its sorted frame-table
# index through its program header, as the unwinder does, and that has no
# program interpreter: it was linked static.
set(STRUX_STATIC_LINK_PROBE [=[
#include <link.h>
#include <stdexcept>
struct Headers {
  bool index = false;
  bool interpreter = false;
};
static int look(dl_phdr_info* info, size_t, void* seen) {
  Headers* headers = static_cast<Headers*>(seen);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_GNU_EH_FRAME) headers->index = true;
    if (info->dlpi_phdr[i].p_type == PT_INTERP) headers->interpreter = true;
  }
  return 1;
}
int main(int argc, char**) {
  Headers headers;
  dl_iterate_phdr(look, &headers);
  try {
    if (argc > 0) throw std::runtime_error("unwound");
  } catch (const std::runtime_error&) {
    return headers.index && !headers.interpreter ? 0 : 2;
  }
  return 1;
}
]=])

function(strux_fixed_address_link_options out)
  set(${out} "" PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(fixed -no-pie -static-libgcc -Wl,-static -Wl,--no-dynamic-linker
            -Wl,--gc-sections)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_LINK_OPTIONS
      ${fixed} -fuse-ld=lld -Wl,--no-rosegment
      -Wl,--symbol-ordering-file=${STRUX_HOT_SYMBOLS}
      -Wl,--no-warn-symbol-ordering)
  check_cxx_source_runs("${STRUX_STATIC_LINK_PROBE}"
                        STRUX_CAN_LINK_FIXED_ADDRESS_ORDERED)
  if(STRUX_CAN_LINK_FIXED_ADDRESS_ORDERED)
    set(${out} ${CMAKE_REQUIRED_LINK_OPTIONS} PARENT_SCOPE)
    return()
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS ${fixed} -Wl,-z,noseparate-code)
  check_cxx_source_runs("${STRUX_STATIC_LINK_PROBE}"
                        STRUX_CAN_LINK_FIXED_ADDRESS_STATIC)
  if(STRUX_CAN_LINK_FIXED_ADDRESS_STATIC)
    set(${out} ${CMAKE_REQUIRED_LINK_OPTIONS} PARENT_SCOPE)
  endif()
endfunction()

function(strux_static_link target)
  strux_fixed_address_link_options(fixed)
  if(fixed)
    if(STRUX_CAN_LINK_FIXED_ADDRESS_ORDERED)
      set(kind "fixed address, functions and data ordered")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
                   ${STRUX_HOT_SYMBOLS})
    else()
      set(kind "fixed address")
    endif()
    target_link_options(${target} PRIVATE ${fixed})
  else()
    check_linker_flag(CXX -static-pie STRUX_CAN_LINK_STATIC_PIE)
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs"
                      STRUX_CAN_PACK_RELOCATIONS)
    if(STRUX_CAN_LINK_STATIC_PIE)
      set(kind "static PIE")
      target_link_options(${target} PRIVATE -static-pie -Wl,--gc-sections)
      if(STRUX_CAN_PACK_RELOCATIONS)
        target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
      endif()
    else()
      set(kind "C++ runtime static")
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
  message(STATUS "strux is linked statically: ${kind}")
  set(STRUX_STATIC_LINK ${kind} CACHE INTERNAL "How strux is linked statically")
endfunction()
