#!/usr/bin/env bash
# Extraction speed of `sealbox extract` beside the usual tools, on one corpus
# of real files from this machine (shared libraries, executables,
# documentation, icons: a fixed, sorted selection, built once and cached
# under build/bench/). Prints MB/s of every tool, its ratio to unzip, and
# sealbox extract's peak memory.
#
#   bench/extract.sh            (BENCH_MB=300 sets the corpus size, RUNS=3
#                                the runs per tool; the best run counts;
#                                SEALBOX=path picks another build)
#
# Needs the optimised build (build/native/bin/sealbox, made when missing),
# zip, unzip, 7z, tar and GNU time (scripts/setup installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

BENCH_MB=${BENCH_MB:-300}
RUNS=${RUNS:-3}
ROOT=build/bench
CORPUS=$ROOT/corpus-$BENCH_MB
SEALBOX=${SEALBOX:-build/native/bin/sealbox}

[ -x "$SEALBOX" ] || scripts/build native
for tool in zip unzip 7z tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)" >&2; exit 2; }
done
mkdir -p "$ROOT"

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

bytes=$(du -sb "$CORPUS" | cut -f1)
files=$(find "$CORPUS" -type f | wc -l)

# --- The archives, made once per corpus.
ARC=$ROOT/corpus-$BENCH_MB.arc
ZIP=$ROOT/corpus-$BENCH_MB.zip
TGZ=$ROOT/corpus-$BENCH_MB.tar.gz
if [ ! -f "$ARC" ] || [ "$SEALBOX" -nt "$ARC" ]; then
  "$SEALBOX" pack --keep-case -o "$ARC" "$CORPUS" >/dev/null
fi
[ -f "$ZIP" ] || (cd "$CORPUS/.." && zip -q -6 -r "$OLDPWD/$ZIP" "$(basename "$CORPUS")")
[ -f "$TGZ" ] || tar -czf "$TGZ" -C "$CORPUS/.." "$(basename "$CORPUS")"
"$SEALBOX" test "$ARC" >/dev/null || { echo "bench: $ARC does not test intact" >&2; exit 1; }

# --- Timing: each tool extracts into a fresh folder; the best of RUNS.
OUT=$ROOT/out
best_seconds() {  # command...
  local best=""
  for _ in $(seq "$RUNS"); do
    rm -rf "$OUT" && mkdir -p "$OUT" && sync
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 ${best:-}" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
  done
  echo "$best"
}

declare -A secs
secs[sealbox]=$(best_seconds "$SEALBOX" extract "$ARC" -d "$OUT" --full-path)
secs[unzip]=$(best_seconds unzip -q "$ZIP" -d "$OUT")
secs[7z]=$(best_seconds 7z x -y -bd "-o$OUT" "$ZIP")
secs[tar]=$(best_seconds tar -xzf "$TGZ" -C "$OUT")
secs[cp]=$(best_seconds cp -r "$CORPUS" "$OUT/")

# Check that sealbox extract wrote the corpus in full.
rm -rf "$OUT" && mkdir -p "$OUT"
/usr/bin/time -v -o "$ROOT/time.txt" "$SEALBOX" extract "$ARC" -d "$OUT" --full-path >/dev/null
peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$ROOT/time.txt")
diff -r "$CORPUS" "$OUT/$(basename "$CORPUS")" >/dev/null || { echo "bench: extracted files differ from the corpus" >&2; exit 1; }
rm -rf "$OUT"

mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "corpus: $files files, $mb MB (archive $(du -m "$ARC" | cut -f1) MB, zip $(du -m "$ZIP" | cut -f1) MB)"
printf '%-16s %8s %9s %10s\n' tool seconds MB/s "vs unzip"
for t in sealbox unzip 7z tar cp; do
  name=$t
  case $t in sealbox) name="sealbox extract" ;; unzip) name="unzip -q" ;; 7z) name="7z x" ;; tar) name="tar -xzf" ;; cp) name="cp -r" ;; esac
  awk -v n="$name" -v s="${secs[$t]}" -v u="${secs[unzip]}" -v b="$bytes" \
    'BEGIN { printf "%-16s %8.2f %9.1f %9.2fx\n", n, s, b / 1048576 / s, u / s }'
done
echo "sealbox extract peak memory: $peak_kb KB"
