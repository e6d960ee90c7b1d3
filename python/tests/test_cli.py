"""``python -m korvex_mbus`` beside mbus-scan, the example script, and the package as
installed."""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
import sys
from pathlib import Path
from typing import Any, List

import pytest

from conftest import CORPUS, REPO, corpus_frame, corpus_row, run_python, scenario

import korvex_mbus

SLAVES = [
    {"name": "water", "primary": 1, "telegrams": [corpus_frame("GWF-MTKcoder")]},
    {"name": "heat", "primary": 4, "telegrams": [corpus_frame("SEN_Pollustat")]},
]
METERS = [
    {"corpus": "iperl_WaterWater_33225544", "interval_ms": 400, "rssi": -58},
    {"corpus": "caltose_Caltos_80081991", "interval_ms": 500, "offset_ms": 100, "rssi": -60},
    {"corpus": "elf_Hetta_01885619", "interval_ms": 700, "offset_ms": 200, "rssi": -66},
]
CALTOS_KEY = corpus_row("caltose_Caltos_80081991")["key"]


def korvex(*args: str, timeout: float = 120) -> "subprocess.CompletedProcess[str]":
    return run_python("-m", "korvex_mbus", *args, timeout=timeout)


def mbus_scan_run(program: str, *args: str) -> "subprocess.CompletedProcess[str]":
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=120)


def shape(j: Any) -> Any:
    """The names of a JSON summary without its values (a list by its first element)."""
    if isinstance(j, dict):
        return {k: shape(v) for k, v in j.items()}
    if isinstance(j, list):
        return [shape(j[0])] if j else []
    return type(j).__name__ if j is not None else "null"


def test_scan_json_is_mbus_scans_wired_json(mbus_scan: str, library_path: str, gateway: Any) -> None:
    gw = gateway(scenario(SLAVES))
    ours = korvex("scan", "--gateway", gw.address, "--baud", "9600", "--json")
    assert ours.returncode == 0, ours.stderr
    theirs = mbus_scan_run(mbus_scan, "wired", "--gateway", gw.address, "--baud", "9600", "--json")
    assert theirs.returncode == 0, theirs.stderr
    a, b = json.loads(ours.stdout), json.loads(theirs.stdout)
    assert abs(a.pop("seconds") - b.pop("seconds")) < 5
    assert a == b  # every name, every value, in the same order
    assert list(a) == list(b)
    assert [s["secondary_address"] for s in a["slaves"]] == ["00011788", "00182007"]
    assert "slave 00182007 read" in ours.stderr


def test_receive_json_has_mbus_scans_wireless_names(mbus_scan: str, library_path: str, gateway: Any) -> None:
    gw = gateway(scenario(meters=METERS))
    common = ["--gateway", gw.address, "--port", str(gw.port), "--mode", "T1", "--channel", "1",
              "--key", f"80081991={CALTOS_KEY}", "--json"]
    ours = korvex("receive", *common, "--duration", "6")
    assert ours.returncode == 0, ours.stderr
    theirs = mbus_scan_run(mbus_scan, "wireless", *common, "--duration", "6")
    assert theirs.returncode == 0, theirs.stderr
    a, b = json.loads(ours.stdout), json.loads(theirs.stdout)
    assert shape(a) == shape(b)
    assert list(a) == list(b) and list(a["meters"][0]) == list(b["meters"][0])
    assert [m["identification"] for m in a["meters"]] == [m["identification"] for m in b["meters"]]
    for ours_meter, their_meter in zip(a["meters"], b["meters"]):
        for name in ("manufacturer", "medium_name", "rssi_dbm", "link_identification", "key"):
            assert ours_meter[name] == their_meter[name], name
        assert ours_meter["diagnosis"]["code"] == their_meter["diagnosis"]["code"]
        if ours_meter["diagnosis"]["code"] == "decoded":
            assert ours_meter["variables"] == their_meter["variables"]
    codes = {m["identification"]: m["diagnosis"]["code"] for m in a["meters"]}
    assert codes == {"33225544": "decoded", "80081991": "decoded", "01885619": "unsupported_layout"}


def test_decode_json_is_mbus_scans_decode_json(mbus_scan: str, tmp_path: Path) -> None:
    files = [str(CORPUS / "wired" / f"{n}.hex") for n in ("GWF-MTKcoder", "EDC", "kamstrup_multical_601")]
    ours = korvex("decode", "--json", *files)
    theirs = mbus_scan_run(mbus_scan, "decode", "--json", *files)
    assert (ours.returncode, theirs.returncode) == (0, 0), ours.stderr
    assert [json.loads(line) for line in ours.stdout.splitlines()] == [
        json.loads(line) for line in theirs.stdout.splitlines()]

    telegrams = tmp_path / "telegrams.txt"
    rows = [corpus_row(r) for r in ("caltose_Caltos_80081991", "iperl_WaterWater_33225544")]
    telegrams.write_text("# two telegrams\n" + "\n".join(r["telegram"] for r in rows) + "\n")
    keys = tmp_path / "keys.txt"
    keys.write_text(f"80081991 {CALTOS_KEY}\n")
    ours = korvex("decode", "--wireless", "--keys", str(keys), "--json", str(telegrams))
    theirs = mbus_scan_run(mbus_scan, "decode", "--wireless", "--keys", str(keys), "--json", str(telegrams))
    assert (ours.returncode, theirs.returncode) == (0, 0), ours.stderr
    assert [json.loads(x) for x in ours.stdout.splitlines()] == [json.loads(x) for x in theirs.stdout.splitlines()]
    # A bare key for every telegram of the file, as mbus-scan takes it.
    bare = korvex("decode", "--wireless", "--key", CALTOS_KEY, "--json", str(telegrams))
    assert [json.loads(x)["diagnosis"]["code"] for x in bare.stdout.splitlines()] == ["decoded", "decoded"]


