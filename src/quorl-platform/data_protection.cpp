/*
 * Encrypts bytes for the current user and decrypts them again; the protected form is a marker
 * followed by a binary blob. On Windows the system's data-protection calls do the work and manage
 * the key. Elsewhere it is AES-256-GCM under a 32-byte key kept in a file in the user's
 * configuration folder: protecting makes or replaces that file when needed, while unprotecting
 * only reads it. Both directions pass the file through the same checks before its key is used, and
 * failures come back as text for the caller.
 */
#include "quorl-platform/data_protection.h"

#ifdef _WIN32

// windows.h must come first.
#include "quorl-platform/windows_api.h"
// The data-protection calls, in crypt32.
#include <dpapi.h>

#ifdef _MSC_VER
#pragma comment(lib, "crypt32")
#endif

namespace quorl {
namespace {

std::string last_error_text() {
  // Read before anything else, because later system calls may overwrite the thread's last error.
  const DWORD code = GetLastError();
  char* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast; LocalFree releases it.
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 alone, as no values are passed
  // for them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = length ? std::string(buffer, length) : std::string("unknown error");
  if (buffer) LocalFree(buffer);
  // System messages usually end in a line break, which would split the text from the code added
  // after it.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

bool is_protected_data(std::string_view bytes) { return bytes.starts_with(protected_data_marker); }

std::expected<std::string, std::string> protect_data(std::string_view plain) {
  // DATA_BLOB has only a non-const pointer, so constness is cast away; the call just reads its
  // input.
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(last_error_text());
  }
  // The marker goes in front because unprotect_data looks for it and strips it before handing over
  // the blob.
  std::string result(protected_data_marker);
  result.append(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return result;
}

std::expected<std::string, std::string> unprotect_data(std::string_view protected_bytes) {
  if (!is_protected_data(protected_bytes)) {
    return std::unexpected(std::string("the data is not in the protected form"));
  }
  const std::string_view blob = protected_bytes.substr(protected_data_marker.size());
  DATA_BLOB in{static_cast<DWORD>(blob.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::unexpected(last_error_text());
  }
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The system's buffer holds the plain text, and LocalFree does not clear memory, so it is wiped
  // first.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace quorl

#else  // POSIX: AES-256-GCM under a per-user key file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "quorl-platform/user_folders.h"

namespace quorl {
namespace {

constexpr std::size_t key_size = 32;
// The usual nonce length for GCM. Nonce and tag travel with the data, so a text of 100 bytes
// becomes the marker plus 12 + 100 + 16 = 128 bytes.
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr const char* key_file_name = "data-key";

using Key = std::array<unsigned char, key_size>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key bytes{};
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object about to be
  // destroyed.
  ~KeyHolder() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string io_failure(const std::string& what, const std::filesystem::path& path, int code) {
  return what + " " + path.string() + ": " + os_error_text(code);
}

// Sole owner of a descriptor: copying is disabled so that it is not closed twice, and early
// returns close it too.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor does not close a number the system may have given to
  // another file since.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<std::filesystem::path, std::string> key_folder() {
  auto config = user_config_home();
  if (!config) {
    return std::unexpected(std::string("cannot find the home folder for the data protection key"));
  }
  return *config / "quorl";
}

// What the key file offers. A key file is used only when it is a regular file of exactly
// key_size bytes that belongs to the user and that nobody else may read or write: a key others
// could read may be known to them, and one they could write may be theirs.
struct KeyFile {
  // Missing and Unusable are kept apart because protect_data links a new key into a free name in
  // the first case and renames over the old file in the second.
  enum class State { Missing, Usable, Unusable };
  State state = State::Missing;
  KeyHolder key;        // when Usable
  std::string problem;  // when Unusable: why it is not used
};

KeyFile unusable_key(const std::filesystem::path& path, std::string_view why) {
  KeyFile found;
  found.state = KeyFile::State::Unusable;
  found.problem = "the key file " + path.string() + " " + std::string(why);
  return found;
}

// Why a key file with this status may not be used; empty when it may.
std::string_view key_file_fault(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  if (info.st_uid != ::geteuid()) return "belongs to another user";
  // The mask covers the group and other bits: mode 0600 gives 0 and passes, while 0640 gives 040
  // and is refused.
  if ((info.st_mode & 077) != 0) return "is open to other users";
  if (info.st_size != static_cast<off_t>(key_size)) return "is damaged";
  return {};
}

// Reads the key file. The error is left for failures of the system that say nothing about the
// file itself.
std::expected<KeyFile, std::string> read_key(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the name itself is a link, and O_NONBLOCK keeps it from
  // hanging on a FIFO, which the status check then rejects.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    // Also the result when the folder does not exist yet, so a first use counts as a missing key
    // and not as an error.
    if (error == ENOENT) return KeyFile{};
    if (error == ELOOP) return unusable_key(path, "is a link");
    struct stat info {};
    // Access may be denied by the file or by a folder above it. If lstat succeeds, the folders can
    // be searched and the file itself is at fault, so it may be replaced; otherwise this stays a
    // system error and no new key is made.
    if (error == EACCES && ::lstat(path.c_str(), &info) == 0) {
      const std::string_view fault = key_file_fault(info);
      return unusable_key(path, fault.empty() ? "cannot be read" : fault);
    }
    return std::unexpected(io_failure("cannot open the key file", path, error));
  }
  struct stat info {};
  // The status comes from the open descriptor, not the path, so the checks hold for the very file
  // that is read even if the name is changed meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(io_failure("cannot read the key file", path, errno));
  }
  if (const std::string_view fault = key_file_fault(info); !fault.empty()) {
    return unusable_key(path, fault);
  }
  KeyFile found;
  std::size_t done = 0;
  // A read may return fewer bytes than asked for, so it goes on until all 32 are there; one
  // interrupted by a signal is repeated.
  while (done < key_size) {
    const ssize_t n = ::read(fd.get(), found.key.bytes.data() + done, key_size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_failure("cannot read the key file", path, errno));
    // The size was right at fstat, so an early end means the file was shortened since.
    if (n == 0) return unusable_key(path, "is damaged");
    done += static_cast<std::size_t>(n);
  }
  found.state = KeyFile::State::Usable;
  return found;
}

std::expected<void, std::string> write_all(int fd, const unsigned char* data, std::size_t size,
                                           const std::filesystem::path& path) {
  // A write may take only part of the data: if 20 of 32 bytes are taken, the next round offers the
  // other 12.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_failure("cannot write the key file", path, errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Makes a new key file without ever exposing a partly written one: the key goes into a private
// temporary file, which is then linked into place; if another process won the race, its key is
// used instead. With `replace`, the new key is renamed over a key file that may not be used.
std::expected<Key, std::string> create_key(const std::filesystem::path& folder, bool replace) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(io_failure("cannot create", folder.parent_path(), ec.value()));
  // Only this last folder is made private to the user. One that already exists is accepted with
  // the mode it has.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(io_failure("cannot create", folder, errno));
  }

  const std::filesystem::path path = folder / key_file_name;
  KeyHolder key;
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
    return std::unexpected(std::string("no random bytes for the data protection key"));
  }

  // The temporary file sits in the key's own folder because neither link nor rename works across
  // file systems. mkstemp replaces the X's in this string, so the final name is known only after
  // the call.
  std::string temp_name = (folder / ".data-key.XXXXXX").string();
  Fd fd(::mkstemp(temp_name.data()));  // mkstemp makes the file with mode 0600
  if (fd.get() < 0) return std::unexpected(io_failure("cannot create a file in", folder, errno));
  const std::filesystem::path temp(temp_name);
  auto written = write_all(fd.get(), key.bytes.data(), key.bytes.size(), temp);
  // Flushed before the file gets its final name, so that a crash does not leave a key file under
  // that name without its contents.
  if (written && ::fsync(fd.get()) != 0) {
    written = std::unexpected(io_failure("cannot flush the key file", temp, errno));
  }
  ::close(fd.release());
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }
  if (replace) {
    // The rename swaps the file in one step, so another process opening the name finds either the
    // old file or the complete new one.
    if (::rename(temp.c_str(), path.c_str()) == 0) return key.bytes;
    const int rename_error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(io_failure("cannot replace", path, rename_error));
  }
  // Unlike rename, link fails with EEXIST when the name is taken. Overwriting a key that another
  // process has just made would leave unreadable what it encrypted with it.
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved at once, as the unlink below may change errno.
  const int link_error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return key.bytes;
  if (link_error != EEXIST) return std::unexpected(io_failure("cannot create", path, link_error));
  // The other process's file goes through the same checks as any key file; if it fails them, the
  // error is returned and no second attempt is made.
  auto existing = read_key(path);
  if (!existing) return std::unexpected(existing.error());
  if (existing->state == KeyFile::State::Missing) {
    return std::unexpected("the key file " + path.string() + " vanished");
  }
  if (existing->state == KeyFile::State::Unusable) return std::unexpected(existing->problem);
  return existing->key.bytes;
}

struct CipherContext {
  // May be null when memory runs out; both users test it first in their chain of calls, and
  // freeing null does nothing.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

bool is_protected_data(std::string_view bytes) { return bytes.starts_with(protected_data_marker); }

std::expected<std::string, std::string> protect_data(std::string_view plain) {
  const auto folder = key_folder();
  if (!folder) return std::unexpected(folder.error());
  auto found = read_key(*folder / key_file_name);
  if (!found) return std::unexpected(found.error());
  KeyHolder key;
  if (found->state == KeyFile::State::Usable) {
    key.bytes = found->key.bytes;
  } else {
    // A key file that may not be used is replaced: whatever it protected cannot be read through
    // it anyway, and the caller is about to write what it protects anew.
    auto made = create_key(*folder, found->state == KeyFile::State::Unusable);
    if (!made) return std::unexpected(made.error());
    key.bytes = *made;
    // The returned key is a plain array without KeyHolder's wiping, so this copy is cleared by
    // hand.
    OPENSSL_cleanse(made->data(), key_size);
  }

  // Drawn anew for each call, because GCM loses its protection when a nonce repeats under the same
  // key. It also makes equal texts encrypt differently.
  std::array<unsigned char, nonce_size> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    return std::unexpected(std::string("no random bytes for the data protection"));
  }
  std::string out(protected_data_marker);
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  const std::size_t body = out.size();
  // Sized in full before the pointer into it is taken, since a later resize could move the buffer.
  // GCM output is as long as its input, so only the tag's 16 bytes are added.
  out.resize(body + plain.size() + tag_size);
  auto* cipher_text = reinterpret_cast<unsigned char*>(out.data() + body);

