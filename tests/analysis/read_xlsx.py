"""Prints a workbook's sheets as JSON, read with nothing but the standard library.

{"sheets": [{"name": ..., "cells": {"A1": {"t": type or "", "v": text}}}]}
Shared strings are resolved; "t" is the cell's type attribute as stored, so that a number
stored as text shows.
"""
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "p": "http://schemas.openxmlformats.org/package/2006/relationships",
}


def text_of(si):
    return "".join(t.text or "" for t in si.iter("{%s}t" % NS["m"]))


def main(path):
    z = zipfile.ZipFile(path)
    strings = []
    if "xl/sharedStrings.xml" in z.namelist():
        root = ET.fromstring(z.read("xl/sharedStrings.xml"))
        strings = [text_of(si) for si in root.findall("m:si", NS)]
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels.findall("p:Relationship", NS)}
    book = ET.fromstring(z.read("xl/workbook.xml"))
    sheets = []
    for s in book.findall("m:sheets/m:sheet", NS):
        target = targets[s.get("{%s}id" % NS["r"])].lstrip("/")
        if not target.startswith("xl/"):
            target = "xl/" + target
        cells = {}
        for c in ET.fromstring(z.read(target)).iter("{%s}c" % NS["m"]):
            kind = c.get("t", "")
            v = c.find("m:v", NS)
            value = v.text if v is not None else ""
            if kind == "s":
                value = strings[int(value)]
            elif kind == "inlineStr":
                value = text_of(c)
            cells[c.get("r")] = {"t": kind, "v": value}
        sheets.append({"name": s.get("name"), "cells": cells})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
