// A file opened for reading, and whole-file reads.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "quorl-platform/io_error.h"
#include "quorl-platform/os_handle.h"

namespace quorl {

class InputFile {
 public:
  // Opens an existing regular file; a missing one gives an error of kind NotFound, a folder the
  // system's error for opening a folder as a file, and anything else (a FIFO, a device, a socket)
  // "not a regular file" at once, without waiting for a peer to open its other end.
  static std::expected<InputFile, IoError> open(const std::filesystem::path& path);

  // Reads up to `size` bytes; 0 at the end of the file. Interrupted reads are repeated.
  std::expected<std::size_t, IoError> read(void* data, std::size_t size);

  // Everything from the current position to the end.
  std::expected<std::string, IoError> read_to_end();

  // The same, which must be valid UTF-8 ("stream did not contain valid UTF-8", kind InvalidData).
  std::expected<std::string, IoError> read_text_to_end();

 private:
  explicit InputFile(OsHandle handle) : handle_(std::move(handle)) {}

  OsHandle handle_;
};

// The whole file's bytes.
std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; other content is an error of kind InvalidData.
std::expected<std::string, IoError> read_file_text(const std::filesystem::path& path);

}  // namespace quorl
