"""What the site's Python tests share: starting tarquel-site on a free port and writing the form
body the library posts (the library's escaping: every byte outside "A" to "z" and "=" as %XX)."""
import html
import os
import re
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request


def encode(value):
    return "".join(chr(b) if 65 <= b <= 122 or b == 61 else "%%%02X" % b
                   for b in value.encode("cp1252"))


def library_body(routine="PrintAll", project="Orders", description="Subscript out of range", notes="",
                 context="<Count>5</Count>\r\n", email="ann@example.com", refresh=False,
                 os_name="Windows 10", os_version="10.0", os_build="19045",
                 xml="<ErrorReport>\r\n</ErrorReport>\r\n", version="1.2.0"):
    items = [("ProjectName", project), ("ProjectVersion", version), ("Module", "modPrint"),
             ("Routine", routine), ("LineNumber", "120"), ("ErrorNumber", "9"),
             ("ErrorDescription", description), ("Context", context), ("DLLVersions", ""),
             ("OS_Name", os_name), ("OS_Version", os_version), ("OS_Build", os_build),
             ("UserLoginName", "ann"), ("XML", xml),
             ("UserFullName", "Ann Example"), ("UserEmailAddress", email), ("UserNotes", notes),
             ("ProxyServer", ""), ("ProxyPort", "0"), ("UseProxy", "False"),
             ("CustomProxySettings", "False"), ("IsRefresh", "True" if refresh else "False")]
    return "&".join(f"{name}={encode(value)}" for name, value in items).encode("ascii")


class Checks:
    """The checks of one test: each failure is printed (with `passes`, each check that holds
    too) and the test goes on; `finish` ends it."""

    def __init__(self, passes=False):
        self.failures = []
        self.passes = passes

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAILED:", what)
        elif self.passes:
            print("ok:", what)

    def finish(self):
        if self.failures:
            sys.exit(1)
        print("all checks passed")


def run_tests(tests, *arguments):
    """Runs each of `tests` as test(check, *arguments) with Checks of its own, every one even
    after another failed: a test fails by a check that fails or by raising, and says which.
    Ends with "all checks passed", or with status 1 naming the tests that failed."""
    failed = []
    for test in tests:
        check = Checks()
        try:
            test(check, *arguments)
        except Exception:
            traceback.print_exc()
            check(False, f"{test.__name__} raised")
        print(("ok   " if not check.failures else "FAIL ") + test.__name__, flush=True)
        if check.failures:
            failed.append(test.__name__)
    if failed:
        print("failed:", ", ".join(failed))
        sys.exit(1)
    print("all checks passed")


def diagnose(base, **fields):
    """Posts a report of library_body's `fields` to the site at `base`, as the library does; the
    incident number it is answered with."""
    with urllib.request.urlopen(base + "/diagnose", data=library_body(**fields), timeout=10) as r:
        return reply_incident(r.read())


def reply_incident(reply):
    """The incident number of a reply of /diagnose (its second line, "incident:N")."""
    return int(reply.decode("cp1252").split("\r\n")[1].split(":", 1)[1])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sink:
    """An aiosmtpd handler that keeps each mail as (recipients, text); the addresses in
    `refusals` get their reply instead of 250 at RCPT."""

    def __init__(self, refusals=None):
        self.messages = []
        self.refusals = refusals or {}
        self.lock = threading.Lock()

    @property
    def recipients(self):
        with self.lock:
            return [r for rcpt, _ in self.messages for r in rcpt]

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refusals:
            return self.refusals[address]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.messages.append((envelope.rcpt_tos, envelope.content.decode("utf-8", "replace")))
        return "250 OK"


POSTGRES_STATE = os.environ.get("TARQUEL_TEST_POSTGRES_STATE", "")
_databases_made = 0


def psql(address, sql):
    """Runs `sql` on the PostgreSQL database at `address` and returns its rows, each a list of
    texts."""
    # Fields and rows apart by characters that no value holds, so values keep their line breaks.
    out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "\x1f", "-0", "-v",
                          "ON_ERROR_STOP=1", "-d", address, "-c", sql],
                         check=True, capture_output=True).stdout.decode("utf-8")
    return [row.split("\x1f") for row in out.split("\0") if row.strip("\n")]


# In a list of statements for run_all: the ones after it run on a connection of their own.
RECONNECT = "reconnect"


def run_all(database, statements):
    """Runs `statements` on `database` one after the other, committed: on SQLite on one
    connection (a pragma holds for the statements after it), a new one after each RECONNECT."""
    if not database.startswith("sqlite:"):
        for statement in statements:
            if statement != RECONNECT:
                psql(database, statement)
        return
    db = sqlite3.connect(database[len("sqlite:"):])
    try:
        for statement in statements:
            if statement == RECONNECT:
                db.commit()
                db.close()
                db = sqlite3.connect(database[len("sqlite:"):])
            else:
                db.execute(statement)
        db.commit()
    finally:
        db.close()


def rows(database, sql):
    """Runs `sql` on `database` (a sqlite: or postgresql: address), committed, and returns its
    rows, each a list of texts."""
    if database.startswith("sqlite:"):
        db = sqlite3.connect(database[len("sqlite:"):])
        try:
            result = [["" if v is None else str(v) for v in row] for row in db.execute(sql)]
            db.commit()
            return result
        finally:
            db.close()
    return psql(database, sql)


