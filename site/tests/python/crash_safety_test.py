#!/usr/bin/env python3
"""tarquel-site killed with SIGKILL in the middle of a load of posts, then started again: every
incident whose number was answered is in the store, whole, and the file is sound. The posts come
from more clients than the site has workers, so that reports are committed in batches, and the
kill falls among them; no number is answered twice.

    crash_safety_test.py TARQUEL_SITE
"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

from site_support import library_body, reply_incident, start_site


def post_until_refused(port, worker, answered, twice, lock):
    number = 0
    while True:
        number += 1
        notes = f"worker {worker} post {number} " + "x" * 3000
        body = library_body(routine=f"Routine{worker % 3}", notes=notes)
        request = urllib.request.Request(f"http://127.0.0.1:{port}/diagnose", data=body)
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                text = reply.read().decode("cp1252")
        except (urllib.error.URLError, ConnectionError, OSError):
            return
        incident = int(text.split("\r\n")[1].split(":", 1)[1])
        with lock:
            if incident in answered:
                twice.append(incident)
            answered[incident] = notes


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "site.sqlite")
        site, port = start_site(program, folder, database, "--workers", "16")
        answered, twice, lock = {}, [], threading.Lock()
        workers = [threading.Thread(target=post_until_refused,
                                    args=(port, w, answered, twice, lock))
                   for w in range(24)]
        for w in workers:
            w.start()
        time.sleep(1.5)
        site.send_signal(signal.SIGKILL)
        site.wait()
        for w in workers:
            w.join()
        print(f"{len(answered)} incidents answered before the kill")
        assert len(answered) > 20, "too few posts reached the site to show anything"
        assert not twice, f"numbers answered twice: {twice[:10]}"

        site, port = start_site(program, folder, database)  # recovers the journal
        try:
            db = sqlite3.connect(database)
            assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
            stored = dict(db.execute("SELECT number, user_notes FROM incidents"))
            missing = [n for n in answered if n not in stored]
            assert not missing, f"answered but not stored: {missing[:10]}"
            broken = [n for n, notes in answered.items() if stored[n] != notes]
            assert not broken, f"stored differently from what was sent: {broken[:10]}"
            counts = db.execute("SELECT SUM(count) FROM signature_counts").fetchone()[0]
            assert counts == len(stored), f"signature counts {counts} for {len(stored)} incidents"
            # The sequence goes on after the numbers given before the kill.
            with urllib.request.urlopen(urllib.request.Request(
                    f"http://127.0.0.1:{port}/diagnose", data=library_body()), timeout=10) as r:
                after = reply_incident(r.read())
            assert after > max(stored), f"number {after} given again"
        finally:
            site.terminate()
            site.wait(timeout=10)
    print("all checks passed")


if __name__ == "__main__":
    main()
