// Where the process's large static arrays lie. Such an array (the video
// segment, the long rooms of the claims' paths) is mostly never touched,
// yet among the small objects a run touches at every start each of its
// pages would stand between them, and every page those objects then spread
// over costs a page fault of its own. Where the linker has a place after
// all the other static memory (64-bit ELF: the large zeroed section,
// .lbss, follows .bss), the arrays go there; elsewhere they stay in place.
#ifndef STRUX_PLATFORM_STATIC_LAYOUT_H_
#define STRUX_PLATFORM_STATIC_LAYOUT_H_

#if defined(__ELF__) && defined(__x86_64__) && defined(__GNUC__) && \
    !defined(__clang__)
// GCC makes .lbss zeroed (no bytes in the file); clang would not.
#define STRUX_ZEROED_APART __attribute__((section(".lbss")))
#else
#define STRUX_ZEROED_APART
#endif

#endif  // STRUX_PLATFORM_STATIC_LAYOUT_H_
