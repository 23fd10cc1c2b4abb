// What a model load tells the check of its weight file, besides the file and the parameters.
#pragma once

#include <stop_token>
#include <string>

#include "quorl-backend-llamacpp/model_check_record.h"

namespace quorl {

struct LoadCheck {
  // An identity of the file's content that no other content has (in a content-addressed store:
  // the file's digest), and the record of passed checks. With both, a file whose check passed
  // before with the same library and parameters is not checked again; a check that passes is
  // remembered there.
  std::string content_id;
  ModelCheckRecord* record = nullptr;
  // Requested once nobody waits for the load any more: a check under way is ended at once and
  // the load fails; none is started afterwards.
  std::stop_token give_up;
};

}  // namespace quorl
