// Options every program of the AddressSanitizer tree starts with, whatever environment it is
// given: the tests start tools and stand-ins with environments of their own (the dial tool's,
// pppd's), which carry no ASAN_OPTIONS. An ASAN_OPTIONS in the environment is read after these.
//
// intercept_tls_get_addr=0: LeakSanitizer (clang 14) records each dynamic TLS block that
// __tls_get_addr hands out and takes its bounds from a glibc 2.19 header it assumes whenever the
// block starts 16 bytes into a page. glibc 2.36 keeps no such header there, so a block placed so
// by chance gives the leak check a garbage range, and its tracer dies of SIGSEGV at the exit
// ("Tracer caught signal 11") after the program has done its work: on some machines and not
// others, depending on where the allocator put the block. Without the interception nothing is
// lost: glibc allocates those blocks from the dynamic linker, and LeakSanitizer counts what the
// linker allocates as reachable and scans it.
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "intercept_tls_get_addr=0";
}
