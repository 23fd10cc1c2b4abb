// Sets or unsets an environment variable for the lifetime of the object, then restores it.
#pragma once

#include <optional>
#include <string>

#include "quorl-platform/environment.h"

namespace quorl {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    old_ = environment_text(name_);
    set_environment(name_, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    set_environment(name_, old_);
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quorl
