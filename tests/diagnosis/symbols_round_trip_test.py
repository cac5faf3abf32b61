#!/usr/bin/env python3
"""A fault of the stripped symbol_host under Wine reaches tarquel-site through the real library;
the incident page and the API name its three frames (function, source file and line) once the
unstripped file is among the site's symbol files, and not while only another build of it is.
The same for the host built by clang and lld, named from its PDB; the signature's page shows the
frames its faults share.

Arguments: the site's program, the stripped host, its unstripped file, the other build's file,
the host built with a PDB, that PDB, the folder of the host's sources."""
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "site", "tests", "python"))
from site_support import Checks, Console, add_user, start_site  # noqa: E402

site_program, host, unstripped, other_build, pdb_host, pdb, sources = sys.argv[1:8]
wine_run = os.environ["WINE_RUN"]
view = os.environ["TARQUEL_REGISTRY_VIEW"]
check = Checks()
KEY = r"HKLM\Software\Tarquel\ErrorHandling\symbol_host"


def wine(*arguments):
    return subprocess.run([wine_run, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=180)


def marked_line(file_name, mark):
    with open(os.path.join(sources, file_name)) as source:
        for number, line in enumerate(source, 1):
            if line.rstrip().endswith("// " + mark):
                return number
    raise RuntimeError(f"no line marked {mark} in {file_name}")


def frames_of(page):
    """The rows of the Stack table: (frame text, function, source) each."""
    table = re.search(r'<table class="stack">(.*?)</table>', page, re.S)
    if not table:
        return []
    rows = re.findall(r"<tr><td>[^<]*</td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td></tr>",
                      table.group(1))
    return rows


EXPECTED = [("symbol_chain_third", "symbol_host_chain.cpp", marked_line("symbol_host_chain.cpp", "frame 1")),
            ("symbol_chain_second", "symbol_host_chain.cpp", marked_line("symbol_host_chain.cpp", "frame 2")),
            ("symbol_chain_first", "symbol_host.cpp", marked_line("symbol_host.cpp", "frame 3"))]


def check_named(named, what):
    """`named`: (function, "file:line") of the named frames, innermost first."""
    for i, (function, file_name, line) in enumerate(EXPECTED):
        got = named[i] if i < len(named) else None
        check(got is not None and got[0] == function and
              re.search(r"[/\\]" + re.escape(file_name) + ":" + str(line) + "$", got[1]),
              f"{what}: frame {i + 1} is {function} at {file_name}:{line}: {got}")


def check_page(page, what):
    check_named([(f[1], f[2]) for f in frames_of(page) if f[1]], what)


with tempfile.TemporaryDirectory() as folder:
    database = "sqlite:" + os.path.join(folder, "site.sqlite")
    site, port = start_site(site_program, folder, database)
    try:
        add_user(site_program, database, "staff", "staff-password")
        wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
             "REG_DWORD", "/d", "0", "/f")
        for name, value in (("WebHelpURL", f"http://127.0.0.1:{port}/diagnose"),
                            ("Unattended", "True")):
            wine("reg", "add", KEY, "/v", name, "/d", value, "/f", view)
        ran = wine(host)
        # Wine ends with the low byte of the exception's code.
        check(ran.returncode & 0xFF == 0x05, f"the host ends with its fault ({ran.returncode})")
        ran = wine(pdb_host)
        wine("reg", "delete", KEY, "/f", view)
        check(ran.returncode & 0xFF == 0x05, f"the PDB's host ends with its fault ({ran.returncode})")

        console = Console(f"http://127.0.0.1:{port}", "staff", "staff-password")
        made = subprocess.run([site_program, "token", "add", "staff", "--database", database],
                              capture_output=True, text=True)
        secret = made.stdout.split()[-1]

        def api_frames(number):
            """(function, "file:line") of the named frames of the incident, as the API gives
            them, and the frames' count."""
            answer = urllib.request.urlopen(urllib.request.Request(
                f"http://127.0.0.1:{port}/api/incidents/{number}",
                headers={"Authorization": "Bearer " + secret}), timeout=60)
            frames = json.load(answer)["frames"]
            named = [(f["places"][-1]["function"],
                      f'{f["places"][-1]["file"]}:{f["places"][-1]["line"]}')
                     for f in frames if f["places"]]
            return named, frames

        for number in (1, 2):
            status, page = console.get(f"/incident?number={number}")
            check(status == 200, f"incident {number} is stored ({status})")
            frames = frames_of(page)
            check(len(frames) >= 3, f"the page lists the frames: {frames}")
            check(all(f[0].startswith("symbol_host.exe+&amp;H") for f in frames[:3]),
                  "the first three frames lie in the host")
            check(all(f[1] == "" for f in frames), "no frame is named without a symbol file")
            check(re.search(r'<td>symbol_host.exe</td><td>[^<]*</td><td>&amp;H[0-9A-F]{8}</td>',
                            page) is not None, "the modules table shows the host's identity")
            named, frames = api_frames(number)
            check(not named and frames[0]["module"] == "symbol_host.exe" and frames[0]["offset"] > 0,
                  f"the API gives module and offset without a symbol file: {frames[:1]}")

        def symbols(*arguments):
            return subprocess.run([site_program, "symbols", *arguments, "--database", database],
                                  capture_output=True, text=True)

        # Another build of the same module: same name, another identity.
        added = symbols("add", other_build)
        check(added.returncode == 0, f"the other build is added: {added.stderr}")
        frames = frames_of(console.get("/incident?number=1")[1])
        check(all(f[1] == "" for f in frames), f"another build names no frame: {frames}")

        # The stripped file is refused: it has no debug information left.
        refused = symbols("add", host)
        check(refused.returncode == 1 and "carries no debug information" in refused.stderr,
              f"the stripped file is refused: {refused.stderr}")

        # The build that ran, added after the incident was stored, names its frames.
        added = symbols("add", unstripped)
        check(added.returncode == 0, f"the build that ran is added: {added.stderr}")
        listed = symbols("list")
        check(len(listed.stdout.splitlines()) == 2, f"two files are listed: {listed.stdout}")
        check_page(console.get("/incident?number=1")[1], "DWARF, the incident page")
        check_named(api_frames(1)[0], "DWARF, the API")
        # The PDB's host has the same name and other identities: the DWARF files name nothing.
        frames = frames_of(console.get("/incident?number=2")[1])
        check(all(f[1] == "" for f in frames), f"the other builds name no frame of the PDB's host: {frames}")

        # A PDB cut short is refused; the whole one names the PDB host's frames.
        with open(pdb, "rb") as whole, open(os.path.join(folder, "cut.pdb"), "wb") as cut:
            cut.write(whole.read(8192))
        refused = symbols("add", os.path.join(folder, "cut.pdb"))
        check(refused.returncode == 1 and "a PDB whose stream directory" in refused.stderr,
              f"a PDB cut short is refused: {refused.stderr}")
        added_pdb = symbols("add", pdb)
        check(added_pdb.returncode == 0, f"the PDB is added: {added_pdb.stderr}")
        page = console.get("/incident?number=2")[1]
        check_page(page, "PDB, the incident page")
        check_named(api_frames(2)[0], "PDB, the API")

        # The signature's page shows the frames its faults share, once, above the incidents.
        signature = re.search(r'href="/signature\?id=(\d+)"', page)
        check(signature is not None, "the incident links its signature")
        page = console.get(f"/signature?id={signature.group(1)}")[1]
        common = re.search(r"<h2>Common frames</h2>(.*?)<h2>Incidents", page, re.S)
        check(common is not None and "The top frames of the newest fault:" in common.group(1),
              f"the signature's page has its common frames: {common and common.group(1)[:300]}")
        if common:
            check_page(common.group(1), "the signature's common frames")

        # Removed again, the frames are unnamed.
        for what, done in (("DWARF", added), ("PDB", added_pdb)):
            key = done.stdout.split(" added as ")[1].split()[0]
            check(symbols("remove", key).returncode == 0, f"the {what} file is removed")
        for number in (1, 2):
            frames = frames_of(console.get(f"/incident?number={number}")[1])
            check(all(f[1] == "" for f in frames), "without its file the frames are unnamed")
    finally:
        site.terminate()
        site.wait()
check.finish()
