#include "desktop/notifications_dbus.h"

#include <map>
#include <string>
#include <string_view>

#include "base/session_bus_dbus.h"
#include "base/threads.h"
#include "desktop/notifications.h"

namespace tolvi {

/// The worker's side. Everything but `context`, into which the main thread
/// queues jobs, is touched on the worker thread only.
struct NotificationService::Worker {
  explicit Worker(NotificationReports worker_reports)
      : reports(std::move(worker_reports)), context(g_main_context_new()) {}

  void run();
  void show(const Notice& notice);
  bool ensure_connection();
  void drop_connection();
  bool reads_body_markup();
  void on_signal(const char* sender_name, const char* member, GVariant* parameters);
  void watch_service(const std::string& service);
  /// By value: the name may be a key of service_watches, which this erases.
  void service_gone(std::string service);
  void on_name_owner_changed(GVariant* parameters);

  const NotificationReports reports;
  const GMainContextPtr context;
  ShownNotifications notes;

  GObjectPtr<GDBusConnection> connection;
  /// Whether the service reads bodies as markup: asked once per connection.
  bool has_body_markup = false;
  BusSubscription action_subscription;
  BusSubscription closed_subscription;
  BusSubscription token_subscription;
  /// One NameOwnerChanged subscription per service that has answered
  /// Notify (usually one), keyed by its unique name.
  std::map<std::string, BusSubscription> service_watches;
};

namespace {

/// One queued notification on its way to the worker.
struct ShowJob {
  std::shared_ptr<NotificationService::Worker> worker;
  NotificationService::Notice notice;
};

/// The Notify call's body, floating.
GVariant* notify_arguments(const NotificationFields& fields) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& action : fields.actions) {
    g_variant_builder_add(&actions, "s", action.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(fields.desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound",
                        g_variant_new_boolean(fields.suppress_sound ? TRUE : FALSE));
  // The page's texts are valid UTF-8 (the message decoder checks).
  return g_variant_new("(susssasa{sv}i)", fields.app_name.c_str(), fields.replaces_id,
                       fields.app_icon.c_str(), fields.summary.c_str(), fields.body.c_str(),
                       &actions, &hints, fields.expire_timeout);
}

/// Subscribes `worker` to the notification service's `member` signal.
BusSubscription subscribe(GDBusConnection* connection, const char* member,
                          NotificationService::Worker* worker) {
  auto callback = +[](GDBusConnection*, const char* sender_name, const char*, const char*,
                      const char* signal_name, GVariant* parameters, gpointer data) {
    static_cast<NotificationService::Worker*>(data)->on_signal(sender_name, signal_name,
                                                               parameters);
  };
  return BusSubscription(
      connection, g_dbus_connection_signal_subscribe(
                      connection, nullptr, NOTIFICATIONS_INTERFACE, member, NOTIFICATIONS_PATH,
                      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, worker, nullptr));
}

/// Subscribes `worker` to the bus's NameOwnerChanged for `service`, a unique
/// name: the signal comes once, when that connection leaves the bus.
BusSubscription subscribe_owner_change(GDBusConnection* connection, const std::string& service,
                                       NotificationService::Worker* worker) {
  auto callback = +[](GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* parameters, gpointer data) {
    static_cast<NotificationService::Worker*>(data)->on_name_owner_changed(parameters);
  };
  return BusSubscription(connection,
                         g_dbus_connection_signal_subscribe(
                             connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                             "NameOwnerChanged", "/org/freedesktop/DBus", service.c_str(),
                             G_DBUS_SIGNAL_FLAGS_NONE, callback, worker, nullptr));
}

}  // namespace

void NotificationService::Worker::run() {
  // Signal callbacks run in the context that is current at subscription.
  g_main_context_push_thread_default(context.get());
  GMainLoopPtr loop(g_main_loop_new(context.get(), FALSE));
  g_main_loop_run(loop.get());  // until the process exits
}

bool NotificationService::Worker::ensure_connection() {
  if (connection && !g_dbus_connection_is_closed(connection.get())) return true;
  drop_connection();
  connection = open_session_bus();
  if (!connection) return false;
  action_subscription = subscribe(connection.get(), "ActionInvoked", this);
  closed_subscription = subscribe(connection.get(), "NotificationClosed", this);
  token_subscription = subscribe(connection.get(), "ActivationToken", this);
  has_body_markup = reads_body_markup();
  return true;
}

bool NotificationService::Worker::reads_body_markup() {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), NOTIFICATIONS_NAME,
                                                NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
                                                "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
  const GErrorPtr error(raw_error);
  if (!reply) return false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply.get(), "(as)", &capabilities);
  bool has_markup = false;
  const char* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") has_markup = true;
  }
  g_variant_iter_free(capabilities);
  return has_markup;
}

