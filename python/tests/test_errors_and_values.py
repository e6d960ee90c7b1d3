"""Result codes as exceptions, how a scan's outcome becomes one, how the library is found,
and the texts and numbers read from the library's values."""

from __future__ import annotations

import datetime as dt
import os
import shutil
from pathlib import Path
from typing import Any, Optional, Type, Union

import pytest

from conftest import run_python

import korvex_mbus
from korvex_mbus import _codes, _native, _values, errors
from korvex_mbus.library import _Judgement, judge_wired, judge_wireless, result_raise
from korvex_mbus.results import RunReport, ScanOutcome, WiredResult

# ---- result codes -------------------------------------------------------------------------

EXPECTED_CLASSES = {
    ("Init_Scan", 0): errors.EngineError,
    ("DeInit_Scan", 0): errors.EngineError,
    ("Start_Scan", 2): errors.EngineError,
    ("Start_Scan", 3): errors.ScanRunningError,
    ("Start_Scan_Wireless", 2): errors.EngineError,
    ("Start_Scan_Wireless", 3): errors.ScanRunningError,
    ("Get_ID_MBus_Wired", 0): errors.RecordNotFoundError,
    ("Get_ID_MBus_Wireless", 2): errors.RecordNotFoundError,
    ("Insert_MBus_Wireless_Key", 2): errors.KeyRejectedError,
    ("Insert_MBus_Wireless_Key", 3): errors.KeyRejectedError,
    ("Insert_MBus_Wireless_Key", 4): errors.EngineError,
    ("Save_XML_Configuration", 2): errors.UnsupportedModelError,
    ("Save_XML_Configuration", 3): errors.FileNotWrittenError,
    ("Save_XML_Configuration", 4): errors.FileNotWrittenError,
    ("Save_XML_Configuration_Wireless", 2): errors.UnsupportedModelError,
    ("Save_XML_Configuration_Wireless", 3): errors.FileNotWrittenError,
    ("Save_XML_Configuration_Wireless", 4): errors.FileNotWrittenError,
    ("Save_Slaves_Wireless_XML", 2): errors.EngineError,
    ("Save_Slaves_Wireless_XML", 3): errors.FileNotWrittenError,
    ("Get_Scan_Outcome", 2): errors.EngineError,
    ("Get_Scan_Outcome", 3): errors.ArgumentRejectedError,
    ("Get_Slave_Diagnosis", 2): errors.RecordNotFoundError,
    ("Get_Slave_Diagnosis", 3): errors.ArgumentRejectedError,
    ("Get_Meter_Diagnosis", 2): errors.RecordNotFoundError,
    ("Get_Meter_Diagnosis", 3): errors.ArgumentRejectedError,
    ("Start_Scan_Transport", 2): errors.EngineError,
    ("Start_Scan_Transport", 3): errors.ScanRunningError,
    ("Start_Scan_Transport", 4): errors.TransportRejectedError,
}

FAILURE_CODES = [
    (function, code)
    for function, codes in _codes.RESULT_MEANINGS.items()
    for code in codes
    if code != 1 and (function, code) not in (("Init_Scan", 2), ("In_Scan", 0))
]


def test_every_failure_code_has_its_exception() -> None:
    assert sorted(FAILURE_CODES) == sorted(EXPECTED_CLASSES)


@pytest.mark.parametrize("function, code", FAILURE_CODES)
def test_a_result_code_becomes_its_exception_with_the_headers_meaning(function: str, code: int) -> None:
    error = errors.result_error(function, code, "context")
    assert type(error) is EXPECTED_CLASSES[(function, code)]
    assert isinstance(error, errors.ResultError) and isinstance(error, korvex_mbus.KorvexError)
    assert (error.function, error.code) == (function, code)
    assert error.meaning == _codes.RESULT_MEANINGS[function][code]
    assert str(error) == f"context: {function} returned {code}: {error.meaning}"
    with pytest.raises(EXPECTED_CLASSES[(function, code)]):
        errors.check(function, code)


@pytest.mark.parametrize(
    "cls, builtin",
    [(errors.RecordNotFoundError, LookupError), (errors.KeyRejectedError, ValueError),
     (errors.TransportRejectedError, ValueError),
     (errors.UnsupportedModelError, ValueError), (errors.FileNotWrittenError, OSError),
     (errors.LibraryNotFoundError, OSError)],
)
def test_exceptions_are_also_the_builtin_kind_they_are(cls: Type[Exception], builtin: Type[Exception]) -> None:
    assert issubclass(cls, builtin) and issubclass(cls, errors.KorvexError)


# ---- how a scan's outcome becomes an exception ----------------------------------------------


def outcome(ended: int, restore: int = _codes.KORVEX_RESTORE_CONFIRMED, written: bool = True) -> ScanOutcome:
    return ScanOutcome(
        kind=1, ended=_codes.ENDED_NAMES[ended], ended_code=ended, text="the library's words",
        gateway_restored=restore == _codes.KORVEX_RESTORE_CONFIRMED, restore=_codes.RESTORE_NAMES[restore],
        restore_attempts=3, result_file="written" if written else "not_written",
        result_file_error=None if written else "no folder", records=0, failed_phase="module_setup",
        failed_exchange=4, failed_state=101, failed_answer=b"ERROR\r")


