/*
 * Reveals a path on the desktop in two stages: a D-Bus request that selects the item, then, if
 * that fails for whatever reason, the default application for the containing folder. Only a
 * failure of the second stage reaches the caller.
 */
#include "platform/file_manager.hpp"

#include "platform/glib_handles.hpp"

namespace tollimerra {
namespace {

constexpr int call_timeout_ms = 5000;

// The file manager interface that most Linux desktops offer: it opens the
// folder with the item selected.
bool show_items(const std::string& uri) {
  glib::ErrorSlot error;
  // GLib wants an empty error slot for each call; sharing one works because a failure here returns
  // before the second call.
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, reinterpret_cast<const GVariantType*>("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The call takes over the floating parameter tuple, and building that tuple uses up the builder,
  // so neither is released here.
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1",
                                                  "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                                  "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, error.out()));
  return reply != nullptr;
}

}  // namespace

Status reveal_in_file_manager(const std::string& path) {
  if (path.empty() || path.front() != '/') return failure("Cannot reveal " + path + ": the path is not absolute");
  glib::Object<GFile> file(g_file_new_for_path(path.c_str()));
  if (g_file_query_exists(file.get(), nullptr) == FALSE) {
    return failure("Cannot reveal " + path + ": no such file or folder");
  }
  glib::String uri(g_file_get_uri(file.get()));
  if (show_items(uri.get())) return {};

  // Without such a file manager, the containing folder is opened instead.
  glib::Object<GFile> parent(g_file_get_parent(file.get()));
  // The root folder has no parent, so for "/" the folder itself is opened.
  glib::String folder_uri(g_file_get_uri(parent ? parent.get() : file.get()));
  glib::ErrorSlot error;
  if (g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, error.out()) == FALSE) {
    return failure("Cannot reveal " + path + ": " + error.message());
  }
  return {};
}

}  // namespace tollimerra
