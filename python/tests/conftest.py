"""What the tests need: the built library, the gateway simulator and mbus-scan, simulated
gateways started on loopback addresses of their own, and simulated wired buses on a
pseudo-terminal or a loopback TCP port (what a serial master or a TCP converter presents).

The programs are found through $KORVEX_MBUS_LIBRARY, $KORVEX_GATEWAY_SIM and
$KORVEX_MBUS_SCAN, else in the build folder $KORVEX_BUILD_DIR (default build/release). A
missing one skips the tests that need it, unless $KORVEX_PYTHON_STRICT is 1 (as
scripts/python-test sets it), where it fails them.

Every simulator gets an address of 127.0.0.210 .. 229 and the radio port 47610 .. 47629 with
the same last digits; when another run holds the address, it moves to 127.0.k.x and port
+ 100 k, as the project's other simulator tests do, so that two runs never share a socket.
"""

from __future__ import annotations

import itertools
import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional

import pytest

REPO = Path(__file__).resolve().parents[2]
CORPUS = REPO / "tests" / "corpus"
HEADER = REPO / "include" / "Korvex_MBus_Scan.h"
BUILD = Path(os.environ.get("KORVEX_BUILD_DIR", str(REPO / "build" / "release")))
STRICT = os.environ.get("KORVEX_PYTHON_STRICT") == "1"

try:  # installed (scripts/python-test), else the source tree's
    import korvex_mbus  # noqa: F401
except ImportError:
    sys.path.insert(0, str(REPO / "python"))


def _first(env: str, *candidates: Path) -> Optional[str]:
    value = os.environ.get(env)
    if value:
        return value
    for path in candidates:
        if path.is_file():
            return str(path)
    return None


LIBRARY = _first("KORVEX_MBUS_LIBRARY", BUILD / "libKorvex_MBus_Scan.so.1", BUILD / "libKorvex_MBus_Scan.so")
SIMULATOR = _first("KORVEX_GATEWAY_SIM", BUILD / "tools" / "gateway-sim" / "mbus-gateway-sim")
MBUS_SCAN = _first("KORVEX_MBUS_SCAN", BUILD / "tools" / "mbus-scan" / "mbus-scan")

# The package finds them the same way the tests do.
if LIBRARY:
    os.environ["KORVEX_MBUS_LIBRARY"] = LIBRARY
if MBUS_SCAN:
    os.environ["KORVEX_MBUS_SCAN"] = MBUS_SCAN


def _require(what: Optional[str], name: str) -> str:
    if what:
        return what
    message = f"{name} not found (set its environment variable, or KORVEX_BUILD_DIR)"
    if STRICT:
        pytest.fail(message)
    pytest.skip(message)


@pytest.fixture
def library_path() -> str:
    return _require(LIBRARY, "libKorvex_MBus_Scan (KORVEX_MBUS_LIBRARY)")


@pytest.fixture
def mbus_scan() -> str:
    return _require(MBUS_SCAN, "mbus-scan (KORVEX_MBUS_SCAN)")


@pytest.fixture
def simulator_path() -> str:
    return _require(SIMULATOR, "mbus-gateway-sim (KORVEX_GATEWAY_SIM)")


# ---- scenarios ----------------------------------------------------------------------------


def corpus_frame(name: str) -> str:
    return (CORPUS / "wired" / f"{name}.hex").read_text().strip()


def corpus_row(name: str) -> Dict[str, str]:
    """A row of the radio corpus: its telegram (hex) and key ("NOKEY" when none)."""
    for line in (CORPUS / "wireless" / "telegrams.tsv").read_text().splitlines():
        fields = line.split("\t")
        if fields[0] == name:
            return {"ci": fields[1], "mode": fields[2], "key": fields[3], "telegram": fields[4]}
    raise KeyError(name)


def scenario(slaves: Optional[List[Dict[str, Any]]] = None, meters: Optional[List[Dict[str, Any]]] = None,
             **extra: Any) -> Dict[str, Any]:
    s: Dict[str, Any] = {
        "description": "made by the Python tests",
        "baud": 9600,
        "no_slave_text_for_empty": True,
        "radio": "telit",
        "wireless_corpus": str(CORPUS / "wireless" / "telegrams.tsv"),
        "slaves": slaves or [],
        "meters": meters or [],
    }
    s.update(extra)
    return s


