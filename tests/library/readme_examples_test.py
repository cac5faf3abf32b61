#!/usr/bin/env python3
"""The README's examples of EventLogging and VariableDump are excerpts of the samples that the
tests run: each code block of those sections must stand, line for line (indentation aside), in
one of the samples. Arguments: the README, then the samples."""
import re
import sys


def blocks(readme, headings):
    """The fenced code blocks of the sections with these headings."""
    found = []
    for heading in headings:
        start = readme.find(f"\n{heading}\n")
        if start < 0:
            sys.exit(f"README has no section {heading!r}")
        end = readme.find("\n## ", start + 1)
        section = readme[start:end if end >= 0 else len(readme)]
        found += [(heading, block) for block in re.findall(r"```\w*\n(.*?)```", section, re.S)]
    return found


def lines(text):
    return "\n".join(line.strip() for line in text.splitlines()) + "\n"


def main():
    readme = open(sys.argv[1], encoding="utf-8").read()
    samples = [lines(open(path, encoding="utf-8").read()) for path in sys.argv[2:]]
    examples = blocks(readme, ["## EventLogging", "## The variable dump"])
    if len(examples) < 3:
        sys.exit(f"expected the VBScript and C++ examples, found {len(examples)} blocks")
    failures = [f"{heading}: not an excerpt of a sample:\n{block}"
                for heading, block in examples
                if not any("\n" + lines(block) in "\n" + sample for sample in samples)]
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{len(examples)} examples found in the samples")


main()
