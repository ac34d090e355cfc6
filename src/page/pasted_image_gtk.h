#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "page/pasted_image.h"

namespace tolvi {

/// Answers paste `id`, which the shell's world holds back because WebKit
/// gave it nothing: asks the clipboard which types it offers and then, as
/// choose_paste_source says, its text or its picture's bytes, without
/// waiting. Text, and a picture whose header declares a size within the
/// bounds, are prepared on a worker (PNG as it is, other formats decoded
/// and encoded as PNG) and `run_in_world` gets the pasted_text_script or
/// the pasted_image_scripts, one per turn of the main loop after redraws
/// and input; otherwise it gets the pasted_nothing_script, after
/// one line on standard error for a picture or text too large. Nothing is
/// decoded before its size is known. Main thread only; `run_in_world` is
/// called on the main thread.
void complete_paste(std::uint64_t id, std::function<void(const std::string&)> run_in_world);

}  // namespace tolvi
