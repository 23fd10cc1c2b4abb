/*
 * Turns model and context parameters into one line of "name=value" items and back, so that a
 * helper process can load with the values this one uses. Two constant tables pair each field's
 * name with a writer and a reader made from its member pointer. Writing walks the tables in order;
 * reading finds each item by name and wants every field exactly once. The text is also part of the
 * key of a remembered check, so equal parameters have to give equal text.
 */
#include "quorl-backend-llamacpp/model_check_parameters.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <span>
#include <system_error>
#include <type_traits>

namespace quorl {
namespace {

// Enums go through their underlying integer. Floating-point values get the shortest text that
// reads back as the same value, independent of the locale, so nothing is rounded on the way to the
// helper.
template <class T>
void append_value(std::string& out, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? '1' : '0';
  } else if constexpr (std::is_enum_v<T>) {
    append_value(out, static_cast<std::underlying_type_t<T>>(value));
  } else {
    char digits[48];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    // A failed conversion appends nothing, and read_value then rejects the empty value.
    out.append(digits, ec == std::errc() ? end : digits);
  }
}

// Succeeds only when the whole text is one value in range: "12" is read as a number, while "",
// "12x" and "-1" for an unsigned field fail. `value` is left alone on failure.
template <class T>
bool read_value(std::string_view text, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    if (text != "0" && text != "1") return false;
    value = text == "1";
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> number{};
    if (!read_value(text, number)) return false;
    value = static_cast<T>(number);
    return true;
  } else {
    T number{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = number;
    return true;
  }
}

// Takes the struct type out of a member pointer's type, so that `field` needs only the member
// itself.
template <class>
struct member_of;
template <class Owner, class Value>
struct member_of<Value Owner::*> {
  using owner = Owner;
};

// The type depends on the struct but not on the field's own type, which lets integers, floats,
// bools and enums share one array.
template <class Params>
struct ParamField {
  std::string_view name;
  void (*write)(std::string& out, const Params& params);
  bool (*read)(std::string_view text, Params& params);
};

template <auto Member>
constexpr ParamField<typename member_of<decltype(Member)>::owner> field(std::string_view name) {
  using Params = typename member_of<decltype(Member)>::owner;
  // The member is a template argument, so the lambdas capture nothing and can convert to plain
  // function pointers.
  return {name, [](std::string& out, const Params& params) { append_value(out, params.*Member); },
          [](std::string_view text, Params& params) { return read_value(text, params.*Member); }};
}

// The order here is the order in the text, so changing it changes the keys of remembered checks. A
// field left out would keep the library's default in the helper and would not tell two keys apart.
// Names must hold no blank and no '=', which separate the items and their values.
constexpr std::array model_fields{
    field<&llama_model_params::n_gpu_layers>("n_gpu_layers"),
    field<&llama_model_params::split_mode>("split_mode"),
    field<&llama_model_params::load_mode>("load_mode"),
    field<&llama_model_params::lazy_mode>("lazy_mode"),
    field<&llama_model_params::main_gpu>("main_gpu"),
    field<&llama_model_params::vocab_only>("vocab_only"),
    field<&llama_model_params::check_tensors>("check_tensors"),
    field<&llama_model_params::use_extra_bufts>("use_extra_bufts"),
    field<&llama_model_params::no_host>("no_host"),
    field<&llama_model_params::no_alloc>("no_alloc"),
    field<&llama_model_params::load_mtp>("load_mtp"),
};

// Thread counts and context length are part of the text too: a file that passed with 4 threads is
// checked again for a load with 8.
constexpr std::array context_fields{
    field<&llama_context_params::n_ctx>("n_ctx"),
    field<&llama_context_params::n_batch>("n_batch"),
    field<&llama_context_params::n_ubatch>("n_ubatch"),
    field<&llama_context_params::n_seq_max>("n_seq_max"),
    field<&llama_context_params::n_rs_seq>("n_rs_seq"),
    field<&llama_context_params::n_outputs_max>("n_outputs_max"),
    field<&llama_context_params::n_outputs_max_per_seq>("n_outputs_max_per_seq"),
    field<&llama_context_params::n_threads>("n_threads"),
    field<&llama_context_params::n_threads_batch>("n_threads_batch"),
    field<&llama_context_params::ctx_type>("ctx_type"),
    field<&llama_context_params::rope_scaling_type>("rope_scaling_type"),
    field<&llama_context_params::pooling_type>("pooling_type"),
    field<&llama_context_params::attention_type>("attention_type"),
    field<&llama_context_params::flash_attn_type>("flash_attn_type"),
    field<&llama_context_params::rope_freq_base>("rope_freq_base"),
    field<&llama_context_params::rope_freq_scale>("rope_freq_scale"),
    field<&llama_context_params::yarn_ext_factor>("yarn_ext_factor"),
    field<&llama_context_params::yarn_attn_factor>("yarn_attn_factor"),
    field<&llama_context_params::yarn_beta_fast>("yarn_beta_fast"),
    field<&llama_context_params::yarn_beta_slow>("yarn_beta_slow"),
    field<&llama_context_params::yarn_orig_ctx>("yarn_orig_ctx"),
    field<&llama_context_params::defrag_thold>("defrag_thold"),
    field<&llama_context_params::type_k>("type_k"),
    field<&llama_context_params::type_v>("type_v"),
    field<&llama_context_params::embeddings>("embeddings"),
    field<&llama_context_params::offload_kqv>("offload_kqv"),
    field<&llama_context_params::no_perf>("no_perf"),
    field<&llama_context_params::op_offload>("op_offload"),
    field<&llama_context_params::swa_full>("swa_full"),
    field<&llama_context_params::kv_unified>("kv_unified"),
};

constexpr std::string_view kModel = "model.";
constexpr std::string_view kContext = "context.";

template <class Params, std::size_t N>
void append_fields(std::string& out, std::string_view prefix,
                   const std::array<ParamField<Params>, N>& fields, const Params& params) {
  for (const auto& f : fields) {
    // Blanks go between items only, also between the last model item and the first context item; a
    // trailing one would read as an empty item and fail.
    if (!out.empty()) out += ' ';
    out += prefix;
    out += f.name;
    out += '=';
    f.write(out, params);
  }
}

// Reads "name=value" into the field of that name; `seen` marks the fields read so far.
template <class Params, std::size_t N>
bool read_field(std::string_view item, const std::array<ParamField<Params>, N>& fields,
                std::array<bool, N>& seen, Params& params) {
  const auto equals = item.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = item.substr(0, equals);
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].name != name) continue;
    // A repeated name fails instead of letting the later value win.
    if (seen[i]) return false;
    seen[i] = true;
    return fields[i].read(item.substr(equals + 1), params);
  }
  return false;
}

