# Sourced by scripts/setup and scripts/setup-windows: the dependency cache, one folder outside the
# checkout that every checkout of the machine shares ($QUORL_DEPS_DIR, default ~/.cache/quorl-deps).
#   NAME-VERSION/          one dependency at one version: what its build installed, `version`
#                          naming exactly what it was built from, build.log, and a .complete
#                          marker once the build succeeded (a folder without it is built anew)
#   NAME -> NAME-VERSION   for a dependency built from Debian's source: the revision that setup
#                          chose last. CMake takes the dependency through this link.
# A dependency whose version the project pins (cmake/versions) has no link: CMake names its folder
# from the same pin.
# Builds share QUORL_JOBS (default: every core) as the bound on their jobs.

DEPS_DIR="${QUORL_DEPS_DIR:-$HOME/.cache/quorl-deps}"
QUORL_REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${QUORL_JOBS:-$(nproc)}"
# shellcheck source=debian-archive.sh
source "$QUORL_REPO/scripts/debian-archive.sh"

# pinned_version NAME: NAME's version in cmake/versions.
pinned_version() {
  local version
  version="$(sed -n "s/^$1=//p" "$QUORL_REPO/cmake/versions")"
  if [[ -z "$version" ]]; then
    echo "setup: cmake/versions names no version of $1" >&2
    return 1
  fi
  echo "$version"
}

# finish_folder DIR WHAT: DIR is built from WHAT (recorded in DIR/version) and complete.
finish_folder() {
  [[ ! -f "$1.log" ]] || mv "$1.log" "$1/build.log"
  rm -rf "$1/src/.git"
  echo "$2" >"$1/version"
  touch "$1/.complete"
}

# run_builder DIR COMMAND...: runs COMMAND DIR with its output appended to DIR.log, and on failure
# shows the log's end.
run_builder() {
  local dir="$1"
  shift
  if ! "$@" "$dir" >>"$dir.log" 2>&1; then
    echo "setup: building $(basename "$dir") failed; last lines of $dir.log:" >&2
    tail -n 30 "$dir.log" >&2
    return 1
  fi
}

# pinned_dependency DIR WHAT COMMAND...: builds DIR with COMMAND DIR unless it is complete.
pinned_dependency() {
  local dir="$1" what="$2" start=$SECONDS
  shift 2
  if [[ -f "$dir/.complete" ]]; then return 0; fi
  echo "setup: building $what into $dir"
  rm -rf "$dir" "$dir.log"
  mkdir -p "$dir"
  run_builder "$dir" "$@" || return 1
  finish_folder "$dir" "$what"
  echo "setup: $what ready ($((SECONDS - start)) s)"
}

# point_link NAME DIR: $DEPS_DIR/NAME now leads to DIR.
point_link() {
  local link="$DEPS_DIR/$1"
  [[ "$(readlink "$link" 2>/dev/null)" == "$(basename "$2")" ]] && return 0
  ln -sfn "$(basename "$2")" "$link.new.$$"
  mv -Tf "$link.new.$$" "$link"
}

# debian_dependency NAME SOURCE COMMAND...: $DEPS_DIR/NAME leads to a complete folder of Debian's
# source package SOURCE at the newest revision that the archive serves for the machine's release.
# A revision without a complete folder is fetched into NAME-REVISION/src and built there with
# COMMAND NAME-REVISION. A listed revision that cannot be fetched gives way to the next older one;
# when no revision can be had (the archive out of reach), the folder that the link names stays.
debian_dependency() {
  local name="$1" source="$2" revision dir start=$SECONDS
  shift 2
  local revisions=() unfetched=()
  mapfile -t revisions < <(source_revisions "$source")
  for revision in "${revisions[@]}"; do
    dir="$DEPS_DIR/$name-${revision#*:}"
    if [[ -f "$dir/.complete" ]]; then
      point_link "$name" "$dir"
      ((${#unfetched[@]} == 0)) ||
        echo "setup: $source ${unfetched[*]} could not be fetched: $name stays at $revision" >&2
      return 0
    fi
    rm -rf "$dir" "$dir.log"
    mkdir -p "$dir"
    if ! fetch_source "$source" "$revision" "$dir/src" >>"$dir.log" 2>&1; then
      rm -rf "$dir" "$dir.log"
      unfetched+=("$revision")
      continue
    fi
    echo "setup: building $name from $source $revision"
    run_builder "$dir" "$@" || return 1
    finish_folder "$dir" "$source $revision"
    point_link "$name" "$dir"
    echo "setup: $name ($source $revision) ready ($((SECONDS - start)) s)"
    return 0
  done
  if [[ -f "$DEPS_DIR/$name/.complete" ]]; then
    echo "setup: no revision of $source could be fetched${unfetched:+ (tried ${unfetched[*]})}:" \
      "$name stays at $(cat "$DEPS_DIR/$name/version")" >&2
    return 0
  fi
  echo "setup: no revision of $source could be fetched${unfetched:+ (tried ${unfetched[*]})}" >&2
  return 1
}

# `true` for a builder: a dependency that is its source alone.
source_only() { :; }
