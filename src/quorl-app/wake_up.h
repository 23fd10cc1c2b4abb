// How the engine worker tells the window that events are waiting: a plain callback, called from
// the worker's thread after every event it sends. The window's one wakes its event loop so that
// it draws a frame soon; an empty one does nothing.
#pragma once

#include <functional>

namespace quorl {

using WakeUp = std::function<void()>;

}  // namespace quorl
