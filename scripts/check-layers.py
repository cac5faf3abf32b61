#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own.

The folders are layers, from top to bottom: library, dialogs, diagnosis, core, transport,
winservices; resources sit beside winservices and may use it. Each may include only itself and
the folders below it. Prints every upward include and exits 1 when there is one.
"""
import pathlib
import re
import sys

ORDER = ["library", "dialogs", "diagnosis", "core", "transport", "winservices"]
RANK = {folder: len(ORDER) - i for i, folder in enumerate(ORDER)}
RANK["resources"] = RANK["winservices"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')

root = pathlib.Path(__file__).resolve().parent.parent
upward = []
for folder, rank in RANK.items():
    for path in sorted((root / folder).glob("*")):
        if path.suffix not in (".h", ".cpp", ".rc"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) in RANK and RANK[match.group(1)] > rank:
                upward.append(f"{path.relative_to(root)}:{number}: {line.strip()}")

for finding in upward:
    print(f"upward include: {finding}")
sys.exit(1 if upward else 0)
