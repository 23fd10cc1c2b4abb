// Where the outcomes of weight-file checks are kept between loads, so that a file is checked once
// and not at every load. The engine makes the keys; the program keeps the record where it likes.
#pragma once

#include <string>

namespace quorl {

// What a check's outcome holds for: this content, checked by this build of the library with these
// parameters. A check with another key proves nothing about this one.
struct ModelCheckKey {
  std::string content;     // the weight file's content identity, such as "sha256:<hex>"
  std::string library;     // model_check_library()
  std::string parameters;  // model_check_parameters() of the load

  bool operator==(const ModelCheckKey&) const = default;
};

// Only passed checks are remembered. A failure may come from the moment (memory, a helper ended
// from outside) rather than from the file, and remembering it could refuse a good file for good;
// a failing file only costs its check again at the next load.
class ModelCheckRecord {
 public:
  virtual ~ModelCheckRecord() = default;

  // True when a check with exactly this key passed before. A record that cannot be read, is
  // damaged or is not such a record holds nothing.
  virtual bool passed(const ModelCheckKey& key) = 0;

  // Remembers that the check with this key passed. A record that cannot be kept is not an error
  // of the load: the next load checks the file again.
  virtual void remember_passed(const ModelCheckKey& key) = 0;
};

}  // namespace quorl
