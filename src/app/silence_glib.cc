#include "app/silence_glib.h"

#include <glib.h>

namespace tolvi {

void silence_library_logging() {
  // Every g_log call, structured or not, ends in the writer function; fatal
  // levels still abort after it returns.
  g_log_set_writer_func(
      +[](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
      nullptr, nullptr);
}

}  // namespace tolvi
