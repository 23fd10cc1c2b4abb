/*
 * Keeps a chat's bubbles wrapped, measured and stacked between frames, and redoes only what
 * differs. `update` decides which turns to compare, `refresh` detects a change by role, length and
 * end fingerprints, `lay_out` wraps and measures, and `place_from` turns heights into tops.
 * `in_view` searches those tops, so they must be current before it is called; `update` therefore
 * places the bubbles once before looking for the visible range and again if a bubble in that range
 * changed.
 */
#include "quorl-chat/message_layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "quorl-chat/chat_view.h"
#include "quorl-ui/fingerprint.h"

namespace quorl {
namespace {

// Bytes at each end of a content that its fingerprint covers.
constexpr std::size_t kFingerprintBytes = 32;

std::uint64_t fingerprint(std::string_view bytes) {
  Fingerprint print;
  print.add(bytes.data(), bytes.size());
  return print.value();
}

// Head and tail together cover contents of up to 64 bytes whole; of a longer one, the bytes
// between the two ends count only through the length.
std::uint64_t head_of(std::string_view content, std::size_t length) {
  return fingerprint(content.substr(0, std::min(length, kFingerprintBytes)));
}

// `length` may be shorter than the content, which lets `refresh` fingerprint an old prefix of a
// grown text, but must not exceed it. For a length of 40 this covers bytes 8 to 39.
std::uint64_t tail_of(std::string_view content, std::size_t length) {
  const std::size_t count = std::min(length, kFingerprintBytes);
  return fingerprint(content.substr(length - count, count));
}

}  // namespace

// The view borrows from `turn.content`, so it holds only while that string is unchanged.
std::string_view shown_text(const Message& turn) {
  return turn.content.empty() ? std::string_view("\u2026") : std::string_view(turn.content);
}

std::size_t MessageLayout::update(const std::vector<Message>& turns, const BubbleMetrics& metrics,
                                  float view_top, float view_bottom) {
  const std::size_t count = turns.size();
  std::size_t laid_out = 0;
  // `count` stands for "no bubble moved"; otherwise this is the lowest index whose layout changed,
  // and the tops after it are recomputed.
  std::size_t first_moved = count;
  if (metrics != metrics_) {
    // Stored before the loop because `lay_out` reads the fonts, width and margins from `metrics_`.
    metrics_ = metrics;
    bubbles_.assign(count, Bubble{});
    for (std::size_t i = 0; i < count; ++i) lay_out(bubbles_[i], turns[i], false);
    laid_out = count;
    first_moved = 0;
  } else if (&turns != list_ || turns.data() != data_ || count != bubbles_.size()) {
    const std::size_t kept = std::min(count, bubbles_.size());
    bubbles_.resize(count);
    // Entries past `kept` are new and have no earlier layout to compare with, so they skip
    // `refresh`.
    for (std::size_t i = 0; i < count; ++i) {
      const bool changed =
          i >= kept ? (lay_out(bubbles_[i], turns[i], false), true) : refresh(i, turns[i]);
      if (changed) {
        ++laid_out;
        first_moved = std::min(first_moved, i);
      }
    }
    if (count != kept) first_moved = std::min(first_moved, kept);
  } else if (count > 0 && refresh(count - 1, turns[count - 1])) {
    laid_out = 1;
    first_moved = count - 1;
  }
  list_ = &turns;
  data_ = turns.data();
  // One top more than there are bubbles: the last is the end of the list. When turns are only cut
  // from the end, the remaining tops are already right, and `tops_[count]` becomes the new end.
  tops_.resize(count + 1);
  if (first_moved < count || count == 0) place_from(std::min(first_moved, count));

  // The bubbles in sight are the ones a person sees: compare them in full every frame.
  const auto [from, to] = in_view(view_top, view_bottom);
  std::size_t first_changed = to;
  for (std::size_t i = from; i < to; ++i) {
    if (refresh(i, turns[i])) {
      ++laid_out;
      first_changed = std::min(first_changed, i);
    }
  }
  if (first_changed < to) place_from(first_changed);
  return laid_out;
}

bool MessageLayout::refresh(std::size_t i, const Message& turn) {
  Bubble& bubble = bubbles_[i];
  const std::size_t length = turn.content.size();
  const bool user = turn.role == "user";
  if (user == bubble.user && length == bubble.length &&
      head_of(turn.content, length) == bubble.head &&
      tail_of(turn.content, length) == bubble.tail) {
    return false;
  }
  // More text after what was laid out (a streamed piece): its old ends are still there.
  const bool appended = user == bubble.user && bubble.length > 0 && length > bubble.length &&
                        head_of(turn.content, bubble.length) == bubble.head &&
                        tail_of(turn.content, bubble.length) == bubble.tail;
  // An append needs a non-empty old text, because an empty turn was wrapped as the ellipsis, which
  // is no prefix of what follows.
  lay_out(bubble, turn, appended);
  return true;
}

void MessageLayout::lay_out(Bubble& bubble, const Message& turn, bool appended) {
  const BubbleMetrics& m = metrics_;
  bubble.user = turn.role == "user";
  bubble.length = turn.content.size();
  bubble.head = head_of(turn.content, bubble.length);
  bubble.tail = tail_of(turn.content, bubble.length);
  const std::string_view caption = message_caption(turn.role);
  // Rounds the caption width up to a whole point: 41.2 becomes 42, while 41.0 stays 41.
  const float caption_width =
      std::floor(m.caption_font
                     ->CalcTextSizeA(m.caption_font->FontSize, FLT_MAX, 0.0f, caption.data(),
                                     caption.data() + caption.size())
                     .x +
                 0.99999f);
  // Wrapping can continue from the old lines only if they were made with this font and width;
  // otherwise the whole text is wrapped again.
  if (appended && bubble.text.wrapped_for(m.text_font, m.text_width)) {
    bubble.text.wrap_appended(shown_text(turn));
  } else {
    bubble.text.wrap(m.text_font, m.text_width, shown_text(turn));
  }
  const ImVec2 text = bubble.text.size();
  bubble.size =
      ImVec2(std::max(caption_width, text.x) + m.inner.left + m.inner.right,
             m.inner.top + m.caption_font->FontSize + m.caption_gap + text.y + m.inner.bottom);
}

// Needs `tops_[from]` to be right already, as each top is built on the one before; `tops_[0]`
// stays 0 from construction.
void MessageLayout::place_from(std::size_t from) {
  for (std::size_t i = from; i < bubbles_.size(); ++i) {
    tops_[i + 1] = tops_[i] + bubbles_[i].size.y + metrics_.bubble_gap;
  }
}

std::pair<std::size_t, std::size_t> MessageLayout::in_view(float from, float to) const {
  const std::size_t count = bubbles_.size();
  // The first bubble whose bottom lies below `from`: the one after the last top at or above it.
  auto first = std::upper_bound(tops_.begin(), tops_.begin() + count, from);
  std::size_t begin =
      first == tops_.begin() ? 0 : static_cast<std::size_t>(first - tops_.begin()) - 1;
  // Skips a bubble that ends at or before `from`, as when `from` falls in a gap. With tops 0, 50,
  // 100 and heights of 40, the range 45 to 100 first finds bubble 0, whose bottom is 40, moves on
  // to 1, and returns {1, 2}.
  if (begin < count && tops_[begin] + bubbles_[begin].size.y <= from) ++begin;
  auto last = std::lower_bound(tops_.begin() + begin, tops_.begin() + count, to);
  return {begin, static_cast<std::size_t>(last - tops_.begin())};
}

}  // namespace quorl
