#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Doxygen's input filter for the public headers.

The headers are written for a reader of C: plain block comments, a comment
before each declaration and a trailing one after a field. This hands them to
Doxygen as its comments (the one before a declaration documents it, a
trailing one the member it follows, the first one the file) without
touching the headers, and keeps the line numbers, so that a warning points
at the header's own line. The licence line, the section banners and the
comments of preprocessor lines stay plain; the text of a comment is taken
literally (no Doxygen commands or HTML tags are read in it).
"""
import re
import sys

BANNER = re.compile(r"^\s*/\*\s*-{5,}")
LEADING = re.compile(r"^(\s*)/\*(?![*/])")
TRAILING = re.compile(r"^(\s*[^\s#/][^/]*?)/\*(?![*/<])")
SPECIAL = re.compile(r"([\\@<>#&$%])")


def escape(text):
    return SPECIAL.sub(r"\\\1", text)


def convert(lines):
    out = []
    in_comment = False  # inside a comment handed over to Doxygen
    plain = False  # inside a comment left as it is
    file_comment_done = False  # the file's own comment is the first, before any code
    after_banner = False
    for line in lines:
        if in_comment or plain:
            end = line.find("*/")
            body, rest = (line, "") if end < 0 else (line[:end], line[end:])
            out.append((escape(body) if in_comment else body) + rest)
            if end >= 0:
                in_comment = plain = False
            continue
        stripped = line.strip()
        opens = "/*" in line and "*/" not in line[line.find("/*") :]
        if stripped and not stripped.startswith("/*"):
            file_comment_done = True
        if "SPDX-License-Identifier" in line or BANNER.match(line) or stripped.startswith("#"):
            after_banner = bool(BANNER.match(line)) and not after_banner
            out.append(line)
            plain = opens
            continue
        if after_banner and stripped.startswith("/*"):
            # The banner's title line.
            out.append(line)
            plain = opens
            continue
        after_banner = False
        match = LEADING.match(line)
        marker = None
        is_file_comment = False
        if match:
            marker = "/**"
            is_file_comment = not file_comment_done
            file_comment_done = True
        else:
            match = TRAILING.match(line)
            if match:
                marker = "/**<"
        if marker is None:
            out.append(line)
            continue
        head = match.group(1)
        tail = line[match.end() :]
        end = tail.find("*/")
        body, rest = (tail, "") if end < 0 else (tail[:end], tail[end:])
        body = escape(body)
        if is_file_comment:
            # Last on its line, so that no text is taken for the file's name.
            text = body.rstrip("\r\n")
            body = text.rstrip() + " \\file " + body[len(text) :]
        out.append(head + marker + body + rest)
        in_comment = end < 0
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    sys.stdout.write("".join(convert(text.splitlines(keepends=True))))


if __name__ == "__main__":
    main()
