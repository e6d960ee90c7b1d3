"""The exceptions of korvex_mbus.

Everything raised on purpose derives from :class:`KorvexError`::

    KorvexError
    +-- LibraryNotFoundError        the shared library could not be loaded (also an OSError)
    +-- ResultError                 an export returned a code other than its success
    |   +-- EngineError             no engine, it could not be created, or an internal failure
    |   +-- ScanRunningError        a scan runs already, or the engine refused the start
    |   +-- RecordNotFoundError     no slave or meter at that index (also a LookupError)
    |   +-- KeyRejectedError        the library refused a key's text (also a ValueError)
    |   +-- UnsupportedModelError   a gateway model code the library does not write (also a ValueError)
    |   +-- FileNotWrittenError     a configuration or list file was not written (also an OSError)
    |   +-- ArgumentRejectedError   a diagnostic call's argument was refused
    |   +-- TransportRejectedError  a serial master's or TCP converter's settings were refused (also a ValueError)
    +-- ScanError                   a scan ran but did not end as it should; .result holds what it found
    |   +-- GatewayNotConfirmedError   no analyzer or configuration mode confirmed
    |   +-- RadioSetupError            an exchange of the radio set-up or of a key loading failed
    |   +-- SocketError                the socket could not be bound or activated
    |   +-- InternalFailureError       an internal failure (out of memory) ended the scan
    |   +-- GatewayNotRestoredError    the gateway did not confirm its switch back to normal service
    |   +-- ResultFileNotWrittenError  the scan result file asked for was not written
    |   +-- BusNotReachedError         the serial device could not be opened, or the TCP converter not reached
    |   +-- ConnectionLostError        the serial device or the converter's connection was lost during the scan
    +-- DecodeError                 a frame or telegram could not be decoded offline
        +-- DecoderNotFoundError    no mbus-scan program to decode with

A :class:`ResultError` carries the export's name (``function``), the code (``code``) and the
header's meaning of that code (``meaning``); its message says all three.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, Optional, Sequence, Tuple, Type

from . import _codes

if TYPE_CHECKING:  # pragma: no cover
    from .results import ScanOutcome


class KorvexError(Exception):
    """The base of every exception this package raises on purpose."""


class LibraryNotFoundError(KorvexError, OSError):
    """The shared library could not be found or loaded.

    ``tried`` lists every place that was looked at, each with why it did not serve.
    """

    def __init__(self, tried: Sequence[Tuple[str, str]]) -> None:
        self.tried = list(tried)
        lines = "\n".join(f"  {where}: {why}" for where, why in self.tried)
        super().__init__(
            "the Korvex_MBus_Scan library could not be loaded; looked at:\n"
            + lines
            + "\nSet KORVEX_MBUS_LIBRARY to the full path of the library file "
            "(libKorvex_MBus_Scan.so.1, or Korvex_MBus_Scan.dll for a 32-bit Python on Windows)."
        )


class ResultError(KorvexError):
    """An export returned a result code other than the one of success."""

    def __init__(self, function: str, code: int, context: str = "") -> None:
        self.function = function
        self.code = code
        self.meaning = _codes.meaning(function, code)
        text = f"{function} returned {code}: {self.meaning}"
        super().__init__(f"{context}: {text}" if context else text)


class EngineError(ResultError):
    """The library has no engine (before Init_Scan, after DeInit_Scan), could not create one,
    or failed internally."""


class ScanRunningError(ResultError):
    """A wired or wireless scan runs already, or the engine refused the start."""


class RecordNotFoundError(ResultError, LookupError):
    """No wired slave or radio meter at the index asked for."""


class KeyRejectedError(ResultError, ValueError):
    """The library refused the text of a key: not 32 characters, or not 0-9 A-F."""


class UnsupportedModelError(ResultError, ValueError):
    """The gateway model code is not one the library writes a configuration file for."""


class FileNotWrittenError(ResultError, OSError):
    """A configuration file or the wireless list file was not written."""


class ArgumentRejectedError(ResultError):
    """A diagnostic export refused its argument (structure size, or scan kind)."""


class TransportRejectedError(ResultError, ValueError):
    """Start_Scan_Transport refused the way to the bus: a baud rate outside 300 to 38400, a
    TCP port outside 1 to 65535, a connect time-out above 60 s, or no device or host."""


class ScanError(KorvexError):
    """A scan ran but did not end as it should.

    ``result`` is the :class:`~korvex_mbus.WiredResult` or :class:`~korvex_mbus.WirelessResult`
    with whatever the scan found until it ended, and ``outcome`` the library's account of
    how it ended (None when the library could not be asked).
    """

    def __init__(self, message: str, result: Any = None, outcome: Optional["ScanOutcome"] = None) -> None:
        super().__init__(message)
        self.result = result
        self.outcome = outcome


class GatewayNotConfirmedError(ScanError):
    """The gateway did not confirm its analyzer mode (wired) or configuration mode (wireless)."""


class RadioSetupError(ScanError):
    """An exchange of the radio module's set-up or of a key loading failed."""


