/*
 * Closes an open handle and resets it to none(), so that closing again or destroying the object
 * does nothing.
 */
#include "quorl-platform/os_handle.h"

#include "quorl-platform/windows_api.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quorl {

void OsHandle::close() noexcept {
  if (!is_open()) return;
#ifdef _WIN32
  CloseHandle(native_);
#else
  ::close(native_);
#endif
  native_ = none();
}

}  // namespace quorl
