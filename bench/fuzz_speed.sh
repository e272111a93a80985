#!/usr/bin/env bash
# How fast the fuzz targets run, as scripts/fuzz runs them (ASan+UBSan,
# one process, a 16 MB quarantine): inputs per second of each target over
# its seeds and the corpus collected so far. Beside them the restore target
# as it ran before its quarantine was trimmed (ASan's default 256 MB), and
# held to one processor, the figures that show where its time goes. Each
# run mutates into a scratch copy of the corpus, so the corpus stays as it
# was; the figures move with the machine's load, so the runs follow each
# other rather than overlap.
#   bench/fuzz_speed.sh [SECONDS]   (default 30 per run)
# The inputs of the last scripts/fuzz run of each target are printed at the end,
# from build/fuzz/last-run-TARGET.log.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz
if [ ! -f $build/build.ninja ]; then
  cmake -S fuzz -B $build -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build $build -- --quiet || exit 1
work=$(mktemp -d /dev/shm/sealbox-fuzz-bench.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
$build/make_seeds "$work/seeds" >/dev/null || exit 1
export SEALBOX_FUZZ_SCRATCH=$work/scratch
mkdir -p "$SEALBOX_FUZZ_SCRATCH"

# run LABEL TARGET ASAN_OPTIONS [PREFIX...]: one timed run, one line.
run() {
  local label=$1 target=$2 asan=$3
  shift 3
  rm -rf "$work/corpus" && mkdir -p "$work/corpus"
  [ -d $build/corpus/$target ] && cp -r $build/corpus/$target/. "$work/corpus/"
  ASAN_OPTIONS=$asan "$@" $build/${target}_fuzzer -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -malloc_limit_mb=64 -rss_limit_mb=1024 -print_final_stats=1 "$work/corpus" "$work/seeds/$target" \
    >"$work/log" 2>&1
  local execs took
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log")
  [ -n "$took" ] && [ "$took" -gt 0 ] || took=$seconds
  printf '%-44s %10s inputs/s\n' "$label" "$(( ${execs:-0} / took ))"
}

trimmed=quarantine_size_mb=16:malloc_context_size=10
echo "fuzz targets, ${seconds} s each, $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg):"
run "restore (as scripts/fuzz runs it)" restore $trimmed
run "restore, ASan's default quarantine" restore ""
run "restore, one processor" restore $trimmed taskset -c 0
run "check (walker, installer and stream checks)" check $trimmed
run "design (window-design reader)" design $trimmed
run "identity (identity block, trailer lookup)" identity $trimmed

total=0
for log in $build/last-run-*.log; do
  [ -f "$log" ] || continue
  t=${log#$build/last-run-}
  t=${t%.log}
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  total=$((total + ${n:-0}))
  printf 'last run of %-32s %12s inputs\n' "$t:" "${n:-?}"
done
echo "last runs of the targets, in all:            $total inputs"
