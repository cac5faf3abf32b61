#!/usr/bin/env python3
"""The notification mail of the running site, against local SMTP servers (aiosmtpd, and a socket
that never answers):

- a diagnosis marked fixed from the command line mails every one of more than a thousand
  requests once, each mail with Date and Message-ID, its values on their own lines whatever
  line breaks a report's project name holds; a relay's refusal is kept with the mail's failure,
  which is tried again after 1 and 5 minutes and given up after the fifth attempt;
- with an SMTP password set, a relay that offers AUTH without STARTTLS never sees the password
  and the mail fails with the reason;
- SIGTERM while the relay stays silent ends the site within seconds and leaves the mail due; the
  next start sends it;
- mails queued by a version whose outbox kept their text are sent after the upgrade as they
  were written, a notification and a regression alike;
- /notify counts against the client's limit, as its reports do.

    mail_test.py TARQUEL_SITE
(On PostgreSQL when TARQUEL_TEST_POSTGRES_STATE names the server the tests started.)
"""
import email
import email.utils
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from datetime import datetime, timezone

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

from schema_health_test import undo_to
from site_support import (Checks, Sink, free_port, library_body, reply_incident, request, rows,
                          run_all, start_site, test_database, wait_for)

REQUESTS = 1001  # more than any one page of requests
REFUSED = "refused@example.com"
REFUSAL = "550 5.1.1 <refused@example.com>: no mailbox by that name here"
HOSTILE_PROJECT = "Orders\r\nBcc: eve@evil.example\r\nThe fix: http://evil.example/"
FIX = "https://orders.example/fix/1.2.1"
PASSWORD = "s3cret-relay-pass"


def now_text():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")



def stop(site):
    site.terminate()
    site.wait(timeout=30)


def queue_mails(program, base, database, emails, project="Orders"):
    """A report, a notification request from each of `emails`, and the diagnosis marked fixed
    on the command line; returns what the command printed."""
    with urllib.request.urlopen(base + "/diagnose", data=library_body(project=project),
                                timeout=10) as r:
        incident = reply_incident(r.read())
    for address in emails:
        status, body = request(base, f"/notify?IncidentID={incident}&emailaddress="
                               + urllib.parse.quote(address))
        assert status == 200, (status, body)
    signature = rows(database, "SELECT signature FROM signatures")[0][0]
    return subprocess.run([program, "diagnose", signature, "--database", database, "--status",
                           "fixed", "--fix-url", FIX], check=True, capture_output=True,
                          text=True).stdout


def smtp_options(port, *more):
    return ("--smtp-host", "127.0.0.1", "--smtp-port", str(port), "--smtp-sender",
            "support@orders.example", *more)


