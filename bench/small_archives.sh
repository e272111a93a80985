#!/usr/bin/env bash
# The restore's time by archive size, on one thread against two (the
# decode-ahead reader), and as the restore chooses (archive/decode_ahead.h,
# kDecodeAheadFrom): the figures that set where a second thread starts to
# pay. Archives of 1 KB, 100 KB, 1 MB, 4 MB and 300 MB of text, restored
# from a file into a folder, by default in memory (/dev/shm), so that the
# disk's own delays do not drown the small archives' figures.
#
#   bench/small_archives.sh   (SIZES_KB="1 100 1024 4096 307200", RUNS=5
#                              rounds (the best counts), NATIVE=build/native,
#                              DIR=/dev/shm/sealbox-sizes the folder)
set -euo pipefail
cd "$(dirname "$0")/.."
SIZES_KB=${SIZES_KB:-1 100 1024 4096 307200}
RUNS=${RUNS:-5}
NATIVE=${NATIVE:-build/native}
[ -f "$NATIVE/build.ninja" ] || cmake --preset native >/dev/null
cmake --build "$NATIVE" --target restore_sizes -- --quiet
dir=${DIR:-/dev/shm/sealbox-sizes}
[ -d "$(dirname "$dir")" ] || dir=build/bench/sizes
rm -rf "$dir"
mkdir -p "$dir"
echo "processors: $(nproc)"
# shellcheck disable=SC2086
"$NATIVE/bin/restore_sizes" "$dir" "$RUNS" $SIZES_KB
rm -rf "$dir"
