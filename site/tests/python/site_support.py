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
                 os_name="Windows 10", os_version="10.0", os_build="19045"):
    items = [("ProjectName", "Orders"), ("ProjectVersion", "1.2.0"), ("Module", "modPrint"),
             ("Routine", routine), ("LineNumber", "120"), ("ErrorNumber", "9"),
             ("ErrorDescription", description), ("Context", context), ("DLLVersions", ""),
             ("OS_Name", os_name), ("OS_Version", os_version), ("OS_Build", os_build),
             ("UserLoginName", "ann"), ("XML", "<ErrorReport>\r\n</ErrorReport>\r\n"),
             ("UserFullName", "Ann Example"), ("UserEmailAddress", email), ("UserNotes", notes),
             ("ProxyServer", ""), ("ProxyPort", "0"), ("UseProxy", "False"),
             ("CustomProxySettings", "False"), ("IsRefresh", "True" if refresh else "False")]
    return "&".join(f"{name}={encode(value)}" for name, value in items).encode("ascii")


def start_site(program, folder, database, *options):
    """Starts `tarquel-site serve` and returns the process and its port."""
    port_file = os.path.join(folder, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    log = open(os.path.join(folder, "access.log"), "a")
    site = subprocess.Popen([program, "serve", "--listen", "127.0.0.1:0", "--database",
                             "sqlite:" + database, "--port-file", port_file,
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
