#!/usr/bin/env bash
# Both libraries side by side in the one 64-bit prefix, each registered with its own platform's
# regsvr32: the 32-bit and the 64-bit cscript each create their own library's object and handle an
# error; unregistering either leaves the other working. Ends with the 64-bit library registered
# alone, as it found the prefix.
# Arguments: the 32-bit library, the host script (a Windows path).
set -u
dll32="$1"
script="$2"
dll64="$TARQUEL_DLL"
system32='C:\windows\system32'
syswow64='C:\windows\syswow64'
typelib='HKCR\TypeLib\{DCF3438C-DCA3-4307-9768-29033A1CBECE}\1.0\0'
interface='HKCR\Interface\{81705843-8481-48CE-96B4-DDDCA746850D}'
server='HKCR\CLSID\{54E71CDF-DA92-431C-BE42-5C7C0825269B}\InprocServer32'
handled='created, handled: SideBySide_1.0.0_modMain_Start_7_11 Cancel'
unknown='cannot create: 429'
status=0
run() { "$WINE_RUN" "$@" </dev/null 2>/dev/null; }
run32() { TARQUEL_PLATFORM=win32 run "$@"; }
run64() { TARQUEL_PLATFORM=win64 run "$@"; }
host_of() { if [ "$1" = "$system32" ]; then echo win64; else echo win32; fi; }
fail() { echo "$*"; status=1; }
windows_path() { echo "Z:$1" | tr / '\\'; }

# What the host of `folder` prints when it runs the script.
expect_host() {
  local what="$1" folder="$2" expected="$3" got
  got="$(TARQUEL_PLATFORM="$(host_of "$folder")" run "$folder\\cscript.exe" //nologo "$script" |
         tr -d '\r')"
  [ "$got" = "$expected" ] || fail "$what: expected '$expected', got '$got'"
}
# The class in one registry view names `dll`.
expect_server() {
  local view="$1" dll="$2"
  run reg query "$server" /ve "$view" | grep -qiF "$(windows_path "$dll")" ||
    fail "the class in view $view does not name $dll"
}
expect_key() { run reg query "$@" >/dev/null || fail "missing: $*"; }
expect_no_key() { if run reg query "$@" >/dev/null; then fail "left behind: $*"; fi; }

[ -f "$dll32" ] || { echo "the 32-bit library is not built: $dll32"; exit 1; }
run32 "$syswow64\\regsvr32.exe" /s "$dll32" || fail "32-bit regsvr32 failed"
expect_key "$typelib\\win32"
expect_key "$typelib\\win64"
expect_server /reg:32 "$dll32"
expect_server /reg:64 "$dll64"
expect_host "both registered, 32-bit host" "$syswow64" "$handled"
expect_host "both registered, 64-bit host" "$system32" "$handled"

run64 "$system32\\regsvr32.exe" /s /u "$dll64" || fail "64-bit regsvr32 /u failed"
expect_no_key "$typelib\\win64"
expect_key "$typelib\\win32"
expect_key "$interface" /reg:32
expect_host "64-bit library unregistered, 32-bit host" "$syswow64" "$handled"
expect_host "64-bit library unregistered, 64-bit host" "$system32" "$unknown"

run64 "$system32\\regsvr32.exe" /s "$dll64" || fail "64-bit regsvr32 failed"
run32 "$syswow64\\regsvr32.exe" /s /u "$dll32" || fail "32-bit regsvr32 /u failed"
expect_no_key "$typelib\\win32"
expect_key "$typelib\\win64"
expect_key "$interface" /reg:64
expect_host "32-bit library unregistered, 64-bit host" "$system32" "$handled"
expect_host "32-bit library unregistered, 32-bit host" "$syswow64" "$unknown"
for view in /reg:32 /reg:64; do
  run reg delete 'HKLM\Software\Tarquel\ErrorHandling\SideBySide' /f "$view" >/dev/null
done
[ "$status" -eq 0 ] && echo "side-by-side checks passed"
exit $status
