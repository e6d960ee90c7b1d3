"""korvex_mbus: the Korvex_MBus_Scan library from Python.

A pure-Python layer over the library's C interface (ctypes, no compiled extension): wired
scans (primary addresses or a secondary search) and wireless receptions through an
Ethernet gateway, wired scans through a serial M-Bus master or an M-Bus/TCP converter too
(:mod:`korvex_mbus.transports`), with the meters as they are heard, keys handed in by meter, every result
code as an exception with its meaning, the diagnostic interface as attributes, and offline
decoding of captured frames and telegrams.

    import korvex_mbus

    with korvex_mbus.Library() as lib:
        wired = lib.scan_wired("192.168.1.50")                 # secondary search
        for slave in wired.slaves:
            print(slave.secondary_address, slave.manufacturer, slave.diagnosis.text)
        radio = lib.receive("192.168.1.50", port=10001, mode="T1", channel=1, duration=60,
                            keys={"12345678": "00112233445566778899AABBCCDDEEFF"})
        for meter in radio.meters:
            print(meter.identification, meter.diagnosis.code, len(meter.values))
        direct = lib.scan_wired(korvex_mbus.SerialMaster("/dev/ttyUSB0"), baud=2400)
        remote = lib.scan_wired(korvex_mbus.TcpConverter("192.168.1.60", 10001), baud=9600)

The library is found through $KORVEX_MBUS_LIBRARY, a copy bundled in this package's folder,
or the system's library path (see :func:`find_library`).
"""

from __future__ import annotations

from . import errors
from ._native import native_library as _native_library
from ._values import medium_name, normalise_id, normalise_key
from .decode import decode_frame, decode_frames, decode_telegram, decode_telegrams, find_decoder
from .errors import (
    ArgumentRejectedError,
    BusNotReachedError,
    ConnectionLostError,
    DecodeError,
    DecoderNotFoundError,
    EngineError,
    FileNotWrittenError,
    GatewayNotConfirmedError,
    GatewayNotRestoredError,
    InternalFailureError,
    KeyRejectedError,
    KorvexError,
    LibraryNotFoundError,
    RadioSetupError,
    RecordNotFoundError,
    ResultError,
    ResultFileNotWrittenError,
    ScanError,
    ScanRunningError,
    SocketError,
    TransportRejectedError,
    UnsupportedModelError,
)
from .library import Library, Reception, WiredScan, receive, result_raise, scan_wired
from .results import (
    RADIO_MODES,
    KeyState,
    Meter,
    MeterDiagnosis,
    RunReport,
    ScanOutcome,
    Slave,
    SlaveDiagnosis,
    Variable,
    WiredProgress,
    WiredResult,
    WirelessResult,
)
from .transports import SerialMaster, TcpConverter

__version__ = "1.0.12"


def find_library(path: "str | None" = None) -> str:
    """The path of the shared library this package loads: `path`, else $KORVEX_MBUS_LIBRARY
    (a full path), else a copy bundled in the package's folder (or its lib/ folder), else
    ctypes.util.find_library and the soname on the system's library path. Raises
    LibraryNotFoundError saying where it looked and why each place did not serve."""
    return _native_library(path).path


__all__ = [
    "ArgumentRejectedError",
    "BusNotReachedError",
    "ConnectionLostError",
    "DecodeError",
    "DecoderNotFoundError",
    "EngineError",
    "FileNotWrittenError",
    "GatewayNotConfirmedError",
    "GatewayNotRestoredError",
    "InternalFailureError",
    "KeyRejectedError",
    "KeyState",
    "KorvexError",
    "Library",
    "LibraryNotFoundError",
    "Meter",
    "MeterDiagnosis",
    "RADIO_MODES",
    "RadioSetupError",
    "Reception",
    "RecordNotFoundError",
    "ResultError",
    "ResultFileNotWrittenError",
    "RunReport",
    "ScanError",
    "ScanOutcome",
    "ScanRunningError",
    "SerialMaster",
    "Slave",
    "SlaveDiagnosis",
    "SocketError",
    "TcpConverter",
    "TransportRejectedError",
    "UnsupportedModelError",
    "Variable",
    "WiredProgress",
    "WiredResult",
    "WiredScan",
    "WirelessResult",
    "decode_frame",
    "decode_frames",
    "decode_telegram",
    "decode_telegrams",
    "errors",
    "find_decoder",
    "find_library",
    "medium_name",
    "normalise_id",
    "normalise_key",
    "receive",
    "result_raise",
    "scan_wired",
]
