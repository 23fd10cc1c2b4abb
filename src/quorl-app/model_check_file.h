// The record of passed weight-file checks, kept in the data folder as "model-checks.json":
//
//   {"checks": [{"content": "sha256:<hex>", "library": "...", "parameters": "...",
//                "outcome": "passed"}, ...]}
//
// Newest last, at most kModelChecksKept entries. It is written whole through a temporary file that
// replaces the old one (readable by its owner only). A file that is missing, unreadable, larger
// than kModelCheckFileLimit or not such a record holds nothing; the next remembered check
// replaces it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "quorl-backend-llamacpp/model_check_record.h"

namespace quorl {

inline constexpr std::size_t kModelChecksKept = 256;
inline constexpr std::size_t kModelCheckFileLimit = 1 << 20;

class ModelCheckFile final : public ModelCheckRecord {
 public:
  // The record in `data_folder`, which must exist before a check is remembered.
  explicit ModelCheckFile(const std::filesystem::path& data_folder);

  bool passed(const ModelCheckKey& key) override;
  void remember_passed(const ModelCheckKey& key) override;

  const std::filesystem::path& path() const { return file_; }

 private:
  std::vector<ModelCheckKey> read_passed() const;

  std::filesystem::path file_;
};

}  // namespace quorl
