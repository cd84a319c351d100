// The label of the program's main window, by which every subsystem finds it (the shell makes
// it, the game activity and the unread mark write into it).
#pragma once

namespace obrin {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

}  // namespace obrin
