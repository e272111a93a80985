#!/usr/bin/env bash
# Prints the packer's peak memory for a small and a large input, to show it
# stays flat whatever the input size (data streams through fixed buffers).
#   bench/pack_memory.sh [BUILD_DIR] [LARGE_MB]   (defaults: build/native, 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
large_mb=${2:-1024}
if [ ! -x "$build/bin/sealbox" ]; then
  [ -f "$build/build.ninja" ] || cmake --preset native -B "$build" >/dev/null
  cmake --build "$build" --target sealbox >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() {  # peak resident set in KiB and seconds of packing $1
  /usr/bin/time -f '%M %e' -o "$work/time" "$build/bin/sealbox" pack -o "$work/out.arc" "$1" >/dev/null
  cat "$work/time"
}

mkdir "$work/small" "$work/large"
head -c $((1024 * 1024)) /dev/urandom >"$work/small/data.bin"
# Mixed data: random stretches (stored blocks) between zeros (compressed).
for _ in $(seq 1 $((large_mb / 16))); do
  head -c $((8 * 1024 * 1024)) /dev/urandom
  head -c $((8 * 1024 * 1024)) /dev/zero
done >"$work/large/data.bin"

read -r small_kb small_s < <(peak "$work/small")
read -r large_kb large_s < <(peak "$work/large")
printf 'input      peak RSS   time\n'
printf '1 MB     %7d KiB  %5ss\n' "$small_kb" "$small_s"
printf '%d MB  %7d KiB  %5ss\n' "$large_mb" "$large_kb" "$large_s"
