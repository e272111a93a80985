#!/usr/bin/env bash
# Writes shortcuts with CreateShellLink (through shelllink_write.exe, under
# wine) and reads them back with Debian's lnkinfo, a reader of the .lnk format
# that shares nothing with wine's shell-link object. This lnkinfo prints the
# show command as 0, so the show command is read from the file's offset 0x3C.
#   lnkinfo_check.sh SHELLLINK_WRITE_EXE OUT_DIR
set -u
writer=$1 out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v lnkinfo >/dev/null || { echo "lnkinfo is missing (package liblnk-utils)"; exit 1; }
rm -rf "$out" && mkdir -p "$out" || exit 1

passed=0 failed=0
# The Windows name of a Linux path, through wine's drive Z: (the root).
win() { printf 'Z:%s' "${1//\//\\}"; }
check() {  # what expected actual
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL $1: expected [$2], got [$3]"
        failed=$((failed + 1))
    fi
}
# One field of lnkinfo's listing ("<tab>Label<tabs>: value"); empty when absent.
field() { lnkinfo "$1" | sed -n "s/^[[:space:]]*$2[[:space:]]*: //p" | head -n 1; }
show_command() { od -An -tu4 -j60 -N4 "$1" | tr -d ' '; }
# make NAME DESCRIPTION TARGET ICON WORKDIR ARGUMENTS ICONINDEX SHOWMODE
make() {
    local name=$1; shift
    SEALBOX_WINE_TIMEOUT=120 "$root/scripts/wine-run" "$writer" "$(win "$out")\\$name" "$@" \
        >"$out/$name.out" 2>&1
    local rc=$?
    check "$name: shelllink_write exit code ($(cat "$out/$name.out"))" 0 "$rc"
}

make full 'Keltaro Notes' 'C:\Keltaro\Notes\notes.exe' 'C:\Keltaro\Notes\notes.ico' 'C:\Keltaro\Notes' \
    '-x "y z"' 2 1
f="$out/full.lnk"
check "full: description" 'Keltaro Notes' "$(field "$f" Description)"
check "full: target" 'C:\Keltaro\Notes\notes.exe' "$(field "$f" 'Local path')"
check "full: working directory" 'C:\Keltaro\Notes' "$(field "$f" 'Working directory')"
check "full: arguments" '-x "y z"' "$(field "$f" 'Command line arguments')"
check "full: icon location" 'C:\Keltaro\Notes\notes.ico' "$(field "$f" 'Icon location')"
check "full: icon index" 2 "$(field "$f" 'Icon index')"
check "full: show command (mode 1)" 7 "$(show_command "$f")"

# Empty target and icon: the writer's own executable; empty texts stay empty.
make defaults '' '' '' '' '' 0 2
f="$out/defaults.lnk"
self="$(win "$(cd "$(dirname "$writer")" && pwd)")\\$(basename "$writer")"
check "defaults: target" "$self" "$(field "$f" 'Local path')"
check "defaults: icon location" "$self" "$(field "$f" 'Icon location')"
check "defaults: description" '' "$(field "$f" Description)"
check "defaults: working directory" '' "$(field "$f" 'Working directory')"
check "defaults: arguments" '' "$(field "$f" 'Command line arguments')"
check "defaults: show command (mode 2)" 3 "$(show_command "$f")"

make unmapped 'u' 'C:\p.exe' '' '' '' 0 3
check "unmapped: show command (mode 3, the object's default)" 1 "$(show_command "$out/unmapped.lnk")"
check "unmapped: icon location follows the target" 'C:\p.exe' "$(field "$out/unmapped.lnk" 'Icon location')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
