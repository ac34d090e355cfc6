/*
 * Answers every HTTPS client on the loopback address with one response prepared in advance,
 * whatever the request asks for. The constructor composes that response, loads the certificate and
 * opens the listening socket, then starts a thread that serves connections one after another. The
 * destructor stops and joins this thread before releasing the socket and the TLS context it uses.
 */
#include "tls_server.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "support/child_process.h"

namespace update_test {
namespace {

SSL_CTX* context_of(void* context) { return static_cast<SSL_CTX*>(context); }

}  // namespace

// The certificate is self-signed, so a client can be given the same file as its root. The address
// is in subjectAltName because that is where clients look when they connect to an IP address, and
// -nodes leaves the key without a passphrase.
bool make_test_certificate(const std::string& certificate_file, const std::string& key_file) {
  return static_cast<bool>(test_support::run_command(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
       key_file, "-out", certificate_file}));
}

TlsServer::TlsServer(const std::string& certificate_file, const std::string& key_file,
                     std::string body)
    : TlsServer(certificate_file, key_file,
                test_support::HttpResponse(200, "", {}, std::move(body))) {}

TlsServer::TlsServer(const std::string& certificate_file, const std::string& key_file,
                     const test_support::HttpResponse& response) {
  response_ = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
  if (!response.content_type.empty()) {
    response_ += "Content-Type: " + response.content_type + "\r\n";
  }
  for (const auto& [name, value] : response.headers) response_ += name + ": " + value + "\r\n";
  response_ += "Content-Length: " + std::to_string(response.body.size()) +
               "\r\nConnection: close\r\n\r\n" + response.body;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("SSL_CTX_new");
  context_ = context;
  // A constructor that throws never reaches the destructor, so the failure paths from here on free
  // the context themselves.
  if (SSL_CTX_use_certificate_chain_file(context, certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("certificate");
  }
  try {
    listen_fd_ = test_support::listen_on_loopback(port_, 16);
  } catch (...) {
    SSL_CTX_free(context);
    throw;
  }
  // Started last, as the loop reads response_, context_ and listen_fd_ without a lock.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer() {
  is_stopping_ = true;
  // Wakes a poll in progress; the flag is already set, so the loop then ends. The descriptor is
  // closed only after the join, or its number could be reused while the thread still polls it.
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  close(listen_fd_);
  SSL_CTX_free(context_of(context_));
}

std::string TlsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void TlsServer::accept_loop() {
  while (!is_stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // The 200 ms limit makes an idle loop look at is_stopping_ again even if nothing wakes it.
    if (poll(&waiting, 1, 200) <= 0 || !(waiting.revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // One connection at a time, with a bound on how long a client may idle.
    timeval limit{5, 0};
    // The limit covers the handshake as well as the request, so a client that falls silent cannot
    // block the thread, and the destructor's join, for good.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_of(context_)), &SSL_free);
    if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
      // Counts completed handshakes only; a client that rejects the certificate during the
      // handshake is not included.
      ++handshakes_;
      std::string request;
      char buffer[4096];
      // Searches all that has arrived so far, as the blank line ending the headers may be split
      // between two reads.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      SSL_write(ssl.get(), response_.data(), static_cast<int>(response_.size()));
      SSL_shutdown(ssl.get());
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(fd);
  }
}

}  // namespace update_test
