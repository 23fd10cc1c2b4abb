// A temporary file created exclusively in a given folder, named ".tmp" plus six random letters and
// digits, that is moved over its target by an atomic rename once it is complete. On POSIX systems
// it is made with mode 0600: only its owner can read it, from its first byte on.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "quorl-platform/io_error.h"
#include "quorl-platform/os_handle.h"

namespace quorl {

// A temporary file that has not been written to for this long is taken to be left over from a
// process that ended before it could finish or remove it. A live writer touches its file far more
// often: every write changes its modification time.
inline constexpr std::chrono::hours stale_temp_file_age{1};

// True for a name TempFile makes: ".tmp" plus six letters (A-Z, a-z) and digits.
bool is_temp_file_name(std::string_view name);

// Removes the regular files in `dir` (not in the folders below it) whose names TempFile makes and whose content was last changed at least `age` ago.
// Nothing else is touched; every failure is ignored.
void remove_stale_temp_files(const std::filesystem::path& dir,
                             std::chrono::seconds age = stale_temp_file_age);

class TempFile {
 public:
  // Creates a new file in `dir`; an existing file is never opened. A name that exists already is
  // replaced by a fresh random one a bounded number of times, after which the error is
  // "too many temporary files exist at path <dir>". Any other failure reads
  // "<system error> at path <attempted file>".
  static std::expected<TempFile, IoError> create(const std::filesystem::path& dir);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes the file and removes it unless it was persisted.
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  // Writes every byte, continuing after partial and interrupted writes. A failure reads
  // "<system error> at path <temporary file>".
  std::expected<void, IoError> write_all(const void* data, std::size_t size);

  // Flushes the file's content to the disk.
  std::expected<void, IoError> flush_to_disk();

  // Moves the file over `target` (an entry there is replaced) and makes the rename itself durable.
  // On failure the temporary file is removed. The TempFile is spent either way.
  std::expected<void, IoError> persist(const std::filesystem::path& target);

  // Closes and removes the file now (a failure to remove it is ignored).
  void discard();

 private:
  TempFile(OsHandle handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  // Creates `path` for writing; an existing entry fails with kind AlreadyExists.
  static std::expected<OsHandle, IoError> open_exclusive(const std::filesystem::path& path);

  OsHandle handle_;
  std::filesystem::path path_;
  bool live_ = false;  // the file exists under path_ and is ours to remove
  long long written_ = 0;
};

}  // namespace quorl
