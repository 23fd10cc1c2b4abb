/*
 * Checks a model store on disk from opening to resolving a model. The fixture opens a store in a
 * scratch folder, and its helpers build the blobs, descriptors and manifests that a test writes
 * through the store and reads back, or damages by placing files directly. Later tests go one layer
 * up and resolve a name to a weight path, template, options and total size. Failures are mostly
 * compared by their displayed text, so changing the wording of an error breaks tests here.
 */
#include "quorl-core/model_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "quorl-core/model_resolution.h"
#include "support/file_access.h"
#include "quorl-platform/input_file.h"
#include "support/os_error_codes.h"
#include "quorl/settings.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

// The fixture is built anew for each test, so no files carry over. A fatal failure in SetUp keeps
// the test body from running, so the bodies can use the store without checking it.
class ModelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_model_store(dir.path() / "models");
    ASSERT_TRUE(opened) << store_error_display(opened.error());
    store = std::move(*opened);
  }

  // Stores the text as a blob and describes it.
  Descriptor blob(std::string media_type, const std::string& text) {
    // The digest is not known beforehand, so none is passed to check against; the one returned
    // goes into the descriptor.
    const auto digest =
        blob_store_put_bytes(store.blob_store, std::as_bytes(std::span(text)), std::nullopt);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(digest);
    return Descriptor{std::move(media_type), *digest, text.size()};
  }

  // A descriptor of a blob that is not in the store.
  static Descriptor absent(std::string media_type, char fill) {
    // The fill character must be a hex digit: 64 of them make a SHA-256 digest. The size of 7 is
    // only a filler.
    return Descriptor{std::move(media_type), *digest_from_hex(std::string(64, fill)), 7};
  }

  Manifest manifest(std::vector<Descriptor> layers) {
    // The config's blob is never stored, yet the tests write and resolve such manifests, so
    // neither step may start to require it.
    return Manifest{1, absent("application/vnd.quorl.config", 'c'), std::move(layers), {}};
  }

  // Only for names that parse: the result is dereferenced unchecked.
  ModelName name(const char* text) { return *parse_model_name(text); }

  // Declared before the store so that it is destroyed after it.
  ScratchDir dir;
  ModelStore store;
};

TEST_F(ModelStoreTest, OpensItsFolders) {
  EXPECT_EQ(store.root, dir.path() / "models");
  EXPECT_EQ(store.blob_store.dir, dir.path() / "models" / "blobs");
  EXPECT_EQ(store.manifest_store.dir, dir.path() / "models" / "manifests");
  EXPECT_EQ(dir.entries("models"), (std::vector<std::string>{"blobs", "manifests"}));

  // A file occupies the name of the second folder, so creating that folder must fail.
  dir.write("other/manifests", "a file where a folder belongs");
  const auto blocked = open_model_store(dir.path() / "other");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(store_error_display(blocked.error()),
            "io error: " +
                io_error_from_error_code({os_error::not_a_folder, std::generic_category()}).text);
  // The blobs folder is made before the failure and is not taken away again.
  EXPECT_TRUE(fs::is_directory(dir.path() / "other" / "blobs"));
}

// A file goes only if it lies in the blobs folder, has a temporary file's name and is old enough.
// Each file below except the first misses at least one of these conditions. The ages used, one
// minute and two hours, put the limit somewhere between them.
TEST_F(ModelStoreTest, OpeningRemovesOnlyStaleTemporaryFiles) {
  // What a killed pull leaves: a blob's temporary file.
  const auto now = fs::file_time_type::clock::now();
  const auto aged = [&](const fs::path& relative, std::chrono::minutes age) {
    // An existing file keeps its content and only gets a new time; otherwise the manifest written
    // below would be replaced by plain bytes.
    if (!fs::exists(dir.path() / relative)) dir.write(relative, "bytes");
    fs::last_write_time(dir.path() / relative, now - age);
  };
  aged("models/blobs/.tmpKILLED", std::chrono::hours{2});
  // Another instance's pull in progress, and files that are not temporary files of ours.
  aged("models/blobs/.tmpActive", std::chrono::minutes{1});
  aged("models/blobs/sha256-old", std::chrono::hours{2});
  aged("models/manifests/h/ns/m/latest", std::chrono::hours{2});
  aged("models/notes.tmp", std::chrono::hours{2});
  // A tag may be any name, one that looks like a temporary file's too: its manifest stays.
  const ModelName odd_tag = name("h/ns/m:.tmpTAGabc");
  ASSERT_TRUE(write_manifest(store.manifest_store, odd_tag, manifest({})));
  aged(fs::path("models/manifests") / model_name_manifest_path(odd_tag), std::chrono::hours{2});

  // SetUp opened the store before these files existed, so it is this second opening that sweeps
  // them.
  ASSERT_TRUE(open_model_store(dir.path() / "models"));
  EXPECT_EQ(dir.entries("models/blobs"), (std::vector<std::string>{".tmpActive", "sha256-old"}));
  EXPECT_EQ(dir.entries("models/manifests/h/ns/m"),
            (std::vector<std::string>{".tmpTAGabc", "latest"}));
  // Being listed is not enough: the manifest must still parse after the sweep.
  EXPECT_TRUE(read_manifest(store.manifest_store, odd_tag));
  EXPECT_TRUE(fs::exists(dir.path() / "models/notes.tmp"));
}

