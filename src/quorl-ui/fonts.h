// The window's fonts: DejaVu Sans and DejaVu Sans Mono, with WenQuanYi Micro Hei for Chinese,
// Japanese and Korean, embedded in the program and built into the font atlas once at every size
// the window draws.
#pragma once

#include <span>

struct ImFont;
struct ImFontAtlas;

namespace quorl {

enum class FontFamily { Proportional, Monospace };

// Sizes (in points) loaded for each family.
std::span<const float> window_font_sizes(FontFamily family);

// Adds every font of the window to the atlas and builds it. The proportional font at size 15
// becomes the atlas's first font, the default of every widget. The atlas borrows the embedded
// bytes.
void load_window_fonts(ImFontAtlas& atlas);

// The loaded font of the family whose size is nearest to `size`, from the current ImGui context's
// atlas; nullptr when the atlas holds no font of ours.
ImFont* window_font(FontFamily family, float size);

}  // namespace quorl
