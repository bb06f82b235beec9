// Compiled into every test program: AddressSanitizer's defaults for the tests (ASAN_OPTIONS in the
// environment still sets any of them). A freed block waits in a quarantine before it is reused, so that a
// use after free is caught; with the default 256 MB the CPU driver's large short-lived allocations kept the
// end-to-end tests at over 6 GB of resident memory (below 1 GB without the sanitizer). A 16 MB quarantine
// still catches a block used soon after its release and keeps them under 2 GB.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
