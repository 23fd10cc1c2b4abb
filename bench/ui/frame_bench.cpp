// One frame of the chat window with a conversation of many messages: the whole layout (every
// bubble is laid out each frame) without a renderer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorl-chat/chat_window.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/ui_context.h"

namespace {

std::vector<quorl::Conversation> long_conversation(int messages) {
  quorl::Conversation c = quorl::Conversation::make("tiny:latest");
  c.title = "A long chat";
  for (int i = 0; i < messages; ++i) {
    const bool user = i % 2 == 0;
    c.messages.push_back(
        {user ? "user" : "assistant",
         user ? "Tell me something about number " + std::to_string(i) + "."
              : "Here is a longer answer about number " + std::to_string(i) +
                    ", long enough to wrap over two or three lines inside its bubble in the "
                    "chat view of a window of the default size."});
  }
  std::vector<quorl::Conversation> list;
  list.push_back(std::move(c));
  for (int i = 0; i < 20; ++i) list.push_back(quorl::Conversation::make(""));
  return list;
}

void BM_FrameWithConversation(benchmark::State& state) {
  quorl::UiContext ui(std::make_shared<quorl::RepaintSignal>());
  ui.make_current();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(840.0f, 640.0f);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL 3 renderer
  io.KeyMap[ImGuiKey_Space] = 32;                             // keyboard navigation needs it
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  quorl::apply_theme(ui);

  auto [cmd_tx, cmd_rx] = quorl::make_channel<quorl::WorkerCommand>();
  auto [evt_tx, evt_rx] = quorl::make_channel<quorl::WorkerEvent>();
  const auto folder = std::filesystem::temp_directory_path() / "quorl-ui-bench";
  quorl::ChatApp app("tok", std::move(cmd_tx), std::move(evt_rx),
                     long_conversation(static_cast<int>(state.range(0))), folder);
  app.loaded_model = "tiny:latest";
  app.handle_event(quorl::WorkerEvent::Catalog{{"tiny:latest", "other:1b", "third:7b"}});
  quorl::ChatWindow window(app);

  auto frame = [&] {
    ImGui::NewFrame();
    ui.begin_layout();
    window.update(ui);
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(BM_FrameWithConversation)->Arg(1000)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
