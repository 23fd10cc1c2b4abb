// Texts put into a URL's path.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// `text` as one path segment: every byte but ASCII letters, digits, '-', '_' and '~' written as
// '%' and two upper-case hexadecimal digits, so that no '/', '?', '#' or dot segment in the text
// can change which path the URL names.
std::string url_path_segment(std::string_view text);

}  // namespace quorl
