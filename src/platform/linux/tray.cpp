// The tray on Linux: a status item exported on the session bus for the desktop's panel, with
// its menu exported beside it. The panel finds the item through the status-item watcher, which
// may come and go (a panel restarting, or starting after us): we register again whenever one
// appears. Everything here runs on the event-loop thread; shown_by_desktop is read anywhere.
#include "platform/linux/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/gtk_icon.h"
#include "platform/linux/gtk_launcher_entry.h"
#include "platform/unread_dot.h"

namespace obrin::linux_desktop {
namespace {

// The panel-facing names and paths. MENU_PATH is used twice, by the menu server and by the Menu
// property, and the two must agree or the panel looks for the menu where none is exported.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// Must equal the interface name inside ITEM_XML: emit sends signals under this constant, while
// methods and properties are exported under the XML's name.
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";

// The contract that GDBus checks calls against. Each property's type here must match what
// on_get_property builds for it, and each signal's arguments what set_attention passes to emit.
// All properties are read-only, so no setter is installed.
constexpr const char* ITEM_XML = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Takes ownership of the error: the message is copied before the error is freed, so callers must
// not use it afterwards. A null error is accepted and gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A menu item of the exported menu.
class StatusMenuItem final : public MenuItem {
 public:
  // A separator gets nothing but its type, so its text() is later empty. Any other kind gets a
  // label and an enabled state, and a tick item also a check mark with its first state.
  explicit StatusMenuItem(const MenuItemSpec& spec) : id_(spec.id), kind_(spec.kind), item_(dbusmenu_menuitem_new()) {
    if (kind_ == MenuItemKind::separator) {
      dbusmenu_menuitem_property_set(item_, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      return;
    }
    set_text(spec.text);
    set_enabled(spec.enabled);
    if (kind_ == MenuItemKind::tick) {
      dbusmenu_menuitem_property_set(item_, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
      set_ticked(spec.ticked);
    }
  }
  ~StatusMenuItem() override {
    // The signal carries a raw pointer to this object, and the menu tree may hold its own
    // reference to item_. Without disconnecting first, a later click could reach a destroyed
    // object.
    disconnect();
    g_object_unref(item_);
  }

  const std::string& id() const override { return id_; }
  MenuItemKind kind() const override { return kind_; }
  std::string text() const override {
    // The label is null when it was never set, as for a separator; a std::string must not be built
    // from null.
    const char* label = dbusmenu_menuitem_property_get(item_, DBUSMENU_MENUITEM_PROP_LABEL);
    return label ? label : "";
  }
  void set_text(const std::string& text) override {
    dbusmenu_menuitem_property_set(item_, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  }
  bool enabled() const override { return dbusmenu_menuitem_property_get_bool(item_, DBUSMENU_MENUITEM_PROP_ENABLED); }
  void set_enabled(bool enabled) override {
    dbusmenu_menuitem_property_set_bool(item_, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
  }
  Result<bool> ticked() const override {
    if (kind_ != MenuItemKind::tick) return fail("the item " + id_ + " has no tick");
    return dbusmenu_menuitem_property_get_int(item_, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) ==
           DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED;
  }
  void set_ticked(bool ticked) override {
    // Setting a tick on an item of another kind is silently ignored, whereas reading one through
    // ticked() is an error.
    if (kind_ != MenuItemKind::tick) return;
    dbusmenu_menuitem_property_set_int(
        item_, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
        ticked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }

  // A borrowed pointer: the reference stays with this object, and the root menu item takes its own
  // when the item is appended.
  DbusmenuMenuitem* native() const { return item_; }

  // The panel's click: a tick item flips its own tick first (the menu protocol leaves that to
  // us), then the menu-event handler hears of it. A greyed item does nothing, whatever a panel
  // sends (the menu server passes on clicks on greyed items).
  void on_chosen(std::function<void(const std::string&)> handler) {
    // Drops any earlier connection, so that calling this again replaces the handler instead of
    // reporting each click twice.
    disconnect();
    handler_ = std::move(handler);
    if (kind_ == MenuItemKind::separator) return;
    signal_ = g_signal_connect(item_, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                               G_CALLBACK(+[](DbusmenuMenuitem*, guint, StatusMenuItem* self) {
                                 if (!self->enabled()) return;
                                 // Dereferencing the result is sound because ticked() fails only
                                 // for other kinds. The flip comes before the handler: an unticked
                                 // item is already ticked when the handler hears its id and asks
                                 // for the state.
                                 if (self->kind_ == MenuItemKind::tick) self->set_ticked(!*self->ticked());
                                 if (self->handler_) self->handler_(self->id_);
                               }),
                               this);
  }

 private:
  // May be called repeatedly: signal_ is zero whenever nothing is connected.
  void disconnect() {
    if (signal_) g_signal_handler_disconnect(item_, signal_);
    signal_ = 0;
  }

  std::string id_;
  MenuItemKind kind_;
  DbusmenuMenuitem* item_;
  std::function<void(const std::string&)> handler_;
  gulong signal_ = 0;
};

// The program's icon at the sizes we carry, as the item protocol wants them: ARGB, network order;
// marked, with the unread dot drawn over it.
GVariant* icon_pixmaps(bool with_icon, bool marked = false) {
  // The builder is given the full array type so that an array without entries is still valid,
  // which is the result when with_icon is false or no icon loads. The returned value is floating,
  // and the caller must sink it to keep it.
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  for (const char* name : {"32x32.png", "128x128.png"}) {
    GdkPixbuf* loaded = with_icon ? new_icon_pixbuf(name) : nullptr;
    if (!loaded) continue;
    // Both branches yield a reference of our own to a pixbuf with four bytes a pixel, which the
    // loop below relies on; the loaded one can then be released either way.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_has_alpha(loaded) ? g_object_ref(loaded) : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    // Rows may be padded, so a row starts at y times the stride, not at y times width times 4.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint32_t> colours;
    colours.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* rgba = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
        // Packs red, green, blue, alpha bytes into one value with alpha on top: 11 22 33 ff (hex)
        // becomes ff112233. The dot is drawn on values in this form.
        colours.push_back(std::uint32_t(rgba[3]) << 24 | std::uint32_t(rgba[0]) << 16 | std::uint32_t(rgba[1]) << 8 |
                          rgba[2]);
      }
    }
    g_object_unref(pixbuf);
    if (marked) draw_unread_dot(colours.data(), width, height);
    std::vector<guchar> argb;
    argb.reserve(colours.size() * 4);
    // Shifting the bytes out from the top gives network order on any processor: ff112233 becomes
    // ff 11 22 33. An image of 32 by 32 pixels gives 4096 bytes.
    for (std::uint32_t colour : colours)
      argb.insert(argb.end(), {guchar(colour >> 24), guchar(colour >> 16), guchar(colour >> 8), guchar(colour)});
    // Copies the bytes, so the vector may go at the end of the round. The "@ay" in the next call
    // then takes over this floating value.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

// The exported item. start() puts the object, bus name and menu on the bus, then watches for the
// watcher; each appearance leads to a registration call whose reply sets registered_. From then on
// the panel reads state through on_get_property, and set_attention tells it when to read again.
// remove() undoes all of this, and the destructor runs it too. The callbacks get a raw pointer to
// the item, so it must not go away without remove().
class StatusItem final : public TrayIcon {
 public:
  StatusItem(GDBusConnection* bus, TraySpec spec) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), spec_(std::move(spec)) {
    // The process id keeps names of different processes apart: process 4321 asks for
    // org.kde.StatusNotifierItem-4321-1.
    service_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  }

  ~StatusItem() override {
    remove();
    g_object_unref(bus_);
  }

  // Call once, before anything else. A failure part-way needs no clean-up here: make_tray_icon
  // drops the item, and remove() releases just the parts whose fields were set.
  Result<void> start() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, &error);
    if (!node) return fail("the status item's interface: " + take_error(error));
    static const GDBusInterfaceVTable vtable = {&StatusItem::on_method_call, &StatusItem::on_get_property, nullptr, {}};
    object_id_ =
        g_dbus_connection_register_object(bus_, ITEM_PATH, node->interfaces[0], &vtable, this, nullptr, &error);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go now, on success and on failure alike.
    g_dbus_node_info_unref(node);
    if (!object_id_) return fail("cannot export the status item: " + take_error(error));

    // The watcher is later told this name and the panel finds the item by it, so it is requested
    // before the watch starts. The call blocks the event loop for up to five seconds.
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", service_name_.c_str(), 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return fail("cannot own " + service_name_ + ": " + take_error(error));
    g_variant_unref(reply);

    root_ = dbusmenu_menuitem_new();
    for (auto& item : spec_.menu) {
      // The cast is unchecked because make_tray_icon has already refused menu items of any other
      // class.
      auto* native = static_cast<StatusMenuItem*>(item.get());
      native->on_chosen(spec_.on_menu_event);
      dbusmenu_menuitem_child_append(root_, native->native());
    }
    menu_server_ = dbusmenu_server_new(MENU_PATH);
    dbusmenu_server_set_root(menu_server_, root_);

    // Both icons are built once and kept until remove(), so a change of attention only switches
    // the status and needs no drawing. Sinking the floating values makes the references ours.
    pixmaps_ = g_variant_ref_sink(icon_pixmaps(spec_.with_default_icon));
    attention_pixmaps_ = g_variant_ref_sink(icon_pixmaps(spec_.with_default_icon, /*marked=*/true));
    tooltip_ = spec_.tooltip;
    // Comes last, so that the object, name, menu and icons are in place before any registration. A
    // watcher that is already running is reported as well, so the first registration takes the
    // same path as later ones.
    watch_id_ = g_bus_watch_name_on_connection(bus_, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &StatusItem::on_watcher_appeared, &StatusItem::on_watcher_vanished, this,
                                               nullptr);
    return {};
  }

  // True only from the watcher's successful reply until it vanishes or remove() is called; a
  // successful start() alone does not make it true.
  bool shown_by_desktop() const override { return registered_; }

  // The panel reads the properties again when told of their change.
  void set_attention(unsigned count, const std::string& tooltip) override {
    const bool attention = count > 0;
    // NewStatus goes out only when the count moves between zero and non-zero: from 0 to 3 it is
    // sent, from 3 to 5 only the tooltip signal is. The new values are stored before the signals,
    // since the panel answers them by reading the properties.
    const bool status_changed = attention != attention_;
    attention_ = attention;
    tooltip_ = tooltip;
    if (object_id_) {
      if (status_changed) emit("NewStatus", g_variant_new("(s)", attention_ ? "NeedsAttention" : "Active"));
      emit("NewToolTip", nullptr);
    }
    // Sent even when the item is not exported, as it does not depend on object_id_.
    send_launcher_count(bus_, count);
  }

  // Safe to repeat: each part is released only if its field is set, and the field is then cleared.
  // The watch ends first, so that no new registration can start during the teardown.
  void remove() override {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    watch_id_ = 0;
    registered_ = false;
    if (menu_server_) g_object_unref(menu_server_);
    menu_server_ = nullptr;
    if (root_) {
      // The menu items may be held elsewhere too and outlive this tray, so they are taken off the
      // root before it is released.
      for (auto& item : spec_.menu)
        dbusmenu_menuitem_child_delete(root_, static_cast<StatusMenuItem*>(item.get())->native());
      g_object_unref(root_);
    }
    root_ = nullptr;
    if (object_id_) {
      g_dbus_connection_unregister_object(bus_, object_id_);
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", service_name_.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      // Waits until queued messages are written out, so that they are not lost if the process ends
      // right after.
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }
    object_id_ = 0;
    if (pixmaps_) g_variant_unref(pixmaps_);
    pixmaps_ = nullptr;
    if (attention_pixmaps_) g_variant_unref(attention_pixmaps_);
    attention_pixmaps_ = nullptr;
    if (cancel_) {
      // A registration still under way ends as cancelled, and on_registered then leaves this
      // object alone.
      g_cancellable_cancel(cancel_);
      g_object_unref(cancel_);
      cancel_ = nullptr;
    }
  }

 private:
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    // Activate is the panel's left click; the menu is the panel's business, and the middle
    // click and the wheel do nothing here.
    if (g_strcmp0(method, "Activate") == 0 && self->spec_.on_icon_event)
      self->spec_.on_icon_event(TrayIconEvent{TrayMouseEventKind::click, TrayMouseButton::left, TrayButtonState::up});
    // Every call gets an empty reply, also those that do nothing here; without one the caller
    // would wait until its time-out. It is sent after the icon handler returns, so a slow handler
    // delays the panel.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError** error, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    const std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(self->spec_.id.c_str());
    // The title stays the tooltip given at creation, while ToolTip below follows the latest text
    // from set_attention.
    if (property == "Title") return g_variant_new_string(self->spec_.tooltip.c_str());
    if (property == "Status") return g_variant_new_string(self->attention_ ? "NeedsAttention" : "Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    // GDBus consumes the reference it is handed, so a new one is added; returning the bare pointer
    // would use up the one that remove() releases.
    if (property == "IconPixmap") return g_variant_ref(self->pixmaps_);
    if (property == "AttentionIconPixmap") return g_variant_ref(self->attention_pixmaps_);
    // An empty array has no children to take its type from, so the element type is given
    // explicitly.
    if (property == "OverlayIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
        property == "AttentionMovieName")
      return g_variant_new_string("");
    if (property == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->tooltip_.c_str(), "");
    if (property == "ItemIsMenu") return g_variant_new_boolean(self->spec_.menu_on_left_click);
    if (property == "Menu") return g_variant_new_object_path(MENU_PATH);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // Without a destination the signal goes to every listener on the bus. Floating parameters are
  // consumed by the call; null means a signal without arguments.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, ITEM_PATH, ITEM_INTERFACE, signal, parameters, nullptr);
  }

  static void on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer data) {
    auto* self = static_cast<StatusItem*>(data);
    // A call to an earlier watcher may still be pending, and its late reply must not count for the
    // new one. A cancelled cancellable stays cancelled, hence a fresh one for each call.
    if (self->cancel_) {
      g_cancellable_cancel(self->cancel_);
      g_object_unref(self->cancel_);
    }
    self->cancel_ = g_cancellable_new();
    g_dbus_connection_call(bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->service_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                           self->cancel_, &StatusItem::on_registered, self);
  }

  static void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
      // Read before the error is freed, and before data is touched: only a call that was not
      // cancelled may use the pointer.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) static_cast<StatusItem*>(data)->registered_ = false;
      return;  // when cancelled, data may be gone
    }
    g_variant_unref(reply);
    static_cast<StatusItem*>(data)->registered_ = true;
  }

