#include "quorl-ui/fonts.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "quorl-ui/font_atlas_join.h"

namespace quorl::embedded {
extern const unsigned char dejavu_sans[];
extern const std::size_t dejavu_sans_size;
extern const unsigned char dejavu_sans_mono[];
extern const std::size_t dejavu_sans_mono_size;
extern const unsigned char cjk_font[];
extern const std::size_t cjk_font_size;
extern const unsigned char emoji_font[];
extern const std::size_t emoji_font_size;
}  // namespace quorl::embedded

namespace quorl {
namespace {

constexpr float kProportionalSizes[] = {10.5f, 11.5f, 12.0f, 12.5f, 13.0f,
                                        13.5f, 15.0f, 16.0f, 19.0f, 22.0f};
constexpr float kMonospaceSizes[] = {10.5f, 13.0f, 13.5f};

// The body size: every glyph beyond Latin is rasterised once, at this size, into the body font,
// and the other fonts draw the same pixels scaled to their own size.
constexpr float kBodySize = 15.0f;
constexpr int kAtlasWidth = 4096;
// The ideographs are rasterised in this many parts, and the parts on at most kMostThreads threads.
constexpr std::size_t kCjkParts = 6;
constexpr std::size_t kMostThreads = 8;

// What every font rasterises at its own size: Latin and the punctuation of the window's texts.
constexpr ImWchar kOwnRanges[] = {
    0x0020, 0x024F,  // Basic Latin to Latin Extended-B
    0x2000, 0x206F,  // General Punctuation: "…", "—"
    0xFFFD, 0xFFFD,  // Replacement character
    0,
};
// The rest of what DejaVu Sans holds, in two parts of about as many glyphs: Greek, Cyrillic,
// Armenian, Hebrew, Arabic, Latin Extended Additional…; then symbols, arrows, box drawing,
// dingbats, Arabic presentation forms…
constexpr ImWchar kBodyRangesBelow[] = {0x0250, 0x1FFF, 0};
constexpr ImWchar kBodyRangesAbove[] = {0x2070, 0x1FFFF, 0};
// Chinese, Japanese and Korean, from WenQuanYi Micro Hei: every ideograph of the unified block,
// every Hangul syllable, the kana, and the CJK punctuation and full-width forms.
constexpr ImWchar kCjkRanges[] = {
    0x3000, 0x30FF,  // CJK symbols and punctuation, Hiragana, Katakana
    0x3130, 0x318F,  // Hangul compatibility jamo
    0x31F0, 0x31FF,  // Katakana phonetic extensions
    0x4E00, 0x9FFF,  // CJK unified ideographs
    0xAC00, 0xD7A3,  // Hangul syllables
    0xFF00, 0xFFEF,  // Half-width and full-width forms
    0,
};
// Emoji and the symbols that neither of the others has, from Symbola (monochrome).
constexpr ImWchar kEmojiRanges[] = {
    0x2000,  0x2BFF,   // punctuation, symbols, arrows, technical, dingbats
    0x1F000, 0x1FAFF,  // game symbols, pictographs, emoticons, transport, supplemental symbols
    0,
};
// Characters that draw nothing: zero-width spaces and joiners, direction marks, variation
// selectors (U+FE0F after an emoji), the byte-order mark. Without a glyph they would draw as
// the replacement character.
constexpr ImWchar kInvisibleRanges[] = {
    0x200B, 0x200F,  // zero-width space, non-joiner and joiner, direction marks
    0x202A, 0x202E,  // direction embeddings and overrides
    0x2060, 0x2064,  // word joiner, invisible operators
    0x2066, 0x206F,  // direction isolates, deprecated format characters
    0xFE00, 0xFE0F,  // variation selectors
    0xFEFF, 0xFEFF,  // byte-order mark
    0,
};

// DejaVu takes the hinter's light, vertical-only hinting; the ideographs and symbols, rasterised
// once and scaled, take none (and are the faster for it).
constexpr unsigned kLatinFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
constexpr unsigned kSharedFlags = ImGuiFreeTypeBuilderFlags_NoHinting;

const char* family_tag(FontFamily family) {
  return family == FontFamily::Monospace ? "mono" : "sans";
}

struct FontFile {
  const unsigned char* data;
  std::size_t size;
};

ImFont* add_font(ImFontAtlas& atlas, FontFile file, float size, const ImWchar* ranges,
                 unsigned flags, const char* name) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  config.FontBuilderFlags = flags;
  std::snprintf(config.Name, sizeof config.Name, "%s", name);
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data),
                                    static_cast<int>(file.size), size, &config, ranges);
}

// Glyphs of one font that a thread of the pool rasterises into an atlas of their own; they are
// then given to `into`, a font of the window's atlas.
struct AtlasPart {
  FontFile file;
  float size;
  std::vector<ImWchar> ranges;
  unsigned flags;
  ImFont* into;
  // Where its glyphs stand among those given to the same font: lower first, and a glyph that the
  // font already has stays.
  int precedence;
  ImFontAtlas atlas;
};

