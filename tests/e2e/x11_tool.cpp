// obrin-e2e-x11 windows PID   prints "id mapped x y width height title" for each top-level window of PID
// obrin-e2e-x11 popups PID    the same for its mapped pop-up windows (menus), which no window manager sees
// obrin-e2e-x11 close ID      sends the window the close request (WM_DELETE_WINDOW) a window manager sends
// obrin-e2e-x11 urgent ID     prints 1 when the window asks for the user's attention (the urgency hint), else 0
// obrin-e2e-x11 unfocus -     takes the keyboard focus from every window, as when the user goes to another program
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long window_pid(Display* display, Window window) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return -1;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The window's title: _NET_WM_NAME (UTF-8, what GTK sets for any text), else WM_NAME.
std::string window_title(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    title.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  XFetchName(display, window, &name);
  if (name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Top-level windows of PID: the managed ones, or the pop-ups (override-redirect and mapped).
int list_windows(Display* display, long pid, bool popups) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 1;
  for (unsigned int i = 0; i < count; ++i) {
    if (window_pid(display, children[i]) != pid) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (popups != static_cast<bool>(attributes.override_redirect)) continue;
    if (popups && attributes.map_state != IsViewable) continue;
    std::printf("%lu %d %d %d %d %d %s\n", children[i], attributes.map_state == IsViewable, attributes.x, attributes.y,
                attributes.width, attributes.height, window_title(display, children[i]).c_str());
  }
  if (children) XFree(children);
  return 0;
}

int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

int print_urgent(Display* display, Window window) {
  XWMHints* hints = XGetWMHints(display, window);
  std::printf("%d\n", hints && (hints->flags & XUrgencyHint) ? 1 : 0);
  if (hints) XFree(hints);
  return 0;
}

int unfocus(Display* display) {
  XSetInputFocus(display, None, RevertToNone, CurrentTime);
  XSync(display, False);
  return 0;
}

}  // namespace

// A window that closes while it is being read (listed, then gone before its properties are) is no
// window of the program's any more: it is left out instead of ending the tool.
XErrorHandler default_error_handler = nullptr;
int skip_gone_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return default_error_handler(display, error);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s windows PID | popups PID | close WINDOW | urgent WINDOW | unfocus -\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  default_error_handler = XSetErrorHandler(skip_gone_windows);
  int status = 2;
  if (std::strcmp(argv[1], "windows") == 0) status = list_windows(display, std::strtol(argv[2], nullptr, 10), false);
  if (std::strcmp(argv[1], "popups") == 0) status = list_windows(display, std::strtol(argv[2], nullptr, 10), true);
  if (std::strcmp(argv[1], "close") == 0) status = close_window(display, std::strtoul(argv[2], nullptr, 0));
  if (std::strcmp(argv[1], "urgent") == 0) status = print_urgent(display, std::strtoul(argv[2], nullptr, 0));
  if (std::strcmp(argv[1], "unfocus") == 0) status = unfocus(display);
  XCloseDisplay(display);
  return status;
}
