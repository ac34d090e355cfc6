// Stands in for the shell in the updater's tests. Run from a sandbox (often
// as HOME/.local/bin/tolvi), it starts the real checker or installer with the
// program's reports to its event queue and prints each event they post as one
// line on standard output:
//   offer|failed <TAB> page JSON <TAB> url <TAB> sha256
//   quit
//   none                      (a check found nothing)
// Commands on standard input: "retry" starts the installer again with the
// same offer, "ping" answers "pong" (the shell still runs), "exit" or the
// end of input ends the probe with status 0.
//
// Modes:
//   (none)                       as the shell's start after an update: writes
//                                the line of a failed install's account in
//                                the data directory, if there is one, then
//                                exits
//   install VERSION URL SHA256   start_installer for that offer
//   check URL                    one check; prints offer or none, then exits
//   check-install URL            one check, then start_installer for its offer
//   checker                      start_update_checker; prints the first event
//   system-trust HOST:PORT       a TLS handshake verified against GIO's default
//                                database (the system's trust, not the
//                                updater's); prints "trusted" or "refused",
//                                then exits
//
// Before the mode, options change the HTTP options of install, check and
// check-install from the shell's own:
//   --roots FILE                 the root certificates (PEM) instead of the
//                                built-in ones
//   --min-speed-window SECONDS   the window of the minimum speed
//   --max-archive-bytes N        the bound of the archive
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/reports.h"
#include "base/data_dir.h"
#include "base/glib_ptr.h"
#include "base/standard_streams_posix.h"
#include "base/stderr_posix.h"
#include "update/failed_install_posix.h"
#include "update/installer_posix.h"
#include "update/update_checker_soup.h"

namespace {

using namespace tolvi;

int wake_pipe[2];

void print_line(const std::string& line) {
  std::string text = line + "\n";
  if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

std::string offer_line(const char* kind, const UpdateStatus& status) {
  return std::string(kind) + "\t" + update_json(status) + "\t" + status.url + "\t" + status.sha256;
}

[[noreturn]] void finish(int status) {
  // Detached updater threads may still run: skip static destruction.
  _exit(status);
}

/// Prints what the updater posted; true after QuitForUpdate.
void print_events(EventQueue<AppEvent>& queue) {
  while (std::optional<AppEvent> event = queue.pop()) {
    if (auto* changed = std::get_if<event::UpdateChanged>(&*event)) {
      const UpdateStatus& status = changed->status;
      print_line(offer_line(status.phase == UpdatePhase::Failed ? "failed" : "offer", status));
    } else if (std::holds_alternative<event::QuitForUpdate>(*event)) {
      print_line("quit");
    } else {
      print_line("unexpected event");
    }
  }
}

/// Runs like the shell's loop: events as they come, commands from stdin.
[[noreturn]] void serve(EventQueue<AppEvent>& queue, const AppSender& sender,
                        const std::optional<UpdateStatus>& offer, const HttpOptions& options,
                        bool exit_after_first_event) {
  std::string input;
  for (;;) {
    pollfd waiting[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) continue;
    if (waiting[1].revents & POLLIN) {
      char drained[64];
      while (read(wake_pipe[0], drained, sizeof drained) > 0) {
      }
      const bool had_event = !queue.empty();
      print_events(queue);
      if (had_event && exit_after_first_event) finish(0);
    }
    if (waiting[0].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) finish(0);
      input.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t newline; (newline = input.find('\n')) != std::string::npos;) {
        const std::string command = input.substr(0, newline);
        input.erase(0, newline + 1);
        if (command == "exit") finish(0);
        if (command == "ping") print_line("pong");
        if (command == "retry" && offer)
          start_installer(*offer, AppReports{sender}.updates(), options);
      }
    }
  }
}

int usage() {
  std::fprintf(stdout,
               "usage: [--roots FILE] [--min-speed-window SECONDS] [--max-archive-bytes N] "
               "[install VERSION URL SHA256 | check URL | check-install URL | checker | "
               "system-trust HOST:PORT]\n");
  return 2;
}

