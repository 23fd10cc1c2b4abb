/*
 * Opens regular files only and reads them whole. Opening hands the native handle to an OsHandle
 * before checking its type, so a refusal after that point closes it. The loop that reads to the
 * end is shared by both platforms and rests on the platform's read, which may return fewer bytes
 * than asked; the text variants check the result once all of it is in memory.
 */
#include "quorl-platform/input_file.h"

#include "quorl-platform/utf8.h"

#ifdef _WIN32
#include "quorl-platform/windows_api.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace quorl {
namespace {

IoError not_a_regular_file() { return io_error_custom(IoErrorKind::Other, "not a regular file"); }

}  // namespace

#ifdef _WIN32

std::expected<InputFile, IoError> InputFile::open(const std::filesystem::path& path) {
  // Others may read, rename or delete the file while it is open here, but an attempt to open it
  // for writing fails.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  OsHandle file(handle);
  // A pipe or a device in a file's place would answer reads that never end, or never come.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(not_a_regular_file());
  return InputFile(std::move(file));
}

std::expected<std::size_t, IoError> InputFile::read(void* data, std::size_t size) {
  // ReadFile takes a 32-bit count, so a larger request is cut to 1 GiB; callers must accept a
  // short read.
  const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(handle_.get(), data, piece, &got, nullptr)) return std::unexpected(last_os_error());
  return got;
}

#else

std::expected<InputFile, IoError> InputFile::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; only a regular
  // file is then read (for it the flag changes nothing).
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_os_error());
  OsHandle file(fd);
  struct stat info {};
  // The open descriptor is examined, not the path, so the answer holds for the very file that will
  // be read.
  if (::fstat(file.get(), &info) != 0) return std::unexpected(last_os_error());
  if (S_ISDIR(info.st_mode)) return std::unexpected(io_error_from_os(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_regular_file());
  return InputFile(std::move(file));
}

std::expected<std::size_t, IoError> InputFile::read(void* data, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(handle_.get(), data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

#endif

std::expected<std::string, IoError> InputFile::read_to_end() {
  std::string content;
  std::size_t used = 0;
  while (true) {
    // Keeps at least 8192 bytes free, so that a read is never asked for 0 bytes, whose result
    // would look like the end. For a file of 10000 bytes the buffer typically goes 8192, 16384,
    // 32768, and the last read returns 0.
    if (content.size() - used < 8192) content.resize(content.empty() ? 8192 : content.size() * 2);
    auto got = read(content.data() + used, content.size() - used);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    used += *got;
  }
  content.resize(used);
  return content;
}

std::expected<std::string, IoError> InputFile::read_text_to_end() {
  auto content = read_to_end();
  // Checked on the whole content, since a character may be split between two reads.
  if (content && !is_valid_utf8(*content)) {
    return std::unexpected(
        io_error_custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return content;
}

std::expected<std::string, IoError> read_file_bytes(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_to_end();
}

std::expected<std::string, IoError> read_file_text(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_text_to_end();
}

}  // namespace quorl
