#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>
#include <vector>

namespace tolvi {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
struct GSourceRelease {
  void operator()(GSource* source) const {
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
  }
};
struct GVariantUnref {
  void operator()(GVariant* value) const {
    if (value != nullptr) g_variant_unref(value);
  }
};
struct GMainContextUnref {
  void operator()(GMainContext* context) const {
    if (context != nullptr) g_main_context_unref(context);
  }
};
struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const {
    if (loop != nullptr) g_main_loop_unref(loop);
  }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes != nullptr) g_bytes_unref(bytes);
  }
};
struct GUriUnref {
  void operator()(GUri* uri) const {
    if (uri != nullptr) g_uri_unref(uri);
  }
};
struct GDirClose {
  void operator()(GDir* dir) const {
    if (dir != nullptr) g_dir_close(dir);
  }
};

/// An owned reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
/// Memory from g_malloc (strings from GLib calls marked "transfer full").
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
/// An attached source: destroyed (detached) and unreferenced together.
using GSourcePtr = std::unique_ptr<GSource, GSourceRelease>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;
/// An open directory listing (g_dir_open).
using GDirPtr = std::unique_ptr<GDir, GDirClose>;

/// Takes over a reference that the caller already owns.
template <typename T>
GObjectPtr<T> adopt_ref(T* object) {
  return GObjectPtr<T>(object);
}

/// A `new T` handed to GLib as callback data, as its GDestroyNotify: GLib
/// owns the object from the hand-over on and deletes it through this.
template <typename T>
void delete_callback_data(gpointer data) {
  delete static_cast<T*>(data);
}

/// One signal handler on a GObject, disconnected when this goes. The object
/// is watched, not kept alive: when it is finalized first (a widget destroyed
/// with its window), its handlers went with it and there is nothing left to
/// do. For objects of the main thread; the handler's data must outlive this.
class SignalConnection {
 public:
  SignalConnection() { g_weak_ref_init(&instance_, nullptr); }
  /// Takes over `handler_id`, as g_signal_connect returned it for `instance`.
  SignalConnection(gpointer instance, gulong handler_id) : handler_id_(handler_id) {
    g_weak_ref_init(&instance_, instance);
  }
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&instance_);
  }
  SignalConnection(SignalConnection&& other) noexcept : SignalConnection() { swap(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    SignalConnection taken(std::move(other));
    swap(taken);
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  /// Disconnects the handler now, if its object is still there.
  void disconnect() {
    const gulong handler_id = std::exchange(handler_id_, 0);
    GObjectPtr<GObject> instance(static_cast<GObject*>(g_weak_ref_get(&instance_)));
    g_weak_ref_set(&instance_, nullptr);
    if (instance && handler_id != 0 && g_signal_handler_is_connected(instance.get(), handler_id)) {
      g_signal_handler_disconnect(instance.get(), handler_id);
    }
  }

 private:
  void swap(SignalConnection& other) {
    GObjectPtr<GObject> mine(static_cast<GObject*>(g_weak_ref_get(&instance_)));
    GObjectPtr<GObject> theirs(static_cast<GObject*>(g_weak_ref_get(&other.instance_)));
    g_weak_ref_set(&instance_, theirs.get());
    g_weak_ref_set(&other.instance_, mine.get());
    std::swap(handler_id_, other.handler_id_);
  }

  GWeakRef instance_;
  gulong handler_id_ = 0;
};

/// The signal handlers one object connects with itself as their data; all
/// are disconnected when this goes, so a handler never outlives its object
/// even when the instance it listens to does.
class SignalConnections {
 public:
  /// Connects `callback` to `signal` of `instance`, with `data`.
  void connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    connections_.emplace_back(instance, g_signal_connect(instance, signal, callback, data));
  }

 private:
  std::vector<SignalConnection> connections_;
};

}  // namespace tolvi
