// tolvi: a desktop shell around one hosted web application. main() is the
// table of contents: the process is prepared, the start becomes the one
// instance (or hands off to it), the running program is built, runs, and is
// torn down in one stated order.

#include <unistd.h>

#include <variant>

#include "app/running_app.h"
#include "app/silence_glib.h"
#include "base/standard_streams_posix.h"
#include "base/stderr_posix.h"
#include "base/translations_posix.h"

int main(int argc, char** argv) {
  using namespace tolvi;
  // Standard streams that stay valid, one line on standard error for a
  // fatal end, silent libraries, and the user's language.
  prepare_standard_streams();
  reserve_standard_error();
  silence_library_logging();
  set_up_translations();

  std::variant<StartConfig, int> config = read_start_config(argc, argv);
  if (const int* status = std::get_if<int>(&config)) return *status;
  std::variant<InstanceClaim, int> claim = become_instance(std::get<StartConfig>(config));
  if (const int* status = std::get_if<int>(&claim)) return *status;

  std::unique_ptr<RunningApp> app =
      RunningApp::build(std::get<StartConfig>(config), std::move(std::get<InstanceClaim>(claim)));
  const int status = app->run();
  app->tear_down();
  // Detached workers may still be running: _exit skips every destructor
  // still due (those of main's locals and the static ones) and the exit
  // handlers, so that none of them can tear down state a worker still uses.
  // The data directory's lock goes with the process, after everything else.
  _exit(status);
}
