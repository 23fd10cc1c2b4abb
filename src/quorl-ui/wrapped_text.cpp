/*
 * Breaks a text into lines that fit a width and draws those near the clip rectangle. It keeps byte
 * offsets and widths rather than the text, so `line` and `draw` must be given the text that was
 * last wrapped. `wrap` comes first, as it sets the font and width that `wrap_appended` reuses;
 * both end in `wrap_from`.
 */
#include "quorl-ui/wrapped_text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace quorl {
namespace {

// The bytes of the UTF-8 character at `s` (at least one, at most what is left before `end`).
std::size_t character_length(const char* s, const char* end) {
  unsigned int c = 0;
  return static_cast<std::size_t>(std::max(1, ImTextCharFromUtf8(&c, s, end)));
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void WrappedText::wrap(const ImFont* font, float wrap_width, std::string_view text) {
  font_ = font;
  wrap_width_ = wrap_width;
  wrap_from(0, text);
}

// For text that only grew at its end: the last line is wrapped again because new bytes may still
// fit on it, and earlier lines are kept unchecked. Shorter text is wrapped from the start.
void WrappedText::wrap_appended(std::string_view text) {
  if (text.size() < length_) return wrap_from(0, text);
  wrap_from(starts_.empty() ? 0 : starts_.size() - 1, text);
}

void WrappedText::wrap_from(std::size_t line, std::string_view text) {
  // Read before the resize below drops this entry.
  const std::size_t from = line < starts_.size() ? starts_[line] : 0;
  starts_.resize(std::min(line, starts_.size()));
  widths_.resize(starts_.size());
  length_ = text.size();

  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* s = begin + std::min(from, text.size());
  while (s < end) {
    const char* feed = static_cast<const char*>(std::memchr(s, '\n', end - s));
    const char* bound = feed != nullptr ? feed : end;
    const char* eol = font_->CalcWordWrapPositionA(1.0f, s, bound, wrap_width_);
    // Taking one character even when it is too wide keeps the loop moving forward.
    if (eol == s && s < bound) eol = s + character_length(s, bound);  // not even one fits
    starts_.push_back(static_cast<std::size_t>(s - begin));
    // Measured up to the break, so blanks skipped there do not push a centred line off centre.
    widths_.push_back(font_->CalcTextSizeA(font_->FontSize, FLT_MAX, 0.0f, s, eol).x);
    if (eol >= bound) {
      s = feed != nullptr ? feed + 1 : end;
    } else {
      s = eol;
      while (s < end && blank(*s)) ++s;
      // A line feed right after the skipped blanks belongs to this break. With "ab  \ncd" broken
      // after "ab", the next line starts at byte 5, with no empty line between.
      if (s < end && *s == '\n') ++s;
    }
  }
  // Empty text still counts as one line, which also gives max_element something to read.
  if (starts_.empty()) {
    starts_.push_back(0);
    widths_.push_back(0.0f);
  }
  widest_ = *std::max_element(widths_.begin(), widths_.end());
}

std::string_view WrappedText::line(std::string_view text, std::size_t i) const {
  // Clamping keeps the range inside a text shorter than the wrapped one; `i` itself must be a
  // valid line.
  const std::size_t begin = std::min(starts_[i], text.size());
  std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text.size();
  end = std::clamp(end, begin, text.size());
  if (end > begin && text[end - 1] == '\n') --end;
  return text.substr(begin, end - begin);
}

float WrappedText::line_height() const { return font_ != nullptr ? font_->FontSize : 0.0f; }

ImVec2 WrappedText::size() const {
  // Whole points, as ImGui measures a label.
  return ImVec2(std::floor(widest_ + 0.99999f), line_height() * static_cast<float>(starts_.size()));
}

void WrappedText::draw(ImDrawList* draw, ImVec2 pos, ImU32 color, std::string_view text,
                       float box_width, float align) const {
  if (font_ == nullptr || starts_.empty()) return;
  const float height = line_height();
  const ImVec2 clip_min = draw->GetClipRectMin();
  const ImVec2 clip_max = draw->GetClipRectMax();
  // One line more on each side: a glyph may reach a little past its line.
  const float first = std::floor((clip_min.y - pos.y) / height) - 1.0f;
  const float last = std::ceil((clip_max.y - pos.y) / height) + 1.0f;
  const std::size_t count = starts_.size();
  // The sign is tested before the cast, since converting a negative float to an unsigned type is
  // undefined.
  const std::size_t from = first <= 0.0f ? 0 : std::min(count, static_cast<std::size_t>(first));
  const std::size_t to = last <= 0.0f ? 0 : std::min(count, static_cast<std::size_t>(last));
  for (std::size_t i = from; i < to; ++i) {
    const std::string_view bytes = line(text, i);
    if (bytes.empty()) continue;
    const float x = pos.x + std::max(0.0f, (box_width - widths_[i]) * align);
    draw->AddText(font_, font_->FontSize, ImVec2(x, pos.y + height * static_cast<float>(i)), color,
                  bytes.data(), bytes.data() + bytes.size());
  }
}

}  // namespace quorl
