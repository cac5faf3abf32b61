#!/usr/bin/env python3
"""Four tarquel-site instances on four ports over one PostgreSQL database, under a load of
concurrent posts spread over them, and the faults such a set meets:

- the load: every answered incident stored once and whole, numbers unique, each signature's
  count exact, `repeatincident` False only for a signature's first incident; the mails of a
  signature resolved during the load sent once each, though four queues run the outbox;
- PostgreSQL stopped during the load and started again: 503 with Retry-After while it is down,
  nothing half stored, the instances answer again without a restart;
- one instance killed with SIGKILL: the others go on, nothing of its posts is half stored;
- the pool exhausted (its connections held by posts that wait on a lock): the others wait, then
  get 503, and nothing hangs.

    instances_test.py TARQUEL_SITE POSTGRES_SERVER_SCRIPT
(TARQUEL_TEST_POSTGRES_STATE names the server that the script started.)
"""
import http.client
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

from aiosmtpd.controller import Controller

from site_support import (POSTGRES_STATE, Sink, free_port, library_body, psql, start_site,
                          test_database, wait_for)

SIGNATURES = ["Shared", "Second", "Third"] + [f"Alone{i}" for i in range(5)]


def post(port, body, timeout=10):
    """(status, headers, text) of one post to the exchange; status 0 when no answer came."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("POST", "/diagnose", body=body,
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
        reply = connection.getresponse()
        return reply.status, dict(reply.getheaders()), reply.read().decode("cp1252")
    except (OSError, http.client.HTTPException):
        return 0, {}, ""
    finally:
        connection.close()


def reply_items(text):
    lines = text.split("\r\n")
    return int(lines[1].split(":", 1)[1]), lines[2] == "repeatincident:True"


class Load:
    """Threads posting to `ports` in turn until told to stop (or `each` posts), recording what
    was answered."""

    def __init__(self, ports, threads, each=None, routines=SIGNATURES):
        self.answered = {}  # incident -> (routine, notes, repeat)
        self.statuses = {}
        self.retry_after_missing = 0
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.each = each
        self.workers = [threading.Thread(target=self.run, args=(ports, t, each, routines))
                        for t in range(threads)]

    def run(self, ports, thread, each, routines):
        number = 0
        while not self.stopping.is_set() and (each is None or number < each):
            number += 1
            routine = routines[(thread + number) % len(routines)]
            notes = f"thread {thread} post {number} {time.monotonic()}"
            status, headers, text = post(ports[(thread + number) % len(ports)],
                                         library_body(routine=routine, notes=notes))
            with self.lock:
                self.statuses[status] = self.statuses.get(status, 0) + 1
                if status == 503 and "Retry-After" not in headers:
                    self.retry_after_missing += 1
                if status == 200:
                    incident, repeat = reply_items(text)
                    assert incident not in self.answered, f"incident {incident} answered twice"
                    self.answered[incident] = (routine, notes, repeat)

    def start(self):
        for w in self.workers:
            w.start()
        return self

    def finish(self):
        """Waits for the threads: at once for a load without a number of posts, else after
        their posts."""
        if self.workers and self.each is None:
            self.stopping.set()
        for w in self.workers:
            w.join()
        return self


def signature_of(routine):
    return f"Orders_1.2.0_modPrint_{routine}_120_9"


def check_store(database, answered, exact):
    """Every answered incident is stored whole under its signature; each signature's count is its
    incidents' number; with `exact`, nothing but the answered incidents is stored."""
    stored = {int(n): (sig, notes) for n, sig, notes in psql(
        database, "SELECT i.number, s.signature, i.user_notes FROM incidents i "
                  "JOIN signatures s ON s.id = i.signature_id")}
    missing = [n for n in answered if n not in stored]
    assert not missing, f"answered but not stored: {missing[:10]}"
    wrong = [n for n, (routine, notes, _) in answered.items()
             if stored[n] != (signature_of(routine), notes)]
    assert not wrong, f"stored otherwise than sent: {wrong[:10]}"
    if exact:
        assert len(stored) == len(answered), f"{len(stored)} stored, {len(answered)} answered"
    for sig, count, incidents in psql(
            database, "SELECT s.signature, (SELECT SUM(c.count) FROM signature_counts c WHERE "
                      "c.signature_id = s.id), (SELECT COUNT(*) FROM incidents i "
                      "WHERE i.signature_id = s.id) FROM signatures s"):
        assert count == incidents, f"{sig}: count {count}, {incidents} incidents stored"
    return stored



def load_and_notifications(program, database, ports, sink):
    # Addresses that asked about one signature before the load, on every instance in turn.
    status, _, text = post(ports[0], library_body(routine="Notified"))
    assert status == 200, status
    first, _ = reply_items(text)
    emails = [f"user{i}@example.com" for i in range(40)]
    for i, email in enumerate(emails):
        connection = http.client.HTTPConnection("127.0.0.1", ports[i % len(ports)], timeout=10)
        connection.request("GET", f"/notify?IncidentID={first}&emailaddress={email.replace('@', '%40')}")
        assert connection.getresponse().status == 200
        connection.close()

    load = Load(ports, threads=16, each=40, routines=SIGNATURES + ["Notified"]).start()
    time.sleep(0.3)
    subprocess.run([program, "diagnose", signature_of("Notified"), "--database", database,
                    "--status", "resolved"], check=True, stdout=subprocess.DEVNULL)
    load.finish()
    assert load.statuses == {200: 16 * 40}, load.statuses

    check_store(database, {**load.answered, first: ("Notified", "", False)}, exact=True)
    by_signature = {}
    for number, (routine, _, repeat) in load.answered.items():
        by_signature.setdefault(routine, []).append((number, repeat))
    for routine, answers in by_signature.items():
        answers.sort()
        if routine == "Notified":  # its first incident came before the load
            assert all(repeat for _, repeat in answers), routine
        else:
            assert [repeat for _, repeat in answers] == [False] + [True] * (len(answers) - 1), \
                f"{routine}: repeatincident {answers[:3]}..."

    # Four queues ran the outbox: each address gets its one mail.
    wait_for(lambda: len(sink.recipients) >= len(emails), 20, "the notification mails")
    wait_for(lambda: psql(database, "SELECT COUNT(*) FROM outbox WHERE sent_at = ''") == [["0"]],
             10, "the outbox marked sent")
    time.sleep(0.5)  # a second sending of any mail would arrive meanwhile
    assert sorted(sink.recipients) == sorted(emails), \
        f"{len(sink.recipients)} mails for {len(emails)} addresses"
    print(f"load: {len(load.answered)} posts over {len(ports)} instances, "
          f"{len(by_signature)} signatures, {len(sink.recipients)} mails sent once each")


