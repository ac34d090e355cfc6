#include "update/http_curl.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/http_rules.h"
#include "update/proxy.h"
#include "update/root_certificates.h"
#include "update/transfer_watch.h"

namespace tolvi {
namespace {

/// libcurl's receive buffer, from which each piece goes straight to the
/// receiver: http_get keeps no copy of a body.
constexpr long BUFFER_BYTES = 65536;

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

/// What the callbacks share with http_get.
struct Transfer {
  CURL* curl = nullptr;
  const BodyReceiver* receive = nullptr;
  /// The receiver's answer to the last piece; an error ends the request.
  Expected<void> delivery;
  /// The response being received names a Location.
  bool names_location = false;
  /// Every byte received so far, headers and bodies of all hops alike.
  std::uint64_t received = 0;
  /// Judges `received` over the whole request.
  TransferWatch* watch = nullptr;
  /// The watch found the request too slow, which ended it.
  bool is_too_slow = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer->received += bytes;
  transfer->names_location =
      names_location_after(std::string_view(data, bytes), transfer->names_location);
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer->received += bytes;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  switch (body_use(status, transfer->names_location)) {
    case BodyUse::Fail:
      return CURL_WRITEFUNC_ERROR;
    case BodyUse::Drop:
      return bytes;
    case BodyUse::Deliver:
      break;
  }
  if (bytes == 0) return bytes;
  try {
    transfer->delivery = (*transfer->receive)(std::string_view(data, bytes));
    if (transfer->delivery) return bytes;
  } catch (...) {
    transfer->delivery = unexpected("out of memory");
  }
  return CURL_WRITEFUNC_ERROR;
}

/// Called by libcurl often while data arrives and about once a second while
/// none does, also before the response: ends the request when the watch
/// finds it too slow.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    transfer->is_too_slow =
        transfer->watch->is_too_slow(std::chrono::steady_clock::now(), transfer->received);
  } catch (...) {
    // Out of memory for one more reading: judged again at the next call.
  }
  return transfer->is_too_slow ? 1 : 0;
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
         // The minimum speed is the watch's to judge, in on_progress.
         curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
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

Expected<void> http_get(const std::string& url, const BodyReceiver& receive,
                        const HttpOptions& options) {
  // libcurl's global state, set up by the first request, lasts as long as
  // the process.
  static std::once_flag global_init;
  static CURLcode global_status = CURLE_OK;
  std::call_once(global_init, [] { global_status = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_status != CURLE_OK) return unexpected(curl_easy_strerror(global_status));

  CurlPtr curl(curl_easy_init());
  if (!curl) return unexpected("the HTTP client could not be started");
  TransferWatch watch(options.min_bytes_per_second, options.min_speed_window,
                      std::chrono::steady_clock::now());
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.receive = &receive;
  transfer.watch = &watch;
  char error_buffer[CURL_ERROR_SIZE] = "";
  if (!set_common_options(curl.get(), transfer, error_buffer, options)) {
    return unexpected("the HTTP client does not support the required options");
  }

  std::string address = url;
  for (int followed = 0;; ++followed) {
    const ProxyChoice proxy = proxy_for(address, options.env);
    if (curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str()) != CURLE_OK ||
        // An empty proxy text means a direct connection, and an explicit
        // no-proxy list keeps libcurl from reading the environment itself.
        curl_easy_setopt(curl.get(), CURLOPT_PROXY, proxy.proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, proxy.no_proxy.c_str()) != CURLE_OK) {
      return unexpected("the address could not be used: " + address);
    }
    error_buffer[0] = '\0';
    const CURLcode code = curl_easy_perform(curl.get());
    if (transfer.is_too_slow) {
      return unexpected(too_slow_text(options.min_bytes_per_second, options.min_speed_window));
    }
    if (!transfer.delivery) return transfer.delivery;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A failing status comes first: libcurl's result is then only the body
    // refused on its account.
    if (is_failure_status(status)) return unexpected(status_failure_text(status, address));
    if (code != CURLE_OK) return unexpected(curl_error(code, error_buffer));
    if (!is_followed_redirect(status, transfer.names_location)) return {};
    // Absolute, resolved against the address; owned by the handle.
    char* location = nullptr;
    std::optional<std::string_view> target;
    if (curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      target = location;
    }
    Expected<std::string> next =
        redirect_target(target, followed, options.max_redirects, address, options.https_redirects);
    if (!next) return unexpected(next.error());
    address = std::move(*next);
  }
}

Expected<std::string> http_get_text(const std::string& url, std::size_t max_bytes,
                                    const HttpOptions& options) {
  std::string body;
  const BodyReceiver append = [&](std::string_view piece) -> Expected<void> {
    if (piece.size() > max_bytes - body.size()) return unexpected("the body is too long");
    body.append(piece);
    return {};
  };
  if (Expected<void> got = http_get(url, append, options); !got) return unexpected(got.error());
  return body;
}

}  // namespace tolvi