TEST_F(ModelStoreTest, BlobAndManifestFilesAreTheOwnersOnly) {
  if (!file_modes_decide_access) GTEST_SKIP() << "the folder's access rules decide here";
  const Descriptor model = blob("application/vnd.quorl.model", "weights");
  ASSERT_TRUE(write_manifest(store.manifest_store, name("m"), manifest({model})));
  for (const fs::path& file : {blob_path(store.blob_store, model.digest),
                               manifest_path(store.manifest_store, name("m"))}) {
    // The mask keeps the nine read, write and execute bits, which must come to exactly 0600:
    // nothing for group or others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }
}

TEST_F(ModelStoreTest, ManifestWrittenIsReadBackAndReplaced) {
  const ModelName model = name("h1:5000/ns/m:beta");
  Manifest first = manifest({absent("application/vnd.quorl.model", 'a')});
  // The licence makes the first manifest differ from the second and takes an optional field
  // through the round trip.
  first.license = License{"MIT", std::nullopt, CommercialUse::Allowed};
  ASSERT_TRUE(store_write_manifest(store, model, first));
  // The folder names of the reference's parts: model_name_manifest_path.
  const fs::path path = dir.path() / "models/manifests" / model_name_manifest_path(model);
  // The file holds exactly the serialized text, with nothing added around it.
  EXPECT_EQ(*read_file_bytes(path), serialize_manifest(first));
  EXPECT_EQ(*read_manifest(store.manifest_store, model), first);

  const Manifest second = manifest({});
  ASSERT_TRUE(store_write_manifest(store, model, second));
  EXPECT_EQ(*read_manifest(store.manifest_store, model), second);
  // The replaced manifest leaves no second file behind, such as a temporary one.
  EXPECT_EQ(dir.entries(path.parent_path().lexically_relative(dir.path())),
            std::vector<std::string>{"beta"});
}

TEST_F(ModelStoreTest, ManifestWriteFailsCleanlyWhereFoldersAndFilesCollide) {
  // A folder in the manifest's place, and a file in the model folder's place.
  fs::create_directories(dir.path() / "models/manifests" / settings::registry_host /
                         "library/m/latest/inside");
  // The name n:x needs library/n to be a folder, and this file takes its place.
  dir.write(fs::path("models/manifests") / settings::registry_host / "library/n", "a file");
  const auto into_folder = store_write_manifest(store, name("m"), manifest({}));
  ASSERT_FALSE(into_folder);
  EXPECT_EQ(into_folder.error().kind, StoreErrorKind::Io);
  // The failed write leaves nothing beside the folder that blocked it.
  EXPECT_EQ(dir.entries(fs::path("models/manifests") / settings::registry_host / "library/m"),
            std::vector<std::string>{"latest"});
  const auto under_file = store_write_manifest(store, name("n:x"), manifest({}));
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind, StoreErrorKind::Io);
}

TEST_F(ModelStoreTest, ReadManifestErrors) {
  const fs::path library = fs::path("models/manifests") / settings::registry_host / "library";
  const ManifestStore& manifests = store.manifest_store;

  // The default host, namespace and tag were not given, but only the tag is filled in for display;
  // the next case shows that a given host and namespace are kept.
  EXPECT_EQ(store_error_display(read_manifest(manifests, name("m")).error()),
            "model not found: m:latest");
  EXPECT_EQ(store_error_display(read_manifest(manifests, name("h/ns/m:t")).error()),
            "model not found: h/ns/m:t");

  // The byte E9 opens a multi-byte UTF-8 sequence that the quote after it cannot continue. The
  // text is checked before it is parsed, so this is an io error and not a serialization error.
  dir.write(library / "latin1/latest", "{\"schema_version\": 1, \"x\": \"\xE9\"}");
  EXPECT_EQ(store_error_display(read_manifest(manifests, name("latin1")).error()),
            "io error: stream did not contain valid UTF-8");

  const std::string text = serialize_manifest(manifest({}));
  // Whitespace after the JSON value is accepted, but any further word is not.
  dir.write(library / "trailing/latest", text + "\n");
  EXPECT_TRUE(read_manifest(manifests, name("trailing")));
  dir.write(library / "trailing/latest", text + " word");
  const auto trailing = read_manifest(manifests, name("trailing"));
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().kind, StoreErrorKind::Serialization);
  // Only the start is compared, since the position depends on how long the serialized manifest is.
  EXPECT_TRUE(store_error_display(trailing.error())
                  .starts_with("serialization error: trailing characters at line "));

  // An empty file counts as a damaged manifest, not as a missing model.
  dir.write(library / "empty/latest", "");
  EXPECT_TRUE(store_error_display(read_manifest(manifests, name("empty")).error())
                  .starts_with("serialization error: EOF while parsing a value"));

  fs::create_directories(dir.path() / library / "folder/latest");
  // Systems report opening a folder as a file differently, so the expected text is built from the
  // platform's own code.
  EXPECT_EQ(store_error_display(read_manifest(manifests, name("folder")).error()),
            "io error: " + io_error_from_os(os_error::folder_opened_as_file).text);
}