void NotificationService::Worker::drop_connection() {
  if (!connection) return;
  action_subscription.unsubscribe();
  closed_subscription.unsubscribe();
  token_subscription.unsubscribe();
  // The services of the lost connection's bus are gone for this process:
  // their clicks can no longer arrive and their ids mean nothing to the next.
  while (!service_watches.empty()) service_gone(service_watches.begin()->first);
  close_session_bus(std::move(connection));
}

void NotificationService::Worker::show(const Notice& notice) {
  if (!ensure_connection()) return;
  const auto* note = std::get_if<PageNotification>(&notice);
  const auto* download = std::get_if<DownloadNotice>(&notice);
  const Clock::time_point now = Clock::now();
  ShownNotifications::SavedDownloads saved;
  NotificationFields fields;
  if (note != nullptr) {
    fields = notification_fields(*note, notes.replaces_id(note->bot));
  } else if (download->is_saved) {
    saved = notes.saved_download(download->name, now);
    fields = saved_downloads_fields(saved.names, saved.replaces_id);
  } else {
    fields = download_notification_fields(download->name, false, download->is_short_of_space);
  }
  // Every body is plain text: file names and the page's texts alike.
  if (has_body_markup) fields.body = markup_escaped(fields.body);
  GObjectPtr<GDBusMessage> call(g_dbus_message_new_method_call(
      NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify"));
  g_dbus_message_set_body(call.get(), notify_arguments(fields));
  GObjectPtr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
      connection.get(), call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, nullptr));
  if (!reply || g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    return;
  }
  GVariant* body = g_dbus_message_get_body(reply.get());
  const char* service = g_dbus_message_get_sender(reply.get());
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || service == nullptr) {
    return;
  }
  std::uint32_t id = 0;
  g_variant_get(body, "(u)", &id);
  // Only the service that answered may click or close it.
  if (note != nullptr) {
    notes.shown(id, note->bot, service);
  } else if (download != nullptr && download->is_saved) {
    notes.shown_saved(id, std::move(saved.names), download->path, service, now);
  } else {
    // Nothing to open: no click is waited for.
    return;
  }
  watch_service(service);
}

void NotificationService::Worker::watch_service(const std::string& service) {
  if (service_watches.contains(service)) return;
  service_watches.emplace(service, subscribe_owner_change(connection.get(), service, this));
  // It may have left before the subscription was in place.
  // When the bus cannot tell, keep what the service gave.
  if (!name_has_owner(connection.get(), service).value_or(true)) service_gone(service);
}

void NotificationService::Worker::service_gone(std::string service) {
  notes.service_gone(service);
  service_watches.erase(service);
}

void NotificationService::Worker::on_signal(const char* sender_name, const char* member,
                                            GVariant* parameters) {
  if (sender_name == nullptr) return;
  const std::string name(member);
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const char* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (auto click = notes.clicked(id, key, sender_name)) {
      if (!click->file.empty()) {
        reports.download_clicked(std::move(click->file), std::move(click->activation_token));
      } else {
        reports.bot_clicked(std::move(click->bot), std::move(click->activation_token));
      }
    }
  } else if (name == "ActivationToken" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Sent by the service right before the ActionInvoked it belongs to.
    std::uint32_t id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    notes.activation_token(id, token, sender_name);
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    notes.closed(id, sender_name);
  }
}

void NotificationService::Worker::on_name_owner_changed(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const char* name = nullptr;
  const char* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &new_owner);
  // A unique name that loses its owner is a connection that has left.
  if (new_owner[0] == '\0') service_gone(name);
}

NotificationService::NotificationService(NotificationReports reports)
    : reports_(std::move(reports)) {}

NotificationService::~NotificationService() = default;

void NotificationService::queue(Notice notice) {
  if (!worker_) {
    worker_ = std::make_shared<Worker>(reports_);
    spawn_detached([worker = worker_] { worker->run(); });
  }
  auto job = std::make_unique<ShowJob>(ShowJob{worker_, std::move(notice)});
  g_main_context_invoke_full(
      worker_->context.get(), G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* queued = static_cast<ShowJob*>(data);
        queued->worker->show(queued->notice);
        return G_SOURCE_REMOVE;
      },
      job.release(), &delete_callback_data<ShowJob>);
}

}  // namespace tolvi
