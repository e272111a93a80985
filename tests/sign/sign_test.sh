#!/usr/bin/env bash
# Signed installers: a product packed with the real stub, signed with a
# fresh self-signed code-signing certificate, verified, then read back by
# the packer's list, test and extract; a payload byte changed after signing
# breaks the signature; an installer whose length was not a multiple of 8
# (so the signer pads it) still finds its archive.
#
#   sign_test.sh SEALBOX SFX.EXE WORK
#
# WORK is emptied first and keeps what the run made, for other tests to use:
#   WORK/product/           the packed files (notes.exe and qtour.exe from
#                           beside SFX.EXE when they are there)
#   WORK/setup.exe          the installer as packed
#   WORK/setup-signed.exe   the same installer, signed
#   WORK/cert.pem, key.pem  the certificate (its own CA) and its key
# Exit codes: 0 passed, 1 failed, 77 skipped (openssl or osslsigncode missing).
set -uo pipefail
export LC_ALL=C

if [ $# -ne 3 ]; then
  echo "usage: $0 SEALBOX SFX.EXE WORK" >&2
  exit 1
fi
sealbox=$(realpath "$1")
stub=$(realpath -m "$2")
work=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in openssl osslsigncode; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
[ -x "$sealbox" ] || fail "the packer $sealbox is not built"
[ -f "$stub" ] || fail "the installer stub $stub is missing: build the Windows preset first (scripts/build win32)"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || fail "cannot make $work"

size() { stat -c %s "$1"; }
# The little-endian 32-bit value at byte offset $2 of file $1.
le32() {
  local b
  read -r -a b < <(od -An -tu1 -j "$2" -N4 "$1")
  [ ${#b[@]} -eq 4 ] || fail "$1 has no 4 bytes at $2"
  echo $((b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24))
}
le16() {
  local b
  read -r -a b < <(od -An -tu1 -j "$2" -N2 "$1")
  echo $((b[0] | b[1] << 8))
}
# The file offset of the PE32 security directory entry of $1.
security_entry() {
  local pe
  pe=$(le32 "$1" 60)
  [ "$(le16 "$1" $((pe + 24)))" -eq $((0x10B)) ] || fail "$1 is no PE32 image"
  echo $((pe + 24 + 128))
}
sign() {
  rm -f "$2"
  osslsigncode sign -certs cert.pem -key key.pem -n "Signed Sample" -in "$1" -out "$2" >"$2.log" 2>&1 ||
    fail "osslsigncode could not sign $1: $(cat "$2.log")"
}
verify() {
  osslsigncode verify -CAfile cert.pem -in "$1" >"$1.verify" 2>&1
}
# Checks that signing $1 into $2 appended the table at $3 and changed
# nothing before it but the PE checksum and the security directory entry.
check_signed_layout() {
  local entry pe diffs
  entry=$(security_entry "$2")
  pe=$(le32 "$2" 60)
  [ "$(le32 "$2" "$entry")" -eq "$3" ] || fail "$2: the certificate table starts at $(le32 "$2" "$entry"), not $3"
  [ $(($3 + $(le32 "$2" $((entry + 4))))) -eq "$(size "$2")" ] || fail "$2: the certificate table does not end the file"
  # cmp -l counts from 1; the checksum is 4 bytes at pe+88.
  diffs=$(cmp -l "$1" <(head -c "$(size "$1")" "$2") | awk -v c=$((pe + 88)) -v e="$entry" \
    '{ o = $1 - 1; if (!((o >= c && o < c + 4) || (o >= e && o < e + 8))) n++ } END { print n + 0 }')
  [ "$diffs" -eq 0 ] || fail "$2: signing changed $diffs bytes of $1 besides the checksum and the directory"
  [ "$(cmp -n $(($3 - $(size "$1"))) <(tail -c +$(($(size "$1") + 1)) "$2") /dev/zero 2>&1)" = "" ] ||
    fail "$2: the signer's padding is not zeros"
}

# A fresh key and a self-signed code-signing certificate, valid two days.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Sealbox Test Publisher" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" >openssl.log 2>&1 || fail "openssl: $(cat openssl.log)"

# The product: text that compresses, noise that is stored, an empty file.
mkdir -p product/docs
printf 'Signed Sample\r\nThis installer was signed after packing.\r\n' >product/readme.txt
for i in $(seq 1 800); do printf 'Chapter %d of the guide.\r\n' "$i"; done >product/docs/guide.txt
# No line feeds: the tamper check below finds the noise with grep, which
# cannot match across a line end.
head -c 60000 /dev/urandom | tr -d '\n' | head -c 40000 >product/docs/noise.bin
: >product/docs/empty.dat
for exe in notes.exe qtour.exe; do
  [ -f "$(dirname "$stub")/$exe" ] && cp "$(dirname "$stub")/$exe" product/
done

"$sealbox" pack -o setup.exe --stub "$stub" --product "Signed Sample" --version 1.0 --main-exe notes.exe \
  --tour-project sample.qtp --tour-exe notes.exe product >pack.log 2>&1 || fail "sealbox pack: $(cat pack.log)"
unsigned_size=$(size setup.exe)
[ $((unsigned_size % 8)) -eq 0 ] || fail "setup.exe is $unsigned_size bytes long, not a multiple of 8"
"$sealbox" list setup.exe >list.txt 2>&1 || fail "sealbox list setup.exe: $(cat list.txt)"

# Signed: no padding, the table right behind the trailer, a good signature.
sign setup.exe setup-signed.exe
check_signed_layout setup.exe setup-signed.exe "$unsigned_size"
verify setup-signed.exe || fail "osslsigncode verify setup-signed.exe: $(cat setup-signed.exe.verify)"

# The packer reads the signed installer as it read the unsigned one.
"$sealbox" list setup-signed.exe >list-signed.txt 2>&1 || fail "sealbox list setup-signed.exe: $(cat list-signed.txt)"
cmp -s list.txt list-signed.txt || fail "the signed installer lists differently: $(diff list.txt list-signed.txt)"
"$sealbox" test setup-signed.exe >test.log 2>&1 || fail "sealbox test setup-signed.exe: $(cat test.log)"
"$sealbox" extract setup-signed.exe --installer -d "$PWD/extracted" >extract.log 2>&1 ||
  fail "sealbox extract setup-signed.exe: $(cat extract.log)"
while IFS= read -r f; do
  cmp -s "$f" "extracted/$(basename "$f")" || fail "extracted $(basename "$f") differs from $f"
done < <(find product -type f)

# A payload byte changed after signing: it lies in a stored block, which
# carries no check of its own; the integrity record's checksum and the
# signature both tell.
pattern=$(head -c 24 product/docs/noise.bin | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')
at=$(LC_ALL=C grep -obUaP "$pattern" setup-signed.exe | head -n1 | cut -d: -f1)
[ -n "$at" ] || fail "the noise file's bytes are not stored as they are in setup-signed.exe"
cp setup-signed.exe tampered.exe
byte=$(od -An -tu1 -j $((at + 10)) -N1 tampered.exe | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 0x5A)))" | dd of=tampered.exe bs=1 seek=$((at + 10)) conv=notrunc status=none
cmp -s setup-signed.exe tampered.exe && fail "the byte was not changed"
"$sealbox" list tampered.exe >tampered.log 2>&1 && fail "sealbox list accepts an installer changed after signing"
grep -q "checksum does not match" tampered.log || fail "sealbox list tampered.exe: $(cat tampered.log)"
verify tampered.exe && fail "osslsigncode verify accepts an installer changed after signing"

# Installers whose length is not a multiple of 8 (packed by a packer that
# did not align them; the bytes before the trailer are never read): the
# signer pads them with 1-7 zeros, and the trailer is still found.
for extra in 1 2 3 4 5 6 7; do
  { head -c $((unsigned_size - 4)) setup.exe; head -c "$extra" /dev/zero; tail -c 4 setup.exe; } >unaligned.exe
  sign unaligned.exe unaligned-signed.exe
  check_signed_layout unaligned.exe unaligned-signed.exe $((unsigned_size + 8))
  verify unaligned-signed.exe || fail "osslsigncode verify unaligned-signed.exe: $(cat unaligned-signed.exe.verify)"
  "$sealbox" list unaligned-signed.exe >list-unaligned.txt 2>&1 ||
    fail "sealbox list, $extra bytes unaligned: $(cat list-unaligned.txt)"
  cmp -s list.txt list-unaligned.txt || fail "$extra bytes unaligned: lists differently"
done
rm -f unaligned*.exe* list-unaligned.txt

echo "PASSED: $(grep -c . list.txt) lines listed from $work/setup-signed.exe"
