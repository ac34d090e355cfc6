#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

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

/// An owned reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
/// Memory from g_malloc (strings from GLib calls marked "transfer full").
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
/// An attached source: destroyed (detached) and unreferenced together.
using GSourcePtr = std::unique_ptr<GSource, GSourceRelease>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

/// Takes over a reference that the caller already owns.
template <typename T>
GObjectPtr<T> adopt_ref(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace tolvi
