#!/usr/bin/env python3
"""What the site deletes, through the running site and its console: everything of a contact (the
address in any case; an empty or missing address refused, deleting nothing), one incident with
the notification requests made from it and their mail not yet sent, and the incidents past the
retention with their requests.

    privacy_test.py TARQUEL_SITE
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import os
import re
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from site_support import (Checks, Console, add_user, diagnose, request, rows, start_site,
                          test_database)

PASSWORD = "correct horse battery"

def notify(base, incident, email):
    query = f"IncidentID={incident}&emailaddress={urllib.parse.quote(email)}"
    status, _ = request(base, "/notify?" + query)
    assert status == 200, (status, query)


def found(console, text):
    """How many incidents the console's search says hold `text`."""
    status, page = console.get("/search?q=" + urllib.parse.quote(text))
    match = re.search(r'<span class="count">(\d+)</span> incidents hold', page)
    return int(match.group(1)) if status == 200 and match else None


def numbers(database, sql):
    return sorted(int(row[0]) for row in rows(database, sql))


def stop(site):
    site.terminate()
    site.wait(timeout=10)


def main():
    program = sys.argv[1]
    check = Checks()

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        add_user(program, database, "staff", PASSWORD)
        # No relay: queued mail stays in the outbox, where the deletes must find it.
        site, port = start_site(program, folder, database)
        base = f"http://127.0.0.1:{port}"
        try:
            ann = [diagnose(base, email="ann@example.com"), diagnose(base, email="Ann@Example.com"),
                   diagnose(base, routine="Other", email="ANN@example.COM")]
            bob = [diagnose(base, email="bob@example.com"), diagnose(base, routine="Other", email="bob@example.com")]
            nobody = [diagnose(base, email=""), diagnose(base, routine="Other", email="")]
            notify(base, ann[1], "Ann@Example.com")
            notify(base, bob[0], "bob@example.com")
            notify(base, bob[1], "bob@example.com")
            notify(base, nobody[0], "carl@example.com")  # asked from an incident without address
            console = Console(base, "staff", PASSWORD)
            everyone = sorted(ann + bob + nobody)

            for fields in ({"email": ""}, {}, {"email": "  "}):
                status, body = console.post("/contact/delete", fields)
                check(status == 400 and body.count("\n") == 1,
                      f"deleting the contact {fields} is refused with a reason (got {status} {body!r})")
            check(numbers(database, "SELECT number FROM incidents") == everyone,
                  "a refused contact delete deletes nothing")

            # Mail waiting for each request of the first signature.
            signature = rows(database, "SELECT signature_id FROM incidents WHERE number = %d" % bob[0])[0][0]
            status, _ = console.post("/signature/diagnosis", {"id": signature, "status": "fixed",
                                                              "fix_url": "https://orders.example/fix"})
            check(status == 303, f"the diagnosis is saved (got {status})")
            check(sorted(r[0] for r in rows(database, "SELECT recipient FROM outbox WHERE sent_at = ''")) ==
                  ["Ann@Example.com", "bob@example.com", "carl@example.com"], "three mails wait")

            check(found(console, "ann@EXAMPLE.com") == 3, "the search finds the contact's incidents")
            status, page = console.post("/contact/delete", {"email": "ann@example.com"})
            check(status == 200 and "Delete?" in page and
                  found(console, "ann@EXAMPLE.com") == 3, "the delete asks first, deleting nothing")
            status, page = console.post("/contact/delete", {"email": "ann@example.com",
                                                            "confirmed": "yes"})
            check(status == 200 and "Deleted everything of ann@example.com: 3 incidents, "
                  "1 notification request and 1 mail not yet sent." in page,
                  f"the contact is deleted, the page says what went (got {status})")
            check(found(console, "ann@example.com") == 0 and found(console, "Ann Example") == 4,
                  "the search finds nothing of the deleted contact; the others' incidents still")
            check(numbers(database, "SELECT number FROM incidents") == sorted(bob + nobody),
                  "every incident of the address, in any case, is gone; those without address stay")
            check(not rows(database, "SELECT email FROM notifications WHERE lower(email) LIKE 'ann%'"),
                  "the contact's notification request is gone")
            check(not rows(database, "SELECT recipient FROM outbox WHERE lower(recipient) LIKE 'ann%'"),
                  "the contact's mail is gone")

            status, page = console.post("/incident/delete", {"number": str(bob[0]),
                                                             "confirmed": "yes"})
            check(status == 200 and f"Deleted incident {bob[0]}: 1 incident, 1 notification "
                  "request and 1 mail not yet sent." in page,
                  f"the incident is deleted, the page says what went (got {status})")
            check(numbers(database, "SELECT incident FROM notifications") == sorted([bob[1], nobody[0]]),
                  "the request made from the deleted incident went with it; the others stay")
            check(sorted(r[0] for r in rows(database, "SELECT recipient FROM outbox")) ==
                  ["carl@example.com"], "the mail of that request, not yet sent, went too")
            status, _ = console.post("/incident/delete", {"number": str(bob[0]),
                                                          "confirmed": "yes"})
            check(status == 404, "a deleted incident is not found again")
            check(found(console, "bob@example.com") == 1, "the search finds the other incident")
        finally:
            stop(site)

        # Retention: what is older than the retention goes with its requests when the site starts
        # (and every minute after).
        rows(database, "UPDATE incidents SET received_at = '2020-01-01T00:00:00Z' "
                       f"WHERE number IN ({nobody[0]}, {bob[1]})")
        # As if they had come then: the last time of the signature left with only the first too.
        rows(database, "UPDATE signature_counts SET last_seen = '2020-01-01T00:00:00Z' WHERE "
                       f"signature_id = (SELECT signature_id FROM incidents WHERE number = {nobody[0]})")
        site, port = start_site(program, folder, database, "--retention-days", "30")
        try:
            log = os.path.join(folder, "access.log")
            for _ in range(100):
                if "retention_deleted=2" in open(log).read():
                    break
                time.sleep(0.1)
            check("retention_deleted=2" in open(log).read(), "the retention deletes two incidents")
            check(numbers(database, "SELECT number FROM incidents") == [nobody[1]],
                  "only the incident within the retention stays")
            check(not rows(database, "SELECT email FROM notifications"),
                  "the requests made from the incidents past the retention are gone")
            check(not rows(database, "SELECT recipient FROM outbox"),
                  "and their mail not yet sent")
            console = Console(f"http://127.0.0.1:{port}", "staff", PASSWORD)
            check(found(console, "bob@example.com") == 0 and found(console, "Ann Example") == 1,
                  "the search finds nothing of the incidents past the retention")
            # Every signature's count and last time follow each delete, by hand or by retention.
            kept = rows(database, "SELECT s.id, COALESCE((SELECT SUM(c.count) FROM signature_counts c "
                                  "WHERE c.signature_id = s.id), 0), COALESCE((SELECT MAX(c.last_seen) "
                                  "FROM signature_counts c WHERE c.signature_id = s.id), ''), "
                                  "(SELECT COUNT(*) FROM incidents i WHERE i.signature_id = s.id), "
                                  "COALESCE((SELECT MAX(i.received_at) FROM incidents i "
                                  "WHERE i.signature_id = s.id), '') FROM signatures s")
            check(len(kept) == 2 and all(r[1] == r[3] and r[2] == r[4] for r in kept),
                  f"the signatures' counts and last times are those of what is left ({kept})")
            history = sorted(tuple(r) for r in rows(
                database, "SELECT changed_by, detail FROM signature_history WHERE change = 'deletion'"))
            check(history == sorted([("staff", "2 incidents of a contact, for privacy"),
                                     ("staff", "1 incident of a contact, for privacy"),
                                     ("staff", f"1 incident (number {bob[0]})"),
                                     ("retention", "1 incident past the retention"),
                                     ("retention", "1 incident past the retention")]),
                  f"each signature's history has its deletions, by whom ({history})")
        finally:
            stop(site)
    check.finish()


if __name__ == "__main__":
    main()
