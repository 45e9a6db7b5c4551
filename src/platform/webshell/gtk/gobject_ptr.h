// Owners for GLib and GObject handles, from the base library's one handle template.
#pragma once

#include <gdk/gdk.h>
#include <glib-object.h>

#include "platform/base/handle.h"

namespace webshell::gtk {

// Owns one reference of a GObject.
template <class T>
using GObjectPtr = platform::Handle<T, g_object_unref>;

// Owns memory that GLib allocated with g_malloc.
using GCharPtr = platform::Handle<gchar, g_free>;

using GBytesPtr = platform::Handle<GBytes, g_bytes_unref>;
using GErrorPtr = platform::Handle<GError, g_error_free>;
using GUriPtr = platform::Handle<GUri, g_uri_unref>;
using GListPtr = platform::Handle<GList, g_list_free>;
using GMainLoopPtr = platform::Handle<GMainLoop, g_main_loop_unref>;
using GdkEventPtr = platform::Handle<GdkEvent, gdk_event_free>;
using CairoSurfacePtr = platform::Handle<cairo_surface_t, cairo_surface_destroy>;

// A GLib event source by identifier; 0 is none.
using SourceId = platform::UniqueValue<guint, g_source_remove, 0U>;

} // namespace webshell::gtk
