#!/usr/bin/env python3
"""Checks sanitised HTML with html5lib's parser, which follows the browsers' parsing rules: for
each file of the directory given, no element of the dropped rows (a style element aside), no
attribute starting with "on", no blocked attribute, every URL attribute (and every source-set
candidate) passing the scheme rule after html5lib's own decoding, and no style value holding a
refused CSS sequence. With `--verdicts FILE`, also that headless Chromium's committed verdict
(quon/edit/tests/chromium_check.py) for each file is "ok" and was made for this very output.
Prints one line per fault and exits 1 when there is any."""
import hashlib
import re
import sys
from pathlib import Path

import html5lib

DROPPED = {"svg", "xml", "math", "script", "iframe", "object", "applet", "portal", "noembed",
           "noscript", "noframes", "template", "frameset", "fencedframe", "xmp", "base", "link",
           "meta", "form", "embed", "frame", "param", "title", "listing", "textarea", "plaintext"}
BLOCKED = {"srcdoc", "action", "formaction", "http-equiv"}
URLS = {"href", "xlink:href", "background", "poster", "cite", "longdesc", "lowsrc", "dynsrc",
        "data", "codebase", "ping", "manifest", "icon", "profile", "classid", "archive"}
SCHEMES = {"http", "https", "mailto", "tel", "cid"}
CSS = ["expression(", "javascript:", "vbscript:", "data:", "@import", "url(", "image-set(",
       "behavior:", "-moz-binding", "</", "\\", "<"]


def squeeze(text):
    return "".join(c for c in text if not (ord(c) <= 0x20 or 0x7F <= ord(c) <= 0x9F or c.isspace()))


def url_ok(value, image):
    u = squeeze(value).lower()
    colon = u.find(":")
    if colon >= 0 and not any(c in u[:colon] for c in "/?#&"):
        scheme = u[:colon]
        if scheme in SCHEMES:
            return True
        return image and re.match(r"data:image/(png|jpeg|jpg|gif|webp)[;,]", u) is not None
    return not (len(u) >= 2 and u[0] in "/\\" and u[1] in "/\\")


def srcset_urls(value):
    v = value.strip()
    i = 0
    while i < len(v):
        while i < len(v) and (v[i] in ", \t\n\f\r"):
            i += 1
        if i >= len(v):
            return
        start = i
        if v[i:i + 5].lower() == "data:":
            comma = v.find(",", i)
            i = len(v) if comma < 0 else comma + 1
        while i < len(v) and v[i] not in ", \t\n\f\r":
            i += 1
        yield v[start:i]
        comma = v.find(",", i)
        if comma < 0:
            return
        i = comma


def local(name):
    return name.split("}", 1)[1] if name.startswith("{") else name


def faults(text):
    tree = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    for el in tree.iter():
        if not isinstance(el.tag, str):
            continue
        tag = local(el.tag).lower()
        if tag in DROPPED:
            yield f"element {tag}"
        for raw, value in el.attrib.items():
            name = local(raw).lower() if not raw.startswith("{http://www.w3.org/1999/xlink}") \
                else "xlink:" + local(raw).lower()
            if name.startswith("on") and len(name) >= 2:
                yield f"{tag} attribute {name}"
            if name in BLOCKED:
                yield f"{tag} attribute {name}"
            if name in URLS and not url_ok(value, False):
                yield f"{tag} {name}={value!r}"
            if name == "src" and not url_ok(value, True):
                yield f"{tag} src={value!r}"
            if name == "srcset":
                for url in srcset_urls(value):
                    if not url_ok(url, True):
                        yield f"{tag} srcset candidate {url!r}"
            if name == "style":
                css = squeeze(value).lower()
                for bad in CSS:
                    if bad in css:
                        yield f"{tag} style holds {bad!r}"


def read_verdicts(path):
    verdicts = {}
    for line in Path(path).read_text().splitlines():
        parts = line.split()
        if len(parts) >= 3:
            verdicts[parts[0]] = (parts[1], parts[2])
    return verdicts


def main():
    bad = 0
    files = sorted(Path(sys.argv[1]).iterdir())
    verdicts = read_verdicts(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--verdicts" \
        else None
    for path in files:
        data = path.read_bytes()
        for fault in faults(data.decode("utf-8", "replace")):
            print(f"{path.name}: {fault}")
            bad += 1
        if verdicts is not None:
            digest, verdict = verdicts.get(path.name, (None, None))
            if digest != hashlib.sha256(data).hexdigest():
                print(f"{path.name}: no Chromium verdict for this output (run chromium_check.py)")
                bad += 1
            elif verdict != "ok":
                print(f"{path.name}: Chromium verdict {verdict}")
                bad += 1
    print(f"html5lib: {len(files)} files, {bad} faults")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
