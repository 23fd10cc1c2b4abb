#include "quorl-backend-llamacpp/utf8_stream_decoder.h"

namespace quorl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a lead byte starts: the continuation bytes it needs and the range allowed for the first of
// them (no overlong forms, no surrogates, nothing above U+10FFFF); `needed` < 0 for a byte that
// starts nothing.
struct Lead {
  int needed;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
};

Lead lead_of(unsigned char byte) {
  if (byte < 0x80) return {0};
  if (byte >= 0xC2 && byte <= 0xDF) return {1};
  if (byte == 0xE0) return {2, 0xA0};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2};
  if (byte == 0xF0) return {3, 0x90};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  if (byte >= 0xF1 && byte <= 0xF3) return {3};
  return {-1};
}

}  // namespace

void Utf8StreamDecoder::emit(std::string& out, std::string_view text) {
  if (at_start_) {
    at_start_ = false;
    if (text == kByteOrderMark) return;
  }
  out += text;
}

void Utf8StreamDecoder::malformed(std::string& out) {
  pending_.clear();
  needed_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
  emit(out, kReplacement);
}

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed_ > 0) {
      if (byte < lower_ || byte > upper_) {
        // The sequence so far is one malformed sequence; the byte starts afresh.
        malformed(out);
        continue;
      }
      pending_ += static_cast<char>(byte);
      lower_ = 0x80;
      upper_ = 0xBF;
      if (--needed_ == 0) {
        emit(out, pending_);
        pending_.clear();
      }
      ++i;
      continue;
    }
    ++i;
    const Lead lead = lead_of(byte);
    if (lead.needed == 0) {
      emit(out, std::string_view(bytes.data() + i - 1, 1));
      continue;
    }
    if (lead.needed < 0) {
      emit(out, kReplacement);
      continue;
    }
    needed_ = lead.needed;
    lower_ = lead.lower;
    upper_ = lead.upper;
    pending_.assign(1, static_cast<char>(byte));
  }
  return out;
}

}  // namespace quorl
