#pragma once

#include <optional>
#include <string>

#include "update/http_curl.h"
#include "update/update_status.h"

namespace tolvi {

/// A downloaded archive: its SHA-256 digest in lower-case hexadecimal, or
/// the error text of the step that failed.
struct Download {
  std::optional<std::string> error;
  std::string sha256;
};

/// Streams the body of a GET for `url` into a file at `path` (created or
/// truncated once the response has arrived) through the HTTP client's one
/// 65,536-byte buffer, computing the digest on the way.
Download download_archive(const std::string& url, const std::string& path,
                          const HttpOptions& options);

/// Removes whatever is at `work_dir` and creates it anew, with its missing
/// parents, for the user alone (0700). The error text when that fails.
std::optional<std::string> prepare_work_directory(const std::string& work_dir);

/// Every step of one installation of `offer` up to the started swap script;
/// the error text of the first step that fails.
std::optional<std::string> run_installation(const UpdateStatus& offer, const HttpOptions& options);

}  // namespace tolvi
