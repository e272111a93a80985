#!/usr/bin/env bash
# The installer under wine against an archive built to attack it
# (InstallerAttackArchive): the stub from the build with an identity of
# its own, that archive and a trailer, installed by tools/e2e-driver the way
# a user clicks through it into a folder three levels below the product's.
# Then checked from outside: the installer's check refused the names
# before anything was written (one error box, the window left open and
# closed by the user, exit code 0), and nothing at all is new on drive C:.
#
#   installer_attack.sh BIN WORK
#
# BIN holds the win32 build's programs (sfx.exe, e2e-stub.exe,
# e2e-driver.exe, hostile-setup.exe); WORK is emptied first and keeps the
# run's files. Exit codes: 0 passed, 1 failed.
set -u
export LC_ALL=C
[ $# -eq 2 ] || { echo "usage: $0 BIN WORK" >&2; exit 1; }
bin=$(realpath -m "$1") work=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)

fatal() {
    echo "FAIL: $*" >&2
    exit 1
}
for program in sfx.exe e2e-stub.exe e2e-driver.exe hostile-setup.exe; do
    [ -f "$bin/$program" ] || fatal "$bin/$program is missing: build the win32 preset first (scripts/build win32)"
done

. "$root/scripts/wine-env"
sealbox_wine_up || fatal "no X display for wine"
drive_c="$WINEPREFIX/drive_c"
desktop=$(sealbox_desktop)

rm -rf "$work" && mkdir -p "$work" && cd "$work" || fatal "cannot make $work"
# A product name of this build folder's own, so runs from two build folders
# share nothing in the prefix.
product="E2E Hostile $(printf '%s' "$work" | md5sum | cut -c1-4)"
win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
rm -rf "$drive_c/Keltaro/$product" "$desktop/$product.lnk"
sleep 1  # file times on the prefix count in whole seconds
touch "$work/before"

cat >attack.e2e <<'E2E'
run ${STUB} ${SFX} ${BASE} --name "${PRODUCT}" --version 1.0 --exe notes.exe
run ${MAKER} ${BASE} ${SETUP}
launch ${SETUP}
window main TForm1 SelfExtractor
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
settext ask Edit "${DIR}"
click ask Button:OK
window error #32770 Error
contains error #0xFFFF "This installer holds a file name that Windows cannot take safely, so nothing was installed."
contains error #0xFFFF "Please tell the product's publisher."
click error Button:OK
gone error
nowindow #32770 setup
close main
gone main
exit 0
E2E
SEALBOX_WINE_TIMEOUT=240 "$root/scripts/wine-run" "$bin/e2e-driver.exe" "$(win "$work/attack.e2e")" \
    "-DSTUB=$(win "$bin/e2e-stub.exe")" "-DSFX=$(win "$bin/sfx.exe")" "-DMAKER=$(win "$bin/hostile-setup.exe")" \
    "-DBASE=$(win "$work/base.exe")" "-DSETUP=$(win "$work/setup.exe")" "-DPRODUCT=$product" \
    "-DDIR=C:\\Keltaro\\$product\\a\\b\\c" >"$work/attack.log" 2>&1
rc=$?
[ $rc -eq 0 ] || { cat "$work/attack.log"; fatal "the driver script ended with exit code $rc"; }

failed=0
check() {  # WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected [$2], got [$3]"
        failed=$((failed + 1))
    fi
}
# The check before the restore found the names: nothing at all on drive C:,
# not the folder, not the shortcut.
check "what the installer wrote on drive C:" "" "$(find "$drive_c" -newer "$work/before" 2>/dev/null)"
rm -rf "$drive_c/Keltaro/$product" "$desktop/$product.lnk"
[ $failed -eq 0 ] || exit 1
echo "passed"
