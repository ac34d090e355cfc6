#pragma once

// An HTTPS server on 127.0.0.1 with a certificate of the test's own, which
// no public root vouches for. Answers every request alike, by default with
// 200 and a body.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/glib_ptr.h"
#include "support/loopback_http_server.h"

namespace update_test {

/// Writes a self-signed certificate for 127.0.0.1 and its key (PEM) with the
/// system's openssl; false when that fails.
bool make_test_certificate(const std::string& certificate_file, const std::string& key_file);

/// Writes a root certificate of the test's own (PEM) to `root_file` and a
/// certificate for 127.0.0.1 that it signed, with its key, to
/// `certificate_file` and `key_file`, with the system's openssl, working in
/// `scratch_dir`; false when that fails.
bool make_test_chain(const std::string& root_file, const std::string& certificate_file,
                     const std::string& key_file, const std::string& scratch_dir);

class TlsServer {
 public:
  /// Uses the PEM certificate and key files; throws on failure.
  TlsServer(const std::string& certificate_file, const std::string& key_file, std::string body);
  /// Answers every request with `response`'s status, headers and body.
  TlsServer(const std::string& certificate_file, const std::string& key_file,
            const test_support::HttpResponse& response);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  /// "https://127.0.0.1:PORT".
  std::string origin() const;
  /// Connections accepted, whatever became of them.
  int connections() const { return connections_; }
  /// Connections whose TLS handshake completed.
  int handshakes() const { return handshakes_; }

 private:
  void accept_loop();

  /// The server's certificate with its key.
  tolvi::GObjectPtr<GTlsCertificate> certificate_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  /// The whole response, head and body.
  std::string response_;
  std::atomic<bool> is_stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handshakes_{0};
  std::thread acceptor_;
};

}  // namespace update_test
