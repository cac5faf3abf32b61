#!/usr/bin/env python3
"""Writes the report the site's benchmarks post: the library's form (items 1 to 22, its escaping)
with a variable dump and an XML report of the sizes a real error brings, about 5 KB.

    PYTHONPATH=site/tests/python site/bench/write_report_body.py FILE
"""
import sys

from site_support import library_body

context = "".join(f"<Order{i}>\r\n  <Number>{4711 + i}</Number>\r\n  <Customer>Ann Example</Customer>\r\n"
                  f"  <Pages>{i + 2}</Pages>\r\n</Order{i}>\r\n" for i in range(23))
xml = ("<ErrorReport>\r\n" + "".join(
    f"  <Frame><Module>modPrint</Module><Routine>PrintPage{i}</Routine><Line>{100 + i}</Line></Frame>\r\n"
    for i in range(20)) + "</ErrorReport>\r\n")
body = library_body(context=context, notes="It failed while printing the third order.")
body = body.replace(b"XML=%3CErrorReport%3E%0D%0A%3C/ErrorReport%3E%0D%0A", b"XML=" + library_body(
    context=xml).split(b"Context=")[1].split(b"&")[0])
with open(sys.argv[1], "wb") as out:
    out.write(body)
