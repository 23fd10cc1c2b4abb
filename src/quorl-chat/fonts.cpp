#include "quorl-chat/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorl::embedded {
extern const unsigned char dejavu_sans[];
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
extern const unsigned char cjk_font[];
extern const std::size_t cjk_font_size;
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

// Chinese, Japanese and Korean, from WenQuanYi Micro Hei: every ideograph of the unified block,
// every Hangul syllable, the kana, and the CJK punctuation and full-width forms. Baked once, at
// the body size, into the body font; the other fonts draw the same glyphs scaled to their size.
constexpr ImWchar kCjkRanges[] = {
    0x3000, 0x30FF,  // CJK symbols and punctuation, Hiragana, Katakana
    0x3130, 0x318F,  // Hangul compatibility jamo
    0x31F0, 0x31FF,  // Katakana phonetic extensions
    0x4E00, 0x9FFF,  // CJK unified ideographs
    0xAC00, 0xD7A3,  // Hangul syllables
    0xFF00, 0xFFEF,  // Half-width and full-width forms
    0,
};
constexpr float kCjkBakedSize = 15.0f;

bool in_ranges(const ImWchar* ranges, unsigned int c) {
  for (; ranges[0] != 0; ranges += 2) {
    if (c >= ranges[0] && c <= ranges[1]) return true;
  }
  return false;
}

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

void merge_cjk(ImFontAtlas& atlas, float size) {
  ImFontConfig config;
  config.MergeMode = true;
  config.FontDataOwnedByAtlas = false;
  // Ideographs gain little from horizontal oversampling; the atlas stays half as wide.
  config.OversampleH = 1;
  config.OversampleV = 1;
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(embedded::cjk_font),
                             static_cast<int>(embedded::cjk_font_size), size, &config, kCjkRanges);
}

// Gives `font` the CJK glyphs of `source`, scaled from its size to the font's, on the font's
// baseline.
void share_cjk_glyphs(const ImFont& source, ImFont& font) {
  const float scale = font.FontSize / source.FontSize;
  const float source_top = std::round(source.Ascent);
  const float top = std::round(font.Ascent);
  for (const ImFontGlyph& glyph : source.Glyphs) {
    if (!in_ranges(kCjkRanges, glyph.Codepoint)) continue;
    if (font.FindGlyphNoFallback(static_cast<ImWchar>(glyph.Codepoint)) != nullptr) continue;
    font.AddGlyph(font.ConfigData, static_cast<ImWchar>(glyph.Codepoint), glyph.X0 * scale,
                  (glyph.Y0 - source_top) * scale + top, glyph.X1 * scale,
                  (glyph.Y1 - source_top) * scale + top, glyph.U0, glyph.V0, glyph.U1, glyph.V1,
                  glyph.AdvanceX * scale);
  }
  font.BuildLookupTable();
}

}  // namespace

std::span<const float> window_font_sizes(FontFamily family) {
  if (family == FontFamily::Monospace) return kMonospaceSizes;
  return kProportionalSizes;
}

void load_window_fonts(ImFontAtlas& atlas) {
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  add_font(atlas, FontFamily::Proportional, kCjkBakedSize);
  merge_cjk(atlas, kCjkBakedSize);
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    for (float size : window_font_sizes(family)) {
      if (family == FontFamily::Proportional && size == kCjkBakedSize) continue;
      add_font(atlas, family, size);
    }
  }
  // The glyphs exist once the atlas is built; then the other fonts get their CJK share.
  atlas.Build();
  ImFont* body = atlas.Fonts[0];
  for (ImFont* font : atlas.Fonts) {
    if (font != body) share_cjk_glyphs(*body, *font);
  }
}

ImFont* window_font(FontFamily family, float size) {
  // Which loaded font is which, read from their names once per set of fonts: widgets ask for a
  // font many times a frame.
  struct Loaded {
    ImFont* font;
    FontFamily family;
  };
  thread_local std::vector<ImFont*> table_of;  // the atlas's fonts when the table was made
  thread_local std::vector<Loaded> table;
  const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
  if (!std::equal(table_of.begin(), table_of.end(), fonts.begin(), fonts.end())) {
    table_of.assign(fonts.begin(), fonts.end());
    table.clear();
    for (ImFont* font : fonts) {
      for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace}) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "quorl-%s-", family_tag(f));
        if (font->ConfigData != nullptr &&
            std::strncmp(font->ConfigData->Name, prefix, std::strlen(prefix)) == 0) {
          table.push_back({font, f});
        }
      }
    }
  }
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (const Loaded& loaded : table) {
    if (loaded.family != family) continue;
    const float distance = std::fabs(loaded.font->FontSize - size);
    if (best == nullptr || distance < best_distance) {
      best = loaded.font;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace quorl
