"""Wireless receptions against the simulated gateway: meters as they are heard, keys handed
in by identification number, the meters' diagnoses, and every way a reception can fail."""

from __future__ import annotations

import socket
import threading
import time
from typing import Any, Dict, List, Tuple

import pytest

from conftest import corpus_row, scenario

import korvex_mbus
from korvex_mbus import errors

CALTOS = corpus_row("caltose_Caltos_80081991")  # CI 0x7A, mode 5: the module decrypts it
WATERSTAR = corpus_row("waterstarm_water_50496629")  # CI 0x8C/0x7A, mode 5: the library decrypts it

METERS = [
    {"corpus": "iperl_WaterWater_33225544", "interval_ms": 400, "rssi": -58},
    {"corpus": "caltose_Caltos_80081991", "interval_ms": 500, "offset_ms": 100, "rssi": -60},
    {"corpus": "waterstarm_water_50496629", "interval_ms": 600, "offset_ms": 200, "rssi": -61},
]


def test_meters_as_they_are_heard_with_their_keys(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(meters=METERS))
    keys = {"80081991": CALTOS["key"], 50496629: bytes.fromhex(WATERSTAR["key"])}
    caller = threading.get_ident()
    threads = set()
    seen: List[Tuple[str, str]] = []
    start = time.monotonic()
    with lib.start_reception(gw.address, port=gw.port, mode="T1", channel=1, keys=keys, key_spacing=0.5) as rx:
        for meter in rx:
            threads.add(threading.get_ident())
            seen.append((meter.identification, meter.diagnosis.code))
            assert meter.variables == ()  # they come with the result
            last = dict(seen)
            if len(last) == 3 and all(code == "decoded" for code in last.values()):
                break
            assert time.monotonic() - start < 60, seen
    result = rx.result
    assert [m.identification for m in rx.heard] == ["33225544", "80081991", "50496629"]
    assert threads == {caller}, "meters are delivered on the iterating thread"

    def codes(meter_id: str) -> List[str]:
        out: List[str] = []
        for m, code in seen:
            if m == meter_id and (not out or out[-1] != code):
                out.append(code)
        return out

    assert codes("33225544") == ["decoded"]
    for meter_id in ("80081991", "50496629"):
        assert codes(meter_id)[-2:] == ["key_pending", "decoded"], seen

    assert [m.identification for m in result.meters] == ["33225544", "80081991", "50496629"]
    plain, caltos, waterstar = result.meters
    assert [m.rssi_dbm for m in result.meters] == [-58, -60, -61]
    assert (plain.key.given, caltos.key.given, caltos.key.insertions) == (False, True, 1)
    assert caltos.key.masked == CALTOS["key"][:4] + "\u2026 (16 bytes)"
    assert all(not m.encrypted and m.diagnosis.decoded and m.values for m in result.meters)
    assert caltos.diagnosis.key_given and caltos.diagnosis.security_mode == 5 and caltos.diagnosis.ci == 0x7A
    assert waterstar.diagnosis.ci == 0x8C and waterstar.diagnosis.inner_ci == 0x7A
    assert (caltos.manufacturer, caltos.medium_name) == ("ZRI", "Heat Cost Allocator.")
    assert "Units for H.C.A." in [v.description for v in caltos.values]
    assert plain.telegrams >= 2 and plain.first_heard is not None and plain.last_heard >= plain.first_heard
    assert result.outcome.ended == "stopped" and result.outcome.gateway_restored
    assert result.outcome.telegrams_received >= 5
    assert result.report.result == "completed" and result.report.warnings == []
    assert result.meter(80081991) is caltos


def test_wrong_missing_and_unused_keys_are_reported(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(meters=[
        {"corpus": "fhkvdataiv_room_03065716_wrongkey", "interval_ms": 400},
        {"corpus": "aventieswm_Votten_61070071", "interval_ms": 400, "offset_ms": 150},
    ]))
    wrong = corpus_row("fhkvdataiv_room_03065716_wrongkey")["key"]
    keys = {"3065716": wrong, "99999999": "00" * 16}
    heard: Dict[str, str] = {}

    def on_meter(m: korvex_mbus.Meter) -> None:
        heard[m.identification] = m.diagnosis.code

    result = lib.receive(gw.address, port=gw.port, mode=1, channel=1, duration=30, keys=keys, on_meter=on_meter,
                         until=lambda ms: heard.get("03065716") == "wrong_key" and len(ms) == 2)
    by_id = {m.identification: m for m in result.meters}
    assert by_id["03065716"].diagnosis.code == "wrong_key" and by_id["03065716"].encrypted
    assert by_id["61070071"].diagnosis.code == "no_key" and not by_id["61070071"].key.given
    assert "hand in the meter's key" in by_id["61070071"].diagnosis.text
    assert any("the key given for meter 03065716 is wrong" in w for w in result.report.warnings)
    assert any("no telegram of meter 99999999 was heard" in w for w in result.report.warnings)
    assert result.report.exit_status == 0


def test_a_local_port_that_is_taken_raises_socket_error(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(meters=METERS[:1]))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
        taken.bind(("127.0.0.1", gw.port))
        with pytest.raises(errors.SocketError, match=f"local UDP port {gw.port}") as raised:
            lib.receive(gw.address, port=gw.port, duration=5, mode="T1", channel=1)
    assert raised.value.outcome.ended == "socket_failed" and raised.value.result.meters == []


def test_a_radio_set_up_that_fails_raises_with_the_exchange(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(meters=METERS[:1]), "--module-fault-at", "3", "--module-fault", "error")
    with pytest.raises(errors.RadioSetupError, match="did not complete the wireless set-up") as raised:
        lib.receive(gw.address, port=gw.port, duration=1, mode="T1", channel=1)
    o = raised.value.outcome
    assert (o.ended, o.failed_phase, o.failed_answer) == ("radio_setup_failed", "module_setup", b"ERROR\r")
    assert o.failed_exchange > 0 and "failed at exchange" in str(raised.value)
    assert raised.value.result.to_json()["outcome"]["failed_answer"] == "45 52 52 4F 52 0D"


def test_a_gateway_without_configuration_mode_raises(lib: Any, gateway: Any) -> None:
    gw = gateway(scenario(meters=METERS[:1]), "--never-confirm-enable")
    with pytest.raises(errors.GatewayNotConfirmedError, match="did not confirm configuration mode") as raised:
        lib.receive(gw.address, port=gw.port, duration=1, mode="T1", channel=1)
    assert raised.value.outcome.ended == "not_confirmed"


@pytest.mark.parametrize("keys, problem", [({"12A": "00" * 16}, "identification"), ({"1": "00" * 15}, "32 hex")])
def test_unusable_keys_are_refused_before_the_reception(lib: Any, keys: Dict[str, str], problem: str) -> None:
    with pytest.raises(ValueError, match=problem):
        lib.start_reception("127.0.0.210", port=47610, keys=keys)
    assert lib.in_scan()[0] is False
