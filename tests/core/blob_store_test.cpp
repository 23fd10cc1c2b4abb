/*
 * Checks the blob store against real files in a scratch folder: what is written must be found
 * under its SHA-256 name, and a failed or repeated write must leave the folder as it was. Most
 * tests go through blob_store_put_bytes, one feeds a BlobWriter piece by piece, and the fixture's
 * blob_files() listing reveals stray temporary files. Expected digests come from OpenSSL through
 * the fixture, not from the store itself.
 */
#include "quorl-core/blob_store.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "blob_store_fixture.h"
#include "support/scratch_dir.h"
#include "quorl-core/blob_writer.h"
#include "quorl-platform/input_file.h"

namespace quorl {
namespace {
using namespace quorl::test;

namespace fs = std::filesystem;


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
  // Stored by the size 0 round of the loop: a default Digest is the digest of no bytes.
  EXPECT_TRUE(blob_exists(store, Digest()));  // the empty blob
}

TEST_F(BlobStoreTest, WriterTakesPiecesOfAnySize) {
  const std::string bytes = pattern(200000);
  auto writer = BlobWriter::start(store);
  ASSERT_TRUE(writer);
  std::size_t pos = 0;
  // The pieces grow 1, 4, 13, 40 and so on up to 88573; the next would be 265720, so it is cut to
  // the 67146 bytes that remain.
  for (std::size_t piece = 1; pos < bytes.size(); piece = piece * 3 + 1) {
    const std::size_t take = std::min(piece, bytes.size() - pos);
    ASSERT_TRUE(writer->write(bytes.data() + pos, take));
    pos += take;
  }
  // Started here, finished on another thread, as a download feeds it.
  std::expected<Digest, StoreError> digest = std::unexpected(StoreError{});
  // The join ends before digest is read, so the reference captured by the thread needs no lock.
  std::thread([&] { digest = writer->finish(digest_of(bytes)); }).join();
  ASSERT_TRUE(digest) << store_error_display(digest.error());
  EXPECT_EQ(*read_file_bytes(blob_path(store, *digest)), bytes);
  // A finished writer takes no more bytes, and the refused write must not add a file either.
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
  // Plants other content under the digest's name. The put reports success without comparing or
  // replacing it, so the entry's name alone decides that the blob is present.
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

TEST_F(BlobStoreTest, MissingFolderFailsAtTheTemporaryFile) {
  // Removes only an empty folder, which the store still is at this point.
  fs::remove(store.dir);
  const auto result = blob_store_put_bytes(store, as_bytes("x"), std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreErrorKind::Io);
  // The temporary file's name goes on after ".tmp", so the closing quote is cut from the expected
  // text before searching; with it, the text could not match.
  const std::string at_folder = io_error_at_path({}, store.dir / ".tmp").text;  // ' at path "….tmp"'
  EXPECT_NE(store_error_display(result.error()).find(at_folder.substr(0, at_folder.size() - 1)),
            std::string::npos)
      << store_error_display(result.error());
}

TEST(OpenBlobStore, FailsWhereAFileBlocksTheFolder) {
  ScratchDir dir;
  // A plain file named "models" stands where a parent folder is needed. The BlobStoreTest fixture
  // cannot be used here, since its SetUp opens a store at that very path.
  dir.write("models", "a file");
  const auto opened = open_blob_store(dir.path() / "models" / "blobs");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreErrorKind::Io);
}

}  // namespace
}  // namespace quorl
