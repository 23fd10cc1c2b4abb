// Building the window's font atlas, as the first frame does: every font at every size rasterised
// and packed, then turned into the RGBA texture that the OpenGL 3 renderer uploads. The counters
// give the atlas's size.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "quorl-ui/ui_context.h"

namespace {

void BM_FontAtlasBuild(benchmark::State& state) {
  int width = 0;
  int height = 0;
  int glyphs = 0;
  for (auto _ : state) {
    quorl::UiContext ui(std::make_shared<quorl::RepaintSignal>());
    ui.make_current();
    unsigned char* pixels = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    benchmark::DoNotOptimize(pixels);
    glyphs = 0;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) glyphs += font->Glyphs.Size;
  }
  state.counters["atlas_width"] = width;
  state.counters["atlas_height"] = height;
  state.counters["atlas_MiB"] = static_cast<double>(width) * height * 4.0 / (1024.0 * 1024.0);
  state.counters["glyphs"] = glyphs;
}
BENCHMARK(BM_FontAtlasBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
