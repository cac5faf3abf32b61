#!/usr/bin/env python3
"""tarquel-site within its bounds of memory and time, driven from outside, on SQLite or (with
TARQUEL_TEST_POSTGRES_STATE) on PostgreSQL:

- 64 wrong-password sign-ins at once: the site's peak memory stays far below 64 hashes' worth,
  and the sign-ins beyond the limit are refused without a hash;
- ten anonymous 8 MB reports: the overview and the signature page stay small, the incident's own
  page shows each text within a bound and links to the whole text, which is served whole;
- SQLite: another process holds the write lock: each post gets its 503 within about one busy
  wait, a console page is served meanwhile, and posts are stored again once the lock goes;
- PostgreSQL: the pool holds as many connections as the site has workers (64 by default);
  a statement that is not safe to repeat (a rate count) is not run again after its connection
  was killed under it; a frozen server (SIGSTOP) gives every post its 503 within the site's own
  limit, and the site stores again after SIGCONT.

    bounds_test.py TARQUEL_SITE POSTGRES_SERVER_SCRIPT
"""
import http.client
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from datetime import datetime, timezone

from site_support import (POSTGRES_STATE, add_user, library_body, psql, reply_incident, run_tests,
                          start_site, test_database, wait_for)

PASSWORD = "a long password"


