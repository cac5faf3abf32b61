#!/usr/bin/env python3
"""The shipped deploy/ files, as an operator runs them: Debian's nginx with
deploy/nginx-tarquel-site.conf (only its ports, certificate paths and instance addresses changed)
in front of two instances on one PostgreSQL database, each started with deploy/tarquel-site.conf
(its database and listen address given on the command line, which wins); nginx runs
unprivileged with a prefix of its own in a temporary folder. Through it, over HTTPS, from
clients at 127.0.0.5 and 127.0.0.6:

- the exchange: reports recorded over both instances, the client's address logged (a spoofed
  X-Forwarded-For changes nothing), a report just under the body limit passed, one over it
  refused; a POST that failed on an instance (503) is not sent to the other; with one instance
  killed, every report still answered;
- the sign-in: a Secure session cookie; five wrong passwords from one client leave another
  account at another client free and make the guessed account wait elsewhere;
- plain HTTP sends browsers to HTTPS.

    deploy_test.py TARQUEL_SITE DEPLOY_FOLDER
(TARQUEL_TEST_POSTGRES_STATE names the tests' PostgreSQL server.)
"""
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

from site_support import (Checks, add_user, library_body, psql, http_request, session_cookie,
                          sign_in, start_site, test_database)

FORM = {"Content-Type": "application/x-www-form-urlencoded"}
RIGHT = "correct horse battery"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def templated(text, replacements):
    for old, new in replacements:
        if old not in text:
            raise RuntimeError(f"the shipped file no longer holds {old!r}")
        text = text.replace(old, new)
    return text


def run_unprivileged(command, folder):
    """The command as an unprivileged user: root (CI) hands the folder and the command over to
    "nobody", as tests/postgres/postgres-server.sh does for its server."""
    if os.getuid() != 0:
        return command
    subprocess.run(["chown", "-R", "nobody", folder], check=True)
    return ["runuser", "-u", "nobody", "--"] + command


