#!/usr/bin/env python3
"""The command line of tarquel-site against a store the running site filled: usage and version;
`diagnose` refuses what the console refuses and finds its signature exactly among more than 500
that contain its name; `show` lists every signature, or exactly the one named; `copy --from` a
store that does not exist, or holds no schema, is refused and makes nothing.

    commands_test.py TARQUEL_SITE
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import os
import subprocess
import sys
import tempfile

from site_support import Checks, library_body, request, rows, start_site, test_database

TARGET = "Orders_1.2.0_modPrint_PrintAll_120_9"
OTHERS = 520  # signatures whose Id contains TARGET's, all seen after it


def run(program, *arguments):
    return subprocess.run([program, *arguments], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


def main():
    program = sys.argv[1]
    check = Checks()

    done = run(program, "--version")
    check(done.returncode == 0 and done.stdout.startswith("tarquel-site ") and
          done.stdout.strip().split()[1].count(".") == 2, f"--version prints the version ({done})")
    done = run(program, "--help")
    check(done.returncode == 0 and all(f"usage: tarquel-site {c} " in done.stdout for c in
                                       ("serve", "add-user", "diagnose", "show", "migrate", "copy")),
          f"--help lists every command ({done})")
    for command in ("serve", "add-user", "diagnose", "show", "migrate", "copy"):
        done = run(program, command, "--help")
        check(done.returncode == 0 and done.stdout.startswith(f"usage: tarquel-site {command} ")
              and done.stdout.count("usage:") == 1, f"{command} --help prints its usage ({done})")
    done = run(program, "serve", "--bogus", "1")
    check(done.returncode == 2 and "unknown option --bogus" in done.stderr, "a wrong option is 2")

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        site, port = start_site(program, folder, database)
        base = f"http://127.0.0.1:{port}"
        try:
            check(request(base, "/diagnose", library_body())[0] == 200, "the target is recorded")
            for n in range(OTHERS):
                status, _ = request(base, "/diagnose", library_body(project=f"{n}Orders"))
                check(status == 200, "another signature is recorded")
        finally:
            site.terminate()
            site.wait(timeout=10)

        def status_of_target():
            return rows(database, "SELECT status, fix_url, action FROM signatures WHERE "
                                  f"signature = '{TARGET}'")[0]

        article = os.path.join(folder, "long.html")
        with open(article, "w") as f:
            f.write("x" * (1024 * 1024 + 1))
        short = os.path.join(folder, "short.html")
        with open(short, "w") as f:
            f.write("<p>Kurz</p>")
        for options, reason in [
                (("--fix-url", "javascript:alert(1)"), "the fix address is an http:// or https:// address"),
                (("--fix-url", "https://orders.example/a b"), "the fix address is an http:// or https:// address"),
                (("--action", "Shutdown"), "the action is none, Retry or Restart"),
                (("--status", "done"), "the status is new, investigating, resolved or fixed"),
                (("--article-file", article), "the article is longer than 1 MB"),
                (("--status", "fixed", "--article-file", short, "--language", "de_CH"),
                 "the language is a language tag such as en, de or pt-BR"),
                (("--language", "de"), "--language names the language of --article-file")]:
            done = run(program, "diagnose", TARGET, "--database", database, *options)
            check(done.returncode == 2 and reason in done.stderr,
                  f"diagnose {options} is refused: {reason} ({done.returncode} {done.stderr!r})")
        check(status_of_target() == ["new", "", ""], "a refused diagnosis saves nothing")

        done = run(program, "diagnose", TARGET, "--database", database, "--status", "fixed",
                   "--fix-url", "https://orders.example/fix", "--action", "Retry")
        check(done.returncode == 0 and f"diagnosis of {TARGET} saved: fixed" in done.stdout,
              f"diagnose finds its signature among {OTHERS} that contain it ({done})")
        check(status_of_target() == ["fixed", "https://orders.example/fix", "Retry"],
              "the diagnosis is saved")
        done = run(program, "diagnose", TARGET[:-1], "--database", database, "--status", "fixed")
        check(done.returncode == 2 and "no signature" in done.stderr, "a part of an Id names none")

        done = run(program, "show", "--database", database)
        listed = [line for line in done.stdout.splitlines() if line.startswith("signature ")]
        check(done.returncode == 0 and len(listed) == OTHERS + 1,
              f"show lists every signature ({len(listed)} of {OTHERS + 1})")
        done = run(program, "show", TARGET, "--database", database)
        listed = [line for line in done.stdout.splitlines() if line.startswith("signature ")]
        check(done.returncode == 0 and len(listed) == 1 and listed[0].startswith(f"signature {TARGET}: ")
              and "  incident 1 at " in done.stdout, f"show SIGNATURE shows that one only ({listed[:3]})")
        done = run(program, "show", "Orders", "--database", database)
        check(done.returncode == 2 and "no signature Orders" in done.stderr, "show of no Id fails")

        # copy: a source that is not there, or holds no schema, is refused; nothing is made.
        target = "sqlite:" + os.path.join(folder, "target.sqlite")
        missing = os.path.join(folder, "missing.sqlite")
        done = run(program, "copy", "--from", "sqlite:" + missing, "--to", target)
        check(done.returncode != 0 and f"--from sqlite:{missing}: cannot open" in done.stderr,
              f"copy from a store that does not exist is refused ({done})")
        check(not os.path.exists(missing), "the missing source is not made")
        empty = os.path.join(folder, "empty.sqlite")
        open(empty, "w").close()
        done = run(program, "copy", "--from", "sqlite:" + empty, "--to", target)
        check(done.returncode == 2 and "holds no schema of tarquel-site" in done.stderr,
              f"copy from a store without the schema is refused ({done})")
        check(os.path.getsize(empty) == 0, "the empty source is left as it was")
        check(not os.path.exists(os.path.join(folder, "target.sqlite")), "no target is made")
    check.finish()


if __name__ == "__main__":
    main()
