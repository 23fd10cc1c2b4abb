#include "quorl-chat/fonts.h"

#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace quorl::embedded {
extern const unsigned char dejavu_sans[];
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
}  // namespace quorl::embedded

namespace quorl {
namespace {

constexpr float kProportionalSizes[] = {10.5f, 11.5f, 12.0f, 12.5f, 13.0f,
                                        13.5f, 15.0f, 16.0f, 19.0f, 22.0f};
constexpr float kMonospaceSizes[] = {10.5f, 13.0f, 13.5f};

// Texts the user or a model writes (messages, titles, fields, model names) may hold any script
// the fonts cover; the fixed captions need Latin and the symbols they use.
constexpr ImWchar kWideRanges[] = {
    0x0020, 0x024F,  // Basic Latin to Latin Extended-B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation: "…", "—"
    0x20A0, 0x20CF,  // Currency symbols
    0x2190, 0x21FF,  // Arrows: "↻"
    0x2200, 0x22FF,  // Mathematical operators
    0x2500, 0x25FF,  // Box drawing, block elements, geometric shapes
    0x2600, 0x26FF,  // Miscellaneous symbols: "⚙"
    0x2700, 0x27BF,  // Dingbats
    0xFFFD, 0xFFFD,  // Replacement character
    0,
};
constexpr ImWchar kNarrowRanges[] = {
    0x0020, 0x017F,  // Basic Latin to Latin Extended-A
    0x2000, 0x206F, 0x2190, 0x21FF, 0x2600, 0x26FF, 0xFFFD, 0xFFFD, 0,
};

const char* family_tag(FontFamily family) {
  return family == FontFamily::Monospace ? "mono" : "sans";
}

bool wide_glyphs(FontFamily family, float size) {
  // Message text (15), conversation titles (13.5), the status line and the loaded model's name
  // (13), the catalogue's error text (10.5) and the monospace model names and entries: texts that
  // come from the user, the marketplace or the file system (a path in an error names the user's
  // folder).
  return family == FontFamily::Monospace || size == 15.0f || size == 13.5f || size == 13.0f ||
         size == 10.5f;
}

void add_font(ImFontAtlas& atlas, FontFamily family, float size) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  config.OversampleH = 2;
  config.OversampleV = 1;
  std::snprintf(config.Name, sizeof config.Name, "quorl-%s-%.1f", family_tag(family), size);
  const unsigned char* data =
      family == FontFamily::Monospace ? embedded::dejavu_sans_mono : embedded::dejavu_sans;
  std::size_t length = family == FontFamily::Monospace ? embedded::dejavu_sans_mono_size
                                                       : embedded::dejavu_sans_size;
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(length), size,
                             &config, wide_glyphs(family, size) ? kWideRanges : kNarrowRanges);
}

}  // namespace

std::span<const float> window_font_sizes(FontFamily family) {
  if (family == FontFamily::Monospace) return kMonospaceSizes;
  return kProportionalSizes;
}

void load_window_fonts(ImFontAtlas& atlas) {
  atlas.Clear();
  add_font(atlas, FontFamily::Proportional, 15.0f);
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    for (float size : window_font_sizes(family)) {
      if (family == FontFamily::Proportional && size == 15.0f) continue;
      add_font(atlas, family, size);
    }
  }
}

ImFont* window_font(FontFamily family, float size) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "quorl-%s-", family_tag(family));
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (ImFont* font : atlas->Fonts) {
    if (font->ConfigData == nullptr ||
        std::strncmp(font->ConfigData->Name, prefix, std::strlen(prefix)) != 0) {
      continue;
    }
    float distance = std::fabs(font->FontSize - size);
    if (best == nullptr || distance < best_distance) {
      best = font;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace quorl
