#!/usr/bin/env python3
"""Work on a signature in a real browser (headless Chromium through Selenium), with a local SMTP
sink: assigned to a user; a bug link beside the status (only http:// and https:// addresses, any
other refused with the reason); internal comments with author and time that no end user's reply
or mail carries; the history of each change of status, diagnosis, assignment, bug link, comment
and deletion, paged by keyset; deletes that ask first, say what they deleted, and every count
follows; a regression mailed once per regression to the staff who asked for it in their
settings, and to no one else. Hostile text in every field is shown as text.

    console_work_test.py TARQUEL_SITE [SCREENSHOT_FOLDER]
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
import urllib.parse
import urllib.request

from aiosmtpd.controller import Controller
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from console_test import HOSTILE, browser, navigate_from
from site_support import (Checks, Console, Sink, add_user, free_port, library_body, start_site,
                          test_database, wait_for)

PASSWORD = "correct horse battery"
SIGNATURE = "Orders_1.2.0_modPrint_PrintAll_120_9"
# A comment and a bug link that would run script if shown as markup (user names are plain).
HOSTILE_USER = "other"
HOSTILE_COMMENT = HOSTILE[1] + "\nsecond line " + HOSTILE[2]
HOSTILE_BUG = 'https://bugs.example/1?q="><script>document.title="pwned"</script>'
BUG = "https://bugs.example/issue/42"
REFUSED_BUGS = ["javascript:document.title='pwned'", "ftp://bugs.example/1", "bugs.example/1",
                "https://bugs.example/a b", "file:///etc/passwd"]
STAFF_MAIL, HELPER_MAIL = "staff@orders.example", "helper@orders.example"


def post(base, **fields):
    with urllib.request.urlopen(base + "/diagnose", data=library_body(**fields), timeout=10) as r:
        text = r.read().decode("cp1252")
        return int(text.split("\r\n")[1].split(":", 1)[1]), text


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    check = Checks()
    sink = Sink()
    smtp_port = free_port()
    controller = Controller(sink, hostname="127.0.0.1", port=smtp_port)
    controller.start()

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        for name in ("staff", "helper", "other"):
            add_user(program, database, name, PASSWORD)
        site, port = start_site(program, folder, database, "--smtp-host", "127.0.0.1",
                                "--smtp-port", str(smtp_port), "--smtp-sender",
                                "support@orders.example")
        base = f"http://127.0.0.1:{port}"
        driver = browser(os.path.join(folder, "profile"))

        def shot(name, at=None):
            """A screenshot, scrolled to the element `at` (an XPath) when given."""
            if at:
                driver.execute_script("arguments[0].scrollIntoView()",
                                      driver.find_element(By.XPATH, at))
            if shots:
                os.makedirs(shots, exist_ok=True)
                driver.save_screenshot(os.path.join(shots, name + ".png"))

        def click(element):
            navigate_from(driver, element)

        def button(text):
            return driver.find_element(By.XPATH, f"//button[text()={text!r}]")

        def main_text():
            return driver.find_element(By.TAG_NAME, "main").text

        def history():
            return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                    for tr in driver.find_elements(By.CSS_SELECTOR, "table.history tr")[1:]]

        def no_markup_ran(where):
            check("pwned" not in driver.title and
                  not driver.find_elements(By.CSS_SELECTOR, "main script, main img") and
                  len(driver.find_elements(By.CSS_SELECTOR, "main svg")) <= 1,
                  f"{where}: nothing of the hostile text ran or made an element")

        try:
            numbers = [post(base, email="ann@example.com")[0] for _ in range(3)]
            numbers.append(post(base, email="bob@example.com")[0])
            urllib.request.urlopen(f"{base}/notify?IncidentID={numbers[0]}&emailaddress=ann%40example.com",
                                   timeout=10).read()

            driver.get(base + "/signin")
            driver.find_element(By.NAME, "name").send_keys("staff")
            driver.find_element(By.NAME, "password").send_keys(PASSWORD)
            click(driver.find_element(By.CSS_SELECTOR, "form button"))

            # Settings: regression mail asked; a wrong address refused with the reason.
            driver.get(base + "/settings")
            field = driver.find_element(By.NAME, "email")
            field.send_keys("not an address" + HOSTILE[0])
            driver.find_element(By.NAME, "regression_mail").click()
            click(button("Save the settings"))
            check("not a plain address" in main_text() and
                  driver.find_element(By.NAME, "email").get_attribute("value") == "",
                  "a wrong address is refused with the reason, nothing saved")
            no_markup_ran("settings")
            driver.find_element(By.NAME, "email").send_keys(STAFF_MAIL)
            driver.find_element(By.NAME, "regression_mail").click()
            click(button("Save the settings"))
            check(driver.find_element(By.NAME, "regression_mail").is_selected() and
                  driver.find_element(By.NAME, "email").get_attribute("value") == STAFF_MAIL,
                  "the settings are saved")
            shot("settings")
            helper = Console(base, "helper", PASSWORD)
            helper.post("/settings", {"email": HELPER_MAIL, "regression_mail": "yes"})
            status, page = Console(base, "other", PASSWORD).post("/settings", {"email": "other@orders.example"})
            check(status == 200, "a user may keep an address without regression mail")
            status, page = Console(base, "other", PASSWORD).post("/settings", {"regression_mail": "yes"})
            check(status == 400 and "give one" in page, "regression mail without an address is refused")

            driver.get(base + "/signatures?q=PrintAll")
            click(driver.find_element(By.LINK_TEXT, SIGNATURE))
            signature_page = driver.current_url
            signature_id = urllib.parse.parse_qs(urllib.parse.urlparse(signature_page).query)["id"][0]
            check(driver.find_element(By.CSS_SELECTOR, "p.work").text ==
                  "Status new, no bug filed, assigned to no one.", "no work done yet")

            # Assignment, to one user and then to another.
            Select(driver.find_element(By.NAME, "assignee")).select_by_visible_text(HOSTILE_USER)
            click(button("Assign"))
            check(driver.find_element(By.CSS_SELECTOR, "p.work").text.endswith(
                f"assigned to {HOSTILE_USER}."), "assigned to the user")
            Select(driver.find_element(By.NAME, "assignee")).select_by_visible_text("helper")
            click(button("Assign"))
            status, page = helper.post("/signature/assign", {"id": signature_id, "assignee": "nobody"})
            check(status == 400 and "no user nobody" in page, "no assignment to a user who is not there")

            # The bug link: refused forms, a hostile one kept as one link, then the real one.
            for refused in REFUSED_BUGS:
                status, page = helper.post("/signature/bug", {"id": signature_id, "bug_url": refused})
                check(status == 400 and page == "the bug link is an http:// or https:// address\n",
                      f"the bug link {refused!r} is refused with the reason ({status} {page!r})")
            status, _ = helper.post("/signature/bug", {"id": signature_id, "bug_url": HOSTILE_BUG})
            check(status == 303, "an https address with markup characters is taken")
            driver.get(signature_page)
            links = driver.find_elements(By.CSS_SELECTOR, "p.work a.bug")
            check(len(links) == 1 and links[0].get_attribute("href").startswith("https://bugs.example/1?q=")
                  and links[0].text == HOSTILE_BUG, "the hostile bug link is one link, shown as text")
            no_markup_ran("a hostile bug link")
            field = driver.find_element(By.NAME, "bug_url")
            field.clear()
            field.send_keys("javascript:alert(1)")
            click(button("Save the bug link"))
            check("http:// or https://" in driver.find_element(By.TAG_NAME, "body").text,
                  "the browser's form gets the reason for a refused link")
            driver.get(signature_page)
            field = driver.find_element(By.NAME, "bug_url")
            field.clear()
            field.send_keys(BUG)
            click(button("Save the bug link"))
            link = driver.find_element(By.CSS_SELECTOR, "p.work a.bug")
            check(link.get_attribute("href") == BUG and
                  driver.find_element(By.CSS_SELECTOR, "p.work").text ==
                  f"Status new, bug {BUG}, assigned to helper.", "the bug link beside the status")

            # A comment, with its author and time, shown as text.
            driver.find_element(By.NAME, "comment").send_keys(HOSTILE_COMMENT)
            click(button("Add the comment"))
            comments = driver.find_elements(By.CSS_SELECTOR, "div.comment")
            check(len(comments) == 1 and comments[0].find_element(By.TAG_NAME, "pre").text ==
                  HOSTILE_COMMENT and comments[0].text.startswith("staff, "),
                  "the comment shown as text with its author")
            check(len(comments[0].find_elements(By.TAG_NAME, "time")) == 1, "and its time")
            no_markup_ran("a hostile comment")
            for empty in ("", " \r\n "):
                status, page = helper.post("/signature/comment", {"id": signature_id, "comment": empty})
                check(status == 400 and page == "the comment is empty\n", "an empty comment is refused")
            status, _ = helper.post("/signature/comment", {"id": signature_id, "comment": "x" * 70000})
            check(status == 400, "a comment over 64 KB is refused")
            status, _ = helper.post("/signature/comment", {"id": "999999", "comment": "lost"})
            check(status == 404, "a comment on no signature is refused")

            # The API shows the assignee and the bug link, no comment.
            token = subprocess.run([program, "token", "add", "staff", "--database", database],
                                   check=True, capture_output=True, text=True).stdout.split(": ")[-1].strip()
            with urllib.request.urlopen(urllib.request.Request(
                    f"{base}/api/signatures/{signature_id}",
                    headers={"Authorization": "Bearer " + token}), timeout=10) as reply:
                answer = json.load(reply)
            check(answer["assignee"] == "helper" and answer["bug_url"] == BUG and
                  "second line" not in json.dumps(answer), f"the API's signature ({answer})")

            # Marked fixed: the history has it, the users' mail and reply carry no comment.
            Select(driver.find_element(By.NAME, "status")).select_by_value("fixed")
            driver.find_element(By.NAME, "fix_url").send_keys("https://orders.example/fix")
            click(button("Save the diagnosis"))
            check(driver.find_element(By.CSS_SELECTOR, "p.work").text.startswith(f"Status fixed, bug {BUG}"),
                  "the status and its bug link")
            _, reply = post(base, email="carl@example.com")
            check("second line" not in reply and "onerror" not in reply,
                  "the exchange's reply holds no comment")
            check(wait_for(lambda: len(sink.messages) >= 1, 20) and
                  all("second line" not in text for _, text in sink.messages),
                  "the user's notification mail holds no comment")
            ann_mails = len(sink.messages)

            driver.get(signature_page)
            shown = history()
            expected = [
                ("staff", "diagnosis", "fix address changed"),
                ("staff", "status", "new \u2192 fixed"),
                ("staff", "comment", "comment 1 written"),
                ("staff", "bug link", BUG),
                ("helper", "bug link", HOSTILE_BUG),
                ("staff", "assignment", "assigned to helper"),
                ("staff", "assignment", f"assigned to {HOSTILE_USER}"),
            ]
            check([tuple(row[1:]) for row in shown] == expected,
                  f"the history of every change, newest first, with who ({shown})")
            check(all(re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d", row[0]) for row in shown),
                  "each change with its time")
            shot("signature-diagnosis", "//h2[text()='Diagnosis']")
            shot("signature-work", "//h2[text()='Work on this signature']")
            shot("signature-history", "//h3[text()='History']")

            # Paging: more changes than a page, by keyset, the comments paged alike.
            for i in range(25):
                helper.post("/signature/comment", {"id": signature_id, "comment": f"note {i}"})
            driver.get(signature_page)
            first = history()
            check(len(first) == 20 and first[0][3] == "comment 26 written",
                  "the history's first page, newest first")
            check(driver.find_element(By.XPATH, "//h3[text()='History']/following-sibling::p"
                                                 "[@class='count' or span]").text.startswith("32 "),
                  "the history counts every change")
            pagers = driver.find_elements(By.XPATH, "//h3[text()='History']/following-sibling::p"
                                                    "[@class='pager'][1]//a[@rel='next']")
            click(pagers[0])
            second = history()
            check(len(second) == 12 and second[-1][3] == f"assigned to {HOSTILE_USER}" and
                  not set(map(tuple, first)) & set(map(tuple, second)),
                  f"the next page holds the rest ({len(second)})")
            shot("signature-history-page-2", "//h3[text()='History']")
            driver.get(signature_page)
            click(driver.find_elements(By.XPATH, "//h3[text()='Comments']/following-sibling::p"
                                                 "[@class='pager'][1]//a[@rel='next']")[0])
            check([c.find_element(By.TAG_NAME, "pre").text for c in
                   driver.find_elements(By.CSS_SELECTOR, "div.comment")] ==
                  ["note 4", "note 3", "note 2", "note 1", "note 0", HOSTILE_COMMENT],
                  "the comments' next page holds the oldest")

            # A regression: mailed once to each who asked, to no one else.
            # Reports of higher versions at once: one of them marks the regression.
            with ThreadPoolExecutor(8) as pool:
                list(pool.map(lambda v: post(base, version=v), ["1.3.0"] * 6 + ["1.4"] * 2))
            check(wait_for(lambda: len(sink.messages) >= ann_mails + 2, 20), "the regression is mailed")
            time.sleep(6)  # past the outbox's next look: no second mail comes
            regression = sink.messages[ann_mails:]
            check(sorted(r for rcpt, _ in regression for r in rcpt) == [HELPER_MAIL, STAFF_MAIL],
                  f"once to each user who asked ({[r for r, _ in regression]})")
            came_back = {m.group(1) for _, text in regression
                         for m in re.finditer(r"Came back in: (\S+)", text)}
            check(len(came_back) == 1 and came_back <= {"1.3.0", "1.4"},
                  f"both mails name the one version that marked it ({came_back})")
            check(all("Fixed in: 1.2.0" in text and
                      "Subject: A fixed error came back in a newer version" in text
                      for _, text in regression), "the mail names the versions")
            driver.get(base + "/signatures?q=Orders_1.4_")
            click(driver.find_element(By.PARTIAL_LINK_TEXT, "Orders_1.4_"))
            Select(driver.find_element(By.NAME, "status")).select_by_value("fixed")
            click(button("Save the diagnosis"))
            post(base, version="1.10")
            check(wait_for(lambda: len(sink.messages) >= ann_mails + 4, 20) and
                  sorted(r for rcpt, _ in sink.messages[ann_mails + 2:] for r in rcpt) ==
                  [HELPER_MAIL, STAFF_MAIL], "the next regression is mailed once again")

            # Deleting one incident: asked first, then said, and the counts follow.
            def counts():
                """The signature's count as its page shows it, read beside the browser."""
                page = helper.get(f"/signature?id={signature_id}")[1]
                return int(re.search(r"(\d+) incidents, first", page).group(1))
            before = counts()
            driver.get(f"{base}/incident?number={numbers[1]}")
            click(button("Delete this incident"))
            check(driver.title.startswith("Delete?") and "cannot be undone" in main_text() and
                  f"incident {numbers[1]} of {SIGNATURE}" in main_text(),
                  "deleting an incident asks first, naming it")
            shot("delete-confirm")
            check(counts() == before, "nothing is deleted before the confirmation")
            click(button(f"Delete incident {numbers[1]}"))
            check(driver.find_element(By.CSS_SELECTOR, "p.deleted").text ==
                  f"Deleted incident {numbers[1]}: 1 incident, 0 notification requests and 0 "
                  "mails not yet sent.", f"it says what it deleted ({main_text()})")
            shot("deleted")
            check(counts() == before - 1, "the signature's count follows")
            driver.get(signature_page)
            check(history()[0][1:] == ["staff", "deletion", f"1 incident (number {numbers[1]})"],
                  "the deletion is in the history")

            # Everything of a contact.
            driver.get(f"{base}/signature?id={signature_id}")
            for details in driver.find_elements(By.TAG_NAME, "details"):
                details.click()
            click(driver.find_element(By.XPATH, "//button[text()='Delete everything of ann@example.com']"))
            check(driver.title.startswith("Delete?") and "ann@example.com" in main_text(),
                  "deleting a contact asks first")
            check(counts() == before - 1, "nothing is deleted before the confirmation")
            click(button("Delete everything of ann@example.com"))
            check(driver.find_element(By.CSS_SELECTOR, "p.deleted").text ==
                  # Two of this signature, and the nine of the versions above.
                  "Deleted everything of ann@example.com: 11 incidents, 1 notification request "
                  "and 0 mails not yet sent.", f"it says what it deleted ({main_text()})")
            check(counts() == before - 3, "the signature's count follows")
            driver.get(signature_page)
            check(history()[0][1:] == ["staff", "deletion", "2 incidents of a contact, for privacy"]
                  and "ann@" not in driver.find_element(By.CSS_SELECTOR, "table.history").text,
                  "the deletion is in the history, without the address")
            driver.get(base + "/signatures?q=PrintAll&sort=total")
            row = driver.find_elements(By.CSS_SELECTOR, "main table tr")[1]
            check(row.find_elements(By.TAG_NAME, "td")[4].text == str(before - 3) and
                  row.find_element(By.CSS_SELECTOR, "a.bug").get_attribute("href") == BUG,
                  "the signatures page counts what is left, the bug link beside the status")
            shot("signatures-after-delete")
        finally:
            driver.quit()
            site.terminate()
            site.wait(timeout=10)
            controller.stop()
    check.finish()



if __name__ == "__main__":
    main()
