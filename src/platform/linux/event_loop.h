// Work queued to the GLib main loop of the process's first thread.
#pragma once

#include <functional>

namespace obrin::linux_desktop {

// Queues work to the default main context: it runs on the event-loop thread once the loop is
// running, after what was queued before it, and never on the calling thread, also not while the
// loop has not started yet or has ended (then it stays queued and never runs).
void queue_to_event_loop(std::function<void()> work);

}  // namespace obrin::linux_desktop
