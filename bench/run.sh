#!/usr/bin/env bash
# Every extraction figure in one run, on one corpus built once and cached
# under build/bench/:
#   1. sealbox extract beside unzip -q, 7z x, tar -xzf and cp -r (ratio to
#      unzip), with its peak memory (bench/extract.sh);
#   2. zlib and libdeflate decoding the archive's blocks from memory, and
#      the restore's own decoder (bench/block_decode.cpp);
#   3. the installer's extraction under wine against the same code natively:
#      the restore component restoring a packed installer with the
#      installer's placement (bench/restore_bench.cpp, time inside the
#      process), and native sealbox extract --installer; beside it the
#      check of the whole archive that the installer makes before it
#      writes anything, as a share of the restore, and how much of the
#      installer file it read (once: the restore is the second read). The product is the
#      corpus's files of PRODUCT_MIN_KB (16) KB and more, under unique
#      names in one folder, as the installer places them: wine pays for
#      every file created in a large folder (it looks for case variants of
#      the name), which a product of thousands of small files in one
#      folder would turn into the whole figure;
#   4. the installer stub's size, and what each part of it costs;
#   5. sealbox pack beside zip -r -6 and 7z a, on one thread and on every
#      processor (bench/pack.sh);
#   6. sealbox extract's peak memory for a 1 MB and a 1 GB archive.
#
#   bench/run.sh   (BENCH_MB=300 corpus size, RUNS=3 runs per figure (the
#                   best counts), BIG_MB=1024 the large archive's size,
#                   NATIVE=build/native and WIN=build/win32 the builds,
#                   SECTIONS="1 2 3 4 5 6" the parts to run)
#
# Needs what scripts/setup installs. Targets: extract >= 4.2x unzip, toward
# 5x; pack >= 2x as fast as zip -r -6 with an archive no larger; the same
# peak memory for both archives, under 16 MB; the installer under wine
# within 1.5x of native; its check at most 25 % of its restore.
set -euo pipefail
cd "$(dirname "$0")/.."

BIG_MB=${BIG_MB:-1024}
SECTIONS=" ${SECTIONS:-1 2 3 4 5 6} "
. bench/common.sh
export BENCH_MB RUNS
want() { [[ "$SECTIONS" == *" $1 "* ]]; }
configure "$NATIVE" native
cmake --build "$NATIVE" --target sealbox block_decode restore_bench -- --quiet
if want 3 || want 4; then
  scripts/build-libdeflate-mingw
  scripts/build-zlib-mingw
  configure "$WIN" win32
  cmake -B "$WIN" >/dev/null  # finds libdeflate when it was built after the first configure
  cmake --build "$WIN" --target sfx restore_bench win32_call_costs -- --quiet
fi

best() {  # the smallest of the numbers on stdin
  sort -g | head -n1
}

ARC=$ROOT/corpus-$BENCH_MB.arc
if want 1 || [ ! -f "$ARC" ]; then
  echo "== 1. extraction beside the usual tools"
  SEALBOX=$NATIVE/bin/sealbox bench/extract.sh
fi

if want 2; then
  echo
  echo "== 2. decoding the archive's compressed blocks from memory (one thread)"
  "$NATIVE/bin/block_decode" "$ARC" "$RUNS"
fi

