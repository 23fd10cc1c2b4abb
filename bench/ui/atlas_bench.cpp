// Building the window's font atlas as the program does before its first frame: every font at every
// size, rasterised in parts on several threads and put together. The counters give the atlas's
// size: the texture, one byte per pixel as the window uploads it, and the glyph entries of all
// fonts (most of them glyphs rasterised once and shared, scaled, by every size).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "quorl-ui/fonts.h"

namespace {

void BM_FontAtlasBuild(benchmark::State& state) {
  int width = 0;
  int height = 0;
  int glyphs = 0;
  // build_window_fonts runs with no ImGui context current.
  ImGuiContext* current = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  for (auto _ : state) {
    std::unique_ptr<ImFontAtlas> atlas = quorl::build_window_fonts();
    unsigned char* pixels = nullptr;
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    benchmark::DoNotOptimize(pixels);
    glyphs = 0;
    for (const ImFont* font : atlas->Fonts) glyphs += font->Glyphs.Size;
  }
  ImGui::SetCurrentContext(current);
  state.counters["atlas_width"] = width;
  state.counters["atlas_height"] = height;
  state.counters["texture_MiB"] = static_cast<double>(width) * height / (1024.0 * 1024.0);
  state.counters["glyphs"] = glyphs;
}
BENCHMARK(BM_FontAtlasBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
