/*
 * Replaces a file through a temporary one beside it, flushed before the rename so that a crash
 * does not expose unwritten content.
 */
#include "quorl-platform/atomic_write.h"

#include "quorl-platform/temp_file.h"

namespace quorl {

std::expected<void, IoError> atomic_write_file(const std::filesystem::path& target,
                                               std::string_view content) {
  // A bare name such as "a.json" has no parent path, so the current folder is used.
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  auto file = TempFile::create(folder);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(content.data(), content.size()); !written) return written;
  if (auto flushed = file->flush_to_disk(); !flushed) return flushed;
  return file->persist(target);
}

}  // namespace quorl
