// The event loop of the Windows shell: the thread that runs it owns every window; other threads
// hand it work through a hidden message-only window, in the order posted.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "common/result.h"
#include "platform/windows/hidden_window.h"

namespace obrin::windows {

class EventLoop {
 public:
  // Made on the thread that will run the loop.
  static Result<std::unique_ptr<EventLoop>> create();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread. Work posted after the loop ended is dropped.
  void post(std::function<void()> work);
  bool on_loop_thread() const { return GetCurrentThreadId() == thread_; }
  // Any thread: the loop ends once the work posted before has run; run() answers the code.
  void request_exit(int code);
  // Runs until an exit request; when_ready is the first work it does.
  int run(std::function<void()> when_ready);
  // The loop thread: while held, posted work waits, so that a wait which runs the thread's
  // messages (for the web view's answers) runs no other work inside it.
  void hold() { ++held_; }
  void release();

 private:
  EventLoop() = default;
  void drain();

  MessageHandler handler_;  // the window's messages
  HWND window_ = nullptr;
  DWORD thread_ = 0;
  std::mutex lock_;  // guards queue_ and ended_
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;
  int held_ = 0;  // the loop thread's only
};

// How a wait that runs this thread's messages ended.
enum class MessageWaitEnd { done, timed_out, quitting };

// The one wait of the event-loop thread on the web view's answers, which come as messages: runs
// this thread's messages until done() answers true or the limit passes. A quit request met
// meanwhile ends the wait and is put back for the loop that runs this one.
MessageWaitEnd run_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace obrin::windows
