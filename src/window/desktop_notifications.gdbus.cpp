/*
 * Talks to the notification service with blocking method calls on the session bus. Both public
 * functions go through call, which reports a missing bus and a failed call with the same opening
 * words.
 */
#include "window/desktop_notifications.hpp"

#include "platform/glib_handles.hpp"

namespace tollimerra {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";
// A service that does not answer within this time counts as absent.
constexpr int call_timeout_ms = 5000;

Result<glib::Variant> call(const char* method, GVariant* parameters, const char* reply_type) {
  glib::ErrorSlot error;
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) {
    // New parameters carry a floating reference that the D-Bus call would have consumed. Without a
    // bus nobody takes it, so it is sunk and released here to avoid a leak.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return failure("Desktop notifications are not available: " + error.message());
  }
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), service_name, object_path, interface_name, method,
                                                  parameters, reinterpret_cast<const GVariantType*>(reply_type),
                                                  G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, error.out()));
  if (!reply) return failure("Desktop notifications are not available: " + error.message());
  return reply;
}

}  // namespace

Status check_desktop_notifications() {
  // This method shows nothing on screen, which makes it fit to test whether the service is there.
  auto reply = call("GetServerInformation", nullptr, "(ssss)");
  if (!reply) return failure(reply.error());
  return {};
}

Status show_desktop_notification(const std::string& application_name, const std::string& title,
                                 const std::string& body) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, reinterpret_cast<const GVariantType*>("a{sv}"));
  // The 0 means that no earlier notification is replaced, the null pointer stands for an empty
  // list of actions, and -1 leaves the display time to the service. Building the value also
  // consumes the hints builder.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", application_name.c_str(), 0U, "", title.c_str(), body.c_str(),
                                       nullptr, &hints, -1);
  auto reply = call("Notify", parameters, "(u)");
  if (!reply) return failure(reply.error());
  return {};
}

}  // namespace tollimerra
