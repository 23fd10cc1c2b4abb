/*
 * Reads JSON text as Options through one table that pairs a key with a value reader and the member
 * it fills. deserialize_options hands read_options to json::parse, which reads one value and then
 * accepts nothing but whitespace. options_field_id looks keys up in the same record, so a key has
 * one spelling for both uses.
 */
#include "quorl-core/options.h"

#include "quorl-json/document.h"
#include "quorl-json/record.h"
#include "quorl-json/typed_readers.h"

namespace quorl {
namespace {

using json::Field;
using json::Presence;
using json::store;

// Gives the list reader a name that the table can pass to store as a template argument, like the
// readers of single values.
constexpr auto read_stop_list = json::read_list<json::read_string>;

// Every field is optional; the order is the array form's order and that of OptionsField.
constexpr Field<Options> options_fields[] = {
    {"num_ctx", {}, Presence::Optional, store<&Options::num_ctx, json::read_u32>},
    {"num_batch", {}, Presence::Optional, store<&Options::num_batch, json::read_u32>},
    {"num_gpu", {}, Presence::Optional, store<&Options::num_gpu, json::read_i32>},
    {"main_gpu", {}, Presence::Optional, store<&Options::main_gpu, json::read_u32>},
    {"num_thread", {}, Presence::Optional, store<&Options::num_thread, json::read_u32>},
    {"num_keep", {}, Presence::Optional, store<&Options::num_keep, json::read_i32>},
    {"num_predict", {}, Presence::Optional, store<&Options::num_predict, json::read_i32>},
    {"seed", {}, Presence::Optional, store<&Options::seed, json::read_u64>},
    {"temperature", {}, Presence::Optional, store<&Options::temperature, json::read_f32>},
    {"top_k", {}, Presence::Optional, store<&Options::top_k, json::read_u32>},
    {"top_p", {}, Presence::Optional, store<&Options::top_p, json::read_f32>},
    {"min_p", {}, Presence::Optional, store<&Options::min_p, json::read_f32>},
    {"typical_p", {}, Presence::Optional, store<&Options::typical_p, json::read_f32>},
    {"repeat_last_n", {}, Presence::Optional, store<&Options::repeat_last_n, json::read_i32>},
    {"repeat_penalty", {}, Presence::Optional, store<&Options::repeat_penalty, json::read_f32>},
    {"presence_penalty", {}, Presence::Optional, store<&Options::presence_penalty, json::read_f32>},
    {"frequency_penalty",
     {},
     Presence::Optional,
     store<&Options::frequency_penalty, json::read_f32>},
    {"stop", {}, Presence::Optional, store<&Options::stop, read_stop_list>},
};
// Adding a field to the table without its enumerator, or the reverse, stops the build here. Only
// the counts are compared, so the order of the two must be kept the same by hand.
static_assert(std::size(options_fields) == static_cast<std::size_t>(OptionsField::Ignore));

// The array form must give all eighteen values, null for an absent one.
constexpr json::Record<Options> options_record{"struct Options", "struct Options with 18 elements",
                                               options_fields, json::ArrayForm::AllFields};

std::expected<Options, json::JsonError> read_options(json::Reader& reader) {
  return json::read_record(reader, options_record);
}

}  // namespace

// The index in the table doubles as the enumerator's value: "top_k" is entry 9, counted from 0,
// and OptionsField::TopK is 9.
OptionsField options_field_id(std::string_view key) {
  auto index = json::find_field(options_record, key);
  return index ? static_cast<OptionsField>(*index) : OptionsField::Ignore;
}

std::expected<Options, json::JsonError> deserialize_options(std::string_view text) {
  return json::parse(text, read_options);
}

}  // namespace quorl
