#!/usr/bin/env python3
"""A signature's article per language, through the real program on its store:

- a store of the schema before languages (one article per signature) migrates, and its article
  is then the English one, the default, answered whatever language is asked;
- the console in headless Chromium adds languages, edits one, makes another the default and
  removes one, each language's page and any hostile text shown as text; a language that is no
  tag, one added twice, an empty or too long page, removing the default while others are written
  and a 65th language are refused with their reasons;
- the exchange answers in the request's Accept-Language (quality values, "*", refusals, a region
  falling back to its language, several header lines), else in the default language; a request
  without the header, or with one of nothing readable, gets the default; the reply grammar stays.

    articles_test.py TARQUEL_SITE [SCREENSHOT_FOLDER]
(on PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the tests' server, else on SQLite)
"""
import http.client
import os
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from console_test import browser, navigate_from
from schema_health_test import UNDO, VERSION, undo_to
from site_support import (Checks, Console, add_user, library_body, rows, run_all, start_site,
                          test_database)

PASSWORD = "correct horse battery"
SIGNATURE = "Orders_1.2.0_modPrint_PrintAll_120_9"
OLD_ARTICLE = "<html><body>Install 1.2.1 (written before languages)</body></html>"
# Text a page must show as text: it closes the textarea it is shown in and tries to run.
HOSTILE = '</textarea><script>document.title="pwned"</script><img src=x onerror="document.title=\'pwned\'">'

# The store as the version before languages left it, its article written.
BEFORE_LANGUAGES = undo_to(6) + UNDO[6][:1] + [f"UPDATE signatures SET article = '{OLD_ARTICLE}'"] + \
    UNDO[6][1:] + ["DELETE FROM schema_version WHERE version = 6"]


