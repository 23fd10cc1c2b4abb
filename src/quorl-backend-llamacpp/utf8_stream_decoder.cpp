#include "quorl-backend-llamacpp/utf8_stream_decoder.h"

namespace quorl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    if (byte < 0x80) {
      emit(out, std::string_view(bytes.data() + i - 1, 1));
      continue;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      if (byte == 0xE0) lower_ = 0xA0;  // no overlong forms
      if (byte == 0xED) upper_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) lower_ = 0x90;  // no overlong forms
      if (byte == 0xF4) upper_ = 0x8F;  // nothing above U+10FFFF
    } else {
      emit(out, kReplacement);
      continue;
    }
    pending_.assign(1, static_cast<char>(byte));
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead < 0x80) {
      needed = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    ++i;
    for (int k = 0; k < needed; ++k, ++i) {
      if (i >= bytes.size()) return false;
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < lower || byte > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
  }
  return true;
}

}  // namespace quorl
