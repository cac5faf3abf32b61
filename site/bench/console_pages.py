"""Times the console's pages on a filled store: starts tarquel-site on DATABASE, signs in, makes
an API token, then asks each page REQUESTS times (after a few unmeasured) over one kept
connection, three runs, and prints one line per page: the median of each run, in milliseconds.

    console_pages.py PROGRAM DATABASE FOLDER [REQUESTS]
"""
import http.client
import statistics
import subprocess
import sys
import time

import site_support


def main():
    program, database, folder = sys.argv[1:4]
    requests = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    name = f"bench{int(time.time())}"
    site_support.add_user(program, database, name, "a long password")
    token = subprocess.run([program, "token", "add", name, "--database", database], check=True,
                           capture_output=True, text=True).stdout.strip().rsplit(": ", 1)[1]
    top = site_support.rows(database, "SELECT signature_id FROM signature_counts GROUP BY "
                                      "signature_id ORDER BY SUM(count) DESC LIMIT 1")[0][0]
    held = site_support.rows(database, "SELECT COUNT(*) FROM incidents")[0][0]
    site, port = site_support.start_site(program, folder, database)
    try:
        status, cookies, _ = site_support.sign_in(port, name, "a long password")
        session = site_support.session_cookie(cookies)
        if status != 303 or not session:
            raise RuntimeError(f"the sign-in failed ({status})")
        cookie = {"Cookie": session.split(";")[0]}
        pages = [("overview", "/", cookie),
                 ("signatures", "/signatures", cookie),
                 ("signature", f"/signature?id={top}", cookie),
                 ("search", "/search?q=regular.customer%40example.org", cookie),
                 ("api", f"/api/signatures/{top}/incidents", {"Authorization": f"Bearer {token}"})]
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        runs = {page: [] for page, _, _ in pages}
        for _ in range(3):
            for page, path, headers in pages:
                times = []
                for i in range(3 + requests):
                    started = time.perf_counter()
                    connection.request("GET", path, headers=headers)
                    reply = connection.getresponse()
                    reply.read()
                    if reply.status != 200:
                        raise RuntimeError(f"{path}: {reply.status}")
                    if i >= 3:
                        times.append((time.perf_counter() - started) * 1000)
                runs[page].append(statistics.median(times))
        for page, medians in runs.items():
            print(f"{held} {page} " + " ".join(f"{m:.2f}" for m in medians), flush=True)
    finally:
        site.terminate()
        site.wait()


if __name__ == "__main__":
    main()
