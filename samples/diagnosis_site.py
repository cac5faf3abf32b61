#!/usr/bin/env python3
"""A producer's diagnosis site in miniature, for the sample application.

It takes the library's form POST, keeps each one as DIR/NNN.txt (the fields decoded, one per
line, the report shortened), and answers in the reply format of the README: the first report of
an error signature gets a new incident number and "under investigation"; a report of a signature
seen before says other users reported it, and that a fix is available.

    diagnosis_site.py DIR        writes DIR/port once it listens on 127.0.0.1
    diagnosis_site.py --show DIR prints what the site received, readably
"""
import http.server
import os
import sys
import threading
import urllib.parse

ARTICLE = """<html><head><title>Knowledge base</title></head><body>
<h1>Orders: index out of range when printing</h1>
<p>Printing an order with more pages than were prepared fails. Install the fix below.</p>
</body></html>"""


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    lock = threading.Lock()
    seen = {}

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("latin-1")
        fields = urllib.parse.parse_qsl(body, keep_blank_values=True, encoding="latin-1")
        values = dict(fields)
        signature = "_".join(values.get(name, "") for name in
                             ("ProjectName", "ProjectVersion", "Module", "Routine", "LineNumber",
                              "ErrorNumber"))
        with self.lock:
            count = len(os.listdir(self.server.records)) + 1
            known = signature in self.seen
            self.seen.setdefault(signature, 1000 + len(self.seen) + 1)
            incident = self.seen[signature]
            with open(os.path.join(self.server.records, "%03d.txt" % count), "w") as f:
                f.write("%s %s\n" % (self.command, self.path))
                for name, value in fields:
                    if name == "XML":
                        lines = value.splitlines()
                        value = "\n      ".join(lines[:6] + ["... (%d lines in all)" % len(lines)])
                    f.write("  %-20s %s\n" % (name + ":", value.replace("\r\n", "\n      ")))
        lines = ["<!-- error response", "incidentid:%d" % incident]
        if known:
            lines += ["repeatincident:True", "articlefound:True", "isfixavailable:True",
                      "fixurl:https://orders.example/fixes/%d" % incident,
                      "isresolutionavailable:False", "action:Retry"]
        else:
            lines += ["repeatincident:False", "articlefound:True", "isfixavailable:False",
                      "isresolutionavailable:False"]
        lines += ["end error response -->", "<!-- start detail page -->", ARTICLE]
        reply = "\r\n".join(lines).encode("latin-1") + b"\r\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def show(records):
    for name in sorted(os.listdir(records)):
        with open(os.path.join(records, name)) as f:
            print("--- request %s received by the site:" % name[:-4])
            print(f.read(), end="")


def main():
    if sys.argv[1] == "--show":
        show(sys.argv[2])
        return
    records = sys.argv[1]
    os.makedirs(records, exist_ok=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    server.records = records
    with open(os.path.join(records, "..", "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(records, "..", "port.tmp"), os.path.join(records, "..", "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
