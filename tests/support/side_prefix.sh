# Sourced by the tests that run Wine programs under a server of their own: makes the prefix
# `$1` beside the tests' one ($TARQUEL_WINEPREFIX), with a copy of its registry and the same drive
# C: (copying the whole prefix would take hundreds of megabytes), and ends its server and removes
# it when the script exits.
make_side_prefix() {
  side_prefix="$1"
  rm -rf "$side_prefix"
  mkdir -p "$side_prefix/dosdevices"
  cp -a "$TARQUEL_WINEPREFIX"/*.reg "$TARQUEL_WINEPREFIX/.update-timestamp" "$side_prefix/"
  ln -s "$TARQUEL_WINEPREFIX/drive_c" "$side_prefix/drive_c"
  ln -s ../drive_c "$side_prefix/dosdevices/c:"
  ln -s / "$side_prefix/dosdevices/z:"
  trap 'WINEPREFIX="$side_prefix" wineserver -k 2>/dev/null || true; rm -rf "$side_prefix"' EXIT
}
