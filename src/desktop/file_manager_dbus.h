#pragma once

#include <string>

namespace tolvi {

/// Shows the file `path` selected in its folder by the desktop's file
/// manager (org.freedesktop.FileManager1.ShowItems, which a file manager may
/// be started for), handing it `activation_token` so that its window may
/// take the focus. Where no file manager answers, the folder is opened with
/// the desktop's default application for folders instead. Returns at once;
/// main thread only.
void show_in_file_manager(const std::string& path, const std::string& activation_token);

}  // namespace tolvi