def main():
    program, deploy = sys.argv[1], sys.argv[2]
    check = Checks(passes=True)

    # Under /tmp when root hands it over: another TMPDIR may be closed to "nobody".
    with tempfile.TemporaryDirectory(dir="/tmp" if os.getuid() == 0 else None) as folder:
        os.chmod(folder, 0o755)
        database = test_database(folder)
        add_user(program, database, "anna", RIGHT)
        add_user(program, database, "bert", RIGHT)
        instances = []
        for n in range(2):
            own = os.path.join(folder, f"instance{n}")
            os.mkdir(own)
            instances.append((own, *start_site(program, own, database, "--config",
                                                os.path.join(deploy, "tarquel-site.conf"))))

        # nginx with the shipped site file and a configuration of its own around it.
        prefix = os.path.join(folder, "nginx")
        os.mkdir(prefix)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", os.path.join(prefix, "site.key"),
                        "-out", os.path.join(prefix, "site.pem")], check=True, capture_output=True)
        https_port, http_port = free_port(), free_port()
        site_file = templated(open(os.path.join(deploy, "nginx-tarquel-site.conf")).read(), [
            ("server 127.0.0.1:8080", f"server 127.0.0.1:{instances[0][2]}"),
            ("server 127.0.0.1:8081", f"server 127.0.0.1:{instances[1][2]}"),
            ("listen 80;", f"listen 127.0.0.1:{http_port};"),
            ("listen [::]:80;", ""),
            ("listen 443 ssl;", f"listen 127.0.0.1:{https_port} ssl;"),
            ("listen [::]:443 ssl;", ""),
            ("/etc/ssl/certs/tarquel-site.pem", os.path.join(prefix, "site.pem")),
            ("/etc/ssl/private/tarquel-site.key", os.path.join(prefix, "site.key")),
        ])
        open(os.path.join(prefix, "tarquel-site.conf"), "w").write(site_file)
        temp_paths = "".join(f"    {kind}_temp_path {prefix}/{kind}_temp;\n"
                             for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        open(os.path.join(prefix, "nginx.conf"), "w").write(
            f"daemon off;\nworker_processes 2;\npid {prefix}/nginx.pid;\n"
            f"error_log {prefix}/error.log;\nevents {{ worker_connections 512; }}\n"
            f"http {{\n    access_log {prefix}/access.log;\n{temp_paths}"
            f"    include {prefix}/tarquel-site.conf;\n}}\n")
        nginx = subprocess.Popen(
            run_unprivileged(["/usr/sbin/nginx", "-p", prefix, "-c", f"{prefix}/nginx.conf",
                              "-e", f"{prefix}/error.log"], prefix),
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "nginx.out"), "w"))
        tls = ssl.create_default_context(cafile=os.path.join(prefix, "site.pem"))
        tls.check_hostname = False
        try:
            for _ in range(100):
                if http_request(https_port, "GET", "/signin", context=tls)[0] == 200 or nginx.poll() is not None:
                    break
                time.sleep(0.1)
            check(nginx.poll() is None, "nginx runs with the shipped site file")

            def post(body, source="127.0.0.5", headers=None):
                return http_request(https_port, "POST", "/diagnose", body, {**FORM, **(headers or {})},
                               source=source, context=tls)

            # The exchange, over both instances.
            numbers = set()
            for i in range(12):
                status, _, text = post(library_body(notes=f"report {i}"))
                check(status == 200, f"report {i} recorded through nginx ({status})")
                numbers.add(text.split("\r\n")[1])  # the reply's incident line
            check(len(numbers) == 12, "each report has a number of its own")
            logs = [open(os.path.join(own, "access.log")).read() for own, _, _ in instances]
            check(all('address="127.0.0.5" method="POST" path="/diagnose" status=200' in log
                      for log in logs), "both instances took reports, each logging the client's address")
            post(library_body(notes="spoofed"), headers={"X-Forwarded-For": "203.0.113.9"})
            logs = "".join(open(os.path.join(own, "access.log")).read() for own, _, _ in instances)
            check("203.0.113.9" not in logs, "a client's own X-Forwarded-For is not believed")

            status, _, _ = post(library_body(notes="x" * (8 * 1024 * 1024 - 4096)))
            check(status == 200, f"a report just under the body limit passes nginx ({status})")
            status, _, text = post(library_body(notes="x" * (8 * 1024 * 1024 + 4096)))
            check(status == 413 and "too large" in text, f"one over it is refused by the site ({status})")

            # A POST that fails on its instance is not sent to the other.
            before = [open(os.path.join(own, "access.log")).read().count('path="/diagnose" status=503')
                      for own, _, _ in instances]
            psql(database, "ALTER TABLE incidents RENAME COLUMN description TO description_elsewhere")
            status, _, _ = post(library_body(notes="refused"))
            psql(database, "ALTER TABLE incidents RENAME COLUMN description_elsewhere TO description")
            after = [open(os.path.join(own, "access.log")).read().count('path="/diagnose" status=503')
                     for own, _, _ in instances]
            check(status == 503 and sum(after) - sum(before) == 1,
                  f"a POST that reached an instance is tried there only ({status}, "
                  f"{sum(after) - sum(before)} instances tried)")

            # The sign-in through nginx.
            status, cookies, _ = sign_in(https_port, "bert", RIGHT, source="127.0.0.6", context=tls)
            cookie = session_cookie(cookies)
            check(status == 303 and cookie and "; Secure" in cookie,
                  f"sign-in through nginx gives a Secure session cookie ({status})")
            for attempt in range(5):
                status, _, _ = sign_in(https_port, "anna", f"wrong {attempt}", source="127.0.0.5", context=tls)
                check(status == 401, f"wrong password {attempt + 1} for anna checked ({status})")
            status, cookies, _ = sign_in(https_port, "bert", RIGHT, source="127.0.0.6", context=tls)
            check(status == 303 and session_cookie(cookies), f"bert, elsewhere, still signs in ({status})")
            status, _, text = sign_in(https_port, "anna", RIGHT, source="127.0.0.6", context=tls)
            check(status == 429 and "try again" in text,
                  f"the guessed account waits at another address, whichever instance counts ({status})")

            status, headers, _ = http_request(http_port, "GET", "/signin")
            check(status == 301 and dict(headers).get("Location", "").startswith("https://"),
                  f"plain HTTP sends to HTTPS ({status})")

            # One instance gone: nginx sends the reports that cannot reach it to the other.
            instances[0][1].send_signal(signal.SIGKILL)
            instances[0][1].wait()
            statuses = [post(library_body(notes=f"after the kill {i}"))[0] for i in range(8)]
            check(statuses == [200] * 8, f"with one instance killed every report is answered ({statuses})")
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)
            for _, site, _ in instances:
                if site.poll() is None:
                    site.terminate()
                    site.wait(timeout=30)
        if check.failures:
            print("nginx's error log:\n" + open(os.path.join(prefix, "error.log")).read()[-3000:])
    check.finish()


if __name__ == "__main__":
    main()
