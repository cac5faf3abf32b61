#!/usr/bin/env python3
"""Families and regressions in the console, in a real browser (headless Chromium through
Selenium): the signatures of one error over versions shown as one family with its counts added
up and its versions in order ("1.9" before "1.10"), a signature's page linking the other
versions; marked fixed, the family is regressed by an incident of a higher version only (not of
the same or a lower one), shown on the overview and the signatures page, until a version at or
above it is marked fixed.

    console_families_test.py TARQUEL_SITE [SCREENSHOT_FOLDER]
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import os
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from console_test import HOSTILE, browser, navigate_from
from site_support import Checks, add_user, diagnose, start_site, test_database

PASSWORD = "correct horse battery"


def post(base, version, routine="Fam", **fields):
    return diagnose(base, routine=routine, version=version, **fields)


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

        def open_signature(version):
            driver.get(base + "/signatures?q=Orders_" + version + "_modPrint_Fam_")
            driver.find_element(By.PARTIAL_LINK_TEXT, "Fam").click()
            WebDriverWait(driver, 10).until(lambda d: d.title.startswith(f"Orders_{version}_"))

        def mark_fixed(version):
            open_signature(version)
            Select(driver.find_element(By.NAME, "status")).select_by_value("fixed")
            # The family may show an earlier fix already: wait for the page the save answers with.
            navigate_from(driver, driver.find_element(By.XPATH, "//button[text()='Save the diagnosis']"))
            WebDriverWait(driver, 10).until(lambda d: "Marked fixed in" in d.page_source)

        def regressions():
            driver.get(base + "/")
            return [tag.text for tag in driver.find_elements(By.CSS_SELECTOR, "main .regressed")]

        def families():
            """Each family row of the signatures page by family: (its text, its versions)."""
            driver.get(base + "/signatures?q=Fam&view=families&sort=total")
            return [(tr.find_elements(By.TAG_NAME, "td")[0].text,
                     tr.find_elements(By.TAG_NAME, "td")[1].text,
                     int(tr.find_elements(By.TAG_NAME, "td")[3].text))
                    for tr in driver.find_elements(By.CSS_SELECTOR, "main table tr")[1:]]

        try:
            driver.get(base + "/signin")
            driver.find_element(By.NAME, "name").send_keys("staff")
            driver.find_element(By.NAME, "password").send_keys(PASSWORD)
            driver.find_element(By.CSS_SELECTOR, "form button").click()
            WebDriverWait(driver, 10).until(lambda d: d.title.startswith("Overview"))

            for version in ("1.9", "1.9", "1.10"):
                post(base, version)
            post(base, "1.10", routine="Fam", project=HOSTILE[0])  # another family: its project
            shown = families()
            shot("families")
            check(shown[0] == ("Orders modPrint.Fam, line 120, error 9", "1.9, 1.10", 3),
                  f"one family of two versions in order, its counts added up ({shown})")
            check(len(shown) == 2 and shown[1][0].startswith(HOSTILE[0]) and "pwned" not in driver.title,
                  "the other project's family apart, its hostile name as text")
            check(driver.find_element(By.CSS_SELECTOR, "main .count").text == "2", "two families counted")
            open_signature("1.9")
            others = driver.find_element(By.XPATH, "//p[starts-with(., 'Other versions')]")
            check(others.text == "Other versions of this error: 1.10 (1).",
                  f"a signature's page links the other versions ({others.text})")
            others.find_element(By.LINK_TEXT, "1.10").click()
            WebDriverWait(driver, 10).until(lambda d: d.title.startswith("Orders_1.10_"))
            check(True, "the link leads to the other version")

            mark_fixed("1.10")
            check(regressions() == [], "fixed: no regression")
            for version in ("1.10", "1.9", "1.10.0", ""):
                post(base, version)
            check(regressions() == [], "incidents of the fixed version, a lower one, the same "
                                       "written longer, or none, are no regression")
            post(base, "1.10.1")
            post(base, "1.11")
            check(regressions() == ["regressed in 1.10.1"],
                  f"an incident of a higher version marks the family regressed ({regressions()})")
            shot("overview-regressed")
            driver.find_element(By.XPATH, "//h2[text()='Regressions']/following-sibling::table[1]//a").click()
            WebDriverWait(driver, 10).until(lambda d: d.title.startswith("Orders_1.10.1_"))
            check(True, "the overview links the regressed version")
            driver.get(base + "/signatures?q=Orders_")
            tags = [tr.text for tr in driver.find_elements(By.CSS_SELECTOR, "main table tr")[1:]]
            check(len(tags) == 6 and all("regressed in 1.10.1" in t for t in tags),
                  f"the signatures page marks every version of the family ({tags})")
            shown = families()
            check(shown[0][1] == "(none), 1.9, 1.10, 1.10.0, 1.10.1, 1.11" and
                  "regressed in 1.10.1" in shown[0][0] and "regressed" not in shown[1][0],
                  f"the family's versions in order, the family marked regressed ({shown})")
            shot("signatures-regressed")
            mark_fixed("1.9")
            check(regressions() == ["regressed in 1.10.1"], "a lower version fixed ends nothing")
            mark_fixed("1.11")
            check(regressions() == [], "a version at or above the regression fixed ends it")
            post(base, "1.11")
            check(regressions() == [], "and its own incidents are no regression")
            post(base, "2.0")
            check(regressions() == ["regressed in 2.0"], "a version above the new fix is")
        finally:
            driver.quit()
            site.terminate()
            site.wait(timeout=10)
    check.finish()


if __name__ == "__main__":
    main()
