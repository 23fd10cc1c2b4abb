// What the system's file API makes of a file name.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// True when the system's file API takes `name` (UTF-8, one path component) as the name of an
// entry of exactly that name. Everywhere the caller's own rules come first (no separators, not
// "." or ".."); beyond them, on Windows, false for a name that Win32 rewrites or reads otherwise:
// one that ends with '.' or ' ' (stripped, so ".. " acts as ".."), a device name (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, also with the superscript digits 1 to 3, in any letter case,
// with any extension and blanks before it), one holding ':' (an alternate data stream), one of
// <>"|?* or a control character. True for every name elsewhere.
bool file_name_is_literal(std::string_view name);

// A file name for `text` that the system can hold where `text` holds characters that it cannot
// (Windows: ':' is written "%3A" and '%' "%25", so distinct texts keep distinct names). The text
// itself elsewhere.
std::string file_name_for(std::string_view text);

}  // namespace quorl
