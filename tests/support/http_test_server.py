#!/usr/bin/env python3
"""A local HTTP server standing in for the producer's site in the transport tests.

Every request is kept, exactly as it arrived, in DIR/requests/NNNNNN.req (written whole under a
temporary name, then renamed). The answer is scripted by the query of the request's path, all
lower case because the client lower-cases its URLs:

    status=404      status code (the standard reason phrase follows it); 200 by default
    size=2049       body of that many bytes of the text that body_text() makes
    binary=1        the body is the bytes 0, 1, ..., 255, 0, 1, ... instead
    delay=0.5       seconds to wait before answering
    drop=before     close the connection without answering
    drop=body       announce the whole body, send half of it, close
    silent=1        read the request and never answer (until the client goes away)
    script=name     answer as the test wrote in DIR/scripts/name.N, N counting the requests
                    with this script from 1, or in DIR/scripts/name when there is no such file:
                    header lines "status: 500", "delay: 0.5", "silent: 1" ending in LF, an
                    empty line (LF), then the body's bytes as they are to be sent (a diagnosis
                    site's reply, say); a script that begins with LF has no header lines;
                    the header line "padding: 209715200" streams that many bytes of article
                    lines after the body, made as they are sent, so that no test keeps them.
                    Such an answer announces no length (its end is the connection's end): an
                    announced body that the client leaves unread, Wine's WinINet reads away to
                    its end when the request is closed. How much of the padding went out before
                    the client closed the connection is kept in DIR/padding/NNNNNN.sent

Misbehaving servers for the fault suite answer under the path prefix /fault/ (the query above
does not apply there):

    /fault/trickle?size=100     the head at once, then the body one byte a second
    /fault/trickle-head         the status line and headers one byte a second (a short body
                                follows them)
    /fault/big?mb=50            a body of that many megabytes, sent as fast as the client reads
    /fault/status?form=NAME     a malformed status line: "words" (no number), "huge" (beyond
                                32 bits), "negative", "nothing" (an empty line), "garbage" (no
                                HTTP at all), "head-only" (no line end ever, then closed)

Absolute-form requests ("GET http://host/path HTTP/1.0") are answered the same way, so the
server serves as the proxy too. A second port speaks TLS with the certificate given; each
connection to it leaves DIR/tls/NNNNNN.hello saying whether it began with a TLS handshake.
A third port is one that was open and closed again, so connecting to it is refused. A fourth,
the mute port, accepts connections and never sends a byte (not even a TLS handshake): each
connection leaves DIR/mute/NNNNNN.open, and DIR/mute/NNNNNN.closed once the client has closed it.

The ports are written to DIR/ports as shell assignments once the server listens.
"""

import argparse
import http
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HEAD_LIMIT = 1 << 16


def body_text(size):
    """Letters from a fixed pseudo-random sequence: a chunk out of place cannot look right."""
    out = bytearray(size)
    x = 12345
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = 97 + (x >> 16) % 26
    return bytes(out)


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        self.count = {"requests": 0, "tls": 0, "padding": 0, "mute": 0}
        self.scripted = {}
        for kind in list(self.count) + ["scripts"]:
            os.makedirs(os.path.join(directory, kind), exist_ok=True)

    def script(self, name):
        """The header fields and body of the next answer scripted under `name`."""
        with self.lock:
            self.scripted[name] = self.scripted.get(name, 0) + 1
            number = self.scripted[name]
        folder = os.path.join(self.directory, "scripts")
        for candidate in ("%s.%d" % (name, number), name):
            path = os.path.join(folder, candidate)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    data = f.read()
                break
        else:
            return {"status": "404"}, b""
        # Header lines end with a line feed alone; the body may hold any line ends.
        head, _, body = (b"\n" + data).partition(b"\n\n")
        fields = {}
        for line in head.decode("latin-1").splitlines():
            name_, _, value = line.partition(":")
            if name_.strip():
                fields[name_.strip().lower()] = value.strip()
        return fields, body

    def write(self, kind, suffix, data, number=None):
        """Keeps `data` as the next record of `kind`, or as record `number`; returns its number."""
        if number is None:
            with self.lock:
                self.count[kind] += 1
                number = self.count[kind]
        path = os.path.join(self.directory, kind, "%06d.%s" % (number, suffix))
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
        return number


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return data, None
        data += chunk
        if len(data) > HEAD_LIMIT:
            return data, None
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or 0)
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest, head.split(b"\r\n")[0].decode("latin-1")


BAD_STATUS_LINES = {
    "words": b"HTTP/1.0 OK Fine\r\n",
    "huge": b"HTTP/1.0 99999999999 Big\r\n",
    "negative": b"HTTP/1.0 -200 Minus\r\n",
    "nothing": b"\r\n",
    "garbage": b"\x01\x02 not http\r\n",
}


