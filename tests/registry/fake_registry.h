// An in-process RegistryApi for pull tests: scripted answers, blobs served from memory in small
// pieces on the blocking pool (as the real client does), every call recorded.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "quorl-core/sha256.h"
#include "quorl-registry/registry_api.h"
#include "quorl-registry/runtime.h"

namespace quorl::testing {

// Goes by way of the hex text, so the result is the same Digest that parsing a written digest
// would give.
inline Digest digest_of(const std::string& bytes) {
  auto hash = Sha256::start();
  (void)hash->update(bytes.data(), bytes.size());
  return *digest_from_hex(*hash->finish_hex());
}

// The methods resolve and poll_job draw from one queue in call order, so a pending answer followed
// by a ready one serves a resolve and then a poll. Fill in the blobs and settings before a fetch
// starts, since the pool thread reads them while it runs.
class FakeRegistry final : public RegistryApi {
 public:
  using Answer = std::expected<ResolveOutcome, RegistryError>;

  asio::awaitable<Answer> resolve(const ModelName& name) override {
    resolved.push_back(name);
    co_return next();
  }

  asio::awaitable<Answer> poll_job(const std::string& job_id) override {
    polled.push_back(job_id);
    co_return next();
  }

  asio::awaitable<std::expected<void, RegistryError>> fetch_blob(const RemoteDescriptor& descriptor,
                                                                 std::uint64_t offset,
                                                                 BlobSink& sink) override {
    // Recorded before the lookup, so a fetch of an unknown blob shows up in the lists too.
    fetched.push_back(digest_display(descriptor.digest));
    offsets.push_back(offset);
    auto found = blobs.find(descriptor.digest.hex());
    if (found == blobs.end()) {
      co_return std::unexpected(RegistryError::marketplace("blob download failed: 404 Not Found"));
    }
    const std::string& bytes = found->second;
    std::size_t piece = piece_size;
    // The captured references hold because the coroutine waits here with its frame alive, and a
    // map does not move its values when others are added.
    auto result = co_await runtime::spawn_blocking([&bytes, &sink, piece, this] {
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // Checked only between pieces: with pieces of 1000 and a limit of 1500, the pieces at 0
        // and 1000 go out and the one at 2000 fails. A blob that ends before that succeeds.
        if (fail_after_bytes && at >= *fail_after_bytes) {
          return false;
        }
        // The last piece may be short: 2500 bytes go out as 1000, 1000 and 500.
        if (!sink.write(bytes.data() + at, std::min(piece, bytes.size() - at))) {
          return false;
        }
      }
      return true;
    });
    // A blocking task that failed, a sink that refused and a scripted break all end in the same
    // error.
    if (!result || !*result) {
      co_return std::unexpected(
          RegistryError::marketplace("request or response body error for url (http://blob)"));
    }
    co_return std::expected<void, RegistryError>{};
  }

  // Serves these bytes under their own digest; gives the descriptor.
  RemoteDescriptor add_blob(std::string bytes,
                            std::string media_type = "application/octet-stream") {
    // Digest and size are taken first, because the bytes are moved into the map below.
    Digest digest = digest_of(bytes);
    auto size = static_cast<std::uint64_t>(bytes.size());
    blobs[digest.hex()] = std::move(bytes);
    return RemoteDescriptor{std::move(media_type), digest, "", size};
  }

  std::deque<Answer> answers;
  std::map<std::string, std::string> blobs;  // by hex digest
  std::size_t piece_size = 1000;
  std::optional<std::size_t> fail_after_bytes;

  std::vector<ModelName> resolved;
  std::vector<std::string> polled;
  std::vector<std::string> fetched;
  std::vector<std::uint64_t> offsets;

 private:
  // An empty script gives an error instead of waiting, so one call too many fails the pull at
  // once.
  Answer next() {
    if (answers.empty()) {
      return std::unexpected(RegistryError::marketplace("no scripted answer"));
    }
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

inline ResolveOutcome ready(RemoteManifest manifest) {
  return ResolveOutcome{ResolveOutcome::Ready{std::move(manifest)}};
}
inline ResolveOutcome pending(std::string job_id, std::string stage,
                              std::uint64_t retry_after = 0) {
  return ResolveOutcome{ResolveOutcome::Pending{std::move(job_id), std::move(stage), retry_after}};
}

}  // namespace quorl::testing
