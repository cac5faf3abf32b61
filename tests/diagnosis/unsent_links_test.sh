#!/usr/bin/env bash
# Symbolic links in the user's folder of kept requests, which a Windows program cannot make:
# planted here, on the Unix side of the prefix, each named as the folder's files are (a kept
# request, an abandoned claim, an abandoned write, anything else) and pointing out of the folder
# into a folder of files that must survive; then the test program's UnsentLinks tests run, which
# fill those files and check them, and the links go again.
#   unsent_links_test.sh WINE_RUN TEST_PROGRAM
set -euo pipefail
wine_run="$1"
program="$2"
appdata="$("$wine_run" cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')"
folder="$("$wine_run" winepath -u "$appdata\\Tarquel\\Unsent Reports" </dev/null 2>/dev/null |
  tr -d '\r')"
outside="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-outside.XXXXXX")"
stem=u01DB000000000000-0000BEEF
links=("$stem-00000001.unsent:kept" "$stem-00000002.unsent:garbage"
       "$stem-00000003.unsent.0000000000000001-0000BEEF.claim:claim"
       "$stem-00000004.writing:writing" "notes.txt:notes")
cleanup() {
  for link in "${links[@]}"; do rm -f "$folder/${link%%:*}"; done
  rm -rf "$outside"
}
trap cleanup EXIT
mkdir -p "$folder"
# What earlier tests kept (the silent site's requests) goes first: the test counts the folder.
find "$folder" -maxdepth 1 -type f -delete
# Wine lists no link whose file is missing: each file is there from the start.
for link in "${links[@]}"; do
  touch "$outside/${link##*:}"
  ln -s "$outside/${link##*:}" "$folder/${link%%:*}"
done
export TARQUEL_UNSENT_LINK_TARGETS="Z:${outside//\//\\}"
"$wine_run" "$program" --gtest_filter='UnsentLinks.*'
for link in "${links[@]}"; do
  [ -L "$folder/${link%%:*}" ] || { echo "FAILED: the link ${link%%:*} is gone" >&2; exit 1; }
done
