#!/usr/bin/env bash
# Pull benchmark: a 2 GiB blob from a loopback marketplace into a fresh store, against
# `curl -s -o FILE` of the same URL, both under /usr/bin/time -v.
#   bench/pull/run.sh [BUILD_DIR]        (default: build)
# Goals: pull wall time <= 1.15 x curl's, pull peak resident memory <= 64 MiB.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
cmake --build "$build" -j8 --target quorl-bench-pull quorl-local-marketplace >/dev/null

work="$build/bench-pull"
mkdir -p "$work"
blob="$work/blob-2GiB.bin"
size=$((2 * 1024 * 1024 * 1024))
if [[ ! -f "$blob" || $(stat -c %s "$blob") -ne $size ]]; then
  echo "making $blob"
  head -c "$size" /dev/urandom >"$blob"
fi

"$build/tools/marketplace/quorl-local-marketplace" --port 0 \
  --model bench:latest=application/vnd.quorl.model:"$blob" >"$work/marketplace.out" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  grep -q listening "$work/marketplace.out" 2>/dev/null && break
  sleep 0.1
done
base=$(awk '/listening on/ {print $3}' "$work/marketplace.out")
digest=$(sha256sum "$blob" | cut -d' ' -f1)
url="$base/blobs/sha256-$digest"
echo "marketplace at $base"

# Warm the page cache so both runs read the blob from memory.
cat "$blob" >/dev/null

figures() {  # label, time -v output
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$2")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$2")
  echo "$1: wall $wall, peak RSS ${rss} KiB"
}
seconds() {  # h:mm:ss or m:ss.xx to seconds
  awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$1"
}

# Each run starts with no dirty pages of the other's output left to write back.
rm -rf "$work/curl.out" "$work/store"
sync
/usr/bin/time -v curl -s -o "$work/curl.out" "$url" 2>"$work/curl.time"
rm -f "$work/curl.out"
sync
/usr/bin/time -v "$build/bench/pull/quorl-bench-pull" "$base" "$work/store" bench:latest \
  2>"$work/pull.time"

figures "curl -s -o" "$work/curl.time"
figures "quorl pull " "$work/pull.time"
curl_wall=$(seconds "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/curl.time")")
pull_wall=$(seconds "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/pull.time")")
pull_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/pull.time")
ratio=$(awk -v p="$pull_wall" -v c="$curl_wall" 'BEGIN { printf "%.3f", p / c }')
echo "wall ratio pull/curl: $ratio (goal <= 1.15); pull peak RSS $((pull_rss / 1024)) MiB (goal <= 64)"
rm -rf "$work/store"
