"""The ctypes mirror of the C interface against include/Korvex_MBus_Scan.h itself: every
record field by field, every offset and size the header asserts (for 64-bit and for 32-bit
targets), every constant, every export and every result code's meaning."""

from __future__ import annotations

import ctypes
import re
from typing import Any, Dict, List, Tuple, Type

import pytest

from conftest import HEADER

from korvex_mbus import _codes, _native

TEXT = HEADER.read_text()


def _without_comments(text: str) -> str:
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def header_records() -> Dict[str, List[Tuple[str, str, int]]]:
    """Each typedef struct of the header: its fields as (name, C type, array length)."""
    records: Dict[str, List[Tuple[str, str, int]]] = {}
    for match in re.finditer(r"typedef struct (\w+) \{(.*?)\} \1;", TEXT, re.S):
        body = "\n".join(line for line in _without_comments(match.group(2)).splitlines()
                         if not line.strip().startswith("#"))
        fields: List[Tuple[str, str, int]] = []
        for declaration in body.split(";"):
            # The alignment keyword of each compiler before DateTime.
            declaration = re.sub(r"\b\w+\((?:\w+\()?8\)\)?", "", declaration).strip()
            if not declaration:
                continue
            m = re.fullmatch(r"(.+?)\s*(\b\w+)(?:\[(\d+)\])?", declaration, re.S)
            assert m, declaration
            c_type, name, length = " ".join(m.group(1).split()), m.group(2), int(m.group(3) or 1)
            if all(name != f[0] for f in fields):  # DateTime is declared once per compiler
                fields.append((name, c_type, length))
        records[match.group(1)] = fields
    return records


def header_defines() -> Dict[str, int]:
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"#define (KORVEX_\w+) (\d+)\b", TEXT)}


C_SIZES = {"uint8_t": 1, "int8_t": 1, "char": 1, "uint16_t": 2, "int32_t": 4, "uint32_t": 4, "double": 8}
POINTERS = {"const char16_t *", "TProc_Slave_List", "TProc_Wireless"}


def layouts(pointer_size: int) -> Dict[str, Type[ctypes.Structure]]:
    """The records as a target with pointers of that size lays them out."""
    if pointer_size == ctypes.sizeof(ctypes.c_void_p):
        return dict(_native.RECORDS)
    assert pointer_size == 4
    records = dict(_native.RECORDS)
    records["TScanDataIn"] = _native.define_scan_data_in(ctypes.c_uint32, ctypes.c_uint32)
    records["TScanWirelessDataIn"] = _native.define_scan_wireless_data_in(ctypes.c_uint32, ctypes.c_uint32)
    return records


def test_every_record_of_the_header_is_mirrored_field_by_field() -> None:
    records = header_records()
    assert set(records) == set(_native.RECORDS)
    for name, fields in records.items():
        mirrored = _native.RECORDS[name]._fields_  # type: ignore[attr-defined]
        assert [f[0] for f in mirrored] == [f[0] for f in fields], name
        for (field, c_type, length), (_, ctype) in zip(fields, mirrored):
            size = ctypes.sizeof(ctype)
            if c_type in POINTERS:
                assert size == ctypes.sizeof(ctypes.c_void_p), (name, field)
            else:
                assert size == C_SIZES[c_type] * length, (name, field, c_type)


def _asserts() -> List[str]:
    found = re.findall(r"^KORVEX_STATIC_ASSERT\((.*?),\s*\"[^\"]*\"\);", _without_comments(TEXT), re.S | re.M)
    return [" ".join(a.split()) for a in found if "offsetof" in a or "sizeof" in a]


def _evaluate(expression: str, records: Dict[str, Type[ctypes.Structure]], pointer_size: int) -> bool:
    defines = header_defines()
    text = expression.replace("sizeof(void *)", "PTR")
    text = re.sub(r"offsetof\((\w+), (\w+)\)", r'_off("\1", "\2")', text)
    text = re.sub(r"sizeof\((\w+)\)", r'_size("\1")', text)
    text = re.sub(r"\b(KORVEX_\w+)\b", lambda m: str(defines[m.group(1)]), text)
    text = re.sub(r"\(([^()?]*?)\?([^():]*?):([^()]*?)\)", r"((\2) if (\1) else (\3))", text)
    text = text.replace("||", " or ").replace("&&", " and ")
    names: Dict[str, Any] = {
        "PTR": pointer_size,
        "_off": lambda record, field: getattr(records[record], field).offset,
        "_size": lambda record: ctypes.sizeof(records[record]),
    }
    return bool(eval(text, {"__builtins__": {}}, names))


