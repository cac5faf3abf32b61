#!/usr/bin/env python3
"""A fault of the stripped symbol_host under Wine reaches tarquel-site through the real library;
the incident page names its three frames (function, source file and line) once the unstripped
file is among the site's symbol files, and not while only another build of it is.

Arguments: the site's program, the stripped host, its unstripped file, the other build's file,
the folder of the host's sources."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "site", "tests", "python"))
from site_support import Checks, Console, add_user, start_site  # noqa: E402

site_program, host, unstripped, other_build, sources = sys.argv[1:6]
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
        wine("reg", "delete", KEY, "/f", view)
        # Wine ends with the low byte of the exception's code.
        check(ran.returncode & 0xFF == 0x05, f"the host ends with its fault ({ran.returncode})")

        console = Console(f"http://127.0.0.1:{port}", "staff", "staff-password")
        status, page = console.get("/incident?number=1")
        check(status == 200, f"the incident is stored ({status})")
        frames = frames_of(page)
        check(len(frames) >= 3, f"the page lists the frames: {frames}")
        check(all(f[0].startswith("symbol_host.exe+&amp;H") for f in frames[:3]),
              "the first three frames lie in the host")
        check(all(f[1] == "" for f in frames), "no frame is named without a symbol file")
        check(re.search(r'<td>symbol_host.exe</td><td>[^<]*</td><td>&amp;H[0-9A-F]{8}</td>',
                        page) is not None, "the modules table shows the host's identity")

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
        frames = frames_of(console.get("/incident?number=1")[1])
        expected = [("symbol_chain_third", "symbol_host_chain.cpp", marked_line("symbol_host_chain.cpp", "frame 1")),
                    ("symbol_chain_second", "symbol_host_chain.cpp", marked_line("symbol_host_chain.cpp", "frame 2")),
                    ("symbol_chain_first", "symbol_host.cpp", marked_line("symbol_host.cpp", "frame 3"))]
        named = [f for f in frames if f[1]]
        for i, (function, file_name, line) in enumerate(expected):
            got = named[i] if i < len(named) else None
            check(got is not None and got[1] == function and
                  re.search(r"[/\\]" + re.escape(file_name) + ":" + str(line) + "$", got[2]),
                  f"frame {i + 1} is {function} at {file_name}:{line}: {got}")

        # Removed again, the frames are unnamed.
        key = added.stdout.split(" added as ")[1].split()[0]
        check(symbols("remove", key).returncode == 0, "the file is removed")
        frames = frames_of(console.get("/incident?number=1")[1])
        check(all(f[1] == "" for f in frames), "without its file the frames are unnamed")
    finally:
        site.terminate()
        site.wait()
check.finish()
