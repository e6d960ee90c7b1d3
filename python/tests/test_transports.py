"""Wired scans through a serial M-Bus master or a TCP converter: the TScanTransport record,
the settings the library refuses, a scan through the simulator's bus on a pseudo-terminal
and on a TCP port, how each way such a scan ends is told, and ``scan --serial``/``--tcp``
beside mbus-scan."""

from __future__ import annotations

import ctypes
import json
import re
import socket
import subprocess
from pathlib import Path
from typing import Any, Iterator, List, Optional, Tuple, Type

import pytest

from conftest import corpus_frame, run_python, scenario

import korvex_mbus
from korvex_mbus import _codes, _native, errors
from korvex_mbus.library import _Judgement, judge_wired
from korvex_mbus.results import RunReport, ScanOutcome
from korvex_mbus.transports import SerialMaster, TcpConverter

# ---- the record ---------------------------------------------------------------------------


@pytest.mark.parametrize("field, offset", [("Size", 0), ("Transport", 4), ("Parity", 8), ("Keep_Echo", 12),
                                           ("Tcp_Port", 16), ("Connect_TimeOut", 20)])
def test_the_transport_record_is_laid_out_as_the_header_says(field: str, offset: int) -> None:
    assert ctypes.sizeof(_native.TScanTransport) == _codes.KORVEX_SCAN_TRANSPORT_SIZE_1 == 24
    assert getattr(_native.TScanTransport, field).offset == offset


SERIAL, TCP = _codes.KORVEX_TRANSPORT_SERIAL, _codes.KORVEX_TRANSPORT_TCP
RECORDS = [
    # the way to the bus, (Transport, Parity, Keep_Echo, Tcp_Port, Connect_TimeOut), its JSON
    (SerialMaster("/dev/ttyUSB0"), (SERIAL, 0, 0, 0, 0),
     {"transport": "serial", "device": "/dev/ttyUSB0", "parity": "even", "echo_cancel": True}),
    (SerialMaster("COM3", parity="ODD", echo_cancel=False), (SERIAL, 2, 1, 0, 0),
     {"transport": "serial", "device": "COM3", "parity": "odd", "echo_cancel": False}),
    (SerialMaster("/dev/ttyACM0", parity="none"), (SERIAL, 1, 0, 0, 0),
     {"transport": "serial", "device": "/dev/ttyACM0", "parity": "none", "echo_cancel": True}),
    (TcpConverter("10.0.0.7", 10001), (TCP, 0, 0, 10001, 3000),
     {"transport": "tcp", "host": "10.0.0.7", "tcp_port": 10001, "connect_timeout": 3.0, "echo_cancel": True}),
    (TcpConverter("fd00::7", 502, connect_timeout=0.0001, echo_cancel=False), (TCP, 0, 1, 502, 1),
     {"transport": "tcp", "host": "fd00::7", "tcp_port": 502, "connect_timeout": 0.001, "echo_cancel": False}),
    (TcpConverter.parse("[fd00::7]:10001", connect_timeout=60), (TCP, 0, 0, 10001, 60000),
     {"transport": "tcp", "host": "fd00::7", "tcp_port": 10001, "connect_timeout": 60.0, "echo_cancel": True}),
]


@pytest.mark.parametrize("bus, fields, summary", RECORDS)
def test_each_way_to_the_bus_fills_its_record(bus: Any, fields: Tuple[int, ...], summary: Any) -> None:
    r = bus.record()
    assert r.Size == 24
    assert (r.Transport, r.Parity, r.Keep_Echo, r.Tcp_Port, r.Connect_TimeOut) == fields
    assert bus.to_json() == summary and list(bus.to_json()) == list(summary)


