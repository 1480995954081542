#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the manual page from its frame and the guide's reference files, so that the page and the
guide say the same thing: each line ".\\" guide: FILE" of the frame is replaced by the section that the
Markdown file FILE (under docs/guide) holds, in roff.

The reference files keep to a small part of Markdown, which this script reads:
  # Title                 the page's section (.SH, in capitals); ## Title a subsection (.SS)
  a paragraph             lines up to a blank line; `code` is bold, *text* italic, [text](link) the
                          text alone, and a backslash before a punctuation mark keeps it as it is
  ```                     a fenced block: shown as it is, indented; right after a line of text, and
                          with text right after it, it stands inside that paragraph
  - term\\                 an entry with a tag (.TP): the term, then lines indented by two spaces;
    text                  a blank line then indented text is a new paragraph of the entry, and an
                          indented fenced block belongs to the entry
  - text                  a bullet (.IP)
  | a | b |               a table: an entry per row (.TP), tagged with its first cell
  <!-- comment -->        a comment of the page (.\\")
  > text                  the guide's own note (where the file stands in the guide): not on the page
The guide shows the default PINs; each "--pin SHOWN BUILD" puts the build's PIN in the place of the
default one wherever the reference files show it as a word, so the page gives the build's PINs.
Usage: guide-man.py FRAME GUIDE_DIR OUTPUT [--pin SHOWN BUILD]..."""
import os
import re
import sys

SPECIAL = {"\u201c": "\\(lq", "\u201d": "\\(rq", "\u2018": "\\(oq", "\u2019": "\\(cq", "\u2014": "\\(em",
           "\u2013": "\\(en", "\u2026": "\\&...", "\u00d7": "\\(mu", "\u2192": "\\(->", "\u2022": "\\(bu",
           "\u00b5": "\\(mc"}


def escape(text):
    """Plain text as roff shows it: a backslash as \\e, every hyphen a minus sign as in a command line."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "".join(SPECIAL.get(c, c) for c in text)


def inline(text, where):
    """A paragraph's Markdown text in roff: code spans bold, emphasis italic, links their text."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "`":
            end = text.find("`", i + 1)
            if end < 0:
                sys.exit(f"{where}: unterminated code span")
            code = escape(text[i + 1:end])
            # A long span may break after a comma, a bar or a bracket, as a line of the page may be
            # narrower than it.
            if end - i > 30:
                for mark in ",|]":
                    code = code.replace(mark, mark + "\\:")
            out.append("\\fB" + code + "\\fR")
            i = end + 1
        elif c == "*" and text.startswith("**", i):
            end = text.find("**", i + 2)
            if end < 0:
                sys.exit(f"{where}: unterminated strong emphasis")
            out.append("\\fB" + inline(text[i + 2:end], where).replace("\\fR", "\\fB") + "\\fR")
            i = end + 2
        elif c == "*":
            end = text.find("*", i + 1)
            if end < 0:
                sys.exit(f"{where}: unterminated emphasis")
            out.append("\\fI" + inline(text[i + 1:end], where).replace("\\fR", "\\fI") + "\\fR")
            i = end + 1
        elif c == "[":
            match = re.match(r"\[([^\]]*)\]\([^)]*\)", text[i:])
            if not match:
                out.append("[")
                i += 1
                continue
            out.append(inline(match.group(1), where))
            i += match.end()
        elif c == "\\" and i + 1 < len(text) and not text[i + 1].isalnum() and not text[i + 1].isspace():
            out.append(escape(text[i + 1]))
            i += 2
        else:
            out.append(escape(c))
            i += 1
    return "".join(out)


def filled(text, where):
    """A paragraph as roff text lines, a sentence a line so that roff spaces sentences apart."""
    roff = inline(" ".join(line.strip() for line in text), where)
    lines = re.split(r"(?<=[.?!]) (?=[A-Z]|\\f[BI])", roff)
    return ["\\&" + line if line.startswith((".", "'")) else line for line in lines]


def literal(lines):
    return [("\\&" if line.startswith((".", "'")) else "") + escape(line) for line in lines]


