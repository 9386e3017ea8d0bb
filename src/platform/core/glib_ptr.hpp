// Owning pointers for GLib, GObject, GIO and WebKit values: each releases its value
// with the library's own function when it goes out of scope.
#pragma once
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace vt {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

// A GObject (or a WebKit, GTK or GIO object) held by one reference.
template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GCharPtr = Owned<char, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;

// Takes over a reference the caller already holds (a "transfer full" return).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}
// Takes a reference of its own to an object the caller only borrows.
template <class T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Bytes over a string's buffer, without copying: the string lives as long as
// the bytes do.
inline GBytesPtr bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return GBytesPtr(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
}

}  // namespace vt
