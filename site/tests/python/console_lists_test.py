#!/usr/bin/env python3
"""The console's lists in a real browser (headless Chromium through Selenium): every list pages
by its links at the edges (empty, one row, exactly a page, a page and one, a row that arrives
between two pages), the links keep the filters and the order, the counts beside the lists are
exact; the search finds incidents of every signature by each text it covers, and shows hostile
text as text; a signature's page charts and counts its incidents; the exports of a signature and
of a search, as CSV and JSON, come in parts that hold each incident once.

    console_lists_test.py TARQUEL_SITE [SCREENSHOT_FOLDER]
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import csv
import io
import json
import os
from concurrent.futures import ThreadPoolExecutor
import sys
import tempfile
import urllib.parse
import urllib.request
from datetime import datetime, timedelta, timezone

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from console_test import HOSTILE, browser
from site_support import (Checks, add_user, diagnose, http_request, request, rows, start_site,
                          test_database)

PASSWORD = "correct horse battery"
PAGE = 50

def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    check = Checks()

    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        add_user(program, database, "staff", PASSWORD)
        site, port = start_site(program, folder, database)
        base = f"http://127.0.0.1:{port}"
        driver = browser(os.path.join(folder, "profile"))

        def shot(name):
            if shots:
                os.makedirs(shots, exist_ok=True)
                driver.save_screenshot(os.path.join(shots, name + ".png"))

        def count():
            """The count beside the list (the last on a page: a signature's page counts more
            before its incidents)."""
            return int(driver.find_elements(By.CSS_SELECTOR, "main .count")[-1].text)

        def link(rel):
            found = driver.find_elements(By.CSS_SELECTOR, f".pager a[rel={rel}]")
            return found[0].get_attribute("href") if found else None

        def incidents_shown():
            return [int(s.text.split(",")[0].split()[1])
                    for s in driver.find_elements(By.TAG_NAME, "summary")]

        def found_shown():
            return [int(a.text) for a in driver.find_elements(By.CSS_SELECTOR, "td a[href^='/incident?']")]

        def walk(start, rows):
            """The rows of every page from `start` on, following the next links; and the pages."""
            driver.get(start)
            seen, pages = rows(), 1
            while link("next"):
                driver.get(link("next"))
                seen += rows()
                pages += 1
            return seen, pages

        try:
            driver.get(base + "/signin")
            driver.find_element(By.NAME, "name").send_keys("staff")
            driver.find_element(By.NAME, "password").send_keys(PASSWORD)
            driver.find_element(By.CSS_SELECTOR, "form button").click()
            WebDriverWait(driver, 10).until(lambda d: d.title.startswith("Overview"))

            # Empty lists: a count of none and no page links.
            for path, what in (("/signatures", "signatures"), ("/notifications", "requests"),
                               ("/search?q=nothing", "incidents")):
                driver.get(base + path)
                check(count() == 0 and not driver.find_elements(By.CSS_SELECTOR, ".pager"),
                      f"an empty list of {what} counts none and has no page links")

            # One signature's incidents: one, exactly a page, a page and one.
            numbers = [diagnose(base, routine="Paged", notes="note 0")]
            signature = base + "/signature?id=1"
            driver.get(signature)
            check(count() == 1 and incidents_shown() == numbers and
                  not driver.find_elements(By.CSS_SELECTOR, ".pager"), "one incident, one page")
            numbers += [diagnose(base, routine="Paged", notes=f"note {n}") for n in range(1, PAGE)]
            driver.get(signature)
            check(count() == PAGE and incidents_shown() == numbers[::-1] and not link("next"),
                  "exactly a page: no next page")
            numbers.append(diagnose(base, routine="Paged", notes="the newest"))
            driver.get(signature)
            first = incidents_shown()
            check(count() == PAGE + 1 and first == numbers[::-1][:PAGE] and link("next") and
                  not link("prev"), "a page and one: a next page, no previous one")
            # A row that arrives between two page loads moves no row to another page.
            numbers.append(diagnose(base, routine="Paged", notes="arrived meanwhile"))
            driver.get(link("next"))
            check(incidents_shown() == [numbers[0]] and not link("next") and link("prev"),
                  f"the next page holds the oldest incident alone ({incidents_shown()})")
            shot("signature-page-2")
            driver.get(link("prev"))
            check(incidents_shown() == first and link("prev") and link("next"),
                  "the previous page is the page seen before, and the new incident is before it")
            driver.get(link("prev"))
            check(incidents_shown() == numbers[::-1][:PAGE] and not link("prev"),
                  "back at the start: the first page, whole")

            # The links keep the filter: the notes' "note" of all but the two newest.
            driver.get(signature + "&text=NOTE+")
            check(count() == PAGE and not link("next"),
                  "exactly a page of the filtered incidents, no next link")
            numbers += [diagnose(base, routine="Paged", notes=f"note {n}") for n in range(PAGE, PAGE + 5)]
            driver.get(signature + "&text=NOTE+&platform=windows")
            check(count() == PAGE + 5 and "text=NOTE%20" in link("next") and
                  "platform=windows" in link("next"), "the next link keeps the filter")
            filtered, pages = walk(signature + "&text=NOTE+&platform=windows", incidents_shown)
            everything = [n for n in numbers[::-1] if n not in numbers[PAGE:PAGE + 2]]
            check(filtered == everything and pages == 2,
                  "the filtered pages hold each incident the filter lets through once")

            # Signatures: a page and more of them, in each order, every one once.
            for n in range(PAGE + 3):
                for _ in range(n % 4):
                    diagnose(base, routine=f"Many{n:03}")
            for n in range(0, PAGE + 3, 4):  # those without any incident yet
                diagnose(base, routine=f"Many{n:03}")
            driver.get(base + "/signatures?q=Many")
            check(count() == PAGE + 3, f"the count of the filtered signatures is exact ({count()})")
            shot("signatures-paged")
            names = lambda: [a.text for a in driver.find_elements(By.CSS_SELECTOR, "td a[href^='/signature?']")]
            for sort, label in (("window", "In window"), ("total", "All"), ("first", "First seen"),
                                ("last", "Last seen")):
                driver.get(base + "/signatures?q=Many")
                start = driver.find_element(By.LINK_TEXT, label).get_attribute("href")
                shown, pages = walk(start, names)
                check(sorted(shown) == sorted(f"Orders_1.2.0_modPrint_Many{n:03}_120_9"
                                              for n in range(PAGE + 3)) and pages == 2,
                      f"sorted by {label}, the two pages hold each signature once")
                check(f"sort={sort}" in driver.current_url and "q=Many" in driver.current_url,
                      f"sorted by {label}, the next link kept the order and the filter")
                totals = [int(td.text) for td in driver.find_elements(By.CSS_SELECTOR, "td:nth-child(5)")]
                if sort == "total":
                    driver.get(start)
                    first_totals = [int(td.text) for td in driver.find_elements(By.CSS_SELECTOR, "td:nth-child(5)")]
                    check(first_totals == sorted(first_totals, reverse=True) and
                          min(first_totals) >= max(totals), "by all incidents, descending over the pages")

            # Search across every signature, by each text it covers.
            diagnose(base, routine="Elsewhere", email="zed@example.org", description="Disk full on D:",
                 notes="after the backup ran", context="<Customer>Kowalski</Customer>\r\n",
                 xml="<ErrorReport><Fault>0xC0000005</Fault></ErrorReport>\r\n")
            for text, what in (("ZED@example.org", "e-mail address"), ("disk full", "description"),
                               ("the backup", "notes"), ("kowalski", "variables"),
                               ("C0000005", "report"), ("rint_Elsewh", "part of the signature")):
                driver.get(base + "/search?q=" + urllib.parse.quote(text))
                table_rows = driver.find_elements(By.CSS_SELECTOR, "main table tr")
                check(count() == 1 and len(table_rows) == 2 and "Elsewhere" in table_rows[1].text,
                      f"the search finds the incident by its {what} ({text!r}), with its signature")
            driver.get(base + "/search?q=Ann+Example")
            check(count() == len(numbers) + 1 + sum(n % 4 for n in range(PAGE + 3)) + 14,
                  "the search by the user's name counts every incident")
            shown, pages = walk(driver.current_url, found_shown)
            check(len(shown) == count() and len(set(shown)) == len(shown) and
                  shown == sorted(shown, reverse=True), "the search's pages hold each incident once, newest first")
            driver.get(base + "/search?q=Paged")
            check(count() == len(numbers) and "q=Paged" in link("next"), "the search's next link keeps the text")
            shot("search")
            # Hostile text, searched for and found, is text.
            diagnose(base, routine="Hostile", description=HOSTILE[0], notes=HOSTILE[1])
            driver.get(base + "/search?q=" + urllib.parse.quote(HOSTILE[1]))
            check(count() == 1 and driver.find_element(By.NAME, "q").get_attribute("value") == HOSTILE[1],
                  "a hostile search is found and kept in its box as text")
            check(HOSTILE[0] in driver.find_element(By.TAG_NAME, "main").text and "pwned" not in driver.title and
                  not driver.find_elements(By.CSS_SELECTOR, "main img, main svg, main script"),
                  "the hostile incident found is shown as text")
            driver.get(base + "/search?q=ab")
            check("at least 3 characters" in driver.find_element(By.TAG_NAME, "main").text,
                  "a search of two characters is refused with its reason")
            status, headers, _ = http_request(port, "GET", "/search?q=Paged")
            check(status == 303 and ("Location", "/signin") in headers,
                  "the search asks for a sign-in first")
            # A page key that names no row, or is no number, starts at the first page.
            for query in ("after=x&row=1", "after=999999&row=abc", "before=999999999&row=1"):
                driver.get(base + "/search?q=Paged&" + query)
                check(found_shown() == sorted(numbers, reverse=True)[:PAGE],
                      f"the page key {query} gives the first page")

            # One signature's page: its chart over the window, where its incidents came from and
            # from how many users (by address in any case, else by login).
            spread = [diagnose(base, routine="Spread", email=email, os_name=name, os_version=version,
                           os_build=build)
                      for email, name, version, build in (
                          ("a@example.com", "Windows 10", "10.0", "19045"),
                          ("A@example.com", "Windows 10", "10.0", "19045"),
                          ("", "Windows 11", "10.0", "22631"),
                          ("", HOSTILE[0], "10.0", "22631"),
                          ("c@example.com", "Windows 7", "6.1", "7601"))]
            twenty_days_ago = (datetime.now(timezone.utc) - timedelta(days=20)).strftime("%Y-%m-%dT%H:%M:%SZ")
            rows(database, f"UPDATE incidents SET received_at = '{twenty_days_ago}' WHERE number = {spread[4]}")
            driver.get(base + "/search?q=Spread")
            driver.find_element(By.PARTIAL_LINK_TEXT, "Spread").click()
            WebDriverWait(driver, 10).until(lambda d: "Spread" in d.title)
            shot("signature-spread")
            counts = lambda: [[[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                               for tr in table.find_elements(By.TAG_NAME, "tr")[1:]]
                              for table in driver.find_elements(By.CSS_SELECTOR, "table.counts")]
            summary = lambda: [int(c.text) for c in driver.find_elements(By.CSS_SELECTOR, "main .count")[:2]]
            check(len(driver.find_elements(By.CSS_SELECTOR, "main svg rect")) == 14,
                  "the signature's chart shows 14 days")
            check(summary() == [4, 2], f"4 incidents in 14 days from 2 users ({summary()})")
            check(counts() == [[["Windows 10", "2"], [HOSTILE[0], "1"], ["Windows 11", "1"]],
                               [["10.0", "4"]], [["19045", "2"], ["22631", "2"]]],
                  f"the counts by Windows name, version and build, most first ({counts()})")
            check("pwned" not in driver.title and not driver.find_elements(By.CSS_SELECTOR, "table.counts img"),
                  "a hostile Windows name is shown as text")
            Select(driver.find_element(By.NAME, "days")).select_by_value("30")
            driver.find_element(By.XPATH, "//button[text()='Show']").click()
            WebDriverWait(driver, 10).until(lambda d: "days=30" in d.current_url)
            check(len(driver.find_elements(By.CSS_SELECTOR, "main svg rect")) == 30 and summary() == [5, 3] and
                  ["Windows 7", "1"] in counts()[0], "over 30 days: the older incident and its user too")
            shot("signature-spread-30")

            # Exports of a signature's incidents and of a search, as CSV and JSON, in parts.
            cookie = "tq_session=" + driver.get_cookie("tq_session")["value"]

            def fetch(path):
                with urllib.request.urlopen(urllib.request.Request(
                        base + path, headers={"Cookie": cookie}), timeout=30) as reply:
                    return reply.headers, reply.read().decode("utf-8")

            def exported(path):
                """The incidents of every part of an export, as dicts, and how many parts."""
                found, parts = [], 0
                while path:
                    headers, body = fetch(path)
                    parts += 1
                    if "format=json" in path:
                        data = json.loads(body)
                        found += data["incidents"]
                        check(data["next"] == (headers["Link"] or "<>")[1:].split(">")[0] or
                              data["next"] is None and headers["Link"] is None,
                              "the JSON names the next part as the Link header does")
                    else:
                        found += list(csv.DictReader(io.StringIO(body, newline="")))
                    path = headers["Link"] and headers["Link"][1:].split(">")[0]
                return found, parts

            formula = '=HYPERLINK("http://x.example/","click")'
            hostile = diagnose(base, routine="Exported", description=formula, notes=HOSTILE[2] + "\r\nline 2")
            driver.get(base + "/search?q=modPrint_Exported_")
            driver.find_element(By.PARTIAL_LINK_TEXT, "Exported").click()
            WebDriverWait(driver, 10).until(lambda d: "Exported" in d.title)
            for label in ("CSV", "JSON"):
                path = driver.find_element(By.LINK_TEXT, label).get_attribute("href")[len(base):]
                rows_out, parts = exported(path)
                check(parts == 1 and len(rows_out) == 1 and int(rows_out[0]["number"]) == hostile,
                      f"the {label} export of a signature holds its incident")
                one = rows_out[0]
                check(one["notes"] == HOSTILE[2] + "\r\nline 2" and one["signature"].endswith("_Exported_120_9"),
                      f"the {label} export keeps the texts as they are ({one['notes']!r})")
                check(one["description"] == ("'" + formula if label == "CSV" else formula),
                      f"the {label} export runs no formula ({one['description']!r})")
            with ThreadPoolExecutor(8) as pool:
                bulk = list(pool.map(lambda n: diagnose(base, routine="Bulk", notes=f"bulk {n}"), range(1005)))
            for fmt in ("csv", "json"):
                bulk_id = rows(database, "SELECT id FROM signatures WHERE routine = 'Bulk'")[0][0]
                rows_out, parts = exported(f"/export?signature={bulk_id}&format={fmt}")
                check(parts == 2 and sorted(int(r["number"]) for r in rows_out) == sorted(bulk),
                      f"the {fmt} export of 1005 incidents comes in two parts, each incident once")
                rows_out, parts = exported(f"/export?q=bulk+10&format={fmt}")
                check(parts == 1 and len(rows_out) == 1 + 10 + 5, f"the {fmt} export of a search")
            status, headers, _ = http_request(port, "GET", "/export?q=bulk&format=csv")
            check(status == 303 and ("Location", "/signin") in headers,
                  "the export asks for a sign-in first")

            # The report on an incident's page, read into its sections; a malformed one as text.
            report = ("<ErrorDetail>\r\n  <Component>\r\n    <ProjectName>Orders</ProjectName>\r\n"
                      "  </Component>\r\n  <Error>\r\n    <Number>9</Number>\r\n"
                      "    <Description>&lt;script&gt;document.title='pwned'&lt;/script&gt;</Description>\r\n"
                      "  </Error>\r\n</ErrorDetail>\r\n<DLLVersions>\r\n"
                      "  <File Name=\"x&quot;&gt;&lt;img src=y onerror=alert(1)&gt;\">1.0</File>\r\n"
                      "</DLLVersions>\r\n<SystemInformation>\r\n  <CommandLine>orders.exe /print</CommandLine>\r\n"
                      "</SystemInformation>\r\n<Context>\r\n<CallStack>0x401000 main</CallStack>\r\n"
                      "<Minidump>{Minidump not written: WriteMiniDump is False}</Minidump>\r\n</Context>\r\n")
            read = diagnose(base, routine="Reported", xml=report)
            broken = diagnose(base, routine="Reported", xml="<Error><Description>a < b & c</Description></Error>")
            driver.get(f"{base}/incident?number={read}")
            shot("incident-report")
            main = driver.find_element(By.TAG_NAME, "main")
            headings = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "main h3")]
            check(headings == ["The error", "DLL versions", "System and command line",
                               "Variables (a fault's call stack and minidump among them)"],
                  f"the report's sections ({headings})")
            cells = [[c.text for c in tr.find_elements(By.XPATH, "./th|./td")]
                     for tr in driver.find_elements(By.CSS_SELECTOR, "table.report tr")]
            for row in (["CommandLine", "orders.exe /print"], ["CallStack", "0x401000 main"],
                        ["Number", "9"]):
                check(row in cells, f"the report shows {row} ({cells})")
            check("<script>document.title='pwned'</script>" in main.text and
                  'Name x"><img src=y onerror=alert(1)> 1.0' in main.text and "pwned" not in driver.title and
                  not driver.find_elements(By.CSS_SELECTOR, "main img, main script"),
                  "the report's values and attributes are shown as text")
            raw = driver.find_element(By.LINK_TEXT, "The report as sent").get_attribute("href")
            with urllib.request.urlopen(urllib.request.Request(raw, headers={
                    "Cookie": "tq_session=" + driver.get_cookie("tq_session")["value"]}), timeout=10) as reply:
                check(reply.read().decode() == report and
                      reply.headers["Content-Type"].startswith("text/plain"),
                      "the report as sent is one click away, as text")
            driver.get(f"{base}/incident?number={broken}")
            shot("incident-report-malformed")
            main = driver.find_element(By.TAG_NAME, "main").text
            check("could not be read as markup (not well-formed" in main and
                  "<Error><Description>a < b & c</Description></Error>" in main,
                  "a malformed report is shown as text with the reason")

            # Notification requests: a page and one.
            for n in range(PAGE + 1):
                request(base, f"/notify?IncidentID={numbers[n]}&emailaddress=user{n}%40example.com")
            driver.get(base + "/notifications")
            addresses = lambda: [tr.find_elements(By.TAG_NAME, "td")[1].text
                                 for tr in driver.find_elements(By.CSS_SELECTOR, "main table")[0]
                                 .find_elements(By.TAG_NAME, "tr")[1:]]
            check(count() == PAGE + 1, "the requests are counted")
            shown, pages = walk(base + "/notifications", addresses)
            check(shown == [f"user{n}@example.com" for n in range(PAGE, -1, -1)] and pages == 2,
                  "the requests' two pages hold each request once, newest first")
            shot("notifications-paged")
        finally:
            driver.quit()
            site.terminate()
            site.wait(timeout=10)
    check.finish()


if __name__ == "__main__":
    main()
