// The program's icons carried inside the executable (icons/), decoded for the desktop: the
// windows' default icon, the tray's pixmaps and the notifications' image all start here.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace obrin::linux_desktop {

// The icon of that file name (as "128x128.png") decoded: a new reference that the caller
// releases; null when the program carries no such icon or it does not decode.
GdkPixbuf* new_icon_pixbuf(const char* name);

}  // namespace obrin::linux_desktop
