#!/usr/bin/env python3
"""The read-only JSON API through the running site: tokens made, listed and revoked with the
command line; no token, a wrong one and a revoked one refused with 401 as JSON; the signatures,
a signature, its incidents, an incident and the search, with their filters and keyset pages
followed to the end; unknown addresses and short searches as JSON errors; hostile text kept
exactly and written with no markup.

    api_test.py TARQUEL_SITE
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import json
import re
import subprocess
import sys
import tempfile

from console_test import HOSTILE
from site_support import Checks, add_user, diagnose, http_request, start_site, test_database

def main():
    program = sys.argv[1]
    check = Checks()

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        add_user(program, database, "staff", "correct horse battery\n")

        def token(*words):
            done = subprocess.run([program, "token", *words, "--database", database],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

        code, out = token("add", "staff")
        made = re.fullmatch(r"token (\d+) for staff: (\S+)\n", out)
        check(code == 0 and made, f"a token is made and shown once ({out!r})")
        number, secret = made.group(1), made.group(2)
        code, out = token("add", "nobody")
        check(code == 2 and "there is no user nobody" in out, f"no token for a missing user ({out!r})")

        site, port = start_site(program, folder, database)
        base = f"http://127.0.0.1:{port}"
        try:
            def get(path, secret=secret, scheme="Bearer"):
                headers = {"Authorization": f"{scheme} {secret}"} if secret is not None else {}
                status, reply_headers, text = http_request(port, "GET", path, headers=headers)
                try:
                    body = json.loads(text)
                except ValueError:
                    body = None
                return status, dict(reply_headers), body, text

            numbers = [diagnose(base, routine="Api", notes=f"note {n}") for n in range(5)]
            hostile = diagnose(base, routine="Api", description=HOSTILE[0], notes=HOSTILE[1],
                           email="eve@example.com")
            diagnose(base, routine="Other")

            for secret_sent, what in ((None, "no token"), ("wrong", "a wrong token"),
                                      ("", "an empty token")):
                status, headers, body, _ = get("/api/signatures", secret=secret_sent)
                check(status == 401 and body and "error" in body and
                      headers.get("WWW-Authenticate", "").startswith("Bearer") and
                      headers.get("Content-Type", "").startswith("application/json"),
                      f"{what} is refused with 401 as JSON ({status} {body})")
            status, _, body, _ = get("/api/signatures", scheme="Basic")
            check(status == 401, "a token sent in another scheme is refused")
            status, _, body, _ = get("/api/signatures", scheme="bearer")
            check(status == 200, "the scheme's name in any case")

            status, _, body, _ = get("/api/signatures?q=Api")
            check(status == 200 and body["count"] == 1 and len(body["signatures"]) == 1 and
                  body["signatures"][0]["incidents"] == 6 and body["next"] is None,
                  f"the signatures, filtered, counted ({body})")
            signature = body["signatures"][0]["id"]
            status, _, body, _ = get(f"/api/signatures/{signature}")
            check(status == 200 and body["signature"] == "Orders_1.2.0_modPrint_Api_120_9" and
                  body["status"] == "new", f"one signature ({body})")

            # A signature's incidents two at a time, the pages followed to the end.
            path, seen = f"/api/signatures/{signature}/incidents?limit=2", []
            while path:
                status, _, body, _ = get(path)
                check(status == 200 and body["count"] == 6 and len(body["incidents"]) <= 2,
                      f"a page of incidents ({path})")
                seen += [i["number"] for i in body["incidents"]]
                path = body["next"]
            check(seen == sorted(numbers + [hostile], reverse=True),
                  f"the pages hold each incident once, newest first ({seen})")
            status, _, body, _ = get(f"/api/signatures/{signature}/incidents?text=note+3")
            check(status == 200 and [i["number"] for i in body["incidents"]] == [numbers[3]],
                  "the incidents' filter")

            status, _, body, text = get(f"/api/incidents/{hostile}")
            check(status == 200 and body["description"] == HOSTILE[0] and body["notes"] == HOSTILE[1],
                  "an incident's texts are kept exactly")
            check("<" not in text and ">" not in text, "and written with no markup")
            status, _, body, _ = get("/api/search?q=EVE@example")
            check(status == 200 and body["count"] == 1 and body["incidents"][0]["number"] == hostile,
                  f"the search ({body})")

            for path, expected in (("/api/signatures/999", 404), ("/api/signatures/abc", 404),
                                   (f"/api/signatures/{signature}/other", 404),
                                   ("/api/incidents/999999", 404), ("/api/incidents/-1", 404),
                                   ("/api/nothing", 404), ("/api/search?q=ab", 400)):
                status, _, body, _ = get(path)
                check(status == expected and body and "error" in body,
                      f"{path} answers {expected} as JSON ({status} {body})")

            code, out = token("list")
            check(code == 0 and f"token {number} of staff" in out and "last used never" not in out,
                  f"the list shows the token's last use ({out!r})")
            code, out = token("revoke", number)
            check(code == 0, f"the token is revoked ({out!r})")
            status, _, body, _ = get("/api/signatures")
            check(status == 401 and body and "error" in body, "a revoked token is refused")
            code, out = token("revoke", number)
            check(code == 2, "a token is revoked once")
            code, out = token("list")
            check("revoked" in out, f"the list shows the revoke ({out!r})")
        finally:
            site.terminate()
            site.wait(timeout=10)
    check.finish()


if __name__ == "__main__":
    main()
