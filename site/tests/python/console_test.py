#!/usr/bin/env python3
"""The console in a real browser (headless Chromium through Selenium) against tarquel-site with a
local SMTP sink: sign in, find the signature, write a fix address, mark it fixed,
and the notification mail arrives; a hostile report is shown as text and runs nothing; a form
without its CSRF token is refused; five wrong passwords slow the sign-in. Each test stands on
its own over one site and browser (a failure does not hide the tests after it).

    console_test.py TARQUEL_SITE [SCREENSHOT_FOLDER]
"""
import os
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

from aiosmtpd.controller import Controller
from selenium import webdriver
from selenium.common.exceptions import (NoAlertPresentException, StaleElementReferenceException,
                                        WebDriverException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from site_support import (Sink, add_user, free_port, library_body, run_tests, start_site,
                          test_database)

PASSWORD = "correct horse battery"

HOSTILE = ['<script>document.title="pwned"</script>', '<img src=x onerror="document.title=\'pwned\'">',
           '"><svg onload="document.title=\'pwned\'">']


VIEWER_ZONE = "Europe/Berlin"

# A project whose name holds what a link's query must escape.
AWKWARD_PROJECT = "R&D%41#x"

# One signature's incidents, told apart by the start of their descriptions, for the filter.
FILTERED = {
    "A:": dict(description="A: Subscript out of range", notes="The printer jammed",
               os_name="Windows 10", os_version="10.0", os_build="19045"),
    "B:": dict(description="B: Subscript out of range", context="<Pages>100%</Pages>\r\n",
               os_name="Windows 11", os_version="10.0", os_build="22631"),
    "C:": dict(description="C: Overflow", notes="after the update",
               os_name="Windows 7", os_version="6.1", os_build="7601"),
}


def filter_cases():
    """(query, the incidents it lets through) for the signature page's filter."""
    today = datetime.now(timezone.utc).date()
    return [
        ({}, "ABC"),
        ({"version": "10.0"}, "AB"),
        ({"version": "7601"}, "C"),
        ({"version": "10"}, ""),  # a version is matched whole
        ({"platform": "windows 1"}, "AB"),
        ({"text": "JAMMED"}, "A"),  # in the notes, any case
        ({"text": "100%"}, "B"),  # in the variables
        ({"text": "%Pages"}, ""),  # "%" is a character, not a pattern
        ({"text": "Overflow"}, "C"),  # in the description
        ({"from": str(today), "to": str(today)}, "ABC"),
        ({"from": str(today + timedelta(days=1))}, ""),
        ({"to": str(today - timedelta(days=1))}, ""),
        ({"from": "yesterday"}, "ABC"),  # not a day: narrows nothing
        ({"platform": "Windows", "version": "10.0", "text": "printer"}, "A"),
    ]


def browser(profile):
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1200,1000",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = "/usr/bin/chromium"
    # The viewer's time zone, which the pages' script shows times in.
    service = Service("/usr/bin/chromedriver", env={**os.environ, "TZ": VIEWER_ZONE})
    return webdriver.Chrome(service=service, options=options)


def navigate_from(driver, element):
    """Clicks a link or a form's button and waits until the next page has replaced this one: a
    click does not wait for the navigation it starts."""
    page = driver.find_element(By.TAG_NAME, "html")
    element.click()

    def replaced(_):
        # Asked while the old document goes, Chromium may answer that the node belongs to no
        # document rather than that it is stale: both mean it is gone.
        try:
            page.is_enabled()
            return False
        except StaleElementReferenceException:
            return True
        except WebDriverException as e:
            if "does not belong to the document" in str(e):
                return True
            raise
    WebDriverWait(driver, 10).until(replaced)


def post(port, path, fields, cookie=""):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                     data=urllib.parse.urlencode(fields).encode(),
                                     headers={"Cookie": cookie})
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


