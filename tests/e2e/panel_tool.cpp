// obrin-e2e-panel: a desktop panel's side of the tray, for the end-to-end tests. It owns the
// status-item watcher on the session bus and reports each registration on standard output as a
// JSON line {"registered": SERVICE}; as a dock, it also reports every launcher count it hears on the
// bus as {"launcher": {"sender", "path", "app", and what it carried: "count", "count-visible",
// "progress", "progress-visible"}}. Commands come one a line
// on standard input, each answered by one JSON line:
//   use SERVICE        the registered item that the commands below go to (else the last one)
//   props              the item's properties            {"Id": ..., "IconPixmap": [[w, h, bytes]...], ...}
//   reds PROPERTY      a pixmap property's red pixels    {"pixmaps": [[w, h, red pixels]...]} (opaque, clearly red)
//   layout             the menu's items in order        {"items": [{"id", "label", "type", "toggle-type",
//   "toggle-state", "enabled"}]} activate           the left click                   {"ok": true} or {"error": TEXT}
//   click LABEL        a menu item chosen               {"ok": true} or {"error": TEXT}
//   event ID NAME      a raw menu event on an item id   {"ok": true} or {"error": TEXT}
//   call METHOD GVARIANT  a raw call on the item        {"ok": true} or {"error": TEXT}
#include <sstream>
#include <string>

#include "bus_tool.h"

namespace {

using obrin::e2e::bus;
using obrin::e2e::Json;
using obrin::e2e::say;

// Stands in for the panel: it accepts tray item registrations as the watcher and then acts on an
// item as a user's panel would. A registration stores the item's bus name in item_service, and the
// commands in run() go to that name through call_item, whose replies are turned into JSON.
// Launcher updates come in separately, through a signal subscription made as soon as the bus is
// connected. Everything runs from one main loop, and a command's call to the item blocks that loop
// until the reply, an error or the timeout.
constexpr const char* WATCHER_XML = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>)xml";

// Empty until the first registration or "use"; a later registration replaces it, so a test with
// several items picks one with "use".
std::string item_service;

// Converts by type and calls itself for nested values; the caller keeps its reference to value.
// The order of the checks matters: variants and byte arrays are containers too, so they must be
// caught before the general container case. An icon list with one 22 by 22 ARGB picture becomes
// [[22, 22, 1936]]. A type with no case here, such as a double, becomes null.
Json from_variant(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return static_cast<bool>(g_variant_get_boolean(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    Json out = from_variant(inner);
    g_variant_unref(inner);
    return out;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) return g_variant_n_children(value);  // byte count
  if (g_variant_is_container(value)) {
    Json out = Json::array();
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
      GVariant* child = g_variant_get_child_value(value, i);
      out.push_back(from_variant(child));
      g_variant_unref(child);
    }
    return out;
  }
  return nullptr;
}

GVariant* call_item(const char* path, const char* interface, const char* method, GVariant* args,
                    std::string& error_text) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, item_service.c_str(), path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    error_text = error->message;
    g_error_free(error);
  }
  return reply;
}

// Counts the pixels of each pixmap of an a(iiay) property (ARGB) that are opaque and clearly red.
Json red_pixels(const std::string& property) {
  std::string error_text;
  GVariant* reply = call_item("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()), error_text);
  if (!reply) return {{"error", error_text}};
  // The Get reply is a tuple holding a variant that holds the array, so two layers come off first,
  // each a reference to release.
  GVariant* boxed = g_variant_get_child_value(reply, 0);
  GVariant* pixmaps = g_variant_get_variant(boxed);
  Json out = Json::array();
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    gsize length = 0;
    // The pointer belongs to bytes, so bytes is released only after the count.
    const auto* argb = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &length, 1));
    int reds = 0;
    // Four bytes a pixel: alpha, red, green, blue. 255, 220, 40, 40 counts; 255, 180, 40, 40
    // doesn't, as red must be above 180. An incomplete pixel at the end is skipped.
    for (gsize p = 0; p + 3 < length; p += 4)
      if (argb[p] > 200 && argb[p + 1] > 180 && argb[p + 2] < 100 && argb[p + 3] < 100) ++reds;
    out.push_back({width, height, reds});
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return {{"pixmaps", out}};
}