@pytest.mark.parametrize(
    "make, message",
    [(lambda: SerialMaster("/dev/ttyUSB0", parity="mark"), "not a parity"),
     (lambda: TcpConverter.parse("10.0.0.7"), "has no port"),
     (lambda: TcpConverter.parse(":10001"), "has no host"),
     (lambda: TcpConverter.parse("fd00::7:10001"), "in brackets"),
     (lambda: TcpConverter.parse("10.0.0.7:65536"), "1 to 65535"),
     (lambda: TcpConverter.parse("10.0.0.7:port"), "1 to 65535")],
)
def test_what_is_no_parity_or_no_host_and_port_is_refused_here(make: Any, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        make()


# ---- what the library refuses -------------------------------------------------------------

REFUSED = [
    ("empty device", SerialMaster(""), 2400),
    ("baud below 300", SerialMaster("/dev/ttyUSB0"), 299),
    ("baud above 38400", TcpConverter("127.0.0.1", 10001), 38401),
    ("TCP port 0", TcpConverter("127.0.0.1", 0), 2400),
    ("TCP port 65536", TcpConverter("127.0.0.1", 65536), 2400),
    ("connect time-out above 60 s", TcpConverter("127.0.0.1", 10001, connect_timeout=60.001), 2400),
    ("negative connect time-out", TcpConverter("127.0.0.1", 10001, connect_timeout=-1), 2400),
    ("empty host", TcpConverter("", 10001), 2400),
]


@pytest.mark.parametrize("case, bus, baud", REFUSED, ids=[r[0] for r in REFUSED])
def test_a_record_the_library_refuses_is_a_transport_rejected_error(lib: Any, case: str, bus: Any,
                                                                   baud: int) -> None:
    with pytest.raises(errors.TransportRejectedError, match="Start_Scan_Transport returned 4: Transport is null") \
            as raised:
        lib.start_wired(bus, baud=baud)
    assert isinstance(raised.value, ValueError) and raised.value.code == 4
    assert lib.in_scan() == (False, 0)  # nothing started


# ---- scans through the simulator's bus ----------------------------------------------------

BUS = [
    {"name": "a", "primary": 0, "telegrams": [corpus_frame("GWF-MTKcoder")]},
    {"name": "b", "primary": 2, "telegrams": [corpus_frame("SEN_Pollustat")]},
    {"name": "never polled", "primary": 9, "telegrams": [corpus_frame("kamstrup_multical_601")]},
]


@pytest.mark.parametrize("options", [["--serial"], ["--tcp", "127.0.0.1:0", "--echo"]], ids=["serial", "tcp-echo"])
def test_a_primary_scan_through_a_serial_master_or_a_converter(lib: Any, stream_bus: Any,
                                                              options: List[str]) -> None:
    sim = stream_bus(scenario(BUS), "--baud", "38400", *options)
    bus = SerialMaster(sim.device) if sim.port == 0 else TcpConverter(sim.host, sim.port)
    events: List[korvex_mbus.WiredProgress] = []
    with lib.start_wired(bus, primary=True, baud=38400, last_address=2) as scan:
        assert scan.where == bus.named()
        events.extend(scan.progress(timeout=60))
        result = scan.wait()
    assert events[0].event == "begin"
    assert [(e.address, e.found) for e in events if e.event == "address"] == [(0, True), (1, False), (2, True)]
    assert [(s.primary_address, s.manufacturer, s.secondary_address) for s in result.slaves] == [
        (0, "GWF", "00182007"), (2, "SEN", "00011788")]
    assert [v.value for v in result.slaves[0].values] == [182007, 269]
    o = result.outcome
    assert (o.ended, o.restore, o.restore_attempts, o.gateway_restored) == ("stopped", "not_tried", 0, False)
    assert o.timeouts >= 1 and o.answers_taken >= 2 and o.collisions == 0
    assert result.report.message.startswith("polled addresses 0 to 2 as asked (3 of 251)")
    assert result.report.exit_status == 0 and result.report.warnings == []
    assert result.bus == bus and result.transport == bus.transport
    summary = result.to_json()
    assert list(summary)[:len(bus.to_json()) + 2] == ["command", *bus.to_json(), "scan"]
    korvex_mbus.result_raise(result)


# ---- how a scan through a master or a converter ends -------------------------------------


def outcome(ended: int, text: str = "the library's words", records: int = 0, requests: int = 20, answers: int = 5,
            collisions: int = 0) -> ScanOutcome:
    return ScanOutcome(kind=1, ended=_codes.ENDED_NAMES[ended], ended_code=ended, text=text, gateway_restored=False,
                       restore="not_tried", restore_attempts=0, result_file="written", result_file_error=None,
                       records=records, requests_sent=requests, answers_taken=answers, collisions=collisions)


E = _codes
USB, LAN = SerialMaster("/dev/ttyUSB0"), TcpConverter("10.0.0.7", 10001)
ENDINGS: List[Tuple[str, ScanOutcome, Any, Optional[Type[errors.ScanError]], str]] = [
    ("no device", outcome(E.KORVEX_ENDED_NO_DEVICE), USB, errors.BusNotReachedError, "^the library's words$"),
    ("busy", outcome(E.KORVEX_ENDED_DEVICE_BUSY), USB, errors.BusNotReachedError, "^the library's words$"),
    ("refused, no words", outcome(E.KORVEX_ENDED_DEVICE_REFUSED, text=""), USB, errors.BusNotReachedError,
     "^the serial device /dev/ttyUSB0 could not be opened \\(device_refused\\)$"),
    ("not connected, no words", outcome(E.KORVEX_ENDED_NOT_CONNECTED, text=""), LAN, errors.BusNotReachedError,
     "^no connection to the M-Bus/TCP converter at 10.0.0.7:10001$"),
    ("device lost", outcome(E.KORVEX_ENDED_CONNECTION_LOST, text="", records=3), USB, errors.ConnectionLostError,
     "^the serial device /dev/ttyUSB0 went away during the scan; the files hold the 3 slaves read until then$"),
    ("connection lost", outcome(E.KORVEX_ENDED_CONNECTION_LOST, records=1), LAN, errors.ConnectionLostError,
     "^the library's words; the files hold the 1 slave read until then$"),
    ("completed", outcome(E.KORVEX_ENDED_COMPLETED), LAN, None, ""),
    ("nothing answered", outcome(E.KORVEX_ENDED_COMPLETED, answers=0), LAN, None,
     "^nothing answered any of the 20 requests: .*taken by another program$"),
    ("all garbled", outcome(E.KORVEX_ENDED_COMPLETED, answers=20, collisions=18), USB, None,
     "^nearly every answer is garbled \\(18 of 20 .* and the parity are the bus's"),
    ("garbled, echo kept", outcome(E.KORVEX_ENDED_COMPLETED, answers=20, collisions=18),
     SerialMaster("/dev/ttyUSB0", echo_cancel=False), None, "without echo cancel the echo"),
    ("few garbled", outcome(E.KORVEX_ENDED_COMPLETED, answers=20, collisions=17), USB, None, ""),
]


@pytest.mark.parametrize("case, o, bus, cls, text", ENDINGS, ids=[e[0] for e in ENDINGS])
def test_each_way_a_scan_through_a_master_or_converter_ends(case: str, o: ScanOutcome, bus: Any,
                                                            cls: Optional[Type[errors.ScanError]], text: str) -> None:
    j = _Judgement(RunReport())
    judge_wired(j, o, bus.address, False, cls is None, "", False, 0, bus)
    if cls is None:
        assert j.error is None and j.report.exit_status == 0 and j.report.message == ""
        if text:
            [warning] = j.report.warnings
            assert re.search(text, warning), warning
        else:
            assert j.report.warnings == []
        return
    assert j.error is not None and j.error[0] is cls and issubclass(cls, errors.ScanError)
    assert re.search(text, j.error[1]) and j.report.message == j.error[1]
    assert j.report.exit_status == 1 and "gateway" not in j.report.message


@pytest.mark.parametrize("bus, reached", [
    (USB, "the serial device /dev/ttyUSB0 was open"),
    (LAN, "the connection to the M-Bus/TCP converter at 10.0.0.7:10001 was made"),
])
def test_a_stop_before_the_bus_was_reached_says_so(bus: Any, reached: str) -> None:
    j = _Judgement(RunReport())
    judge_wired(j, outcome(E.KORVEX_ENDED_STOPPED), bus.address, True, False, "stopped by the host", False, 0, bus)
    assert j.error is None and j.report.message == f"stopped by the host before {reached}"


# ---- the command line beside mbus-scan ----------------------------------------------------


@pytest.fixture
def closed_port() -> Iterator[int]:
    """A loopback TCP port that is bound but not listening: a connection to it is refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    yield s.getsockname()[1]
    s.close()


@pytest.mark.parametrize("way, ended", [("serial", "no_device"), ("tcp", "not_connected")])
def test_scan_json_through_a_bus_not_reached_is_mbus_scans(mbus_scan: str, library_path: str, tmp_path: Path,
                                                           closed_port: int, way: str, ended: str) -> None:
    where = str(tmp_path / "ttyNONE") if way == "serial" else f"127.0.0.1:{closed_port}"
    ours = run_python("-m", "korvex_mbus", "scan", f"--{way}", where, "--baud", "38400", "--json")
    theirs = subprocess.run([mbus_scan, "wired", f"--{way}", where, "--baud", "38400", "--json"],
                            capture_output=True, text=True, timeout=60)
    assert (ours.returncode, theirs.returncode) == (1, 1), ours.stderr
    a, b = json.loads(ours.stdout), json.loads(theirs.stdout)
    assert list(a) == list(b) and list(a)[:2] == ["command", "transport"] and a["transport"] == way
    # mbus-scan adds a hint of its own to the library's words.
    assert a["message"] == a["outcome"]["text"] and b.pop("message").startswith(a.pop("message"))
    a.pop("seconds"), b.pop("seconds")
    assert a == b and a["outcome"]["ended"] == ended
