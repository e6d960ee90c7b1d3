"""Wired scans against the simulated gateway: a secondary search, a primary scan, the
progress callback, the diagnoses and every way a wired scan can fail."""

from __future__ import annotations

import threading
import xml.etree.ElementTree as ElementTree
from pathlib import Path
from typing import Any, List

import pytest

from conftest import corpus_frame, scenario

import korvex_mbus
from korvex_mbus import errors

# A slave whose first telegram announces a second one (DIF 0x1F), the second the whole frame.
ANNOUNCES_MORE = "68 1C 1C 68 08 01 72 07 20 18 00 E6 1E 35 07 4C 00 00 00 0C 78 07 20 18 00 0C 16 69 02 00 00 1F B5 16"

INSTALLATION = [
    {"name": "water", "primary": 1, "telegrams": [corpus_frame("GWF-MTKcoder")]},
    {"name": "heat/cooling", "primary": 4, "telegrams": [corpus_frame("SEN_Pollustat")]},
    {"name": "heat", "primary": 17, "telegrams": [corpus_frame("kamstrup_multical_601")]},
    {"name": "two telegrams", "primary": 2, "id": "22220002",
     "telegrams": [ANNOUNCES_MORE, corpus_frame("GWF-MTKcoder")]},
]


def test_a_secondary_search_finds_every_slave_with_its_variables(lib: Any, gateway: Any, tmp_path: Path) -> None:
    gw = gateway(scenario(INSTALLATION))
    caller = threading.get_ident()
    events: List[korvex_mbus.WiredProgress] = []
    threads = set()

    def progress(p: korvex_mbus.WiredProgress) -> None:
        threads.add(threading.get_ident())
        events.append(p)

    result = lib.scan_wired(gw.address, baud=9600, progress=progress, scan_file=str(tmp_path / "scan.xml"))

    assert threads == {caller}, "the callback's reports are delivered on the caller's thread"
    assert [e.event for e in events] == ["begin", "slave", "slave", "slave", "slave", "end"]
    assert all(e.kind == "secondary" and e.found for e in events if e.event == "slave")
    ids = sorted(s.secondary_address for s in result.slaves)
    assert ids == sorted(e.identification for e in events if e.event == "slave")
    assert {"00011788", "00182007", "22220002"} < set(ids) and len(set(ids)) == 4

    by_id = {s.secondary_address: s for s in result.slaves}
    water = by_id["00182007"]
    assert (water.primary_address, water.manufacturer, water.manufacturer_code, water.version) == (1, "GWF", 7910, 53)
    assert (water.medium, water.medium_name) == (7, "Water")
    assert [(v.description, v.value_text, v.value) for v in water.values] == [
        ("Fabrication No", "182007", 182007), ("Volume m3", "269", 269)]
    assert water.diagnosis is not None and water.diagnosis.code == "complete" and water.diagnosis.complete
    assert water.diagnosis.text == "read out completely (1 telegram)"
    # Read in two telegrams: the records of both.
    two = by_id["22220002"]
    assert two.diagnosis is not None and two.diagnosis.telegrams == 2 and two.diagnosis.code == "complete"
    assert all(s.variables and s.in_file for s in result.slaves)

    o = result.outcome
    assert (o.ended, o.gateway_restored, o.restore_attempts, o.result_file_written) == ("completed", True, 1, True)
    assert o.collisions > 0 and o.requests_sent > o.timeouts
    assert result.report.result == "completed" and result.report.exit_status == 0 and result.ok
    assert result.report.files == {"scan": str(tmp_path / "scan.xml")} == {"scan": result.scan_file}

    # The engine keeps the wired list: the configuration files are written from it.
    for model in (20158, 20252):
        path = lib.save_configuration(str(tmp_path / f"conf-{model}.xml"), model=model, mod_start=1)
        nodes = [n for n in ElementTree.parse(path).iter() if n.tag == "Nodo"]
        assert len(nodes) == 4


def test_a_read_out_cut_after_its_first_telegram_says_so(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(INSTALLATION[3:]))
    result = lib.scan_wired(gw.address, baud=9600, cut_after=1)
    [slave] = result.slaves
    assert slave.diagnosis is not None
    assert (slave.diagnosis.code, slave.diagnosis.telegrams, slave.diagnosis.complete) == ("cut_limit", 1, False)
    assert "1 telegram" in slave.diagnosis.text


