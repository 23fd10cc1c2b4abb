// Who may open a file.
#pragma once

namespace quorl {

// Whether a file's mode bits decide who may open it (POSIX); on Windows the access rules of its
// folder do (the data folder under %LOCALAPPDATA% is the user's own).
#ifdef _WIN32
inline constexpr bool file_modes_decide_access = false;
#else
inline constexpr bool file_modes_decide_access = true;
#endif

}  // namespace quorl
