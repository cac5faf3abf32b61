"""What the site's Python tests share: starting tarquel-site on a free port and writing the form
body the library posts (the library's escaping: every byte outside "A" to "z" and "=" as %XX)."""
import os
import subprocess
import time


def encode(value):
    return "".join(chr(b) if 65 <= b <= 122 or b == 61 else "%%%02X" % b
                   for b in value.encode("cp1252"))


def library_body(routine="PrintAll", description="Subscript out of range", notes="",
                 context="<Count>5</Count>\r\n", email="ann@example.com", refresh=False,
                 os_name="Windows 10", os_version="10.0", os_build="19045",
                 xml="<ErrorReport>\r\n</ErrorReport>\r\n"):
    items = [("ProjectName", "Orders"), ("ProjectVersion", "1.2.0"), ("Module", "modPrint"),
             ("Routine", routine), ("LineNumber", "120"), ("ErrorNumber", "9"),
             ("ErrorDescription", description), ("Context", context), ("DLLVersions", ""),
             ("OS_Name", os_name), ("OS_Version", os_version), ("OS_Build", os_build),
             ("UserLoginName", "ann"), ("XML", xml),
             ("UserFullName", "Ann Example"), ("UserEmailAddress", email), ("UserNotes", notes),
             ("ProxyServer", ""), ("ProxyPort", "0"), ("UseProxy", "False"),
             ("CustomProxySettings", "False"), ("IsRefresh", "True" if refresh else "False")]
    return "&".join(f"{name}={encode(value)}" for name, value in items).encode("ascii")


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