def postgres_down_and_up(database, ports, server_script):
    load = Load(ports, threads=8).start()
    time.sleep(0.7)
    subprocess.run([server_script, "down", POSTGRES_STATE], check=True)
    time.sleep(0.7)
    during = dict(load.statuses)
    subprocess.run([server_script, "up", POSTGRES_STATE], check=True)
    time.sleep(0.7)
    load.finish()
    assert load.statuses.get(503, 0) > 0, f"no 503 while the server was down: {load.statuses}"
    assert load.retry_after_missing == 0, "a 503 without Retry-After"
    assert set(load.statuses) <= {200, 503}, load.statuses
    stored = check_store(database, load.answered, exact=False)
    # Back without a restart: every instance stores again.
    for port in ports:
        wait_for(lambda: post(port, library_body(routine="After"))[0] == 200, 10,
                 f"instance on {port} storing again")
    print(f"PostgreSQL down and up: {load.statuses} (while down so far: {during}), "
          f"{len(stored)} incidents stored")


def one_instance_killed(database, sites, ports):
    load = Load(ports, threads=8).start()
    time.sleep(0.7)
    sites[0].send_signal(signal.SIGKILL)
    sites[0].wait()
    time.sleep(0.7)
    load.finish()
    assert load.statuses.get(200, 0) > 20, load.statuses
    assert set(load.statuses) <= {0, 200}, load.statuses
    check_store(database, load.answered, exact=False)
    for port in ports[1:]:
        assert post(port, library_body(routine="After"))[0] == 200
    print(f"one instance killed: {load.statuses}")


def pool_exhausted(program, folder, database):
    site, port = start_site(program, folder, database, "--pool-size", "2", "--pool-wait-ms", "300",
                            "--workers", "8")
    try:
        assert post(port, library_body(routine="Held"))[0] == 200
        # A session that holds the signatures' table: the posts that reach the store wait on it
        # with the pool's two connections, the rest wait for a connection.
        holder = subprocess.Popen(["psql", "-X", "-q", "-d", database, "-c",
                                   "BEGIN; LOCK TABLE signatures IN EXCLUSIVE MODE; "
                                   "SELECT pg_sleep(2.5); COMMIT;"],
                                  stdout=subprocess.DEVNULL)
        wait_for(lambda: psql(database, "SELECT COUNT(*) FROM pg_locks WHERE granted AND "
                                        "relation = 'signatures'::regclass AND "
                                        "mode = 'ExclusiveLock'") == [["1"]],
                 10, "the lock on the signatures")
        results, lock = [], threading.Lock()

        def one():
            start = time.monotonic()
            status, headers, _ = post(port, library_body(routine="Held"), timeout=30)
            with lock:
                results.append((status, time.monotonic() - start, "Retry-After" in headers))

        threads = [threading.Thread(target=one) for _ in range(6)]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        holder.wait()
        refused = [r for r in results if r[0] == 503]
        assert len(refused) >= 3, results
        assert all(seconds < 1.5 and retry for _, seconds, retry in refused), results
        assert all(status in (200, 503) for status, _, _ in results), results
        assert time.monotonic() - started < 6, "the held posts did not end"
        assert post(port, library_body(routine="Held"))[0] == 200
        print(f"pool exhausted: {sorted((s, round(t, 2)) for s, t, _ in results)}")
    finally:
        site.terminate()
        site.wait(timeout=10)


def main():
    program, server_script = sys.argv[1], sys.argv[2]
    assert POSTGRES_STATE, "TARQUEL_TEST_POSTGRES_STATE is not set"
    sink = Sink()
    smtp_port = free_port()
    controller = Controller(sink, hostname="127.0.0.1", port=smtp_port)
    controller.start()
    sites = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            database = test_database(folder)
            # Started together: their migrations meet, and one waits for the other's lock.
            folders = [os.path.join(folder, f"site{i}") for i in range(4)]
            starting = []
            for f in folders:
                os.mkdir(f)
                starting.append(threading.Thread(target=lambda f=f: sites.append(start_site(
                    program, f, database, "--smtp-host", "127.0.0.1", "--smtp-port",
                    str(smtp_port), "--workers", "8", "--pool-size", "8"))))
            for t in starting:
                t.start()
            for t in starting:
                t.join()
            assert len(sites) == 4, "an instance did not start"
            ports = [port for _, port in sites]
            assert len(set(ports)) == 4
            load_and_notifications(program, database, ports, sink)
            postgres_down_and_up(database, ports, server_script)
            one_instance_killed(database, [s for s, _ in sites], ports)
            pool_exhausted(program, os.path.join(folder, "site0"), database)
    finally:
        for site, _ in sites:
            if site.poll() is None:
                site.terminate()
                site.wait(timeout=10)
        controller.stop()
    print("all checks passed")


if __name__ == "__main__":
    main()