def request(port, method, path, body=None, cookie="", timeout=60):
    """(status, headers, body bytes) of one request; status 0 when no answer came."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        headers = {"Cookie": cookie} if cookie else {}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, path, body=body, headers=headers)
        reply = connection.getresponse()
        return reply.status, dict(reply.getheaders()), reply.read()
    except (OSError, http.client.HTTPException):
        return 0, {}, b""
    finally:
        connection.close()


def post_report(port, body, timeout=60):
    return request(port, "POST", "/diagnose", body, timeout=timeout)


def sign_in_form(name, password, token):
    fields = {"csrf": token, "name": name, "password": password}
    return "&".join(f"{k}={v.replace(' ', '+')}" for k, v in fields.items()).encode()


def sign_in(port, name=None, password=PASSWORD, token="0123456789abcdef0123456789abcdef"):
    """(status, the session cookie or "") of one sign-in."""
    form = sign_in_form(name or "staff", password, token)
    status, headers, _ = request(port, "POST", "/signin", form, cookie=f"tq_signin={token}")
    cookie = headers.get("Set-Cookie", "")
    return status, cookie.split(";")[0] if cookie.startswith("tq_session=") else ""


def peak_memory_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM")



def timed_posts(port, count, routine, timeout=60):
    """Posts `count` reports at once; returns [(status, seconds, has Retry-After)]."""
    results, lock = [], threading.Lock()

    def one():
        start = time.monotonic()
        status, headers, _ = post_report(port, library_body(routine=routine), timeout=timeout)
        with lock:
            results.append((status, time.monotonic() - start, "Retry-After" in headers))

    threads = [threading.Thread(target=one) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def sign_ins_at_once(program, folder, database):
    add_user(program, database, "staff", PASSWORD)
    site, port = start_site(program, folder, database)
    try:
        before = peak_memory_mb(site.pid)
        statuses, lock = [], threading.Lock()

        def wrong():
            status, _ = sign_in(port, password="not the password")
            with lock:
                statuses.append(status)

        threads = [threading.Thread(target=wrong) for _ in range(64)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        peak = peak_memory_mb(site.pid)
        # Each hash takes 64 MiB: 64 at once were 4 GiB. A few at once (and what the allocator
        # keeps of them) stay well under a gigabyte.
        assert peak < 1000, f"peak memory {peak:.0f} MB (before: {before:.0f} MB)"
        assert set(statuses) <= {401, 429, 503}, statuses
        assert statuses.count(429) > 32, f"the limit held back too few sign-ins: {sorted(statuses)}"
        status, cookie = sign_in(port, name="staff")
        assert status == 429 and not cookie, "the limit let a sign-in through"
        print(f"64 sign-ins at once: peak {peak:.0f} MB (from {before:.0f} MB), "
              f"{statuses.count(401)} hashed and refused, {statuses.count(429)} held back")
    finally:
        site.terminate()
        site.wait(timeout=10)


def large_reports(program, folder, database):
    add_user(program, database, "staff", PASSWORD)
    site, port = start_site(program, folder, database)
    try:
        # Anonymous reports as large as the body limit lets through (8 MB): letters are sent as
        # themselves, "<" as %3C.
        description = "<" * 1000 + "d" * 1_900_000
        texts = dict(description=description, notes="n" * 1_900_000, context="v" * 1_900_000,
                     xml="r" * 1_900_000, email="")
        body = library_body(routine="Large", **texts)
        assert 7_500_000 < len(body) <= 8 * 1024 * 1024, len(body)
        numbers = []
        for _ in range(10):
            status, _, text = post_report(port, body)
            assert status == 200, status
            numbers.append(reply_incident(text))
        status, cookie = sign_in(port)
        assert status == 303 and cookie, status
        status, _, overview = request(port, "GET", "/", cookie=cookie)
        assert status == 200, status
        assert len(overview) < 200_000, f"the overview is {len(overview)} bytes"
        link = overview.split(b'href="/signature?id=', 1)[1].split(b'"', 1)[0].decode()
        status, _, signature = request(port, "GET", f"/signature?id={link}", cookie=cookie)
        assert status == 200, status
        assert len(signature) < 2_000_000, f"the signature page is {len(signature)} bytes"
        assert f'href="/incident?number={numbers[-1]}"'.encode() in signature
        status, _, page = request(port, "GET", f"/incident?number={numbers[-1]}", cookie=cookie)
        assert status == 200, status
        assert len(page) < 1_000_000, f"the incident's page is {len(page)} bytes"
        for field, value in [("description", description), ("notes", texts["notes"]),
                             ("variables", texts["context"]), ("report", texts["xml"])]:
            path = f"/incident/text?number={numbers[-1]}&field={field}"
            assert path.replace("&", "&amp;").encode() in page, f"no link to the whole {field}"
            status, headers, whole = request(port, "GET", path, cookie=cookie)
            assert status == 200 and headers["Content-Type"].startswith("text/plain"), status
            assert whole.decode() == value, f"the whole {field}: {len(whole)} bytes"
        status, _, _ = request(port, "GET", f"/incident/text?number={numbers[-1]}&field=password",
                               cookie=cookie)
        assert status == 404, status
        status, _, _ = request(port, "GET", f"/incident/text?number={numbers[-1]}&field=report")
        assert status == 302 or status == 303, f"the whole text without a sign-in: {status}"
        print(f"ten 8 MB reports: overview {len(overview)} bytes, signature page "
              f"{len(signature)}, incident page {len(page)}")
    finally:
        site.terminate()
        site.wait(timeout=10)


def sqlite_write_lock(program, folder, database):
    add_user(program, database, "staff", PASSWORD)
    site, port = start_site(program, folder, database)
    holder = None
    try:
        assert post_report(port, library_body(routine="Locked"))[0] == 200
        status, cookie = sign_in(port)
        assert status == 303 and cookie, status
        path = database[len("sqlite:"):]
        holder = subprocess.Popen(["sqlite3", path], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        holder.stdin.write(b"BEGIN IMMEDIATE;\n")
        holder.stdin.flush()

        def locked():
            probe = sqlite3.connect(path, timeout=0)
            try:
                probe.execute("BEGIN IMMEDIATE")
                probe.rollback()
                return False
            except sqlite3.OperationalError:
                return True
            finally:
                probe.close()

        wait_for(locked, 10, "the other process's write lock")
        page = {}

        def read_page():
            time.sleep(1)  # while the posts wait for the lock
            start = time.monotonic()
            status, _, body = request(port, "GET", "/signatures", cookie=cookie, timeout=30)
            page.update(status=status, seconds=time.monotonic() - start, body=body)

        reader = threading.Thread(target=read_page)
        reader.start()
        results = timed_posts(port, 10, "Locked")
        reader.join()
        # The busy wait is 5 s from each report's arrival, its queue included.
        assert all(status == 503 and retry for status, _, retry in results), results
        assert all(seconds < 9 for _, seconds, _ in results), results
        assert page["status"] == 200 and b"Locked" in page["body"], page.get("status")
        assert page["seconds"] < 3, f"the console page took {page['seconds']:.1f} s"
        holder.stdin.write(b"COMMIT;\n")
        holder.stdin.close()
        holder.wait(timeout=10)
        assert post_report(port, library_body(routine="Locked"))[0] == 200
        print(f"write lock held elsewhere: 10 posts refused in "
              f"{max(s for _, s, _ in results):.1f} s at most, the console page in "
              f"{page['seconds']:.2f} s")
    finally:
        if holder and holder.poll() is None:
            holder.kill()
            holder.wait()
        site.terminate()
        site.wait(timeout=10)


def site_connections(database):
    return int(psql(database, "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                              "current_database() AND pid <> pg_backend_pid() AND "
                              "query NOT LIKE '%pg_sleep%'")[0][0])


def postgres_pool_default(program, folder, database):
    # The default workers (64): a pool of as many lets twelve posts hold twelve connections.
    site, port = start_site(program, folder, database)
    try:
        assert post_report(port, library_body(routine="Held"))[0] == 200
        # Every post of the twelve holds its connection while it waits on the lock.
        holder = subprocess.Popen(["psql", "-X", "-q", "-d", database, "-c",
                                   "BEGIN; LOCK TABLE signatures IN EXCLUSIVE MODE; "
                                   "SELECT pg_sleep(3); COMMIT;"], stdout=subprocess.DEVNULL)
        wait_for(lambda: psql(database, "SELECT COUNT(*) FROM pg_locks WHERE granted AND "
                                        "relation = 'signatures'::regclass AND "
                                        "mode = 'ExclusiveLock'") == [["1"]],
                 10, "the lock on the signatures")
        seen = []
        watcher = threading.Thread(target=lambda: [
            (seen.append(site_connections(database)), time.sleep(0.1)) for _ in range(20)])
        watcher.start()
        results = timed_posts(port, 12, "Held")
        watcher.join()
        holder.wait()
        assert max(seen) == 12, f"the site's connections: {seen}"
        assert all(status == 200 for status, _, _ in results), results
        print(f"pool: {max(seen)} connections for 12 posts at once")
    finally:
        site.terminate()
        site.wait(timeout=10)


def postgres_connection_killed(program, folder, database):
    site, port = start_site(program, folder, database)
    holder = None
    try:
        # The post's first statement counts it for the rate limit, in the current minute; far
        # enough from the minute's end that the count stays in one window.
        if datetime.now(timezone.utc).second > 40:
            time.sleep(61 - datetime.now(timezone.utc).second)
        window = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:00Z")
        # Another session holds the count's row: the site's statement waits on it.
        holder = subprocess.Popen(["psql", "-X", "-q", "-d", database, "-c",
                                   "BEGIN; INSERT INTO rate_counts VALUES ('reports', "
                                   f"'127.0.0.1', '{window}', 0); SELECT pg_sleep(8); COMMIT;"],
                                  stdout=subprocess.DEVNULL)
        wait_for(lambda: psql(database, "SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                        "query LIKE '%pg_sleep(8)%' AND state = 'active' AND "
                                        "pid <> pg_backend_pid()") == [["1"]],
                 10, "the session holding the count")
        answer = {}
        poster = threading.Thread(target=lambda: answer.update(
            zip(("status", "headers", "body"), post_report(port, library_body(routine="Killed")))))
        poster.start()
        waiting = ("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                   "query LIKE 'INSERT INTO rate_counts%' AND pid <> pg_backend_pid()")
        wait_for(lambda: len(psql(database, waiting)) == 1, 10, "the count waiting on the row")
        pid = psql(database, waiting)[0][0]
        psql(database, f"SELECT pg_terminate_backend({pid})")
        poster.join(timeout=5)
        # Answered while the other session still holds the row: the count was not sent again.
        assert not poster.is_alive(), "the post waits: its count is run again"
        assert holder.poll() is None, "the holding session ended too soon to tell"
        assert answer["status"] == 503, answer["status"]
        assert psql(database, waiting) == [], "the count waits again"
        holder.wait(timeout=20)
        counted = psql(database, "SELECT count FROM rate_counts WHERE name = 'reports' AND "
                                 f"window_start = '{window}'")
        assert counted == [["0"]], f"the count after the killed statement: {counted}"
        assert post_report(port, library_body(routine="Killed"))[0] == 200
        # Connections the server ended while they were idle are found closed before anything is
        # sent on them: the next posts are stored on new ones.
        psql(database, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                       "datname = current_database() AND pid <> pg_backend_pid()")
        wait_for(lambda: site_connections(database) == 0, 10, "the site's connections ended")
        time.sleep(1.1)  # the rate count is written once a second: the next post writes it
        for _ in range(3):
            assert post_report(port, library_body(routine="Killed"))[0] == 200
        print("a killed connection: the count not repeated (503), the next posts stored")
    finally:
        if holder and holder.poll() is None:
            holder.kill()
            holder.wait()
        site.terminate()
        site.wait(timeout=10)


def postgres_frozen(program, folder, server_script):
    # A server of its own: the others' tests go on meanwhile.
    state = os.path.join(folder, "frozen-postgres")
    subprocess.run([server_script, "start", state], check=True, stdout=subprocess.DEVNULL)
    frozen = []

    def thaw():
        for pid in frozen:
            os.kill(pid, signal.SIGCONT)
        frozen.clear()

    site = None
    try:
        database = open(os.path.join(state, "address")).read().strip()
        site, port = start_site(program, folder, database, "--pool-wait-ms", "1000")
        assert post_report(port, library_body(routine="Frozen"))[0] == 200
        data = os.path.join(open(os.path.join(state, "folder")).read().strip(), "data")
        postmaster = int(open(os.path.join(data, "postmaster.pid")).readline())
        children = subprocess.run(["pgrep", "-P", str(postmaster)], capture_output=True,
                                  text=True).stdout.split()
        for pid in [postmaster] + [int(c) for c in children]:
            os.kill(pid, signal.SIGSTOP)
            frozen.append(pid)
        start = time.monotonic()
        # The limit: the server's 10 s for a statement and 2 s more for its answer, after at most
        # a second's wait for a connection, or 3 s for a new one. The bound only guards against
        # a hang.
        results = timed_posts(port, 6, "Frozen", timeout=40)
        took = time.monotonic() - start
        assert all(status == 503 and retry for status, _, retry in results), results
        assert all(seconds < 25 for _, seconds, _ in results), results
        thaw()
        wait_for(lambda: post_report(port, library_body(routine="Frozen"), timeout=30)[0] == 200,
                 30, "the site storing again after SIGCONT")
        print(f"frozen server: 6 posts refused within {took:.1f} s, stored again after SIGCONT")
    finally:
        thaw()
        if site:
            site.terminate()
            site.wait(timeout=20)
        subprocess.run([server_script, "stop", state], check=True, stdout=subprocess.DEVNULL)


def main():
    program, server_script = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        def case(run, *arguments):
            """`run` as a test of its own, in a folder of its own, given `arguments` or else a
            database of its own."""
            def test(_check):
                case_folder = os.path.join(folder, run.__name__)
                os.mkdir(case_folder)
                run(program, case_folder, *(arguments or (test_database(case_folder),)))
            test.__name__ = run.__name__
            return test

        cases = [case(sign_ins_at_once), case(large_reports)]
        if not POSTGRES_STATE:
            cases.append(case(sqlite_write_lock))
        else:
            cases += [case(postgres_pool_default), case(postgres_connection_killed),
                      case(postgres_frozen, server_script)]
        run_tests(cases)


if __name__ == "__main__":
    main()
