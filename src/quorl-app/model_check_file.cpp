/*
 * Keeps a bounded list of passed model checks on disk. Nothing is cached: passed and
 * remember_passed both read the file anew through read_passed, which treats a missing, oversized
 * or malformed file as an empty list. The list runs from the oldest entry to the newest, and
 * remember_passed rewrites it whole. A failed write is ignored, so the file may simply not hold
 * the key at the next lookup.
 */
#include "quorl-app/model_check_file.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "quorl-json/document.h"
#include "quorl-json/record.h"
#include "quorl-json/typed_readers.h"
#include "quorl-json/writer.h"
#include "quorl-platform/atomic_write.h"
#include "quorl-platform/input_file.h"

namespace quorl {
namespace {

constexpr const char* kFileName = "model-checks.json";
// The one outcome that is written and the one that counts when read. An entry with another outcome
// parses, but read_passed skips it, so the next rewrite leaves it out.
constexpr std::string_view kPassed = "passed";

struct Entry {
  std::string content;
  std::string library;
  std::string parameters;
  std::string outcome;
};

struct File {
  std::vector<Entry> checks;
};

// An entry that lacks a field makes the whole file invalid, so read_passed returns nothing and the
// next remember_passed starts a new list with its key alone.
constexpr json::Field<Entry> entry_fields[] = {
    {"content", {}, json::Presence::Required, json::store<&Entry::content, json::read_string>},
    {"library", {}, json::Presence::Required, json::store<&Entry::library, json::read_string>},
    {"parameters",
     {},
     json::Presence::Required,
     json::store<&Entry::parameters, json::read_string>},
    {"outcome", {}, json::Presence::Required, json::store<&Entry::outcome, json::read_string>},
};
constexpr json::Record<Entry> entry_record{"a model check", "a model check with 4 elements",
                                           entry_fields, json::ArrayForm::AllFields};

std::expected<Entry, json::JsonError> read_entry(json::Reader& reader) {
  return json::read_record(reader, entry_record);
}

constexpr json::Field<File> file_fields[] = {
    {"checks", {}, json::Presence::Required, json::store<&File::checks, json::read_list<read_entry>>},
};
constexpr json::Record<File> file_record{"the model checks", "the model checks with 1 element",
                                         file_fields, json::ArrayForm::AllFields};

std::expected<File, json::JsonError> read_file(json::Reader& reader) {
  return json::read_record(reader, file_record);
}

// The file's text when it is there, readable and within the limit.
std::optional<std::string> bounded_text(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::nullopt;
  // One byte more than the limit, to tell a full file from one that is too long: a file of exactly
  // the limit leaves the last byte unused and is accepted, while a longer one fills the buffer and
  // is refused, without reading the rest.
  std::string text(kModelCheckFileLimit + 1, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so this goes on until the buffer is full or a
  // read of 0 marks the end.
  while (got < text.size()) {
    const auto n = file->read(text.data() + got, text.size() - got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  if (got > kModelCheckFileLimit) return std::nullopt;
  // Cuts off the unused zero bytes, which would otherwise follow the JSON as stray text.
  text.resize(got);
  return text;
}

// Marks every key as passed, so callers must hand in only keys that did pass.
std::string file_text(const std::vector<ModelCheckKey>& passed) {
  json::Writer w(json::Layout::Pretty, 1024);
  w.begin_object();
  w.key("checks");
  w.begin_array();
  for (const ModelCheckKey& key : passed) {
    w.begin_object();
    w.key("content");
    w.string(key.content);
    w.key("library");
    w.string(key.library);
    w.key("parameters");
    w.string(key.parameters);
    w.key("outcome");
    w.string(kPassed);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

}  // namespace

ModelCheckFile::ModelCheckFile(const std::filesystem::path& data_folder)
    : file_(data_folder / kFileName) {}

std::vector<ModelCheckKey> ModelCheckFile::read_passed() const {
  std::vector<ModelCheckKey> passed;
  const auto text = bounded_text(file_);
  if (!text) return passed;
  auto file = json::parse(*text, read_file);
  if (!file) return passed;
  for (Entry& entry : file->checks) {
    if (entry.outcome != kPassed) continue;
    passed.push_back(ModelCheckKey{std::move(entry.content), std::move(entry.library),
                                   std::move(entry.parameters)});
  }
  return passed;
}

bool ModelCheckFile::passed(const ModelCheckKey& key) {
  const auto passed = read_passed();
  return std::find(passed.begin(), passed.end(), key) != passed.end();
}

void ModelCheckFile::remember_passed(const ModelCheckKey& key) {
  auto passed = read_passed();
  // Taking out an equal key first keeps it from appearing twice and renews its place: remembering
  // A in A, B, C gives B, C, A.
  std::erase(passed, key);
  passed.push_back(key);
  // Drops the oldest from the front: if three were kept, A, B, C and a new D would leave B, C, D.
  // The size test also keeps the subtraction below from reaching before the start of a shorter
  // list.
  if (passed.size() > kModelChecksKept) {
    passed.erase(passed.begin(), passed.end() - static_cast<std::ptrdiff_t>(kModelChecksKept));
  }
  (void)atomic_write_file(file_, file_text(passed));
}

}  // namespace quorl
