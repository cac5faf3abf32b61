#!/usr/bin/env bash
# Runs `crash_host check-dump full LOG` with the current user's folder of dumps on a filesystem of
# 64 KB, far less than a dump takes: the disk fills while the dump is written. The filesystem is
# mounted over the folder for the run and taken away afterwards, which puts back what the folder
# held. Mounting needs the superuser (CI runs as root); elsewhere the test says it is skipped.
#   full_disk_dump.sh CRASH_HOST LOG
set -euo pipefail
: "${TARQUEL_WINEPREFIX:?must name the Wine prefix in the build tree}"
: "${WINE_RUN:?must name the script that runs a Windows program}"
folder="$TARQUEL_WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Tarquel/Error Dumps"
mkdir -p "$folder"
if ! mount -t tmpfs -o size=64k tarquel-full-disk "$folder" 2>/dev/null; then
  echo "a filesystem cannot be mounted here (not the superuser): skipped"
  exit 0
fi
trap 'umount "$folder" 2>/dev/null || umount -l "$folder"' EXIT
"$WINE_RUN" "$1" check-dump full "$2"
