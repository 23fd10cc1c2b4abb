// The text that a draw list shows, read back as the renderer would draw it: through the index
// buffer (with each command's vertex offset) to the glyph quads, each matched with the glyph of
// the font whose atlas rectangle it samples. Blanks draw nothing and so do not appear.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorl {

struct DrawnLine {
  float top = 0.0f;   // the line's top: where its glyphs' common origin lies
  float left = 0.0f;  // the first glyph's origin
  std::string text;   // UTF-8, glyphs left to right
};

inline void append_utf8(std::string& out, unsigned int c) {
  char bytes[5] = {};
  ImTextCharToUtf8(bytes, c);
  out += bytes;
}

// The lines of `font` that `list` draws, from the top down.
inline std::vector<DrawnLine> drawn_lines(const ImDrawList& list, const ImFont& font) {
  std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
  for (const ImFontGlyph& glyph : font.Glyphs) {
    if (glyph.Visible) by_uv.emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
  }
  // Glyph origins, by line top and then by x.
  std::map<float, std::map<float, unsigned int>> glyphs;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback != nullptr) continue;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    auto vertex = [&](unsigned k) -> const ImDrawVert& {
      return list.VtxBuffer.Data[cmd.VtxOffset + idx[k]];
    };
    // Glyph quads start on a triangle's boundary; anything else is read one triangle at a time.
    for (unsigned k = 0; k + 3 <= cmd.ElemCount; k += 3) {
      if (k + 6 > cmd.ElemCount) continue;
      const unsigned a = idx[k];
      if (idx[k + 1] != static_cast<ImDrawIdx>(a + 1) ||
          idx[k + 2] != static_cast<ImDrawIdx>(a + 2) || idx[k + 3] != a ||
          idx[k + 4] != static_cast<ImDrawIdx>(a + 2) ||
          idx[k + 5] != static_cast<ImDrawIdx>(a + 3)) {
        continue;
      }
      const ImDrawVert& top_left = vertex(k);
      auto found = by_uv.find(std::make_pair(top_left.uv.x, top_left.uv.y));
      if (found == by_uv.end()) continue;
      const ImFontGlyph& glyph = *found->second;
      const ImDrawVert& bottom_right = vertex(k + 2);
      if (bottom_right.uv.x != glyph.U1 || bottom_right.uv.y != glyph.V1) continue;
      // Origins to a quarter point: a glyph's corner less its offset need not give the origin
      // back to the last bit.
      auto quarter = [](float v) { return std::round(v * 4.0f) / 4.0f; };
      glyphs[quarter(top_left.pos.y - glyph.Y0)][quarter(top_left.pos.x - glyph.X0)] =
          glyph.Codepoint;
      k += 3;
    }
  }
  std::vector<DrawnLine> lines;
  for (const auto& [top, row] : glyphs) {
    DrawnLine line{top, row.begin()->first, {}};
    for (const auto& [x, c] : row) append_utf8(line.text, c);
    lines.push_back(std::move(line));
  }
  return lines;
}

// `text` without its blanks, as drawn_lines reads it.
inline std::string without_blanks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; }),
             text.end());
  return text;
}

}  // namespace quorl
