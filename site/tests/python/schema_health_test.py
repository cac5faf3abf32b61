#!/usr/bin/env python3
"""What an upgrade meets, through the real program on its store:

- `migrate` says what it did: the schema made, migrated "3 -> 4", or nothing to migrate;
- /health answers 503 with the reason when the schema is newer (a newer version migrated it) or
  older (an older backup restored) than the program's, and on SQLite while another process
  holds the file's write lock; 200 again once that is over;
- an instance that finds a newer schema refuses to start and changes nothing;
- a post that fails on the store is answered 503 and its access-log line names the cause.

    schema_health_test.py TARQUEL_SITE
(on PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the tests' server, else on SQLite)
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

from site_support import (Checks, POSTGRES_STATE, RECONNECT, library_body, psql, http_request,
                          rows, run_all, start_site, test_database)

VERSION = 14
# What each schema step since the fifth changed, on each engine (a list for both): undone from
# the newest down, the database is as the version before left it.
UNDO = {
    # The hour counts beside the day counts.
    14: {"sqlite": ["DROP TRIGGER incidents_hour_counted", "DROP TRIGGER incidents_hour_uncounted",
                    "DROP TRIGGER incidents_hour_recounted", "DROP TABLE incident_hours"],
         "postgresql": ["DROP TRIGGER incidents_hour_counted_at_commit ON incidents",
                        "DROP TRIGGER incidents_hour_counted ON incidents",
                        "DROP FUNCTION incident_hour_counted",
                        "DROP FUNCTION incident_hour_counting", "DROP TABLE incident_hours"]},
    # SQLite: the index takes each incident's distinct pieces through the site's own tokenizer,
    # without positions. This connection has not that tokenizer, so the index goes by its tables
    # and its line in the schema, and the one of step 9 is made anew on a connection that no
    # longer knows the other. PostgreSQL's index is untouched.
    13: {"sqlite": ["DROP TABLE incident_search_data", "DROP TABLE incident_search_idx",
                    "DROP TABLE incident_search_config", "DROP TABLE incident_search_docsize",
                    "PRAGMA writable_schema = ON",
                    "DELETE FROM sqlite_schema WHERE name = 'incident_search'",
                    "PRAGMA writable_schema = OFF", RECONNECT,
                    "CREATE VIRTUAL TABLE incident_search USING fts5(body, content='', "
                    "tokenize='trigram')",
                    "INSERT INTO incident_search (incident_search, rank) VALUES ('automerge', 16)",
                    "INSERT INTO incident_search (rowid, body) SELECT number, body "
                    "FROM incident_search_bodies",
                    "DROP TRIGGER incidents_unsearched",
                    "CREATE TRIGGER incidents_unsearched AFTER DELETE ON incidents BEGIN "
                    "INSERT INTO incident_search (incident_search, rowid, body) VALUES ('delete', "
                    "old.number, (SELECT signature FROM signatures WHERE id = old.signature_id) "
                    "|| char(10) || old.user_email || char(10) || old.user_full_name || char(10) "
                    "|| old.user_login || char(10) || old.description || char(10) || "
                    "old.user_notes || char(10) || old.context || char(10) || old.report); END"],
         "postgresql": []},
    # The outbox holds what a mail is to tell rather than its text (the text comes back empty).
    12: ["ALTER TABLE outbox ADD COLUMN subject TEXT NOT NULL DEFAULT ''",
         "ALTER TABLE outbox ADD COLUMN body TEXT NOT NULL DEFAULT ''",
         "ALTER TABLE outbox DROP COLUMN kind", "ALTER TABLE outbox DROP COLUMN status",
         "ALTER TABLE outbox DROP COLUMN signature_id", "ALTER TABLE outbox DROP COLUMN incident",
         "ALTER TABLE outbox DROP COLUMN fixed_in"],
    # PostgreSQL counts a new incident at its commit (and in 64 rows, kept as they are).
    11: {"sqlite": [],
         "postgresql": ["DROP TRIGGER incidents_counted_at_commit ON incidents",
                        "DROP TRIGGER incidents_counted ON incidents",
                        "CREATE TRIGGER incidents_counted AFTER INSERT OR DELETE OR UPDATE OF "
                        "signature_id, received_at, os_name, os_version, os_build, user_email, "
                        "user_login ON incidents FOR EACH ROW EXECUTE FUNCTION incident_counted()"]},
    # The day counts that the console reads, and the searched text of each incident as a view.
    10: {"sqlite": ["DROP TRIGGER incidents_counted", "DROP TRIGGER incidents_uncounted",
                    "DROP TRIGGER incidents_recounted", "DROP VIEW incident_counting",
                    "DROP VIEW incident_search_bodies", "DROP TABLE incident_days",
                    "DROP TABLE incident_platforms", "DROP TABLE incident_users",
                    "DROP TABLE signature_users"],
         "postgresql": ["DROP TRIGGER incidents_counted ON incidents",
                        "DROP FUNCTION incident_counted", "DROP FUNCTION incident_counting",
                        "DROP TABLE incident_days", "DROP TABLE incident_platforms",
                        "DROP TABLE incident_users", "DROP TABLE signature_users"]},
    # SQLite: the store indexes what it inserts itself, the index merges fewer segments at a
    # time. PostgreSQL's trigger keeps its index: the step changes nothing there.
    9: {"sqlite": ["CREATE TRIGGER incidents_searched AFTER INSERT ON incidents BEGIN SELECT 1; END",
                   "INSERT INTO incident_search (incident_search, rank) VALUES ('automerge', 4)"],
        "postgresql": []},
    # Staff's work on signatures, the users' mail settings.
    8: ["ALTER TABLE signatures DROP COLUMN assigned_to",
        "ALTER TABLE signatures DROP COLUMN bug_url", "DROP TABLE signature_comments",
        "DROP TABLE signature_history", "ALTER TABLE users DROP COLUMN email",
        "ALTER TABLE users DROP COLUMN regression_mail"],
    # The accounts' role and disabled state.
    7: ["ALTER TABLE users DROP COLUMN administrator",
        "ALTER TABLE users DROP COLUMN disabled_at"],
    # A signature's articles per language (its article taken back as it was: empty).
    6: ["ALTER TABLE signatures ADD COLUMN article TEXT NOT NULL DEFAULT ''",
        "DROP TABLE articles",
        "ALTER TABLE signatures DROP COLUMN default_language"],
}


def undo_to(version):
    """The statements that take the newest schema back to `version` on the engine the tests run
    on."""
    engine = "postgresql" if POSTGRES_STATE else "sqlite"
    statements = []
    for step in range(VERSION, version, -1):
        undo = UNDO[step][engine] if isinstance(UNDO[step], dict) else UNDO[step]
        statements += undo + [f"DELETE FROM schema_version WHERE version = {step}"]
    return statements


UNDO_NEWEST = undo_to(VERSION - 1)


def main():
    program = sys.argv[1]
    check = Checks(passes=True)

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        on_sqlite = database.startswith("sqlite:")

        def sql(*statements):
            run_all(database, statements)

        def migrate():
            done = subprocess.run([program, "migrate", "--database", database],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

        code, out = migrate()
        check(code == 0 and f"the schema is made at version {VERSION}" in out,
              f"migrate of a new database says it made it ({out.strip()})")
        code, out = migrate()
        check(code == 0 and "nothing to migrate" in out, f"migrate again says so ({out.strip()})")
        sql(*UNDO_NEWEST)
        code, out = migrate()
        check(code == 0 and f"the schema is migrated {VERSION - 1} -> {VERSION}" in out,
              f"migrate of an older schema says what it did ({out.strip()})")

        site, port = start_site(program, folder, database)
        try:
            def health():
                status, headers, text = http_request(port, "GET", "/health")
                return status, text.strip(), dict(headers)

            status, text, _ = health()
            check(status == 200 and text == "ok", f"/health is 200 ok ({status} {text})")

            sql(f"INSERT INTO schema_version (version) VALUES ({VERSION + 1})")
            status, text, headers = health()
            check(status == 503 and text == f"the schema is at version {VERSION + 1}, this program "
                                             f"is built for version {VERSION}"
                  and headers.get("Retry-After") == "5",
                  f"a newer schema: /health 503 with the reason ({status} {text})")
            started = subprocess.run([program, "serve", "--listen", "127.0.0.1:0", "--database",
                                      database], capture_output=True, text=True, timeout=60)
            check(started.returncode == 1 and
                  f"the schema is at version {VERSION + 1}, newer than this program's {VERSION}"
                  in started.stderr,
                  f"an instance refuses to start on a newer schema ({started.stderr.strip()})")
            sql(f"DELETE FROM schema_version WHERE version = {VERSION + 1}")
            check(health()[0] == 200, "/health is 200 again once the schema is the program's")

            sql(f"DELETE FROM schema_version WHERE version = {VERSION}")
            status, text, _ = health()
            check(status == 503 and f"the schema is at version {VERSION - 1}" in text,
                  f"an older schema (a backup restored): /health 503 ({status} {text})")
            sql(f"INSERT INTO schema_version (version) VALUES ({VERSION})")

            if on_sqlite:
                holder = sqlite3.connect(database[len("sqlite:"):], isolation_level=None)
                holder.execute("BEGIN EXCLUSIVE")
                status, text, _ = health()
                check(status == 503 and "cannot commit a write" in text and "locked" in text,
                      f"a file another process holds locked: /health 503 ({status} {text})")
                holder.execute("ROLLBACK")
                holder.close()
                check(health()[0] == 200, "/health is 200 again once the lock is gone")

            # A store that refuses the post (as a schema of another version would). On SQLite by a
            # trigger that refuses it: renaming a column makes SQLite read every trigger of the
            # table, and the search index's needs the site's own tokenizer.
            refuse, take = (
                ("CREATE TRIGGER refused BEFORE INSERT ON incidents BEGIN "
                 "SELECT RAISE(ABORT, 'no such column: description'); END", "DROP TRIGGER refused")
                if on_sqlite else
                ("ALTER TABLE incidents RENAME COLUMN description TO description_elsewhere",
                 "ALTER TABLE incidents RENAME COLUMN description_elsewhere TO description"))
            sql(refuse)
            status, _, _ = http_request(port, "POST", "/diagnose", library_body(),
                                   {"Content-Type": "application/x-www-form-urlencoded"})
            check(status == 503, f"a post the store refuses is answered 503 (got {status})")
            sql(take)
            status, _, _ = http_request(port, "POST", "/diagnose", library_body(),
                                   {"Content-Type": "application/x-www-form-urlencoded"})
            check(status == 200, f"and recorded once the store takes it (got {status})")
            if not on_sqlite:  # numbers whose rows of 16 and of 64 differ, for the recount below
                sql("SELECT setval('incident_numbers', 1000)")
                for _ in range(3):
                    http_request(port, "POST", "/diagnose", library_body(),
                                 {"Content-Type": "application/x-www-form-urlencoded"})
        finally:
            site.terminate()
            site.wait(timeout=30)
        log = open(os.path.join(folder, "access.log")).read().splitlines()
        failed_post = [line for line in log if 'path="/diagnose" status=503' in line]
        check(failed_post and 'cause="' in failed_post[0] and "description" in failed_post[0],
              f"the 503's access-log line names its cause ({failed_post[:1]})")
        unhealthy = [line for line in log if 'path="/health" status=503' in line]
        check(unhealthy and f'cause="the schema is at version {VERSION + 1}' in unhealthy[0],
              "a 503 of /health logs its reason")
        check(any(f'schema="the schema is at version {VERSION}, nothing to migrate"' in line
                  for line in log), "serve logs what it did to the schema")
        if not on_sqlite:
            # PostgreSQL's day counts that step 10 kept in 16 rows each are counted anew in 64.
            counted = ("SELECT string_agg(concat_ws(' ', signature_id, day, shard, count), ','"
                       " ORDER BY signature_id, day, shard) FROM incident_days")
            expected = psql(database, counted.replace("incident_days", "(SELECT signature_id, "
                            "substr(received_at, 1, 10) AS day, number % 64 AS shard, COUNT(*) "
                            "AS count FROM incidents GROUP BY 1, 2, 3) c"))[0][0]
            sql(*undo_to(10), "DELETE FROM incident_days", "INSERT INTO incident_days SELECT "
                "signature_id, substr(received_at, 1, 10), number % 16, COUNT(*) FROM incidents "
                "GROUP BY 1, 2, 3")
            code, out = migrate()
            beyond_16 = any(int(row.split()[2]) >= 16 for row in expected.split(","))
            check(code == 0 and beyond_16 and psql(database, counted)[0][0] == expected,
                  f"step 11 counts the days anew in 64 rows ({expected})")

        # The hour counts are made from the incidents there when the step is migrated: the one
        # posted above and copies of it at other hours.
        columns = ("signature_id, address, is_refresh, description, context, dll_versions, "
                   "os_name, os_version, os_build, user_login, report, user_full_name, "
                   "user_email, user_notes, proxy_server, proxy_port, use_proxy, custom_proxy")
        for received_at in ["2024-05-02T08:30:00Z", "2024-05-02T08:59:59Z",
                            "2024-05-02T09:00:00Z"]:
            sql(f"INSERT INTO incidents (received_at, {columns}) SELECT '{received_at}', "
                f"{columns} FROM incidents WHERE number = (SELECT MIN(number) FROM incidents)")
        sql(*UNDO_NEWEST)
        code, out = migrate()
        hours = rows(database, "SELECT signature_id, hour, SUM(count) FROM incident_hours "
                               "GROUP BY 1, 2 ORDER BY 1, 2")
        counted = rows(database, "SELECT signature_id, substr(received_at, 1, 13), COUNT(*) "
                                 "FROM incidents GROUP BY 1, 2 ORDER BY 1, 2")
        check(code == 0 and len(hours) == 3 and hours == counted
              and [h[2] for h in hours[:2]] == ["2", "1"],
              f"the hour counts are made from the incidents on migration ({hours} {counted})")
    check.finish()


if __name__ == "__main__":
    main()
