// Stands in for the shell in the updater's tests. Run from a sandbox (often
// as HOME/.local/bin/tolvi), it starts the real checker or installer with the
// shell's reports to a LoopSender and prints each event they post as one line on standard output:
//   offer|failed <TAB> page JSON <TAB> url <TAB> sha256
//   quit
//   none                      (a check found nothing)
// Commands on standard input: "retry" starts the installer again with the
// same offer, "ping" answers "pong" (the shell still runs), "exit" or the
// end of input ends the probe with status 0.
//
// Modes:
//   install VERSION URL SHA256   start_installer for that offer
//   check URL                    one check; prints offer or none, then exits
//   check-install URL            one check, then start_installer for its offer
//   checker                      start_update_checker; prints the first event
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "base/stderr_posix.h"
#include "main/event_queue.h"
#include "update/installer_posix.h"
#include "update/update_checker_thread.h"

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
void print_events(EventQueue& queue) {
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
[[noreturn]] void serve(EventQueue& queue, const LoopSender& sender,
                        const std::optional<UpdateStatus>& offer, bool exit_after_first_event) {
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
        if (command == "retry" && offer) start_installer(*offer, update_reports(sender));
      }
    }
  }
}

int usage() {
  std::fprintf(stdout,
               "usage: install VERSION URL SHA256 | check URL | check-install URL | "
               "checker\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  reserve_standard_error();
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 4;
  auto queue = std::make_shared<EventQueue>([] {
    const char byte = 1;
    if (write(wake_pipe[1], &byte, 1) < 0) {
      // A full pipe already wakes the loop.
    }
  });
  const LoopSender sender(queue);
  if (argc < 2) return usage();
  const std::string mode = argv[1];

  if (mode == "install" && argc == 5) {
    UpdateStatus offer{argv[2], argv[3], argv[4], UpdatePhase::Installing, true};
    start_installer(offer, update_reports(sender));
    serve(*queue, sender, offer, false);
  }
  if ((mode == "check" || mode == "check-install") && argc == 3) {
    std::optional<UpdateStatus> offer = check_for_update(argv[2], default_http_options());
    if (!offer) {
      print_line("none");
      finish(0);
    }
    print_line(offer_line("offer", *offer));
    if (mode == "check") finish(0);
    // As the shell does on the page's request.
    offer->phase = UpdatePhase::Installing;
    start_installer(*offer, update_reports(sender));
    serve(*queue, sender, offer, false);
  }
  if (mode == "checker" && argc == 2) {
    start_update_checker(update_reports(sender).offer_changed);
    serve(*queue, sender, std::nullopt, true);
  }
  return usage();
}
