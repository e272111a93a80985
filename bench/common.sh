# Sourced by the bench scripts from the repository's root: the settings
# they share, a check for the tools they run (TOOLS), the timing helper, the
# corpus: real files from this machine (shared libraries, executables,
# documentation, icons), a fixed, sorted selection of BENCH_MB megabytes,
# built once into $CORPUS, and the installer's product made from it.

BENCH_MB=${BENCH_MB:-300}
RUNS=${RUNS:-3}
ROOT=build/bench
CORPUS=$ROOT/corpus-$BENCH_MB
NATIVE=${NATIVE:-build/native}
WIN=${WIN:-build/win32}
SEALBOX=${SEALBOX:-$NATIVE/bin/sealbox}
PRODUCT_MIN_KB=${PRODUCT_MIN_KB:-16}

[ -x "$SEALBOX" ] || scripts/build native
for tool in ${TOOLS:-}; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)" >&2; exit 2; }
done
mkdir -p "$ROOT"

# configure BUILD_DIR PRESET: a build folder, configured once.
configure() {
  if [ ! -f "$1/build.ninja" ]; then
    cmake --preset "$2" -B "$1" >/dev/null
  fi
}

ratio() {  # a / b with two decimals
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# A path as a Windows program under wine names it.
winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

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

# flatten DIR [find tests...]: the corpus's files (those that pass the
# tests) once each, in one folder under unique names; hard links, no copies.
flatten() {
  local dir=$1 n=0 f
  shift
  rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
  while IFS= read -r f; do
    n=$((n + 1))
    ln "$f" "$dir.tmp/$n-$(basename "$f")"
  done < <(LC_ALL=C find "$CORPUS" -type f "$@" | LC_ALL=C sort)
  mv "$dir.tmp" "$dir"
}

# --- The installer's product: the corpus's files of PRODUCT_MIN_KB KB and
# more, under unique names in one folder, as the installer places them.
# Wine pays for every file created in a large folder (it looks for case
# variants of the name), which a product of thousands of small files in one
# folder would turn into the whole figure.
PRODUCT=$ROOT/product-$BENCH_MB-$PRODUCT_MIN_KB
SETUP=$ROOT/setup-$BENCH_MB-$PRODUCT_MIN_KB.exe

# make_setup PACKER STUB [SETUP]: SETUP ($SETUP by default), the product
# packed behind the stub, made again when either is newer.
make_setup() {
  local setup=${3:-$SETUP}
  [ -d "$PRODUCT" ] || flatten "$PRODUCT" -size +$((PRODUCT_MIN_KB * 1024 - 1))c
  if [ ! -f "$setup" ] || [ "$2" -nt "$setup" ] || [ "$1" -nt "$setup" ]; then
    "$1" pack --keep-case --stub "$2" --product Bench --version 1.0 -o "$setup" "$PRODUCT" >/dev/null
  fi
}
