/*
 * Grows an atlas's alpha texture downwards by copying other atlases' pixels under its own, then
 * copies glyphs between fonts with their texture coordinates remapped. The places that
 * append_parts returns match its parts by index, and add_missing_glyphs needs the matching one to
 * bring a part's glyphs over.
 */
#include "quorl-ui/font_atlas_join.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstring>

namespace quorl {

std::vector<PartPlace> append_parts(ImFontAtlas& atlas, std::span<const ImFontAtlas* const> parts) {
  IM_ASSERT(atlas.TexPixelsAlpha8 != nullptr);
  const int width = atlas.TexWidth;
  const int top = atlas.TexHeight;
  int height = top;
  for (const ImFontAtlas* part : parts) {
    IM_ASSERT(part->TexPixelsAlpha8 == nullptr || part->TexWidth == width);
    if (part->TexPixelsAlpha8 != nullptr) height += part->TexHeight;
  }
  const std::size_t row = static_cast<std::size_t>(width);
  // Taken from IM_ALLOC because the atlas owns this buffer afterwards and frees it with IM_FREE.
  auto* pixels = static_cast<unsigned char*>(IM_ALLOC(row * static_cast<std::size_t>(height)));
  std::memcpy(pixels, atlas.TexPixelsAlpha8, row * static_cast<std::size_t>(top));
  std::vector<PartPlace> places;
  int y = top;
  for (const ImFontAtlas* part : parts) {
    if (part->TexPixelsAlpha8 == nullptr) {  // a part that could not be built gives no glyphs
      places.push_back(PartPlace{});
      continue;
    }
    std::memcpy(pixels + row * static_cast<std::size_t>(y), part->TexPixelsAlpha8,
                row * static_cast<std::size_t>(part->TexHeight));
    // With 100 rows in the atlas and one part of 300, the scale is 0.75 and the offset 0.25, so v
    // 0.5 (part row 150) becomes 0.625 (joined row 250).
    places.push_back(PartPlace{static_cast<float>(part->TexHeight) / static_cast<float>(height),
                               static_cast<float>(y) / static_cast<float>(height)});
    y += part->TexHeight;
  }
  // Whatever texture the atlas had is stale now, also a converted copy.
  atlas.ClearTexData();
  // Set only after the clear, which would otherwise free this buffer as well.
  atlas.TexPixelsAlpha8 = pixels;
  atlas.TexHeight = height;
  atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));

  const float shrink = static_cast<float>(top) / static_cast<float>(height);
  for (ImFont* font : atlas.Fonts) {
    for (ImFontGlyph& glyph : font->Glyphs) {
      glyph.V0 *= shrink;
      glyph.V1 *= shrink;
    }
  }
  atlas.TexUvWhitePixel.y *= shrink;
  for (ImVec4& line : atlas.TexUvLines) {
    line.y *= shrink;
    line.w *= shrink;
  }
  return places;
}

void add_missing_glyphs(ImFont& font, const ImFont& source, PartPlace place) {
  const float scale = font.FontSize / source.FontSize;
  // Glyph tops are measured from the top of the line, which lies an ascent above the baseline.
  const float source_top = std::round(source.Ascent);
  const float top = std::round(font.Ascent);
  font.Glyphs.reserve(font.Glyphs.Size + source.Glyphs.Size);
  for (const ImFontGlyph& glyph : source.Glyphs) {
    const auto c = static_cast<ImWchar>(glyph.Codepoint);
    if (font.FindGlyphNoFallback(c) != nullptr) continue;
    // At scale 2, with ascents 14 in the source and 28 here, a Y0 of 4 becomes (4 - 14) * 2 + 28 =
    // 8, keeping its scaled distance from the baseline.
    font.AddGlyph(font.ConfigData, c, glyph.X0 * scale, (glyph.Y0 - source_top) * scale + top,
                  glyph.X1 * scale, (glyph.Y1 - source_top) * scale + top, glyph.U0,
                  glyph.V0 * place.v_scale + place.v_offset, glyph.U1,
                  glyph.V1 * place.v_scale + place.v_offset, glyph.AdvanceX * scale);
    font.Glyphs.back().Colored = glyph.Colored;
  }
  // FindGlyphNoFallback reads this table, so later calls keep the glyphs added here: the first
  // source of a character wins.
  font.BuildLookupTable();
}

}  // namespace quorl
