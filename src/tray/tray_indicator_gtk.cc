#include "tray/tray_indicator_gtk.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "base/fatal_cleanup.h"
#include "base/glib_ptr.h"
#include "base/paths.h"
#include "base/product.h"
#include "tray/menu_gtk.h"
#include "tray/tray_host_dbus.h"
#include "tray/tray_logo.h"

namespace tolvi {
namespace {

// The few entry points we use, resolved from whichever indicator library is
// installed; the shell neither links against nor needs either.
struct IndicatorLibrary {
  using New = GObject* (*)(const char* id, const char* icon_name, int category);
  using SetStatus = void (*)(GObject*, int status);
  using SetMenu = void (*)(GObject*, GtkMenu*);
  using SetLabel = void (*)(GObject*, const char* label, const char* guide);
  using SetText = void (*)(GObject*, const char*);
  using SetIcon = void (*)(GObject*, const char* icon_name, const char* description);

  New create = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetLabel set_label = nullptr;
  SetText set_icon_theme_path = nullptr;
  SetText set_title = nullptr;
  SetIcon set_icon_full = nullptr;
};

constexpr int CATEGORY_APPLICATION_STATUS = 0;
constexpr int STATUS_PASSIVE = 0;
constexpr int STATUS_ACTIVE = 1;

struct DlClose {
  void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, DlClose>;

template <typename Function>
Function resolve(void* handle, const char* name) {
  return reinterpret_cast<Function>(dlsym(handle, name));
}

/// The entry points from `handle`; nullopt when any is missing.
std::optional<IndicatorLibrary> resolve_library(void* handle) {
  IndicatorLibrary lib;
  lib.create = resolve<IndicatorLibrary::New>(handle, "app_indicator_new");
  lib.set_status = resolve<IndicatorLibrary::SetStatus>(handle, "app_indicator_set_status");
  lib.set_menu = resolve<IndicatorLibrary::SetMenu>(handle, "app_indicator_set_menu");
  lib.set_label = resolve<IndicatorLibrary::SetLabel>(handle, "app_indicator_set_label");
  lib.set_icon_theme_path =
      resolve<IndicatorLibrary::SetText>(handle, "app_indicator_set_icon_theme_path");
  lib.set_title = resolve<IndicatorLibrary::SetText>(handle, "app_indicator_set_title");
  lib.set_icon_full = resolve<IndicatorLibrary::SetIcon>(handle, "app_indicator_set_icon_full");
  if (lib.create && lib.set_status && lib.set_menu && lib.set_label && lib.set_icon_theme_path &&
      lib.set_title && lib.set_icon_full) {
    return lib;
  }
  return std::nullopt;
}

std::optional<IndicatorLibrary> find_library() {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    LibraryHandle handle(dlopen(name, RTLD_NOW | RTLD_LOCAL));
    if (!handle) continue;
    if (std::optional<IndicatorLibrary> lib = resolve_library(handle.get())) {
      handle.release();  // kept loaded for the life of the process
      return lib;
    }
  }
  return std::nullopt;
}

const IndicatorLibrary* load_library() {
  // Looked up once; a table of function pointers needs no destructor at exit.
  static const std::optional<IndicatorLibrary> library = find_library();
  return library ? &*library : nullptr;
}

/// Writes the logo as a PNG into a directory of its own (the indicator takes
/// icons by name from a theme path). Each file gets a new name, because
/// the indicator announces a picture only when its name changes.
std::optional<std::string> write_logo(const std::string& dir) {
  static std::atomic<int> counter = 0;
  GObjectPtr<GdkPixbuf> pixbuf = pixbuf_of(tray_logo());
  const std::string name = "tolvi-tray-" + std::to_string(++counter);
  const std::string path = join_path(dir, name + ".png");
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr)) return std::nullopt;
  return name;
}

/// Removes the picture files in `dir` and the directory itself.
void remove_pictures(const std::string& dir) {
  if (GDirPtr listing{g_dir_open(dir.c_str(), 0, nullptr)}) {
    while (const char* entry = g_dir_read_name(listing.get())) {
      unlink(join_path(dir, entry).c_str());
    }
  }
  rmdir(dir.c_str());
}

/// Seconds after making the indicator before it is checked for a
/// connection to the panel's watcher.
constexpr guint CONNECTION_CHECK_SECONDS = 2;
/// How often an indicator that missed the watcher is made anew.
constexpr int MAX_REMAKES = 3;

class Indicator final : public TrayIcon {
 public:
  Indicator(const IndicatorLibrary& library, std::string icon_dir, MenuActivation on_activate)
      : library_(library),
        icon_dir_(std::move(icon_dir)),
        on_activate_(std::make_shared<const MenuActivation>(std::move(on_activate))),
        // The panel drops the item by itself when the process is gone; the
        // pictures would stay.
        cleanup_([dir = icon_dir_] { remove_pictures(dir); }) {}

  ~Indicator() override {
    // Replies the menu still owes the panel (to the click on "quit", say)
    // leave before the process may end.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    release();
    remove_pictures(icon_dir_);
  }

