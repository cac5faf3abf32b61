#!/usr/bin/env bash
# Configures the native preset. A build folder configured with another compiler (before the
# preset named clang) starts afresh: CMake's own reset on a compiler change would drop the
# preset's settings and configure the Windows build there.
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=()
cache=build/native/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$cache"; then
  fresh=(--fresh)
fi
cmake --preset native "${fresh[@]}" >/dev/null
