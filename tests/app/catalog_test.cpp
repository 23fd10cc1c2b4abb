/*
 * Checks how a marketplace answer turns into a list of "model:tag" entries or into an error text.
 * Most tests hand a string straight to catalog_from_answer and compare its whole result. The
 * FetchCatalog tests send the same kind of answer through a loopback HTTP server: fetch runs
 * fetch_catalog to its end on an io_context of its own, and the number of requests the server saw
 * tells a final answer from a retried one. Limit tests in both groups take their bodies from
 * one_model.
 */
#include "quorl-app/catalog.h"

#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "local_marketplace.h"

#include "quorl-json/value.h"
#include "quorl-registry/runtime.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"

namespace quorl {
namespace {

using Entries = std::vector<std::string>;

// A part of the wrong shape adds no entries instead of failing the whole answer. The expected
// lists are compared in order, so they also fix the sorting and show that equal entries are kept.
TEST(CatalogFromAnswer, WalksTheValueLeniently) {
  struct Case {
    const char* body;
    Entries entries;
  };
  // In the first case "library/llama3" loses its prefix and gives two entries, sorted after
  // "acme/coder:1b". The prefix goes once and only in lower case: "library/library/x" becomes
  // "library/x", while "Library/x" stays. A missing or non-text name counts as empty, hence
  // ":latest". Sorting compares finished entries as bytes: "a:10" stands before "a:2", and "a:2"
  // before "alpha:1" because ':' is less than 'l'.
  const Case cases[] = {
      {R"({"data":[{"name":"library/llama3","tags":["8b","latest"]},{"name":"acme/coder","tags":["1b"]}]})",
       {"acme/coder:1b", "llama3:8b", "llama3:latest"}},
      {R"({"data":[]})", {}},
      {"{}", {}},
      {"[]", {}},
      {"null", {}},
      {R"({"data":{"name":"x","tags":["1"]}})", {}},
      {R"({"data":[{"name":"a"},{"name":"b","tags":null},{"name":"c","tags":"1"}]})", {}},
      {R"({"data":[{"name":"m","tags":[1,"x",null,{"t":"y"},"z"]}]})", {"m:x", "m:z"}},
      {R"({"data":[{"tags":["latest"]},{"name":7,"tags":["1"]},{"name":"library/","tags":["2"]}]})",
       {":1", ":2", ":latest"}},
      {R"({"data":[{"name":"Library/x","tags":["1"]},{"name":"library/library/x","tags":["1"]}]})",
       {"Library/x:1", "library/x:1"}},
      {R"({"data":[{"name":"d","tags":["1","1"]},{"name":"d","tags":["1"]}]})",
       {"d:1", "d:1", "d:1"}},
      {R"({"data":[{"name":"alpha","tags":["1"]},{"name":"Zeta","tags":["1"]},{"name":"a","tags":["2","10","1"]}]})",
       {"Zeta:1", "a:1", "a:10", "a:2", "alpha:1"}},
      {R"({"data":[{"name":"\u00e9","tags":["1"]},{"name":"z","tags":["1"]}]})",
       {"z:1", "\xC3\xA9:1"}},  // bytes, not code points: 0xC3 sorts after 'z'
      {R"({"Data":[{"name":"x","tags":["1"]}],"data":[{"name":"y","tags":[" t "]}]})", {"y: t "}},
      // A key given twice counts by its last value.
      {R"({"data":[{"name":"a","tags":["1"]}],"data":{}})", {}},
      {R"({"data":7,"data":[{"name":"b","tags":["1"]}]})", {"b:1"}},
      {R"({"data":[{"name":"a","name":1,"tags":["1"],"tags":["2","3"]},{"tags":["4"],"tags":5}]})",
       {":2", ":3"}},
      // Values that are not wanted are read over whatever they hold.
      {R"({"x":[{"data":[{"name":"no","tags":["1"]}]}],"data":[{"extra":{"tags":["no"]},"name":"m",)"
       R"("tags":[["n"],{"o":1},true,-1.5e3,"t"]}],"y":null})",
       {"m:t"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalog_from_answer(c.body), CatalogResult(c.entries)) << c.body;
  }
}

TEST(CatalogFromAnswer, NonJsonGivesTheReaderErrorAndAnExcerptOf80Characters) {
  EXPECT_EQ(catalog_from_answer("<html>"),
            CatalogResult(std::unexpected(
                std::string("unexpected response (expected value at line 1 column 1): <html>"))));
  // A complete value followed by more text is an error too. The place is that of the first surplus
  // character: the value takes columns 1 to 11, the blank is 12 and the x is 13.
  EXPECT_EQ(catalog_from_answer(R"({"data":[]} x)").error(),
            "unexpected response (trailing characters at line 1 column 13): {\"data\":[]} x");

  // 81 characters of two bytes each: the excerpt stops after 80 characters (160 bytes).
  std::string long_text;
  // The text has 162 bytes. A cut after 80 bytes would keep 40 of these characters, so the
  // expected 160 bytes prove that characters are counted.
  for (int i = 0; i < 81; ++i) long_text += "\xC3\xA9";
  const std::string error = catalog_from_answer(long_text).error();
  EXPECT_EQ(error,
            "unexpected response (expected value at line 1 column 1): " + long_text.substr(0, 160));

  // 127 nested arrays are still read, and give a result without entries; the 128th level is
  // refused.
  std::string deep(128, '[');
  EXPECT_TRUE(catalog_from_answer(std::string(127, '[') + std::string(127, ']')).has_value());
  EXPECT_FALSE(catalog_from_answer(deep + std::string(128, ']')).has_value());
}

TEST(CatalogFromAnswer, BrokenTextsFailAsAWholeValueParseDoes) {
  // The one-pass reading must stop at the same fault with the same message and place as reading
  // the whole value would, also inside parts it does not keep.
  std::string deep_unwanted = R"({"data":[{"name":"m","tags":["1"],"x":)";
  // The object, the "data" array and the model object already make three levels, so 125 arrays
  // reach the refused depth of 128. The text further down with 124 arrays stays at 127 and reads.
  deep_unwanted += std::string(125, '[') + std::string(125, ']') + "}]}";
  const std::string texts[] = {
      R"({"data":[{"name":"m","tags":["1"]}],"x":[1,2,]})",
      R"({"data":[{"name":"m","tags":["1",]}]})",
      R"({"data":[{"name":"m","tags":["1"],"n":1e999}]})",
      R"({"data":[{"name":"m\q","tags":["1"]}]})",
      R"({"data":[{"name":"m","tags":["1"]}],"data":[{"name" "m"}]})",
      R"({"data":[{"name":"m","tags":["1"]}], "other": tru})",
      R"({"data":[{"name":"m","tags":["1"]})",
      R"({"data":[{"name":"m","tags":["1"]},])",
      deep_unwanted,
      "\n  {\"data\": [\n {\"name\": \"m\", \"tags\": [\"1\" \"2\"]}]}",
  };
  for (const std::string& text : texts) {
    // The plain parser supplies the expected message and place. The assertion makes sure that the
    // text really is broken, since there is no error to compare with otherwise.
    const auto whole = json::parse_value(text);
    ASSERT_FALSE(whole.has_value()) << text;
    // Cutting at 80 bytes equals the excerpt's 80 characters here because these texts are plain
    // ASCII.
    EXPECT_EQ(catalog_from_answer(text).error(),
              "unexpected response (" + json::json_error_display(whole.error()) + "): " +
                  text.substr(0, 80))
        << text;
  }
  // One level less in the unwanted part reads.
  std::string fits = R"({"data":[{"name":"m","tags":["1"],"x":)";
  fits += std::string(124, '[') + std::string(124, ']') + "}]}";
  EXPECT_EQ(catalog_from_answer(fits), CatalogResult(Entries{"m:1"}));
}

// {"data":[{"name":NAME,"tags":[TAG, TAG, ...]}]} with `count` tags.
std::string one_model(const std::string& name, std::size_t count, const std::string& tag = "") {
  // The name and the tag go in as they are, so they must hold nothing that JSON would need
  // escaped.
  std::string text = R"({"data":[{"name":")" + name + R"(","tags":[)";
  // Each tag costs its own length plus two quotes and a comma; the last 4 bytes are the closing
  // brackets.
  text.reserve(text.size() + count * (tag.size() + 3) + 4);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += '"';
    text += tag;
    text += '"';
  }
  return text + "]}]}";
}

// The most that a catalogue may build, and answers that are small but would build far more.
TEST(CatalogFromAnswer, BoundsWhatItBuilds) {
  const std::string name_767(767, 'n');
  const std::string tag_255(255, 't');
  struct Case {
    const char* what;
    std::string body;
    std::variant<std::size_t, std::string_view> want;  // the entries' count or the error
  };
  // An empty tag costs three bytes in the answer but repeats the whole name in its entry: 10,000
  // tags on a name of 100,000 characters would build about 1 GB. "library/" is taken off before
  // the name is measured. substr(9) drops the leading {"data":[ so that the second model continues
  // the first one's array. At 1,023 bytes an entry, 65,600 entries make 67,108,800 bytes, 64 below
  // 64 MiB, and one more passes it.
  const Case cases[] = {
      {"a name of 100000 characters with 10000 empty tags", one_model(std::string(100'000, 'a'), 10'000),
       catalog_name_too_long_text},
      {"a name of 1000000 characters with 100000 empty tags",
       one_model(std::string(1'000'000, 'a'), 100'000), catalog_name_too_long_text},
      {"the longest name", one_model(name_767, 1), std::size_t{1}},
      {"the longest name after library/", one_model("library/" + name_767, 1), std::size_t{1}},
      {"a name one byte longer", one_model(name_767 + "n", 1), catalog_name_too_long_text},
      {"a long name without tags gives nothing to bound",
       R"({"data":[{"name":")" + std::string(100'000, 'a') + R"(","tags":[]}]})", std::size_t{0}},
      {"the longest tag", one_model("m", 1, tag_255), std::size_t{1}},
      {"a tag one byte longer", one_model("m", 1, tag_255 + "t"), catalog_tag_too_long_text},
      {"the most entries", one_model("m", catalog_entry_limit), catalog_entry_limit},
      {"one entry more", one_model("m", catalog_entry_limit + 1), catalog_too_many_entries_text},
      {"one entry more over two models",
       R"({"data":[{"name":"a","tags":[""]},)" + one_model("b", catalog_entry_limit).substr(9),
       catalog_too_many_entries_text},
      // 65,601 entries of 1,023 bytes pass 64 MiB, from an answer of 17 MB.
      {"entries of more than 64 MiB", one_model(name_767, 65'601, tag_255),
       catalog_entries_too_large_text},
      {"entries of just under 64 MiB", one_model(name_767, 65'600, tag_255), std::size_t{65'600}},
  };
  for (const Case& c : cases) {
    const CatalogResult got = catalog_from_answer(c.body);
    if (const auto* count = std::get_if<std::size_t>(&c.want)) {
      // This has to stop the test on an error, because the size may only be read from a result
      // that holds entries.
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      EXPECT_EQ(got->size(), *count) << c.what;
    } else {
      EXPECT_EQ(got, CatalogResult(std::unexpected(std::string(std::get<std::string_view>(c.want)))))
          << c.what;
    }
  }
}

// Fetches on a fresh single-threaded runtime, straight to the loopback server whatever proxies
// the environment names.
CatalogResult fetch(const std::string& base_url) {
  // The guards live until the function returns, so the variables stay changed for the whole fetch
  // and are put back afterwards. Both spellings of each name are covered.
  std::vector<std::unique_ptr<ScopedEnv>> no_proxies;
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    no_proxies.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  asio::io_context runtime(1);
  return runtime::block_on(runtime, fetch_catalog(base_url));
}

TEST(FetchCatalog, TheLastAttemptDecidesTheError) {
  // A 404, then the server goes away: the three connection failures that follow decide.
  ScriptedServer server({answer(404, "")});
  ASSERT_TRUE(server.listening());
  ScriptedServer* target = &server;
  const std::string url = server.url();
  // Waits up to 5 seconds (500 times 10 ms) for the first request to show. The thread is declared
  // after the server and therefore joined before the server is destroyed.
  std::jthread watch([target] {
    for (int i = 0; i < 500 && target->requests().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Gives the 404 time to reach the client before the server stops; otherwise the first attempt
    // might end as a connection failure as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    target->stop();
  });
  EXPECT_EQ(fetch(url),
            CatalogResult(std::unexpected("request failed: error sending request for url (" + url +
                                          "/v1/models)")));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FetchCatalog, AnAnswerBeyondTheCeilingEndsWithoutRetrying) {
  // One byte past the limit, the smallest answer that must be refused.
  const std::size_t size = catalog_answer_limit + 1;
  ScriptedServer server({[size](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/json",
                             [size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The body is produced in pieces of 64 KiB, the last one shortened
                               // to what is left, so the test never holds it whole.
                               static const std::string chunk(1 << 16, ' ');
                               sink.write(chunk.data(), std::min(chunk.size(), size - offset));
                               return true;
                             });
  }});
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(fetch(server.url()),
            CatalogResult(std::unexpected(std::string(catalog_too_large_text))));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FetchCatalog, ACatalogueThatWouldBuildTooMuchEndsAtTheFirstAttempt) {
  // 1.3 MB that arrive as about 1.5 KB of gzip: a name of a million characters, 100,000 tags.
  const std::string body = tools::gzip_of(one_model(std::string(1'000'000, 'a'), 100'000));
  // Keeps the premise true: what travels is tiny, so the refusal has to come from what the answer
  // would build.
  ASSERT_LT(body.size(), 2000u);
  ScriptedServer server({[body](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(body, "application/octet-stream");
  }});
  ASSERT_TRUE(server.listening());
  // The error is the one for the name's length, not the one for the answer's size: the unpacked
  // 1.3 MB are within that limit. The single request shows that such an answer is not asked for
  // again.
  EXPECT_EQ(fetch(server.url()),
            CatalogResult(std::unexpected(std::string(catalog_name_too_long_text))));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace quorl
