# Sourced by the bench scripts from the repository's root: the settings
# they share, a check for the tools they run (TOOLS), the timing helper and
# the corpus: real files from this machine (shared libraries, executables,
# documentation, icons), a fixed, sorted selection of BENCH_MB megabytes,
# built once into $CORPUS.

BENCH_MB=${BENCH_MB:-300}
RUNS=${RUNS:-3}
ROOT=build/bench
CORPUS=$ROOT/corpus-$BENCH_MB
SEALBOX=${SEALBOX:-build/native/bin/sealbox}

[ -x "$SEALBOX" ] || scripts/build native
for tool in $TOOLS; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)" >&2; exit 2; }
done
mkdir -p "$ROOT"

# best_seconds RUNS PREPARE command...: the best wall time of the command
# over RUNS runs, each after the shell text PREPARE (a fresh output).
best_seconds() {
  local runs=$1 prepare=$2 best=""
  shift 2
  for _ in $(seq "$runs"); do
    eval "$prepare" && sync
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 ${best:-}" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
  done
  echo "$best"
}

# --- The corpus: from each source, files in sorted order until its share
# of the size is reached. Only plain names (the packer refuses names that
# would be unsafe on Windows) and no two names that differ only in case
# (it stores names in lower case).
build_corpus() {
  local tmp=$CORPUS.tmp
  rm -rf "$tmp"
  mkdir -p "$tmp"
  local total=$((BENCH_MB * 1024 * 1024))
  # source folder, pattern, share of the corpus in percent
  local sources=(
    "/usr/lib/x86_64-linux-gnu|*.so*|45"
    "/usr/bin||25"
    "/usr/share/doc||18"
    "/usr/share/icons||12"
  )
  declare -A seen=()
  for s in "${sources[@]}"; do
    IFS='|' read -r dir pattern share <<<"$s"
    local budget=$((total * share / 100)) used=0 dest=$tmp/$(basename "$dir")
    while IFS= read -r f; do
      rel=${f#"$dir"/}
      [[ "$rel" =~ ^[A-Za-z0-9._+/-]+$ ]] || continue
      [[ "/$rel/" == */./* || "/$rel/" == */../* || "$rel" == *. ]] && continue
      key=$(basename "$dir")/${rel,,}
      [ -n "${seen[$key]:-}" ] && continue
      size=$(stat -c %s "$f")
      [ "$size" -gt 0 ] && [ "$size" -lt $((64 * 1024 * 1024)) ] || continue
      [ $((used + size)) -le "$budget" ] || continue
      seen[$key]=1
      mkdir -p "$dest/$(dirname "$rel")"
      cp -p "$f" "$dest/$rel"
      used=$((used + size))
    done < <(LC_ALL=C find "$dir" -type f ${pattern:+-name "$pattern"} -readable 2>/dev/null | LC_ALL=C sort)
  done
  mv "$tmp" "$CORPUS"
}
[ -d "$CORPUS" ] || { echo "bench: building the corpus ($BENCH_MB MB) in $CORPUS" >&2; build_corpus; }