E = _codes
JUDGEMENTS = [
    # ended, restore, file written, stopped by the host, wired, exception (None: no failure)
    (E.KORVEX_ENDED_COMPLETED, E.KORVEX_RESTORE_CONFIRMED, True, "", True, None),
    (E.KORVEX_ENDED_STOPPED, E.KORVEX_RESTORE_CONFIRMED, True, "stopped by the host", True, None),
    (E.KORVEX_ENDED_NOT_CONFIRMED, E.KORVEX_RESTORE_CONFIRMED, True, "", True, errors.GatewayNotConfirmedError),
    (E.KORVEX_ENDED_NOT_CONFIRMED, E.KORVEX_RESTORE_NOT_CONFIRMED, True, "", True, errors.GatewayNotConfirmedError),
    (E.KORVEX_ENDED_COMPLETED, E.KORVEX_RESTORE_NOT_CONFIRMED, True, "", True, errors.GatewayNotRestoredError),
    (E.KORVEX_ENDED_SOCKET, E.KORVEX_RESTORE_NOT_TRIED, True, "", True, errors.SocketError),
    (E.KORVEX_ENDED_FAILURE, E.KORVEX_RESTORE_CONFIRMED, True, "", True, errors.InternalFailureError),
    (E.KORVEX_ENDED_COMPLETED, E.KORVEX_RESTORE_CONFIRMED, False, "", True, errors.ResultFileNotWrittenError),
    (E.KORVEX_ENDED_STOPPED, E.KORVEX_RESTORE_CONFIRMED, True, "stopped by the host", False, None),
    (E.KORVEX_ENDED_RADIO_SETUP, E.KORVEX_RESTORE_CONFIRMED, True, "", False, errors.RadioSetupError),
    (E.KORVEX_ENDED_SOCKET, E.KORVEX_RESTORE_NOT_TRIED, True, "", False, errors.SocketError),
    (E.KORVEX_ENDED_FAILURE, E.KORVEX_RESTORE_CONFIRMED, True, "", False, errors.InternalFailureError),
    (E.KORVEX_ENDED_NOT_CONFIRMED, E.KORVEX_RESTORE_CONFIRMED, True, "", False, errors.GatewayNotConfirmedError),
    (E.KORVEX_ENDED_STOPPED, E.KORVEX_RESTORE_NOT_CONFIRMED, True, "stopped", False, errors.GatewayNotRestoredError),
]


@pytest.mark.parametrize("ended, restore, written, stop, wired, cls", JUDGEMENTS)
def test_each_way_a_scan_ends_raises_its_exception(ended: int, restore: int, written: bool, stop: str, wired: bool,
                                                   cls: Optional[Type[errors.ScanError]]) -> None:
    o = outcome(ended, restore, written)
    j = _Judgement(RunReport())
    if wired:
        judge_wired(j, o, "127.0.0.9", False, True, stop, False, 0)
    else:
        judge_wireless(j, o, "127.0.0.9", 10001, stop, False, 0)
    j.result_file(o, "/somewhere/scan.xml")
    result = WiredResult(gateway="127.0.0.9", scan="secondary", baud=2400, slaves=[], outcome=o, report=j.report)
    result._error = j.error
    if cls is None:
        assert j.report.exit_status == 0
        result_raise(result)
        return
    with pytest.raises(cls) as raised:
        result_raise(result)
    assert raised.value.result is result and raised.value.outcome is o
    assert j.report.exit_status in (1, 3)


def test_a_radio_set_up_failure_tells_the_exchange_and_the_answer() -> None:
    j = _Judgement(RunReport())
    judge_wireless(j, outcome(E.KORVEX_ENDED_RADIO_SETUP), "127.0.0.9", 10001, "", False, 0)
    assert "the radio module's set-up failed at exchange 4 (state 101): the answer was 45 52 52 4F 52 0D" in \
        j.report.message


# ---- finding the library --------------------------------------------------------------------


def test_a_library_that_is_not_there_says_where_it_was_looked_for(monkeypatch: pytest.MonkeyPatch,
                                                                    tmp_path: Path) -> None:
    monkeypatch.setenv("KORVEX_MBUS_LIBRARY", str(tmp_path / "libKorvex_MBus_Scan.so.1"))
    with pytest.raises(korvex_mbus.LibraryNotFoundError) as raised:
        _native.locate_and_load()
    assert str(tmp_path) in str(raised.value) and "KORVEX_MBUS_LIBRARY" in str(raised.value)

    monkeypatch.delenv("KORVEX_MBUS_LIBRARY")
    monkeypatch.setattr(_native, "PACKAGE_DIR", tmp_path)
    monkeypatch.setattr(_native, "_SYSTEM_NAMES", ["libKorvex_MBus_Scan_absent.so.1"])
    monkeypatch.setattr(_native.ctypes.util, "find_library", lambda name: None)
    with pytest.raises(korvex_mbus.LibraryNotFoundError) as raised:
        _native.locate_and_load()
    places = [where for where, _ in raised.value.tried]
    assert any("KORVEX_MBUS_LIBRARY" in p for p in places)
    assert any(str(tmp_path) in p for p in places)
    assert any("find_library" in p for p in places)
    assert any("libKorvex_MBus_Scan_absent.so.1" in p for p in places)