  bool create(const std::vector<MenuItem>& menu, const std::string& label) {
    std::optional<std::string> icon = write_logo(icon_dir_);
    if (!icon) return false;
    icon_ = std::move(*icon);
    menu_model_ = menu;
    label_ = label;
    return make();
  }

  void set_menu(const std::vector<MenuItem>& menu) override {
    // The indicator is given its menu once: every menu handed to it costs a
    // menu server's worth of memory that is never given back, so a new
    // report changes the one menu in place.
    if (indicator_ && menu_) update_menu(menu_.get(), menu_model_, menu, on_activate_);
    menu_model_ = menu;
  }

  void set_label(const std::string& label) override {
    if (label == label_) return;
    label_ = label;
    if (!indicator_) return;
    library_.set_label(indicator_.get(), label.c_str(), "");
  }

  void set_tooltip(const std::string& text) override {
    tooltip_ = text;
    if (!indicator_) return;
    // Panels show the item's title as its tooltip.
    const std::string name(PRODUCT_NAME);
    library_.set_title(indicator_.get(),
                       text.empty() ? name.c_str() : (name + " – " + text).c_str());
  }

 private:
  bool make() {
    indicator_.reset(
        library_.create(std::string(APP_ID).c_str(), icon_.c_str(), CATEGORY_APPLICATION_STATUS));
    if (!indicator_) return false;
    library_.set_icon_theme_path(indicator_.get(), icon_dir_.c_str());
    library_.set_icon_full(indicator_.get(), icon_.c_str(), std::string(PRODUCT_NAME).c_str());
    library_.set_title(indicator_.get(), std::string(PRODUCT_NAME).c_str());
    set_tooltip(tooltip_);
    menu_ = render_menu(menu_model_, on_activate_);
    library_.set_menu(indicator_.get(), GTK_MENU(menu_.get()));
    library_.set_label(indicator_.get(), label_.c_str(), "");
    library_.set_status(indicator_.get(), STATUS_ACTIVE);
    schedule_connection_check();
    return true;
  }

  void release() {
    connection_check_.reset();
    if (indicator_) library_.set_status(indicator_.get(), STATUS_PASSIVE);
    indicator_.reset();
    menu_.reset();
  }

  // The indicator fetches the session bus and looks for the panel's watcher
  // in two independent asynchronous steps. When the watcher is found first,
  // the indicator tries to reach it without a bus, fails, and never tries
  // again until the watcher restarts: the item never reaches the panel. That
  // shows as an indicator without a connection while a watcher is there, and
  // such an indicator is made anew.
  void schedule_connection_check() {
    connection_check_.reset(g_timeout_source_new_seconds(CONNECTION_CHECK_SECONDS));
    g_source_set_callback(connection_check_.get(), &Indicator::on_connection_check, this, nullptr);
    g_source_attach(connection_check_.get(), nullptr);
  }

  // A stuck indicator keeps a reference to itself that nothing ever drops,
  // and with it its object on the bus, where the new one must go. It is
  // disposed now (which takes it off the bus) and our reference is left to
  // it: a second dispose on the last unref would release its menu twice.
  void abandon() {
    if (!indicator_) return;
    library_.set_status(indicator_.get(), STATUS_PASSIVE);
    g_object_run_dispose(indicator_.release());
  }

  static gboolean on_connection_check(gpointer data) {
    auto* self = static_cast<Indicator*>(data);
    self->connection_check_.reset();
    gboolean connected = FALSE;
    g_object_get(self->indicator_.get(), "connected", &connected, nullptr);
    if (!connected && self->remakes_ < MAX_REMAKES && tray_host_present()) {
      ++self->remakes_;
      self->abandon();
      self->release();
      self->make();
    }
    return G_SOURCE_REMOVE;
  }

  const IndicatorLibrary& library_;
  std::string icon_dir_;
  std::shared_ptr<const MenuActivation> on_activate_;
  FatalCleanup cleanup_;
  std::string icon_;
  std::vector<MenuItem> menu_model_;
  std::string label_;
  std::string tooltip_;
  GObjectPtr<GObject> indicator_;
  MenuPtr menu_;
  GSourcePtr connection_check_;
  int remakes_ = 0;
};

}  // namespace

std::unique_ptr<TrayIcon> create_indicator(const std::vector<MenuItem>& menu,
                                           const std::string& label, MenuActivation on_activate) {
  const IndicatorLibrary* library = load_library();
  if (library == nullptr) return nullptr;
  // The panel reads the picture by path from its own working directory, so
  // the directory must be absolute; without a runtime directory GLib names
  // the cache directory, which may not exist yet.
  std::string base = g_get_user_runtime_dir();
  if (!g_path_is_absolute(base.c_str())) base = g_get_tmp_dir();
  g_mkdir_with_parents(base.c_str(), 0700);
  const std::string pattern = join_path(base, "tolvi-tray-XXXXXX");
  GCharPtr dir(g_strdup(pattern.c_str()));
  if (g_mkdtemp_full(dir.get(), 0700) == nullptr) return nullptr;
  auto indicator = std::make_unique<Indicator>(*library, dir.get(), std::move(on_activate));
  if (!indicator->create(menu, label)) return nullptr;
  return indicator;
}

}  // namespace tolvi
