// obrin-e2e-notify: the desktop's notification service for the end-to-end tests. It owns
// org.freedesktop.Notifications on the session bus and reports every call on standard output as a
// JSON line:
//   {"notify": {"id", "replaces", "app_name", "app_icon", "summary", "body", "text", "markup",
//               "actions", "hints", "image"}}
//       ("hints": the hint names; "image": [width, height, channels, bytes] of "image-data";
//        "text": the body as the user reads it; "markup": the markup elements the body holds, as
//        [name, attributes...], and "markup_error" where the body is not well-formed markup: only
//        with body-markup among the capabilities, as a service that announces it reads the body)
//   {"close": ID}                 CloseNotification
//   {"capabilities": [...]}       GetCapabilities, with what it answered
// --capabilities=a,b,... sets what it announces (default: actions,body).
// A Notify that replaces an open notification keeps its id; one that names a closed or unknown
// notification is given a new id, as desktop services do.
// Commands come one a line on standard input, each answered by {"ok": true} or {"error": TEXT}:
//   click ID [TOKEN]   the user clicked the notification: ActivationToken (with a token), then
//                      ActionInvoked ID "default", then NotificationClosed ID 2, as a desktop does
//   dismiss ID         the user dismissed it: NotificationClosed ID 2
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bus_tool.h"

namespace {

using obrin::e2e::bus;
using obrin::e2e::Json;
using obrin::e2e::say;

// Plays the notification service on the bus and lets the test act as its user. Calls from
// applications arrive in on_call, which numbers each Notify, reports it as JSON and replies;
// command lines arrive in run, which sends the signals a desktop would send. Both work on
// open_ids, and closed() is the one place that takes an id out of it. The bus connection is set by
// serve_on_session_bus, so nothing here may emit before that has connected.
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";

// GDBus checks incoming calls against this description and refuses unknown methods and wrong
// argument types before on_call runs, so on_call can unpack its parameters without checks. A
// method added here needs its own branch there.
constexpr const char* SERVICE_XML = R"xml(<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
   <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
   <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
   <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
   <arg name="id" type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg name="name" type="s" direction="out"/><arg name="vendor" type="s" direction="out"/>
   <arg name="version" type="s" direction="out"/><arg name="spec_version" type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
  <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
  <signal name="ActivationToken"><arg name="id" type="u"/><arg name="activation_token" type="s"/></signal>
 </interface>
</node>)xml";

guint32 last_id = 0;
std::set<guint32> open_ids;
std::vector<std::string> capabilities = {"actions", "body"};

bool reads_markup() {
  for (const auto& name : capabilities)
    if (name == "body-markup") return true;
  return false;
}

// Reads the body as a markup-reading service does: the text the user sees and the elements that
// would be drawn (the protocol's b, i, u, a and img, and whatever else a service may take).
void read_markup(const char* body, Json& record) {
  struct Reading {
    std::string text;
    Json elements = Json::array();
  } reading;
  static const GMarkupParser parser = {
      +[](GMarkupParseContext*, const char* name, const char** names, const char** values, gpointer data, GError**) {
        if (g_str_equal(name, "markup")) return;
        Json element = {name};
        for (int i = 0; names[i]; ++i) element.push_back(std::string(names[i]) + "=" + values[i]);
        static_cast<Reading*>(data)->elements.push_back(element);
      },
      nullptr,
      +[](GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**) {
        static_cast<Reading*>(data)->text.append(text, length);
      },
      nullptr, nullptr};
  const std::string document = std::string("<markup>") + body + "</markup>";
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reading, nullptr);
  const bool read = g_markup_parse_context_parse(context, document.c_str(), -1, nullptr) &&
                    g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  record["markup"] = reading.elements;
  if (read) {
    record["text"] = reading.text;
  } else {
    record["markup_error"] = true;
    record["text"] = body;
  }
}

// The null destination makes it a broadcast. A freshly built parameters value is floating and is
// taken over by the call, so callers don't release it.
void emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, nullptr, PATH, INTERFACE, signal, parameters, nullptr);
}

// The signal goes out only if the id was still open, so closing the same notification twice sends
// one NotificationClosed.
void closed(guint32 id, guint32 reason) {
  if (open_ids.erase(id)) emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

Json notify_record(GVariant* parameters, guint32 id) {
  const char *app_name, *app_icon, *summary, *body;
  guint32 replaces = 0;
  GVariant *actions, *hints;
  gint32 timeout = 0;
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions, &hints,
                &timeout);
  Json record = {{"id", id},           {"replaces", replaces}, {"app_name", app_name}, {"app_icon", app_icon},
                 {"summary", summary}, {"body", body}};
  if (reads_markup())
    read_markup(body, record);
  else
    record["text"] = body;
  record["actions"] = Json::array();
  for (gsize i = 0; i < g_variant_n_children(actions); ++i) {
    const char* action = nullptr;
    g_variant_get_child(actions, i, "&s", &action);
    record["actions"].push_back(action);
  }
  record["hints"] = Json::array();
  GVariantIter iter;
  g_variant_iter_init(&iter, hints);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    record["hints"].push_back(key);
    if (g_str_equal(key, "image-data") && g_variant_is_of_type(value, G_VARIANT_TYPE("(iiibiiay)"))) {
      gint32 width, height, rowstride, bits, channels;
      gboolean alpha;
      GVariant* bytes = nullptr;
      g_variant_get(value, "(iiibii@ay)", &width, &height, &rowstride, &alpha, &bits, &channels, &bytes);
      record["image"] = {width, height, channels, g_variant_n_children(bytes)};
      g_variant_unref(bytes);
    }
    g_variant_unref(value);
  }
  g_variant_unref(actions);
  g_variant_unref(hints);
  return record;
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "Notify")) {
    guint32 replaces = 0;
    g_variant_get_child(parameters, 1, "u", &replaces);
    const guint32 id = open_ids.contains(replaces) ? replaces : ++last_id;
    open_ids.insert(id);
    say({{"notify", notify_record(parameters, id)}});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (g_str_equal(method, "CloseNotification")) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    say({{"close", id}});
    closed(id, 3);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "GetCapabilities")) {
    say({{"capabilities", capabilities}});
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const auto& name : capabilities) g_variant_builder_add(&names, "s", name.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
  } else {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "obrin-e2e-notify", "OBRIN", "1", "1.2"));
  }
}

Json run(const std::string& line) {
  std::istringstream words(line);
  std::string command, token;
  guint32 id = 0;
  words >> command >> id >> token;
  // A missing or unreadable number leaves id at 0, which is not open, so "click" alone answers "no
  // open notification 0". This check comes before the command's name is looked at.
  if (!open_ids.contains(id)) return {{"error", "no open notification " + std::to_string(id)}};
  if (command == "click") {
    // The token goes first, so that the application already has it when ActionInvoked makes it
    // raise its window.
    if (!token.empty()) emit("ActivationToken", g_variant_new("(us)", id, token.c_str()));
    emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    closed(id, 2);
  } else if (command == "dismiss") {
    closed(id, 2);
  } else {
    return {{"error", "unknown command " + command}};
  }
  // Signals are queued for sending; the flush waits until they are written out, so the test
  // doesn't read "ok" before they have left.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return {{"ok", true}};
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!argument.starts_with("--capabilities=")) continue;
    capabilities.clear();
    std::istringstream names(argument.substr(std::string("--capabilities=").size()));
    for (std::string name; std::getline(names, name, ',');)
      if (!name.empty()) capabilities.push_back(name);
  }
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  return obrin::e2e::serve_on_session_bus(INTERFACE, PATH, SERVICE_XML, vtable, run);
}
