#!/usr/bin/env bash
# An install over an existing installation, with and without writing aside:
# sealbox extract SETUP --installer -d DIR, where DIR already holds the
# same product (installed once, then installed over RUNS times), from this
# tree ("with": every file written aside, then swapped in) and from a build
# of OLD_REV ("without": every file written over the old one). Both check
# the whole archive first, so what differs is the writing aside and the
# swap, with the checks that come with it (leftovers of a cut-off run, free
# space, files in use). The product is bench/run.sh's installer product.
# Natively and as sealbox.exe under wine, whose figures include wine's
# start of the process. Runs alternate between the two builds, so that a
# busy machine weighs on both alike; the median counts.
#
#   bench/update.sh   (RUNS=5 installs per figure, BENCH_MB=300 the corpus
#                      size, PRODUCT_MIN_KB=16 the product's smallest file,
#                      PLATFORMS="native wine", NATIVE=build/native and
#                      WIN=build/win32 this tree's builds, OLD_REV=109775a,
#                      OLD_TREE=/tmp/sealbox-OLD_REV its scratch worktree,
#                      made and built when missing, DIR=build/bench/out-update
#                      the installation folder; one in /dev/shm leaves the
#                      disk's own part out)
#
# Target: writing aside adds at most 10 % to an install over an existing
# installation.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
PLATFORMS=" ${PLATFORMS:-native wine} "
OLD_REV=${OLD_REV:-109775a}
OLD_TREE=${OLD_TREE:-/tmp/sealbox-$OLD_REV}
. bench/common.sh
DIR=${DIR:-$ROOT/out-update}
on() { [[ "$PLATFORMS" == *" $1 "* ]]; }

# --- This tree's builds, and OLD_REV's in a worktree outside the
# repository (its Windows build reads the same prebuilt libraries).
configure "$NATIVE" native
cmake --build "$NATIVE" --target sealbox -- --quiet
if [ ! -d "$OLD_TREE" ]; then
  git worktree add --detach "$OLD_TREE" "$OLD_REV" >/dev/null
fi
if [ "$(git -C "$OLD_TREE" rev-parse HEAD)" != "$(git rev-parse "$OLD_REV^{commit}")" ]; then
  echo "bench: $OLD_TREE is not at $OLD_REV" >&2
  exit 1
fi
(cd "$OLD_TREE" && configure build/native native && cmake --build build/native --target sealbox -- --quiet)
if on wine; then
  scripts/build-libdeflate-mingw
  scripts/build-zlib-mingw
  configure "$WIN" win32
  cmake --build "$WIN" --target sfx sealbox -- --quiet
  if [ ! -e "$OLD_TREE/build/third_party" ]; then
    mkdir -p "$OLD_TREE/build"
    ln -s "$(realpath build/third_party)" "$OLD_TREE/build/third_party"
  fi
  (cd "$OLD_TREE" && configure build/win32 win32 && cmake --build build/win32 --target sealbox -- --quiet)
fi
make_setup "$NATIVE/bin/sealbox" "$WIN/bin/sfx.exe"
# OLD_REV reads only what its own packer wrote (a later archive records
# its code page where an older reader expects nothing): the same product,
# packed by it.
OLD_SETUP=${SETUP%.exe}-$OLD_REV.exe
make_setup "$OLD_TREE/build/native/bin/sealbox" "$WIN/bin/sfx.exe" "$OLD_SETUP"

# seconds command...: the wall time of one run of the command, which must
# succeed.
seconds() {
  local t0
  sync
  t0=$(date +%s.%N)
  "$@" >/dev/null || { echo "bench: failed: $*" >&2; return 1; }
  echo "$t0 $(date +%s.%N)" | awk '{ print $2 - $1 }'
}
median() {  # of the numbers on stdin
  sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# same_as_product DIR: DIR holds the product, file for file, and nothing of
# a run left beside it.
same_as_product() {
  diff -r "$PRODUCT" "$1" >/dev/null || { echo "bench: $1 differs from the product" >&2; return 1; }
}

# bench PLATFORM DIR OLD NEW: installs once into DIR, then RUNS times over
# it with each, alternating; OLD and NEW are commands that take the folder.
declare -A median_of runs_of
bench() {
  local platform=$1 dir=$2 old=$3 new=$4 s without=() with=()
  rm -rf "$dir"
  $new "$dir" >/dev/null
  for _ in $(seq "$RUNS"); do
    s=$(seconds $old "$dir")
    without+=("$s")
    s=$(seconds $new "$dir")
    with+=("$s")
  done
  same_as_product "$dir"
  rm -rf "$dir"
  median_of[$platform-without]=$(printf '%s\n' "${without[@]}" | median)
  median_of[$platform-with]=$(printf '%s\n' "${with[@]}" | median)
  runs_of[$platform-without]=$(printf '%s\n' "${without[@]}" | sort -g | xargs printf '%.2f ')
  runs_of[$platform-with]=$(printf '%s\n' "${with[@]}" | sort -g | xargs printf '%.2f ')
}

native_old() { "$OLD_TREE/build/native/bin/sealbox" extract "$OLD_SETUP" --installer -d "$1"; }
native_new() { "$NATIVE/bin/sealbox" extract "$SETUP" --installer -d "$1"; }
wine_old() { wine "$OLD_TREE/build/win32/bin/sealbox.exe" extract "$(winpath "$OLD_SETUP")" --installer -d "$(winpath "$1")"; }
wine_new() { wine "$WIN/bin/sealbox.exe" extract "$(winpath "$SETUP")" --installer -d "$(winpath "$1")"; }

if on native; then
  bench native "$DIR" native_old native_new
fi
if on wine; then
  . scripts/wine-env
  trap sealbox_wine_stop EXIT
  sealbox_display
  sealbox_prefix
  sealbox_session
  bench wine "$DIR" wine_old wine_new
fi

echo "product: $(find "$PRODUCT" -type f | wc -l) files, $(du -m "$PRODUCT" | cut -f1) MB; installer $(du -m "$SETUP" | cut -f1) MB"
echo "an install over the same product already installed in $DIR: median of $RUNS runs, seconds"
printf '%-8s %12s %12s %14s\n' "" "without" "with" "with/without"
printf '%-8s %12s %12s %14s\n' "" "($OLD_REV)" "(this tree)" ""
for p in native wine; do
  on "$p" || continue
  printf '%-8s %12.2f %12.2f %13sx\n' "$p" "${median_of[$p-without]}" "${median_of[$p-with]}" \
    "$(ratio "${median_of[$p-with]}" "${median_of[$p-without]}")"
done
echo "target: writing aside adds at most 10 % (with/without at most 1.10x)"
for p in native wine; do
  on "$p" || continue
  echo "$p runs, sorted: without ${runs_of[$p-without]}| with ${runs_of[$p-with]}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors (the figures are only as quiet as the machine)"
