#pragma once

// An HTTPS server on 127.0.0.1 with a certificate of the test's own, which
// no public root vouches for. Answers every request alike, by default with
// 200 and a body.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <memory>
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

/// A redirect from https to http: an https server with a certificate of the
/// test's own (made in `dir`) that answers every request with 302 to `path`
/// on a plain loopback server, which serves `response` there.
class HttpsToHttpRedirect {
 public:
  /// Throws when the certificate cannot be made.
  HttpsToHttpRedirect(const std::string& dir, const std::string& path,
                      const test_support::HttpResponse& response);

  /// The https address where the redirect starts: `path` on the https server.
  std::string start_url() const { return https_->origin() + path_; }
  /// The http address it leads to.
  std::string target_url() const { return plain_.url(path_); }
  /// The https server's certificate (PEM), for a client's roots.
  const std::string& certificate_pem() const { return certificate_pem_; }
  const std::string& certificate_file() const { return certificate_file_; }
  const std::string& key_file() const { return key_file_; }
  /// The plain server: what it received, and room for more of its answers.
  test_support::LoopbackHttpServer& plain() { return plain_; }

 private:
  std::string path_;
  std::string certificate_file_;
  std::string key_file_;
  std::string certificate_pem_;
  test_support::LoopbackHttpServer plain_;
  std::unique_ptr<TlsServer> https_;
};

}  // namespace update_test