  // Also called soon after start() when no watcher is running. The watch stays on, so the next one
  // to appear gets a new registration.
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    static_cast<StatusItem*>(data)->registered_ = false;
  }

  GDBusConnection* bus_;
  TraySpec spec_;
  std::string service_name_;
  // Non-zero while the object is exported; set_attention and remove() use it to tell whether there
  // is anything on the bus.
  guint object_id_ = 0;
  guint watch_id_ = 0;
  DbusmenuMenuitem* root_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  GVariant* pixmaps_ = nullptr;
  GVariant* attention_pixmaps_ = nullptr;  // the icon with the unread mark
  bool attention_ = false;
  std::string tooltip_;
  GCancellable* cancel_ = nullptr;
  // Written on the event-loop thread and read from any, hence atomic; the other fields have no
  // such protection.
  std::atomic<bool> registered_{false};
};

}  // namespace

Result<std::shared_ptr<MenuItem>> make_tray_menu_item(MenuItemSpec spec) {
  return std::shared_ptr<MenuItem>(std::make_shared<StatusMenuItem>(spec));
}

Result<std::shared_ptr<TrayIcon>> make_tray_icon(TraySpec spec) {
  // Checked before anything is exported, because start() and remove() cast these items without a
  // check. A null item is refused as well.
  for (const auto& item : spec.menu)
    if (!dynamic_cast<StatusMenuItem*>(item.get())) return fail("a menu item of another kind of tray");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail("no session bus for the tray: " + take_error(error));
  auto item = std::make_shared<StatusItem>(bus, std::move(spec));
  // The item took its own reference in its constructor, so the one from g_bus_get_sync is released
  // here.
  g_object_unref(bus);
  if (auto started = item->start(); !started) return fail(started.error());
  return std::shared_ptr<TrayIcon>(std::move(item));
}

}  // namespace obrin::linux_desktop
