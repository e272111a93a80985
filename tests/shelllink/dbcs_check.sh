#!/usr/bin/env bash
# Runs the JoinPath tests under the double-byte system code page 932
# (Japanese locale). Wine takes a process's code page from its locale, but a
# process started with another locale also rewrites the prefix's locale
# settings while it runs; so this runs in a wine prefix of its own
# (build/wine/prefix-cp932, made once, about 20 s), never in the shared one
# where other tests run at the same time.
#   dbcs_check.sh SHELLLINK_TESTS_EXE
set -u
exe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX_OVERRIDE="$root/build/wine/prefix-cp932"
. "$root/scripts/wine-env"
sealbox_display || exit 1
sealbox_prefix
# This prefix's server, detached from the test runner's output pipes; it
# ends by itself 10 s after its last program and is ended here at once.
wineserver -p10 >/dev/null 2>&1 </dev/null
trap 'timeout 30 wineserver -k >/dev/null 2>&1' EXIT
# A wrong code page fails the test instead of skipping it.
LC_ALL=ja_JP.UTF-8 SEALBOX_EXPECT_ACP=932 sealbox_wine_test timeout -k 5 300 wine "$exe" --gtest_filter='JoinPath.*' --gtest_brief=1