def post_report(port, accept_language=None):
    """The article page of the reply to one report, with Accept-Language given as a text, a list
    of header lines, or not at all; (status, the reply's items, the page)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.putrequest("POST", "/diagnose")
        body = library_body()
        connection.putheader("Content-Type", "application/x-www-form-urlencoded")
        connection.putheader("Content-Length", str(len(body)))
        lines = [accept_language] if isinstance(accept_language, str) else accept_language or []
        for line in lines:
            connection.putheader("Accept-Language", line)
        connection.endheaders(body)
        reply = connection.getresponse()
        text = reply.read().decode("cp1252")
    finally:
        connection.close()
    items, _, page = text.partition("end error response -->\r\n<!-- start detail page -->\r\n")
    return reply.status, items, page.strip()


def main():
    program = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    check = Checks()
    with tempfile.TemporaryDirectory() as folder:
        database = test_database(folder)
        add_user(program, database, "staff", PASSWORD)
        site, port = start_site(program, folder, database)
        try:
            post_report(port)
        finally:
            site.terminate()
            site.wait()
        run_all(database, BEFORE_LANGUAGES)
        done = subprocess.run([program, "migrate", "--database", database],
                              capture_output=True, text=True)
        check(done.returncode == 0 and "migrated 5 -> " + str(VERSION) in done.stdout,
              f"the store before languages migrates ({done.stdout.strip()} {done.stderr.strip()})")
        check(rows(database, "SELECT s.default_language, a.language, a.page FROM signatures s "
                             "JOIN articles a ON a.signature_id = s.id") == [["en", "en", OLD_ARTICLE]],
              "the article written before is the English one, the default")

        site, port = start_site(program, folder, database)
        driver = browser(os.path.join(folder, "profile"))
        base = f"http://127.0.0.1:{port}"

        def shot(name, heading="//h2[text()='Diagnosis']"):
            """The page from its diagnosis on (or from another heading)."""
            driver.execute_script("arguments[0].scrollIntoView()", driver.find_element(By.XPATH, heading))
            if shots:
                os.makedirs(shots, exist_ok=True)
                driver.save_screenshot(os.path.join(shots, name + ".png"))

        def click(text, within=None):
            navigate_from(driver, (within or driver).find_element(By.XPATH, f".//button[text()='{text}']"))

        def section(language):
            return driver.find_element(By.ID, "article-" + language)

        def languages_shown():
            return [s.find_element(By.TAG_NAME, "h4").text
                    for s in driver.find_elements(By.CSS_SELECTOR, "section.article")]

        def add(language, page):
            form = driver.find_element(By.XPATH, "//form[.//button[text()='Add the article']]")
            field = form.find_element(By.NAME, "language")
            field.clear()
            field.send_keys(language)
            form.find_element(By.NAME, "article").send_keys(page)
            click("Add the article")

        try:
            for header in (None, "de", "*"):
                status, _, page = post_report(port, header)
                check(status == 200 and page == OLD_ARTICLE,
                      f"after the migration Accept-Language {header!r} gets the old article")

            driver.get(base + "/signin")
            driver.find_element(By.NAME, "name").send_keys("staff")
            driver.find_element(By.NAME, "password").send_keys(PASSWORD)
            navigate_from(driver, driver.find_element(By.CSS_SELECTOR, "form button"))
            signature_id = rows(database, "SELECT id FROM signatures")[0][0]
            driver.get(f"{base}/signature?id={signature_id}")
            check(languages_shown() == ["en default"], f"the page shows en as the default ({languages_shown()})")
            check(section("en").find_element(By.NAME, "article").get_attribute("value") == OLD_ARTICLE,
                  "the English page holds the old article")
            check(not section("en").find_elements(By.XPATH, ".//button[starts-with(text(), 'Make')]"),
                  "the default is not offered as the default again")

            add("DE", "<p>Bitte installieren Sie 1.2.1.</p>")
            add("pt", "<p>Instale a 1.2.1.</p>" + HOSTILE)
            add("fr-ca", "<p>Installez 1.2.1.</p>")
            check(languages_shown() == ["de", "en default", "fr-CA", "pt"],
                  f"each language added is shown, tags in their usual case ({languages_shown()})")
            check(section("pt").find_element(By.NAME, "article").get_attribute("value") ==
                  "<p>Instale a 1.2.1.</p>" + HOSTILE, "the hostile page is shown as text, whole")
            check("pwned" not in driver.title and
                  not driver.find_elements(By.CSS_SELECTOR, "main script, main img"),
                  "nothing of a page runs or makes an element in the console")
            shot("articles")

            # Edit one, make another the default, remove the old one.
            page = section("de").find_element(By.NAME, "article")
            page.clear()
            page.send_keys("<p>Installieren Sie 1.2.1.</p>")
            click("Save the article in de", section("de"))
            check(section("de").find_element(By.NAME, "article").get_attribute("value") ==
                  "<p>Installieren Sie 1.2.1.</p>", "the German page is saved as edited")
            click("Make de the default", section("de"))
            check(languages_shown() == ["de default", "en", "fr-CA", "pt"],
                  f"de is the default now ({languages_shown()})")
            check(not section("de").find_elements(By.XPATH, ".//button[starts-with(text(), 'Remove')]"),
                  "the default is not offered for removal while others are written")
            click("Remove the article in en", section("en"))
            check(languages_shown() == ["de default", "fr-CA", "pt"], f"en is removed ({languages_shown()})")
            check("Last written" in driver.find_element(By.TAG_NAME, "main").text and
                  "by staff" in driver.find_element(By.TAG_NAME, "main").text,
                  "the page says who wrote the diagnosis last")
            shot("articles-edited")
            shot("articles-add", "//h4[text()='Add a language']")

            # Refusals, each with its reason and nothing saved.
            staff = Console(base, "staff", PASSWORD)
            for path, fields, reason in [
                    ("/signature/article", {"language": "<script>", "article": "x", "add": "1"},
                     "the language is a language tag such as en, de or pt-BR"),
                    ("/signature/article", {"language": "pt", "article": "x", "add": "1"},
                     "the article in pt is written already"),
                    ("/signature/article", {"language": "it", "article": ""},
                     "the article is empty: remove its language instead"),
                    ("/signature/article", {"language": "it", "article": "x" * (1024 * 1024 + 1)},
                     "the article is longer than 1 MB"),
                    ("/signature/article/remove", {"language": "de"}, "make another language the default"),
                    ("/signature/article/remove", {"language": "it"}, "there is no article in it"),
                    ("/signature/article/default", {"language": "it"}, "there is no article in it")]:
                status, text = staff.post(path, {"id": signature_id, **fields})
                check(status == 400 and reason in text, f"{path} {fields.get('language')!r}: 400 {reason} ({status} {text.strip()[:80]})")
            driver.get(driver.current_url)
            check(languages_shown() == ["de default", "fr-CA", "pt"], "the refusals changed nothing")

            # The exchange answers in the request's language, else in the default.
            german, french, portuguese = ("<p>Installieren Sie 1.2.1.</p>", "<p>Installez 1.2.1.</p>",
                                          "<p>Instale a 1.2.1.</p>" + HOSTILE)
            for header, expected in [
                    (None, german),
                    ("pt", portuguese),
                    ("pt-BR", portuguese),                   # a region falls back to its language
                    ("fr", french),                          # a language takes its regional page
                    ("fr-FR, de;q=0.5", french),
                    ("it", german),                          # not written: the default
                    ("en;q=0.9, pt;q=0.95, fr;q=0.1", portuguese),  # by quality
                    ("pt;q=0, *", german),                   # any but pt
                    ("de;q=0, *;q=0.5", french),             # any but the default: the first written
                    ("de;q=0, fr;q=0, pt;q=0", german),      # every one refused: still the default
                    ("pt;q=2, xx_YY, ;;", german),           # nothing readable
                    (["it", "pt;q=0.5"], portuguese),        # two header lines are one list
                    ("x" * 5000 + ", pt", german)]:          # beyond what is read
                status, items, page = post_report(port, header)
                check(status == 200 and page == expected,
                      f"Accept-Language {str(header)[:40]!r} gets {expected[:24]!r} ({status} {page[:40]!r})")
                check("\r\narticlefound:True\r\n" in items, "the reply's grammar is the same")

            # A signature's languages are bounded.
            for i in range(64 - 3):
                staff.post("/signature/article", {"id": signature_id, "language": f"x-l{i:02}",
                                                  "article": "x", "add": "1"})
            status, text = staff.post("/signature/article", {"id": signature_id, "language": "it",
                                                             "article": "x", "add": "1"})
            check(status == 400 and "the article is written in 64 languages already" in text,
                  f"a 65th language is refused ({status} {text.strip()})")
            check(len(rows(database, "SELECT id FROM articles")) == 64, "64 languages are kept")
        finally:
            driver.quit()
            site.terminate()
            site.wait()
    check.finish()


if __name__ == "__main__":
    main()
