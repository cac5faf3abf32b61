#!/usr/bin/env bash
# Installs the Debian packages the cross build, the Wine-hosted tests (lld links the test host
# that carries a PDB), the native clang build (sanitizers and libFuzzer), the producer's site with
# its tests and benchmark, and the Windows Installer packages (wixl, and msibuild of msitools)
# need.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

# Both builds: the 32-bit and the 64-bit cross compilers (widl for both comes with mingw-w64-tools),
# and Wine's 32-bit and 64-bit loaders, so that one 64-bit prefix runs the programs of each.
packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev
          wine wine32:i386 wine64 xvfb xauth imagemagick cmake ninja-build googletest python3
          openssl libgnutls30:i386 libgnutls30:amd64 clang-14 libclang-rt-14-dev
          pkg-config libcpp-httplib-dev libsqlite3-dev libexpat1-dev libsodium-dev libcurl4-openssl-dev
          chromium chromium-driver python3-selenium python3-aiosmtpd sqlite3 wrk
          msitools wixl libpq-dev postgresql-15 libboost-dev nginx systemd llvm-14 lld-14
          clang-format-14
          # a face with Chinese, Japanese and Korean glyphs for the dialogs in those languages
          # (DejaVu, already there, has the Arabic ones)
          fonts-wqy-microhei)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
