#!/usr/bin/env bash
# The library and tarquel-site together: the real DLL under Wine posts an unattended error to the
# site, which stores the incident with every field; the library stores the site's reply and finds
# it on the next occurrence; staff's diagnosis, entered through the site's command line, reaches
# the next reply. Arguments: the site's program and the script (as a Windows path).
set -euo pipefail
site_program="$1"
script="$2"
dir="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-round-trip.XXXXXX")"
site=""
cleanup() {
  if [ -n "$site" ]; then kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
database="sqlite:$dir/site.sqlite"
"$site_program" serve --listen 127.0.0.1:0 --database "$database" --port-file "$dir/port" \
  > "$dir/access.log" 2>&1 &
site=$!
for _ in $(seq 100); do [ -f "$dir/port" ] && break; sleep 0.1; done
port="$(cat "$dir/port")"

failures=0
expect() { # expect TEXT FILE: the file holds the line
  if ! grep -qxF -- "$1" "$2"; then echo "FAILED: no line [$1] in:"; cat "$2"; failures=$((failures + 1)); fi
}

"$WINE_RUN" "$CSCRIPT" //nologo "$script" "$port" first < /dev/null > "$dir/first.txt" 2>&1
tr -d '\r' < "$dir/first.txt" > "$dir/first"
expect "signature: SiteRoundTrip_2.0.1_modSite_Post_30_5" "$dir/first"
expect "refresh: False" "$dir/first"
expect "stored reply: incidentid:1" "$dir/first"
expect "stored reply: repeatincident:False" "$dir/first"
expect "stored reply: isfixavailable:False" "$dir/first"

# Every field of the incident, as the library sent it, in the site's store.
python3 - "$dir/site.sqlite" > "$dir/stored" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.row_factory = sqlite3.Row
for row in db.execute("SELECT s.signature, i.* FROM incidents i JOIN signatures s ON s.id = i.signature_id"):
    for key in row.keys():
        value = row[key]
        if key == "report":
            value = "starts <" if str(value).startswith("<") else "missing"
        elif key == "received_at":
            value = "a time" if str(value).endswith("Z") else value
        print(f"{key}={value!r}")
PY
for line in "number=1" "signature='SiteRoundTrip_2.0.1_modSite_Post_30_5'" \
    "address='127.0.0.1'" "received_at='a time'" "is_refresh=0" \
    "description='Invalid procedure call <script>alert(1)</script> €'" \
    "context='<Total>12,5</Total>\\r\\n'" "user_full_name='Ann Café'" \
    "user_email='ann@example.com'" "user_notes=''" "report='starts <'" "proxy_port='0'" \
    "use_proxy=0" "custom_proxy=0"; do
  expect "$line" "$dir/stored"
done
for field in os_name os_version os_build user_login; do
  grep -q "^$field='.\+'$" "$dir/stored" || { echo "FAILED: $field is empty"; failures=$((failures + 1)); }
done

printf '<html><body>\r\n<h1>Fixed in 2.0.2</h1>\r\n</body></html>\r\n' > "$dir/article.html"
"$site_program" diagnose SiteRoundTrip_2.0.1_modSite_Post_30_5 --database "$database" \
  --status fixed --fix-url https://example.com/fix/2.0.2 --action Retry \
  --article-file "$dir/article.html" > /dev/null

"$WINE_RUN" "$CSCRIPT" //nologo "$script" "$port" second < /dev/null > "$dir/second.txt" 2>&1
tr -d '\r' < "$dir/second.txt" > "$dir/second"
expect "refresh: True" "$dir/second"
expect "stored reply of the first occurrence loaded: True" "$dir/second"
expect "stored reply: incidentid:2" "$dir/second"
expect "stored reply: repeatincident:True" "$dir/second"
expect "stored reply: isfixavailable:True" "$dir/second"
expect "stored reply: fixurl:https://example.com/fix/2.0.2" "$dir/second"
expect "stored reply: action:Retry" "$dir/second"
expect "action: [Cancel]" "$dir/second"
"$site_program" show --database "$database" | grep -q "incident 2 at .*, a refresh:" ||
  { echo "FAILED: the second incident is not recorded as a refresh"; failures=$((failures + 1)); }
grep -q 'path="/diagnose" status=200 .* incident=2' "$dir/access.log" ||
  { echo "FAILED: no access-log line for incident 2"; cat "$dir/access.log"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all checks passed"
exit "$failures"
