"""The engine's lifecycle and the exports' result codes as exceptions, without a gateway."""

from __future__ import annotations

from pathlib import Path
from typing import Any, Callable, Type

import pytest

import korvex_mbus
from korvex_mbus import _codes, errors


def test_the_engine_lives_from_the_first_open_to_the_last_close(library_path: str) -> None:
    outer = korvex_mbus.Library()
    assert outer.path == library_path
    with outer:
        assert outer.scan_outcome("wired").ended == "none"  # an engine, and no scan since Init_Scan
        with korvex_mbus.Library() as inner:  # shares the engine: Init_Scan answers 2
            assert inner.is_open
        assert outer.scan_outcome("wireless").ended == "none"  # still there after the inner close
    with pytest.raises(errors.EngineError, match=r"Get_Scan_Outcome returned 2: no engine"):
        outer.scan_outcome("wired")
    with outer:  # and made again
        assert outer.scan_outcome("wired").ended == "none"


def test_versions_and_manufacturer_letters(lib: Any) -> None:
    assert lib.version_number == 1012 and lib.version == "1.0.12" == korvex_mbus.__version__
    assert lib.diagnostics_version == _codes.KORVEX_DIAGNOSTICS_VERSION == 2
    assert [lib.manufacturer_name(c) for c in (11309, 7910, 19630)] == ["KAM", "GWF", "SEN"]


def test_a_closed_library_has_no_engine_to_start_a_scan(library_path: str) -> None:
    lib = korvex_mbus.Library()
    with pytest.raises(errors.EngineError, match="Start_Scan returned 2"):
        lib.start_wired("127.0.0.210")
    with pytest.raises(errors.EngineError, match="Start_Scan_Wireless returned 2"):
        lib.start_reception("127.0.0.210", port=47610)
    with pytest.raises(errors.EngineError, match="Start_Scan_Transport returned 2"):
        lib.start_wired(korvex_mbus.SerialMaster("/dev/ttyUSB0"))
    assert lib.in_scan() == (False, 0)


REFUSALS = [
    ("no wired slave", lambda lib, tmp: lib.wired_id(0), errors.RecordNotFoundError, "Get_ID_MBus_Wired returned 0"),
    ("no radio meter", lambda lib, tmp: lib.wireless_id(3), errors.RecordNotFoundError,
     "Get_ID_MBus_Wireless returned 2"),
    ("no slave diagnosis", lambda lib, tmp: lib.slave_diagnosis(0), errors.RecordNotFoundError,
     "Get_Slave_Diagnosis returned 2"),
    ("no meter diagnosis", lambda lib, tmp: lib.meter_diagnosis(0), errors.RecordNotFoundError,
     "Get_Meter_Diagnosis returned 2"),
    ("key too short", lambda lib, tmp: lib.insert_key(0, "0011"), errors.KeyRejectedError,
     "Insert_MBus_Wireless_Key returned 2: the key is null or not 32 characters"),
    ("key not hex", lambda lib, tmp: lib.insert_key(0, "G" * 32), errors.KeyRejectedError,
     "Insert_MBus_Wireless_Key returned 3: a character is not one of 0-9 A-F"),
    ("wired model", lambda lib, tmp: lib.save_configuration(str(tmp / "c.xml"), model=12345),
     errors.UnsupportedModelError, "Save_XML_Configuration returned 2"),
    ("wireless model", lambda lib, tmp: lib.save_wireless_configuration(str(tmp / "c.xml"), model=20158),
     errors.UnsupportedModelError, "Save_XML_Configuration_Wireless returned 2"),
    ("nothing to write", lambda lib, tmp: lib.save_configuration(str(tmp / "c.xml"), model=20158),
     errors.FileNotWrittenError, "Save_XML_Configuration returned 4: not written: no engine, no wired slave"),
    ("no meter to write", lambda lib, tmp: lib.save_wireless_configuration(str(tmp / "c.xml")),
     errors.FileNotWrittenError, "Save_XML_Configuration_Wireless returned 4"),
    ("empty list path", lambda lib, tmp: lib.save_wireless_list(""), errors.FileNotWrittenError,
     "Save_Slaves_Wireless_XML returned 3: the path is empty"),
    ("scan kind", lambda lib, tmp: lib.scan_outcome(3), errors.ArgumentRejectedError,
     "Get_Scan_Outcome returned 3"),
]


@pytest.mark.parametrize("case, call, cls, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_each_refusal_of_an_export_is_its_exception(lib: Any, tmp_path: Path, case: str,
                                                    call: Callable[[Any, Path], Any], cls: Type[Exception],
                                                    message: str) -> None:
    with pytest.raises(cls, match=message) as raised:
        call(lib, tmp_path)
    assert isinstance(raised.value, errors.ResultError)


def test_a_valid_key_for_an_index_outside_reception_is_passed_on(lib: Any) -> None:
    lib.insert_key(0, "00112233445566778899AABBCCDDEEFF")  # 1: the engine makes nothing of it
    lib.insert_key(0, bytes(range(16)))


def test_a_wireless_list_without_a_reception_is_written(lib: Any, tmp_path: Path) -> None:
    path = lib.save_wireless_list(str(tmp_path / "list.xml"))
    assert Path(path).read_text().startswith("<SCAN_M-Bus_Wireless")
