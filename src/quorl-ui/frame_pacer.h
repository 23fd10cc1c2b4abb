// When the window draws. Immediate-mode drawing shows what a frame changed only in the frame after
// it, so the shell draws after every input and every repaint request, and then on until a frame
// draws exactly what the frame before it drew. An idle window draws nothing.
#pragma once

#include <cstdint>
#include <optional>

struct ImDrawData;

namespace quorl {

class FramePacer {
 public:
  // Input arrived for the coming frame: that frame takes it in, the next one shows its effect.
  void input_arrived();
  // Someone asked for a repaint.
  void repaint_requested();
  // A frame was drawn: `fingerprint` of what it drew; `settling` when the toolkit itself needs
  // another frame (a window shown for the first time, typed characters waiting).
  void frame_drawn(std::uint64_t fingerprint, bool settling);
  // Whether a frame is due now, without waiting for input.
  bool frame_due() const { return frames_due_ > 0; }

 private:
  int frames_due_ = 2;
  std::optional<std::uint64_t> last_fingerprint_;
};

// A fingerprint of everything a frame hands the renderer: vertices, indices and draw commands.
std::uint64_t draw_fingerprint(const ImDrawData* data);

// Whether ImGui's own state still settles after the frame just ended (call after ImGui::Render).
bool toolkit_settling();

}  // namespace quorl
