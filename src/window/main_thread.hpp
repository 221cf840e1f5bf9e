#pragma once

#include <functional>

namespace tollimerra {

// Runs `task` on the thread of the default GLib main context (the window's
// main thread), from any thread. Called on that thread itself, it runs the
// task at once.
void post_to_main_thread(std::function<void()> task);

}  // namespace tollimerra
