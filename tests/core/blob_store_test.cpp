#include "quorl-core/blob_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <csignal>
#include <regex>
#include <string>
#include <thread>

#include "support/scratch_dir.h"
#include "quorl-core/blob_writer.h"
#include "quorl-platform/input_file.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

std::string sha256_hex(std::string_view bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[value[i] >> 4];
    hex += kDigits[value[i] & 15];
  }
  return hex;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

std::span<const std::byte> as_bytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

Digest digest_of(std::string_view bytes) { return *digest_from_hex(sha256_hex(bytes)); }

class BlobStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_blob_store(dir.path() / "models" / "blobs");
    ASSERT_TRUE(opened) << store_error_display(opened.error());
    store = std::move(*opened);
  }
  std::vector<std::string> blob_files() const { return dir.entries("models/blobs"); }

  ScratchDir dir;
  BlobStore store;
};

TEST_F(BlobStoreTest, StoresBytesUnderTheirDigestAcrossChunkBoundaries) {
  // Pieces of 4 MiB and more skip the buffer; the tail after them goes through it.
  for (const std::size_t size :
       {0u, 3u, 65535u, 65536u, 65537u, 3u * 65536u + 5u, 5u << 20, (5u << 20) + 65536u + 3u}) {
    const std::string bytes = pattern(size);
    const auto digest = blob_store_put_bytes(store, as_bytes(bytes), std::nullopt);
    ASSERT_TRUE(digest) << store_error_display(digest.error());
    EXPECT_EQ(digest->hex(), sha256_hex(bytes)) << size;
    EXPECT_TRUE(blob_exists(store, *digest));
    EXPECT_EQ(blob_path(store, *digest), store.dir / ("sha256-" + sha256_hex(bytes)));
    EXPECT_EQ(*read_file_bytes(blob_path(store, *digest)), bytes) << size;
  }
  EXPECT_EQ(blob_files().size(), 8u);         // no temporary file left
  EXPECT_TRUE(blob_exists(store, Digest()));  // the empty blob
}

TEST_F(BlobStoreTest, WriterTakesPiecesOfAnySize) {
  const std::string bytes = pattern(200000);
  auto writer = BlobWriter::start(store);
  ASSERT_TRUE(writer);
  std::size_t pos = 0;
  for (std::size_t piece = 1; pos < bytes.size(); piece = piece * 3 + 1) {
    const std::size_t take = std::min(piece, bytes.size() - pos);
    ASSERT_TRUE(writer->write(bytes.data() + pos, take));
    pos += take;
  }
  // Started here, finished on another thread, as a download feeds it.
  std::expected<Digest, StoreError> digest = std::unexpected(StoreError{});
  std::thread([&] { digest = writer->finish(digest_of(bytes)); }).join();
  ASSERT_TRUE(digest) << store_error_display(digest.error());
  EXPECT_EQ(*read_file_bytes(blob_path(store, *digest)), bytes);
  EXPECT_FALSE(writer->write("x", 1));
  EXPECT_EQ(blob_files().size(), 1u);
}

TEST_F(BlobStoreTest, WrongDigestLeavesNoFile) {
  const std::string bytes = "some weights";
  const Digest wrong = digest_of("other weights");
  const auto result = blob_store_put_bytes(store, as_bytes(bytes), wrong);
  ASSERT_FALSE(result);
  EXPECT_EQ(store_error_display(result.error()), "digest mismatch: expected sha256:" + wrong.hex() +
                                                     ", got sha256:" + sha256_hex(bytes));
  EXPECT_TRUE(blob_files().empty());
}

TEST_F(BlobStoreTest, ExistingEntryStaysUntouched) {
  const std::string bytes = "config";
  const Digest digest = digest_of(bytes);
  dir.write("models/blobs/" + digest_file_name(digest), "different content");
  const auto result = blob_store_put_bytes(store, as_bytes(bytes), digest);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, digest);
  EXPECT_EQ(*read_file_bytes(blob_path(store, digest)), "different content");
  EXPECT_EQ(blob_files().size(), 1u);
}

TEST_F(BlobStoreTest, FolderInTheBlobsPlaceCountsAsPresentButNotAsABlob) {
  const std::string bytes = "template";
  const Digest digest = digest_of(bytes);
  fs::create_directories(blob_path(store, digest));
  EXPECT_FALSE(blob_exists(store, digest));
  const auto result = blob_store_put_bytes(store, as_bytes(bytes), digest);
  ASSERT_TRUE(result);
  EXPECT_TRUE(fs::is_directory(blob_path(store, digest)));
  EXPECT_EQ(blob_files().size(), 1u);

  auto opened = open_blob(store, digest);
  if (opened) {  // a folder opens on POSIX but cannot be read
    EXPECT_FALSE(opened->read_to_end());
  }
}

TEST_F(BlobStoreTest, OpenBlobOfAMissingDigestIsModelNotFound) {
  const Digest digest = digest_of("absent");
  const auto opened = open_blob(store, digest);
  ASSERT_FALSE(opened);
  EXPECT_EQ(store_error_display(opened.error()), "model not found: sha256:" + digest.hex());
}

TEST_F(BlobStoreTest, FailedWriteRemovesTheTemporaryFile) {
  // A file-size limit makes a write fail with EFBIG, in a small write and in a large one.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 100000;
  std::vector<std::expected<Digest, StoreError>> results;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  for (const std::size_t size : {std::size_t{300000}, std::size_t{6} << 20}) {
    results.push_back(blob_store_put_bytes(store, as_bytes(pattern(size)), std::nullopt));
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  for (const auto& result : results) {
    ASSERT_FALSE(result);
    const std::string text = store_error_display(result.error());
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex(
            R"(io error: File too large \(os error 27\) at path ".*/blobs/\.tmp[A-Za-z0-9]{6}")")))
        << text;
  }
  EXPECT_TRUE(blob_files().empty());
}

TEST_F(BlobStoreTest, MissingFolderFailsAtTheTemporaryFile) {
  fs::remove(store.dir);
  const auto result = blob_store_put_bytes(store, as_bytes("x"), std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreErrorKind::Io);
  EXPECT_NE(store_error_display(result.error()).find(" at path \"" + store.dir.string() + "/.tmp"),
            std::string::npos);
}

TEST(OpenBlobStore, FailsWhereAFileBlocksTheFolder) {
  ScratchDir dir;
  dir.write("models", "a file");
  const auto opened = open_blob_store(dir.path() / "models" / "blobs");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreErrorKind::Io);
}

}  // namespace
}  // namespace quorl
