/*
 * Prepares a model path for a C interface: conversion to UTF-8 comes first and the NUL search
 * second, so the reported position counts UTF-8 bytes.
 */
#include "quorl-backend-llamacpp/model_path_text.h"

#include "quorl-platform/path_text.h"

namespace quorl {

std::expected<std::string, std::string> model_path_text(const std::filesystem::path& path) {
  const std::optional<std::string> utf8 = path_utf8(path);
  if (!utf8) return std::unexpected("failed to convert path " + path_utf8_lossy(path) + " to str");
  const std::string& text = *utf8;
  // A C string would end at this byte and name a different file.
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    return std::unexpected("null byte in string nul byte found in provided data at position: " +
                           std::to_string(nul));
  }
  return text;
}

}  // namespace quorl
