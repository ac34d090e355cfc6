#include "app/silence_glib.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "app/silence.h"
#include "base/fatal_cleanup.h"
#include "base/stderr_posix.h"

namespace tolvi {
namespace {

static_assert(LOG_FLAG_RECURSION == G_LOG_FLAG_RECURSION);
static_assert(LOG_FLAG_FATAL == G_LOG_FLAG_FATAL);
static_assert(LOG_LEVEL_ERROR == G_LOG_LEVEL_ERROR);
static_assert(LOG_LEVEL_CRITICAL == G_LOG_LEVEL_CRITICAL);
static_assert(LOG_LEVEL_WARNING == G_LOG_LEVEL_WARNING);
static_assert(LOG_LEVEL_MESSAGE == G_LOG_LEVEL_MESSAGE);
static_assert(LOG_LEVEL_INFO == G_LOG_LEVEL_INFO);
static_assert(LOG_LEVEL_DEBUG == G_LOG_LEVEL_DEBUG);

std::atomic<bool> is_ending = false;

/// Says why the process ends and removes what it would leave behind; GLib
/// ends it once this returns. A fatal message on a second thread meanwhile
/// waits for that end, so that the line is said once.
void end_fatally(std::string_view domain, std::string_view message) {
  if (is_ending.exchange(true)) {
    for (;;) pause();
  }
  write_error_line(fatal_log_line(domain, message));
  run_fatal_cleanups();
}

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const auto* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                           gpointer) {
  if (!is_fatal_log(level)) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = field_text(fields[i]);
    if (g_strcmp0(fields[i].key, "MESSAGE") == 0) message = field_text(fields[i]);
  }
  end_fatally(domain, message);
  return G_LOG_WRITER_HANDLED;
}

void handle_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!is_fatal_log(level)) return;
  end_fatally(domain != nullptr ? domain : "", message != nullptr ? message : "");
}

}  // namespace

void silence_library_logging() {
  // Every structured message ends in the writer; fatal levels still abort
  // after it returns.
  g_log_set_writer_func(write_log, nullptr, nullptr);
  // Messages of the older g_log() API come through the default handler,
  // which alone still sees that a fatal mask made their level fatal (GLib's
  // own handler drops that flag on the way to the writer).
  g_log_set_default_handler(handle_log, nullptr);
}

}  // namespace tolvi