class Console:
    """The site with its reports, the SMTP sink and the browser the tests share; `signed_in` is
    the browser signed in as staff, whatever a test before left it as."""

    def __init__(self, program, folder, shots):
        self.shots = shots
        self.sink = Sink()
        self.controller = Controller(self.sink, hostname="127.0.0.1", port=free_port())
        self.controller.start()
        database = test_database(folder)
        # "guessed" is the account whose sign-in is slowed, so that staff's stays open.
        for name in ("staff", "guessed"):
            add_user(program, database, name, PASSWORD)
        self.site, self.port = start_site(
            program, folder, database, "--smtp-host", "127.0.0.1", "--smtp-port",
            str(self.controller.port), "--smtp-sender", "support@orders.example")
        self.base = f"http://127.0.0.1:{self.port}"
        self.driver = browser(os.path.join(folder, "profile"))
        for _ in range(3):
            self.diagnose(library_body())
        self.diagnose(library_body(
            routine="Hostile", description=HOSTILE[0] + HOSTILE[1], notes=HOSTILE[2] + "\r\nline 2",
            context="<X>" + HOSTILE[1] + "</X>\r\n", email="eve@example.com"))
        self.diagnose(library_body(project=AWKWARD_PROJECT))
        for report in FILTERED.values():
            self.diagnose(library_body(routine="Filtered", **report))
        # The user asks to be told, as the library's diagnosis window would.
        urllib.request.urlopen(self.base + "/notify?IncidentID=%31&emailaddress=ann%40example%2Ecom",
                               timeout=10).read()

    def close(self):
        self.driver.quit()
        self.site.terminate()
        self.site.wait(timeout=10)
        self.controller.stop()

    def diagnose(self, body):
        return urllib.request.urlopen(self.base + "/diagnose", data=body, timeout=10).read()

    def navigate(self, element):
        navigate_from(self.driver, element)

    def shot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.driver.save_screenshot(os.path.join(self.shots, name + ".png"))

    def sign_in(self, name, password):
        self.driver.get(self.base + "/signin")
        self.driver.find_element(By.NAME, "name").send_keys(name)
        self.driver.find_element(By.NAME, "password").send_keys(password)
        self.navigate(self.driver.find_element(By.CSS_SELECTOR, "form button"))

    def signed_in(self):
        """The driver, signed in as staff."""
        if self.session() is None:
            self.sign_in("staff", PASSWORD)
        return self.driver

    def session(self):
        if not self.driver.current_url.startswith(self.base):
            self.driver.get(self.base + "/signin")  # the cookies read are the site's
        return self.driver.get_cookie("tq_session")

    def open_signature(self, query, link_text):
        """The page of the signature that the signatures' filter `query` finds by `link_text`."""
        self.signed_in().get(self.base + "/signatures?q=" + urllib.parse.quote(query))
        self.navigate(self.driver.find_element(By.PARTIAL_LINK_TEXT, link_text))

    def open_details(self):
        """Opens each incident on the page, as a reader clicks them."""
        for details in self.driver.find_elements(By.TAG_NAME, "details"):
            details.click()


def test_sign_in(check, console):
    driver = console.driver
    driver.delete_all_cookies()
    driver.get(console.base + "/")
    check(driver.current_url.endswith("/signin"), "the console asks for a sign-in first")
    console.shot("signin")
    console.sign_in("staff", PASSWORD)
    check(driver.title.startswith("Overview"), "signed in to the overview")
    check(len(driver.find_elements(By.CSS_SELECTOR, "svg rect")) == 14, "a chart of 14 days")
    console.shot("overview")
    session = driver.get_cookie("tq_session")
    check(session and session["httpOnly"] and session.get("sameSite") == "Strict",
          "the session cookie is HttpOnly and SameSite=Strict")


def test_signature_found_by_filter(check, console):
    console.signed_in().get(console.base + "/signatures?q=PrintAll")
    console.shot("signatures")
    links = console.driver.find_elements(By.LINK_TEXT, "Orders_1.2.0_modPrint_PrintAll_120_9")
    check(len(links) == 1, "the signature is found by its filter")


def test_sort_links_keep_the_filter(check, console):
    # The filter holds "&", "%" and "#".
    driver = console.signed_in()
    driver.get(console.base + "/signatures?q=" + urllib.parse.quote(AWKWARD_PROJECT))
    for label in ("All", "First seen", "Last seen", "In window"):
        link = driver.find_element(By.LINK_TEXT, label)
        check("q=R%26D%2541%23x&" in link.get_attribute("href"),
              f"the sort link {label} carries the filter escaped ({link.get_attribute('href')})")
        console.navigate(link)
        check(driver.find_element(By.NAME, "q").get_attribute("value") == AWKWARD_PROJECT,
              f"after sorting by {label} the filter is {AWKWARD_PROJECT!r}")
        shown = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "table a[href^='/signature?']")]
        check(shown == [AWKWARD_PROJECT + "_1.2.0_modPrint_PrintAll_120_9"],
              f"after sorting by {label} the filter still finds the signature ({shown})")


