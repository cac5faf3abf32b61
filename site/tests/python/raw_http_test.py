#!/usr/bin/env python3
"""tarquel-site's HTTP layer from raw sockets, one table of cases: what a row sends (at once, or
with connections held open beside it by slow, idle or oversized clients), the answers it must get
in order, and what must hold in the store afterwards. Each row connects from a loopback address
of its own (127.0.0.N), so that the limits per address of one row do not meet another's.

    raw_http_test.py TARQUEL_SITE
"""
import os
import re
import resource
import socket
import sqlite3
import sys
import tempfile
import threading
import time

from site_support import library_body, start_site

BODY_LIMIT = 100000
SMUGGLED = (b"GET /notify?IncidentID=%31&emailaddress=eve%40example%2Ecom HTTP/1.1\r\n"
            b"Host: x\r\n\r\n")


def post(body, path="/diagnose", extra=b"", close=False,
         content_type=b"application/x-www-form-urlencoded"):
    return (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type +
            b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n" + extra +
            (b"Connection: close\r\n" if close else b"") + b"\r\n" + body)


def get(target, method=b"GET", close=True, extra=b""):
    return (method + b" " + target.encode() + b" HTTP/1.1\r\nHost: x\r\n" + extra +
            (b"Connection: close\r\n" if close else b"") + b"\r\n")


REPORT = library_body()
MULTIPART = (b"--b\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nanna\r\n--b--\r\n")
MULTIPART_TYPE = b"multipart/form-data; boundary=b"


def connect(port, source):
    s = socket.create_connection(("127.0.0.1", port), timeout=20, source_address=(source, 0))
    return s


def answers(data, head=False):
    """The (status, headers, body) of each answer in `data`, in order."""
    found = []
    while data:
        end = data.find(b"\r\n\r\n")
        if end < 0:
            break
        lines = data[:end].decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {k.lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:])}
        length = 0 if head or status == 100 else int(headers.get("content-length", "0"))
        found.append((status, headers, data[end + 4:end + 4 + length]))
        data = data[end + 4 + length:]
    return found


def exchange(port, source, request, head=False):
    """Sends `request` in one write (a list: its parts a moment apart) and reads until the site
    closes the connection."""
    with connect(port, source) as s:
        try:
            for number, part in enumerate(request if isinstance(request, list) else [request]):
                if number:
                    time.sleep(0.3)
                s.sendall(part)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the site refused and closed before it had all: its answer is still there
        received = b""
        try:
            while chunk := s.recv(65536):
                received += chunk
        except (ConnectionResetError, TimeoutError):
            pass  # what came before the reset or the long silence is the answer
    return answers(received, head)


class holders:
    """Connections held open beside a row: each opened by `open_one`, then fed by `feed` (one
    step per half second) until the row is done."""

    def __init__(self, port, count, sources, first, step=None):
        self.sockets, self.stop = [], threading.Event()
        for i in range(count):
            try:
                s = connect(port, sources[i % len(sources)])
                if first:
                    s.sendall(first)
                self.sockets.append(s)
            except OSError:
                pass  # refused by the site's caps, as it should be
        self.thread = threading.Thread(target=self.trickle, args=(step,))
        self.thread.start()
        time.sleep(0.5)

    def trickle(self, step):
        while step and not self.stop.wait(0.5):
            for s in self.sockets:
                try:
                    s.send(step)
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.sockets:
            s.close()


def trickled_headers(port, count=64):
    return holders(port, count, ["127.0.0.200"], b"GET /health HTTP/1.1\r\n", b"X")


def trickled_bodies(port, count=64):
    return holders(port, count, ["127.0.0.201"],
                   b"POST /diagnose HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
                   b"A")


def idle_from_one(port):
    return holders(port, 1000, ["127.0.0.202"], None)


def idle_from_many(port):
    return holders(port, 1000, [f"127.0.1.{i}" for i in range(1, 21)], None)


