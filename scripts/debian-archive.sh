# Sourced by scripts/setup and scripts/setup-windows: what they take from Debian's archive, for the
# machine's own release (its codename and the -updates and -security pockets of it).
#   install_packages PACKAGE...      installs the missing ones, with deb-src entries and fresh lists
#   source_revisions NAME            the revisions of source package NAME in the lists, newest first
#   fetch_source NAME REVISION DEST  unpacks that revision of NAME (Debian's patches applied) as DEST

as_root() {
  if ((EUID)); then sudo "$@"; else "$@"; fi
}

# The suites of the machine's release, as apt names them.
release_suites() {
  local codename
  codename="$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d '"')"
  if [[ -z "$codename" ]]; then
    echo "setup: /etc/os-release names no VERSION_CODENAME" >&2
    return 1
  fi
  echo "$codename $codename-updates $codename-security"
}

# deb822 stanzas of "Types: deb" entries (on stdin) turned into deb-src ones, with only the suites
# of the release ($1, blank-separated); disabled stanzas and stanzas of other suites are dropped.
deb822_src_entries() {
  awk -v suites=" $1 " '
    BEGIN { RS = ""; ORS = "\n\n" }
    {
      n = split($0, lines, "\n"); types = 0; enabled = 1; kept = ""; out = ""
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^Types:/) { if ((" " substr(line, 7) " ") ~ /[ \t]deb[ \t]/) types = 1; line = "Types: deb-src" }
        else if (line ~ /^Enabled:[ \t]*[Nn][Oo]/) enabled = 0
        else if (line ~ /^Suites:/) {
          m = split(substr(line, 8), words, /[ \t]+/)
          for (j = 1; j <= m; j++) if (words[j] != "" && index(suites, " " words[j] " ")) kept = kept " " words[j]
          line = "Suites:" kept
        }
        out = out line "\n"
      }
      if (types && enabled && kept != "") { sub(/\n$/, "", out); print out }
    }'
}

# One-line "deb [options] URI SUITE COMPONENT..." entries (on stdin) turned into deb-src ones, for
# the suites of the release ($1) only.
one_line_src_entries() {
  awk -v suites=" $1 " '
    $1 != "deb" { next }
    {
      opts = ""; i = 2
      if ($2 ~ /^\[/) {
        while (i <= NF) { opts = opts (opts == "" ? "" : " ") $i; if ($i ~ /\]$/) { i++; break } i++ }
      }
      uri = $i; suite = $(i + 1)
      if (!index(suites, " " suite " ")) next
      line = "deb-src" (opts == "" ? "" : " " opts) " " uri " " suite
      for (j = i + 2; j <= NF; j++) line = line " " $j
      print line
    }'
}

# Whether an enabled deb-src entry for the release's own codename is configured already.
have_src_entries() {
  local codename="${1%% *}" f
  if grep -hqsE "^[[:space:]]*deb-src[[:space:]].*[[:space:]]$codename([[:space:]]|\$)" \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    return 0
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    awk -v codename="$codename" '
      BEGIN { RS = "" }
      /(^|\n)Types:[^\n]*deb-src/ && !/(^|\n)Enabled:[ \t]*[Nn][Oo]/ &&
        match($0, /(^|\n)Suites:[^\n]*/) {
        s = " " substr($0, RSTART, RLENGTH) " "; gsub(/[\n\t]/, " ", s)
        if (index(s, " " codename " ")) found = 1
      }
      END { exit !found }' "$f" && return 0
  done
  return 1
}

# Adds deb-src entries derived from the machine's deb entries for its release, unless there are
# some already: quorl-deb-src.sources from deb822 files, quorl-deb-src.list from one-line ones.
# Succeeds when it added entries (the lists then need an update), fails when there was no need.
add_src_entries() {
  local suites f
  suites="$(release_suites)"
  have_src_entries "$suites" && return 1
  local dir=/etc/apt/sources.list.d
  local deb822="" one_line=""
  for f in "$dir"/*.sources; do
    [[ -f "$f" && "$f" != "$dir/quorl-deb-src.sources" ]] || continue
    deb822+="$(deb822_src_entries "$suites" <"$f")"$'\n'
  done
  for f in /etc/apt/sources.list "$dir"/*.list; do
    [[ -f "$f" && "$f" != "$dir/quorl-deb-src.list" ]] || continue
    one_line+="$(one_line_src_entries "$suites" <"$f")"$'\n'
  done
  deb822="$(sed '/./,$!d' <<<"$deb822")"
  one_line="$(sed '/^$/d' <<<"$one_line")"
  if [[ -z "$deb822" && -z "$one_line" ]]; then
    echo "setup: no apt source of $suites to derive a deb-src entry from" >&2
    exit 1
  fi
  if [[ -n "$deb822" ]]; then
    echo "setup: adding deb-src entries in $dir/quorl-deb-src.sources"
    printf '%s\n' "$deb822" | as_root tee "$dir/quorl-deb-src.sources" >/dev/null
  fi
  if [[ -n "$one_line" ]]; then
    echo "setup: adding deb-src entries in $dir/quorl-deb-src.list"
    printf '%s\n' "$one_line" | as_root tee "$dir/quorl-deb-src.list" >/dev/null
  fi
  return 0
}

# Whether the package lists were last brought up to date more than a day ago: a new revision in
# the archive (a security fix above all) reaches setup only through fresh lists. An update that
# changes nothing leaves the lists' own files as they were, so a stamp of setup's tells.
lists_stamp() { printf '%s/.apt-lists-updated' "$DEPS_DIR"; }
lists_stale() {
  [[ -z "$(find "$(lists_stamp)" -mmin -1440 -print -quit 2>/dev/null)" ]]
}

install_packages() {
  local missing=() p update=0
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      # nodejs from another repository may carry npm itself
      if [[ "$p" == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
      missing+=("$p")
    fi
  done
  if add_src_entries; then update=1; fi
  if ((${#missing[@]})) || ((update)) || lists_stale; then
    echo "setup: updating the package lists"
    if as_root apt-get update -qq; then
      mkdir -p "$DEPS_DIR" && touch "$(lists_stamp)"
    else
      # Offline, the lists and the cache as they are still serve; a missing package does not.
      ((${#missing[@]} == 0)) || exit 1
      echo "setup: the package lists could not be updated: using the lists as they are" >&2
    fi
  fi
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

source_revisions() {
  local suites v sorted=() i
  suites="$(release_suites)"
  while read -r v; do
    # insertion into the list, newest first, in Debian's version order
    for ((i = 0; i < ${#sorted[@]}; i++)); do
      dpkg --compare-versions "$v" gt "${sorted[$i]}" && break
    done
    sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
  done < <(apt-cache madison "$1" 2>/dev/null | awk -F'|' -v name="$1" -v suites=" $suites " '
             function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
             trim($1) == name && $3 ~ /Sources[ \t]*$/ {
               n = split(trim($3), words, /[ \t]+/); suite = words[n - 1]; sub(/\/.*/, "", suite)
               if (index(suites, " " suite " ")) print trim($2)
             }' | sort -u)
  ((${#sorted[@]} == 0)) || printf '%s\n' "${sorted[@]}"
}

fetch_source() {
  local name="$1" revision="$2" dest="$3" work="$3.fetch"
  rm -rf "$work" "$dest"
  mkdir -p "$work"
  if ! (cd "$work" && apt-get source -qq --only-source "$name=$revision"); then
    rm -rf "$work"
    return 1
  fi
  local dir
  dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)"
  mv "$dir" "$dest"
  rm -rf "$work"
}
