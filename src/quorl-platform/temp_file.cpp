/*
 * Creates a file under a fresh random name, takes the caller's writes, and finally renames it over
 * its target, with separate Windows and POSIX versions of the system calls. live_ decides who
 * deletes: create sets it, while a successful rename, a discard or a move out of the object clears
 * it, and the destructor goes by it. persist does not flush the content and closes the handle, so
 * a caller that needs durable content calls flush_to_disk after the last write and before persist.
 * Files left behind by ended processes are swept separately, by name and age.
 */
#include "quorl-platform/temp_file.h"

#include <openssl/rand.h>

#include <array>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "quorl-platform/windows_api.h"
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace quorl {
namespace {

// Six characters out of 62 give about 57 billion names, so running through all the tries by chance
// is next to impossible.
constexpr int kNameTries = 128;
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".tmp" plus six characters of kNameAlphabet drawn uniformly from OpenSSL's random source.
std::expected<std::string, IoError> random_name() {
  std::string name = ".tmp";
  // Ten is the prefix's four characters plus six random ones. One draw of 16 bytes nearly always
  // suffices; another is needed only when more than ten of them are rejected.
  while (name.size() < 10) {
    std::array<unsigned char, 16> bytes;
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
      return std::unexpected(
          io_error_custom(IoErrorKind::Other, "failed to generate a random file name"));
    }
    for (const unsigned char b : bytes) {
      // 248 = 4 * 62: taking only bytes below it keeps every character equally likely.
      if (b < 248 && name.size() < 10) name += kNameAlphabet[b % kNameAlphabet.size()];
    }
  }
  return name;
}

}  // namespace

#ifdef _WIN32

std::expected<OsHandle, IoError> TempFile::open_exclusive(
    const std::filesystem::path& path) {
  // CREATE_NEW fails on an existing name, which create relies on to try another. Share mode 0
  // keeps others from opening the file while this handle is open.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  return OsHandle(handle);
}

std::expected<void, IoError> TempFile::write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit length, so a larger size would be cut off by the cast. Pieces of at
    // most 1 GiB avoid that: 2.5 GiB goes out as 1, 1 and 0.5 if each write is complete.
    const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_.get(), bytes, piece, &written, nullptr)) {
      return std::unexpected(io_error_at_path(last_os_error(), path_));
    }
    if (written == 0) {
      return std::unexpected(io_error_at_path(
          io_error_custom(IoErrorKind::Other, "failed to write whole buffer"), path_));
    }
    bytes += written;
    size -= written;
  }
  return {};
}

std::expected<void, IoError> TempFile::flush_to_disk() {
  if (!FlushFileBuffers(handle_.get())) return std::unexpected(last_os_error());
  return {};
}

std::expected<void, IoError> TempFile::persist(const std::filesystem::path& target) {
  // A file cannot be moved while this handle holds it without delete sharing: close it first.
  handle_.close();
  // The attributes move with the file, so the temporary mark is taken off before the rename;
  // otherwise the finished target would carry it.
  const DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(path_.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_TEMPORARY));
  }
  if (!MoveFileExW(path_.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read the error first: the calls that follow may overwrite the thread's last error.
    IoError error = last_os_error();
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path_.c_str(), attributes);
    discard();
    return std::unexpected(std::move(error));
  }
  live_ = false;
  return {};
}

void TempFile::discard() {
  // The handle was opened without delete sharing, so it has to be closed before DeleteFileW can
  // succeed.
  handle_.close();
  if (live_) {
    DeleteFileW(path_.c_str());
    live_ = false;
  }
}

#else

