"""Reading the scan result files the library writes at the end of a scan.

The exports name wired slaves only by their addresses and radio meters by their identities;
the variables of both, with the library's texts, are in the scan result file
(``SCAN_M-Bus_Wired`` or ``SCAN_M-Bus_Wireless``: one ``Node`` per slave or meter in the
library's order, one ``Variable`` per record)."""

from __future__ import annotations

import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass, field
from typing import Dict, List

from ._values import from_file_text
from .results import Variable

WIRED_ROOT = "SCAN_M-Bus_Wired"
WIRELESS_ROOT = "SCAN_M-Bus_Wireless"


class ScanFileError(Exception):
    """The file is missing, not XML, or not a scan result file of the kind expected."""


@dataclass
class Node:
    """One Node element: its attributes and its variables."""

    attributes: Dict[str, str]
    variables: List[Variable] = field(default_factory=list)


def _number(element: ElementTree.Element, name: str) -> int:
    text = (element.findtext(name) or "").strip()
    try:
        return int(text)
    except ValueError:
        return 0


def _variable(element: ElementTree.Element, number: int) -> Variable:
    def text(name: str) -> str:
        return from_file_text(element.findtext(name) or "")

    return Variable(
        number=number,
        description=from_file_text(element.get("Type", "")),
        value_text=from_file_text(element.get("Value", "")),
        ust=element.get("UST", ""),
        storage_number=_number(element, "Storage_Number"),
        tariff=_number(element, "Tariff"),
        subunit=_number(element, "Unit"),
        data_field=text("Data_Field"),
        function_field=text("Function_Field"),
        dif=text("DIF"),
        vif=text("VIF"),
        dife=text("DIFE"),
        vife=text("VIFE"),
        data=text("DATA"),
    )


def read_scan_file(path: str, root_name: str) -> List[Node]:
    """The nodes of a scan result file whose root element is `root_name`.

    The file is read as a stream, one node at a time, so that a large reception's file does
    not have to be held as a document."""
    nodes: List[Node] = []
    depth = 0
    root_seen = False
    try:
        for event, element in ElementTree.iterparse(path, events=("start", "end")):
            if event == "start":
                depth += 1
                if depth == 1:
                    if element.tag != root_name:
                        raise ScanFileError(f"the file {path} is not a scan result file (no element {root_name})")
                    root_seen = True
                continue
            depth -= 1
            if depth == 1 and element.tag == "Node":
                node = Node(dict(element.attrib))
                for v in element.findall("Variable"):
                    node.variables.append(_variable(v, len(node.variables) + 1))
                nodes.append(node)
                element.clear()
    except ElementTree.ParseError as error:
        raise ScanFileError(f"cannot read the scan result file {path} ({error})") from None
    except OSError as error:
        raise ScanFileError(f"cannot read the scan result file {path} ({error.strerror or error})") from None
    if not root_seen:
        raise ScanFileError(f"the file {path} is not a scan result file (no element {root_name})")
    return nodes
