// CPU time of one frame of the chat window (headless ImGui, no renderer) with the view at the end
// of a conversation: of 100, 1,000 and 10,000 messages, of 10,000 while a reply streams into the
// last one (a piece per frame), and of one message of 1 MB. Then the summary, with the goal that
// a frame costs at 10,000 messages at most 1.5 times what it costs at 100. Each figure is the
// fastest of five runs: the machine's other work shows in single runs.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "quorl-chat/chat_window.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/ui_context.h"

namespace {

std::vector<quorl::Conversation> with_others(quorl::Conversation c) {
  std::vector<quorl::Conversation> list;
  list.push_back(std::move(c));
  for (int i = 0; i < 20; ++i) list.push_back(quorl::Conversation::make(""));
  return list;
}

quorl::Conversation long_conversation(int messages) {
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
  return c;
}

// Prose of `bytes` bytes: words of varied length, a paragraph break every dozen sentences.
std::string prose(std::size_t bytes) {
  static const char* const kWords[] = {"the",  "model",  "answers", "with",       "a",
                                       "long", "text",   "that",    "wraps",      "over",
                                       "many", "lines,", "and",     "paragraphs", "follow."};
  std::string text;
  text.reserve(bytes + 16);
  for (std::size_t n = 0; text.size() < bytes; ++n) {
    text += kWords[(n * 7 + n / 3) % std::size(kWords)];
    text += n % 150 == 149 ? "\n\n" : " ";
  }
  text.resize(bytes);
  return text;
}

class Window {
 public:
  explicit Window(quorl::Conversation conversation)
      : ui_(std::make_shared<quorl::RepaintSignal>()) {
    ui_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(840.0f, 640.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL 3 renderer
    io.KeyMap[ImGuiKey_Space] = 32;                             // keyboard navigation needs it
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    quorl::apply_theme(ui_);

    auto [cmd_tx, cmd_rx] = quorl::make_channel<quorl::WorkerCommand>();
    auto [evt_tx, evt_rx] = quorl::make_channel<quorl::WorkerEvent>();
    commands_ = std::move(cmd_rx);
    events_ = std::move(evt_tx);
    app_ = std::make_unique<quorl::ChatApp>(
        "tok", std::move(cmd_tx), std::move(evt_rx), with_others(std::move(conversation)),
        std::filesystem::temp_directory_path() / "quorl-ui-bench");
    app_->loaded_model = "tiny:latest";
    app_->handle_event(quorl::WorkerEvent::Catalog{{"tiny:latest", "other:1b", "third:7b"}});
    window_ = std::make_unique<quorl::ChatWindow>(*app_);
    // The first frames lay the conversation out and bring the view to its end.
    for (int i = 0; i < 3; ++i) frame();
  }

  void frame() {
    ImGui::NewFrame();
    ui_.begin_layout();
    window_->update(ui_);
    ImGui::Render();
  }

  quorl::ChatApp& app() { return *app_; }

 private:
  quorl::UiContext ui_;
  quorl::CommandReceiver commands_;
  quorl::EventSender events_;
  std::unique_ptr<quorl::ChatApp> app_;
  std::unique_ptr<quorl::ChatWindow> window_;  // over *app_
};

// Five runs of a benchmark, reported by their median and their fastest: the fastest is the one
// that the machine's other work disturbed least.
void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void BM_Frame(benchmark::State& state) {
  Window window(long_conversation(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    window.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(BM_Frame)->Arg(100)->Arg(1000)->Arg(10000)->Apply(repeated);

void BM_FrameWhileStreaming(benchmark::State& state) {
  Window window(long_conversation(static_cast<int>(state.range(0))));
  std::string& answer = window.app().conversations[0].messages.back().content;
  int piece = 0;
  for (auto _ : state) {
    answer += ++piece % 12 == 0 ? " end.\n" : " word";
    window.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(BM_FrameWhileStreaming)->Arg(10000)->Apply(repeated);

// A frame while the window's width changes (a resize drag): every bubble is wrapped again.
void BM_FrameWhileResizing(benchmark::State& state) {
  Window window(long_conversation(static_cast<int>(state.range(0))));
  float width = 840.0f;
  for (auto _ : state) {
    width = width == 840.0f ? 841.0f : 840.0f;
    ImGui::GetIO().DisplaySize.x = width;
    window.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(BM_FrameWhileResizing)->Arg(100)->Arg(10000)->Apply(repeated);

void BM_FrameWithOneLongMessage(benchmark::State& state) {
  quorl::Conversation c = quorl::Conversation::make("tiny:latest");
  c.messages.push_back({"user", "Paste"});
  c.messages.push_back({"assistant", prose(static_cast<std::size_t>(state.range(0)))});
  Window window(std::move(c));
  for (auto _ : state) {
    window.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(BM_FrameWithOneLongMessage)->Arg(1 << 20)->Apply(repeated);

// The console's report, with each benchmark's CPU time per frame kept for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Repeated runs count by their fastest.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min") continue;
      milliseconds[run.run_name.function_name + "/" + run.run_name.args] =
          run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
          benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  {
    // Half a second of frames first: the first benchmark would otherwise pay for a cold processor.
    Window warm(long_conversation(100));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) warm.frame();
  }
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& ms = reporter.milliseconds;
  auto figure = [&](const char* name) {
    auto it = ms.find(name);
    return it != ms.end() ? it->second : -1.0;
  };
  const double hundred = figure("BM_Frame/100");
  const double thousand = figure("BM_Frame/1000");
  const double ten_thousand = figure("BM_Frame/10000");
  if (hundred > 0.0 && thousand > 0.0 && ten_thousand > 0.0) {
    std::printf("\nframe CPU time at 100 / 1,000 / 10,000 messages: %.3f / %.3f / %.3f ms\n",
                hundred, thousand, ten_thousand);
    std::printf("10,000 against 100 messages: %.2fx (goal: at most 1.5x) %s\n",
                ten_thousand / hundred, ten_thousand <= 1.5 * hundred ? "met" : "NOT MET");
  }
  if (const double streaming = figure("BM_FrameWhileStreaming/10000"); streaming > 0.0) {
    std::printf("frame while a reply streams into the last of 10,000 messages: %.3f ms\n",
                streaming);
  }
  if (const double resizing = figure("BM_FrameWhileResizing/10000"); resizing > 0.0) {
    std::printf("frame while the width changes, 10,000 messages wrapped again: %.3f ms\n",
                resizing);
  }
  if (const double long_one = figure("BM_FrameWithOneLongMessage/1048576"); long_one > 0.0) {
    std::printf("frame with one 1 MB message: %.3f ms\n", long_one);
  }
  benchmark::Shutdown();
  return 0;
}