namespace {

#ifdef __linux__
// Writeback of a large file is started every kWritebackWindow bytes instead of all at the flush,
// so that the disk works while the caller goes on; waiting for the window before the last keeps
// the dirty pages of one file bounded. Failures here surface again at the flush.
constexpr off_t kWritebackWindow = off_t{8} << 20;

// Acts only when a write reaches a new 8 MiB boundary. Going from 15 to 17 MiB gives done = 16
// MiB: writeback of 8 to 16 MiB is started, and 0 to 8 MiB is waited for.
void start_writeback(int fd, off_t before, off_t after) {
  const off_t done = after / kWritebackWindow * kWritebackWindow;
  if (done <= before / kWritebackWindow * kWritebackWindow) return;
  ::sync_file_range(fd, done - kWritebackWindow, kWritebackWindow, SYNC_FILE_RANGE_WRITE);
  if (done >= 2 * kWritebackWindow) {
    ::sync_file_range(
        fd, done - 2 * kWritebackWindow, kWritebackWindow,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
}
#endif

// Makes a rename inside `dir` survive a power loss. File systems that cannot sync a folder say
// EINVAL; there is nothing more to do on them.
std::expected<void, IoError> sync_folder(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty and means the current folder, which open needs
  // spelled as ".".
  const OsHandle folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(last_os_error());
  int result;
  do {
    result = ::fsync(folder.get());
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    IoError error = last_os_error();
    if (error.code != EINVAL) return std::unexpected(std::move(error));
  }
  return {};
}
}  // namespace

std::expected<OsHandle, IoError> TempFile::open_exclusive(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL together with O_CREAT refuses any existing entry, even a dangling symbolic link.
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_os_error());
  return OsHandle(fd);
}

std::expected<void, IoError> TempFile::write_all(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(handle_.get(), bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_at_path(last_os_error(), path_));
    }
    if (written == 0) {
      return std::unexpected(io_error_at_path(
          io_error_custom(IoErrorKind::Other, "failed to write whole buffer"), path_));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
#ifdef __linux__
    // written_ serves as the file offset, since the file starts empty and is written front to
    // back. It must still hold the offset before this write here, so it is advanced afterwards.
    start_writeback(handle_.get(), written_, written_ + written);
#endif
    written_ += written;
  }
  return {};
}

std::expected<void, IoError> TempFile::flush_to_disk() {
  int result;
  do {
    result = ::fsync(handle_.get());
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(last_os_error());
  return {};
}

std::expected<void, IoError> TempFile::persist(const std::filesystem::path& target) {
  // rename works only within one file system, so the temporary file has to be created on the
  // target's, most simply in its folder.
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    IoError error = last_os_error();
    discard();
    return std::unexpected(std::move(error));
  }
  // The old name is gone and must not be unlinked later. An error from sync_folder is still
  // returned, but by then the target has already been replaced.
  live_ = false;
  handle_.close();
  return sync_folder(target.parent_path());
}

void TempFile::discard() {
  handle_.close();
  if (live_) {
    ::unlink(path_.c_str());
    live_ = false;
  }
}

#endif

bool is_temp_file_name(std::string_view name) {
  constexpr std::string_view prefix = ".tmp";
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return name.substr(prefix.size()).find_first_not_of(kNameAlphabet) == std::string_view::npos;
}

namespace {

void remove_if_stale(const std::filesystem::directory_entry& entry,
                     std::filesystem::file_time_type cutoff) {
  std::error_code ec;
  if (!is_temp_file_name(entry.path().filename().string())) return;
  // is_regular_file follows links, so a link to a regular file passes it; the second test is what
  // leaves links alone.
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return;
  const auto written = std::filesystem::last_write_time(entry.path(), ec);
  if (ec || written > cutoff) return;
  std::filesystem::remove(entry.path(), ec);
}

}  // namespace

void remove_stale_temp_files(const std::filesystem::path& dir, std::chrono::seconds age) {
  const auto cutoff = std::filesystem::file_time_type::clock::now() - age;
  // Errors go to ec instead of being thrown: a folder that cannot be opened skips the loop, and a
  // failed step ends it.
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    remove_if_stale(*it, cutoff);
  }
}

std::expected<TempFile, IoError> TempFile::create(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    auto name = random_name();
    if (!name) return std::unexpected(name.error());
    std::filesystem::path path = dir / *name;
    auto handle = open_exclusive(path);
    if (handle) {
      TempFile file(std::move(*handle), std::move(path));
      file.live_ = true;
      return file;
    }
    // Only a name collision is worth another try; an error such as a missing folder would come
    // back with every name.
    if (handle.error().kind == IoErrorKind::AlreadyExists) continue;
    return std::unexpected(io_error_at_path(std::move(handle.error()), path));
  }
  return std::unexpected(io_error_at_path(
      io_error_custom(IoErrorKind::AlreadyExists, "too many temporary files exist"), dir));
}

// Clearing the source's live_ leaves one owner, so destroying the moved-from object does not
// delete the file.
TempFile::TempFile(TempFile&& other) noexcept
    : handle_(std::move(other.handle_)),
      path_(std::move(other.path_)),
      live_(std::exchange(other.live_, false)),
      written_(other.written_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed and, if not persisted, removed before its path is
    // overwritten; afterwards nothing would know its name.
    discard();
    handle_ = std::move(other.handle_);
    path_ = std::move(other.path_);
    live_ = std::exchange(other.live_, false);
    written_ = other.written_;
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

}  // namespace quorl
