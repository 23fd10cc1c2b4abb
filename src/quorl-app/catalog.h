// The marketplace catalogue: GET {base}/v1/models, turned into sorted "name:tag" entries.
#pragma once

#include <asio.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// The sorted entries, or the error text.
using CatalogResult = std::expected<std::vector<std::string>, std::string>;

// The largest catalogue answer that is read; a longer body ends the fetch with
// catalog_too_large_text, without a further attempt.
inline constexpr std::size_t catalog_answer_limit = 64 * 1024 * 1024;
inline constexpr std::string_view catalog_too_large_text = "response too large: more than 64 MiB";

// Bounds on what is built from an answer, which a small answer could otherwise make huge (a long
// name repeated once per tag): the number of entries, the bytes of all their texts together, and
// a name and a tag no longer than a model reference's can be (model_name.h). An answer past one
// ends the fetch with its text, without a further attempt.
inline constexpr std::size_t catalog_entry_limit = 100'000;
inline constexpr std::size_t catalog_entries_size_limit = catalog_answer_limit;
inline constexpr std::string_view catalog_too_many_entries_text =
    "catalogue too large: more than 100000 entries";
inline constexpr std::string_view catalog_entries_too_large_text =
    "catalogue too large: its entries hold more than 64 MiB";
inline constexpr std::string_view catalog_name_too_long_text =
    "catalogue entry too long: a model name of more than 767 bytes";
inline constexpr std::string_view catalog_tag_too_long_text =
    "catalogue entry too long: a tag of more than 255 bytes";
// What a fetch gives when memory runs out while it reads or builds the catalogue.
inline constexpr std::string_view catalog_out_of_memory_text =
    "catalogue too large: out of memory";

// Fetches the catalogue from `base_url` + "/v1/models": its own HTTP client (user agent
// "quorl-chat/1.1.1", no token, 20 s for the whole of each attempt), up to four attempts 1.2 s
// apart, every failure and every status outside 200-299 retried. The result is sorted byte-wise
// (stable; duplicates kept). Memory that runs out ends the fetch with
// catalog_out_of_memory_text; no allocation failure leaves it.
//
// An awaitable for a single-threaded asio::io_context: each attempt's blocking transfer runs on
// the context's blocking pool (quorl::runtime::spawn_blocking) and the pauses are timers, so the
// calling thread only waits. Run it with quorl::runtime::block_on or co_await it from a coroutine
// on that context.
asio::awaitable<CatalogResult> fetch_catalog(std::string base_url);

// The same against the built-in marketplace (quorl::settings::marketplace_url).
asio::awaitable<CatalogResult> fetch_catalog();

// Steps after a successful attempt: read `text` as one JSON value ("unexpected response ({}):
// {}" with the reader's error and the text's first 80 characters when it is not JSON), take the
// entries from it leniently, within the bounds above, and sort them. The text is read in one pass
// that keeps only the entries, so memory grows with the entries and not with the rest of the
// answer.
CatalogResult catalog_from_answer(std::string_view text);

}  // namespace quorl
