// A text broken into the lines that a wrapped label shows, at the line feeds and where the next
// word no longer fits, as ImGui wraps. A label of any length then draws only the lines in sight
// (ImGui's own wrapped text emits every line above the view too, so a long text overflows the
// 16-bit indices of a draw list), and a text that grows at its end is wrapped again only from its
// last line.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorl {

class WrappedText {
 public:
  // Breaks `text` into lines for `font` at its own size and a line width of `wrap_width`: at each
  // line feed, and before the word that would pass the width; a word wider than a whole line is
  // cut where it passes. Blanks at a wrapped line's end are skipped, with one line feed after them.
  void wrap(const ImFont* font, float wrap_width, std::string_view text);
  // The same for a text that begins with the one wrapped last (more came at its end): only its
  // last line is wrapped again.
  void wrap_appended(std::string_view text);
  bool wrapped_for(const ImFont* font, float wrap_width) const {
    return font == font_ && wrap_width == wrap_width_;
  }

  // An empty text has one empty line; a line feed at the very end starts no line of its own.
  std::size_t line_count() const { return starts_.size(); }
  // The bytes of line `i` of `text` (the text last wrapped), without the line feed that ends it.
  std::string_view line(std::string_view text, std::size_t i) const;
  float line_height() const;
  // The label's size: its widest line rounded up to a whole point, and one line height per line.
  ImVec2 size() const;

  // Draws the lines of `text` (the text last wrapped) that lie within the draw list's clipping
  // rectangle; the first line's top-left corner at `pos`. Each line stands `align` of the room it
  // leaves in `box_width` right of `pos.x`: 0 for left-aligned lines, 0.5 for centred ones.
  void draw(ImDrawList* draw, ImVec2 pos, ImU32 color, std::string_view text,
            float box_width = 0.0f, float align = 0.0f) const;

 private:
  void wrap_from(std::size_t line, std::string_view text);

  const ImFont* font_ = nullptr;
  float wrap_width_ = 0.0f;
  std::size_t length_ = 0;
  std::vector<std::size_t> starts_;
  std::vector<float> widths_;
  float widest_ = 0.0f;
};

}  // namespace quorl
