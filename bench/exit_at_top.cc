// The baseline for the hand-off benchmark, preloaded into tolvi itself: once
// every library is loaded and initialised, the process exits before main.
// A second start of tolvi minus this is what the hand-off itself costs.
#include <unistd.h>

__attribute__((constructor)) static void exit_before_main() { _exit(0); }
