// What the end-to-end tests' bus tools share: they own a well-known name on the session bus
// (taking it over from a tool of an earlier test still running), report on standard output as
// JSON lines ({"ready": true} first), and take one command a line on standard input, answering
// each with one JSON line. They end when standard input closes.
#pragma once

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

namespace obrin::e2e {

using Json = nlohmann::json;

inline GDBusConnection* bus = nullptr;
// Runs once the bus is there, before the tool owns its name and says it is ready.
inline std::function<void()> on_connected;

inline void say(const Json& line) { std::cout << line.dump() << std::endl; }

// Serves object_xml's first interface at path under name, runs commands until standard input
// closes; answers the process's exit status.
inline int serve_on_session_bus(const char* name, const char* path, const char* object_xml,
                                const GDBusInterfaceVTable& vtable, std::function<Json(const std::string&)> run) {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  if (on_connected) on_connected();
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object_xml, nullptr);
  g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  // Allow replacement (1) and replace (2): a tool of a later test takes the name over.
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 3u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 result = 0;
  if (owned) g_variant_get(owned, "(u)", &result);
  if (result != 1) {
    std::fprintf(stderr, "cannot own %s\n", name);
    return 1;
  }
  say({{"ready", true}});

  struct Input {
    GMainLoop* loop;
    std::function<Json(const std::string&)> run;
  } input{g_main_loop_new(nullptr, FALSE), std::move(run)};
  GIOChannel* channel = g_io_channel_unix_new(0);
  g_io_add_watch(
      channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
        auto* in = static_cast<Input*>(data);
        gchar* text = nullptr;
        gsize length = 0;
        if (g_io_channel_read_line(source, &text, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
          g_main_loop_quit(in->loop);  // standard input closed: the test is done with us
          return G_SOURCE_REMOVE;
        }
        std::string line(text, length);
        g_free(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) say(in->run(line));
        return G_SOURCE_CONTINUE;
      },
      &input);
  g_main_loop_run(input.loop);
  return 0;
}

}  // namespace obrin::e2e
