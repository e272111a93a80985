#!/usr/bin/env bash
# Packing speed of `sealbox pack` beside zip -r -6 and 7z a, on the corpus of
# bench/extract.sh (bench/corpus.sh): seconds (best of RUNS), MB/s, archive
# size, and the ratios to zip; sealbox on one thread and on every
# processor, which must give the same archive byte for byte.
#
#   bench/pack.sh     (BENCH_MB=300 the corpus size, RUNS=3 runs per tool,
#                      RUNS_7Z=1 for 7z, which takes minutes; SEALBOX=path
#                      picks another build)
#
# Target: on every processor, at least 2x faster than zip -r -6, the archive
# no larger than zip's.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS_7Z=${RUNS_7Z:-1}
TOOLS="zip 7z"
. bench/common.sh

OUT=$ROOT/pack-out
rm -rf "$OUT" && mkdir -p "$OUT"
trap 'rm -rf "$OUT"' EXIT

abs_out=$(realpath "$OUT")
declare -A secs size
secs[one]=$(best_seconds "$RUNS" 'rm -f "$OUT/one.arc"' "$SEALBOX" pack --keep-case --threads 1 -o "$OUT/one.arc" "$CORPUS")
secs[all]=$(best_seconds "$RUNS" 'rm -f "$OUT/all.arc"' "$SEALBOX" pack --keep-case -o "$OUT/all.arc" "$CORPUS")
secs[zip]=$(best_seconds "$RUNS" 'rm -f "$OUT/corpus.zip"' \
  bash -c 'cd "$1/.." && zip -q -r -6 "$2" "$(basename "$1")"' _ "$CORPUS" "$abs_out/corpus.zip")
secs[7z]=$(best_seconds "$RUNS_7Z" 'rm -f "$OUT/corpus.7z"' \
  bash -c 'cd "$1/.." && 7z a -bd "$2" "$(basename "$1")"' _ "$CORPUS" "$abs_out/corpus.7z")

cmp -s "$OUT/one.arc" "$OUT/all.arc" || { echo "bench: 1 thread and every processor gave different archives" >&2; exit 1; }
"$SEALBOX" test "$OUT/all.arc" >/dev/null || { echo "bench: the archive does not test intact" >&2; exit 1; }
size[one]=$(stat -c %s "$OUT/one.arc")
size[all]=${size[one]}
size[zip]=$(stat -c %s "$OUT/corpus.zip")
size[7z]=$(stat -c %s "$OUT/corpus.7z")

bytes=$(du -sb "$CORPUS" | cut -f1)
files=$(find "$CORPUS" -type f | wc -l)
echo "corpus: $files files, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MB; $(nproc) processors"
printf '%-30s %8s %8s %10s %9s %9s\n' tool seconds MB/s "size MB" "zip time" "zip size"
for t in one all zip 7z; do
  case $t in
    one) name="sealbox pack --threads 1" ;;
    all) name="sealbox pack" ;;
    zip) name="zip -r -6" ;;
    7z) name="7z a" ;;
  esac
  awk -v n="$name" -v s="${secs[$t]}" -v z="${secs[zip]}" -v b="$bytes" -v a="${size[$t]}" -v za="${size[zip]}" \
    'BEGIN { printf "%-30s %8.2f %8.1f %10.1f %8.2fx %8.3fx\n", n, s, b / 1048576 / s, a / 1048576, z / s, a / za }'
done
echo "(zip time: how many times faster than zip -r -6; zip size: the archive's size over zip's)"
