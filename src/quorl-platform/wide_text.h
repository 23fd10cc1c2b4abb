// UTF-8 and the UTF-16 of Windows' wide-character API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// UTF-16 (as wchar_t units) of a UTF-8 text; ill-formed bytes become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

// UTF-8 of UTF-16 units; nothing when they hold an unpaired surrogate.
std::optional<std::string> utf8_from_wide(std::wstring_view text);

// UTF-8 of UTF-16 units, each unpaired surrogate written as U+FFFD.
std::string utf8_from_wide_lossy(std::wstring_view text);

}  // namespace quorl
