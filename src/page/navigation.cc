#include "page/navigation.h"

namespace tolvi {
namespace {

bool is_web_or_mail(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:");
}

}  // namespace

bool is_within_server(std::string_view server_address, std::string_view url) {
  if (!url.starts_with(server_address)) return false;
  if (url.size() == server_address.size()) return true;
  const char next = url[server_address.size()];
  return next == '/' || next == '?' || next == '#';
}

NavigationDecision navigation_allowed(std::string_view server_address, std::string_view url) {
  if (is_within_server(server_address, url)) return {.allow = true, .open_external = {}};
  if (url.starts_with("about:")) return {.allow = true, .open_external = {}};
  if (is_web_or_mail(url)) {
    return {.allow = false, .open_external = std::string(url)};
  }
  return {.allow = true, .open_external = {}};
}

NavigationDecision new_window_requested(std::string_view url) {
  // Only web and mail addresses leave the shell: a page must not make the
  // desktop open local files or hand custom schemes to other programs.
  if (!is_web_or_mail(url)) return {.allow = false, .open_external = {}};
  return {.allow = false, .open_external = std::string(url)};
}
}  // namespace tolvi
