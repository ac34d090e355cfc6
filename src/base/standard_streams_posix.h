#pragma once

namespace tolvi {

/// Opens the null device on each of descriptors 0, 1 and 2 that the process
/// was started without, so that the next descriptor it opens (a display
/// connection, an eventfd) is never taken for a standard stream; and ignores
/// SIGPIPE, so that a write to a stream whose reader has gone fails with
/// EPIPE instead of ending the shell. Call first thing in main(), before
/// reserve_standard_error() and before any other thread starts.
void prepare_standard_streams();

}  // namespace tolvi
