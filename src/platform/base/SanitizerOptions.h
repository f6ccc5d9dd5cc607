#pragma once
// Options every program of the sanitizer build gives its leak check (through
// its __lsan_default_options), so that the check at exit ends the same way in
// the application, its tools and the tests.
//
// intercept_tls_get_addr=0: the leak check does not look for the dynamic
// thread-local blocks of libraries loaded at run time (the GL driver's
// compiler library keeps one in every thread that compiles a shader). This
// C library allocates those blocks with malloc, and the sanitizer runtime
// can only guess where such a block begins and how long it is: for most
// blocks its guess is "unknown length", which it skips, but a block that
// starts 16 bytes past a page boundary is taken for an older C library's
// block with a header before it, and the allocator's own bookkeeping there
// is read as its start and length. The leak check then walks that made-up
// range as the process ends and its tracer crashes ("Tracer caught signal
// 11"), failing a run that leaked nothing. Without the guess no block is
// walked, which is what the guess yields for every other block anyway, and
// memory held only from such a block is reported rather than hidden.
#define QV_LSAN_THREAD_LOCAL_OPTIONS "intercept_tls_get_addr=0"