if want 3; then
  echo
  echo "== 3. the installer's extraction: under wine and natively, same product, same code"
  make_setup "$NATIVE/bin/sealbox" "$WIN/bin/sfx.exe"
  OUT=$ROOT/out-installer
  native_in=() wine_in=() native_whole=() wine_whole=() native_one=() wine_one=()
  native_check=() wine_check=() native_deep=() wine_deep=() check_read="" deep_read="" span=""
  decoder_native="" decoder_wine=""
  # restore_bench's lines: the restore's seconds; how the blocks were
  # shared; "check SECONDS DEEP_SECONDS RECORD"; "read BYTES DEEP_BYTES
  # ARCHIVE_BYTES", what the checks read of the installer.
  restore_bench() {
    local out
    out=$("$@")
    read -r s decoder <<<"$(sed -n 1p <<<"$out")"
    read -r _ c deep record <<<"$(sed -n 3p <<<"$out")"
    read -r _ check_read deep_read span <<<"$(sed -n 4p <<<"$out")"
  }
  for _ in $(seq "$RUNS"); do
    rm -rf "$OUT" && sync
    restore_bench "$NATIVE/bin/restore_bench" "$SETUP" "$OUT/"
    decoder_native=$decoder
    native_in+=("$s") native_check+=("$c") native_deep+=("$deep")
    rm -rf "$OUT" && sync
    t0=$(date +%s.%N)
    "$NATIVE/bin/sealbox" extract "$SETUP" -d "$OUT" --installer >/dev/null
    native_whole+=("$(echo "$t0 $(date +%s.%N)" | awk '{ print $2 - $1 }')")
    rm -rf "$OUT" && sync
    t0=$(date +%s.%N)
    restore_bench scripts/wine-run "$WIN/bin/restore_bench.exe" "$(winpath "$SETUP")" "$(winpath "$OUT")\\"
    decoder_wine=$decoder
    wine_whole+=("$(echo "$t0 $(date +%s.%N)" | awk '{ print $2 - $1 }')")
    wine_in+=("$s") wine_check+=("$c") wine_deep+=("$deep")
    # The same restore on one thread: no blocks decoded ahead.
    rm -rf "$OUT" && sync
    read -r s _ < <("$NATIVE/bin/restore_bench" "$SETUP" "$OUT/" one-thread)
    native_one+=("$s")
    rm -rf "$OUT" && sync
    read -r s _ < <(scripts/wine-run "$WIN/bin/restore_bench.exe" "$(winpath "$SETUP")" "$(winpath "$OUT")\\" one-thread)
    wine_one+=("$s")
  done
  files=$(find "$OUT" -type f | wc -l)
  rm -rf "$OUT"
  n_in=$(printf '%s\n' "${native_in[@]}" | best)
  w_in=$(printf '%s\n' "${wine_in[@]}" | best)
  n_whole=$(printf '%s\n' "${native_whole[@]}" | best)
  w_whole=$(printf '%s\n' "${wine_whole[@]}" | best)
  n_one=$(printf '%s\n' "${native_one[@]}" | best)
  w_one=$(printf '%s\n' "${wine_one[@]}" | best)
  echo "product: $files files, installer $(du -m "$SETUP" | cut -f1) MB"
  printf '%-44s %8s\n' "" seconds
  printf '%-44s %8.2f\n' "native restore ($decoder_native), in process" "$n_in"
  printf '%-44s %8.2f\n' "native sealbox extract --installer" "$n_whole"
  printf '%-44s %8.2f\n' "wine restore ($decoder_wine), in process" "$w_in"
  printf '%-44s %8.2f\n' "wine, whole process (with wine's start)" "$w_whole"
  printf '%-44s %8.2f\n' "native restore, one thread" "$n_one"
  printf '%-44s %8.2f\n' "wine restore, one thread" "$w_one"
  echo "installer under wine / native: $(ratio "$w_in" "$n_in")x (target 1.5x); one thread: $(ratio "$w_one" "$n_one")x"
  n_check=$(printf '%s\n' "${native_check[@]}" | best)
  w_check=$(printf '%s\n' "${wine_check[@]}" | best)
  n_deep=$(printf '%s\n' "${native_deep[@]}" | best)
  w_deep=$(printf '%s\n' "${wine_deep[@]}" | best)
  echo "the check before the restore (integrity record: $record), beside the restore it precedes:"
  printf '  %-42s %8s %8s\n' "" native wine
  printf '  %-42s %8.3f %8.3f\n' "check, seconds" "$n_check" "$w_check"
  printf '  %-42s %7.0f%% %7.0f%%\n' "check / restore (target at most 25 %)" \
    "$(awk -v a="$n_check" -v b="$n_in" 'BEGIN { print 100 * a / b }')" \
    "$(awk -v a="$w_check" -v b="$w_in" 'BEGIN { print 100 * a / b }')"
  printf '  %-42s %8.3f %8.3f\n' "the same check decoding every block, seconds" "$n_deep" "$w_deep"
  mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
  echo "  read of the installer by the check: $(mb "$check_read") MB, decoding every block $(mb "$deep_read") MB," \
    "for $(mb "$span") MB from the archive's start (target: once)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (the figures are only as quiet as the machine)"
  echo "what the restore's Win32 calls cost under wine:"
  rm -rf "$ROOT/out-calls"
  scripts/wine-run "$WIN/bin/win32_call_costs.exe" "$(winpath "$ROOT/out-calls")" | sed 's/^/  /'
  rm -rf "$ROOT/out-calls"