class SocketError(ScanError):
    """The socket could not be bound (for a reception: the local port is taken) or activated."""


class InternalFailureError(ScanError):
    """An internal failure of the library (out of memory) ended the scan."""


class GatewayNotRestoredError(ScanError):
    """The gateway did not confirm its switch back to normal service at the end of the scan:
    it may still be in analyzer or configuration mode and not serve its installation until
    it is restarted or scanned again."""


class ResultFileNotWrittenError(ScanError):
    """The scan result file that was asked for was not written (the outcome says why)."""


class BusNotReachedError(ScanError):
    """A scan through a serial master or a TCP converter never reached the bus: the device
    does not exist (outcome ``no_device``), another program holds it (``device_busy``), it
    cannot be opened or set up (``device_refused``), or the converter did not take the
    connection (``not_connected``). The message is the library's, with what to do."""


class ConnectionLostError(ScanError):
    """The serial device went away, or the converter closed the connection, during the scan
    (outcome ``connection_lost``); ``result`` holds the slaves read until then."""


class DecodeError(KorvexError):
    """A frame or telegram could not be decoded offline."""


class DecoderNotFoundError(DecodeError):
    """No mbus-scan program was found to decode with; ``tried`` says where it was looked for."""

    def __init__(self, tried: Sequence[Tuple[str, str]]) -> None:
        self.tried = list(tried)
        lines = "\n".join(f"  {where}: {why}" for where, why in self.tried)
        super().__init__(
            "offline decoding needs the mbus-scan program, which was not found; looked at:\n"
            + lines
            + "\nSet KORVEX_MBUS_SCAN to its full path, or put it on PATH."
        )


# Which exception each (export, code) pair raises; a code not listed raises ResultError.
_RESULT_CLASSES: Dict[Tuple[str, int], Type[ResultError]] = {
    ("Init_Scan", 0): EngineError,
    ("DeInit_Scan", 0): EngineError,
    ("Start_Scan", 2): EngineError,
    ("Start_Scan", 3): ScanRunningError,
    ("Start_Scan_Wireless", 2): EngineError,
    ("Start_Scan_Wireless", 3): ScanRunningError,
    ("Get_ID_MBus_Wired", 0): RecordNotFoundError,
    ("Get_ID_MBus_Wireless", 2): RecordNotFoundError,
    ("Insert_MBus_Wireless_Key", 2): KeyRejectedError,
    ("Insert_MBus_Wireless_Key", 3): KeyRejectedError,
    ("Insert_MBus_Wireless_Key", 4): EngineError,
    ("Save_XML_Configuration", 2): UnsupportedModelError,
    ("Save_XML_Configuration", 3): FileNotWrittenError,
    ("Save_XML_Configuration", 4): FileNotWrittenError,
    ("Save_XML_Configuration_Wireless", 2): UnsupportedModelError,
    ("Save_XML_Configuration_Wireless", 3): FileNotWrittenError,
    ("Save_XML_Configuration_Wireless", 4): FileNotWrittenError,
    ("Save_Slaves_Wireless_XML", 2): EngineError,
    ("Save_Slaves_Wireless_XML", 3): FileNotWrittenError,
    ("Get_Scan_Outcome", 2): EngineError,
    ("Get_Scan_Outcome", 3): ArgumentRejectedError,
    ("Get_Slave_Diagnosis", 2): RecordNotFoundError,
    ("Get_Slave_Diagnosis", 3): ArgumentRejectedError,
    ("Get_Meter_Diagnosis", 2): RecordNotFoundError,
    ("Get_Meter_Diagnosis", 3): ArgumentRejectedError,
    ("Start_Scan_Transport", 2): EngineError,
    ("Start_Scan_Transport", 3): ScanRunningError,
    ("Start_Scan_Transport", 4): TransportRejectedError,
}


def result_error(function: str, code: int, context: str = "") -> ResultError:
    """The exception for `code` returned by `function` (not raised, returned)."""
    cls = _RESULT_CLASSES.get((function, code), ResultError)
    return cls(function, code, context)


def check(function: str, code: int, context: str = "", success: int = 1) -> int:
    """Returns `code` when it is `success`, else raises the exception that belongs to it."""
    if code != success:
        raise result_error(function, code, context)
    return code
