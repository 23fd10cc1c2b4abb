/*
 * Converts a path's native text to UTF-8, from wide characters on Windows and from raw bytes
 * elsewhere. The strict form refuses invalid text with nullopt; the lossy form replaces the
 * invalid parts, so its result may no longer name the same file.
 */
#include "quorl-platform/path_text.h"

#include "quorl-platform/utf8.h"
#include "quorl-platform/utf8_lossy.h"
#include "quorl-platform/wide_text.h"

namespace quorl {

#ifdef _WIN32

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  return utf8_from_wide(path.native());
}

std::string path_utf8_lossy(const std::filesystem::path& path) {
  return utf8_from_wide_lossy(path.native());
}

#else

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

std::string path_utf8_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

#endif

}  // namespace quorl