def test_a_file_that_is_not_the_library_is_refused(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    bogus = tmp_path / "libKorvex_MBus_Scan.so.1"
    bogus.write_text("not a library")
    with pytest.raises(korvex_mbus.LibraryNotFoundError, match="libKorvex_MBus_Scan.so.1"):
        _native.locate_and_load(str(bogus))


@pytest.mark.parametrize("way", ["environment", "bundled", "system path"])
def test_the_library_is_found(way: str, library_path: str, tmp_path: Path) -> None:
    env = dict(os.environ)
    env.pop("KORVEX_MBUS_LIBRARY", None)
    code = "import korvex_mbus; print(korvex_mbus.find_library())"
    if way == "environment":
        env["KORVEX_MBUS_LIBRARY"] = library_path
        expected = library_path
    elif way == "bundled":
        # A copy in the package's folder: the package is copied so that the source stays as it is.
        package = Path(korvex_mbus.__file__).parent
        shutil.copytree(package, tmp_path / "korvex_mbus", ignore=shutil.ignore_patterns("__pycache__"))
        expected = str(tmp_path / "korvex_mbus" / "libKorvex_MBus_Scan.so.1")
        shutil.copy(library_path, expected)
        env["PYTHONPATH"] = str(tmp_path)
        code = ("import korvex_mbus, sys; assert korvex_mbus.__file__.startswith(sys.argv[1]); "
                "print(korvex_mbus.find_library())")
    else:
        env["LD_LIBRARY_PATH"] = str(Path(library_path).resolve().parent)
        expected = ""
    run = run_python("-c", code, str(tmp_path), env=env, cwd=str(tmp_path))
    assert run.returncode == 0, run.stderr
    found = run.stdout.strip()
    assert found == expected if expected else "libKorvex_MBus_Scan" in found


# ---- values -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, number, date_time",
    [
        ("269", 269, None),
        ("-170.721784234047", -170.721784234047, None),
        ("3,5", 3.5, None),
        ("1E-3", 0.001, None),
        ("1234567890123456789", 1.234567890123456789e18, None),
        ("07/04/15 14:59", None, "2015-04-07T14:59"),
        ("01/01/81", None, "1981-01-01"),
        ("31/12/80", None, "2080-12-31"),
        ("Friday 22/07/16 08:00:00", None, "2016-07-22T08:00:00"),
        ("12:04:59", None, "12:04:59"),
        ("31/15/14", None, None),
        ("29/02/23", None, None),
        ("", None, None),
        ("OK", None, None),
    ],
)
def test_value_texts_as_numbers_and_dates(text: str, number: Optional[Union[int, float]],
                                          date_time: Optional[str]) -> None:
    assert _values.number_of_value(text) == number
    assert type(_values.number_of_value(text)) is type(number)
    assert _values.date_time_of_value(text) == date_time


@pytest.mark.parametrize(
    "given, expected",
    [("12345678", "12345678"), ("345678", "00345678"), (12345678, "12345678"), (7, "00000007"),
     ("1234567A", ValueError), ("123456789", ValueError), (-1, ValueError), (True, ValueError)],
)
def test_identification_numbers_as_printed(given: Any, expected: Any) -> None:
    if expected is ValueError:
        with pytest.raises(ValueError):
            _values.normalise_id(given)
    else:
        assert _values.normalise_id(given) == expected


KEY = "00112233445566778899AABBCCDDEEFF"


@pytest.mark.parametrize(
    "given, expected",
    [(KEY, KEY), (KEY.lower(), KEY), ("00112233 44556677 8899AABB CCDDEEFF", KEY),
     ("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff", KEY), (bytes.fromhex(KEY), KEY),
     (KEY[:-2], ValueError), (KEY[:-1] + "G", ValueError), (b"\0" * 15, ValueError)],
)
def test_keys_as_the_library_takes_them(given: Any, expected: Any) -> None:
    if expected is ValueError:
        with pytest.raises(ValueError):
            _values.normalise_key(given)
    else:
        assert _values.normalise_key(given) == expected


@pytest.mark.parametrize(
    "days, moment",
    [(45000.5, dt.datetime(2023, 3, 15, 12, 0, 0)), (2.0, dt.datetime(1900, 1, 1)),
     (45000.99999999, dt.datetime(2023, 3, 15, 23, 59, 59)), (0.0, None), (1.0, None)],
)
def test_the_librarys_day_counts(days: float, moment: Optional[dt.datetime]) -> None:
    assert _values.datetime_of_days(days) == moment


def test_medium_names_are_the_decoders() -> None:
    assert [_values.medium_name(c) for c in (4, 7, 12, 13, 99)] == [
        "Heat (outlet)", "Water", "Heat (inlet)", "Heat/Cooling load meter", "Other"]