EXIT_STATUSES = [
    (["receive", "-g", "127.0.0.210", "-p", "47610", "--key", "80081991=0011"], 4, "32 hexadecimal digits"),
    (["receive", "-g", "127.0.0.210", "-p", "47610", "--key", "ABC=" + "00" * 16], 4, "identification number"),
    (["receive", "-g", "127.0.0.210", "-p", "47610", "--keys", "/nonexistent/keys.txt"], 4, "keys file"),
    (["receive", "-g", "127.0.0.210", "-p", "47610", "--mode", "C1"], 2, "T1\\+C1"),
    (["decode", "--key", "00" * 16, "x.hex"], 2, "need --wireless"),
    (["scan"], 2, "--gateway"),
    (["scan", "-g", "127.0.0.210", "--serial", "/dev/ttyUSB0"], 2, "not allowed with"),
    (["scan", "-g", "127.0.0.210", "--parity", "odd"], 2, "--parity goes with --serial only"),
    (["scan", "-g", "127.0.0.210", "--no-echo-cancel"], 2, "--no-echo-cancel goes with --serial or --tcp"),
    (["scan", "--serial", "/dev/ttyUSB0", "--connect-timeout", "5"], 2, "--connect-timeout goes with --tcp only"),
    (["scan", "--tcp", "127.0.0.210"], 2, "has no port"),
    (["scan", "--tcp", "127.0.0.210:10001", "--connect-timeout", "61"], 2, "Start_Scan_Transport returned 4"),
    (["decode", "/nonexistent.hex"], 1, "cannot open"),
    (["--library", "/nonexistent/libKorvex_MBus_Scan.so.1", "scan", "-g", "127.0.0.210"], 1, "could not be loaded"),
]


@pytest.mark.parametrize("args, status, message", EXIT_STATUSES)
def test_exit_statuses_are_mbus_scans(mbus_scan: str, library_path: str, args: List[str], status: int,
                                      message: str) -> None:
    run = korvex(*args)
    assert run.returncode == status, run.stderr
    assert re.search(message, run.stderr), run.stderr


def test_the_example_script_checks_an_installation(library_path: str, gateway: Any, tmp_path: Path) -> None:
    gw = gateway(scenario(SLAVES, METERS[:2]))
    keys = tmp_path / "keys.txt"
    keys.write_text(f"# meter key\n80081991 {CALTOS_KEY}\n")
    example = REPO / "python" / "examples" / "commissioning_check.py"
    run = run_python(str(example), gw.address, "--port", str(gw.port), "--keys", str(keys), "--baud", "9600",
                     "--seconds", "30", "--meters", "2")
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Wired: 2 slave(s), completed" in run.stdout
    assert "All 2 slave(s) read out completely, all 2 meter(s) decoded." in run.stdout
    assert re.search(r"80081991  ZRI .*decoded", run.stdout)

    # One meter left without its key: the check says what to do about it.
    run = run_python(str(example), gw.address, "--port", str(gw.port), "--baud", "9600", "--seconds", "2.5")
    assert run.returncode == 1
    assert "meter 80081991: encrypted (security mode 5) and no key handed in" in run.stdout


def test_the_readme_shows_the_example_as_it_is() -> None:
    readme = (REPO / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    section = section[: section.index("\n## ", 1)] if "\n## " in section[1:] else section
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    example = (REPO / "python" / "examples" / "commissioning_check.py").read_text()
    assert example in blocks


def test_the_package_is_the_installed_one() -> None:
    if os.environ.get("KORVEX_PYTHON_INSTALLED") != "1":
        pytest.skip("run from the source tree (scripts/python-test runs it installed)")
    assert not Path(korvex_mbus.__file__).resolve().is_relative_to(REPO / "python")
    assert "site-packages" in korvex_mbus.__file__


def test_ctrl_c_stops_a_reception_and_still_gives_its_summary(library_path: str, gateway: Any) -> None:
    import korvex_mbus as package

    gw = gateway(scenario(meters=METERS[:1]))
    env = dict(os.environ)
    env["PYTHONPATH"] = str(Path(package.__file__).resolve().parent.parent)
    process = subprocess.Popen(
        [sys.executable, "-m", "korvex_mbus", "receive", "-g", gw.address, "-p", str(gw.port), "-d", "60", "--json"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    assert process.stderr is not None
    for line in process.stderr:
        if "meter 33225544" in line:
            break
    process.send_signal(signal.SIGINT)
    out, _ = process.communicate(timeout=60)
    assert process.returncode == 130
    summary = json.loads(out)
    assert summary["result"] == "stopped" and summary["exit_status"] == 130
    assert summary["outcome"]["ended"] == "stopped" and summary["outcome"]["gateway_restored"] is True
    assert [m["identification"] for m in summary["meters"]] == ["33225544"]