def convert(path):
    """The Markdown reference file as roff lines."""
    lines = open(path, encoding="utf-8").read().split("\n")
    where = os.path.basename(path)
    out = []
    i = 0
    first = True  # no paragraph break right after a heading

    def paragraph_break():
        nonlocal first
        if not first:
            out.append(".PP")
        first = False

    def fence(start, indent):
        """The fenced block at lines[start], indented by indent; its roff and the line after it."""
        end = start + 1
        while end < len(lines) and lines[end][indent:].strip() != "```":
            end += 1
        if end >= len(lines):
            sys.exit(f"{where}:{start + 1}: unterminated fenced block")
        body = [line[indent:] for line in lines[start + 1:end]]
        return [".RS", ".nf"] + literal(body) + [".fi", ".RE"], end + 1

    while i < len(lines):
        line = lines[i]
        here = f"{where}:{i + 1}"
        if not line.strip():
            i += 1
        elif line.startswith(">"):
            i += 1
        elif line.startswith("<!--"):
            start = i
            while not lines[i].rstrip().endswith("-->"):
                i += 1
            text = " ".join(l.strip() for l in lines[start:i + 1])
            out.append('.\\" ' + text[4:-3].strip())
            i += 1
        elif line.startswith("## "):
            out.append(".SS " + inline(line[3:].strip(), here))
            first = True
            i += 1
        elif line.startswith("# "):
            out.append(".SH " + inline(line[2:].strip().upper(), here))
            first = True
            i += 1
        elif line.startswith("```"):
            # A block right after a line of text (no blank line) stands inside its paragraph.
            if i == 0 or not lines[i - 1].strip() or lines[i - 1].startswith("#"):
                paragraph_break()
            roff, i = fence(i, 0)
            out += roff
            if i < len(lines) and lines[i].strip() and not lines[i].startswith(("#", "- ", "```")):
                text = []
                while i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "- ", "#", "<!--", ">", "|")):
                    text.append(lines[i])
                    i += 1
                out += filled(text, f"{where}:{i}")
        elif line.startswith("|"):
            # A table: an entry per row, tagged with its first cell; the other cells are its text,
            # each under its column's heading when there are more than two.
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", lines[i].strip())[1:-1]]
                if not all(re.fullmatch(r":?-+:?", cell) for cell in cells):
                    rows.append(cells)
                i += 1
            paragraph_break()
            heads, rows = rows[0], rows[1:]
            for row in rows:
                out += [".TP", inline(row[0], here)]
                rest = [(head, cell) for head, cell in zip(heads[1:], row[1:]) if cell]
                for n, (head, cell) in enumerate(rest):
                    if n:
                        out.append(".br")
                    text = inline(cell, here)
                    out.append(f"\\fI{inline(head, here)}:\\fR {text}" if len(heads) > 2 else text)
            first = False
        elif line.startswith("- "):
            tagged = line.endswith("\\")
            if tagged:
                out += [".TP", inline(line[2:-1].strip(), here)]
                i += 1
            else:
                out.append(".IP \\(bu 2")
                lines[i] = "  " + line[2:]
            # The entry: indented lines, in paragraphs and fenced blocks, until an unindented line.
            text = []
            while i < len(lines) and (lines[i].startswith("  ") or (not lines[i].strip() and i + 1 < len(lines)
                                                                     and lines[i + 1].startswith("  "))):
                if not lines[i].strip():
                    if text:
                        out += filled(text, here)
                        text = []
                    out.append(".IP")
                    i += 1
                elif lines[i].strip().startswith("```"):
                    if text:
                        out += filled(text, here)
                        text = []
                    roff, i = fence(i, 2)
                    out += roff
                else:
                    text.append(lines[i])
                    i += 1
            if text:
                out += filled(text, here)
            first = False
        else:
            paragraph_break()
            text = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "- ", "#", "<!--", ">", "|")):
                text.append(lines[i])
                i += 1
            out += filled(text, here)
    # A paragraph break before an entry's own paragraph is the entry's; one left at a list's end is not.
    cleaned = []
    for line in out:
        if line == ".IP" and cleaned and cleaned[-1] in (".IP",):
            continue
        cleaned.append(line)
    return cleaned


def build_pins(page, pins):
    """The reference's lines with the build's PINs for the default ones, each as a word of its own."""
    for shown, build in pins:
        if shown != build:
            word = re.compile(rf"(?<![A-Za-z0-9]){re.escape(escape(shown))}(?![A-Za-z0-9])")
            page = [word.sub(lambda _: escape(build), line) for line in page]
    return page


def main():
    args = sys.argv[1:]
    if len(args) < 3 or (len(args) - 3) % 3 or any(flag != "--pin" for flag in args[3::3]):
        sys.exit("usage: guide-man.py FRAME GUIDE_DIR OUTPUT [--pin SHOWN BUILD]...")
    frame, guide, output = args[:3]
    pins = [(args[i + 1], args[i + 2]) for i in range(3, len(args), 3)]
    page = []
    for line in open(frame, encoding="utf-8").read().split("\n"):
        match = re.fullmatch(r'\.\\" guide: (\S+)', line)
        page += build_pins(convert(os.path.join(guide, match.group(1))), pins) if match else [line]
    text = "\n".join(page)
    if os.path.exists(output) and open(output, encoding="utf-8").read() == text:
        return 0
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