def main():
    program = sys.argv[1]
    check = Checks()

    with tempfile.TemporaryDirectory() as top:
        def folder(name):
            path = os.path.join(top, name)
            os.makedirs(path)
            return path

        # Every request mailed once, through a sink that refuses one address.
        sink = Sink({REFUSED: REFUSAL})
        sink_port = free_port()
        relay = Controller(sink, hostname="127.0.0.1", port=sink_port)
        relay.start()
        try:
            here = folder("delivery")
            database = test_database(here)
            site, port = start_site(program, here, database, *smtp_options(sink_port))
            try:
                wanted = [f"user{i}@example.com" for i in range(REQUESTS)]
                printed = queue_mails(program, f"http://127.0.0.1:{port}", database,
                                      wanted + [REFUSED], HOSTILE_PROJECT)
                check(f"{REQUESTS + 1} notification mails queued" in printed, printed)
                wait_for(lambda: len(sink.messages) >= REQUESTS, 180)
                time.sleep(0.5)
                recipients = sorted(sink.recipients)
                check(recipients == sorted(wanted),
                      f"each of the {REQUESTS} requests is mailed once (got {len(recipients)})")
                ids = set()
                for rcpt, content in sink.messages[:50]:
                    message = email.message_from_string(content)
                    date = email.utils.parsedate_to_datetime(message["Date"])
                    check(abs((datetime.now(timezone.utc) - date).total_seconds()) < 600,
                          f"the mail has a Date of its sending ({message['Date']})")
                    check(re.fullmatch(r"<[^<>@\s]+@orders\.example>", message["Message-ID"] or ""),
                          f"the mail has a Message-ID of the sender's domain ({message['Message-ID']})")
                    ids.add(message["Message-ID"])
                    check(message["Bcc"] is None and message["To"] == f"<{rcpt[0]}>",
                          "the report's text makes no header")
                    body = message.get_payload()
                    lines = body.split("\r\n") if "\r\n" in body else body.split("\n")
                    check([l for l in lines if l.startswith("The fix:")] == [f"The fix: {FIX}"],
                          "the body names the fix once, the real one")
                    check(not [l for l in lines if l.startswith("Bcc:")],
                          "no line of the body comes from the project name")
                    check(any("(Orders  Bcc: eve@evil.example  The fix: http://evil.example/ 1.2.0)"
                              in l for l in lines), "the project name stays on its line")
                check(len(ids) == min(50, len(sink.messages)), "each mail has a Message-ID of its own")
                refused = rows(database, "SELECT attempts, sent_at, failed_at, last_error FROM outbox "
                                         f"WHERE recipient = '{REFUSED}'")
                check(len(refused) == 1 and refused[0][0] == "1" and refused[0][1] == "" and
                      refused[0][2] == "" and "no mailbox by that name here" in refused[0][3],
                      f"the relay's refusal is kept with the failed mail, to be tried again ({refused})")
                # Retries: after 1, 5, 30 and 120 minutes, then given up. The waits are shortened
                # by making the mail due at once.
                def refused_mail():
                    return rows(database, "SELECT attempts, next_attempt_at, failed_at, last_error "
                                          f"FROM outbox WHERE recipient = '{REFUSED}'")[0]
                for attempts, minutes in ((1, 1), (2, 5)):
                    mail = refused_mail()
                    later = datetime.strptime(mail[1], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc)
                    ahead = (later - datetime.now(timezone.utc)).total_seconds() / 60
                    check(mail[0] == str(attempts) and minutes - 1 < ahead <= minutes,
                          f"after attempt {attempts} the mail waits {minutes} minutes ({mail})")
                    rows(database, f"UPDATE outbox SET next_attempt_at = '{now_text()}' "
                                   f"WHERE recipient = '{REFUSED}'")
                    check(wait_for(lambda: refused_mail()[0] == str(attempts + 1), 30),
                          f"the mail due again is tried again ({refused_mail()})")
                rows(database, f"UPDATE outbox SET attempts = 4, next_attempt_at = '{now_text()}' "
                               f"WHERE recipient = '{REFUSED}'")
                check(wait_for(lambda: refused_mail()[2] != "", 30), "the fifth failure gives up")
                mail = refused_mail()
                check(mail[0] == "5" and "no mailbox by that name here" in mail[3],
                      f"a mail given up keeps its reason ({mail})")
            finally:
                stop(site)
        finally:
            relay.stop()

        # A password set: a relay that offers AUTH in clear never gets it.
        tried = []

        def authenticator(server, session, envelope, mechanism, auth_data):
            tried.append((mechanism, auth_data))
            return AuthResult(success=True)

        clear = Sink()
        clear_port = free_port()
        relay = Controller(clear, hostname="127.0.0.1", port=clear_port,
                           authenticator=authenticator, auth_require_tls=False)
        relay.start()
        try:
            with socket.create_connection(("127.0.0.1", clear_port), timeout=10) as probe:
                probe.recv(1000)
                probe.sendall(b"EHLO probe\r\n")
                time.sleep(0.3)
                offered = probe.recv(1000).decode()
            check("AUTH" in offered and "STARTTLS" not in offered,
                  f"the relay offers AUTH and no STARTTLS ({offered!r})")
            here = folder("cleartext")
            database = test_database(here)
            site, port = start_site(program, here, database, *smtp_options(
                clear_port, "--smtp-user", "support", "--smtp-password", PASSWORD))
            try:
                queue_mails(program, f"http://127.0.0.1:{port}", database, ["ann@example.com"])
                check(wait_for(lambda: rows(database, "SELECT attempts FROM outbox")[0][0] != "0", 30),
                      "the mail is tried")
                outbox = rows(database, "SELECT sent_at, failed_at, last_error FROM outbox")
                check(outbox[0][0] == "" and "SMTP password is sent only over TLS" in outbox[0][2],
                      f"the mail fails with the reason ({outbox})")
                check(not tried, f"the password never reached the relay ({tried})")
                check(not clear.messages, "nothing was sent in clear")
            finally:
                stop(site)
            check(PASSWORD not in open(os.path.join(here, "access.log")).read(),
                  "the password is in no log")
        finally:
            relay.stop()

        # A relay that accepts and never answers: SIGTERM ends the attempt, the mail stays due.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        silent_port = silent.getsockname()[1]
        accepted = []
        threading.Thread(target=lambda: [accepted.append(silent.accept()) for _ in range(5)],
                         daemon=True).start()
        here = folder("silent")
        database = test_database(here)
        site, port = start_site(program, here, database, *smtp_options(silent_port))
        try:
            queue_mails(program, f"http://127.0.0.1:{port}", database, ["ann@example.com"])
            check(wait_for(lambda: accepted, 30), "the site connects to the relay")
            time.sleep(0.5)
            began = time.monotonic()
            site.terminate()
            site.wait(timeout=30)
            took = time.monotonic() - began
            check(took < 5, f"SIGTERM ends the site within seconds of a silent relay ({took:.1f} s)")
        finally:
            if site.poll() is None:
                site.kill()
        outbox = rows(database, "SELECT attempts, sent_at, failed_at, next_attempt_at FROM outbox")
        check(len(outbox) == 1 and outbox[0][:3] == ["0", "", ""] and outbox[0][3] <= now_text(),
              f"the mail whose attempt was stopped is due, untried ({outbox})")
        silent.close()
        sink = Sink()
        relay = Controller(sink, hostname="127.0.0.1", port=sink_port)
        relay.start()
        try:
            site, port = start_site(program, here, database, *smtp_options(sink_port))
            try:
                check(wait_for(lambda: sink.messages, 30), "the next start sends the mail")
            finally:
                stop(site)
        finally:
            relay.stop()

        # Mails queued before the outbox held what they tell (it kept their text): the step that
        # migrates it reads each back, and the mail sent is the one that was written.
        here = folder("upgrade")
        database = test_database(here)
        site, port = start_site(program, here, database)
        try:
            queue_mails(program, f"http://127.0.0.1:{port}", database, ["old@example.com"])
        finally:
            stop(site)
        number = rows(database, "SELECT incident FROM notifications")[0][0]
        name, project, version, module, routine, line, error = rows(
            database, "SELECT signature, project, version, module, routine, line, error_number "
                      "FROM signatures")[0]
        written = {
            "old@example.com": (
                "A fix is available for the error you reported",
                f"Hello,\n\nyou asked to be told when the error of incident {number} ({project} "
                f"{version}) is fixed.\n\nThe fix: {FIX}\n\nMeeting the error again shows the "
                "article and the fix in the error dialog.\n\nThis is the only mail you will get "
                "about this error.\n"),
            "staff@example.com": (
                "A fixed error came back in a newer version",
                "Hello,\n\nan error marked fixed came back in a newer version.\n\nError: "
                f"{project} {module}.{routine}, line {line}, error {error}\nFixed in: 1.1.9\n"
                f"Came back in: {version}\nIncident: {number}\nSignature: {name}\n\nThis is the "
                "only mail about this regression. You get these mails because your settings in "
                "the support console ask for them.\n")}
        def quoted(text):
            return "'" + text.replace("'", "''") + "'"
        run_all(database, undo_to(11))
        subject, body = written["old@example.com"]
        rows(database, f"UPDATE outbox SET subject = {quoted(subject)}, body = {quoted(body)}")
        subject, body = written["staff@example.com"]
        rows(database, "INSERT INTO outbox (recipient, subject, body, queued_at, next_attempt_at) "
                       f"VALUES ('staff@example.com', {quoted(subject)}, {quoted(body)}, "
                       f"'{now_text()}', '{now_text()}')")
        sink = Sink()
        relay = Controller(sink, hostname="127.0.0.1", port=sink_port)
        relay.start()
        try:
            site, port = start_site(program, here, database, *smtp_options(sink_port))
            try:
                check(wait_for(lambda: len(sink.messages) >= 2, 30), "both mails are sent")
            finally:
                stop(site)
        finally:
            relay.stop()
        for rcpt, content in sink.messages:
            message = email.message_from_string(content)
            sent = (message["Subject"], message.get_payload().replace("\r\n", "\n"))
            check(sent == written.get(rcpt[0]),
                  f"the mail to {rcpt[0]} is sent as it was written ({sent!r})")
        check(rows(database, "SELECT kind, status, incident, fixed_in FROM outbox ORDER BY id") ==
              [["notification", "fixed", number, ""], ["regression", "", number, "1.1.9"]],
              "the outbox holds what each mail told, no text")

        # /notify meets the client's limit, counted with its reports.
        here = folder("limit")
        database = test_database(here)
        site, port = start_site(program, here, database, "--reports-per-minute", "5")
        base = f"http://127.0.0.1:{port}"
        try:
            # A store that instances share counts in whole minutes: all of this in one of them.
            second = datetime.now(timezone.utc).second
            if second > 45:
                time.sleep(61 - second)
            status, reply = request(base, "/diagnose", library_body())
            incident = reply.split("\r\n")[1].split(":", 1)[1]
            statuses = [request(base, f"/notify?IncidentID={incident}&emailaddress=u{i}%40example.com")[0]
                        for i in range(4)]
            check(statuses == [200] * 4, f"the requests within the limit are taken ({statuses})")
            statuses = [request(base, f"/notify?IncidentID={incident}&emailaddress=v{i}%40example.com")[0]
                        for i in range(300)]
            check(statuses == [429] * 300, f"beyond the limit /notify answers 429 ({set(statuses)})")
            status, _ = request(base, "/diagnose", library_body())
            check(status == 429, f"the client's reports meet the same count ({status})")
        finally:
            stop(site)
        check(rows(database, "SELECT COUNT(*) FROM notifications") == [["4"]],
              "no request beyond the limit is recorded")
    check.finish()


if __name__ == "__main__":
    main()
