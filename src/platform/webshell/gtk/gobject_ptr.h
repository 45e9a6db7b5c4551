// Owners for GLib and GObject handles.
#pragma once

#include <memory>

#include <glib-object.h>

namespace webshell::gtk {

struct GObjectRelease {
    void operator()(gpointer object) const {
        if (object != nullptr)
            g_object_unref(object);
    }
};

// Owns one reference of a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

struct GFreeRelease {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Owns memory that GLib allocated with g_malloc.
using GCharPtr = std::unique_ptr<gchar, GFreeRelease>;

} // namespace webshell::gtk
