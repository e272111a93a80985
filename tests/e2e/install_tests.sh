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
# files in folders, two of them with the same name (the later entry wins
# when everything lands in one folder). Each file has a date of its own,
# odd seconds included. Files: the folder's name, then the main program's
# name (default notes.exe).
make_product() {
    local dir=$1 main=${2:-notes.exe}
    mkdir -p "$dir/docs" "$dir/data/deep" || fatal "cannot make $dir"
    printf 'Read me first.\r\n' >"$dir/readme.txt"
    cp "$bin/notes.exe" "$dir/$main" && cp "$bin/qtour.exe" "$dir/qtour.exe" || fatal "cannot copy the programs"
    printf 'The guide.\r\n' >"$dir/docs/guide.txt"
    printf 'from data\r\n' >"$dir/data/same.txt"
    printf 'from docs\r\n' >"$dir/docs/same.txt"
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
# folder holds nothing else but the viewer's records. same.txt is the one
# from docs/, the later of the two entries.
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
    check "same.txt (the later entry wins)" 'from docs' "$(tr -d '\r' <"$dst/same.txt")"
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
    make_product product
    pack setup.exe "$product" notes.exe product
    forget "$product"
    cancel_install "$product" "$dir"
    # The restore gave ExtractDir its trailing backslash: a doubled one
    # before the viewer's name.
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# A typed folder whose parents do not exist yet. Clicks on both buttons and
# the close box while the files are being written change nothing: the
# restore runs to its end and the run ends as usual.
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
$agree_steps
settext ask Edit "\${DIR}"
click ask Button:OK
click main "TSpeedButton:Yes, I agree with this agreement"
close main
click main "TSpeedButton:No, I disagree with this agreement"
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
$agree_steps
settext ask Edit "\${DIR}"
click ask Button:OK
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
file "${DESKTOP}\${PRODUCT}.lnk"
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
    # The link object resolves "\notes" against the installer's current drive:
    # Z:, where the test's folder lies.
    check_shortcut "$product" 'Z:\notes' '' '\.ico'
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
    # UTF-8 in the file; code page 1252 (this prefix's too) in the window.
    printf '\xEF\xBB\xBFOUR OWN TERMS\r\n\r\nIt'"'"'s "ours",\ttabbed (and bracketed) + joined, caf\xC3\xA9.\r\n%s\r\n' \
        "$long" >licence.txt
    pack setup.exe "$product" notes.exe --licence "$(win "$work/licence.txt")" product
    forget "$product"
    drive licence "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
launch \${SETUP}
window main TForm1 SelfExtractor
expect main @275,20 "\${PRODUCT} v2.4"
contains main TMemo "OUR OWN TERMS"
contains main TMemo "It's ""ours"",	tabbed (and bracketed) + joined, caf$(printf '\xE9')."
contains main TMemo "$long"
textstats main TMemo 4 1 ${#long}
click main "TSpeedButton:Yes, I agree with this agreement"
window ask #32770 "Extract Directory"
click ask Button:Cancel
$finish_steps
E2E
    check_install "$product" "$dir" "$dir\\notes.exe" "$dir\\\\qtour.exe"
}

# A compressed block broken after packing: the component's "Compression
# error" box, the restore stops after that entry, and the run still shows
# the completion message and starts the readme and the viewer, which were
# restored before it.
case_corrupt_archive() {
    local product="E2E Corrupt $tag" dir
    dir="C:\\Keltaro\\$product"
    make_product product
    yes 'broken' | head -c 30000 >broken.txt
    printf 'never restored\r\n' >after.txt
    pack setup.exe "$product" notes.exe product/readme.txt product/qtour.exe product/notes.exe broken.txt after.txt
    damage_first_block setup.exe 'c:\broken.txt'
    forget "$product"
    drive corrupt "-DPRODUCT=$product" "-DDIR=$dir" <<E2E
$agree_steps
click ask Button:OK
window error #32770 Error
expect error #0xFFFF "Compression error"
click error Button:OK
$finish_steps
E2E
    local target f
    target=$(unix_path "$dir")
    for f in readme.txt qtour.exe notes.exe; do
        cmp -s "product/$f" "$target/$f" || check "$f restored" same different
    done
    check "entry after the broken one" absent "$([ -e "$target/after.txt" ] && echo present || echo absent)"
    check_viewer "$target" "$product" "$dir\\\\qtour.exe"
}

# No archive behind the trailer (the stub as built, its trailer pointing at
# its own start): the restore fails before its first entry, which the
# component does not report; the run still shows the completion message,
# the launches of the missing readme and viewer fail silently, and the
# program ends with exit code 0. The folder is made, empty.
case_no_archive() {
    local product="E2E No Archive $tag"
    [ -f "$bin/e2e-stub.exe" ] || fatal "$bin/e2e-stub.exe is missing"
    forget "$product"
    drive noarchive "-DPRODUCT=$product" "-DSTUB=$(win "$bin/e2e-stub.exe")" "-DSFX=$(win "$bin/sfx.exe")" <<E2E
run \${STUB} \${SFX} \${SETUP} --name "\${PRODUCT}" --version 2.4 --exe notes.exe --trailer 0
$agree_steps
click ask Button:Cancel
window done #32770 setup
expect done #0xFFFF "Extraction was completed. You can click on the \${PRODUCT} icon on the desktop to execute it"
click done Button:OK
exit 0
E2E
    local target
    target=$(unix_path "C:\\Keltaro\\$product")
    check "the folder, made and empty" '' "$(find "$target" -mindepth 1 2>&1)"
    check "the shortcut" present "$([ -f "$desktop/$product.lnk" ] && echo present || echo missing)"
}

# damage_first_block FILE NAME: breaks the zlib header of the first block
# of the entry NAME (stored once, in the clear, in FILE's entry header:
# NameLength, name, Stamp, Signature "EC2\0", BlockLength, data).
damage_first_block() {
    local offsets at
    offsets=$(grep -obUaF -- "$2" "$1" | cut -d: -f1)
    [ "$(wc -w <<<"$offsets")" -eq 1 ] || fatal "$2 is not stored exactly once in $1"
    at=$((offsets + ${#2} + 4))
    [ "$(od -An -c -j "$at" -N3 "$1" | tr -d ' ')" == EC2 ] || fatal "no block list signature after $2"
    at=$((at + 8))
    [ "$(od -An -tx1 -j "$at" -N1 "$1" | tr -d ' ')" == 78 ] || fatal "the first block of $2 is not compressed"
    printf '\000' | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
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

declare -F "case_$case_name" >/dev/null || fatal "no case $case_name"
"case_$case_name"
echo "$case_name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
