#include "quorl-registry/task_failure.h"

#include <atomic>

namespace quorl::runtime {

namespace {

const char kHexDigits[] = "0123456789abcdef";

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          if (byte >= 0x10) {
            out += kHexDigits[byte >> 4];
          }
          out += kHexDigits[byte & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string task_failure_display(const TaskFailure& failure) {
  std::string text = "task " + std::to_string(failure.id);
  if (failure.kind == TaskFailure::Kind::Cancelled) {
    return text + " was cancelled";
  }
  text += " panicked";
  if (failure.message) {
    text += " with message " + quoted(*failure.message);
  }
  return text;
}

TaskFailure task_failure_from_exception(std::uint64_t id, std::exception_ptr fault) {
  TaskFailure failure{TaskFailure::Kind::Panicked, id, std::nullopt};
  try {
    if (fault) {
      std::rethrow_exception(fault);
    }
  } catch (const std::exception& error) {
    failure.message = error.what();
  } catch (...) {
  }
  return failure;
}

std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace quorl::runtime
