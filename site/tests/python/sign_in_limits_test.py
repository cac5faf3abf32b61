#!/usr/bin/env python3
"""The console's sign-in limits through the real site, behind a proxy it trusts (127.0.0.1, the
test itself, which writes X-Forwarded-For as nginx would) and from a peer it does not (127.0.0.2):

- a proxy's five wrong passwords for one account do not lock out another account, at the same
  forwarded address or another;
- 60 wrong passwords sent at once for one account from one address: at most the 5 free tries are
  checked, the others refused before any hash;
- 40 guesses over 8 addresses, then the right password from a ninth: refused; the owner at the
  address they signed in from before gets in;
- 48 guesses from one IPv6 /64 (48 addresses, 48 names) count as one address: at most its 20 free
  tries are checked, while another /64 is checked;
- a forwarded header from a peer that is not trusted is ignored, for the limits, the logged and
  stored address and the Secure cookie.

    sign_in_limits_test.py TARQUEL_SITE
(on PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the tests' server, else on SQLite)
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

from site_support import (Checks, add_user, library_body, http_request, session_cookie, sign_in,
                          start_site, test_database)

RIGHT = "correct horse battery"


def main():
    program = sys.argv[1]
    check = Checks(passes=True)

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        for name in ("anna", "bert", "carl", "dora"):
            add_user(program, database, name, RIGHT)
        site, port = start_site(program, folder, database, "--trusted-proxy", "127.0.0.1/32",
                                "--trusted-proxy", "::1")
        try:
            def via_proxy(client, **extra):
                return {"headers": {"X-Forwarded-For": client, **extra}}

            # A proxy's five wrong passwords for one account.
            for attempt in range(5):
                status, _, _ = sign_in(port, "anna", f"wrong {attempt}", **via_proxy("198.51.100.1"))
                check(status == 401, f"wrong password {attempt + 1} for anna is checked (got {status})")
            status, cookies, _ = sign_in(port, "bert", RIGHT, **via_proxy("198.51.100.2"))
            check(status == 303 and session_cookie(cookies),
                  f"another account at another address signs in (got {status})")
            status, cookies, _ = sign_in(port, "bert", RIGHT, **via_proxy("198.51.100.1"))
            check(status == 303 and session_cookie(cookies),
                  f"another account at the guesser's own address signs in (got {status})")
            status, _, text = sign_in(port, "anna", RIGHT, **via_proxy("198.51.100.1"))
            check(status == 429 and "try again in 30 seconds" in text,
                  f"the guessed account waits at the guesser's address (got {status})")

            # 60 at once for one account from one address.
            with concurrent.futures.ThreadPoolExecutor(60) as pool:
                statuses = list(pool.map(
                    lambda i: sign_in(port, "carl", f"wrong {i}", **via_proxy("198.51.100.3"))[0],
                    range(60)))
            checked = statuses.count(401)
            check(checked <= 5 and statuses.count(429) == 60 - checked,
                  f"of 60 sent at once at most 5 are checked, the others refused "
                  f"({checked} checked, statuses {sorted(set(statuses))})")

            # Guesses spread over 8 addresses; the owner signed in from hers before.
            status, _, _ = sign_in(port, "dora", RIGHT, **via_proxy("192.0.2.50"))
            check(status == 303, f"dora signs in from her own address (got {status})")
            statuses = [sign_in(port, "dora", f"guess {a}.{i}", **via_proxy(f"198.51.100.{10 + a}"))[0]
                        for a in range(8) for i in range(5)]
            check(statuses.count(401) <= 5,
                  f"40 guesses over 8 addresses: at most 5 checked ({statuses.count(401)})")
            status, cookies, _ = sign_in(port, "dora", RIGHT, **via_proxy("198.51.100.18"))
            check(status == 429 and not session_cookie(cookies),
                  f"then even the right password from a ninth address waits (got {status})")
            status, cookies, _ = sign_in(port, "dora", RIGHT, **via_proxy("192.0.2.50"))
            check(status == 303 and session_cookie(cookies),
                  f"the owner at her own address is not locked out (got {status})")

            # One IPv6 /64 is one address: 48 addresses in it, 48 names.
            statuses = [sign_in(port, f"nobody{i}", "guess", **via_proxy(f"2001:db8:1:2::{i + 1:x}"))[0]
                        for i in range(48)]
            check(statuses.count(401) == 20 and statuses.count(429) == 28,
                  f"48 guesses from one /64: its 20 free tries checked, then refused "
                  f"({statuses.count(401)} checked)")
            status, _, _ = sign_in(port, "nobody99", "guess", **via_proxy("2001:db8:1:3::1"))
            check(status == 401, f"a guess from the next /64 is still checked (got {status})")

            # A peer that is not trusted: its forwarded headers count for nothing.
            statuses = [sign_in(port, f"someone{i}", "guess", source="127.0.0.2",
                                headers={"X-Forwarded-For": f"203.0.113.{i}"})[0]
                        for i in range(21)]
            check(statuses[:20] == [401] * 20 and statuses[20] == 429,
                  f"an untrusted peer's X-Forwarded-For does not make it new addresses ({statuses[18:]})")
            _, cookies, _ = sign_in(port, "bert", RIGHT, **via_proxy("198.51.100.40", **{"X-Forwarded-Proto": "https"}))
            check(any("; Secure" in c for c in cookies),
                  "X-Forwarded-Proto https from the trusted proxy makes the cookie Secure")
            _, cookies, _ = sign_in(port, "bert", RIGHT, source="127.0.0.3",
                                    headers={"X-Forwarded-Proto": "https"})
            check(cookies and not any("; Secure" in c for c in cookies),
                  "X-Forwarded-Proto from an untrusted peer changes nothing")
            for source, forwarded, notes in (("127.0.0.1", "203.0.113.80", "through the proxy"),
                                             ("127.0.0.2", "203.0.113.81", "from elsewhere")):
                status, _, _ = http_request(port, "POST", "/diagnose", library_body(notes=notes),
                                       {"Content-Type": "application/x-www-form-urlencoded",
                                        "X-Forwarded-For": forwarded}, source=source)
                check(status == 200, f"a report {notes} is recorded (got {status})")
        finally:
            site.terminate()
            site.wait(timeout=30)
        log = open(os.path.join(folder, "access.log")).read()
        check('address="203.0.113.80" method="POST" path="/diagnose"' in log,
              "the trusted proxy's client is the logged address")
        check('address="127.0.0.2" method="POST" path="/diagnose"' in log and "203.0.113.81" not in log,
              "an untrusted peer is logged as itself")
        shown = subprocess.run([program, "show", "--database", database], capture_output=True,
                               text=True, check=True).stdout
        check("from 203.0.113.80" in shown and "from 127.0.0.2" in shown,
              "the stored addresses are the same")
    check.finish()


if __name__ == "__main__":
    main()
