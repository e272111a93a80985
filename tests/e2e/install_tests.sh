#!/usr/bin/env bash
# Installs under wine, end to end: a product made here, packed by the
# Windows packer (sealbox.exe, under wine) into a fresh setup.exe, installed
# by tools/e2e-driver the way a user clicks through it, then checked from
# outside: the files in the prefix, their dates, the desktop shortcut read
# back by Debian's lnkinfo (not wine's reader), and what the help-tour
# viewer stand-in (qtour.exe) recorded of its start.
#
#   install_tests.sh CASE BIN WORK
#
# BIN holds the win32 build's programs (sfx.exe, sealbox.exe,
# e2e-driver.exe, notes.exe, qtour.exe); WORK is emptied first and keeps the
# run's files. Every case uses a product name of its own, so cases running
# at the same time share no folder and no shortcut; what a case installs in
# the prefix is removed when it starts. Exit codes: 0 passed, 1 failed,
# 77 skipped (a tool the case needs is missing).
set -u
export LC_ALL=C
[ $# -eq 3 ] || { echo "usage: $0 CASE BIN WORK" >&2; exit 1; }
case_name=$1 bin=$(realpath -m "$2") work=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)

fatal() {
    echo "FAIL: $*" >&2
    exit 1
}
for program in sfx.exe sealbox.exe e2e-driver.exe notes.exe qtour.exe; do
    [ -f "$bin/$program" ] || fatal "$bin/$program is missing: build the win32 preset first (scripts/build win32)"
done
command -v lnkinfo >/dev/null || fatal "lnkinfo is missing (package liblnk-utils)"

