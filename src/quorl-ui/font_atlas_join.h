// A font atlas put together from parts built apart (on other threads): each part's texture goes
// below the atlas's, and fonts of the atlas take the part's glyphs. Fonts also take glyphs from
// one another, scaled from one size to the other, so that glyphs rasterised once serve every size.
#pragma once

#include <imgui.h>

#include <span>
#include <vector>

namespace quorl {

// Where a part's texture coordinates land in the joined texture: v becomes v * scale + offset.
struct PartPlace {
  float v_scale = 1.0f;
  float v_offset = 0.0f;
};

// Appends the textures of `parts`, in their order, below that of `atlas`. All are built, of the
// same width and with one byte per pixel (no colour glyphs); a part without pixels (its build
// failed) is passed over. Every texture coordinate of the atlas
// (its fonts' glyphs, its white pixel and its line textures) is moved to the joined texture; each
// part's coordinates are moved by the place returned for it.
std::vector<PartPlace> append_parts(ImFontAtlas& atlas, std::span<const ImFontAtlas* const> parts);

// Gives `font` every glyph of `source` that it has none of, scaled from the source's size to the
// font's and set on the font's baseline; their texture coordinates go through `place`.
void add_missing_glyphs(ImFont& font, const ImFont& source, PartPlace place = {});

}  // namespace quorl