/// Outlives every request: HttpOptions only names the roots.
std::string roots_from_file;

/// Takes the options in front of the mode out of `args`; false when one is
/// malformed.
bool take_http_options(std::vector<std::string>& args, HttpOptions& options) {
  while (args.size() >= 2 && args[0].starts_with("--")) {
    const std::string name = args[0];
    const std::string value = args[1];
    args.erase(args.begin(), args.begin() + 2);
    if (name == "--roots") {
      GError* error = nullptr;
      gchar* text = nullptr;
      gsize size = 0;
      if (!g_file_get_contents(value.c_str(), &text, &size, &error)) {
        g_error_free(error);
        return false;
      }
      roots_from_file.assign(text, size);
      g_free(text);
      options.root_certificates = roots_from_file;
    } else if (name == "--min-speed-window") {
      options.min_speed_window = std::chrono::seconds(std::strtoll(value.c_str(), nullptr, 10));
    } else if (name == "--max-archive-bytes") {
      options.max_archive_bytes = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return true;
}

/// Prints whether the system's own trust accepts the server at `address`.
int print_system_trust(const std::string& address) {
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_enable_proxy(client.get(), FALSE);
  g_socket_client_set_timeout(client.get(), 10);
  // The connection comes back only after a TLS handshake that verified the
  // server against the TLS backend's default database.
  g_socket_client_set_tls(client.get(), TRUE);
  GObjectPtr<GSocketConnection> connection(
      g_socket_client_connect_to_host(client.get(), address.c_str(), 443, nullptr, nullptr));
  bool trusted = false;
  if (connection && G_IS_TCP_WRAPPER_CONNECTION(connection.get())) {
    GIOStream* tls =
        g_tcp_wrapper_connection_get_base_io_stream(G_TCP_WRAPPER_CONNECTION(connection.get()));
    trusted = G_IS_TLS_CONNECTION(tls) &&
              g_tls_connection_get_peer_certificate_errors(G_TLS_CONNECTION(tls)) == 0;
  }
  if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  print_line(trusted ? "trusted" : "refused");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  prepare_standard_streams();
  reserve_standard_error();
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 4;
  auto queue = std::make_shared<EventQueue<AppEvent>>([] {
    const char byte = 1;
    if (write(wake_pipe[1], &byte, 1) < 0) {
      // A full pipe already wakes the loop.
    }
  });
  const AppSender sender(queue);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    const DataDir data_dir = app_data_dir(process_env(), passwd_home(), geteuid());
    if (const auto failed = take_failed_install_report(data_dir.path)) write_error_line(*failed);
    finish(0);
  }
  HttpOptions options = default_http_options();
  if (!take_http_options(args, options) || args.empty()) return usage();
  const std::string mode = args[0];

  if (mode == "install" && args.size() == 4) {
    UpdateStatus offer{args[1], args[2], args[3], UpdatePhase::Installing, true};
    start_installer(offer, AppReports{sender}.updates(), options);
    serve(*queue, sender, offer, options, false);
  }
  if ((mode == "check" || mode == "check-install") && args.size() == 2) {
    std::optional<UpdateStatus> offer = check_for_update(args[1], options);
    if (!offer) {
      print_line("none");
      finish(0);
    }
    print_line(offer_line("offer", *offer));
    if (mode == "check") finish(0);
    // As the shell does on the page's request.
    offer->phase = UpdatePhase::Installing;
    start_installer(*offer, AppReports{sender}.updates(), options);
    serve(*queue, sender, offer, options, false);
  }
  if (mode == "system-trust" && args.size() == 2) finish(print_system_trust(args[1]));
  if (mode == "checker" && args.size() == 1) {
    start_update_checker(AppReports{sender}.updates().offer_changed);
    serve(*queue, sender, std::nullopt, options, true);
  }
  return usage();
}
