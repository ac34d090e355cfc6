#include "net/http_soup.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/error_text.h"
#include "base/glib_ptr.h"
#include "base/unique_fd.h"
#include "base/write_all_posix.h"
#include "net/http_rules.h"
#include "net/proxy.h"
#include "net/root_certificates.h"
#include "net/transfer_watch.h"

namespace tolvi {
namespace {

/// How often the request watch looks at a request.
constexpr std::chrono::milliseconds WATCH_PERIOD{250};

using Clock = std::chrono::steady_clock;

/// Makes a fresh main context the calling thread's default while this
/// lives, so that the request's sources never touch the shell's loop.
class OwnContext {
 public:
  OwnContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
  }
  ~OwnContext() { g_main_context_pop_thread_default(context_.get()); }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;

 private:
  GMainContextPtr context_;
};

/// Why the watch ended a request.
enum class Stop { None, TooSlow, NoConnection, Deadline };

/// Watches one request from a thread of its own, since the request's thread
/// is blocked in it: cancels the hop under way when the transfer is too slow,
/// a connection is not made in time or the whole request outlasts its
/// deadline.
class RequestWatch {
 public:
  RequestWatch(const HttpOptions& options)
      : connect_timeout_(options.connect_timeout),
        deadline_(options.deadline),
        start_(Clock::now()),
        speed_(options.min_bytes_per_second, options.min_speed_window, start_) {}
  ~RequestWatch() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  /// Starts watching; false when no thread could be started.
  bool start() {
    try {
      thread_ = std::thread([this] { run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  /// The hop under way is the one `cancellable` cancels.
  void begin_hop(GCancellable* cancellable) {
    const std::lock_guard lock(mutex_);
    hop_ = GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable)));
    connecting_since_.reset();
    // Stopped between two hops: the next one ends at once.
    if (stop_ != Stop::None) g_cancellable_cancel(cancellable);
  }
  /// A connection is being made (name resolution comes first) …
  void connecting() {
    const std::lock_guard lock(mutex_);
    if (!connecting_since_) connecting_since_ = Clock::now();
  }
  /// … and is ready for the request, through any proxy and TLS.
  void connected() {
    const std::lock_guard lock(mutex_);
    connecting_since_.reset();
  }
  void add_received(std::uint64_t bytes) { received_ += bytes; }
  Stop stop() const {
    const std::lock_guard lock(mutex_);
    return stop_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!ending_ && stop_ == Stop::None) {
      woken_.wait_for(lock, WATCH_PERIOD);
      if (ending_) break;
      const Clock::time_point now = Clock::now();
      // In whole seconds, which also holds the largest deadline.
      if (deadline_ &&
          std::chrono::duration_cast<std::chrono::seconds>(now - start_) >= *deadline_) {
        stop_ = Stop::Deadline;
      } else if (connecting_since_ && now - *connecting_since_ >= connect_timeout_) {
        stop_ = Stop::NoConnection;
      } else if (speed_.is_too_slow(now, received_)) {
        stop_ = Stop::TooSlow;
      }
      if (stop_ != Stop::None && hop_) g_cancellable_cancel(hop_.get());
    }
  }

  const std::chrono::seconds connect_timeout_;
  const std::optional<std::chrono::seconds> deadline_;
  const Clock::time_point start_;
  std::atomic<std::uint64_t> received_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool ending_ = false;
  Stop stop_ = Stop::None;
  TransferWatch speed_;
  GObjectPtr<GCancellable> hop_;
  std::optional<Clock::time_point> connecting_since_;
  std::thread thread_;
};

/// One hop's progress as libsoup reports it while it connects.
struct HopEvents {
  RequestWatch* watch = nullptr;
  /// A socket reached the server or the proxy.
  bool reached = false;
};

void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
  auto* hop = static_cast<HopEvents*>(data);
  switch (event) {
    case G_SOCKET_CLIENT_RESOLVING:
      hop->watch->connecting();
      break;
    case G_SOCKET_CLIENT_CONNECTED:
      hop->reached = true;
      break;
    case G_SOCKET_CLIENT_COMPLETE:
      hop->watch->connected();
      break;
    default:
      break;
  }
}