fi

if want 4; then
  echo
  echo "== 4. the installer stub"
  if [ -f "$WIN/bin/sfx.exe" ]; then
    bytes=$(stat -c %s "$WIN/bin/sfx.exe")
    decoder=$(grep -q '^LIBDEFLATE_LIBRARY:.*libdeflate.a$' "$WIN/CMakeCache.txt" 2>/dev/null && echo "libdeflate+zlib" || echo "zlib")
    echo "$WIN/bin/sfx.exe: $bytes bytes ($((bytes / 1024)) KB), decoder $decoder (target 96 KB)"
    # Where the bytes go, from the link map of the stub.
    if [ -f "$WIN/app/sfx.map" ]; then
      python3 bench/size_table.py "$WIN/app/sfx.map" --top 10 | sed 's/^/  /'
    fi
  else
    echo "$WIN/bin/sfx.exe: not built"
  fi
fi

if want 5; then
  echo
  echo "== 5. packing beside zip and 7z"
  SEALBOX=$NATIVE/bin/sealbox bench/pack.sh
fi

want 6 || exit 0
echo
echo "== 6. sealbox extract's peak memory"
SMALL=$ROOT/mem-1mb.arc
BIG=$ROOT/mem-${BIG_MB}mb.arc
if [ ! -f "$SMALL" ]; then
  # The corpus's first files up to 2 MB, under unique names: about 1 MB packed.
  rm -rf "$ROOT/mem-small" && mkdir -p "$ROOT/mem-small"
  used=0 n=0
  while IFS= read -r f; do
    size=$(stat -c %s "$f")
    [ $((used + size)) -le $((2 * 1024 * 1024)) ] || break
    n=$((n + 1))
    ln "$f" "$ROOT/mem-small/$n-$(basename "$f")"
    used=$((used + size))
  done < <(LC_ALL=C find "$CORPUS" -type f | LC_ALL=C sort)
  "$NATIVE/bin/sealbox" pack --keep-case -o "$SMALL" "$ROOT/mem-small" >/dev/null
fi
if [ ! -f "$BIG" ]; then
  # Copies (hard links) of the corpus and of its zip, which is stored: as
  # many as make BIG_MB of archive, from less input than the 2 GB that an
  # archive can count.
  ZIP=$ROOT/corpus-$BENCH_MB.zip
  copies=$(awk -v big="$BIG_MB" -v per="$(( $(du -m "$ARC" | cut -f1) + $(du -m "$ZIP" | cut -f1) ))" \
    'BEGIN { c = int(big / per); if (c * per < big) c++; print c }')
  rm -rf "$ROOT/mem-big" && mkdir -p "$ROOT/mem-big"
  for i in $(seq "$copies"); do
    cp -al "$CORPUS" "$ROOT/mem-big/copy$i"
    ln "$ZIP" "$ROOT/mem-big/copy$i/corpus.zip"
  done
  echo "bench: packing the ${BIG_MB} MB archive ($copies copies of the corpus and its zip)" >&2
  "$NATIVE/bin/sealbox" pack --keep-case -o "$BIG" "$ROOT/mem-big" >/dev/null
fi
for arc in "$SMALL" "$BIG"; do
  rm -rf "$ROOT/out-mem"
  /usr/bin/time -f '%M %e' -o "$ROOT/time-mem.txt" "$NATIVE/bin/sealbox" extract "$arc" -d "$ROOT/out-mem" --full-path >/dev/null
  read -r kb secs <"$ROOT/time-mem.txt"
  printf '%-32s archive %6s MB: peak %6s KB (%.1f MB), %s s\n' "$(basename "$arc")" "$(du -m "$arc" | cut -f1)" "$kb" \
    "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$secs"
done
rm -rf "$ROOT/out-mem"