def huge_headers(port):
    """32 requests of a million header lines each (12.6 MB), at once."""
    line = b"X-Filler: 0123456\r\n" * 1000000
    results = []

    def one(i):
        results.append(exchange(port, f"127.0.2.{i + 1}", b"GET /health HTTP/1.1\r\nHost: x\r\n" +
                                line + b"\r\n"))
    threads = [threading.Thread(target=one, args=(i,)) for i in range(32)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all([a[0] for a in r] == [431] for r in results), [[a[0] for a in r] for r in results]

    class done:
        def close(self):
            pass
    return done()


def sandboxed(found):
    for status, headers, _ in found:
        if status != 100:
            assert headers.get("content-security-policy", "").startswith("sandbox"), headers
            assert headers.get("x-content-type-options") == "nosniff", headers


def cases():
    two_reports = post(REPORT) + post(REPORT, close=True)
    chunked = (b"POST /diagnose HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
               b"Connection: close\r\n\r\n")
    # Columns: what, request, statuses in order, incidents added, [hold, check, head]
    return [
        ("two reports in one write", two_reports, [200, 200], 2, {"check": sandboxed}),
        ("a health check, a report and a notification request pipelined",
         get("/health", close=False) + post(REPORT) +
         get("/notify?IncidentID=%31", close=True), [200, 200, 400], 1, {}),
        ("HTTP/1.0 with keep-alive, twice",
         b"GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /health HTTP/1.0\r\n\r\n",
         [200, 200], 0, {}),
        ("a chunked report", chunked + b"%x\r\n" % len(REPORT) + REPORT + b"\r\n0\r\n\r\n", [200],
         1, {}),
        ("a report sent after 100 Continue",
         [post(b"", extra=b"Expect: 100-continue\r\n", close=True).replace(
             b"Content-Length: 0", b"Content-Length: %d" % len(REPORT)), REPORT], [100, 200], 1,
         {}),
        ("a report sent at once though it expects 100 Continue",
         post(REPORT, extra=b"Expect: 100-continue\r\n", close=True), [200], 1, {}),
        ("an expectation the site does not know",
         post(REPORT, extra=b"Expect: 200-ok\r\n") + SMUGGLED, [417], 0, {}),
        ("a report refused 429 with a request as its body, on a kept connection",
         post(REPORT) + post(REPORT) + post(SMUGGLED) + get("/health"), [200, 200, 429, 200], 2,
         {}),
        ("a body past the limit with a request behind it",
         post(b"A" * (BODY_LIMIT + 1)) + SMUGGLED, [413], 0, {}),
        ("a chunked body past the limit",
         chunked + b"%x\r\n" % (BODY_LIMIT + 1) + b"A" * (BODY_LIMIT + 1) + b"\r\n0\r\n\r\n" +
         SMUGGLED, [413], 0, {}),
        ("a length with a plus sign",
         post(REPORT).replace(b"Content-Length: ", b"Content-Length: +") + SMUGGLED, [400], 0, {}),
        ("two lengths that differ",
         post(REPORT, extra=b"Content-Length: 5\r\n") + SMUGGLED, [400], 0, {}),
        ("a length and chunked together",
         post(b"0\r\n\r\n" + SMUGGLED, extra=b"Transfer-Encoding: chunked\r\n"), [400], 0, {}),
        ("chunked not last of the codings",
         post(REPORT, extra=b"Transfer-Encoding: chunked, gzip\r\n") + SMUGGLED, [400], 0, {}),
        ("chunked from HTTP/1.0",
         b"POST /diagnose HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + SMUGGLED,
         [400], 0, {}),
        ("a NUL in a header value", get("/health", close=False, extra=b"X: a\0b\r\n") + SMUGGLED,
         [400], 0, {}),
        ("a bare CR in a header value",
         get("/health", close=False, extra=b"X: a\rb\r\n") + SMUGGLED, [400], 0, {}),
        ("HTTP/1.1 without Host", b"GET /health HTTP/1.1\r\n\r\n" + SMUGGLED, [400], 0, {}),
        ("two Host lines", get("/health", close=False, extra=b"Host: y\r\n") + SMUGGLED, [400], 0,
         {}),
        ("a garbage request line, then a good request",
         b"\x16\x03\x01 garbage\r\n\r\n" + get("/health"), [400], 0, {}),
        ("two blanks in the request line, then a good request",
         b"GET  /health HTTP/1.1\r\nHost: x\r\n\r\n" + get("/health"), [400], 0, {}),
        ("a header line without a colon, then a good request",
         get("/health", close=False, extra=b"no colon here\r\n") + get("/health"), [400], 0, {}),
        ("a header of 200 short lines", get("/health", extra=b"A: b\r\n" * 200), [431], 0, {}),
        ("a header line of 70,000 bytes", get("/health", extra=b"A: " + b"b" * 70000 + b"\r\n"),
         [431], 0, {}),
        ("multipart to the exchange", post(MULTIPART, close=True, content_type=MULTIPART_TYPE),
         [400], 0, {}),
        ("multipart to sign-in",
         post(MULTIPART, path="/signin", close=True, content_type=MULTIPART_TYPE), [415], 0, {}),
        ("multipart to sign-out",
         post(MULTIPART, path="/signout", close=True, content_type=MULTIPART_TYPE), [415], 0, {}),
        ("HEAD of the console, answered as GET", get("/", method=b"HEAD"), [303], 0,
         {"head": True}),
        ("HEAD of the health check", get("/health", method=b"HEAD"), [200], 0, {"head": True}),
        ("a health check while 64 clients trickle their headers", get("/health"), [200], 0,
         {"hold": trickled_headers}),
        ("a health check while 64 clients trickle their bodies", get("/health"), [200], 0,
         {"hold": trickled_bodies}),
        ("a health check while one address holds 1,000 idle connections", get("/health"), [200],
         0, {"hold": idle_from_one}),
        ("a health check while 20 addresses hold 1,000 idle connections", get("/health"), [200],
         0, {"hold": idle_from_many}),
        ("a report after 32 requests of a million header lines", post(REPORT, close=True),
         [200], 1, {"hold": huge_headers}),
    ]


def peak_memory_kb(pid):
    return int(re.search(r"VmHWM:\s+(\d+) kB", open(f"/proc/{pid}/status").read()).group(1))


def main():
    program = sys.argv[1]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "site.sqlite")
        site, port = start_site(program, folder, database, "--workers", "8", "--body-limit",
                                str(BODY_LIMIT), "--reports-per-minute", "2",
                                "--max-connections", "500", "--connections-per-address", "64")
        try:
            db = sqlite3.connect(database)
            incidents = lambda: db.execute("SELECT COUNT(*) FROM incidents").fetchone()[0]
            memory_before = peak_memory_kb(site.pid)
            for number, (what, request, statuses, added, more) in enumerate(cases()):
                before = incidents()
                held = more["hold"](port) if "hold" in more else None
                try:
                    start = time.monotonic()
                    found = exchange(port, f"127.0.0.{number + 10}", request, more.get("head"))
                    took = time.monotonic() - start
                finally:
                    if held:
                        held.close()
                got = [status for status, _, _ in found]
                problems = []
                if got != statuses:
                    problems.append(f"answers {got}, not {statuses}")
                if incidents() - before != added:
                    problems.append(f"{incidents() - before} incidents added, not {added}")
                if held and took > 5:
                    problems.append(f"answered after {took:.1f} s")
                if more.get("head") and any(body for _, _, body in found):
                    problems.append("a body in the answer to HEAD")
                if "check" in more:
                    try:
                        more["check"](found)
                    except AssertionError as e:
                        problems.append(f"check: {e}")
                print(f"{'ok  ' if not problems else 'FAIL'} {what}: {got}")
                failures += [f"{what}: {p}" for p in problems]
            notified = db.execute("SELECT COUNT(*) FROM notifications").fetchone()[0]
            if notified:
                failures.append(f"{notified} notification requests stored from request bodies")
            # What the million-line headers cost: the site reads no header past 64 KB.
            grown = peak_memory_kb(site.pid) - memory_before
            print(f"peak memory grew by {grown} kB over the table")
            if grown > 100 * 1024:
                failures.append(f"peak memory grew by {grown} kB")
        finally:
            site.terminate()
            site.wait(timeout=20)
    for f in failures:
        print("FAILED:", f)
    assert not failures
    print("all checks passed")


if __name__ == "__main__":
    main()