. "$root/scripts/wine-env"
sealbox_wine_up || fatal "no X display for wine"
drive_c="$WINEPREFIX/drive_c"
desktop=$(sealbox_desktop)
[ -d "$desktop" ] || fatal "the prefix has no user desktop folder"
# The same folder as the installer names it (through the registry).
desktop_win="C:\\${desktop#"$drive_c/"}"
desktop_win=${desktop_win//\//\\}

# The full-disk case's small drive, if a killed run left it mounted.
umount "$work/small" 2>/dev/null
rm -rf "$work" && mkdir -p "$work" && cd "$work" || fatal "cannot make $work"
# Product names end in a tag of the build, so the same case run from two
# build folders at once does not share the prefix's folders either.
tag=$(printf '%s' "$work" | md5sum | cut -c1-4)

passed=0 failed=0
check() {  # WHAT EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL $1: expected [$2], got [$3]"
        failed=$((failed + 1))
    fi
}
# The Windows name of a path of this machine (drive Z: is the root).
win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
# The Linux path of a C: path of the prefix.
unix_path() { local p=${1#C:\\}; printf '%s/%s' "$drive_c" "${p//\\//}"; }
# A file's last-write time, local, to the second.
date_of() { date -r "$1" '+%F %T'; }
# What an archive entry's stamp keeps of a file's time: DOS times count
# seconds in twos.
stored_date() {
    local s
    s=$(stat -c %Y "$1")
    date -d "@$((s - s % 2))" '+%F %T'
}

# A product folder: the readme, the main program, the viewer stand-in and
# files in folders; with "same" as a third argument also two files of the
# same name in two folders (the later entry wins when everything lands in
# one folder; the packer refuses them, pack_unchecked packs them). Each
# file has a date of its own, odd seconds included. Files: the folder's
# name, then the main program's name (default notes.exe).
make_product() {
    local dir=$1 main=${2:-notes.exe}
    mkdir -p "$dir/docs" "$dir/data/deep" || fatal "cannot make $dir"
    printf 'Read me first.\r\n' >"$dir/readme.txt"
    cp "$bin/notes.exe" "$dir/$main" && cp "$bin/qtour.exe" "$dir/qtour.exe" || fatal "cannot copy the programs"
    printf 'The guide.\r\n' >"$dir/docs/guide.txt"
    if [ "${3:-}" == same ]; then
        printf 'from data\r\n' >"$dir/data/same.txt"
        printf 'from docs\r\n' >"$dir/docs/same.txt"
    fi
    # Several blocks: compressible text, and bytes that stay stored.
    yes 'A line of the sample note that compresses well.' | head -c 70000 >"$dir/data/deep/sample.txt"
    head -c 40000 /dev/urandom >"$dir/data/noise.bin"
    local n=0 f
    while IFS= read -r f; do
        n=$((n + 1))
        touch -d "$(printf "2021-%02d-%02d 10:%02d:%02d" $((n % 9 + 1)) $((n + 10)) $((n * 3)) $((n * 7 % 60)))" "$f"
    done < <(find "$dir" -type f | sort)
}

# pack OUT PRODUCT MAIN_EXE PATH...: the installer, through the Windows
# packer, tour project notes.qtp and tour target notes.exe; the stub is
# $pack_stub from BIN when set, else sfx.exe.
pack() {
    local out=$1 product=$2 main=$3
    shift 3
    SEALBOX_WINE_TIMEOUT=120 "$root/scripts/wine-run" "$bin/sealbox.exe" pack -o "$out" \
        --stub "$(win "$bin/${pack_stub:-sfx.exe}")" \
        --product "$product" --version 2.4 --main-exe "$main" --tour-project notes.qtp --tour-exe notes.exe "$@" \
        >"$work/pack.log" 2>&1 || fatal "sealbox.exe pack failed: $(cat "$work/pack.log")"
}

# pack_unchecked OUT PRODUCT MAIN_EXE PATH...: an installer for inputs the
# packer refuses in one (files that the flat folder merges), as another
# packer could make it: the stub with its identity, cut from an installer
# of one file, then a standalone archive of the inputs, zeros up to the
# 8-byte boundary that signing needs, and the trailer.
pack_unchecked() {
    local out=$1 product=$2 main=$3 start
    shift 3
    printf 'x' >one.txt
    pack identity.exe "$product" "$main" one.txt
    start=$(tail -c 4 identity.exe | od -An -tu4 | tr -d ' ')
    SEALBOX_WINE_TIMEOUT=120 "$root/scripts/wine-run" "$bin/sealbox.exe" pack -o archive.arc "$@" \
        >"$work/pack.log" 2>&1 || fatal "sealbox.exe pack failed: $(cat "$work/pack.log")"
    { head -c "$start" identity.exe && cat archive.arc; } >"$out"
    close_installer "$out" "$start"
}

# close_installer FILE START: the zeros up to the 8-byte boundary that
# signing needs, then the trailer naming the archive's START.
close_installer() {
    local size=$(($(stat -c %s "$1") + 4))
    head -c $(((8 - size % 8) % 8)) /dev/zero >>"$1"
    printf "$(printf '\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24)))" >>"$1"
}

# Removes what an earlier run of a product left in the prefix.
forget() {
    rm -rf "$drive_c/Keltaro/$1" "$desktop/$1.lnk"
}

# drive NAME [-DVAR=VALUE...]: runs the driver script read from stdin, with
# SETUP, DESKTOP and the given variables defined. Stops the case when a step
# fails.
drive() {
    local name=$1
    shift
    cat >"$work/$name.e2e"
    SEALBOX_WINE_TIMEOUT=240 "$root/scripts/wine-run" "$bin/e2e-driver.exe" "$(win "$work/$name.e2e")" \
        "-DSETUP=$(win "$work/setup.exe")" "-DDESKTOP=$desktop_win" "$@" >"$work/$name.log" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        cat "$work/$name.log"
        fatal "the driver script $name ended with exit code $rc"
    fi
}

# One field of lnkinfo's listing ("<tab>Label<tabs>: value").
lnk_field() { lnkinfo "$1" | sed -n "s/^[[:space:]]*$2[[:space:]]*: //p" | head -n 1; }
# This lnkinfo prints the show command as 0; it is the 32-bit value at 0x3C.
show_command() { od -An -tu4 -j60 -N4 "$1" | tr -d ' '; }

# check_shortcut PRODUCT TARGET WORKDIR ICON: the desktop shortcut's fields.
# The shell-link object resolves the target to the file system's own
# spelling; the other texts are stored as the installer gave them.
check_shortcut() {
    local lnk="$desktop/$1.lnk"
    [ -f "$lnk" ] || { check "shortcut $lnk" present missing; return; }
    check "shortcut target" "$2" "$(lnk_field "$lnk" 'Local path')"
    check "shortcut working directory" "$3" "$(lnk_field "$lnk" 'Working directory')"
    check "shortcut description" "$1" "$(lnk_field "$lnk" Description)"
    check "shortcut icon location" "$4" "$(lnk_field "$lnk" 'Icon location')"
    check "shortcut icon index" 0 "$(lnk_field "$lnk" 'Icon index')"
    check "shortcut arguments" '' "$(lnk_field "$lnk" 'Command line arguments')"
    check "shortcut show command (SW_SHOWNORMAL)" 1 "$(show_command "$lnk")"
}

# check_flat PRODUCT_DIR TARGET_DIR: every file of the product lies
# directly in the target folder with its content and its stored date; the
# folder holds nothing else but the viewer's records. same.txt, when there
# are two, is the one from docs/, the later of the two entries.
check_flat() {
    local src=$1 dst=$2 f base expected_files
    expected_files=$( (find "$src" -type f -printf '%f\n'; printf 'qtour-args.txt\nqtour-command.txt\n') | sort -u)
    check "files in $dst" "$expected_files" "$(find "$dst" -mindepth 1 -printf '%f\n' | sort)"
    while IFS= read -r f; do
        base=$(basename "$f")
        [ "$f" == "$src/data/same.txt" ] && continue
        [ -f "$dst/$base" ] || continue
        cmp -s "$f" "$dst/$base" || check "content of $base" same different
        check "date of $base" "$(stored_date "$f")" "$(date_of "$dst/$base")"
    done < <(find "$src" -type f)
    [ -f "$src/data/same.txt" ] && check "same.txt (the later entry wins)" 'from docs' "$(tr -d '\r' <"$dst/same.txt")"
}

# check_viewer TARGET_DIR PRODUCT VIEWER_PATH: the stand-in's records of
# its start: the three parameters with single blanks, and the path the
# installer started it by.
check_viewer() {
    check "viewer parameters" "notes.qtp notes.exe $2"$'\r' "$(cat "$1/qtour-args.txt")"
    check "viewer command line" "\"$3\" notes.qtp notes.exe $2"$'\r' "$(cat "$1/qtour-command.txt")"
}

# The start of every run: the window, the agree button, the input box.
agree_steps='launch ${SETUP}
window main TForm1 SelfExtractor
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"'
# Then the folder ${DIR} accepted as it stands.
accept_dir_steps="$agree_steps"'
settext ask Edit "${DIR}"
click ask Button:OK'
# Then the run under way: its first file is being written aside.
aside_steps="$accept_dir_steps"'
match "${DIR}\~s0\*.new"'

# The end of a run refused before it writes a file, once its error box has
# been read: the box closed, no completion message, the window stays and
# is closed, exit 0.
refusal_close='click error Button:OK
gone error
nowindow #32770 setup
close main
gone main
exit 0'
# The same with the box read first: one error box holding ${TEXT}.
refusal_steps="window error #32770 Error
contains error #0xFFFF \"\${TEXT}\"
$refusal_close"

# The steps of an install that runs to its end: the completion message,
# then the readme in notepad (closed again), the viewer's record, exit 0.
finish_steps='
window done #32770 setup
expect done #0xFFFF "Extraction was completed. You can click on the ${PRODUCT} icon on the desktop to execute it"
click done Button:OK
exit 0
window readme Notepad "readme.txt - Notepad" --spawned
close readme
gone readme
file "${DIR}\qtour-args.txt"'

# cancel_install PRODUCT DIR: the banner, then Cancel in the input box,
# which proposes DIR and keeps it; the install runs to its end.
cancel_install() {
    drive install "-DPRODUCT=$1" "-DDIR=$2" <<E2E
launch \${SETUP}
window main TForm1 SelfExtractor
expect main @275,20 "\${PRODUCT} v2.4"
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
expect ask Static "Extract Files To:"
expect ask Edit "\${DIR}"
click ask Button:Cancel
$finish_steps
E2E
}

# check_install PRODUCT DIR SHORTCUT_TARGET VIEWER_PATH: what a complete
# install of the folder "product" into DIR leaves: the files, the shortcut
# (working directory DIR, icon DIR + "\notes.ico") and the viewer's start.
check_install() {
    local target
    target=$(unix_path "$2")
    check_flat product "$target"
    check_shortcut "$1" "$3" "$2" "$2\\notes.ico"
    check_viewer "$target" "$1" "$4"
}

# --- Cases

# Cancel in the input box: the default folder "C:\Keltaro\" + the product
# name, blanks and all; the viewer gets the name as several words.
case_default_folder() {
    local product="E2E Default Folder $tag" dir
    dir="C:\\Keltaro\\$product"
    make_product product notes.exe same
    pack_unchecked setup.exe "$product" notes.exe product
    forget "$product"
    cancel_install "$product" "$dir"
    # The restore gave ExtractDir its trailing backslash: a doubled one
    # before the viewer's name.
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# A typed folder whose parents do not exist yet. While the files are being
# written, a click on the agree button changes nothing, and the close box
# and the disagree button ask whether to stop: answered No, the restore
# runs to its end and the run ends as usual.
case_typed_folder() {
    local product="E2E Typed $tag" parent="E2E Typed Parent $tag" dir
    dir="C:\\Keltaro\\$parent\\Sub Folder"
    make_product product
    # Enough blocks that the restore is still running when the clicks come.
    head -c 12000000 /dev/urandom >product/data/large.bin
    pack setup.exe "$product" notes.exe product
    forget "$product"
    rm -rf "$drive_c/Keltaro/$parent"
    drive install "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$accept_dir_steps
click main "TSpeedButton:Yes, I agree with this agreement"
close main
window confirm #32770 Confirm
click confirm "Button:&No"
gone confirm
click main "TSpeedButton:No, I disagree with this agreement"
window confirm #32770 Confirm
click confirm "Button:&No"
gone confirm
click main "TSpeedButton:Yes, I agree with this agreement"
$finish_steps
E2E
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# A folder typed with a trailing backslash: the icon path and the target
# are built with a doubled one, the restore adds none. A main program with
# two dots: the icon's base name ends at the first.
case_trailing_backslash() {
    local product="E2E Trailing $tag" dir
    dir="C:\\Keltaro\\$product\\"
    make_product product notes.v2.exe
    pack setup.exe "$product" notes.v2.exe product
    forget "$product"
    drive install "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$accept_dir_steps
$finish_steps
E2E
    check_install "$product" "$dir" "${dir}notes.v2.exe" "$dir\\qtour.exe"
}

# Disagreeing, and the close box: the program ends with exit code 0 and
# nothing is written, neither the folder nor the shortcut.
case_disagree() {
    local product="E2E Disagree $tag"
    make_product product
    pack setup.exe "$product" notes.exe product
    forget "$product"
    touch "$work/before"
    drive disagree "-DPRODUCT=$product" <<'E2E'
launch ${SETUP}
window main TForm1 SelfExtractor
click main "TSpeedButton:No, I disagree with this agreement"
gone main
exit 0
launch ${SETUP}
window main TForm1 SelfExtractor
close main
gone main
exit 0
nofile "C:\Keltaro\${PRODUCT}"
nofile "${DESKTOP}\${PRODUCT}.lnk"
E2E
    check "files named after the product in the prefix" '' \
        "$(find "$drive_c" -newer "$work/before" -iname "*$product*" 2>/dev/null)"
}

# An empty entry: the shortcut is written first (target "\" + the main
# program), then the folder cannot be made: the error box, and the window
# stays. A second click runs again from the start (the default is
# proposed again). A main program without a dot: the icon is "\.ico".
case_empty_entry() {
    local product="E2E Empty Entry $tag"
    make_product product notes
    pack setup.exe "$product" notes product
    forget "$product"
    drive empty "-DPRODUCT=$product" <<'E2E'
launch ${SETUP}
window main TForm1 SelfExtractor
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
settext ask Edit ""
click ask Button:OK
window error #32770 setup
expect error #0xFFFF "Unable to create directory"
nofile "${DESKTOP}\${PRODUCT}.lnk"
click error Button:OK
gone error
expect main @275,20 "${PRODUCT} v2.4"
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
expect ask Edit "C:\Keltaro\${PRODUCT}"
settext ask Edit ""
click ask Button:OK
window error #32770 setup
expect error #0xFFFF "Unable to create directory"
click error Button:OK
gone error
close main
gone main
exit 0
nofile "C:\Keltaro\${PRODUCT}"
E2E
    # The shortcut made for the empty folder went back with the error.
    check "empty entry: no shortcut left" missing "$(link_state "$product")"
}

# The publisher's own licence (--licence, a file with CR LF line ends and a
# byte order mark): the agreement window shows its lines, quotes, tab, an
# accented letter and a line longer than the design writer's pieces as
# written; the install then runs as with the built-in text.
case_licence() {
    local product="E2E Licence $tag" dir long
    dir="C:\\Keltaro\\$product"
    long="A long line, longer than the pieces a design string is cut into, that must come back whole: $(printf 'x%.0s' {1..80})"
    make_product product
    # UTF-8 in the file, code page 1252 in the archive, UTF-8 again in what
    # the window shows the driver.
    printf '\xEF\xBB\xBFOUR OWN TERMS\r\n\r\nIt'"'"'s "ours",\ttabbed (and bracketed) + joined, caf\xC3\xA9.\r\n%s\r\n' \
        "$long" >licence.txt
    pack setup.exe "$product" notes.exe --licence "$(win "$work/licence.txt")" product
    forget "$product"
    drive licence "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
launch \${SETUP}
window main TForm1 SelfExtractor
expect main @275,20 "\${PRODUCT} v2.4"
contains main TMemo "OUR OWN TERMS"
contains main TMemo "It's ""ours"",	tabbed (and bracketed) + joined, caf$(printf '\xC3\xA9')."
contains main TMemo "$long"
textstats main TMemo 4 1 ${#long}
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
click ask Button:Cancel
$finish_steps
E2E
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# --- Damaged installers: the check before anything is written

# refused SETUP DIR TEXT: the installer SETUP (a file in WORK), told to
# install into DIR, stops at its check: one error box holding TEXT; the
# window stays and is closed, exit code 0. Nothing at all is written on
# drive C:, the shortcut included.
refused() {
    local setup=$1 dir=$2 text=$3
    touch "$work/before"
    drive refused "-DSETUP=$(win "$work/$setup")" "-DDIR=$dir" "-DTEXT=$text" <<E2E
$accept_dir_steps
$refusal_steps
E2E
    check "$setup: written on drive C:" '' "$(find "$drive_c" -newer "$work/before" -print 2>/dev/null)"
}

# A product for damaging: compressed text, stored noise (no line ends, so
# grep finds its bytes in the installer), the programs and the readme.
make_damage_product() {
    mkdir -p "$1" || fatal "cannot make $1"
    printf '%s\r\n' "${2:-Read me first.}" >"$1/readme.txt"
    cp "$bin/notes.exe" "$bin/qtour.exe" "$1/" || fatal "cannot copy the programs"
    yes 'A line of the guide that compresses well.' | head -c 70000 >"$1/guide.txt"
    head -c 60000 /dev/urandom | tr -d '\n' | head -c 40000 >"$1/noise.bin"
}

# damaged_copies SETUP: writes the damaged copies of SETUP (a file in WORK)
# as damaged-NAME.exe and prints their names, one per line.
damaged_copies() {
    local setup=$1 size start at pattern
    size=$(stat -c %s "$setup")
    # Cuts inside the archive: a program cut inside its image does not
    # start at all.
    start=$(tail -c 4 "$setup" | od -An -tu4 | tr -d ' ')
    head -c $((start + (size - start) * 9 / 10)) "$setup" >damaged-cut90.exe && echo cut90
    { head -c $((start + (size - start) / 2)) "$setup" && tail -c 4 "$setup"; } >damaged-cut-trailer-kept.exe &&
        echo cut-trailer-kept
    { cat "$setup" && printf 'abc'; } >damaged-junk.exe && echo junk
    # A byte inside the guide's first (compressed) block: after its name,
    # Stamp, Signature and BlockLength.
    local name='c:\product\guide.txt'
    at=$(grep -obUaF -- "$name" "$setup" | tail -n1 | cut -d: -f1)
    [ -n "$at" ] || fatal "the guide's entry is not in $setup"
    cp "$setup" damaged-flip-compressed.exe
    flip_byte damaged-flip-compressed.exe $((at + ${#name} + 12 + 200)) && echo flip-compressed
    # A byte of the noise, which is stored as it is.
    pattern=$(head -c 24 product/noise.bin | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
    at=$(LC_ALL=C grep -obUaP "$pattern" "$setup" | head -n1 | cut -d: -f1)
    [ -n "$at" ] || fatal "the noise is not stored as it is in $setup"
    cp "$setup" damaged-flip-stored.exe
    flip_byte damaged-flip-stored.exe $((at + 1000)) && echo flip-stored
    # A trailer that names an offset inside the stub.
    { head -c $((size - 4)) "$setup" && printf '\xe8\x03\x00\x00'; } >damaged-trailer.exe && echo trailer
    if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
        openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=E2E Signer" \
            -addext extendedKeyUsage=codeSigning >sign.log 2>&1 || fatal "openssl: $(cat sign.log)"
        osslsigncode sign -certs cert.pem -key key.pem -in "$setup" -out signed.exe >>sign.log 2>&1 ||
            fatal "osslsigncode: $(cat sign.log)"
        { cat signed.exe && printf 'junk'; } >damaged-signed-junk.exe && echo signed-junk
    fi
}

# flip_byte FILE OFFSET: the byte's bits inverted.
flip_byte() {
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    [ -n "$byte" ] || fatal "$1 has no byte at $2"
    printf "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Damaged copies of a good installer, each refused before it writes a byte:
# cut short, cut inside with its trailer kept, junk appended (signed or
# not), a bit changed in a compressed and in a stored block, a trailer
# pointing into the stub. `sealbox test` refuses each too.
case_damaged() {
    local product="E2E Damaged $tag" dir name
    dir="C:\\Keltaro\\$product"
    make_damage_product product
    pack setup.exe "$product" notes.exe product
    forget "$product"
    while IFS= read -r name; do
        refused "damaged-$name.exe" "$dir" "This installer is damaged or incomplete, so nothing was installed."
        check "$name: the shortcut" missing "$([ -f "$desktop/$product.lnk" ] && echo present || echo missing)"
        SEALBOX_WINE_TIMEOUT=120 "$root/scripts/wine-run" "$bin/sealbox.exe" test "$(win "$work/damaged-$name.exe")" \
            >test.log 2>&1
        check "$name: sealbox.exe test exit code" 1 "$?"
    done < <(damaged_copies setup.exe)
    # The stub as built: its window, then the same refusal.
    cp "$bin/sfx.exe" bare.exe
    refused bare.exe "$dir" "The files it carries could not be found in it."
}

# A file whose path in the chosen folder would pass the Windows limit:
# refused before anything is written, naming the folder; the window stays
# and a second try with a shorter folder installs.
case_path_limit() {
    local product="E2E Path Limit $tag" long short leaf
    leaf=a-file-whose-name-is-long-enough-to-pass-the-limit.txt
    make_damage_product product
    printf 'long\r\n' >"product/$leaf"
    pack setup.exe "$product" notes.exe product
    forget "$product"
    long="C:\\Keltaro\\$product\\$(printf '%0200d' 0)"
    short="C:\\Keltaro\\$product"
    touch "$work/before"
    drive limit "-DPRODUCT=$product" "-DDIR=$short" "-DLONG=$long" <<E2E
$agree_steps
settext ask Edit "\${LONG}"
click ask Button:OK
window error #32770 Error
contains error #0xFFFF "is too long for the files of this product"
contains error #0xFFFF "$leaf"
click error Button:OK
gone error
nofile "\${DIR}"
nofile "\${DESKTOP}\\\${PRODUCT}.lnk"
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
settext ask Edit "\${DIR}"
click ask Button:OK
$finish_steps
E2E
    check "$leaf installed" long$'\r' "$(cat "$(unix_path "$short")/$leaf")"
}

# A product already installed, then damaged copies of a newer installer
# run over it: the installed files stay byte for byte, dates included.
case_damaged_over_existing() {
    local product="E2E Over $tag" dir name before
    dir="C:\\Keltaro\\$product"
    make_damage_product product
    pack setup.exe "$product" notes.exe product
    forget "$product"
    cancel_install "$product" "$dir"
    before=$(cd "$(unix_path "$dir")" && find . -type f -printf '%p %s %TY-%Tm-%Td %TT\n' -exec md5sum {} + | sort)
    rm -rf product && make_damage_product product 'Read me first: version 2.'
    pack setup.exe "$product" notes.exe product
    while IFS= read -r name; do
        refused "damaged-$name.exe" "$dir" "This installer is damaged or incomplete, so nothing was installed."
        check "$name: the installed files" "$before" \
            "$(cd "$(unix_path "$dir")" && find . -type f -printf '%p %s %TY-%Tm-%Td %TT\n' -exec md5sum {} + | sort)"
    done < <(damaged_copies setup.exe)
}

# A product larger than a small drive (a 3 MB drive R:): one box that names
# the drive and the space needed and free, before anything is written: no
# completion message, no readme or viewer, no shortcut. Needs root, for the
# small file system.
case_full_disk() {
    local product="E2E Full Disk $tag" mnt="$work/small" drive_link="$WINEPREFIX/dosdevices/r:"
    mkdir -p "$mnt" product || fatal "cannot make $mnt"
    mount -t tmpfs -o size=3m tmpfs "$mnt" 2>/dev/null || { echo "SKIPPED: cannot mount a small file system"; exit 77; }
    # shellcheck disable=SC2064  # the paths as they are now
    trap "rm -f '$drive_link'; umount '$mnt' 2>/dev/null" EXIT
    ln -sfn "$mnt" "$drive_link" || fatal "cannot map drive R:"
    printf 'Read me first.\r\n' >product/readme.txt
    cp "$bin/notes.exe" "$bin/qtour.exe" product/ || fatal "cannot copy the programs"
    # Sorted before notes.exe, so the program is never written.
    head -c 6000000 /dev/urandom >product/big.bin
    pack setup.exe "$product" notes.exe product
    forget "$product"
    drive full "-DPRODUCT=$product" "-DDIR=R:\\$product" <<E2E
$accept_dir_steps
window error #32770 Error
contains error #0xFFFF "There is not enough free space on the drive R:\\ to install into"
click error Button:OK
gone error
nowindow #32770 setup
nofile "\${DESKTOP}\\\${PRODUCT}.lnk"
close main
gone main
exit 0
E2E
    check "the viewer's record" missing "$([ -f "$mnt/$product/qtour-args.txt" ] && echo present || echo missing)"
}

# Names beyond ASCII: files, folder and product name as the publisher
# typed them, packed on Linux by the native packer (when it is built; the
# Windows packer's installer must then be the same bytes) and installed:
# the installer writes them in code page 1252, wine's ANSI code page here,
# and this machine sees them in UTF-8 again: the files, the banner, the
# shortcut's name and fields, the completion message, the viewer's words.
case_non_ascii() {
    local product="Café Notes $tag" dir native=''
    # Wine reads this machine's file names in the locale's character set.
    export LC_ALL=C.UTF-8
    dir="C:\\Keltaro\\$product"
    make_product product
    printf 'un\r\n' >'product/café.txt'
    printf 'deux\r\n' >'product/docs/Ünïcode.txt'
    pack setup.exe "$product" notes.exe --keep-case product
    for native in "$root/build/native/bin/sealbox" "$root/build/native-asan/bin/sealbox" ''; do
        [ -x "$native" ] && break
    done
    if [ -n "$native" ]; then
        mv setup.exe setup-windows.exe
        "$native" pack -o setup.exe --stub "$bin/sfx.exe" --product "$product" --version 2.4 --main-exe notes.exe \
            --tour-project notes.qtp --tour-exe notes.exe --keep-case product >"$work/pack-linux.log" 2>&1 ||
            fatal "sealbox pack failed: $(cat "$work/pack-linux.log")"
        check "installer packed on Linux and on Windows" same \
            "$(cmp -s setup.exe setup-windows.exe && echo same || echo different)"
    fi
    forget "$product"
    cancel_install "$product" "$dir"
    local target
    target=$(unix_path "$dir")
    check_flat product "$target"
    check_shortcut "$product" "$dir\\notes.exe" "$dir" "$dir\\notes.ico"
    check "viewer parameters" "notes.qtp notes.exe $product"$'\r' "$(cat "$target/qtour-args.txt")"
}

# An Authenticode-signed installer: its trailer lies before the
# certificate table, not at the end of the file; it installs as any other.
case_signed() {
    local tool
    for tool in openssl osslsigncode; do
        command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
    done
    local product="E2E Signed $tag" dir
    dir="C:\\Keltaro\\$product"
    make_product product
    pack unsigned.exe "$product" notes.exe product
    openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=E2E Signer" \
        -addext extendedKeyUsage=codeSigning >sign.log 2>&1 || fatal "openssl: $(cat sign.log)"
    osslsigncode sign -certs cert.pem -key key.pem -n "$product" -in unsigned.exe -out setup.exe >>sign.log 2>&1 ||
        fatal "osslsigncode: $(cat sign.log)"
    osslsigncode verify -CAfile cert.pem -in setup.exe >>sign.log 2>&1 || fatal "the signature does not verify"
    cmp -s <(tail -c 4 unsigned.exe) <(tail -c 4 setup.exe) && fatal "signing left the trailer at the end"
    forget "$product"
    cancel_install "$product" "$dir"
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# DLLs planted beside the installer under the names of system DLLs that the
# window, the boxes, COM and the shell load at run time; each is a copy of
# dllplant-marker.dll, which records every load beside itself
# (NAME.dll.loaded) and refuses to stay loaded. Wine prefers its built-in
# DLLs to a file in the program's folder, where Windows takes the folder's
# file for any DLL that is not a known DLL; a "native,builtin" override for
# the installer's name (dllplant-setup.exe, so no other program is touched)
# restores Windows' order for the names wine loads after the program's
# entry. imm32.dll and version.dll wine loads while it starts any program,
# before the program's first instruction, where no program can defend
# itself (with an override the planted version.dll is loaded while wine
# resolves imports, and the program never starts); on Windows imm32.dll is
# a known DLL and version.dll, if at all, is loaded after the defence. They stay
# planted, without an override.
#
# First the installer built without its defence, through whole installs,
# each with the names it loaded in the run before taken away, until it
# loads none: it must load some, or this case could not fail. Then the
# installer as built, with every name planted: a whole install (agree,
# Cancel in the input box, the completion message, the readme and the
# viewer, the desktop shortcut through COM) that loads none of them.
case_planted_dlls() {
    local product="E2E Planted $tag" dir n
    dir="C:\\Keltaro\\$product"
    for n in sfx-unguarded.exe dllplant-marker.dll; do
        [ -f "$bin/$n" ] || fatal "$bin/$n is missing: build the win32 preset first (scripts/build win32)"
    done
    local names="apphelp clbcatq comctl32 cryptbase cscapi dwmapi imm32 linkinfo msimg32 ntmarta ntshrui oleacc
        profapi propsys secur32 srvcli sspicli userenv uxtheme version windowscodecs"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\dllplant-setup.exe\\DllOverrides]\r\n'
        for n in $names; do
            case $n in imm32 | version) ;; *) printf '"%s"="native,builtin"\r\n' "$n" ;; esac
        done
    } >overrides.reg
    SEALBOX_WINE_TIMEOUT=60 "$root/scripts/wine-run" regedit /S "$(win "$work/overrides.reg")" >/dev/null 2>&1 ||
        fatal "cannot set the DLL overrides"
    make_product product
    mkdir planted || fatal "cannot make $work/planted"
    local steps="$agree_steps
click ask Button:Cancel
${finish_steps/window done #32770 setup/window done #32770 dllplant-setup}"

    # plant_and_install NAMES...: the marker under each name beside the
    # installer, a whole install; sets loaded to the names whose marker
    # was loaded.
    plant_and_install() {
        rm -f planted/*.dll planted/*.loaded
        for n in "$@"; do cp "$bin/dllplant-marker.dll" "planted/$n.dll" || fatal "cannot plant $n.dll"; done
        forget "$product"
        drive install "-DPRODUCT=$product" "-DDIR=$dir" "-DSETUP=$(win "$work/planted/dllplant-setup.exe")" \
            <<<"$steps"
        loaded=''
        for n in "$@"; do [ -f "planted/$n.dll.loaded" ] && loaded="$loaded$n "; done
    }

    pack_stub=sfx-unguarded.exe pack planted/dllplant-setup.exe "$product" notes.exe product
    local remaining=$names shown='' loaded
    while :; do
        # shellcheck disable=SC2086  # one name per word
        plant_and_install $remaining
        [ -n "$loaded" ] || break
        shown="$shown$loaded"
        remaining=$(for n in $remaining; do [[ " $loaded " == *" $n "* ]] || echo "$n"; done)
    done
    [ -n "$shown" ] || fatal "the installer without its defence loaded no planted DLL: this case cannot show the defence"
    echo "without its defence the installer loaded the planted: $shown"

    pack planted/dllplant-setup.exe "$product" notes.exe product
    # shellcheck disable=SC2086
    plant_and_install $names
    check "planted DLLs loaded by the installer" '' "$loaded"
    # Which program loaded them.
    [ -z "$loaded" ] || head -v planted/*.loaded | tr -d '\r'
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# --- Updates: a failure over an existing installation changes nothing

# make_version DIR N [BIG_BYTES]: version N of a small product: every file
# differs from one version to the next (the programs carry the version in
# bytes after their image), version 2 adds new.txt, and BIG_BYTES of
# stored noise go first as big.bin when given, so that a run is still
# writing when a test acts. Dates differ by version, odd seconds included.
make_version() {
    local dir=$1 n=$2 big=${3:-0} f
    mkdir -p "$dir" || fatal "cannot make $dir"
    printf 'Read me: version %s.\r\n' "$n" >"$dir/readme.txt"
    for f in notes.exe qtour.exe; do
        { cat "$bin/$f" && printf 'version %s' "$n"; } >"$dir/$f" || fatal "cannot copy $f"
    done
    yes "A line of the guide, version $n, that compresses well." | head -c 70000 >"$dir/guide.txt"
    head -c 40000 /dev/urandom >"$dir/noise.bin"
    [ "$n" -eq 1 ] || printf 'new in version %s\r\n' "$n" >"$dir/new.txt"
    [ "$big" -eq 0 ] || head -c "$big" /dev/urandom >"$dir/big.bin"
    for f in "$dir"/*; do touch -d "2021-0$n-1$n 1$n:2$n:3$n" "$f"; done
}

# state DIR: every file in DIR with its size, date and content, one a line.
state() {
    (cd "$1" 2>/dev/null && find . -type f -printf '%p %s %TY-%Tm-%Td %TT ' -exec md5sum {} \; | sort)
}
link_state() { md5sum <"$desktop/$1.lnk" 2>/dev/null || echo missing; }

# installed_v1 PRODUCT DIR [BIG_BYTES]: version 1 installed into DIR by a
# whole run, then setup.exe holds version 2 (with big.bin of BIG_BYTES);
# sets old_files and old_link to what the update must leave when it fails.
installed_v1() {
    local product=$1 dir=$2 big=${3:-0}
    rm -rf product && make_version product 1
    pack setup.exe "$product" notes.exe product
    forget "$product"
    rm -rf "$(unix_path "$dir")"
    drive install_v1 "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$accept_dir_steps
$finish_steps
E2E
    old_files=$(state "$(unix_path "$dir")")
    old_link=$(link_state "$product")
    [ -n "$old_files" ] && [ "$old_link" != missing ] || fatal "version 1 did not install"
    rm -rf product && make_version product 2 "$big"
    pack setup.exe "$product" notes.exe product
}

# refused_update PRODUCT DIR TEXT: version 2 run into DIR stops with one
# error box holding TEXT; the window stays and is closed, exit 0.
refused_update() {
    drive refused "-DPRODUCT=$1" "-DDIR=$2" "-DTEXT=$3" <<E2E
$accept_dir_steps
$refusal_steps
E2E
}

# unchanged WHAT PRODUCT DIR: the earlier installation as it was, byte for
# byte with its dates, no name of the run left, the shortcut as it was.
unchanged() {
    check "$1: the installed files" "$old_files" "$(state "$(unix_path "$3")")"
    check "$1: the shortcut" "$old_link" "$(link_state "$2")"
}

# nothing_left WHAT PRODUCT DIR: into a new folder, nothing of the run is
# left: no folder, no shortcut.
nothing_left() {
    check "$1: the new folder" missing "$([ -e "$(unix_path "$3")" ] && echo present || echo missing)"
    check "$1: the shortcut" missing "$(link_state "$2")"
}

# A file of the installation held open (the product is running): the box
# names it before anything is written; released, agreeing again installs.
case_update_in_use() {
    local product="E2E In Use $tag" dir
    dir="C:\\Keltaro\\$product"
    installed_v1 "$product" "$dir"
    drive locked "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
lock "\${DIR}\notes.exe"
$accept_dir_steps
window error #32770 Error
contains error #0xFFFF "\\notes.exe"" is in use by "
contains error #0xFFFF ", so it cannot be replaced."
contains error #0xFFFF "The previous installation was left as it was."
$refusal_close
unlock "\${DIR}\notes.exe"
E2E
    unchanged "in use" "$product" "$dir"
    drive released "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
lock "\${DIR}\notes.exe"
$accept_dir_steps
window error #32770 Error
click error Button:OK
gone error
unlock "\${DIR}\notes.exe"
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
settext ask Edit "\${DIR}"
click ask Button:OK
$finish_steps
E2E
    check_flat product "$(unix_path "$dir")"
    check "released: no name of the run left" '' "$(ls "$(unix_path "$dir")" | grep '^~s')"
}

# A program takes a file of the installation while the run writes version
# 2 aside (the user starts the product from its shortcut meanwhile, held
# here at the question whether to stop): the swap cannot replace it, the
# files swapped before it go back, and the one box names the file in use.
# Once it is free, agreeing again installs (and clears what the first run
# could not remove while the file was held).
case_update_taken() {
    local product="E2E Taken $tag" dir
    dir="C:\\Keltaro\\$product"
    installed_v1 "$product" "$dir" 60000000
    drive taken "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$aside_steps
close main
window confirm #32770 Confirm
lock "\${DIR}\notes.exe"
click confirm "Button:&No"
window error #32770 Error
contains error #0xFFFF "\\notes.exe"" is in use by "
contains error #0xFFFF "The previous installation was left as it was."
contains error #0xFFFF "Please close the program that uses it, then agree again."
$refusal_close
unlock "\${DIR}\notes.exe"
E2E
    check "taken: the installed files" "$old_files" "$(state "$(unix_path "$dir")" | grep -v '^\./~s')"
    check "taken: the shortcut" "$old_link" "$(link_state "$product")"
    drive retaken "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$accept_dir_steps
$finish_steps
E2E
    check_flat product "$(unix_path "$dir")"
    check "taken, then free: no name of the run left" '' "$(ls "$(unix_path "$dir")" | grep '^~s')"
}

# A drive too small for version 2 (a 3 MB drive R:): refused before
# anything is written, naming the drive, the space needed and free; over
# the installation and into a new folder. Needs root, for the drive.
case_update_full_disk() {
    local product="E2E Full Update $tag" mnt="$work/small" drive_link="$WINEPREFIX/dosdevices/r:" dir fresh
    mkdir -p "$mnt" || fatal "cannot make $mnt"
    mount -t tmpfs -o size=3m tmpfs "$mnt" 2>/dev/null || { echo "SKIPPED: cannot mount a small file system"; exit 77; }
    # shellcheck disable=SC2064  # the paths as they are now
    trap "rm -f '$drive_link'; umount '$mnt' 2>/dev/null" EXIT
    ln -sfn "$mnt" "$drive_link" || fatal "cannot map drive R:"
    dir="R:\\$product" fresh="R:\\$product fresh"
    # The small drive's files, seen from here.
    unix_path() { local p=${1#R:\\}; printf '%s/%s' "$mnt" "${p//\\//}"; }
    installed_v1 "$product" "$dir" 2500000
    refused_update "$product" "$dir" "There is not enough free space on the drive R:\\"
    unchanged "full disk" "$product" "$dir"
    forget "$product"
    old_link=missing
    refused_update "$product" "$fresh" "Nothing was changed: nothing was installed."
    nothing_left "full disk, new folder" "$product" "$fresh"
}

# A folder that refuses new files (immutable on the Linux side): the run
# has made the shortcut and begun to write when the system says no; all of
# it is undone. Into a new folder whose parent refuses it: the folder
# cannot be made. Needs root and chattr.
case_update_access_denied() {
    local product="E2E Denied $tag" dir parent fresh
    dir="C:\\Keltaro\\$product" parent="$drive_c/Keltaro/E2E Denied Parent $tag"
    fresh="C:\\Keltaro\\E2E Denied Parent $tag\\Sub"
    installed_v1 "$product" "$dir"
    local unix_dir
    unix_dir=$(unix_path "$dir")
    chattr +i "$unix_dir" 2>/dev/null || { echo "SKIPPED: chattr +i is not possible here"; exit 77; }
    # shellcheck disable=SC2064
    trap "chattr -i '$unix_dir' '$parent' 2>/dev/null" EXIT
    refused_update "$product" "$dir" "Nothing could be written into the folder"
    chattr -i "$unix_dir"
    unchanged "access denied" "$product" "$dir"
    forget "$product"
    old_link=missing
    rm -rf "$parent" && mkdir -p "$parent" && chattr +i "$parent" || fatal "cannot make $parent immutable"
    refused_update "$product" "$fresh" "could not be created, so nothing was installed."
    chattr -i "$parent"
    nothing_left "access denied, new folder" "$product" "$fresh"
}

# Ended as soon as it starts writing (killed, as by the task manager): the
# installation stays whole; what was written aside is named as ours; the
# next run removes it and installs.
case_update_killed() {
    local product="E2E Killed $tag" dir
    dir="C:\\Keltaro\\$product"
    installed_v1 "$product" "$dir" 60000000
    drive killed "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$aside_steps
kill
E2E
    local target
    target=$(unix_path "$dir")
    check "killed: the installed files" "$old_files" "$(state "$target" | grep -v '^\./~s[0-9a-z]/')"
    check "killed: what it wrote aside is named as ours" yes \
        "$(ls "$target/~s0" 2>/dev/null | grep -q '^[0-9a-z]*\.new$' && echo yes)"
    drive again "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$accept_dir_steps
$finish_steps
E2E
    check_flat product "$target"
}

# The close box during a long run asks whether to stop; Yes undoes the run
# and the window closes: over the installation, and into a new folder.
case_update_stop() {
    local product="E2E Stop $tag" dir fresh
    dir="C:\\Keltaro\\$product" fresh="C:\\Keltaro\\E2E Stop Fresh $tag\\Sub"
    installed_v1 "$product" "$dir" 60000000
    stop_run() {
        drive stop "-DPRODUCT=$product" "-DDIR=$1" "-DTEXT=$2" <<E2E
$aside_steps
close main
window confirm #32770 Confirm
contains confirm #0xFFFF "Stop the installation?"
click confirm "Button:&Yes"
window error #32770 Error
contains error #0xFFFF "The installation was stopped."
contains error #0xFFFF "\${TEXT}"
click error Button:OK
gone main
exit 0
E2E
    }
    stop_run "$dir" "The previous installation was left as it was."
    unchanged "stopped" "$product" "$dir"
    forget "$product"
    old_link=missing
    rm -rf "$drive_c/Keltaro/E2E Stop Fresh $tag"
    stop_run "$fresh" "Nothing was changed: nothing was installed."
    nothing_left "stopped, new folder" "$product" "$fresh"
    check "stopped, new folder: its parent" missing \
        "$([ -e "$drive_c/Keltaro/E2E Stop Fresh $tag" ] && echo present || echo missing)"
}

# The installer started twice into one folder: while the first run is under
# way (held at the question whether to stop it), the second changes nothing
# and says so, and its window stays; the first then runs to its end, and
# the second, agreed again, installs over it.
case_update_twice() {
    local product="E2E Twice $tag" dir
    dir="C:\\Keltaro\\$product"
    installed_v1 "$product" "$dir" 60000000
    drive twice "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
launch --as first \${SETUP}
window main TForm1 SelfExtractor
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
settext ask Edit "\${DIR}"
click ask Button:OK
match "\${DIR}\~s0\*.new"
close main
window confirm #32770 Confirm
launch --as second \${SETUP}
window second TForm1 SelfExtractor
click second "TSpeedButton:Yes, I agree with this agreement"
window ask2 #32770 "Extract Directory"
settext ask2 Edit "\${DIR}"
click ask2 Button:OK
window error #32770 Error
contains error #0xFFFF "Another installation into ""\${DIR}"" is under way, so this one changed nothing."
click error Button:OK
gone error
nowindow #32770 setup
use first
click confirm "Button:&No"
$finish_steps
use second
click second "TSpeedButton:Yes, I agree with this agreement"
window ask3 #32770 "Extract Directory"
settext ask3 Edit "\${DIR}"
click ask3 Button:OK
$finish_steps
E2E
    check_flat product "$(unix_path "$dir")"
    check "twice: no name of a run left" '' "$(ls "$(unix_path "$dir")" | grep '^~s')"
}

# --- Products in one code page, installed on Windows running another

# The system code page under wine follows LC_CTYPE (en_US 1252, ru_RU 1251,
# ja_JP 932); the user interface stays English (LC_MESSAGES),
# so wine's own windows keep their captions. The locales are made once, in
# the build folder, from the C library's sources (package locales).
use_locale() {  # NAME, e.g. ru_RU
    local dir="$root/build/wine/locales" tmp name
    for name in "$1" en_US; do
        [ -d "$dir/$name.UTF-8" ] && continue
        mkdir -p "$dir" && tmp=$(mktemp -d "$dir/.new.XXXXXX") || fatal "cannot make $dir"
        localedef -i "$name" -f UTF-8 "$tmp/$name.UTF-8" >/dev/null 2>&1
        [ -f "$tmp/$name.UTF-8/LC_CTYPE" ] || fatal "localedef cannot make $name.UTF-8 (package locales)"
        mv -T "$tmp/$name.UTF-8" "$dir/$name.UTF-8" 2>/dev/null
        rm -rf "$tmp"
    done
    export LOCPATH="$dir" LC_CTYPE="$1.UTF-8" LC_MESSAGES=en_US.UTF-8 LANG=en_US.UTF-8
    unset LC_ALL
}

# code_page_product CODEPAGE: the product of that code page: PRODUCT_NAME,
# LICENCE_LINE and the folder "product" with names only that code page
# holds (in 932, 表 and ソ end in the backslash byte).
code_page_product() {
    rm -rf product
    make_product product
    local names
    case $1 in
        1252) product_name="Café Léger Þórð" licence_line="Prix : 49 €, «naïve» façon"
              names=("café.txt" "naïve übung.txt" "crème brûlée.txt") ;;
        1251) product_name="Заметки Про" licence_line="Цена: 490 руб. № 5, «Ёлка»"
              names=("справка.txt" "Файл Ёлка.txt") ;;
        1250) product_name="Žluťoučký kůň" licence_line="Cena: 49 Kč, Łódź a Győr"
              names=("příliš.txt" "Łódź.txt") ;;
        1253) product_name="Σημειώσεις Πρό" licence_line="Τιμή: 49 €, «οδηγός»"
              names=("οδηγός.txt" "Ώρα.txt") ;;
        1254) product_name="Notlar Çağ" licence_line="Fiyat: 49 TL, ğüşıöç İŞ"
              names=("yardım.txt" "İçerik.txt") ;;
        1257) product_name="Piezīmes Ųž" licence_line="Kaina: 49 €, ąčęėįšųūž"
              names=("palīgs.txt" "Žinynas.txt") ;;
        932) product_name="メモ帳プロ" licence_line="価格：４９円、表示とソフト"
             names=("表示.txt" "ソフト.txt" "日本語の説明.txt") ;;
        936) product_name="笔记专业版" licence_line="价格：49元，说明"
             names=("帮助.txt" "说明.txt") ;;
        949) product_name="메모 프로" licence_line="가격: 49원, 도움말"
             names=("도움말.txt" "설명서.txt") ;;
        # 許, 功 and 蓋 end in the backslash byte in 950.
        950) product_name="筆記專業版" licence_line="價格：49元，許功蓋"
             names=("說明.txt" "許功蓋.txt") ;;
    esac
    local n
    for n in "${names[@]}"; do printf '%s\r\n' "$n" >"product/docs/$n"; done
    touch -d '2021-05-06 07:08:10' product/docs/*
    printf 'TERMS\r\n%s\r\n' "$licence_line" >licence.txt
}

# The end of a run in any language: the completion box's button, exit 0,
# the readme in notepad (whose caption is wine's own), the viewer's start.
any_locale_finish='click done Button:OK
exit 0
window readme Notepad * --spawned
close readme
gone readme
file "${DIR}\qtour-args.txt"'

# install_as PRODUCT DIR LICENCE_LINE [DRIVE_NAME]: the whole run as a user
# who keeps the default folder DIR, in the current locale: the banner, the
# licence, the proposed folder and the completion message read back as
# written; then the files, the shortcut and the viewer's start.
install_as() {
    drive "${4:-install}" "-DPRODUCT=$1" "-DDIR=$2" "-DLINE=$3" <<E2E
launch \${SETUP}
window main TForm1 SelfExtractor
expect main @275,20 "\${PRODUCT} v2.4"
contains main TMemo "\${LINE}"
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
expect ask Edit "\${DIR}"
click ask Button:Cancel
window done #32770 setup
expect done #0xFFFF "Extraction was completed. You can click on the \${PRODUCT} icon on the desktop to execute it"
$any_locale_finish
E2E
}

# check_code_page_install PRODUCT DIR [SYSTEM_CODEPAGE]: the files with their
# names and dates, and the shortcut by its name, with its texts (lnkinfo
# reads the link's UTF-16 strings). Wine stores the target's path in the
# system code page only, where it may not fit: it is read back (in that
# code page) when the product's names are in it, SYSTEM_CODEPAGE given.
check_code_page_install() {
    local target
    target=$(unix_path "$2")
    check_flat product "$target"
    local lnk="$desktop/$1.lnk"
    [ -f "$lnk" ] || { check "shortcut $1.lnk" present missing; return; }
    check "shortcut description" "$1" "$(lnk_field "$lnk" Description)"
    check "shortcut working directory" "$2" "$(lnk_field "$lnk" 'Working directory')"
    check "shortcut icon location" "$2\\notes.ico" "$(lnk_field "$lnk" 'Icon location')"
    [ -n "${3:-}" ] && check "shortcut target" "$2\\notes.exe" \
        "$(lnkinfo -c "windows-$3" "$lnk" | sed -n "s/^[[:space:]]*Local path[[:space:]]*: //p" | head -n 1)"
    check "viewer parameters" "notes.qtp notes.exe $1"$'\r' "$(cat "$target/qtour-args.txt")"
}

# On one system (the case's name ends in its code page), products of every
# code page the packer writes, each packed with --codepage, each installed
# with every name, text and the shortcut as the publisher wrote them.
code_pages_on() {
    local system=$1 locale=$2 codepage product dir
    for codepage in 1252 1250 1251 1253 1254 1257 932 936 949 950; do
        code_page_product "$codepage"
        product="$product_name $system $tag"
        dir="C:\\Keltaro\\$product"
        ( export LC_ALL=C.UTF-8
          pack setup.exe "$product" notes.exe --codepage "$codepage" --keep-case \
              --licence "$(win "$work/licence.txt")" product ) || exit 1
        forget "$product"
        ( use_locale "$locale"; install_as "$product" "$dir" "$licence_line" "install-$codepage" ) || exit 1
        check_code_page_install "$product" "$dir" "$([ "$codepage" == "$system" ] && echo "$system")"
        forget "$product"
    done
}
case_code_pages_1252() { code_pages_on 1252 en_US; }
case_code_pages_1251() { code_pages_on 1251 ru_RU; }
case_code_pages_932() { code_pages_on 932 ja_JP; }

# An installer from a packer that recorded no code page is read in the
# system's, as before: a 1251 product on a 1251 system. The record is cut
# out with the integrity record that vouches for it (an older packer wrote
# neither); the padding and the trailer are written again.
case_code_page_unrecorded() {
    local product dir start cut
    code_page_product 1251
    product="$product_name $tag" dir="C:\\Keltaro\\$product_name $tag"
    ( export LC_ALL=C.UTF-8
      pack recorded.exe "$product" notes.exe --codepage 1251 --keep-case --licence "$(win "$work/licence.txt")" product ) ||
        exit 1
    start=$(tail -c 4 recorded.exe | od -An -tu4 | tr -d ' ')
    cut=$(LC_ALL=C grep -obUaF 'SBXCPAGE' recorded.exe | tail -n 1 | cut -d: -f1)
    [ -n "$cut" ] || fatal "no code-page record in the installer"
    head -c "$cut" recorded.exe >setup.exe
    close_installer setup.exe "$start"
    forget "$product"
    ( use_locale ru_RU; install_as "$product" "$dir" "$licence_line" ) || exit 1
    check_code_page_install "$product" "$dir"
    forget "$product"
}

# The desktop folder as the registry names it: "Shell Folders", which the
# installer reads, and "User Shell Folders", from which wine's shell
# writes the first again whenever it looks.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
user_shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
desktop_value() {  # KEY
    LC_ALL=C.UTF-8 wine reg query "$1" /v Desktop 2>/dev/null | tr -d '\r' |
        sed -n 's/^[[:space:]]*Desktop[[:space:]]*REG_[A-Z_]*[[:space:]]*//p'
}
set_desktop() {  # KEY TYPE VALUE
    LC_ALL=C.UTF-8 wine reg add "$1" /v Desktop /t "$2" /d "$3" /f >/dev/null 2>&1
}

# The user's own texts outside the system code page (1252 here): a folder
# typed in Cyrillic, and a desktop folder whose name is Greek (set in the
# registry for this case alone, and set back however the case ends).
case_foreign_folders() {
    local product dir old_shell old_user desk desk_win restore
    code_page_product 1252
    product="$product_name Folders $tag" dir="C:\\Keltaro\\Установка $tag\\Программа"
    ( export LC_ALL=C.UTF-8
      pack setup.exe "$product" notes.exe --keep-case --licence "$(win "$work/licence.txt")" product ) || exit 1
    forget "$product"
    rm -rf "$drive_c/Keltaro/Установка $tag"
    desk="$(dirname "$desktop")/Επιφάνεια εργασίας $tag"
    desk_win="C:\\${desk#"$drive_c/"}" && desk_win=${desk_win//\//\\}
    mkdir -p "$desk"
    old_shell=$(desktop_value "$shell_folders") old_user=$(desktop_value "$user_shell_folders")
    [ -n "$old_shell" ] && [ -n "$old_user" ] || fatal "cannot read the desktop folder from the registry"
    printf -v restore 'set_desktop "$shell_folders" REG_SZ %q; set_desktop "$user_shell_folders" REG_EXPAND_SZ %q' \
        "$old_shell" "$old_user"
    trap "$restore" EXIT
    trap 'exit 1' INT TERM
    set_desktop "$user_shell_folders" REG_EXPAND_SZ "$desk_win" && set_desktop "$shell_folders" REG_SZ "$desk_win" ||
        fatal "cannot set the desktop folder"
    ( use_locale en_US
      drive install "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$accept_dir_steps
window done #32770 setup
$any_locale_finish
E2E
    ) || exit 1
    check_flat product "$(unix_path "$dir")"
    desktop=$desk
    check_code_page_install "$product" "$dir"
    rm -rf "$desk" "$drive_c/Keltaro/Установка $tag"
}

declare -F "case_$case_name" >/dev/null || fatal "no case $case_name"
"case_$case_name"
echo "$case_name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
