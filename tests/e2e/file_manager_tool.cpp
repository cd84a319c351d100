// obrin-e2e-file-manager: a file manager on the session bus for the end-to-end tests. It owns
// org.freedesktop.FileManager1 and reports each call on standard output as a JSON line:
//   {"show_items": {"uris": [...], "startup_id": TEXT}}      ShowItems
//   {"show_folders": {"uris": [...], "startup_id": TEXT}}    ShowFolders
// It takes no commands (each line gets {"error": ...}); it ends when standard input closes.
#include <string>

#include "bus_tool.h"

namespace {

using obrin::e2e::Json;
using obrin::e2e::say;

constexpr const char* NAME = "org.freedesktop.FileManager1";
constexpr const char* PATH = "/org/freedesktop/FileManager1";

constexpr const char* SERVICE_XML = R"xml(<node>
 <interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
  <method name="ShowFolders"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg name="uris" type="as" direction="in"/><arg name="startup_id" type="s" direction="in"/></method>
 </interface>
</node>)xml";

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  GVariant* uris = nullptr;
  const char* startup_id = nullptr;
  g_variant_get(parameters, "(@as&s)", &uris, &startup_id);
  Json record = {{"uris", Json::array()}, {"startup_id", startup_id}};
  for (gsize i = 0; i < g_variant_n_children(uris); ++i) {
    const char* uri = nullptr;
    g_variant_get_child(uris, i, "&s", &uri);
    record["uris"].push_back(uri);
  }
  g_variant_unref(uris);
  const std::string kind = g_str_equal(method, "ShowItems")     ? "show_items"
                           : g_str_equal(method, "ShowFolders") ? "show_folders"
                                                                : "show_item_properties";
  say({{kind, record}});
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main() {
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  return obrin::e2e::serve_on_session_bus(NAME, PATH, SERVICE_XML, vtable, [](const std::string& line) -> Json {
    return {{"error", "no commands: " + line}};
  });
}