# ---- simulated gateways -------------------------------------------------------------------

_octets = itertools.cycle(range(210, 230))
_buses = itertools.count(1)


class _Simulator:
    log: Path
    process: Optional["subprocess.Popen[bytes]"] = None

    def stop(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def output(self) -> str:
        return self.log.read_text(errors="replace")


class Gateway(_Simulator):
    """mbus-gateway-sim running a scenario, answering at once (--fast)."""

    def __init__(self, program: str, folder: Path, layout: Dict[str, Any], options: List[str]) -> None:
        octet = next(_octets)
        self.log = folder / f"gateway-{octet}.log"
        path = folder / f"scenario-{octet}.json"
        self.process: Optional["subprocess.Popen[bytes]"] = None
        for k in range(64):
            self.address = f"127.0.{k}.{octet}"
            self.port = 47400 + octet + 100 * k
            layout = dict(layout, wireless_port=self.port)
            path.write_text(json.dumps(layout))
            with open(self.log, "wb") as log:
                process = subprocess.Popen(
                    [program, "--address", self.address, "--scenario", str(path), "--fast", *options],
                    stdout=log, stderr=subprocess.STDOUT)
            if self._ready(process):
                self.process = process
                return
        raise RuntimeError(f"no free loopback address for the simulated gateway (see {self.log})")

    def _ready(self, process: "subprocess.Popen[bytes]") -> bool:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if "gateway on " in self.log.read_text(errors="replace"):
                return True
            if process.poll() is not None:
                return False  # the address or a port is taken
            time.sleep(0.02)
        process.kill()
        process.wait()
        return False


class StreamBus(_Simulator):
    """mbus-gateway-sim serving a scenario's wired bus, answering at once (--fast): with
    "--serial" on a pseudo-terminal (``device``), with "--tcp", "127.0.0.1:0" on a loopback
    TCP port the system chooses (``host``, ``port``)."""

    def __init__(self, program: str, folder: Path, layout: Dict[str, Any], options: List[str]) -> None:
        number = next(_buses)
        self.log = folder / f"bus-{number}.log"
        path = folder / f"bus-{number}.json"
        path.write_text(json.dumps(layout))
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([program, "--scenario", str(path), "--fast", *options], stdout=log,
                                            stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while not (found := re.search(r"^(serial|tcp) bus on (\S+) at", self.output(), re.M)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"the simulated bus did not start: {self.output()}")
            time.sleep(0.02)
        self.device = found.group(2)
        host, _, port = self.device.rpartition(":")
        self.host, self.port = (host, int(port)) if found.group(1) == "tcp" else ("", 0)


@pytest.fixture
def gateway(simulator_path: str, tmp_path: Path) -> Iterator[Any]:
    """Starts simulated gateways: ``gateway(scenario(...), "--never-confirm-enable")``."""
    started: List[Gateway] = []

    def start(layout: Dict[str, Any], *options: str) -> Gateway:
        gw = Gateway(simulator_path, tmp_path, layout, list(options))
        started.append(gw)
        return gw

    yield start
    for gw in started:
        gw.stop()


@pytest.fixture
def stream_bus(simulator_path: str, tmp_path: Path) -> Iterator[Any]:
    """Starts simulated wired buses: ``stream_bus(scenario(...), "--serial")``."""
    started: List[StreamBus] = []

    def start(layout: Dict[str, Any], *options: str) -> StreamBus:
        bus = StreamBus(simulator_path, tmp_path, layout, list(options))
        started.append(bus)
        return bus

    yield start
    for bus in started:
        bus.stop()


@pytest.fixture
def lib(library_path: str) -> Iterator[Any]:
    import korvex_mbus

    with korvex_mbus.Library() as library:
        yield library


def run_python(*args: str, timeout: float = 120, **kwargs: Any) -> "subprocess.CompletedProcess[str]":
    """This Python with the package the tests import (installed, or from the source tree)."""
    import korvex_mbus

    env = dict(kwargs.pop("env", None) or os.environ)
    home = str(Path(korvex_mbus.__file__).resolve().parent.parent)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (env.get("PYTHONPATH", ""), home) if p)
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=timeout, env=env,
                          **kwargs)
