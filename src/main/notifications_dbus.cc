/*
 * Shows notifications over the session bus from one long-lived worker thread and turns clicks on
 * them into events for the event loop. show() starts the thread on its first call and queues a job
 * on the worker's main context; there the job connects if needed, sends Notify, waits for the
 * answer and records the returned id. Signals are dispatched on that same context, between jobs,
 * so the connection and the waiters need no lock. The permission check stands apart, with a
 * detached thread and a connection of its own.
 */
#include "main/notifications_dbus.h"

#include "base/product.h"
#include "base/session_bus_dbus.h"
#include "base/threads.h"

namespace tolvi {

/// The worker's side. Everything but `context` and `table` is touched on
/// the worker thread only.
struct NotificationService::Worker {
  // The context is made here, on the thread that creates the worker, so jobs can be queued before
  // run() has started; they wait until the loop runs.
  explicit Worker(LoopSender loop_sender)
      : sender(std::move(loop_sender)), context(g_main_context_new()) {}
  ~Worker() { g_main_context_unref(context); }

  void run();
  void show(const ipc::Notify& note);
  bool ensure_connection();
  void drop_connection();
  void on_signal(const char* sender_name, const char* member, GVariant* parameters);

  LoopSender sender;
  GMainContext* context;
  NotificationTable table;

  GObjectPtr<GDBusConnection> connection;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  NotificationWaiters waiters;
};

namespace {

/// One queued notification on its way to the worker.
struct ShowJob {
  std::shared_ptr<NotificationService::Worker> worker;
  ipc::Notify note;
};

// The returned variant is floating and is taken over by the message it becomes the body of.
// g_variant_new() consumes both builders, so nothing is freed here.
GVariant* notify_arguments(const ipc::Notify& note, std::uint32_t replaces_id) {
  const std::string app_id(APP_ID);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "öffnen");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  // D-Bus strings end at a NUL byte; the page's texts are valid UTF-8.
  return g_variant_new("(susssasa{sv}i)", std::string(PRODUCT_NAME).c_str(), replaces_id,
                       app_id.c_str(), note.title.c_str(), note.body.c_str(), &actions, &hints, -1);
}

}  // namespace

void NotificationService::Worker::run() {
  // Signal callbacks run in the context that is current at subscription.
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_main_loop_run(loop);  // until the process exits
  g_main_loop_unref(loop);
}

bool NotificationService::Worker::ensure_connection() {
  // A closed connection is noticed here, at the next note, and replaced together with its
  // subscriptions and waiters.
  if (connection && !g_dbus_connection_is_closed(connection.get())) return true;
  drop_connection();
  connection = open_session_bus();
  if (!connection) return false;
  auto callback = +[](GDBusConnection*, const char* sender_name, const char*, const char*,
                      const char* member, GVariant* parameters, gpointer data) {
    static_cast<Worker*>(data)->on_signal(sender_name, member, parameters);
  };
  // No sender is given, so matching signals from any connection on the bus get through; the
  // waiters compare the sender with the service that answered Notify.
  action_subscription = g_dbus_connection_signal_subscribe(
      connection.get(), nullptr, NOTIFICATIONS_INTERFACE, "ActionInvoked", NOTIFICATIONS_PATH,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
  closed_subscription = g_dbus_connection_signal_subscribe(
      connection.get(), nullptr, NOTIFICATIONS_INTERFACE, "NotificationClosed", NOTIFICATIONS_PATH,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
  return true;
}

void NotificationService::Worker::drop_connection() {
  if (!connection) return;
  g_dbus_connection_signal_unsubscribe(connection.get(), action_subscription);
  g_dbus_connection_signal_unsubscribe(connection.get(), closed_subscription);
  close_session_bus(std::move(connection));
  // Clicks on notifications of the lost connection can no longer arrive.
  waiters = NotificationWaiters{};
}

void NotificationService::Worker::show(const ipc::Notify& note) {
  if (!ensure_connection()) return;
  // An assistant's first note sends 0; if the service returns 7, its next note sends 7.
  const std::uint32_t replaces_id = table.replaces_id(note.bot);
  GObjectPtr<GDBusMessage> call(g_dbus_message_new_method_call(
      NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify"));
  g_dbus_message_set_body(call.get(), notify_arguments(note, replaces_id));
  // Blocks the worker for up to the default timeout (-1). A click that arrives meanwhile is
  // dispatched only after show() returns, when the id is already among the waiters.
  GObjectPtr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
      connection.get(), call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, nullptr));
  // An error from the service is also a reply message, so a non-null reply alone does not prove
  // success.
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
  table.store(note.bot, id);
  // Only the service that answered may click or close it.
  waiters.shown(id, note.bot, service);
}

void NotificationService::Worker::on_signal(const char* sender_name, const char* member,
                                            GVariant* parameters) {
  if (sender_name == nullptr) return;
  const std::string name(member);
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const char* key = nullptr;
    // With & the key points into `parameters` and is not freed; it is valid only during this
    // callback.
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (auto bot = waiters.action_invoked(id, key, sender_name)) {
      sender.post_event(event::OpenBot{std::move(*bot)});
    }
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    waiters.closed(id, sender_name);
  }
}

NotificationService::NotificationService(LoopSender sender) : sender_(std::move(sender)) {}

NotificationService::~NotificationService() = default;

void NotificationService::show(const ipc::Notify& note) {
  if (!worker_) {
    worker_ = std::make_shared<Worker>(sender_);
    // The thread shares ownership of the worker, so the worker can outlive this object.
    spawn_detached([worker = worker_] { worker->run(); });
  }
  // The calling thread does not own the context, so the job is queued rather than run here. It
  // carries its own copy of the note and is deleted by the last callback.
  g_main_context_invoke_full(
      worker_->context, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* job = static_cast<ShowJob*>(data);
        job->worker->show(job->note);
        return G_SOURCE_REMOVE;
      },
      new ShowJob{worker_, note}, +[](gpointer data) { delete static_cast<ShowJob*>(data); });
}

void start_permission_check(std::uint64_t request_id, LoopSender sender) {
  spawn_detached([request_id, sender = std::move(sender)] {
    bool is_granted = false;
    if (GObjectPtr<GDBusConnection> connection = open_session_bus()) {
      GVariantPtr reply(g_dbus_connection_call_sync(
          connection.get(), NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
          "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr));
      // A reply of the expected type is enough. No bus, an error or a timeout leaves this false,
      // and the request is still answered below.
      is_granted = reply != nullptr;
      close_session_bus(std::move(connection));
    }
    sender.post_event(event::Reply{request_id, is_granted ? "granted" : "unsupported"});
  });
}

}  // namespace tolvi
