#!/usr/bin/env python3
"""The administrators' pages in a real browser (headless Chromium through Selenium), through the
real program on its store:

- the first account of `add-user` is an administrator, the next ones staff unless --role says so;
  accounts of before the roles are administrators after the upgrade;
- staff never see or reach the accounts or the symbol files (403, no links);
- an administrator adds accounts (a password made and shown once, or one given), disables one
  (its session and its API token are refused at their next request, it cannot sign in), enables
  it, resets a password (the old sessions end, the old password is refused);
- the last enabled administrator cannot be disabled or made staff;
- a real PE file with DWARF uploaded is stored as `symbols add` stores it, listed, removed; a file
  whose identity cannot be read is refused with the command line's reason; hostile names are
  shown as text; an upload without the form's CSRF token, or malformed, is refused.

    console_admin_test.py TARQUEL_SITE SYMBOL_MODULE [SCREENSHOT_FOLDER]
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import os
import re
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from console_test import HOSTILE, browser, navigate_from
from schema_health_test import VERSION, undo_to
from site_support import Checks, Console, http_request, rows, run_all, start_site, test_database

ROOT_PASSWORD = "root password 1"
STAFF_PASSWORD = "staff password 1"
# A file name a browser sends as it is (it would escape a double quote): markup, shown as text
# wherever it is named.
HOSTILE_FILE = "<img src=x onerror=document.title='pwned'>.dll"


def multipart(fields, files, boundary="----tqTestBoundary7"):
    """A multipart/form-data body of `fields` (name: text) and `files` (name: (file name,
    bytes)), and its Content-Type."""
    body = b""
    for name, value in fields.items():
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                 f"{value}\r\n").encode()
    for name, (file_name, content) in files.items():
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; "
                 f"filename=\"{file_name}\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                 ).encode() + content + b"\r\n"
    return body + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def main():
    program, module = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    check = Checks()

    def run(*words, password=None):
        done = subprocess.run([program, *words], input=(password + "\n").encode() if password else None,
                              capture_output=True)
        return done.returncode, (done.stdout + done.stderr).decode()

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        symbols = os.path.join(folder, "symbols")
        on = ["--database", database]

        # Accounts of before the roles: made, then the role taken away as the step before had it.
        code, out = run("add-user", "old", *on, password="old password 1")
        run_all(database, undo_to(6))
        code, out = run("migrate", *on)
        check(code == 0 and "6 -> " + str(VERSION) in out, f"the roles' step migrates ({out.strip()})")
        check(rows(database, "SELECT administrator FROM users WHERE name = 'old'") == [["1"]],
              "an account of before the roles is an administrator after the upgrade")
        rows(database, "UPDATE users SET disabled_at = 'x' WHERE name = 'old'")
        # With no enabled administrator left, the next account made is one whatever it asks.
        code, out = run("add-user", "root", *on, password=ROOT_PASSWORD)
        check(code == 0 and "added as an administrator" in out,
              f"the first account of a site without an enabled administrator is one ({out.strip()})")
        code, out = run("add-user", "staff", *on, password=STAFF_PASSWORD)
        check(code == 0 and "administrator" not in out, f"the next account is staff ({out.strip()})")
        code, out = run("add-user", "boss", "--role", "boss", *on, password=STAFF_PASSWORD)
        check(code == 2 and "--role is staff or administrator" in out, f"a wrong role is refused ({out.strip()})")
        rows(database, "DELETE FROM users WHERE name = 'old'")

        site, port = start_site(program, folder, database, "--symbols", symbols)
        base = f"http://127.0.0.1:{port}"
        driver = browser(os.path.join(folder, "profile"))

        def navigate(element):
            navigate_from(driver, element)

        def shot(name):
            if shots:
                os.makedirs(shots, exist_ok=True)
                driver.save_screenshot(os.path.join(shots, name + ".png"))

        def text():
            return driver.find_element(By.TAG_NAME, "main").text

        def row_of(name):
            """The accounts table's row of `name`."""
            for row in driver.find_elements(By.CSS_SELECTOR, "main table tr"):
                cells = row.find_elements(By.TAG_NAME, "td")
                if cells and cells[0].text.split(" ")[0] == name:
                    return row
            raise AssertionError("no row of " + name)

        def press(name, label):
            """Presses the button `label` in the row of `name`."""
            navigate(next(b for b in row_of(name).find_elements(By.TAG_NAME, "button")
                          if b.text == label))

        def token(user):
            code, out = run("token", "add", user, *on)
            return re.search(r": (\S+)\n", out).group(1)

        def api(secret):
            return http_request(port, "GET", "/api/signatures",
                                headers={"Authorization": "Bearer " + secret})[0]

        def signed_in(console):
            """Whether `console`'s session is still one: a page, not a redirect to sign in."""
            status, _, _ = http_request(port, "GET", "/", headers={"Cookie": console.cookie})
            return status == 200

        try:
            # Staff: no links, no pages, no actions.
            staff = Console(base, "staff", STAFF_PASSWORD)
            status, page = staff.get("/")
            check(status == 200 and 'href="/users"' not in page and 'href="/symbols"' not in page,
                  "staff see no links to the administrators' pages")
            for path in ("/users", "/symbols"):
                status, _ = staff.get(path)
                check(status == 403, f"staff are refused {path} ({status})")
            for path, fields in (("/users/add", {"name": "mallory", "password": "x" * 12}),
                                 ("/users/change", {"id": "1", "change": "disable"}),
                                 ("/users/reset", {"id": "1", "password": "x" * 12}),
                                 ("/symbols/remove", {"key": "x"})):
                status, _ = staff.post(path, fields)
                check(status == 403, f"staff are refused {path} ({status})")
            body, kind = multipart({"csrf": staff.csrf}, {"file": ("a.dll", open(module, "rb").read())})
            status, _, _ = http_request(port, "POST", "/symbols/add", body,
                                        {"Content-Type": kind, "Cookie": staff.cookie})
            check(status == 403, f"staff are refused an upload ({status})")
            check(rows(database, "SELECT COUNT(*) FROM users WHERE name = 'mallory'") == [["0"]],
                  "staff's refused action changed nothing")

            # The administrator in the browser.
            driver.get(base + "/signin")
            driver.find_element(By.NAME, "name").send_keys("root")
            driver.find_element(By.NAME, "password").send_keys(ROOT_PASSWORD)
            navigate(driver.find_element(By.CSS_SELECTOR, "main button"))
            navigate(driver.find_element(By.LINK_TEXT, "Users"))
            check("root (you)" in text() and "staff" in text(), "the accounts are listed")

            # A hostile name is refused and shown as text; an account with a password made.
            def add(name, password, administrator=False):
                form = "form[action='/users/add'] "
                driver.find_element(By.CSS_SELECTOR, form + "input[name=name]").send_keys(name)
                driver.find_element(By.CSS_SELECTOR, form + "input[name=password]").send_keys(password)
                if administrator:
                    driver.find_element(By.CSS_SELECTOR, form + "input[name=administrator]").click()
                navigate(driver.find_element(By.CSS_SELECTOR, form + "button"))

            add(HOSTILE[0], "")
            check(driver.title != "pwned" and HOSTILE[0] in text() and "is not added" in text(),
                  "a hostile account name is refused and shown as text")
            add("dave", "dave password 1", administrator=True)
            check("dave is added" in text() and not driver.find_elements(By.CSS_SELECTOR, "code.secret"),
                  "an account with a password given is added, no password shown")
            add("carol", "")
            shot("users-made-password")
            made = driver.find_element(By.CSS_SELECTOR, "code.secret").text
            check(len(made) >= 8 and "carol" in driver.find_element(By.CSS_SELECTOR, ".done").text,
                  "a password made for a new account is shown once")
            carol = Console(base, "carol", made)
            check(signed_in(carol), "the made password signs in")
            check("administrator" in row_of("dave").text and "staff" in row_of("carol").text,
                  "the roles asked for are given")
            check(made not in Console(base, "root", ROOT_PASSWORD).get("/users")[1],
                  "the made password is on no page but the one that made it")

            # Disabling ends the session and the token at once.
            secret = token("staff")
            check(api(secret) == 200 and signed_in(staff), "staff's token and session work first")
            press("staff", "Disable")
            check("staff is disabled" in text(), "staff is disabled")
            check(not signed_in(staff), "a disabled account's session is refused at its next request")
            check(api(secret) == 401, "a disabled account's API token is refused at once")
            status, _ = staff.post("/signout", {})
            check(status == 403, "a disabled account's form is refused")
            try:
                Console(base, "staff", STAFF_PASSWORD)
                check(False, "a disabled account cannot sign in")
            except Exception:
                pass
            shot("users")
            press("staff", "Enable")
            staff = Console(base, "staff", STAFF_PASSWORD)
            check(signed_in(staff), "an enabled account signs in again")
            check(api(secret) == 401, "the tokens a disabling revoked stay revoked")

            # A reset ends the sessions and the old password.
            row_of("carol").find_element(By.NAME, "password").send_keys("carol password 2")
            navigate(row_of("carol").find_element(By.CSS_SELECTOR, "form[action='/users/reset'] button"))
            check("password of carol is reset" in text() and "code" not in
                  driver.find_element(By.CSS_SELECTOR, ".done").get_attribute("innerHTML"),
                  "a password given is set and not shown")
            check(not signed_in(carol), "a reset ends the old sessions")
            try:
                Console(base, "carol", made)
                check(False, "the old password is refused after a reset")
            except Exception:
                pass
            check(signed_in(Console(base, "carol", "carol password 2")), "the new password signs in")

            # The last administrator stays.
            press("dave", "Make staff")
            check("dave is staff now" in text(), "another administrator is made staff")
            for label in ("Disable", "Make staff"):
                press("root", label)
                check("last administrator" in text() and "administrator" in row_of("root").text
                      and "enabled" in row_of("root").text,
                      f"the last administrator cannot be changed by {label}")
            shot("users-last-administrator")
            status, _ = Console(base, "root", ROOT_PASSWORD).post(
                "/users/change", {"id": rows(database, "SELECT id FROM users WHERE name = 'root'")[0][0],
                                  "change": "disable"})
            check(status == 409, f"the refusal is 409 ({status})")

            # Symbol files: a real one stored, a hostile one refused with the command line's reason.
            navigate(driver.find_element(By.LINK_TEXT, "Symbol files"))
            shot("symbols-empty")
            hostile = os.path.join(folder, HOSTILE_FILE)
            with open(hostile, "w") as f:
                f.write("not a PE file\n")
            chooser = driver.find_element(By.CSS_SELECTOR, "input[type=file]")
            chooser.send_keys(module + "\n" + hostile)
            navigate(driver.find_element(By.CSS_SELECTOR, "form[action='/symbols/add'] button"))
            shot("symbols")
            page = text()
            added = re.search(r"symbol_module\.dll added as (\S+) \((\d+) bytes\)", page)
            check(added is not None, "the real PE file with DWARF is stored")
            code, cli_refusal = run("symbols", "add", hostile, "--symbols", symbols)
            reason = cli_refusal.split(HOSTILE_FILE + ": ", 1)[-1].strip()
            check(code == 1 and HOSTILE_FILE + ": " + reason in page and "headers" in reason,
                  f"the unreadable file is refused with the command line's reason ({reason})")
            check(driver.title != "pwned", "the hostile file name runs nothing")
            code, listed = run("symbols", "list", "--symbols", symbols)
            check(added and listed.startswith(added.group(1) + " symbol_module.dll " + added.group(2)),
                  f"the command line lists the upload ({listed.strip()})")
            check(added and added.group(1) in driver.find_element(By.CSS_SELECTOR, "main table").text,
                  "the page lists it")
            # Again by the command line with the same file: the same key.
            code, out = run("symbols", "add", module, "--symbols", symbols)
            check(added and added.group(1) in out, "the console stores as symbols add does")

            root = Console(base, "root", ROOT_PASSWORD)
            for what, fields, kind in (
                    ("no CSRF token", {}, None),
                    ("a wrong CSRF token", {"csrf": "0" * 32}, None)):
                body, kind = multipart(fields, {"file": ("a.dll", open(module, "rb").read())})
                status, _, _ = http_request(port, "POST", "/symbols/add", body,
                                            {"Content-Type": kind, "Cookie": root.cookie})
                check(status == 403, f"an upload with {what} is refused ({status})")
            for what, body, kind in (
                    ("never closed", b"------tqTestBoundary7\r\nContent-Disposition: form-data; "
                     b"name=\"csrf\"\r\n\r\nx", "multipart/form-data; boundary=----tqTestBoundary7"),
                    ("without a boundary", b"--x--", "multipart/form-data"),
                    ("as multipart elsewhere", b"--x--", "multipart/form-data; boundary=x")):
                path = "/users/add" if what == "as multipart elsewhere" else "/symbols/add"
                status, _, answer = http_request(port, "POST", path, body,
                                                 {"Content-Type": kind, "Cookie": root.cookie})
                check(status in (400, 415), f"an upload {what} is refused ({status} {answer.strip()})")
            status, answer = root.post("/symbols/add", {})
            check(status in (400, 415), f"an upload form without files is refused ({status})")

            remove = next(f for f in driver.find_elements(By.CSS_SELECTOR, "form[action='/symbols/remove']")
                          if added and added.group(1) in f.find_element(By.XPATH, "ancestor::tr").text)
            navigate(remove.find_element(By.TAG_NAME, "button"))
            check("is removed" in text(), "the page says the file is removed")
            code, listed = run("symbols", "list", "--symbols", symbols)
            check(listed.strip() == "", f"nothing is stored after the remove ({listed.strip()})")
            status, _ = root.post("/symbols/remove", {"key": "../../etc"})
            check(status == 404, f"a key that is none is refused ({status})")
        finally:
            driver.quit()
            site.terminate()
            site.wait(10)
    check.finish()


if __name__ == "__main__":
    main()
