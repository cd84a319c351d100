// A top-level window of the shell with its web view, reached by label.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"

namespace obrin {

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Runs a script in the window's current page and does not wait for it. Callable from any
  // thread: from another thread the work is queued to the event loop. The outcome is not reported.
  virtual void evaluate_script(std::string script) = 0;

  // The operations below are for the event-loop thread only.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimise() = 0;
  virtual void focus() = 0;
  // The desktop's token for the user action that asked for this window (a start-up
  // notification id); shown and focused next, the window may then take the focus from the
  // window the user was in. Backends without such tokens ignore it.
  virtual void set_activation_token(const std::string& /*token*/) {}
  virtual bool is_visible() const = 0;
  // Whether the window has the keyboard focus. A backend that cannot tell answers as if a visible
  // window always had it.
  virtual bool is_focused() const { return is_visible(); }
  // Asks the desktop to draw the user's eye to the window (an urgent window in the task list),
  // or stops asking. Backends without such a sign ignore it.
  virtual void request_attention(bool /*on*/) {}
  // The count of notifications the user has not seen, on the window's button in the task list,
  // with a description for those who cannot see it ("3 новых уведомления"); 0 takes it away.
  // Backends whose task list shows no such mark ignore it (the tray carries the count anyway).
  virtual void show_unread_count(unsigned /*count*/, const std::string& /*description*/) {}
  virtual void navigate(const std::string& url) = 0;
  // Fetches the address for the window's downloads and keeps what the server answers with a file
  // (platform/file_answer.h); when it answers with a page instead, nothing is kept and
  // not_a_page_for_us runs. Backends that cannot look run not_a_page_for_us at once.
  virtual void download_if_file(const std::string& /*url*/, std::function<void()> not_a_page_for_us) {
    not_a_page_for_us();
  }
  virtual Result<std::string> current_url() const = 0;
  // Asks the window to close, as its close button does: a close handler may keep it open;
  // otherwise it goes away and the shell forgets its label, so that it can be created again.
  virtual void close() = 0;
};

}  // namespace obrin