def test_times_in_the_viewers_zone(check, console):
    # UTC text from the server, the viewer's zone once the page's script ran.
    console.open_signature("PrintAll", "Orders_1.2.0_modPrint_PrintAll_120_9")
    driver = console.driver
    console.shot("signature")
    times = driver.find_elements(By.TAG_NAME, "time")
    check(len(times) >= 3, "the signature page shows its times as <time> elements")
    for element in times:
        utc = datetime.fromisoformat(element.get_attribute("datetime").replace("Z", "+00:00"))
        local = utc.astimezone(ZoneInfo(VIEWER_ZONE))
        expected = local.strftime("%Y-%m-%d %H:%M ")
        text = element.text
        check(text.startswith(expected) and text.endswith(f"({VIEWER_ZONE})"),
              f"{text!r} is the time in the viewer's zone, {expected}... ({VIEWER_ZONE})")
        check(element.get_attribute("title") == utc.strftime("%Y-%m-%d %H:%M UTC"),
              "the UTC text stays as the title")
    with urllib.request.urlopen(urllib.request.Request(
            driver.current_url, headers={"Cookie": "tq_session=" + console.session()["value"]}),
            timeout=10) as reply:
        served = reply.read().decode()
        policy = reply.headers["Content-Security-Policy"]
    first = times[0].get_attribute("datetime")
    check(f'<time datetime="{first}">{first[:10]} {first[11:16]} UTC</time>' in served,
          "without script the page shows the time in UTC")
    scripts = [d.strip() for d in policy.split(";") if d.strip().startswith("script-src")]
    check(len(scripts) == 1 and scripts[0].startswith("script-src 'sha256-") and
          "unsafe" not in scripts[0], f"only the page's own script may run ({policy})")


def test_a_fix_is_mailed_and_served(check, console):
    console.open_signature("PrintAll", "Orders_1.2.0_modPrint_PrintAll_120_9")
    driver = console.driver
    Select(driver.find_element(By.NAME, "status")).select_by_value("fixed")
    driver.find_element(By.NAME, "fix_url").send_keys("https://orders.example/fix/1.2.1")
    Select(driver.find_element(By.NAME, "action")).select_by_value("Retry")
    console.navigate(driver.find_element(By.XPATH, "//button[text()='Save the diagnosis']"))
    check(Select(driver.find_element(By.NAME, "status")).first_selected_option.text.startswith("fixed"),
          "the diagnosis is saved as fixed")
    sink = console.sink
    for _ in range(100):
        if sink.messages:
            break
        time.sleep(0.1)
    check(len(sink.messages) == 1, "one notification mail reaches the SMTP sink")
    if sink.messages:
        recipients, content = sink.messages[0]
        check(recipients == ["ann@example.com"], "the mail goes to the recorded address")
        check("https://orders.example/fix/1.2.1" in content, "the mail names the fix")
    reply = console.diagnose(library_body())
    check(b"fixurl:https://orders.example/fix/1.2.1\r\n" in reply, "the next reply carries the fix")
    driver.get(console.base + "/notifications")
    time.sleep(0.2)
    driver.refresh()
    check("sent " in driver.find_element(By.TAG_NAME, "main").text, "the console shows the mail sent")
    console.shot("notifications")


def test_a_hostile_report_is_text_on_its_signature(check, console):
    console.open_signature("Hostile", "Hostile")
    driver = console.driver
    console.open_details()
    console.shot("hostile")
    text = driver.find_element(By.TAG_NAME, "main").text
    for payload in HOSTILE:
        check(payload in text, f"{payload} is shown as text")
    check("pwned" not in driver.title, "no script of the report ran")
    check(not driver.find_elements(By.CSS_SELECTOR, "main img, main script, main details svg")
          and len(driver.find_elements(By.CSS_SELECTOR, "main svg")) == 1,
          "the report made no element (the page's one svg is its chart)")
    try:
        driver.switch_to.alert
        check(False, "no alert")
    except NoAlertPresentException:
        pass


