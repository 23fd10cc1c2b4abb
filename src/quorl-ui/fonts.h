// The window's fonts: DejaVu Sans and DejaVu Sans Mono, WenQuanYi Micro Hei for Chinese, Japanese
// and Korean, and Symbola for emoji, embedded in the program and built into one font atlas at every
// size the window draws. Every font draws the same characters, whatever its size.
#pragma once

#include <memory>
#include <span>

struct ImFont;
struct ImFontAtlas;

namespace quorl {

enum class FontFamily { Proportional, Monospace };

// Sizes (in points) loaded for each family.
std::span<const float> window_font_sizes(FontFamily family);

// A built atlas of every font of the window. The proportional font at size 15 is its first font,
// the default of every widget; the atlas borrows the embedded bytes. The work is spread over
// threads. No ImGui context may be current anywhere while it runs: ImGui counts its allocations
// in the current context, unguarded.
std::unique_ptr<ImFontAtlas> build_window_fonts();

// The loaded font of the family whose size is nearest to `size`, from the current ImGui context's
// atlas; nullptr when the atlas holds no font of ours.
ImFont* window_font(FontFamily family, float size);

}  // namespace quorl
