// Per-user data protection: turns bytes into a form that only the same user on the same machine
// can turn back, for secrets kept on disk (the saved marketplace token).
//
// Windows: the data-protection service in the current user's scope (CryptProtectData).
// Elsewhere: AES-256-GCM with a random 32-byte key kept in a per-user key file,
// $XDG_CONFIG_HOME/quorl/data-key (else ~/.config/quorl/data-key), mode 0600, made on first use.
// A key file is trusted only when it is a regular file of 32 bytes that belongs to the user and
// gives no access to anyone else. Any other (open to other users, someone else's, a link, the
// wrong size) is never used: unprotecting fails, and protecting replaces it with a new key, so that
// the next save works again (what the old key protected could not be trusted or read anyway).
//
// Protected bytes always begin with `protected_data_marker`, a byte sequence that no UTF-8 text can
// start with, so a reader can tell them from plain text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorl {

// The fixed marker ahead of every protected blob. Its first byte, 0xFF, never occurs in UTF-8.
inline constexpr std::string_view protected_data_marker{"\xFFQUORL-DP1", 10};

// True when `bytes` begin with the protected form's marker.
bool is_protected_data(std::string_view bytes);

// Protects `plain` for the current user; the result begins with the marker. The error is a text.
// Makes the key when there is none, and replaces one that may not be used.
std::expected<std::string, std::string> protect_data(std::string_view plain);

// Turns bytes made by `protect_data` back into the plain bytes. Fails for bytes without the
// marker, damaged bytes, bytes protected for another user, or a missing key or one that may not be
// used (nothing is created or changed).
std::expected<std::string, std::string> unprotect_data(std::string_view protected_bytes);

}  // namespace quorl
