#!/usr/bin/env python3
"""The shipped systemd unit and configuration file:

- deploy/tarquel-site.service, its program's path set to the built one, passes
  `systemd-analyze verify` without a word, and its hardening keeps the exposure that
  `systemd-analyze security` reports at 2.0 or below;
- deploy/tarquel-site.conf is read by the program; a configuration with a setting twice, an
  unknown name, a line without "=", a setting without a value or a trusted proxy that is no
  address stops it with exit status 2 and the line's reason; the command line wins over the file.

    deploy_unit_test.py TARQUEL_SITE DEPLOY_FOLDER
"""
import os
import subprocess
import sys
import tempfile

from site_support import Checks, start_site


def main():
    program, deploy = sys.argv[1], sys.argv[2]
    check = Checks(passes=True)

    with tempfile.TemporaryDirectory() as folder:
        unit = open(os.path.join(deploy, "tarquel-site.service")).read()
        check("/usr/local/bin/tarquel-site serve" in unit, "the unit starts the installed program")
        path = os.path.join(folder, "tarquel-site.service")
        open(path, "w").write(unit.replace("/usr/local/bin/tarquel-site", os.path.abspath(program)))
        verified = subprocess.run(["systemd-analyze", "verify", path], capture_output=True, text=True)
        check(verified.returncode == 0 and not verified.stdout + verified.stderr,
              f"systemd-analyze verify passes the unit ({verified.stdout + verified.stderr})")
        security = subprocess.run(["systemd-analyze", "security", "--offline=yes",
                                   "--threshold=20", path], capture_output=True, text=True)
        check(security.returncode == 0, "its exposure is 2.0 or below: " +
              next((line for line in security.stdout.splitlines() if "Overall" in line), ""))

        def serve(config_text, *options):
            config = os.path.join(folder, "site.conf")
            open(config, "w").write(config_text)
            done = subprocess.run([program, "serve", "--config", config, "--listen",
                                   "127.0.0.1:0", "--database",
                                   "sqlite:" + os.path.join(folder, "bad.sqlite"), *options],
                                  capture_output=True, text=True, timeout=30)
            return done.returncode, done.stderr.strip()

        for text, reason in (("listen = 127.0.0.1:1\nlisten = 127.0.0.1:2\n", "site.conf:2: listen is set twice"),
                             ("# fine\nlisten_at = 127.0.0.1:1\n", "site.conf:2: not a setting"),
                             ("workers 8\n", "site.conf:1: not a setting"),
                             ("workers =\n", "site.conf:1: workers has no value"),
                             ("trusted-proxy = 10.0.0.0/8\ntrusted-proxy = proxy.example\n",
                              "not an address or ADDRESS/BITS: proxy.example")):
            code, error = serve(text)
            check(code == 2 and reason in error, f"{reason!r} stops it ({code}: {error})")
        # The file's bad trusted proxy would stop it: the command line's replaces it.
        replaced = os.path.join(folder, "replaced.conf")
        open(replaced, "w").write("trusted-proxy = 10.0.0.0/33\n")
        site, _ = start_site(program, folder, os.path.join(folder, "replaced.sqlite"), "--config",
                             replaced, "--trusted-proxy", "127.0.0.1")
        site.terminate()
        site.wait(timeout=30)
        check(True, "a trusted proxy on the command line replaces the file's")

        shipped = open(os.path.join(deploy, "tarquel-site.conf")).read()
        check("database = sqlite:/var/lib/tarquel-site/site.sqlite" in shipped,
              "the shipped file keeps its store in the unit's state folder")
        site, port = start_site(program, folder, os.path.join(folder, "site.sqlite"), "--config",
                                os.path.join(deploy, "tarquel-site.conf"))
        site.terminate()
        site.wait(timeout=30)
        log = open(os.path.join(folder, "access.log")).read()
        check(f"listening=127.0.0.1:{port}" in log,
              "the shipped configuration serves, the command line's listen and database winning")
    check.finish()


if __name__ == "__main__":
    main()