template <std::size_t N>
bool all_seen(const std::array<bool, N>& seen) {
  for (const bool s : seen) {
    if (!s) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> model_check_parameters(
    const llama_model_params& model, const llama_context_params& context) {
  // An address means nothing in another process. Such a load is refused, because leaving the
  // pointer out would have the helper try other parameters than the real load uses.
  const bool model_pointers = model.devices != nullptr || model.tensor_buft_overrides != nullptr ||
                              model.tensor_split != nullptr ||
                              model.progress_callback != nullptr || model.kv_overrides != nullptr;
  const bool context_pointers = context.cb_eval != nullptr ||
                                context.abort_callback != nullptr ||
                                context.samplers != nullptr || context.n_samplers != 0 ||
                                context.ctx_other != nullptr;
  if (model_pointers || context_pointers) {
    return std::unexpected(
        std::string("the load sets a parameter that cannot reach another process"));
  }
  std::string text;
  text.reserve(1024);
  append_fields(text, kModel, model_fields, model);
  append_fields(text, kContext, context_fields, context);
  return text;
}

// Fields are stored as they are read, so after a false result both structs may be partly changed
// and should not be used.
bool read_model_check_parameters(std::string_view text, llama_model_params& model,
                                 llama_context_params& context) {
  std::array<bool, model_fields.size()> model_seen{};
  std::array<bool, context_fields.size()> context_seen{};
  for (std::size_t start = 0;;) {
    const auto blank = text.find(' ', start);
    // For the last item `blank` is npos, and substr cuts the oversized count at the end of the
    // text. In "model.a=1 model.b=2" the first blank is at 9, so the item is 9 characters long and
    // the next starts at 10. An empty item, from empty text or two blanks in a row, matches
    // neither prefix and fails.
    const std::string_view item = text.substr(start, blank - start);
    bool read = false;
    if (item.starts_with(kModel)) {
      read = read_field(item.substr(kModel.size()), model_fields, model_seen, model);
    } else if (item.starts_with(kContext)) {
      read = read_field(item.substr(kContext.size()), context_fields, context_seen, context);
    }
    if (!read) return false;
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  // A missing field would otherwise silently keep the value the caller passed in.
  return all_seen(model_seen) && all_seen(context_seen);
}

}  // namespace quorl