// A dock's side of the launcher count: every Update heard on the bus, from anyone.
void on_launcher_update(GDBusConnection*, const char* sender, const char* path, const char*, const char*,
                        GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
  const char* app = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &app, &properties);
  Json update = {{"sender", sender}, {"path", path}, {"app", app}};
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
      update[key] = g_variant_get_int64(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      update[key] = static_cast<bool>(g_variant_get_boolean(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
      update[key] = g_variant_get_double(value);
    g_variant_unref(value);
  }
  g_variant_unref(properties);
  say({{"launcher", update}});
}

// Releases the reply, so callers must not use it afterwards. error_text comes by reference: a
// call_item in the same argument list can fill it before it is read here, whichever argument is
// evaluated first.
Json answer(GVariant* reply, const std::string& error_text) {
  if (!reply) return {{"error", error_text}};
  g_variant_unref(reply);
  return {{"ok", true}};
}

Json layout_items() {
  std::string error_text;
  GVariant* reply = call_item("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error_text);
  if (!reply) return {{"error", error_text}};
  Json items = Json::array();
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    g_variant_get_child(child, 1, "@a{sv}", &properties);
    Json item = {{"id", id},          {"label", ""},        {"type", "standard"},
                 {"toggle-type", ""}, {"toggle-state", -1}, {"enabled", true}};
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      item[key] = from_variant(value);
      g_variant_unref(value);
    }
    items.push_back(item);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return {{"items", items}};
}

// The event carries a dummy 0 as its data and 0 as its time. "ok" means the item's side answered
// the call, not that the menu action has finished.
Json menu_event(gint32 id, const std::string& name) {
  std::string error_text;
  GVariant* reply = call_item("/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, name.c_str(), g_variant_new_int32(0), 0u), error_text);
  return answer(reply, error_text);
}

Json run(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "use") {
    words >> item_service;
    return {{"ok", true}};
  }
  if (item_service.empty()) return {{"error", "no item registered"}};
  std::string error_text;
  if (command == "props") {
    GVariant* reply = call_item("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                                g_variant_new("(s)", "org.kde.StatusNotifierItem"), error_text);
    if (!reply) return {{"error", error_text}};
    Json out = Json::object();
    GVariant* all = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, all);
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      out[key] = from_variant(value);
      g_variant_unref(value);
    }
    g_variant_unref(all);
    g_variant_unref(reply);
    return out;
  }
  if (command == "layout") return layout_items();
  if (command == "reds") {
    std::string property;
    words >> property;
    return red_pixels(property);
  }
  if (command == "activate")
    return answer(call_item("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                            g_variant_new("(ii)", 0, 0), error_text),
                  error_text);
  if (command == "click") {
    std::string label;
    std::getline(words >> std::ws, label);
    Json layout = layout_items();
    if (!layout.contains("items")) return layout;
    for (const auto& item : layout["items"])
      if (item["label"] == label) return menu_event(item["id"].get<int>(), "clicked");
    return {{"error", "no item " + label}};
  }
  if (command == "event") {
    gint32 id = 0;
    std::string name;
    words >> id >> name;
    return menu_event(id, name);
  }
  if (command == "call") {
    std::string method, text;
    words >> method;
    std::getline(words >> std::ws, text);
    GError* error = nullptr;
    GVariant* args = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &error);
    if (!args) {
      Json out = {{"error", std::string("bad arguments: ") + error->message}};
      g_error_free(error);
      return out;
    }
    return answer(call_item("/StatusNotifierItem", "org.kde.StatusNotifierItem", method.c_str(), args, error_text),
                  error_text);
  }
  return {{"error", "unknown command " + command}};
}

void on_watcher_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // The string lives in parameters, so it is copied before the call ends.
    item_service = service;
    say({{"registered", item_service}});
  }
  // Neither method returns a value, so one empty reply serves both; a host's registration is
  // accepted and not recorded.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                              gpointer) {
  // Always true, as this tool plays the host as well and none needs to register.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What is left is RegisteredStatusNotifierItems. With no item the length is 0, which gives an
  // empty list instead of a list with one empty name.
  const char* items[] = {item_service.c_str(), nullptr};
  return g_variant_new_strv(items, item_service.empty() ? 0 : 1);
}

}  // namespace

int main() {
  static const GDBusInterfaceVTable vtable = {on_watcher_call, on_watcher_property, nullptr, {}};
  // Subscribes before the name is owned and "ready" is printed, so an application started after
  // "ready" can't send an update that goes unheard. The null sender and path let updates from any
  // application through.
  obrin::e2e::on_connected = [] {
    g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_launcher_update, nullptr, nullptr);
  };
  return obrin::e2e::serve_on_session_bus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML,
                                          vtable, run);
}
