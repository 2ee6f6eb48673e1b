#!/usr/bin/env python3
"""Writes the benchmark inputs into the directory given: for 1 MiB and 4 MiB, an ordinary long
document, deep nesting and tags with thousands of attributes (hostile)."""
import sys
from pathlib import Path

MIB = 1 << 20


def fill(unit, size, head="", tail=""):
    body = unit * ((size - len(head) - len(tail)) // len(unit) + 1)
    return (head + body)[: size - len(tail)] + tail


def ordinary(size):
    unit = ("<h2>Section</h2><p>Some <b>bold</b> and <i>italic</i> text with a "
            "<a href=\"https://example.com/page?a=1\">link</a>, an &amp; and a "
            "<span style=\"font-weight: 700; color: #333\">styled run</span>.</p>\n"
            "<ul><li>one</li><li>two<ul><li>nested <code>code</code></li></ul></li></ul>\n"
            "<blockquote>quoted<br>line</blockquote><pre><code>if (a &lt; b) {\n  f();\n}\n"
            "</code></pre>\n<!-- a comment --><table><tr><td>a</td><td>b</td></tr></table>\n")
    return fill(unit, size, "<html><body>", "</body></html>")


def nesting(size):
    unit = "<div><span style=\"font-style: italic\"><b><ul><li>x"
    return fill(unit, size)


def attributes(size):
    attrs = " ".join(f"a{i}=\"v{i}\" onx{i}=y style=\"color: red\" href=\"/p{i}\""
                     for i in range(4000))
    return fill(f"<a {attrs}>t</a>", size)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for mib in (1, 4):
        for name, make in (("ordinary", ordinary), ("nesting", nesting),
                           ("attributes", attributes)):
            (out / f"{name}-{mib}m.html").write_text(make(mib * MIB))


if __name__ == "__main__":
    main()