// The first layer of a kind wins, wherever it stands in the list: the weights come second here,
// after the template, and are still found. The later weights and template are passed over but
// still count towards the size.
TEST_F(ModelStoreTest, ResolvesLayersByTheirMediaTypes) {
  const Descriptor weights = blob("application/x-gguf", "GGUF weights");
  const Descriptor other_weights = blob("application/vnd.quorl.model", "second weights");
  const Descriptor chat_template = blob("application/vnd.quorl.template", "{{ .Prompt }}");
  const Descriptor params =
      blob("application/vnd.quorl.params", R"({"temperature": 1, "stop": []})");
  const Descriptor second_template = blob("application/vnd.quorl.template", "unused");
  ASSERT_TRUE(store_write_manifest(
      store, name("ns/m"),
      manifest({chat_template, weights, other_weights, params, second_template})));

  const auto resolved = resolve_model(store, name("ns/m"));
  ASSERT_TRUE(resolved) << store_error_display(resolved.error());
  EXPECT_EQ(resolved->display_name, "ns/m:latest");
  EXPECT_EQ(resolved->model_path, store.blob_store.dir / ("sha256-" + weights.digest.hex()));
  EXPECT_EQ(resolved->model_digest, weights.digest);
  EXPECT_EQ(resolved->template_text, "{{ .Prompt }}");
  Options want;
  want.temperature = 1.0f;
  // An empty stop list that was given differs from an absent one, so it must arrive as an empty
  // vector.
  want.stop = std::vector<std::string>{};
  EXPECT_EQ(resolved->options, want);
  // The layers hold 12 + 14 + 13 + 30 + 6 = 75 bytes. The config's 7 are left out.
  EXPECT_EQ(resolved->total_size, weights.size + other_weights.size + chat_template.size +
                                      params.size + second_template.size);
}

TEST_F(ModelStoreTest, ResolvesWithoutOptionalLayersOrWithUnreadableParameters) {
  // The empty text stands for no parameters layer at all. The others are not JSON, a string where
  // a number belongs, and an array of the wrong length; each yields default options instead of an
  // error.
  for (const std::string params_text : {"", "not json", R"({"temperature": "0.7"})", "[]"}) {
    std::vector<Descriptor> layers = {absent("gguf", 'a')};  // weight file never opened
    if (!params_text.empty()) layers.push_back(blob("params", params_text));
    ASSERT_TRUE(store_write_manifest(store, name("m"), manifest(layers)));
    const auto resolved = resolve_model(store, name("m"));
    ASSERT_TRUE(resolved) << params_text << ": " << store_error_display(resolved.error());
    EXPECT_EQ(resolved->options, Options{}) << params_text;
    EXPECT_EQ(resolved->template_text, std::nullopt);
  }
}

TEST_F(ModelStoreTest, ResolveErrors) {
  // Each call replaces the manifest of the same model. An ASSERT in here ends only this lambda, so
  // the later cases still run.
  const auto fails_with = [&](std::vector<Descriptor> layers, const std::string& text) {
    ASSERT_TRUE(store_write_manifest(store, name("m"), manifest(std::move(layers))));
    const auto resolved = resolve_model(store, name("m"));
    ASSERT_FALSE(resolved) << text;
    EXPECT_EQ(store_error_display(resolved.error()), text);
  };
  // The config's media type does not count: only layers name a model.
  fails_with({}, "model not found: m:latest: manifest has no model layer");
  // Media types are matched by case: lower-case "model" or "gguf" would have named a model.
  fails_with({blob("Model/GGUF", "x")}, "model not found: m:latest: manifest has no model layer");
  const Descriptor missing_template = absent("template", 'b');
  // The template is read while resolving, so its missing blob is an error that names the digest,
  // unlike missing weights, which go unnoticed.
  fails_with({blob("model", "w"), missing_template},
             "model not found: sha256:" + missing_template.digest.hex());
  // An unreadable template fails the whole resolve, whereas unreadable parameters fall back to
  // defaults.
  fails_with({blob("model", "w"), blob("template", "\xFF\xFE")},
             "io error: stream did not contain valid UTF-8");
  EXPECT_EQ(store_error_display(resolve_model(store, name("absent")).error()),
            "model not found: absent:latest");
}

}  // namespace
}  // namespace quorl
