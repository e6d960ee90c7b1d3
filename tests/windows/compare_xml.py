#!/usr/bin/env python3
"""Compares the XML files that two hosts of the library wrote for the same scenario.

    compare_xml.py <directory A> <directory B> <file name>...

Two files are equivalent when they hold the same elements in the same order, each with the
same attributes in the same order and the same values, and the same text. Both must also
follow the files' conventions: UTF-8 without an XML declaration, no indentation. Prints the
first difference of each file and exits with 1 when any file differs or is missing.
"""
import sys
import xml.etree.ElementTree as ET


def conventions(name, data):
    problems = []
    if data.startswith(b"\xef\xbb\xbf") or data.startswith(b"<?xml"):
        problems.append(f"{name}: begins with a byte order mark or an XML declaration")
    if b">\n<" in data or b">\r\n<" in data:
        problems.append(f"{name}: line breaks between elements")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append(f"{name}: not UTF-8 ({e})")
    return problems


def first_difference(a, b, path):
    where = f"{path}/{a.tag}"
    if a.tag != b.tag:
        return f"{path}: element {a.tag!r} against {b.tag!r}"
    if list(a.attrib.items()) != list(b.attrib.items()):
        return f"{where}: attributes {list(a.attrib.items())} against {list(b.attrib.items())}"
    if (a.text or "") != (b.text or ""):
        return f"{where}: text {a.text!r} against {b.text!r}"
    if (a.tail or "") != (b.tail or ""):
        return f"{where}: text after it {a.tail!r} against {b.tail!r}"
    ca, cb = list(a), list(b)
    for i, (x, y) in enumerate(zip(ca, cb)):
        d = first_difference(x, y, f"{where}[{i}]")
        if d:
            return d
    if len(ca) != len(cb):
        return f"{where}: {len(ca)} child elements against {len(cb)}"
    return None


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    dir_a, dir_b, names = argv[1], argv[2], argv[3:]
    failed = False
    for name in names:
        try:
            with open(f"{dir_a}/{name}", "rb") as f:
                data_a = f.read()
            with open(f"{dir_b}/{name}", "rb") as f:
                data_b = f.read()
        except OSError as e:
            print(f"{name}: {e}")
            failed = True
            continue
        problems = conventions(f"{dir_a}/{name}", data_a) + conventions(f"{dir_b}/{name}", data_b)
        try:
            root_a, root_b = ET.fromstring(data_a), ET.fromstring(data_b)
        except ET.ParseError as e:
            problems.append(f"{name}: not well-formed ({e})")
            root_a = root_b = None
        if root_a is not None:
            d = first_difference(root_a, root_b, "")
            if d:
                problems.append(f"{name}: {d}")
        if problems:
            failed = True
            for p in problems:
                print(p)
        else:
            elements = sum(1 for _ in root_a.iter())
            same = "byte for byte" if data_a == data_b else "in content"
            print(f"{name}: equivalent, {elements} elements, {len(data_a)} bytes, identical {same}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