def request(base, path, data=None, cookie="", timeout=10):
    """(status, body as text) of a GET, or of a POST of `data` (a dict to encode as a form, or
    the body's bytes)."""
    body = urllib.parse.urlencode(data).encode() if isinstance(data, dict) else data
    try:
        with urllib.request.urlopen(urllib.request.Request(
                base + path, data=body, headers={"Cookie": cookie}), timeout=timeout) as reply:
            return reply.status, reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


class Console:
    """The console over plain HTTP, signed in as `name`: pages read and forms posted with the
    session's CSRF token, as the browser would."""

    def __init__(self, base, name, password):
        self.base = base
        opener = urllib.request.build_opener(NoRedirect)
        with opener.open(base + "/signin", timeout=10) as page:
            signin = page.headers["Set-Cookie"].split(";")[0]
            token = self._csrf(page.read().decode())
        try:
            opener.open(urllib.request.Request(base + "/signin", data=urllib.parse.urlencode(
                {"csrf": token, "name": name, "password": password}).encode(),
                headers={"Cookie": signin}), timeout=10)
            raise RuntimeError("the sign-in did not redirect")
        except urllib.error.HTTPError as e:
            if e.code != 303:
                raise
            self.cookie = e.headers["Set-Cookie"].split(";")[0]
        self.csrf = self._csrf(self.get("/")[1])

    @staticmethod
    def _csrf(page):
        return html.unescape(re.search(r'name="csrf" value="([^"]*)"', page).group(1))

    def get(self, path):
        return request(self.base, path, cookie=self.cookie)

    def post(self, path, fields):
        """(status, body) of posting `fields` with the CSRF token; a redirect counts as 303."""
        opener = urllib.request.build_opener(NoRedirect)
        try:
            with opener.open(urllib.request.Request(
                    self.base + path, data=urllib.parse.urlencode({"csrf": self.csrf, **fields}).encode(),
                    headers={"Cookie": self.cookie}), timeout=10) as reply:
                return reply.status, reply.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()


def test_database(folder):
    """The database address for one test: a new PostgreSQL database when the tests run on the
    server that tests/postgres/postgres-server.sh started (TARQUEL_TEST_POSTGRES_STATE), else a
    SQLite file in `folder`."""
    global _databases_made
    if not POSTGRES_STATE:
        return "sqlite:" + os.path.join(folder, "site.sqlite")
    server = open(os.path.join(POSTGRES_STATE, "address")).read().strip()
    _databases_made += 1
    name = f"test_{os.getpid()}_{_databases_made}"
    psql(server, f"CREATE DATABASE {name}")
    return server.replace("postgresql:///tarquel?", f"postgresql:///{name}?")


def start_site(program, folder, database, *options):
    """Starts `tarquel-site serve` on `database` (an address, or the path of a SQLite file) and
    returns the process and its port."""
    if not database.startswith(("sqlite:", "postgresql:")):
        database = "sqlite:" + database
    port_file = os.path.join(folder, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    log = open(os.path.join(folder, "access.log"), "a")
    site = subprocess.Popen([program, "serve", "--listen", "127.0.0.1:0", "--database",
                             database, "--port-file", port_file,
                             "--reports-per-minute", "1000000", *options],
                            stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(port_file):
            return site, int(open(port_file).read())
        if site.poll() is not None:
            break
        time.sleep(0.1)
    site.kill()
    raise RuntimeError("tarquel-site did not start")


def wait_for(condition, seconds, what=None):
    """Asks `condition` until it holds or `seconds` have passed, and says whether it held; with
    `what`, not holding is a failure that names what was waited for."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    if condition():
        return True
    if what is not None:
        raise AssertionError(f"not within {seconds} s: {what}")
    return False


def add_user(program, database, name, password):
    subprocess.run([program, "add-user", name, "--database", database], input=password.encode(),
                   check=True, capture_output=True)


def http_request(port, method, path, body=None, headers=None, source="127.0.0.1", context=None,
            timeout=30):
    """(status, headers as a list of pairs, text) of one request to 127.0.0.1:`port` from the
    local address `source`, over TLS when `context` is given; status 0 when no answer came."""
    import http.client
    if context:
        connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=timeout,
                                                 source_address=(source, 0), context=context)
    else:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                                source_address=(source, 0))
    try:
        connection.request(method, path, body=body, headers=headers or {})
        reply = connection.getresponse()
        return reply.status, reply.getheaders(), reply.read().decode("utf-8", "replace")
    except OSError:
        return 0, [], ""
    finally:
        connection.close()


def sign_in(port, name, password, headers=None, **where):
    """Posts the console's sign-in form; (status, the Set-Cookie values, text). The form's CSRF
    token is the one its cookie carries, so a token of our own stands for a fetched form."""
    import urllib.parse
    token = "5" * 32
    body = urllib.parse.urlencode({"name": name, "password": password, "csrf": token})
    status, reply_headers, text = http_request(
        port, "POST", "/signin", body,
        {"Content-Type": "application/x-www-form-urlencoded", "Cookie": f"tq_signin={token}",
         **(headers or {})}, **where)
    cookies = [value for header, value in reply_headers if header.lower() == "set-cookie"]
    return status, cookies, text


def session_cookie(cookies):
    """The session cookie among Set-Cookie values, or None."""
    return next((c for c in cookies if c.startswith("tq_session=") and
                 not c.startswith("tq_session=;")), None)
