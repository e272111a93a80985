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

TOOLS="zip unzip 7z tar /usr/bin/time"
. bench/common.sh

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
fresh_out='rm -rf "$OUT" && mkdir -p "$OUT"'

declare -A secs
secs[sealbox]=$(best_seconds "$RUNS" "$fresh_out" "$SEALBOX" extract "$ARC" -d "$OUT" --full-path)
secs[unzip]=$(best_seconds "$RUNS" "$fresh_out" unzip -q "$ZIP" -d "$OUT")
secs[7z]=$(best_seconds "$RUNS" "$fresh_out" 7z x -y -bd "-o$OUT" "$ZIP")
secs[tar]=$(best_seconds "$RUNS" "$fresh_out" tar -xzf "$TGZ" -C "$OUT")
secs[cp]=$(best_seconds "$RUNS" "$fresh_out" cp -r "$CORPUS" "$OUT/")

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
awk -v s="${secs[sealbox]}" -v u="${secs[unzip]}" \
  'BEGIN { printf "sealbox extract / unzip -q: %.2fx as fast (goal 5x; decode plus write on two cores tops out near 5.5x)\n", u / s }'
echo "sealbox extract peak memory: $peak_kb KB"
