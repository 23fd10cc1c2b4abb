// The marketplace token: where the start-up finds it, and the saved token file in the data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// The first non-blank source, trimmed of Unicode White_Space: token.txt beside the executable,
// then QUORL_MARKETPLACE_TOKEN, then the saved token file data_dir()/"token". May be empty. A
// UTF-8 byte-order mark at the start of either file is dropped first.
std::string find_token();

// The same lookup with the executable's folder (nothing when it cannot be found) and the data
// folder given.
std::string find_token(const std::optional<std::filesystem::path>& executable_folder,
                       const std::filesystem::path& data_folder);

// The token held by a saved token file, protected or plain (a byte-order mark before a plain one
// dropped); empty when the file is missing or not a regular file, or cannot be read, unprotected
// or decoded as UTF-8.
std::string read_saved_token(const std::filesystem::path& token_file);

// The saved token file, data_dir()/"token" (the Settings window's Forget removes it).
std::filesystem::path saved_token_file();

// The saved token file as the Settings help names it: "%LOCALAPPDATA%\quorl\token" on Windows,
// elsewhere the file's real path (made absolute).
std::string saved_token_file_help_name();

// Trims `token`, protects it for the current user and writes it to data_dir()/"token" (mode 0600),
// through a temporary file that replaces the old one only once it is complete. Creates the data
// folder first. The error is a text.
std::expected<void, std::string> save_token(std::string_view token);
std::expected<void, std::string> save_token(std::string_view token,
                                            const std::filesystem::path& data_folder);

}  // namespace quorl