def test_a_hostile_report_is_text_on_its_incident(check, console):
    console.open_signature("Hostile", "Hostile")
    driver = console.driver
    console.open_details()
    console.navigate(driver.find_element(By.LINK_TEXT, "The whole incident"))
    console.shot("incident")
    text = driver.find_element(By.TAG_NAME, "main").text
    check(driver.title.startswith("Incident "), "the incident's own page")
    check(any(payload in text for payload in HOSTILE), "the incident's page shows the report")
    check("pwned" not in driver.title and
          not driver.find_elements(By.CSS_SELECTOR, "main img, main svg, main script"),
          "the incident's page runs and makes nothing of the report")


def test_the_signatures_incidents_filter(check, console):
    console.open_signature("Filtered", "Filtered")
    driver = console.driver
    page = driver.current_url
    for query, expected in filter_cases():
        driver.get(page + "&" + urllib.parse.urlencode(query))
        shown = "".join(sorted(summary.text.split(": ")[1][0] for summary in
                               driver.find_elements(By.TAG_NAME, "summary")))
        check(shown == expected, f"the filter {query} shows {expected!r} (got {shown!r})")


def test_the_filter_form(check, console):
    console.open_signature("Filtered", "Filtered")
    driver = console.driver
    driver.find_element(By.NAME, "platform").send_keys("Windows 1")
    driver.find_element(By.NAME, "text").send_keys("jammed")
    console.navigate(driver.find_element(By.XPATH, "//button[text()='Filter']"))
    summaries = driver.find_elements(By.TAG_NAME, "summary")
    check(len(summaries) == 1 and "A: Subscript" in summaries[0].text,
          "the filter form narrows the incidents")
    check(driver.find_element(By.NAME, "text").get_attribute("value") == "jammed",
          "the filter form keeps its values")
    console.shot("filter")


def test_the_users_page(check, console):
    console.signed_in().get(console.base + "/users")
    console.shot("users")
    check("guessed" in console.driver.find_element(By.TAG_NAME, "main").text,
          "the users page lists the accounts")


def test_a_form_needs_its_csrf_token(check, console):
    console.signed_in()
    cookie = f"tq_session={console.session()['value']}"
    for what, fields in (("without its CSRF token", {}), ("with a wrong CSRF token", {"csrf": "0" * 32})):
        status, _ = post(console.port, "/signature/diagnosis", {"id": "1", "status": "new", **fields},
                         cookie)
        check(status == 403, f"a form {what} is refused (got {status})")


def test_wrong_passwords_slow_the_sign_in(check, console):
    # Five wrong passwords, then even the right one waits; the browser's own session is put back
    # after.
    driver = console.signed_in()
    session = console.session()
    driver.delete_cookie("tq_session")
    try:
        for attempt in range(5):
            console.sign_in("guessed", "wrong %d" % attempt)
            check("Wrong user or password" in driver.page_source, "a wrong password is refused")
        console.sign_in("guessed", PASSWORD)
        check("Too many failed sign-ins" in driver.page_source, "the sixth sign-in is slowed")
        check(driver.get_cookie("tq_session") is None, "no session after the limit")
        console.shot("slowed")
    finally:
        driver.delete_cookie("tq_session")
        driver.add_cookie({key: session[key] for key in ("name", "value", "path", "httpOnly")})


TESTS = [test_sign_in, test_signature_found_by_filter, test_sort_links_keep_the_filter,
         test_times_in_the_viewers_zone, test_a_fix_is_mailed_and_served,
         test_a_hostile_report_is_text_on_its_signature,
         test_a_hostile_report_is_text_on_its_incident, test_the_signatures_incidents_filter,
         test_the_filter_form, test_the_users_page, test_a_form_needs_its_csrf_token,
         test_wrong_passwords_slow_the_sign_in]


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    with tempfile.TemporaryDirectory() as folder:
        console = Console(program, folder, shots)
        try:
            run_tests(TESTS, console)
        finally:
            console.close()


if __name__ == "__main__":
    main()
