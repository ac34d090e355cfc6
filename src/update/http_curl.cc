#include "update/http_curl.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "update/proxy.h"
#include "update/root_certificates.h"

namespace tolvi {
namespace {

/// The receive buffer: the only place a body is held.
constexpr long BUFFER_BYTES = 65536;

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

/// What the callbacks share with http_get.
struct Transfer {
  CURL* curl = nullptr;
  const BodyReceiver* receive = nullptr;
  std::optional<std::string> error;
  /// The response being received names a Location.
  bool has_location = false;
};

bool is_failure_status(long status) { return status >= 400 && status <= 599; }

bool is_redirect_status(long status) { return status >= 300 && status <= 399 && status != 304; }

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer->has_location = false;
  } else if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9) != 0) {
    line.remove_prefix(9);
    transfer->has_location = line.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  // A failing status ends the request before its body reaches the receiver.
  if (is_failure_status(status)) return CURL_WRITEFUNC_ERROR;
  // The body of a redirect that is followed is nobody's concern.
  if (bytes == 0 || (is_redirect_status(status) && transfer->has_location)) return bytes;
  try {
    std::optional<std::string> error = (*transfer->receive)(std::string_view(data, bytes));
    if (!error) return bytes;
    transfer->error = std::move(error);
  } catch (...) {
    transfer->error = "out of memory";
  }
  return CURL_WRITEFUNC_ERROR;
}

std::string curl_error(CURLcode code, const char* detail) {
  if (detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

/// Settings that stay the same across the hops of one request.
bool set_common_options(CURL* curl, Transfer& transfer, char* error_buffer,
                        const HttpOptions& options) {
  curl_blob roots{const_cast<char*>(options.root_certificates.data()),
                  options.root_certificates.size(), CURL_BLOB_COPY};
  // Only the given roots are trusted: no bundle file or directory of the
  // system next to them, for the server and for an HTTPS proxy alike.
  const char* no_path = nullptr;
  return curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, BUFFER_BYTES) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         // Redirects are followed here, hop by hop, so that each new address
         // gets the proxy its own scheme and host call for.
         curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long{options.connect_timeout.count()}) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long{options.idle_timeout.count()}) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAINFO, no_path) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAPATH, no_path) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, no_path) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, no_path) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO_BLOB, &roots) == CURLE_OK;
}

}  // namespace

HttpOptions default_http_options() {
  HttpOptions options;
  options.root_certificates = assets::ROOT_CERTIFICATES;
  options.env = process_env();
  return options;
}

std::optional<std::string> http_get(const std::string& url, const BodyReceiver& receive,
                                    const HttpOptions& options) {
  static std::once_flag global_init;
  static CURLcode global_status = CURLE_OK;
  std::call_once(global_init, [] { global_status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_status != CURLE_OK) return curl_easy_strerror(global_status);

  CurlPtr curl(curl_easy_init());
  if (!curl) return "the HTTP client could not be started";
  Transfer transfer{curl.get(), &receive, std::nullopt};
  char error_buffer[CURL_ERROR_SIZE] = "";
  if (!set_common_options(curl.get(), transfer, error_buffer, options)) {
    return "the HTTP client does not support the required options";
  }

  std::string address = url;
  for (int hop = 0;; ++hop) {
    const ProxyChoice proxy = proxy_for(address, options.env);
    if (curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str()) != CURLE_OK ||
        // An empty proxy text means a direct connection, and an explicit
        // no-proxy list keeps libcurl from reading the environment itself.
        curl_easy_setopt(curl.get(), CURLOPT_PROXY, proxy.proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, proxy.no_proxy.c_str()) != CURLE_OK) {
      return "the address could not be used: " + address;
    }
    error_buffer[0] = '\0';
    const CURLcode code = curl_easy_perform(curl.get());
    if (transfer.error) return transfer.error;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (is_failure_status(status)) {
      return "HTTP status " + std::to_string(status) + " for " + address;
    }
    if (code != CURLE_OK) return curl_error(code, error_buffer);
    if (!is_redirect_status(status) || !transfer.has_location) return std::nullopt;
    char* location = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr) {
      return "a redirect to an address that cannot be used";
    }
    if (hop == options.max_redirects) {
      return "more than " + std::to_string(options.max_redirects) + " redirects";
    }
    address = location;
  }
}

std::optional<std::string> http_get_text(const std::string& url, std::size_t max_bytes,
                                         const HttpOptions& options) {
  std::string body;
  const BodyReceiver append = [&](std::string_view piece) -> std::optional<std::string> {
    if (piece.size() > max_bytes - body.size()) return "the body is too long";
    body.append(piece);
    return std::nullopt;
  };
  if (http_get(url, append, options)) return std::nullopt;
  return body;
}

}  // namespace tolvi