/// The given root certificates as GIO's certificate database. GIO reads a
/// database from a file only, and again at each TLS handshake, so the text
/// goes to a memory file that stays open as long as the database is used.
struct RootDatabase {
  UniqueFd file;
  GObjectPtr<GTlsDatabase> database;
};

Expected<RootDatabase> root_database(std::string_view pem) {
  RootDatabase roots;
  roots.file = UniqueFd(memfd_create("tolvi-roots", MFD_CLOEXEC));
  if (!roots.file.is_open()) return unexpected(error_text(errno));
  if (Expected<void> written = write_all(roots.file.get(), pem); !written) {
    return unexpected(written.error());
  }
  const std::string path = "/proc/self/fd/" + std::to_string(roots.file.get());
  GError* raw_error = nullptr;
  roots.database = GObjectPtr<GTlsDatabase>(g_tls_file_database_new(path.c_str(), &raw_error));
  const GErrorPtr error(raw_error);
  if (!roots.database) {
    return unexpected("the root certificates could not be read: " +
                      std::string(error ? error->message : ""));
  }
  return roots;
}

/// A session for one hop: no content decoding (the bytes are the server's),
/// the given roots only, the proxy of `setup`, and no time limit of its own
/// (the request watch keeps those).
GObjectPtr<SoupSession> hop_session(GTlsDatabase* roots, const ResolverSetup& setup) {
  GObjectPtr<SoupSession> session(soup_session_new());
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  soup_session_set_timeout(session.get(), 0);
  if (roots != nullptr) soup_session_set_tls_database(session.get(), roots);
  if (setup.proxy_uri == DIRECT_PROXY) {
    // No resolver at all: GIO then makes no proxy lookup, which would load
    // the desktop's proxy module (and with it a settings client on the
    // session bus) just to be told to go direct.
    soup_session_set_proxy_resolver(session.get(), nullptr);
    return session;
  }
  std::vector<const gchar*> ignore_hosts;
  for (const std::string& host : setup.ignore_hosts) ignore_hosts.push_back(host.c_str());
  ignore_hosts.push_back(nullptr);
  const GObjectPtr<GProxyResolver> resolver(g_simple_proxy_resolver_new(
      setup.proxy_uri.c_str(), const_cast<gchar**>(ignore_hosts.data())));
  soup_session_set_proxy_resolver(session.get(), resolver.get());
  return session;
}

/// Ends a response whose body is not read to its end. Closing its stream
/// would read the rest first, which may never end: the hop is cancelled
/// before.
void abandon(GInputStream* stream, GCancellable* cancellable) {
  g_cancellable_cancel(cancellable);
  g_input_stream_close(stream, cancellable, nullptr);
}

/// Where a hop goes.
struct Target {
  GUriPtr uri;
  std::string host;
  int port = 0;
  bool is_https = false;
};

