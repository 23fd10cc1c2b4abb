// A temporary file created exclusively in a given folder, named ".tmp" plus six random letters and
// digits, that is moved over its target by an atomic rename once it is complete.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>

#include "quorl-platform/io_error.h"

namespace quorl {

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
#ifdef _WIN32
  using Handle = void*;
#else
  using Handle = int;
#endif
  TempFile(Handle handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  // Creates `path` for writing; an existing entry fails with kind AlreadyExists.
  static std::expected<Handle, IoError> open_exclusive(const std::filesystem::path& path);
  void close_handle();

  Handle handle_;
  std::filesystem::path path_;
  bool live_ = false;  // the file exists under path_ and is ours to remove
  long long written_ = 0;
};

}  // namespace quorl
