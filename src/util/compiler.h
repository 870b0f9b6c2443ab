// The few things we ask of the compiler beyond the standard.
#pragma once

// Checks a printf-style function's arguments. On MinGW plain "printf" means the old Microsoft one.
#ifdef __clang__
#define VG_PRINTF(text, first) __attribute__((format(printf, text, first)))
#else
#define VG_PRINTF(text, first) __attribute__((format(gnu_printf, text, first)))
#endif

// Inlines everything that a hot function calls. Not under the sanitizers, whose checks make such a
// function take many minutes to compile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VG_FLATTEN
#else
#define VG_FLATTEN [[gnu::flatten]]
#endif

// Inlined however large the caller has grown.
#define VG_INLINE [[gnu::always_inline]] inline