std::optional<Target> parse_target(const std::string& address) {
  Target target;
  target.uri =
      GUriPtr(g_uri_parse(address.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
  if (!target.uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(target.uri.get());
  const char* host = g_uri_get_host(target.uri.get());
  if (host == nullptr || host[0] == '\0') return std::nullopt;
  target.is_https = g_ascii_strcasecmp(scheme, "https") == 0;
  if (!target.is_https && g_ascii_strcasecmp(scheme, "http") != 0) return std::nullopt;
  target.host = host;
  target.port = g_uri_get_port(target.uri.get());
  if (target.port < 0) target.port = target.is_https ? 443 : 80;
  return target;
}

/// The absolute address a redirect's Location names, against the address it
/// came from; nullopt when none can be made of it.
std::optional<std::string> resolve_location(const std::string& from, const char* location) {
  const GCharPtr resolved(g_uri_resolve_relative(
      from.c_str(), location,
      static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

/// The bytes of an announced `length` (-1 for none) still missing after
/// `received`; nullopt when none are, or no length was announced.
std::optional<std::uint64_t> remaining_bytes(goffset length, std::uint64_t received) {
  if (length < 0 || static_cast<std::uint64_t>(length) <= received) return std::nullopt;
  return static_cast<std::uint64_t>(length) - received;
}

/// The text of a hop that failed with `error`.
std::string hop_failure_text(const GError* error, const RequestWatch& watch, const HopEvents& hop,
                             const Target& target, const HttpOptions& options) {
  switch (watch.stop()) {
    case Stop::TooSlow:
      return too_slow_text(options.min_bytes_per_second, options.min_speed_window);
    case Stop::Deadline:
      return deadline_text(options.deadline.value_or(std::chrono::seconds(0)));
    case Stop::NoConnection:
      return connect_failure_text(target.host, target.port,
                                  connect_timeout_reason(options.connect_timeout));
    case Stop::None:
      break;
  }
  const std::string message = error != nullptr ? error->message : "the request failed";
  if (hop.reached) return message;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
    return connect_failure_text(target.host, target.port, "Connection refused");
  }
  return connect_failure_text(target.host, target.port, message);
}

}  // namespace

HttpOptions default_http_options() {
  HttpOptions options;
  options.root_certificates = assets::ROOT_CERTIFICATES;
  options.env = process_env();
  return options;
}

HttpOptions with_body_deadline(HttpOptions options, std::uint64_t max_bytes) {
  if (!options.deadline) {
    options.deadline =
        transfer_deadline(max_bytes, options.min_average_bytes_per_second, options.connect_timeout);
  }
  return options;
}

namespace {

/// Where a response body is read to: the buffer, whole or, when
/// `alternate`, its halves in turn.
struct BodyPieces {
  std::span<char> buffer;
  bool alternate = false;
  std::size_t piece_bytes() const { return alternate ? buffer.size() / 2 : buffer.size(); }
};

/// Reads the body of a final response from `stream` into `pieces` and hands
/// each piece to `receive`, checking it against the announced length.
/// `failure_text` says why a read failed.
Expected<void> read_body(GInputStream* stream, GCancellable* cancellable,
                         SoupMessageHeaders* headers, const BodyPieces& pieces,
                         const BodyReceiver& receive, RequestWatch& watch,
                         const std::function<std::string(const GError*)>& failure_text) {
  // The announced length, -1 when none was.
  const goffset length = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                             ? soup_message_headers_get_content_length(headers)
                             : -1;
  const std::size_t piece_bytes = pieces.piece_bytes();
  std::size_t next_piece = 0;
  std::uint64_t body_bytes = 0;
  for (;;) {
    char* const piece = pieces.buffer.data() + next_piece * piece_bytes;
    GError* raw_error = nullptr;
    const gssize read = g_input_stream_read(stream, piece, piece_bytes, cancellable, &raw_error);
    const GErrorPtr error(raw_error);
    if (read < 0) {
      abandon(stream, cancellable);
      if (watch.stop() == Stop::None &&
          g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) {
        return unexpected(cut_short_text(remaining_bytes(length, body_bytes)));
      }
      return unexpected(failure_text(error.get()));
    }
    if (read == 0) {
      // The connection ended before the announced length.
      if (const std::optional<std::uint64_t> remaining = remaining_bytes(length, body_bytes)) {
        abandon(stream, cancellable);
        return unexpected(cut_short_text(remaining));
      }
      break;
    }
    const auto bytes = static_cast<std::size_t>(read);
    body_bytes += bytes;
    watch.add_received(bytes);
    Expected<void> delivered;
    try {
      delivered = receive(std::string_view(piece, bytes));
    } catch (...) {
      delivered = unexpected("out of memory");
    }
    if (!delivered) {
      abandon(stream, cancellable);
      return delivered;
    }
    if (pieces.alternate) next_piece = 1 - next_piece;
  }
  g_input_stream_close(stream, nullptr, nullptr);
  return {};
}

/// Reads the bodies of `url`'s hops into `buffer`, whole or, when
/// `alternate`, its halves in turn.
Expected<void> get(const std::string& url, std::span<char> buffer, bool alternate,
                   const BodyReceiver& receive, const HttpOptions& options) {
  const OwnContext own_context;
  RequestWatch watch(options);
  if (!watch.start()) return unexpected("the HTTP client could not be started");
  // Made at the first https address: a request over http never loads TLS.
  std::optional<RootDatabase> roots;
  const BodyPieces pieces{buffer, alternate};
  if (pieces.piece_bytes() == 0) return unexpected("no room to read a body into");

  std::string address = url;
  for (int followed = 0;; ++followed) {
    const std::optional<Target> target = parse_target(address);
    if (!target) return unexpected("the address could not be used: " + address);
    if (target->is_https && !roots) {
      Expected<RootDatabase> database = root_database(options.root_certificates);
      if (!database) return unexpected(database.error());
      roots = std::move(*database);
    }
    const GObjectPtr<SoupSession> session = hop_session(
        roots ? roots->database.get() : nullptr, resolver_setup(proxy_for(address, options.env)));
    const GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", target->uri.get()));
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    const GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    watch.begin_hop(cancellable.get());
    HopEvents hop{&watch};
    const SignalConnection events(
        message.get(),
        g_signal_connect(message.get(), "network-event", G_CALLBACK(&on_network_event), &hop));

    GError* raw_error = nullptr;
    const GObjectPtr<GInputStream> stream(
        soup_session_send(session.get(), message.get(), cancellable.get(), &raw_error));
    GErrorPtr error(raw_error);
    if (!stream) return unexpected(hop_failure_text(error.get(), watch, hop, *target, options));

    const long status = soup_message_get_status(message.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    const char* location = soup_message_headers_get_one(headers, "Location");
    const std::optional<std::string_view> named =
        location != nullptr ? std::optional<std::string_view>(location) : std::nullopt;
    switch (body_use(status, names_location(named))) {
      case BodyUse::Fail:
        abandon(stream.get(), cancellable.get());
        return unexpected(status_failure_text(status, address));
      case BodyUse::Drop: {
        abandon(stream.get(), cancellable.get());
        const std::optional<std::string> resolved = resolve_location(address, location);
        Expected<std::string> next =
            redirect_target(resolved ? std::optional<std::string_view>(*resolved) : std::nullopt,
                            followed, options.max_redirects, address, options.https_redirects);
        if (!next) return unexpected(next.error());
        address = std::move(*next);
        continue;
      }
      case BodyUse::Deliver:
        break;
    }

    return read_body(stream.get(), cancellable.get(), headers, pieces, receive, watch,
                     [&](const GError* failure) {
                       return hop_failure_text(failure, watch, hop, *target, options);
                     });
  }
}

}  // namespace

Expected<void> http_get(const std::string& url, const BodyReceiver& receive,
                        const HttpOptions& options) {
  std::vector<char> buffer(HTTP_BUFFER_BYTES);
  return get(url, buffer, false, receive, options);
}

Expected<void> http_get_alternating(const std::string& url, std::span<char> buffer,
                                    const BodyReceiver& receive, const HttpOptions& options) {
  return get(url, buffer, true, receive, options);
}

Expected<std::string> http_get_text(const std::string& url, std::size_t max_bytes,
                                    const HttpOptions& options) {
  std::string body;
  const BodyReceiver append = [&](std::string_view piece) -> Expected<void> {
    if (piece.size() > max_bytes - body.size()) return unexpected("the body is too long");
    body.append(piece);
    return {};
  };
  if (Expected<void> got = http_get(url, append, with_body_deadline(options, max_bytes)); !got) {
    return unexpected(got.error());
  }
  return body;
}

}  // namespace tolvi
