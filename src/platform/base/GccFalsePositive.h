#pragma once
// Brackets the few statements where GCC 12 reports a warning that is known to
// be wrong, so that the build stays free of warnings (CI turns them into
// errors) without turning the warning off anywhere else:
//
//     QV_GCC_FALSE_POSITIVE("-Wrestrict")  // why it is wrong here
//     name_ = "0";
//     QV_GCC_FALSE_POSITIVE_END
//
// The ones met so far:
// - -Wrestrict in std::string's inlined copy when a short literal is assigned,
//   inserted or joined with operator+ (GCC bug 105329): the two ranges are
//   distinct strings and never overlap. The optimised build reports it.
// - -Wclobbered for a variable of an inlined std algorithm in a function that
//   calls setjmp, though nothing reads that variable once the jump has come
//   back.
// Other compilers know neither warning and see nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_GCC_PRAGMA(text) _Pragma(#text)
#define QV_GCC_FALSE_POSITIVE(warning) _Pragma("GCC diagnostic push") QV_GCC_PRAGMA(GCC diagnostic ignored warning)
#define QV_GCC_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define QV_GCC_FALSE_POSITIVE(warning)
#define QV_GCC_FALSE_POSITIVE_END
#endif
