#!/usr/bin/env python3
"""Moving a site from SQLite to PostgreSQL: `tarquel-site migrate` makes the schema, `tarquel-site
copy --from sqlite:... --to postgresql://...` copies every row with its number and checks the
counts; the site then serves from PostgreSQL where it left off, and a second copy into the filled
store is refused without writing anything.

    copy_test.py TARQUEL_SITE
(TARQUEL_TEST_POSTGRES_STATE names the server that tests/postgres/postgres-server.sh started.)
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request

from site_support import POSTGRES_STATE, diagnose, psql, start_site, test_database

TABLES = {
    "signatures": "id, signature, first_seen, status, fix_url, default_language, (SELECT SUM(count) FROM "
                  "signature_counts c WHERE c.signature_id = signatures.id), (SELECT "
                  "MAX(last_seen) FROM signature_counts c WHERE c.signature_id = signatures.id), "
                  "COALESCE(assigned_to, 0), bug_url",
    "articles": "id, signature_id, language, page",
    "incidents": "number, signature_id, user_notes, report",
    "notifications": "id, signature_id, email, incident",
    "outbox": "id, recipient, kind, status, signature_id, incident, sent_at",
    "users": "id, name, password_hash, email, regression_mail",
    "signature_comments": "id, signature_id, author, written_at, body",
    "signature_history": "id, signature_id, changed_at, changed_by, change, detail",
}


def post(port, **fields):
    return diagnose(f"http://127.0.0.1:{port}", **fields)


def main():
    program = sys.argv[1]
    assert POSTGRES_STATE, "TARQUEL_TEST_POSTGRES_STATE is not set"
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "site.sqlite")
        site, port = start_site(program, folder, source)
        try:
            for i in range(30):
                post(port, routine=f"Routine{i % 4}", notes=f"post {i} with é and ü")
            urllib.request.urlopen(f"http://127.0.0.1:{port}/notify?IncidentID=%33"
                                   "&emailaddress=ann%40example%2Ecom", timeout=10).read()
        finally:
            site.terminate()
            site.wait(timeout=10)
        # The newest incident deleted: the numbers go on after it all the same.
        db = sqlite3.connect(source)
        # The search index is kept through the site's own tokenizer, which this connection has
        # not: the incident goes without taking its pieces out of the index, which the copy
        # does not read (it indexes what it copies anew).
        db.execute("DROP TRIGGER incidents_unsearched")
        db.execute("DELETE FROM incidents WHERE number = 30")
        db.commit()
        db.close()
        subprocess.run([program, "add-user", "staff", "--database", "sqlite:" + source],
                       input=b"correct horse battery\n", check=True, stdout=subprocess.DEVNULL)
        article = os.path.join(folder, "article.html")
        with open(article, "w") as f:
            f.write("<p>Installieren Sie die Korrektur.</p>")
        subprocess.run([program, "diagnose", "Orders_1.2.0_modPrint_Routine2_120_9", "--database",
                        "sqlite:" + source, "--status", "fixed", "--fix-url",
                        "https://orders.example/fix", "--article-file", article, "--language", "de"],
                       check=True, stdout=subprocess.DEVNULL)
        # Staff's work on a signature, and a user's regression mail.
        db = sqlite3.connect(source)
        db.execute("UPDATE users SET email = 'staff@orders.example', regression_mail = 1")
        db.execute("UPDATE signatures SET assigned_to = (SELECT id FROM users), "
                   "bug_url = 'https://bugs.example/1' WHERE id = 3")
        db.execute("INSERT INTO signature_comments (signature_id, author, written_at, body) "
                   "VALUES (3, 'staff', '2024-05-01T12:00:00Z', 'seen with é')")
        db.commit()
        db.close()

        target = test_database(folder)
        subprocess.run([program, "migrate", "--database", target], check=True,
                       stdout=subprocess.DEVNULL)
        copied = subprocess.run([program, "copy", "--from", "sqlite:" + source, "--to", target],
                                check=True, capture_output=True, text=True).stdout
        assert "incidents: 29 copied" in copied and "signature_counts: 30 copied" in copied, copied

        db = sqlite3.connect(source)
        for table, columns in TABLES.items():
            there = [[str(v) for v in row] for row in
                     db.execute(f"SELECT {columns} FROM {table} ORDER BY 1")]
            here = psql(target, f"SELECT {columns} FROM {table} ORDER BY 1")
            assert here == there, f"{table} differs after the copy"
        assert db.execute("SELECT COUNT(*) FROM outbox").fetchone()[0] == 1
        assert psql(target, "SELECT s.default_language, a.language, a.page FROM articles a JOIN "
                            "signatures s ON s.id = a.signature_id") == [
            ["de", "de", "<p>Installieren Sie die Korrektur.</p>"]], "the article in German is copied"

        refused = subprocess.run([program, "copy", "--from", "sqlite:" + source, "--to", target],
                                 capture_output=True, text=True)
        assert refused.returncode == 2 and "empty store" in refused.stderr, refused
        assert psql(target, "SELECT COUNT(*) FROM incidents") == [["29"]]

        site, port = start_site(program, folder, target)
        try:
            assert post(port) == 31, "an incident number given twice after the copy"
        finally:
            site.terminate()
            site.wait(timeout=10)
    print("all checks passed")


if __name__ == "__main__":
    main()
