/*
 * Keeps a count of frames still owed and hashes a frame's draw data to tell whether the picture
 * changed. The count reaches zero only after a frame that matches the one before it while nothing
 * is settling.
 */
#include "quorl-ui/frame_pacer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>

#include "quorl-ui/fingerprint.h"

namespace quorl {

// The larger value is taken, not the sum, so a burst of inputs still owes two frames.
void FramePacer::input_arrived() { frames_due_ = std::max(frames_due_, 2); }

void FramePacer::repaint_requested() { frames_due_ = std::max(frames_due_, 1); }

void FramePacer::frame_drawn(std::uint64_t fingerprint, bool settling) {
  // The drawn frame is paid off before a new one can be owed: with one due and a changed picture,
  // the count goes 1, 0, 1.
  if (frames_due_ > 0) --frames_due_;
  // A frame that drew something new may have changed state that only the next frame shows.
  if (settling || last_fingerprint_ != fingerprint) frames_due_ = std::max(frames_due_, 1);
  last_fingerprint_ = fingerprint;
}

std::uint64_t draw_fingerprint(const ImDrawData* data) {
  Fingerprint print;
  if (data == nullptr || !data->Valid) return print.value();
  print.add_value(data->DisplayPos);
  print.add_value(data->DisplaySize);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    print.add_value(n);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      print.add_value(cmd.ClipRect);
      print.add_value(cmd.TextureId);
      print.add_value(cmd.VtxOffset);
      print.add_value(cmd.IdxOffset);
      print.add_value(cmd.ElemCount);
    }
    print.add(list->VtxBuffer.Data,
              static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    print.add(list->IdxBuffer.Data,
              static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
  }
  return print.value();
}

bool toolkit_settling() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.IO.InputQueueCharacters.empty()) return true;
  for (const ImGuiWindow* window : g.Windows) {
    // A window with hidden frames left is laid out but not shown, so an unchanged picture does not
    // yet mean it is finished.
    if (window->Active &&
        (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0)) {
      return true;
    }
  }
  return false;
}

}  // namespace quorl
