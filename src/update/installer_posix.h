#pragma once

#include <string>

#include "base/expected.h"
#include "net/http_soup.h"
#include "update/update_status.h"

namespace tolvi {

/// Streams the body of a GET for `url` into a file at `path` through one
/// 65,536-byte buffer, whose halves take the body in turn while the digest
/// of the piece before is computed on another thread.
/// The file is created (or truncated) when the first piece of a successful
/// response's body arrives, or after an empty one. The archive's SHA-256
/// digest in lower-case hexadecimal, or the error text of the step that
/// failed; archive_too_large as soon as the body grows past
/// `options.max_archive_bytes`, with nothing beyond that in the file. Without
/// a deadline in `options`, the download gets the one of an archive of
/// `options.max_archive_bytes` (HttpOptions::deadline).
Expected<std::string> download_archive(const std::string& url, const std::string& path,
                                       const HttpOptions& options);

/// Starts an installer for `offer` on a detached thread. It ends by reporting
/// either quit_for_update (the swap script runs) or offer_changed with the
/// offer marked failed, after one "update: " line on standard error.
void start_installer(UpdateStatus offer, UpdateReports reports);

/// The same with `options` instead of the shell's own; the root
/// certificates they name must outlive the installer.
void start_installer(UpdateStatus offer, UpdateReports reports, HttpOptions options);

}  // namespace tolvi
