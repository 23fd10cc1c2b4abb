/*
 * Finds the marketplace token at start-up and keeps a protected copy in the data folder. The
 * lookup tries its sources in order, and one that is missing or blank gives way to the next.
 * Saving and reading mirror each other: save_token trims and seals the text, and read_saved_token
 * unseals it, but also takes a plain file.
 */
#include "quorl-app/token.h"

#include <system_error>

#include "quorl-app/data_dir.h"
#include "quorl-platform/data_protection.h"
#include "quorl-platform/environment.h"
#include "quorl-platform/executable_folder.h"
#include "quorl-platform/input_file.h"
#include "quorl-platform/io_error.h"
#include "quorl-platform/private_folder.h"
#include "quorl-platform/temp_file.h"
#include "quorl-platform/user_folders.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/white_space.h"

namespace quorl {
namespace {

constexpr const char* token_file_name = "token";
constexpr const char* token_txt_name = "token.txt";

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// A token file as many editors save it: a byte-order mark (U+FEFF, not white space) before the
// text would otherwise open the token and make every request unauthorised.
std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  // Must run before the trim, which would stop at the mark: a mark, a space and "abc" become
  // "abc", whereas trimming first would leave the space in front.
  if (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}

}  // namespace

std::string read_saved_token(const std::filesystem::path& token_file) {
  // Read as bytes, because a protected token is not text; the UTF-8 check waits until the plain
  // text is known.
  auto bytes = read_file_bytes(token_file);
  if (!bytes) return {};
  std::string text;
  if (is_protected_data(*bytes)) {
    auto plain = unprotect_data(*bytes);
    if (!plain) return {};
    text = std::move(*plain);
  } else {
    text = std::move(*bytes);
  }
  if (!is_valid_utf8(text)) return {};
  return trimmed(without_byte_order_mark(text));
}

std::string find_token(const std::optional<std::filesystem::path>& executable_folder,
                       const std::filesystem::path& data_folder) {
  if (executable_folder) {
    if (auto text = read_file_text(*executable_folder / token_txt_name)) {
      std::string token = trimmed(without_byte_order_mark(*text));
      // A token.txt holding only white space counts as absent, so the search goes on to the
      // environment.
      if (!token.empty()) return token;
    }
  }
  if (auto value = environment_text("QUORL_MARKETPLACE_TOKEN")) {
    std::string token = trimmed(*value);
    if (!token.empty()) return token;
  }
  return read_saved_token(data_folder / token_file_name);
}

std::string find_token() { return find_token(executable_folder(), data_dir()); }

std::filesystem::path saved_token_file() { return data_dir() / token_file_name; }

std::string saved_token_file_help_name() {
  if constexpr (!user_folders_follow_xdg) {
    return "%LOCALAPPDATA%\\quorl\\token";
  } else {
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; the path is then shown as
    // data_dir() gave it.
    const std::filesystem::path file = std::filesystem::absolute(saved_token_file(), ec);
    return (ec ? saved_token_file() : file).string();
  }
}

std::expected<void, std::string> save_token(std::string_view token,
                                            const std::filesystem::path& data_folder) {
  if (auto folder = create_private_folder(data_folder); !folder) {
    return std::unexpected(io_error_display(folder.error()));
  }
  // Sealed before the temporary file exists, so a protection failure leaves the old token
  // untouched and the plain text never reaches the disk.
  auto sealed = protect_data(trim_white_space(token));
  if (!sealed) return std::unexpected(sealed.error());

  // Created in the target's own folder, since a file can be swapped in by a rename only within one
  // file system.
  auto file = TempFile::create(data_folder);
  if (!file) return std::unexpected(io_error_display(file.error()));
  if (auto written = file->write_all(sealed->data(), sealed->size()); !written) {
    return std::unexpected(io_error_display(written.error()));
  }
  // Flushed before the swap; otherwise a crash could leave the new name on a file whose contents
  // never reached the disk.
  if (auto flushed = file->flush_to_disk(); !flushed) {
    return std::unexpected(io_error_display(flushed.error()));
  }
  if (auto moved = file->persist(data_folder / token_file_name); !moved) {
    return std::unexpected(io_error_display(moved.error()));
  }
  return {};
}

std::expected<void, std::string> save_token(std::string_view token) {
  return save_token(token, data_dir());
}

}  // namespace quorl
