#!/usr/bin/env bash
# regsvr32 /u removes every key that registering wrote, and succeeds. The classes and interfaces
# are looked for in this platform's view of the registry; with the other platform's library not
# registered, nothing of the type library may be left either.
set -u
run() { "$WINE_RUN" "$@"; }
typelib='HKCR\TypeLib\{DCF3438C-DCA3-4307-9768-29033A1CBECE}'
keys=(
  'HKCR\CLSID\{54E71CDF-DA92-431C-BE42-5C7C0825269B}'
  'HKCR\CLSID\{1CF64200-1701-4DD8-8740-B624B24701EA}'
  'HKCR\TarquelErrorLibrary.Error'
  'HKCR\TarquelErrorLibrary.EventLogging'
  "$typelib\\1.0\\0\\$TARQUEL_PLATFORM"
  'HKCR\CLSID\{440FA9EC-0571-4580-9300-612F2437AB28}'
  'HKCR\TarquelErrorLibrary.VariableDump'
  'HKCR\Interface\{0A11B940-D243-4049-95BB-384F6935346F}'
  'HKCR\Interface\{81705843-8481-48CE-96B4-DDDCA746850D}'
  'HKCR\Interface\{E8E9A327-10F1-4992-A484-4D2B464B347A}'
)
other=win64
[ "$TARQUEL_PLATFORM" = win64 ] && other=win32
run reg query "$typelib\\1.0\\0\\$other" >/dev/null 2>&1 || keys+=("$typelib")
status=0
for key in "${keys[@]}"; do
  run reg query "$key" "$TARQUEL_REGISTRY_VIEW" >/dev/null 2>&1 ||
    { echo "missing before unregistering: $key"; status=1; }
done
run "$REGSVR32" /s /u "$TARQUEL_DLL" || { echo "regsvr32 /u failed"; status=1; }
for key in "${keys[@]}"; do
  if run reg query "$key" "$TARQUEL_REGISTRY_VIEW" >/dev/null 2>&1; then echo "left behind: $key"; status=1; fi
done
# Unregistering twice is no error either.
run "$REGSVR32" /s /u "$TARQUEL_DLL" || { echo "second regsvr32 /u failed"; status=1; }
exit $status