  CipherContext c;
  int length = 0;
  int final_length = 0;
  // The order matters: cipher, nonce length, then key and nonce, and the tag only after the final
  // step. The update with a null output feeds the marker in as associated data, which is covered
  // by the tag but not encrypted. The chain stops at the first failure.
  const bool ok =
      c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes.data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(protected_data_marker.data()),
                        static_cast<int>(protected_data_marker.size())) == 1 &&
      EVP_EncryptUpdate(c.ctx, cipher_text, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.ctx, cipher_text + length, &final_length) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tag_size, cipher_text + plain.size()) == 1;
  if (!ok) return std::unexpected(std::string("encryption failed"));
  return out;
}

std::expected<std::string, std::string> unprotect_data(std::string_view protected_bytes) {
  if (!is_protected_data(protected_bytes)) {
    return std::unexpected(std::string("the data is not in the protected form"));
  }
  const std::string_view blob = protected_bytes.substr(protected_data_marker.size());
  // At least 12 + 16 = 28 bytes are needed, and exactly 28 is an empty text. With fewer, the
  // subtraction for text_size below would wrap round to a huge number.
  if (blob.size() < nonce_size + tag_size) {
    return std::unexpected(std::string("the protected data is damaged"));
  }
  const auto folder = key_folder();
  if (!folder) return std::unexpected(folder.error());
  auto found = read_key(*folder / key_file_name);
  if (!found) return std::unexpected(found.error());
  // No key is made here, since a new one could not decrypt data written under another.
  if (found->state == KeyFile::State::Missing) {
    return std::unexpected(std::string("no key to unprotect the data"));
  }
  if (found->state == KeyFile::State::Unusable) return std::unexpected(found->problem);
  const KeyHolder& key = found->key;

  const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data());
  const std::size_t text_size = blob.size() - nonce_size - tag_size;
  const auto* cipher_text = nonce + nonce_size;
  std::array<unsigned char, tag_size> tag{};
  // Copied out because the control call that sets the tag takes a non-const pointer.
  std::copy_n(cipher_text + text_size, tag_size, tag.begin());

  std::string plain(text_size, '\0');
  CipherContext c;
  int length = 0;
  int final_length = 0;
  // Mirrors the steps of protect_data, including the marker as associated data. The tag must be
  // set before the final step, which compares it and fails if the key, nonce, marker or cipher
  // text differs.
  const bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(protected_data_marker.data()),
                        static_cast<int>(protected_data_marker.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, cipher_text,
                        static_cast<int>(text_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + length,
                          &final_length) == 1;
  if (!ok) {
    // The decrypted bytes are written before the tag is checked, so on failure they are wiped and
    // not returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(std::string("the protected data is damaged or belongs to another key"));
  }
  return plain;
}

}  // namespace quorl

#endif
