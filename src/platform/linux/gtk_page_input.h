// Images and files coming into a web view's page (platform/page_input.h): an image pasted from the
// clipboard and files dropped from the file manager reach the page as files, and the page's file
// chooser is the desktop's own (through the file chooser portal where one runs), titled in
// Russian.
#pragma once

#include <webkit2/webkit2.h>

namespace obrin::linux_desktop {

// Lives as long as the view.
void attach_page_input(GtkWindow* window, WebKitWebView* view);

// The engine's own paste, then the clipboard's image as a file, as Ctrl+V does (the context menu).
void paste_into_page(WebKitWebView* view);

}  // namespace obrin::linux_desktop
