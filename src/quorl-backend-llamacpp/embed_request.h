// The input of one embedding call.
#pragma once

#include <string>
#include <vector>

#include "quorl-core/options.h"

namespace quorl {

struct EmbedRequest {
  Options options;  // not read
  std::vector<std::string> texts;
};

}  // namespace quorl
