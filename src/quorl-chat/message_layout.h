// Where the chat view's bubbles stand and how their texts wrap, kept between frames, so that a
// frame lays out only what changed (a streamed piece re-wraps the last bubble's last line) and
// the view draws only the bubbles in sight. Everything is laid out anew when the width or the
// fonts change.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "quorl-app/conversations.h"
#include "quorl-ui/box.h"
#include "quorl-ui/ui_context.h"
#include "quorl-ui/wrapped_text.h"

namespace quorl {

// The text a bubble shows: the turn's content, or "…" while it is empty.
std::string_view shown_text(const Message& turn);

struct BubbleMetrics {
  const ImFont* caption_font = nullptr;
  const ImFont* text_font = nullptr;
  float text_width = 1.0f;   // where the text wraps: the widest bubble less its margins
  Margin inner;              // the bubble's inner margin
  float caption_gap = 0.0f;  // from the caption's bottom to the text's top
  float bubble_gap = 0.0f;   // from a bubble's bottom to the next one's top
  bool operator==(const BubbleMetrics&) const = default;
};

struct Bubble {
  // What the bubble was laid out from: the turn's role, its content's length and a fingerprint
  // of the content's first and last bytes.
  bool user = false;
  std::size_t length = 0;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;

  WrappedText text;
  ImVec2 size;
};

class MessageLayout final : public WidgetMemory {
 public:
  // Brings the layout up to date with `turns` under `metrics`, and returns how many bubbles it
  // laid out anew. The turns are taken to change as the window changes them: turns added or
  // removed, a streamed piece added to the last one, another list shown. A list that is the same
  // vector, as long as before, has only its last turn and the turns in sight (the bubbles that
  // overlap [view_top, view_bottom), in points from the list's top) compared with what was laid
  // out; any other list has every turn compared.
  std::size_t update(const std::vector<Message>& turns, const BubbleMetrics& metrics,
                     float view_top, float view_bottom);

  std::size_t size() const { return bubbles_.size(); }
  const Bubble& bubble(std::size_t i) const { return bubbles_[i]; }
  // A bubble's top, from the list's top; top(size()) is where an item after the list would go.
  float top(std::size_t i) const { return tops_[i]; }
  // The bubbles that overlap [from, to): the first and one past the last.
  std::pair<std::size_t, std::size_t> in_view(float from, float to) const;

 private:
  // Lays bubble `i` out again when turn `i` differs from what it was made of; true when it did.
  bool refresh(std::size_t i, const Message& turn);
  void lay_out(Bubble& bubble, const Message& turn, bool appended);
  // The tops from bubble `from` on.
  void place_from(std::size_t from);

  const std::vector<Message>* list_ = nullptr;
  const Message* data_ = nullptr;
  BubbleMetrics metrics_;
  std::vector<Bubble> bubbles_;
  std::vector<float> tops_{0.0f};
};

}  // namespace quorl
