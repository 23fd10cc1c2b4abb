// The chat window's start-up as the program makes it (window, fonts, application, worker), ended
// after its first frame: prints the time from its launch (see first_frame_clock.h) to the end of
// that frame. Its marketplace is an address where nobody answers.
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "first_frame_clock.h"
#include "quorl-chat/chat_window.h"
#include "quorl-ui/window_shell.h"

namespace {

// The application, ended once its first frame is on screen.
class FirstFrame final : public quorl::WindowApp {
 public:
  FirstFrame(const quorl::LaunchClock& clock, std::unique_ptr<quorl::WindowApp> app)
      : clock_(clock), app_(std::move(app)) {}

  void update(quorl::UiContext& ui) override {
    // The second frame begins after the first was swapped onto the screen.
    if (++frames_ == 2) {
      glFinish();
      std::printf("first frame after %.1f ms\n", clock_.milliseconds());
      std::fflush(stdout);
      glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    }
    app_->update(ui);
  }

 private:
  const quorl::LaunchClock& clock_;
  std::unique_ptr<quorl::WindowApp> app_;
  int frames_ = 0;
};

}  // namespace

int main() {
  const quorl::LaunchClock clock;
  quorl::WindowOptions options;
  options.title = "QUORL Chat";
  options.inner_width = 840.0f;
  options.inner_height = 640.0f;
  auto creator = [&clock](quorl::CreationContext& context) -> std::unique_ptr<quorl::WindowApp> {
    return std::make_unique<FirstFrame>(
        clock,
        quorl::ChatWindow::create("token", context, quorl::WorkerSettings{"http://127.0.0.1:9", {}}));
  };
  if (auto shown = quorl::run_window("QUORL Chat", options, creator); !shown) {
    std::fprintf(stderr, "Error: %s\n", shown.error().c_str());
    return 1;
  }
  std::fflush(nullptr);
  std::_Exit(0);  // the engine worker is not joined, as in the program
}
