/*
 * Pins the JSON text of the conversation list and what happens to that text on disk. The
 * ConversationsFile tests stay in memory: conversations_json must give one exact layout, and
 * parse_conversations must take each accepted form and refuse a faulty text as a whole. The
 * ConversationsFolder tests run save_conversations and load_conversations on a scratch folder,
 * with read_file and write_file to inspect or plant raw bytes without the code under test.
 * sample() supplies the awkward record that both groups share.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/file_access.h"
#include "quorl-app/conversations.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

// Binary mode returns the bytes as they lie on disk; a text stream on Windows would turn "\r\n"
// into "\n" and could hide a difference. A file that cannot be opened reads as "".
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is closed at the end of the statement, so the bytes are in the file before
// the caller's next line loads it. An existing file is truncated first.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Conversation sample() {
  Conversation c;
  c.id = 1'700'000'000'123;
  c.title = "Quote \" back\\slash";
  c.model = "llama3:8b";
  c.created = 1'700'000'000;
  c.messages = {{"user", "line\nbreak caf\xC3\xA9 \x01\x7f/ \b\f\t\r"}, {"assistant", ""}};
  return c;
}

TEST(ConversationsFile, HasTheExactPrettyLayout) {
  EXPECT_EQ(conversations_json({}), "[]");

  // One instant gives both numbers: 5000 ms becomes id 5000 and created 5, so id counts
  // milliseconds and created whole seconds. With no messages the array must stay on one line as
  // [].
  const Conversation fresh = Conversation::make(
      "", std::chrono::system_clock::time_point(std::chrono::milliseconds(5'000)));
  EXPECT_EQ(conversations_json({fresh, sample()}),
            "[\n"
            "  {\n"
            "    \"id\": 5000,\n"
            "    \"title\": \"New chat\",\n"
            "    \"model\": \"\",\n"
            "    \"created\": 5,\n"
            "    \"messages\": []\n"
            "  },\n"
            "  {\n"
            "    \"id\": 1700000000123,\n"
            "    \"title\": \"Quote \\\" back\\\\slash\",\n"
            "    \"model\": \"llama3:8b\",\n"
            "    \"created\": 1700000000,\n"
            "    \"messages\": [\n"
            "      {\n"
            "        \"role\": \"user\",\n"
            "        \"content\": \"line\\nbreak caf\xC3\xA9 \\u0001\x7f/ \\b\\f\\t\\r\"\n"
            "      },\n"
            "      {\n"
            "        \"role\": \"assistant\",\n"
            "        \"content\": \"\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "]");
}

TEST(ConversationsFile, ReadsBackWhatItWrites) {
  // UINT64_MAX is the largest id the field can hold. Reading it through a double would round it up
  // to 2^64, and a signed 64-bit number could not hold it, so an exact round trip rules out both.
  Conversation max = sample();
  max.id = UINT64_MAX;
  max.created = 0;
  const std::vector<Conversation> list{sample(), max};
  EXPECT_EQ(parse_conversations(conversations_json(list)), list);
}

TEST(ConversationsFile, AcceptsEveryFormOfTheRecords) {
  const std::vector<Conversation> expected{
      {7, "t", "m", 8, {{"user", "hi"}, {"assistant", "yo/\xF0\x9F\x98\x80"}}}};
  const char* texts[] = {
      // keys in another order, unknown keys with nested values, escapes
      R"( [{"messages":[{"content":"hi","role":"user","x":[1,{"y":null}]},
                        {"role":"assistant","content":"yo\/\ud83d\ude00"}],
           "extra":{"deep":[[[]]]},"created":8,"model":"m","title":"t","id":7}] )",
      // the array form for both records, and white space of all four kinds around
      "\r\n\t "
      "[[7,\"t\",\"m\",8,[[\"user\",\"hi\"],{\"role\":\"assistant\",\"content\":\"yo/"
      "\xF0\x9F\x98\x80\"}]]]\n",
  };
  for (const char* text : texts) {
    const auto list = parse_conversations(text);
    ASSERT_TRUE(list.has_value()) << text << "\n" << list.error();
    EXPECT_EQ(*list, expected);
  }
  // The value of an unknown key is passed over however it is built: 1000 nested arrays must
  // neither be refused nor exhaust the stack.
  std::string deep_extra = R"([{"id":7,"title":"t","model":"m","created":8,"messages":[],"x":)";
  deep_extra += std::string(1000, '[') + std::string(1000, ']') + "}]";
  EXPECT_TRUE(parse_conversations(deep_extra).has_value());
  EXPECT_EQ(parse_conversations("[]"), std::vector<Conversation>{});
}

TEST(ConversationsFile, RefusesInvalidFilesWhole) {
  // Puts the list brackets around a single record, so that the fault lies in the record and not in
  // the list.
  auto conversation = [](const std::string& fields) { return "[" + fields + "]"; };
  const std::string good = R"({"id":1,"title":"t","model":"m","created":2,"messages":[]})";
  // Numbers must be plain unsigned digits: 1e3 and -0 are refused although their values are whole,
  // and 18446744073709551616 is UINT64_MAX plus one. The cases that use the valid record `good`
  // are faulty only around it: text after the list, a byte order mark, no list at all, a trailing
  // comma. The 128 brackets fail because an array stands where the first record's id should be.
  const std::string cases[] = {
      conversation(R"({"id":1,"title":"t","model":"m","messages":[]})"),  // no created
      conversation(R"({"id":1,"id":1,"title":"t","model":"m","created":2,"messages":[]})"),
      conversation(R"({"id":-1,"title":"t","model":"m","created":2,"messages":[]})"),
      conversation(R"({"id":-0,"title":"t","model":"m","created":2,"messages":[]})"),
      conversation(R"({"id":1.5,"title":"t","model":"m","created":2,"messages":[]})"),
      conversation(R"({"id":1e3,"title":"t","model":"m","created":2,"messages":[]})"),
      conversation(
          R"({"id":18446744073709551616,"title":"t","model":"m","created":2,"messages":[]})"),
      conversation(R"({"id":1,"title":"t","model":null,"created":2,"messages":[]})"),
      conversation(R"({"id":1,"title":"t","model":"m","created":2,"messages":[{"role":"user"}]})"),
      conversation(R"({"id":1,"title":"t","model":"m","created":2,"messages":[["user"]]})"),
      conversation(R"({"id":1,"title":"t","model":"m","created":2,"messages":null})"),
      conversation(R"([1,"t","m",2])"),
      conversation(R"([1,"t","m",2,[],3])"),
      conversation(R"("chat")"),
      conversation(R"({"id":1,"title":"t\x","model":"m","created":2,"messages":[]})"),
      conversation(R"({"id":1,"title":"\ud800","model":"m","created":2,"messages":[]})"),
      conversation(
          "{\"id\":1,\"title\":\"tab\there\",\"model\":\"m\",\"created\":2,\"messages\":[]}"),
      "[" + good + "," + good + "] x",
      "\xEF\xBB\xBF[" + good + "]",
      good,
      "[" + good + ",]",
      "",
      std::string(128, '[') + std::string(128, ']'),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parse_conversations(text).has_value()) << text;
  }
}

// Neither "Local" nor "quorl" exists at the start, so a test that needs the folder makes it or
// lets the first save do so. root must stay declared before data and file, whose initializers use
// its path.
class ConversationsFolder : public ::testing::Test {
 protected:
  ScratchDir root;
  std::filesystem::path data = root.path() / "Local" / "quorl";
  std::filesystem::path file = data / "conversations.json";

  // Sorted because directory_iterator gives no fixed order. The folder must exist, or the iterator
  // throws.
  std::vector<std::filesystem::path> entries() const {
    std::vector<std::filesystem::path> names;
    for (const auto& e : std::filesystem::directory_iterator(data)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ConversationsFolder, SaveMakesTheFolderAndReplacesTheFileWhole) {
  EXPECT_EQ(load_conversations(data), std::nullopt);  // nothing there yet, nothing made
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Local"));

  save_conversations({sample()}, data);
  EXPECT_EQ(read_file(file), conversations_json({sample()}));
  // "[]" is far shorter than the text saved before it, so any tail left from the old file would
  // show up here.
  save_conversations({}, data);
  EXPECT_EQ(read_file(file), "[]");
  EXPECT_EQ(entries(), std::vector{file});  // no temporary file left
  // An empty list that was saved loads as an empty vector, which is distinct from the nullopt
  // given when there is no file.
  EXPECT_EQ(load_conversations(data), std::vector<Conversation>{});

  // Other users can neither list the folder nor read the file.
  if constexpr (file_modes_decide_access) {
    using std::filesystem::perms;
    // The mask drops the set-id and sticky bits, leaving 0700 to compare for the folder and 0600
    // for the file.
    EXPECT_EQ(std::filesystem::status(data).permissions() & perms::all, perms::owner_all);
    EXPECT_EQ(std::filesystem::status(file).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
  }
}

TEST_F(ConversationsFolder, AnUnreadableFileIsMovedAsideBeforeAnySave) {
  std::filesystem::create_directories(data);
  // The first text breaks off inside a string; the second holds the byte FF, which never occurs in
  // UTF-8, and a bare string is no record either.
  const std::string damaged[] = {R"([{"id":1,"title":"cut sh)", "[\"\xFF\"]"};
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    // The round before leaves its set-aside file and a saved one behind; both must go, or the
    // count of one below fails.
    for (const auto& e : entries()) std::filesystem::remove(e);
    write_file(file, bytes);
    EXPECT_EQ(load_conversations(data), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto aside = entries();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("conversations.json.unreadable-"));
    EXPECT_EQ(read_file(aside[0]), bytes);

    save_conversations({sample()}, data);
    EXPECT_EQ(read_file(aside[0]), bytes);
    EXPECT_EQ(load_conversations(data), std::vector{sample()});
  }

  // A second damaged file never replaces the first one set aside.
  for (const auto& e : entries()) std::filesystem::remove(e);
  write_file(file, "first");
  EXPECT_EQ(load_conversations(data), std::nullopt);
  write_file(file, "second");
  EXPECT_EQ(load_conversations(data), std::nullopt);
  // Only the start of a set-aside name is fixed, so the two files are recognised by their
  // contents.
  std::vector<std::string> kept;
  for (const auto& e : entries()) kept.push_back(read_file(e));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace quorl
