#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own.

The library's folders are layers, from top to bottom: library, dialogs, diagnosis, core,
transport, winservices; resources sit beside winservices and may use it. Each may include only
itself and the folders below it.

The site (site/) has layers of its own, from top to bottom: app, http, then console and exchange
side by side (neither uses the other), mail and symbols side by side, store, logic. Its code includes the site's folders
as "site/<layer>/..." and nothing of the library's.

Prints every upward include and exits 1 when there is one.
"""
import pathlib
import re
import sys

ORDER = ["library", "dialogs", "diagnosis", "core", "transport", "winservices"]
RANK = {folder: len(ORDER) - i for i, folder in enumerate(ORDER)}
RANK["resources"] = RANK["winservices"]
SITE_RANK = {"app": 6, "http": 5, "console": 4, "exchange": 4, "mail": 3, "symbols": 3, "store": 2, "logic": 1}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
SITE_INCLUDE = re.compile(r'^\s*#\s*include\s+"site/([^"/]+)/')

root = pathlib.Path(__file__).resolve().parent.parent
upward = []


def sources(folder):
    return [p for p in sorted(folder.glob("*")) if p.suffix in (".h", ".cpp", ".rc")]


for folder, rank in RANK.items():
    for path in sources(root / folder):
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) in RANK and RANK[match.group(1)] > rank:
                upward.append(f"{path.relative_to(root)}:{number}: {line.strip()}")

for folder, rank in SITE_RANK.items():
    for path in sources(root / "site" / folder):
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = SITE_INCLUDE.match(line)
            other = INCLUDE.match(line)
            if match:
                target = match.group(1)
                if target != folder and SITE_RANK.get(target, 99) >= rank:
                    upward.append(f"{path.relative_to(root)}:{number}: {line.strip()}")
            elif other and other.group(1) in RANK:
                upward.append(f"{path.relative_to(root)}:{number}: {line.strip()} (library code)")

for finding in upward:
    print(f"upward include: {finding}")
sys.exit(1 if upward else 0)