@pytest.mark.parametrize("pointer_size", [ctypes.sizeof(ctypes.c_void_p), 4], ids=["this-target", "32-bit"])
def test_the_header_asserts_hold_for_the_mirrored_records(pointer_size: int) -> None:
    asserts = _asserts()
    assert len(asserts) >= 30, "the header's layout checks were not found"
    records = layouts(pointer_size)
    failing = [a for a in asserts if not _evaluate(a, records, pointer_size)]
    assert failing == []


@pytest.mark.parametrize(
    "record, size",
    [("TScanDataIn", 40), ("TScanWirelessDataIn", 28), ("TSlaveWirelessID", 40), ("TScanOutcome", 432),
     ("TSlaveDiagnosis", 176), ("TMeterDiagnosis", 208), ("TScanTransport", 24)],
)
def test_32_bit_sizes_of_the_windows_dll(record: str, size: int) -> None:
    assert ctypes.sizeof(layouts(4)[record]) == size


def test_every_constant_has_the_headers_value() -> None:
    defines = header_defines()
    assert len(defines) >= 40
    assert {name: getattr(_codes, name, None) for name in defines} == defines


def _header_exports() -> List[Tuple[str, int]]:
    out = []
    for m in re.finditer(r"KORVEX_API\s+[^;]*?KORVEX_CALL\s+(\w+)\((.*?)\);", _without_comments(TEXT), re.S):
        params = " ".join(m.group(2).split())
        out.append((m.group(1), 0 if params in ("", "void") else params.count(",") + 1))
    return out


def test_every_export_is_declared_with_its_arguments() -> None:
    exports = _header_exports()
    assert len(exports) == 23  # the eighteen, the four of the diagnostic interface, and the transports' start
    assert [name for name, _ in exports] == list(_native.EXPORTS)
    for name, count in exports:
        assert len(_native._PROTOTYPES[name][1]) == count, name


def _header_meanings() -> Dict[str, Dict[int, str]]:
    out: Dict[str, Dict[int, str]] = {}
    for m in re.finditer(r"/\*((?:(?!\*/).)*)\*/\s*KORVEX_API[^;]*?KORVEX_CALL\s+(\w+)\(", TEXT, re.S):
        words = " ".join(line.strip().lstrip("*").strip() for line in m.group(1).splitlines())
        words = " ".join(words.split())
        items = {int(i.group(1)): i.group(2)
                 for i in re.finditer(r"(?:^|[;.] )(\d) (.*?)(?=; \d |\. [A-Z]|\.?$)", words)}
        if items:
            out[m.group(2)] = items
    return out


def test_result_meanings_are_the_headers_words() -> None:
    meanings = _header_meanings()
    assert len(meanings) >= 14
    assert {k: dict(v) for k, v in _codes.RESULT_MEANINGS.items()} == meanings


def test_callbacks_and_exports_use_the_c_calling_convention() -> None:
    # KORVEX_CALL is __cdecl on 32-bit Windows and nothing elsewhere: CDLL and CFUNCTYPE.
    assert re.search(r"#define KORVEX_CALL __cdecl", TEXT)
    assert _native.TProc_Slave_List._flags_ & ctypes._FUNCFLAG_CDECL  # type: ignore[attr-defined]
    assert _native.TProc_Wireless._flags_ & ctypes._FUNCFLAG_CDECL  # type: ignore[attr-defined]
    assert _native.TProc_Slave_List._argtypes_ == (ctypes.c_int32,) * 4  # type: ignore[attr-defined]


@pytest.mark.parametrize(
    "text, units",
    [
        ("", [0]),
        ("127.0.0.2", [ord(c) for c in "127.0.0.2"] + [0]),
        ("Z\u00fcrich \u20ac", [0x5A, 0xFC, 0x72, 0x69, 0x63, 0x68, 0x20, 0x20AC, 0]),
        ("\U0001F600", [0xD83D, 0xDE00, 0]),  # past U+FFFF: a surrogate pair
    ],
)
def test_texts_go_in_as_nul_terminated_utf16(text: str, units: List[int]) -> None:
    array = _native.utf16z(text)
    assert ctypes.sizeof(array._type_) == 2  # type: ignore[attr-defined]
    assert list(array) == units
