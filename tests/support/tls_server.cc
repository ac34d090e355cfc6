/*
 * Serves one prepared HTTP response over TLS from a single background thread. The constructor
 * builds the response and loads the certificate, then starts accept_loop, which hands each
 * accepted socket to serve_one and waits for it to finish before it accepts the next. The two
 * counters and the stop flag are atomic because the test's thread uses them while the loop runs.
 * HttpsToHttpRedirect joins such a server to a plain loopback server by answering with a redirect
 * to the latter.
 */
#include "support/tls_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "support/child_process.h"
#include "support/files.h"

namespace update_test {
namespace {

template <typename T>
using Ref = tolvi::GObjectPtr<T>;

/// Reads the request head and writes `response` over one TLS connection on
/// the accepted socket `fd` (which it takes over), counting the connection in
/// `handshakes` once its handshake completed, before it answers.
void serve_one(int fd, GTlsCertificate* certificate, const std::string& response,
               std::atomic<int>& handshakes) {
  // Once the GSocket exists it owns fd and closes it when finalised. If none could be made, fd
  // still belongs to this function and is closed by hand.
  Ref<GSocket> socket(g_socket_new_from_fd(fd, nullptr));
  if (!socket) {
    close(fd);
    return;
  }
  g_socket_set_timeout(socket.get(), 5);  // a client may idle this long
  Ref<GSocketConnection> connection(g_socket_connection_factory_create_connection(socket.get()));
  Ref<GIOStream> tls(
      g_tls_server_connection_new(G_IO_STREAM(connection.get()), certificate, nullptr));
  if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr)) return;
  ++handshakes;
  GInputStream* input = g_io_stream_get_input_stream(tls.get());
  std::string request;
  char buffer[4096];
  // The whole text so far is searched, since the blank line that ends the head may be split
  // between two reads. End of stream, an error or a timeout ends the loop too, and the response is
  // still written.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const gssize got = g_input_stream_read(input, buffer, sizeof buffer, nullptr, nullptr);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  g_output_stream_write_all(g_io_stream_get_output_stream(tls.get()), response.data(),
                            response.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(tls.get(), nullptr, nullptr);
}

}  // namespace

bool make_test_certificate(const std::string& certificate_file, const std::string& key_file) {
  // -nodes leaves the key unencrypted, so that it loads without a passphrase. The address stands
  // in subjectAltName because TLS clients match an IP address there.
  return static_cast<bool>(test_support::run_command(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
       key_file, "-out", certificate_file}));
}

bool make_test_chain(const std::string& root_file, const std::string& certificate_file,
                     const std::string& key_file, const std::string& scratch_dir) {
  const std::string root_key = scratch_dir + "/root.key";
  const std::string request = scratch_dir + "/server.csr";
  const std::string extensions = scratch_dir + "/server.ext";
  // The signing step adds these through -extfile; the request made below is given only a subject.
  // CA:FALSE makes this an end certificate, unlike the root.
  test_support::write_file(extensions,
                           "basicConstraints=critical,CA:FALSE\n"
                           "keyUsage=critical,digitalSignature\n"
                           "extendedKeyUsage=serverAuth\n"
                           "subjectAltName=IP:127.0.0.1\n");
  using test_support::run_command;
  // Each command needs files from the ones before: first the root and its key, then the server's
  // key and signing request, then the certificate that the root signs from that request. The &&
  // stops at the first failure.
  return run_command({"openssl",
                      "req",
                      "-x509",
                      "-newkey",
                      "ec",
                      "-pkeyopt",
                      "ec_paramgen_curve:P-256",
                      "-nodes",
                      "-days",
                      "2",
                      "-subj",
                      "/CN=Tolvi Test Root",
                      "-addext",
                      "basicConstraints=critical,CA:TRUE",
                      "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign",
                      "-keyout",
                      root_key,
                      "-out",
                      root_file}) &&
         run_command({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                      key_file, "-out", request}) &&
         run_command({"openssl", "x509", "-req", "-in", request, "-CA", root_file, "-CAkey",
                      root_key, "-set_serial", "2", "-days", "2", "-extfile", extensions, "-out",
                      certificate_file});
}

TlsServer::TlsServer(const std::string& certificate_file, const std::string& key_file,
                     std::string body)
    : TlsServer(certificate_file, key_file,
                test_support::HttpResponse(200, "", {}, std::move(body))) {}

TlsServer::TlsServer(const std::string& certificate_file, const std::string& key_file,
                     const test_support::HttpResponse& response) {
  // Only the status, content type, headers and body are used. Fields such as stall, trickle or
  // body_file have no effect on this server.
  response_ = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
  if (!response.content_type.empty()) {
    response_ += "Content-Type: " + response.content_type + "\r\n";
  }
  for (const auto& [name, value] : response.headers) response_ += name + ": " + value + "\r\n";
  response_ += "Content-Length: " + std::to_string(response.body.size()) +
               "\r\nConnection: close\r\n\r\n" + response.body;
  certificate_.reset(
      g_tls_certificate_new_from_files(certificate_file.c_str(), key_file.c_str(), nullptr));
  // Checked before the socket is opened: when a constructor throws, the destructor does not run,
  // so nothing would close listen_fd_.
  if (!certificate_) throw std::runtime_error("certificate");
  listen_fd_ = test_support::listen_on_loopback(port_, 16);
  // Started last, because the loop reads response_, certificate_ and listen_fd_ without a lock;
  // they must not change from here on.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer() {
  // The flag is set before the shutdown, so that a loop woken by it finds the flag. The descriptor
  // is closed only after the join, since the thread may use it until then and its number could
  // otherwise be reused for another file.
  is_stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  close(listen_fd_);
}

std::string TlsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void TlsServer::accept_loop() {
  while (!is_stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // A timeout (0) or an error (negative) leads back to the check of is_stopping_, so an idle
    // loop looks at the flag about every 200 ms.
    if (poll(&waiting, 1, 200) <= 0 || !(waiting.revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake: a client that breaks off during it, for instance over an
    // unknown certificate, raises this count but not handshakes_.
    ++connections_;
    // One connection at a time.
    serve_one(fd, certificate_.get(), response_, handshakes_);
  }
}

HttpsToHttpRedirect::HttpsToHttpRedirect(const std::string& dir, const std::string& path,
                                         const test_support::HttpResponse& response)
    : path_(path), certificate_file_(dir + "/server.pem"), key_file_(dir + "/server.key") {
  if (!make_test_certificate(certificate_file_, key_file_)) {
    throw std::runtime_error("no test certificate in " + dir);
  }
  certificate_pem_ = test_support::read_file(certificate_file_);
  plain_.set(path_, response);
  // Built last, for two reasons: the certificate files must exist before TlsServer loads them, and
  // the redirect's address contains the port of plain_, which has been listening since the member
  // was constructed.
  https_ = std::make_unique<TlsServer>(certificate_file_, key_file_,
                                       test_support::redirect(302, plain_.url(path_)));
}

}  // namespace update_test
