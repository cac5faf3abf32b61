#!/usr/bin/env python3
"""tarquel-site serve as a program: a standard output that nobody reads does not stop it (the
access log drops lines and says how many), and a second instance on a port in use is refused.

    serve_test.py TARQUEL_SITE
"""
import http.client
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time


def start(program, folder, name, listen="127.0.0.1:0"):
    port_file = os.path.join(folder, name + ".port")
    site = subprocess.Popen([program, "serve", "--listen", listen, "--database",
                             "sqlite:" + os.path.join(folder, name + ".sqlite"), "--port-file",
                             port_file], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    return site, port_file


def wait_for_port(site, port_file):
    for _ in range(100):
        if os.path.exists(port_file):
            return int(open(port_file).read())
        assert site.poll() is None, site.stderr.read()
        time.sleep(0.1)
    raise AssertionError("the site did not start")


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        site, port_file = start(program, folder, "first")
        try:
            port = wait_for_port(site, port_file)
            # Nobody reads the site's standard output: its pipe fills after a few hundred lines.
            # Lines of 8 KB (the path is logged) fill the log's own buffer soon after.
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            path = "/" + "x" * 8000
            for _ in range(400):
                connection.request("GET", path)
                reply = connection.getresponse()
                reply.read()
                assert reply.status == 404, reply.status
            connection.close()
            print("400 requests answered while standard output was not read")

            second, second_port_file = start(program, folder, "second", f"127.0.0.1:{port}")
            out, err = second.communicate(timeout=30)
            print("a second instance on the port:", err.decode().strip())
            assert second.returncode == 1, second.returncode
            assert b"the port is in use" in err, err
            assert not os.path.exists(second_port_file)

            lines = []
            reader = threading.Thread(target=lambda: lines.extend(site.stdout))
            reader.start()
            time.sleep(1)  # the log writes out what it holds
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", "/health")
            assert connection.getresponse().status == 200
            connection.close()
            time.sleep(1)
            site.send_signal(signal.SIGTERM)
            site.wait(timeout=20)
            reader.join()
        finally:
            if site.poll() is None:
                site.kill()
                site.wait()
        text = [line.decode() for line in lines]
        said = sum(int(line.split("log_lines_dropped=")[1]) for line in text
                   if "log_lines_dropped=" in line and " stopped " not in line)
        stopped = [line for line in text if " stopped " in line]
        assert stopped, text[-3:]
        total = int(stopped[0].split("log_lines_dropped=")[1])
        print(f"{total} log lines dropped, said in the log as {said}")
        assert total > 0 and said == total, (total, said)
        assert any('path="/health" status=200' in line for line in text)
    print("all checks passed")


if __name__ == "__main__":
    main()