def answer_fault(conn, path, script):
    """The misbehaving servers of the fault suite."""
    if path == "/fault/trickle":
        size = int(script.get("size", "100"))
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                     b"Content-Length: %d\r\n\r\n" % size)
        for byte in body_text(size):
            conn.sendall(bytes([byte]))
            time.sleep(1)
    elif path == "/fault/trickle-head":
        for byte in b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\n":
            conn.sendall(bytes([byte]))
            time.sleep(1)
        conn.sendall(b"body")
    elif path == "/fault/big":
        size = int(script.get("mb", "50")) * 1024 * 1024
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                     b"Content-Length: %d\r\n\r\n" % size)
        block = (b"0123456789abcdef" * 4096)
        for _ in range(size // len(block)):
            conn.sendall(block)
    elif path == "/fault/status":
        form = script.get("form", "words")
        if form == "head-only":
            conn.sendall(b"HTTP/1.0 200")
            return
        conn.sendall(BAD_STATUS_LINES[form] + b"Content-Type: text/plain\r\n"
                     b"Content-Length: 4\r\n\r\nbody")
    else:
        conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")


def send_padding(conn, size, recorder):
    """`size` bytes of 1,024-byte article lines, sent as they are made, until the client goes."""
    block = (b"<p>" + b"a" * 1015 + b"</p>\r\n") * 64
    sent = 0
    try:
        while sent < size:
            part = block[: size - sent]
            conn.sendall(part)
            sent += len(part)
    finally:
        recorder.write("padding", "sent", b"%d\n" % sent)


def answer(conn, request_line, recorder):
    parts = request_line.split(" ")
    target = parts[1] if len(parts) > 1 else "/"
    path = urllib.parse.urlsplit(target).path
    if path.startswith("/fault/"):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
        answer_fault(conn, path, {name: values[-1] for name, values in query.items()})
        return
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
    script = {name: values[-1] for name, values in query.items()}
    scripted_body = None
    if "script" in script:
        fields, scripted_body = recorder.script(script["script"])
        script.update(fields)
    if script.get("silent") == "1":
        conn.settimeout(120)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        return
    time.sleep(float(script.get("delay", "0")))
    if script.get("drop") == "before":
        return
    status = int(script.get("status", "200"))
    try:
        reason = http.HTTPStatus(status).phrase
    except ValueError:
        reason = "Unknown"
    size = int(script.get("size", "0"))
    if scripted_body is not None:
        body = scripted_body
    elif script.get("binary") == "1":
        body = bytes(i % 256 for i in range(size))
    else:
        body = body_text(size)
    padding = int(script.get("padding", "0"))
    length = "" if padding else "Content-Length: %d\r\n" % len(body)
    head = "HTTP/1.0 %d %s\r\nContent-Type: text/plain\r\n%sConnection: close\r\n\r\n" \
           % (status, reason, length)
    if script.get("drop") == "body":
        body = body[: len(body) // 2]
    conn.sendall(head.encode("latin-1") + body)
    if padding:
        send_padding(conn, padding, recorder)


def serve_http(conn, recorder):
    with conn:
        try:
            data, request_line = read_request(conn)
            if data:
                recorder.write("requests", "req", data)
            if request_line:
                answer(conn, request_line, recorder)
        except OSError:
            pass


def serve_tls(conn, recorder, context):
    with conn:
        try:
            conn.settimeout(10)
            first = conn.recv(1, socket.MSG_PEEK)
            hello = first == b"\x16"
            recorder.write("tls", "hello", b"handshake\n" if hello else b"plain\n")
            if not hello:
                return
            with context.wrap_socket(conn, server_side=True) as secure:
                serve_http(secure, recorder)
        except (OSError, ssl.SSLError):
            pass


def serve_mute(conn, recorder):
    """Takes whatever the client sends and never answers, until the client closes."""
    with conn:
        number = recorder.write("mute", "open", b"")
        conn.settimeout(120)
        try:
            while conn.recv(4096):
                pass
            recorder.write("mute", "closed", b"", number)
        except OSError:
            pass


def listen():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    return sock


def accept_loop(sock, handler, *args):
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=handler, args=(conn,) + args, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--body", type=int, help="print body_text of this size and exit")
    options = parser.parse_args()
    if options.body is not None:
        sys.stdout.buffer.write(body_text(options.body))
        return
    recorder = Recorder(options.dir)
    plain = listen()
    mute = listen()
    closed = listen()
    closed_port = closed.getsockname()[1]
    closed.close()
    ports = {"TARQUEL_HTTP_PORT": plain.getsockname()[1], "TARQUEL_CLOSED_PORT": closed_port,
             "TARQUEL_MUTE_PORT": mute.getsockname()[1]}
    threads = [threading.Thread(target=accept_loop, args=(plain, serve_http, recorder),
                                daemon=True),
               threading.Thread(target=accept_loop, args=(mute, serve_mute, recorder),
                                daemon=True)]
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        secure = listen()
        ports["TARQUEL_HTTPS_PORT"] = secure.getsockname()[1]
        threads.append(threading.Thread(target=accept_loop,
                                        args=(secure, serve_tls, recorder, context), daemon=True))
    for thread in threads:
        thread.start()
    with open(os.path.join(options.dir, "ports.tmp"), "w") as f:
        f.writelines("%s=%d\n" % item for item in ports.items())
    os.replace(os.path.join(options.dir, "ports.tmp"), os.path.join(options.dir, "ports"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