def test_a_primary_scan_stopped_after_an_address(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario([
        {"name": "a", "primary": 0, "telegrams": [corpus_frame("GWF-MTKcoder")]},
        {"name": "b", "primary": 2, "telegrams": [corpus_frame("SEN_Pollustat")]},
        {"name": "never polled", "primary": 9, "telegrams": [corpus_frame("kamstrup_multical_601")]},
    ]))
    polled: List[korvex_mbus.WiredProgress] = []
    with lib.start_wired(gw.address, primary=True, baud=9600, last_address=2) as scan:
        assert scan.running and scan.kind == "primary"
        for event in scan.progress(timeout=60):
            polled.append(event)
        result = scan.wait()
    assert [(e.address, e.found) for e in polled if e.event == "address"] == [(0, True), (1, False), (2, True)]
    assert polled[0].event == "begin"
    assert [(s.primary_address, s.manufacturer) for s in result.slaves] == [(0, "GWF"), (2, "SEN")]
    assert result.outcome.ended == "stopped" and result.addresses_polled == 3
    assert result.report.result == "stopped" and result.report.exit_status == 0
    assert result.report.message.startswith("polled addresses 0 to 2 as asked (3 of 251)")
    korvex_mbus.result_raise(result)  # a stop asked for is no failure


def test_a_second_start_while_a_scan_runs_is_refused(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(INSTALLATION[:1]))
    with lib.start_wired(gw.address, baud=9600) as scan:
        with pytest.raises(errors.ScanRunningError, match="Start_Scan returned 3"):
            lib.start_wired(gw.address)
        with pytest.raises(errors.ScanRunningError, match="Start_Scan_Wireless returned 3"):
            lib.start_reception(gw.address, port=gw.port)
        with pytest.raises(errors.ScanRunningError, match="Start_Scan_Transport returned 3"):
            lib.start_wired(korvex_mbus.TcpConverter("127.0.0.1", 10001))
        scan.stop()
        result = scan.wait(timeout=60)
    assert result.outcome.ended in ("stopped", "completed")


FAULTS = [
    (["--never-confirm-enable"], errors.GatewayNotConfirmedError, "not_confirmed",
     "did not confirm analyzer mode"),
    (["--confirm-disable-at", "0"], errors.GatewayNotRestoredError, "completed",
     "did not confirm leaving analyzer mode after 3 attempts"),
]


@pytest.mark.parametrize("options, cls, ended, message", FAULTS, ids=["enable", "disable"])
def test_a_gateway_that_does_not_confirm_raises(lib: Any, gateway: Any, options: List[str],
                                                cls: type, ended: str, message: str) -> None:
    gw = gateway(scenario(INSTALLATION[:1]), *options)
    with pytest.raises(cls, match=message) as raised:
        lib.scan_wired(gw.address, baud=9600)
    assert isinstance(raised.value, errors.ScanError)
    result = raised.value.result
    assert isinstance(result, korvex_mbus.WiredResult) and result.outcome is raised.value.outcome
    assert result.outcome.ended == ended and result.report.result == "failed" and result.report.exit_status == 1
    if ended == "completed":
        assert [s.secondary_address for s in result.slaves] == ["00182007"]  # found all the same
        assert result.outcome.restore == "not_confirmed" and not result.outcome.gateway_restored


def test_without_check_a_failed_scan_is_told_by_its_result(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(INSTALLATION[:1]), "--never-confirm-enable")
    result = lib.scan_wired(gw.address, baud=9600, check=False)
    assert not result.ok and result.slaves == [] and result.outcome.ended == "not_confirmed"
    assert result.to_json()["result"] == "failed"


def test_a_scan_result_file_that_cannot_be_written_raises(lib: Any, gateway: Any, tmp_path: Path) -> None:
    gw = gateway(scenario(INSTALLATION[:1]))
    (tmp_path / "a-file").write_text("")
    path = tmp_path / "a-file" / "sub" / "scan.xml"
    with pytest.raises(errors.ResultFileNotWrittenError, match="did not write the scan result file") as raised:
        lib.scan_wired(gw.address, baud=9600, scan_file=str(path))
    result = raised.value.result
    assert result.outcome.result_file == "not_written" and result.outcome.result_file_error
    assert result.report.exit_status == 3
    # The exports still name the slave; its variables were in the file that was not written.
    assert [(s.secondary_address, s.in_file, s.variables) for s in result.slaves] == [("00182007", False, ())]
