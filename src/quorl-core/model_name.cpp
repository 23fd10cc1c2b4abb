#include "quorl-core/model_name.h"

#include <vector>

#include "quorl-platform/file_name_rules.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/utf8_lossy.h"
#include "quorl-platform/white_space.h"
#include "quorl/settings.h"

namespace quorl {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool holds_control_character(std::string_view part) {
  for (std::size_t pos = 0; pos < part.size();) {
    const auto c = decode_utf8_at(part, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (is_control_character(c->code_point)) return true;
    pos += c->length;
  }
  return false;
}

// A part that could make a manifest path leave the manifests folder, or name a file that no
// listing shows as it is.
bool is_unsafe_part(std::string_view part) {
  if (part == "." || part == "..") return true;
  if (part.find('\\') != std::string_view::npos) return true;
  // A NUL would cut the path short where the operating system reads it; a line break, an escape
  // sequence or another control would make a file name that misleads whoever reads it.
  if (holds_control_character(part)) return true;
  if (part.size() >= 2 && is_ascii_letter(part[0]) && part[1] == ':') return true;
  if (!part.empty() && (part[0] == '/' || part[0] == '\\')) return true;
  return false;
}

}  // namespace

std::expected<ModelName, StoreError> parse_model_name(std::string_view input) {
  return parse_model_name(input, settings::registry_host);
}

std::expected<ModelName, StoreError> parse_model_name(std::string_view input,
                                                      std::string_view default_host) {
  const auto fail = [&] {
    return std::unexpected(StoreError::invalid_model_name(std::string(input)));
  };
  const std::string_view text = trim_white_space(input);
  if (text.empty()) return fail();

  std::string_view name = text;
  std::string_view tag = "latest";
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    const std::string_view after = text.substr(colon + 1);
    if (!after.empty() && after.find('/') == std::string_view::npos) {
      tag = after;
      name = text.substr(0, colon);
    }
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = name.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(name.substr(start));
      break;
    }
    parts.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }

  ModelName result;
  switch (parts.size()) {
    case 1:
      result = {std::string(default_host), "library", std::string(parts[0]), std::string(tag)};
      break;
    case 2:
      result = {std::string(default_host), std::string(parts[0]), std::string(parts[1]),
                std::string(tag)};
      break;
    case 3:
      result = {std::string(parts[0]), std::string(parts[1]), std::string(parts[2]),
                std::string(tag)};
      break;
    default:
      return fail();
  }
  if (result.host.empty() || result.namespace_.empty() || result.model.empty()) return fail();
  for (const std::string* part : {&result.host, &result.namespace_, &result.model, &result.tag}) {
    if (is_unsafe_part(*part)) return fail();
  }
  // Each part names a file or folder of the manifest store: one that the system would rewrite or
  // read as something else (Windows: trailing dots and blanks, devices, streams) is refused. The
  // host keeps its port: its folder name spells the ':' out where the system forbids it.
  const std::string host_file = file_name_for(result.host);
  if (!file_name_is_literal(host_file) || host_file.size() > model_name_part_limit) return fail();
  for (const std::string* part : {&result.namespace_, &result.model, &result.tag}) {
    if (!file_name_is_literal(*part) || part->size() > model_name_part_limit) return fail();
  }
  return result;
}

std::string model_name_display(const ModelName& name) {
  return model_name_display(name, settings::registry_host);
}

std::string model_name_display(const ModelName& name, std::string_view default_host) {
  if (name.host == default_host) {
    if (name.namespace_ == "library") return name.model + ":" + name.tag;
    return name.namespace_ + "/" + name.model + ":" + name.tag;
  }
  return name.host + "/" + name.namespace_ + "/" + name.model + ":" + name.tag;
}

std::filesystem::path model_name_manifest_path(const ModelName& name) {
  // Each part goes in as one component, read as UTF-8 on every platform.
  const auto component = [](const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  };
  return component(file_name_for(name.host)) / component(name.namespace_) / component(name.model) /
         component(name.tag);
}

}  // namespace quorl
