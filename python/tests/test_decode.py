"""Offline decoding of wired frames and radio telegrams."""

from __future__ import annotations

import json
import subprocess
from pathlib import Path
from typing import Any, List, Optional

import pytest

from conftest import CORPUS, corpus_frame, corpus_row

import korvex_mbus
from korvex_mbus import decode as decode_module

WIRED_FRAMES = ["GWF-MTKcoder", "SEN_Pollustat", "kamstrup_multical_601", "EDC", "LGB_G350", "itron_cf_55"]


def mbus_scan_decode(program: str, *args: str) -> List[Any]:
    run = subprocess.run([program, "decode", "--json", "--all", *args], capture_output=True, text=True, timeout=60)
    out = []
    for line in run.stdout.splitlines():
        j = json.loads(line)
        j.pop("file"), j.pop("frame")
        out.append(j)
    return out


@pytest.mark.parametrize("name", WIRED_FRAMES)
def test_a_frame_decodes_as_mbus_scan_decodes_it(mbus_scan: str, name: str) -> None:
    slave = korvex_mbus.decode_frame(corpus_frame(name))
    assert slave.to_json(all_records=True) == mbus_scan_decode(mbus_scan, str(CORPUS / "wired" / f"{name}.hex"))[0]
    assert slave.variables and slave.complete is True and slave.diagnosis is None


def test_a_frame_as_bytes_with_its_values(mbus_scan: str) -> None:
    slave = korvex_mbus.decode_frame(bytes.fromhex(corpus_frame("GWF-MTKcoder").replace(" ", "")))
    assert (slave.primary_address, slave.secondary_address, slave.manufacturer, slave.medium_name) == (
        1, "00182007", "GWF", "Water")
    assert [(v.description, v.value, v.type_code) for v in slave.variables] == [
        ("Fabrication No", 182007, 23), ("Volume m3", 269, 2)]
    assert slave.status == 0


def test_several_frames_back_to_back(mbus_scan: str) -> None:
    two = corpus_frame("GWF-MTKcoder") + " " + corpus_frame("EDC")
    assert [s.manufacturer for s in korvex_mbus.decode_frames(two)] == ["GWF", "EDC"]
    with pytest.raises(korvex_mbus.DecodeError, match="2 frames"):
        korvex_mbus.decode_frame(two)


KEYED = [
    # corpus row, key given (None: none; "wrong": another one), diagnosis, encrypted
    ("iperl_WaterWater_33225544", None, "decoded", False),
    ("caltose_Caltos_80081991", "right", "decoded", False),
    ("caltose_Caltos_80081991", None, "no_key", True),
    ("caltose_Caltos_80081991", "wrong", "wrong_key", True),
    ("aventieswm_Votten_61070071", "right", "decoded", False),  # CI 0x72: the key by the transport header
    ("waterstarm_water_50496629", "right", "decoded", False),  # CI 0x8C: the library decrypts
]


@pytest.mark.parametrize("row, key, code, encrypted", KEYED)
def test_a_telegram_decodes_with_or_without_its_key(mbus_scan: str, row: str, key: Optional[str], code: str,
                                                     encrypted: bool) -> None:
    r = corpus_row(row)
    given = None if key is None else r["key"] if key == "right" else "0123456789ABCDEF0123456789ABCDEF"
    meter = korvex_mbus.decode_telegram(r["telegram"], key=given)
    assert meter.diagnosis is not None and meter.diagnosis.code == code
    assert meter.encrypted is encrypted and bool(meter.values) is not encrypted
    assert meter.index is None and meter.rssi_dbm is None
    assert meter.identification == row.rsplit("_", 1)[1]
    j = meter.to_json()
    assert j["diagnosis"] == {"code": code, "text": meter.diagnosis.text} and "index" not in j


def test_keys_never_go_on_the_decoders_command_line(mbus_scan: str, monkeypatch: pytest.MonkeyPatch) -> None:
    r = corpus_row("caltose_Caltos_80081991")
    commands: List[List[str]] = []
    real = subprocess.run

    def spy(command: List[str], **kwargs: Any) -> Any:
        commands.append(list(command))
        return real(command, **kwargs)

    monkeypatch.setattr(decode_module.subprocess, "run", spy)
    assert korvex_mbus.decode_telegram(r["telegram"], key=r["key"]).diagnosis.code == "decoded"
    assert commands and all(r["key"] not in " ".join(c) and r["key"].lower() not in " ".join(c) for c in commands)


BAD = [
    ("decode_frame", "68 1B 1B 68 08 01 72 07 20 18 00 E6 1E 35 07 4C 00 00 00 0C 78 07 20 18 00 0C 16 69 02 00 00 97 16",
     "not a valid long frame"),
    ("decode_frame", "68 1B 1B 68 zz", "'zz' is not a hex byte"),
    ("decode_frame", "", "no hex bytes"),
    ("decode_telegram", "1E 44 2D 2C 05 00 00 75", "not a radio telegram"),
]


@pytest.mark.parametrize("function, data, message", BAD)
def test_what_cannot_be_decoded_raises_decode_error(mbus_scan: str, function: str, data: str, message: str) -> None:
    with pytest.raises(korvex_mbus.DecodeError, match=message):
        getattr(korvex_mbus, function)(data)


def test_without_mbus_scan_decoding_says_where_it_looked(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    monkeypatch.setenv("KORVEX_MBUS_SCAN", str(tmp_path / "mbus-scan"))
    with pytest.raises(korvex_mbus.DecoderNotFoundError, match="KORVEX_MBUS_SCAN") as raised:
        korvex_mbus.decode_frame(corpus_frame("GWF-MTKcoder"))
    assert isinstance(raised.value, korvex_mbus.DecodeError)
    monkeypatch.delenv("KORVEX_MBUS_SCAN")
    monkeypatch.delenv("KORVEX_MBUS_LIBRARY", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.setattr(decode_module, "PACKAGE_DIR", tmp_path)
    with pytest.raises(korvex_mbus.DecoderNotFoundError) as raised:
        korvex_mbus.find_decoder()
    assert [where for where, _ in raised.value.tried] == [
        "$KORVEX_MBUS_SCAN", f"bundled copy {tmp_path / 'mbus-scan'}", "PATH"]


def test_the_decoder_is_found_beside_the_library_of_a_build_tree(mbus_scan: str, library_path: str,
                                                                 monkeypatch: pytest.MonkeyPatch) -> None:
    expected = Path(library_path).resolve().parent / "tools" / "mbus-scan" / "mbus-scan"
    if not expected.is_file():
        pytest.skip("the library is not in a build tree")
    monkeypatch.delenv("KORVEX_MBUS_SCAN")
    monkeypatch.setenv("PATH", "")
    assert Path(korvex_mbus.find_decoder()) == expected