// Runs job(0) … job(count - 1) on up to kMostThreads threads, this one among them, in order of
// their start.
void run_on_threads(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::max<std::size_t>(1, std::min({cores, count, kMostThreads})) - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

void build_part(AtlasPart& part) {
  // A part needs no mouse cursor shapes and no line textures: the window's atlas has them.
  part.atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight | ImFontAtlasFlags_NoMouseCursors |
                      ImFontAtlasFlags_NoBakedLines;
  part.atlas.TexDesiredWidth = kAtlasWidth;
  add_font(part.atlas, part.file, part.size, part.ranges.data(), part.flags, "quorl-part");
  part.atlas.Build();
}

// `ranges` cut into `count` lists of about as many characters each.
std::vector<std::vector<ImWchar>> split_ranges(const ImWchar* ranges, std::size_t count) {
  std::size_t total = 0;
  for (const ImWchar* r = ranges; r[0] != 0; r += 2) total += r[1] - r[0] + 1;
  const std::size_t share = (total + count - 1) / count;
  std::vector<std::vector<ImWchar>> lists(1);
  std::size_t taken = 0;
  for (const ImWchar* r = ranges; r[0] != 0; r += 2) {
    for (ImWchar from = r[0]; from <= r[1];) {
      const std::size_t room = share - taken;
      const ImWchar to = static_cast<ImWchar>(std::min<std::size_t>(r[1], from + room - 1));
      lists.back().insert(lists.back().end(), {from, to});
      taken += to - from + 1;
      from = to + 1;
      if (taken == share) {
        lists.back().push_back(0);
        lists.emplace_back();
        taken = 0;
      }
    }
  }
  if (lists.back().empty()) {
    lists.pop_back();
  } else {
    lists.back().push_back(0);
  }
  return lists;
}

// Gives `body` a glyph that draws nothing for each invisible character it lacks.
void add_invisible_glyphs(ImFont& body) {
  for (const ImWchar* r = kInvisibleRanges; r[0] != 0; r += 2) {
    for (ImWchar c = r[0]; c <= r[1]; ++c) {
      if (body.FindGlyphNoFallback(c) == nullptr) {
        body.AddGlyph(body.ConfigData, c, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
      }
    }
  }
  body.BuildLookupTable();
}

}  // namespace

std::span<const float> window_font_sizes(FontFamily family) {
  if (family == FontFamily::Monospace) return kMonospaceSizes;
  return kProportionalSizes;
}

std::unique_ptr<ImFontAtlas> build_window_fonts() {
  // The atlas holds every font with its size and metrics but one glyph; the glyphs are rasterised
  // in parts on several threads and given to the fonts afterwards.
  auto atlas = std::make_unique<ImFontAtlas>();
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas->TexDesiredWidth = kAtlasWidth;
  const FontFile sans{embedded::dejavu_sans, embedded::dejavu_sans_size};
  const FontFile mono{embedded::dejavu_sans_mono, embedded::dejavu_sans_mono_size};
  static constexpr ImWchar kPlaceholder[] = {0xFFFD, 0xFFFD, 0};
  std::vector<std::unique_ptr<AtlasPart>> parts;
  // DejaVu's glyphs come before the ideographs', and those before the emoji font's.
  enum Precedence { kDejaVu, kIdeographs, kEmoji };
  auto part = [&parts](FontFile file, float size, std::vector<ImWchar> ranges, unsigned flags,
                       ImFont* into, Precedence precedence) {
    parts.push_back(std::unique_ptr<AtlasPart>(
        new AtlasPart{file, size, std::move(ranges), flags, into, precedence, ImFontAtlas()}));
  };
  auto list = [](const ImWchar* ranges) {
    std::vector<ImWchar> out;
    for (; ranges[0] != 0; ranges += 2) out.insert(out.end(), {ranges[0], ranges[1]});
    out.push_back(0);
    return out;
  };
  char name[40];
  std::snprintf(name, sizeof name, "quorl-sans-%.1f", kBodySize);
  ImFont* body = add_font(*atlas, sans, kBodySize, kPlaceholder, kLatinFlags, name);
  // The ideographs first: they are most of the work.
  for (std::vector<ImWchar>& ranges : split_ranges(kCjkRanges, kCjkParts)) {
    part({embedded::cjk_font, embedded::cjk_font_size}, kBodySize, std::move(ranges), kSharedFlags,
         body, kIdeographs);
  }
  for (const ImWchar* ranges : {kOwnRanges, kBodyRangesBelow, kBodyRangesAbove}) {
    part(sans, kBodySize, list(ranges), kLatinFlags, body, kDejaVu);
  }
  part({embedded::emoji_font, embedded::emoji_font_size}, kBodySize, list(kEmojiRanges),
       kSharedFlags, body, kEmoji);
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    for (float size : window_font_sizes(family)) {
      if (family == FontFamily::Proportional && size == kBodySize) continue;
      const FontFile file = family == FontFamily::Monospace ? mono : sans;
      std::snprintf(name, sizeof name, "quorl-%s-%.1f", family_tag(family), size);
      part(file, size, list(kOwnRanges), kLatinFlags,
           add_font(*atlas, file, size, kPlaceholder, kLatinFlags, name), kDejaVu);
    }
  }
  atlas->Build();
  run_on_threads(parts.size(), [&parts](std::size_t i) { build_part(*parts[i]); });

  std::vector<const ImFontAtlas*> built;
  for (const std::unique_ptr<AtlasPart>& p : parts) built.push_back(&p->atlas);
  const std::vector<PartPlace> places = append_parts(*atlas, built);
  std::vector<std::size_t> order(parts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&parts](std::size_t a, std::size_t b) {
    return parts[a]->precedence < parts[b]->precedence;
  });
  for (std::size_t i : order) {
    if (!parts[i]->atlas.Fonts.empty()) {
      add_missing_glyphs(*parts[i]->into, *parts[i]->atlas.Fonts[0], places[i]);
    }
  }
  add_invisible_glyphs(*body);
  // Each font touches only itself here, so the fonts are filled in on several threads.
  ImVector<ImFont*>& fonts = atlas->Fonts;
  run_on_threads(static_cast<std::size_t>(fonts.Size), [&fonts, body](std::size_t i) {
    if (fonts[static_cast<int>(i)] != body) add_missing_glyphs(*fonts[static_cast<int>(i)], *body);
  });
  return atlas;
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
