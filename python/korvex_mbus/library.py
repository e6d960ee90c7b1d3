"""The library's engine, its scans and its receptions, driven through the C exports the way a
configuration application drives them.

Threads: the library calls the wired callback on its worker thread and the wireless one on
its network receive thread. The callbacks here do nothing but put what they are told into a
``queue.Queue``; everything else (reading the exports, handing keys in, calling the caller's
functions) happens on the thread that iterates or waits, so that nothing of the caller's
ever runs on a library thread and nothing can raise out of a callback. The two ctypes
callback objects are made once per process and never released, so the library can never
call a function pointer that has gone.
"""

from __future__ import annotations

import atexit
import ctypes
import os
import queue
import shutil
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, replace
from typing import Any, Callable, Dict, Iterator, List, Mapping, Optional, Set, Tuple, Type, Union

from . import _codes
from . import _native
from ._native import Native, native_library, utf16z
from ._scan_file import WIRED_ROOT, WIRELESS_ROOT, Node, ScanFileError, read_scan_file
from ._values import datetime_of_days, id_text, masked_key, normalise_id, normalise_key
from .errors import (
    BusNotReachedError,
    ConnectionLostError,
    GatewayNotConfirmedError,
    GatewayNotRestoredError,
    InternalFailureError,
    RadioSetupError,
    ResultFileNotWrittenError,
    ScanError,
    SocketError,
    check,
    result_error,
)
from .results import (
    KeyState,
    Meter,
    MeterDiagnosis,
    RunReport,
    ScanOutcome,
    Slave,
    SlaveDiagnosis,
    WiredProgress,
    WiredResult,
    WirelessResult,
    radio_mode,
)
from .transports import Bus, SerialMaster, TcpConverter, Transport

#: Keys by meter identification number (as printed, or an int) -> 32 hex digits or 16 bytes.
Keys = Mapping[Any, Union[str, bytes]]

WIRED_PORT = 10000  # the library's wired start takes no other port

# Exit statuses of the summaries (mbus-scan's).
EXIT_OK = 0
EXIT_SCAN_FAILED = 1
EXIT_FILES = 3
EXIT_INTERRUPTED = 130

_POLL_SECONDS = 0.1
_END_EVENT_SECONDS = 1.0


# ---- the callbacks ------------------------------------------------------------------------


class _CallbackHub:
    """The two callbacks handed to the library, alive for the whole process. Each puts its
    arguments into the queue of the scan that runs, and nothing else."""

    def __init__(self) -> None:
        self.wired_queue: Optional["queue.Queue[Tuple[int, int, int, int]]"] = None
        self.wireless_queue: Optional["queue.Queue[int]"] = None
        self.wired = _native.TProc_Slave_List(self._on_wired)
        self.wireless = _native.TProc_Wireless(self._on_wireless)

    def _on_wired(self, event: int, address: int, found: int, kind: int) -> None:
        try:
            q = self.wired_queue
            if q is not None:
                q.put_nowait((event, address, found, kind))
        except BaseException:  # nothing may leave a callback
            pass

    def _on_wireless(self, index: int) -> None:
        try:
            q = self.wireless_queue
            if q is not None:
                q.put_nowait(index)
        except BaseException:  # nothing may leave a callback
            pass


_HUB = _CallbackHub()


# ---- the engine ---------------------------------------------------------------------------


@dataclass
class _Engine:
    users: int = 0
    owned: bool = False  # Init_Scan returned 1 for us: DeInit_Scan is ours to call


_engines: Dict[str, _Engine] = {}
_engine_lock = threading.RLock()


def _close_all_at_exit() -> None:
    # The library's threads must not call into an interpreter that is being torn down.
    with _engine_lock:
        for path, engine in _engines.items():
            if engine.owned:
                try:
                    native_library(path or None).DeInit_Scan()
                except Exception:
                    pass
                engine.owned = False
                engine.users = 0


atexit.register(_close_all_at_exit)


def _com_apartment() -> Callable[[], None]:
    """On Windows, COM initialised on this thread for the wireless configuration export;
    returns what undoes it."""
    if sys.platform != "win32":
        return lambda: None
    ole32 = getattr(ctypes, "windll").ole32
    result = ole32.CoInitializeEx(None, 2)  # COINIT_APARTMENTTHREADED
    if result >= 0:
        return lambda: ole32.CoUninitialize()
    return lambda: None


class Library:
    """The library's engine: ``Init_Scan`` on entry, ``DeInit_Scan`` on exit.

    The engine is one per process: several ``Library`` objects open at once share it, and it
    is freed when the last one closes. ``path`` is the shared library file to load; without
    it the library is found as :func:`korvex_mbus.find_library` describes.

    >>> with Library() as lib:                                   # doctest: +SKIP
    ...     result = lib.scan_wired("192.168.1.50")
    ...     direct = lib.scan_wired(SerialMaster("/dev/ttyUSB0"), baud=2400)
    """

    def __init__(self, path: Optional[str] = None) -> None:
        self.native: Native = native_library(path)
        self._key = path or ""
        self._open = False

    # -- lifecycle --

    def open(self) -> "Library":
        """Creates the engine (Init_Scan) unless another open Library has; raises EngineError
        when the library cannot create it."""
        with _engine_lock:
            if self._open:
                return self
            engine = _engines.setdefault(self._key, _Engine())
            if engine.users == 0:
                code = self.native.Init_Scan()
                if code not in (1, 2):
                    raise result_error("Init_Scan", code, "the library could not create its scan engine")
                engine.owned = code == 1
            engine.users += 1
            self._open = True
        return self

    def close(self) -> None:
        """Frees the engine (DeInit_Scan, which ends a running scan) once no other open Library
        uses it."""
        with _engine_lock:
            if not self._open:
                return
            self._open = False
            engine = _engines[self._key]
            engine.users -= 1
            if engine.users == 0 and engine.owned:
                engine.owned = False
                check("DeInit_Scan", self.native.DeInit_Scan())

    def __enter__(self) -> "Library":
        return self.open()

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @property
    def is_open(self) -> bool:
        return self._open

    # -- versions and names --

    @property
    def version_number(self) -> int:
        """Get_Version: major * 1000 + minor * 100 + patch (1012)."""
        return int(self.native.Get_Version())

    @property
    def version(self) -> str:
        """The library's version as "1.0.12"."""
        n = self.version_number
        return f"{n // 1000}.{n % 1000 // 100}.{n % 100}"

    @property
    def diagnostics_version(self) -> int:
        """Get_Diagnostics_Version: 1 for the structures of this package."""
        return int(self.native.Get_Diagnostics_Version())

    @property
    def path(self) -> str:
        """The file the library was loaded from."""
        return self.native.path

    def manufacturer_name(self, code: int) -> str:
        """Get_Name_Manufacturer: the three letters a manufacturer code packs ("???" on an
        internal failure)."""
        raw = self.native.Get_Name_Manufacturer(int(code))
        return (raw or b"").decode("latin-1")

    # -- the exports that read the lists --

    def in_scan(self) -> Tuple[bool, int]:
        """In_Scan: whether a scan runs, and the records of the list of the kind started last."""
        count = ctypes.c_int32(0)
        running = self.native.In_Scan(ctypes.byref(count)) == 1
        return running, int(count.value)

    def wired_id(self, index: int) -> Tuple[int, str]:
        """Get_ID_MBus_Wired: (primary address, secondary address as eight digits) of the
        slave at `index`; RecordNotFoundError when there is none."""
        primary, secondary = ctypes.c_int32(0), ctypes.c_int32(0)
        check(
            "Get_ID_MBus_Wired",
            self.native.Get_ID_MBus_Wired(int(index), ctypes.byref(primary), ctypes.byref(secondary)),
            f"wired slave {index}",
        )
        return int(primary.value), id_text(secondary.value)

    def wireless_id(self, index: int) -> _native.TSlaveWirelessID:
        """Get_ID_MBus_Wireless: the record of the meter at `index`; RecordNotFoundError when
        there is none."""
        record = _native.TSlaveWirelessID()
        check(
            "Get_ID_MBus_Wireless",
            self.native.Get_ID_MBus_Wireless(int(index), ctypes.byref(record)),
            f"radio meter {index}",
        )
        return record

    def wireless_count(self) -> Tuple[int, bool]:
        """Num_MBus_Wireless_Device: the meters in the list, and whether a telegram arrived
        since the last such call."""
        new_frame = ctypes.c_uint8(0)
        count = self.native.Num_MBus_Wireless_Device(ctypes.byref(new_frame))
        return int(count), new_frame.value == 1

    def insert_key(self, index: int, key: Union[str, bytes]) -> None:
        """Insert_MBus_Wireless_Key for the meter at `index`. A text is handed in as it is (the
        library judges it: KeyRejectedError when it is not 32 characters of 0-9 A-F); 16 bytes
        are handed in as their hex digits."""
        text = bytes(key).hex().upper() if isinstance(key, (bytes, bytearray)) else str(key)
        check("Insert_MBus_Wireless_Key", self.native.Insert_MBus_Wireless_Key(int(index), utf16z(text)),
              f"key for radio meter {index}")

    # -- diagnostics --

    def scan_outcome(self, kind: Union[str, int] = "wired") -> ScanOutcome:
        """Get_Scan_Outcome: how the last scan of a kind ("wired" or "wireless", or the
        KORVEX_KIND_* number, passed on unchecked) ended. Waits while a scan that has just
        ended writes its scan result file."""
        if kind == "wired":
            number = _codes.KORVEX_KIND_WIRED
        elif kind == "wireless":
            number = _codes.KORVEX_KIND_WIRELESS
        else:
            number = int(kind)
        o = _native.TScanOutcome()
        o.Size = ctypes.sizeof(o)
        check("Get_Scan_Outcome", self.native.Get_Scan_Outcome(int(number), ctypes.byref(o)), f"scan kind {kind}")
        return _outcome_of(o)

    def slave_diagnosis(self, index: int) -> SlaveDiagnosis:
        """Get_Slave_Diagnosis for the wired slave at `index`."""
        d = _native.TSlaveDiagnosis()
        d.Size = ctypes.sizeof(d)
        check("Get_Slave_Diagnosis", self.native.Get_Slave_Diagnosis(int(index), ctypes.byref(d)),
              f"wired slave {index}")
        return SlaveDiagnosis(
            code=_codes.name_of(_codes.SLAVE_CODE_NAMES, d.Code),
            text=_native.field_text(d.Text),
            number=int(d.Code),
            telegrams=int(d.Telegrams),
            refusal=_codes.REFUSAL_NAMES.get(d.Refusal),
        )

    def meter_diagnosis(self, index: int) -> MeterDiagnosis:
        """Get_Meter_Diagnosis for the radio meter at `index`."""
        d = _native.TMeterDiagnosis()
        d.Size = ctypes.sizeof(d)
        check("Get_Meter_Diagnosis", self.native.Get_Meter_Diagnosis(int(index), ctypes.byref(d)),
              f"radio meter {index}")
        return MeterDiagnosis(
            code=_codes.name_of(_codes.METER_CODE_NAMES, d.Code),
            text=_native.field_text(d.Text),
            number=int(d.Code),
            security_mode=int(d.Security_Mode),
            ci=int(d.CI),
            inner_ci=int(d.Inner_CI),
            telegrams=int(d.Telegrams),
            key_given=d.Key_Given == 1,
            records=int(d.Records),
            first_heard=datetime_of_days(d.First_Heard),
            last_heard=datetime_of_days(d.Last_Heard),
        )

    # -- files --

    def save_configuration(self, path: str, model: int = 20252, mod_start: int = 0, append: bool = False,
                           check_bcd: bool = False) -> str:
        """Save_XML_Configuration: the gateway configuration file of the wired slaves found,
        for gateway model 20158 or 20252. Returns the absolute path written."""
        full = os.path.abspath(path)
        code = self.native.Save_XML_Configuration(int(model), 0, 1 if check_bcd else 0, utf16z(full),
                                                  int(mod_start), 1 if append else 0)
        check("Save_XML_Configuration", code, full)
        return full

    def save_wireless_configuration(self, path: str, model: int = 20252, mod_start: int = 0,
                                    append: bool = False, check_bcd: bool = False) -> str:
        """Save_XML_Configuration_Wireless: the gateway configuration file of the meters heard
        (model 20252 only). On Windows COM is initialised on this thread around the call."""
        full = os.path.abspath(path)
        undo = _com_apartment()
        try:
            code = self.native.Save_XML_Configuration_Wireless(int(model), 0, 1 if check_bcd else 0, utf16z(full),
                                                               int(mod_start), 1 if append else 0)
        finally:
            undo()
        check("Save_XML_Configuration_Wireless", code, full)
        return full

    def save_wireless_list(self, path: str) -> str:
        """Save_Slaves_Wireless_XML: the meters heard so far as a scan result file. The path
        also becomes the one the running (or the next) reception writes at its end."""
        full = os.path.abspath(path) if path else ""
        check("Save_Slaves_Wireless_XML", self.native.Save_Slaves_Wireless_XML(utf16z(full)), full)
        return full

    # -- scans --

    def start_wired(self, gateway: Bus, *, primary: bool = False, baud: int = 2400, app_reset: bool = False,
                    snd_nke: bool = False, cut_after: int = 3, fixed_fcb: Optional[bool] = None,
                    remote_timeout: bool = False, scan_file: Optional[str] = None,
                    last_address: int = 250) -> "WiredScan":
        """Starts a wired scan and returns it running.

        ``gateway`` is the gateway's address (Start_Scan), or a :class:`SerialMaster` or a
        :class:`TcpConverter` to scan through (Start_Scan_Transport; see
        :mod:`korvex_mbus.transports`). ``primary`` polls the primary addresses 0 to 250,
        else the secondary addresses are searched. ``baud`` sizes the time-outs (and is the
        serial line's rate); ``app_reset``/``snd_nke`` reset each slave before reading it;
        ``cut_after`` is the most telegrams read from one slave; ``fixed_fcb`` True or False
        gives every request that frame count bit (None alternates); ``remote_timeout`` adds
        10 s to every time-out. ``scan_file`` keeps the scan result file at that path (else a
        temporary one is used and removed).
        ``last_address`` stops a primary scan once that address has been polled.

        Raises EngineError without an engine, ScanRunningError while a scan runs, and
        TransportRejectedError when the library refuses a serial master's or converter's
        settings (or the baud rate with them)."""
        scan = WiredScan(self, gateway, primary=primary, baud=baud, app_reset=app_reset, snd_nke=snd_nke,
                         cut_after=cut_after, fixed_fcb=fixed_fcb, remote_timeout=remote_timeout,
                         scan_file=scan_file, last_address=last_address)
        scan._start()
        return scan

    def scan_wired(self, gateway: Bus, *, primary: bool = False, baud: int = 2400, app_reset: bool = False,
                   snd_nke: bool = False, cut_after: int = 3, fixed_fcb: Optional[bool] = None,
                   remote_timeout: bool = False, scan_file: Optional[str] = None, last_address: int = 250,
                   progress: Optional[Callable[[WiredProgress], None]] = None,
                   check: bool = True) -> WiredResult:
        """A whole wired scan: starts it, waits for its end and returns what it found.

        The options are those of :meth:`start_wired`. ``progress`` is called (on this thread)
        with each :class:`WiredProgress` the wired callback reports. With ``check`` a scan that
        did not end as it should raises the matching :class:`ScanError` (its ``result`` holds
        what was found); without it the result tells (``result.report``, ``result.outcome``)."""
        with self.start_wired(gateway, primary=primary, baud=baud, app_reset=app_reset, snd_nke=snd_nke,
                              cut_after=cut_after, fixed_fcb=fixed_fcb, remote_timeout=remote_timeout,
                              scan_file=scan_file, last_address=last_address) as scan:
            for event in scan.progress():
                if progress is not None:
                    progress(event)
            result = scan.wait()
        if check:
            result_raise(result)
        return result

    def start_reception(self, gateway: str, *, port: int, mode: Union[int, str] = 1, channel: int = 0,
                        keys: Optional[Keys] = None, remote_timeout: bool = False,
                        scan_file: Optional[str] = None, key_spacing: float = 2.5,
                        key_retry: float = 1.0, key_attempts: int = 10) -> "Reception":
        """Starts a wireless reception (Start_Scan_Wireless) and returns it running.

        ``port`` is the UDP port of the gateway's wireless service, also the local port the
        telegrams come back to (it must be free here). ``mode`` is the radio mode selector 0
        to 4 or its name ("S1", "T1", "N1", "N2", "T1+C1"); ``channel`` is passed on unchanged.
        ``keys`` maps meter identification numbers (as printed: "12345678", or an int) to
        AES-128 keys; each key is handed in (Insert_MBus_Wireless_Key) when its meter is
        first heard, one key at a time ``key_spacing`` seconds apart, and again, ``key_retry``
        seconds after, while the library reports it has not taken it (at most
        ``key_attempts`` times)."""
        normalised: Dict[str, str] = {}
        for meter, key in (keys or {}).items():
            normalised[normalise_id(meter)] = normalise_key(key)
        reception = Reception(self, gateway, port=port, mode=radio_mode(mode), channel=channel, keys=normalised,
                              remote_timeout=remote_timeout, scan_file=scan_file, key_spacing=key_spacing,
                              key_retry=key_retry, key_attempts=key_attempts)
        reception._start()
        return reception

    def receive(self, gateway: str, *, port: int, duration: float, mode: Union[int, str] = 1, channel: int = 0,
                keys: Optional[Keys] = None, remote_timeout: bool = False, scan_file: Optional[str] = None,
                on_meter: Optional[Callable[[Meter], None]] = None,
                until: Optional[Callable[[List[Meter]], bool]] = None, setup_timeout: float = 30.0,
                check: bool = True, **key_options: Any) -> WirelessResult:
        """A whole reception: receives for ``duration`` seconds, then stops and returns every
        meter heard with its variables.

        The options are those of :meth:`start_reception`. ``on_meter`` is called (on this
        thread) with each :class:`Meter` as a telegram creates or refreshes it; ``until`` is
        asked with the meters heard so far and ends the reception early when it returns True.
        Until a first meter is heard, the duration does not end the reception before
        ``setup_timeout`` seconds, so that a radio set-up that never completes is reported as
        such (RadioSetupError) rather than as a quiet radio. ``check`` as for
        :meth:`scan_wired`."""
        with self.start_reception(gateway, port=port, mode=mode, channel=channel, keys=keys,
                                  remote_timeout=remote_timeout, scan_file=scan_file, **key_options) as reception:
            reception.run_for(duration, on_meter=on_meter, until=until, setup_timeout=setup_timeout)
            result = reception.wait()
        if check:
            result_raise(result)
        return result


# ---- outcomes -----------------------------------------------------------------------------


def _outcome_of(o: _native.TScanOutcome) -> ScanOutcome:
    answer: Optional[bytes] = None
    if o.Failed_Answer_Length >= 0:
        answer = bytes(o.Failed_Answer[: min(int(o.Failed_Answer_Length), len(o.Failed_Answer))])
    file_error: Optional[str] = None
    if o.Result_File == _codes.KORVEX_FILE_NOT_WRITTEN:
        file_error = _native.field_text(o.Result_File_Text) or "not written"
    return ScanOutcome(
        kind=int(o.Kind),
        ended=_codes.name_of(_codes.ENDED_NAMES, o.Ended),
        ended_code=int(o.Ended),
        text=_native.field_text(o.Text),
        gateway_restored=o.Gateway_Restored == _codes.KORVEX_RESTORE_CONFIRMED,
        restore=_codes.name_of(_codes.RESTORE_NAMES, o.Gateway_Restored),
        restore_attempts=int(o.Restore_Attempts),
        result_file=_codes.name_of(_codes.FILE_NAMES, o.Result_File),
        result_file_error=file_error,
        records=int(o.Records),
        requests_sent=int(o.Requests_Sent),
        answers_taken=int(o.Answers_Taken),
        timeouts=int(o.Timeouts),
        refused_checksum=int(o.Refused_Checksum),
        refused_length=int(o.Refused_Length),
        refused_sender=int(o.Refused_Sender),
        collisions=int(o.Collisions),
        telegrams_received=int(o.Telegrams_Received),
        telegrams_dropped=int(o.Telegrams_Dropped),
        failed_phase=_codes.PHASE_NAMES.get(o.Failed_Phase) if o.Ended == _codes.KORVEX_ENDED_RADIO_SETUP else None,
        failed_exchange=int(o.Failed_Exchange),
        failed_state=int(o.Failed_State),
        failed_answer=answer,
    )


def _count(n: int, word: str) -> str:
    return f"{n} {word}{'' if n == 1 else 's'}"


_PHASE_WORDS = {
    "module_query": "the module type query",
    "module_setup": "the radio module's set-up",
    "key_loading": "the loading of a meter key into the module",
}


def _radio_setup_text(o: ScanOutcome, gateway: str, meters: int) -> str:
    if o.failed_phase == "key_loading":
        text = f"the reception at {gateway} ended after {_count(meters, 'meter')} had been heard: "
    else:
        text = f"the gateway at {gateway} did not complete the wireless set-up: "
    text += _PHASE_WORDS.get(o.failed_phase or "", "an exchange with the radio module")
    text += f" failed at exchange {o.failed_exchange} (state {o.failed_state}): "
    if o.failed_answer is None:
        text += "no answer came in time"
    elif not o.failed_answer:
        text += "the answer was empty"
    else:
        text += "the answer was " + " ".join(f"{b:02X}" for b in o.failed_answer)
    return text


class _Judgement:
    """The report of a run and the exception that belongs to its main failure."""

    def __init__(self, report: RunReport) -> None:
        self.report = report
        self.error: Optional[Tuple[Type[ScanError], str]] = None

    def fail(self, cls: Type[ScanError], status: int, text: str) -> None:
        self.report.fail(status, text)
        if self.error is None:
            self.error = (cls, text)

    def warn(self, cls: Optional[Type[ScanError]], status: int, text: str) -> None:
        self.report.warn(status, text)
        if cls is not None and self.error is None and status != EXIT_OK:
            self.error = (cls, text)

    def restore(self, o: ScanOutcome, wired: bool, gateway: str, enable_failed: bool) -> None:
        if not o.gateway_not_restored:
            return
        mode = "analyzer mode" if wired else "configuration mode"
        text = (f"the gateway at {gateway} did not confirm leaving {mode} after {_count(o.restore_attempts, 'attempt')}: "
                f"it may still be in {mode} and not serve its installation; restart it, or scan again to switch "
                "it back")
        if enable_failed:
            self.warn(GatewayNotRestoredError, EXIT_SCAN_FAILED, text)
        else:
            self.fail(GatewayNotRestoredError, EXIT_SCAN_FAILED, text)

    def result_file(self, o: Optional[ScanOutcome], path: str) -> None:
        if o is None or o.result_file_written:
            return
        why = o.result_file_error if o.result_file == "not_written" else f"the library reports it as {o.result_file}"
        self.warn(ResultFileNotWrittenError, EXIT_FILES,
                  f"the library did not write the scan result file {path}: {why or 'the library gave no reason'}; "
                  "the variables are not known")


_NOT_REACHED = (_codes.KORVEX_ENDED_NO_DEVICE, _codes.KORVEX_ENDED_DEVICE_BUSY, _codes.KORVEX_ENDED_DEVICE_REFUSED,
                _codes.KORVEX_ENDED_NOT_CONNECTED)


def _bus_failure(j: _Judgement, o: ScanOutcome, bus: Transport) -> bool:
    """A serial master or a converter that was not reached, or was lost: the library's words
    say what happened and what to do (ours stand in when it gave none)."""
    serial = isinstance(bus, SerialMaster)
    if o.ended_code in _NOT_REACHED:
        lead = (f"the serial device {bus.address} could not be opened ({o.ended})" if serial
                else f"no connection to {bus.named()}")
        j.fail(BusNotReachedError, EXIT_SCAN_FAILED, o.text or lead)
        return True
    if o.ended_code == _codes.KORVEX_ENDED_CONNECTION_LOST:
        lead = (f"the serial device {bus.address} went away during the scan" if serial
                else f"{bus.named()} closed the connection during the scan")
        j.fail(ConnectionLostError, EXIT_SCAN_FAILED,
               (o.text or lead) + f"; the files hold the {_count(o.records, 'slave')} read until then")
        return True
    return False


def _line_warnings(j: _Judgement, o: ScanOutcome, bus: Transport, slaves: int) -> None:
    """A serial line or a converter that carries nothing useful, pointed out (not a failure)."""
    garbled = o.collisions + o.refused_checksum + o.refused_length
    # A few garbled answers happen on any bus (slaves answering together); nine in ten of
    # twenty or more, with no slave read, is a line that does not carry the slaves' frames.
    if slaves == 0 and o.answers_taken >= 20 and garbled * 10 >= o.answers_taken * 9:
        text = (f"nearly every answer is garbled ({garbled} of {o.answers_taken} taken for collisions or refused) and "
                "no slave was read: ")
        if not bus.echo_cancel:
            text += "without echo cancel the echo of a master that sends every byte back is taken for answers"
        else:
            text += ("check that the baud rate" + (" and the parity are" if isinstance(bus, SerialMaster) else " is")
                     + " the bus's and that the line is not disturbed")
        j.warn(None, EXIT_OK, text)
    if o.ended_code == _codes.KORVEX_ENDED_COMPLETED and o.answers_taken == 0 and o.requests_sent > 0:
        text = (f"nothing answered any of the {o.requests_sent} requests: check that the master feeds the bus and the "
                "meters are connected, and that the baud rate is the bus's")
        if isinstance(bus, TcpConverter):
            text += "; a converter that serves one client at a time may be taken by another program"
        j.warn(None, EXIT_OK, text)


def judge_wired(j: _Judgement, o: Optional[ScanOutcome], gateway: str, primary: bool, begin: bool,
                stop_reason: str, interrupted: bool, polled: int, bus: Optional[Transport] = None) -> None:
    """How a wired scan went, from the library's outcome. The cause that ended a scan early
    comes first; a gateway that did not confirm its switch back is a failure of its own
    (beside a socket that never reached the gateway it is not told at all). ``bus`` is the
    serial master or converter scanned through (None: the gateway at ``gateway``)."""
    if o is None:
        j.fail(ScanError, EXIT_SCAN_FAILED, "the library did not tell how the scan ended (Get_Scan_Outcome failed)")
        return
    by_host = bool(stop_reason) and (
        o.ended_code in (_codes.KORVEX_ENDED_STOPPED, _codes.KORVEX_ENDED_ABORTED)
        or (not begin and o.ended_code == _codes.KORVEX_ENDED_NOT_CONFIRMED)
    )
    if o.ended_code == _codes.KORVEX_ENDED_NOT_CONFIRMED and not by_host:
        j.fail(GatewayNotConfirmedError, EXIT_SCAN_FAILED,
               f"the gateway at {gateway} did not confirm analyzer mode (no answer, or not the expected one, to "
               f"Korvex_Enable_Analyzer_Mode on UDP port {WIRED_PORT}): {o.text}")
        j.restore(o, True, gateway, True)
        return
    if o.ended_code == _codes.KORVEX_ENDED_SOCKET:
        j.fail(SocketError, EXIT_SCAN_FAILED,
               f"the library could not activate its socket towards {gateway}: the address does not resolve or has "
               "no route, so nothing reached the gateway")
        return
    if bus is not None and _bus_failure(j, o, bus):
        return
    if o.ended_code == _codes.KORVEX_ENDED_FAILURE:
        j.fail(InternalFailureError, EXIT_SCAN_FAILED,
               "an internal failure of the library (out of memory) ended the scan; the files hold the slaves found "
               "until then")
    if bus is None:  # a serial master or a converter has no mode to switch back
        j.restore(o, True, gateway, False)
    else:
        _line_warnings(j, o, bus, o.records)
    if by_host:
        status = EXIT_INTERRUPTED if interrupted else EXIT_OK
        if not begin:
            reached = (f"the gateway at {gateway} confirmed analyzer mode" if bus is None
                       else f"the serial device {gateway} was open" if isinstance(bus, SerialMaster)
                       else f"the connection to {bus.named()} was made")
            j.report.stop(status, f"{stop_reason} before {reached}")
        elif primary and stop_reason.startswith("polled addresses"):
            j.report.stop(status, f"{stop_reason} ({polled} of 251); the files hold the slaves found there")
        elif primary:
            j.report.stop(status, f"{stop_reason} after {polled} of 251 addresses; the files hold the slaves "
                                  "found until then")
        else:
            j.report.stop(status, f"{stop_reason} before the search was complete; the files hold the slaves found "
                                  "until then")
    elif o.ended_code not in (_codes.KORVEX_ENDED_COMPLETED, _codes.KORVEX_ENDED_FAILURE):
        j.fail(ScanError, EXIT_SCAN_FAILED, f"the library reports the scan as {o.ended} once it had ended ({o.text})")


def judge_wireless(j: _Judgement, o: Optional[ScanOutcome], gateway: str, port: int, stop_reason: str,
                   interrupted: bool, meters: int) -> None:
    """How a reception went, from the library's outcome: a reception ends normally only when
    it is stopped. The cause comes first, as for :func:`judge_wired`."""
    if o is None:
        j.fail(ScanError, EXIT_SCAN_FAILED,
               "the library did not tell how the reception ended (Get_Scan_Outcome failed)")
        return
    if o.ended_code == _codes.KORVEX_ENDED_NOT_CONFIRMED:
        j.fail(GatewayNotConfirmedError, EXIT_SCAN_FAILED,
               f"the gateway at {gateway} did not complete the wireless set-up: it did not confirm configuration "
               f"mode (no answer, or not the expected one, to Korvex_Enable_Configuration_Mode on UDP port {port})")
        j.restore(o, False, gateway, True)
        return
    if o.ended_code == _codes.KORVEX_ENDED_SOCKET:
        j.fail(SocketError, EXIT_SCAN_FAILED,
               f"the library could not bind its socket to the local UDP port {port}: another program uses it, or "
               f"{gateway} has no route, so nothing reached the gateway")
        return
    if o.ended_code == _codes.KORVEX_ENDED_RADIO_SETUP:
        j.fail(RadioSetupError, EXIT_SCAN_FAILED, _radio_setup_text(o, gateway, meters))
    elif o.ended_code == _codes.KORVEX_ENDED_FAILURE:
        j.fail(InternalFailureError, EXIT_SCAN_FAILED,
               "an internal failure of the library (out of memory) ended the reception; the files hold the meters "
               "heard until then")
    elif o.ended_code == _codes.KORVEX_ENDED_RUNNING:
        j.fail(ScanError, EXIT_SCAN_FAILED, "the library still reports the reception as running")
    elif o.ended_code in (_codes.KORVEX_ENDED_STOPPED, _codes.KORVEX_ENDED_ABORTED):
        if interrupted:
            j.report.stop(EXIT_INTERRUPTED, "stopped with Ctrl-C; the files hold the meters heard until then")
        elif o.ended_code == _codes.KORVEX_ENDED_ABORTED and not stop_reason.startswith("aborted"):
            j.fail(ScanError, EXIT_SCAN_FAILED, f"the library aborted the reception ({o.text})")
    else:
        j.fail(ScanError, EXIT_SCAN_FAILED,
               f"the library reports the reception as {o.ended} once it had ended ({o.text})")
    j.restore(o, False, gateway, False)


def result_raise(result: Union[WiredResult, WirelessResult]) -> None:
    """Raises the ScanError that belongs to the result's main failure, if it has one."""
    error = result._error
    if error is not None:
        cls, text = error
        raise cls(text, result=result, outcome=result.outcome)


# ---- a scan's common parts ----------------------------------------------------------------


class _Run:
    def __init__(self, library: Library, gateway: str, scan_file: Optional[str], temp_name: str) -> None:
        self.library = library
        self.native = library.native
        self.gateway = gateway
        self._asked_file = scan_file is not None
        self._temp: Optional[str] = None
        if scan_file is None:
            self._temp = tempfile.mkdtemp(prefix="korvex-mbus-")
            self.scan_path = os.path.join(self._temp, temp_name)
        else:
            self.scan_path = os.path.abspath(scan_file)
        # Kept for as long as the scan may read them.
        self._gateway16 = utf16z(gateway)
        self._path16 = utf16z(self.scan_path)
        self._started = time.monotonic()
        self._ended = False
        self.report = RunReport()
        self.outcome: Optional[ScanOutcome] = None
        self.stop_reason = ""
        self.interrupted = False

    def _cleanup(self) -> None:
        if self._temp is not None:
            shutil.rmtree(self._temp, ignore_errors=True)
            self._temp = None

    def _take_outcome(self, kind: str) -> None:
        try:
            self.outcome = self.library.scan_outcome(kind)
        except Exception:
            self.outcome = None

    def _read_nodes(self, root: str) -> Optional[List[Node]]:
        if self.outcome is not None and not self.outcome.result_file_written:
            return None
        try:
            nodes = read_scan_file(self.scan_path, root)
        except ScanFileError as error:
            self.report.warn(EXIT_FILES, str(error))
            return None
        if self._asked_file:
            self.report.files["scan"] = self.scan_path
        return nodes


# ---- wired --------------------------------------------------------------------------------


class WiredScan(_Run):
    """A wired scan that runs (see :meth:`Library.start_wired`).

    Iterate :meth:`progress` for the callback's reports as they come, call :meth:`stop` or
    :meth:`abort` to end it early, and :meth:`wait` for the result. Leaving a ``with`` block
    stops a scan that still runs and waits for its end."""

    def __init__(self, library: Library, gateway: Bus, *, primary: bool, baud: int, app_reset: bool, snd_nke: bool,
                 cut_after: int, fixed_fcb: Optional[bool], remote_timeout: bool, scan_file: Optional[str],
                 last_address: int) -> None:
        self.bus: Optional[Transport] = None
        if isinstance(gateway, (SerialMaster, TcpConverter)):
            self.bus = gateway
            address = gateway.address
        elif isinstance(gateway, str):
            address = gateway
        else:
            raise TypeError(f"a wired scan goes through a gateway's address, a SerialMaster or a TcpConverter, "
                            f"not {type(gateway).__name__}")
        super().__init__(library, address, scan_file, "wired-scan.xml")
        self.primary = primary
        self.baud = baud
        self.last_address = last_address
        self._queue: "queue.Queue[Tuple[int, int, int, int]]" = queue.Queue()
        self._in = _native.TScanDataIn()
        self._in.ScanT = 1 if primary else 2
        self._in.AppReset = 1 if app_reset else 0
        self._in.SNDNKE = 1 if snd_nke else 0
        self._in.Baud = int(baud)
        self._in.Par = self.bus.parity_code if isinstance(self.bus, SerialMaster) else 0
        self._in.CutAfter = int(cut_after)
        self._in.FixCField = 0 if fixed_fcb is None else 1
        self._in.FixCFieldValue = 1 if fixed_fcb else 0
        self._in.RemoteTimeout = 1 if remote_timeout else 0
        self._in.IP_COM = ctypes.cast(self._gateway16, _native.Char16Pointer)
        self._in.Proc_Slave_List = _HUB.wired
        self._in.SaveXMLFile = ctypes.cast(self._path16, _native.Char16Pointer)
        self._transport: Optional[_native.TScanTransport] = None
        self.begin = False
        self._end_seen = False
        self.polled = 0
        self.found = 0
        self._running = False
        self._result: Optional[WiredResult] = None

    @property
    def where(self) -> str:
        """The way to the bus in a message: "the gateway at 192.168.1.50", "the serial M-Bus
        master on /dev/ttyUSB0", "the M-Bus/TCP converter at 10.0.0.7:10001"."""
        return f"the gateway at {self.gateway}" if self.bus is None else self.bus.named()

    def _start(self) -> None:
        _HUB.wired_queue = self._queue
        if self.bus is None:
            function, code = "Start_Scan", self.native.Start_Scan(self._in)
        else:
            # Kept for as long as the scan runs, as the texts are.
            self._transport = self.bus.record()
            function, code = "Start_Scan_Transport", self.native.Start_Scan_Transport(
                self._in, ctypes.byref(self._transport))
        if code != 1:
            self._cleanup()
            raise result_error(function, code, f"wired scan through {self.where}")
        self._running = True
        self._started = time.monotonic()

    @property
    def kind(self) -> str:
        return "primary" if self.primary else "secondary"

    @property
    def running(self) -> bool:
        """Whether the library still runs the scan (In_Scan)."""
        if self._running:
            self._running = self.library.in_scan()[0]
        return self._running

    def stop(self, reason: str = "stopped by the host") -> None:
        """Stop_Scan: the library finishes the address it reads, then switches the gateway back
        and writes the files."""
        if not self.stop_reason:
            self.stop_reason = reason
        self.native.Stop_Scan()

    def abort(self) -> None:
        """Abort_Scan: ends the scan at once; the slave being read is left as it is."""
        self.stop_reason = "aborted by the host"
        self.native.Abort_Scan()

    def _event(self, raw: Tuple[int, int, int, int]) -> Optional[WiredProgress]:
        event, address, found, kind = raw
        kind_name = "primary" if kind == 1 else "secondary"
        if event == 1:
            self.begin = True
            return WiredProgress("begin", address, found == 1, kind_name)
        if event == 2:
            if kind == 1:
                self.polled += 1
            if found == 1:
                self.found += 1
            progress = WiredProgress("address" if kind == 1 else "slave", address, found == 1, kind_name)
            if self.primary and kind == 1 and address >= self.last_address and not self.stop_reason:
                if address < 250:
                    self.stop(f"polled addresses 0 to {address} as asked")
            return progress
        if event == 3:
            self._end_seen = True
            return WiredProgress("end", address, found == 1, kind_name)
        return None

    def progress(self, timeout: Optional[float] = None) -> Iterator[WiredProgress]:
        """The wired callback's reports, on this thread, until the scan has ended (or
        ``timeout`` seconds have passed)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            try:
                raw = self._queue.get(timeout=_POLL_SECONDS)
            except queue.Empty:
                if not self.running:
                    # The library reports the end (event 3) just after In_Scan has turned 0: a
                    # scan that began is given a moment for it.
                    end_by = time.monotonic() + _END_EVENT_SECONDS
                    while True:
                        wait = end_by - time.monotonic() if self.begin and not self._end_seen else 0.0
                        try:
                            raw = self._queue.get(timeout=wait) if wait > 0 else self._queue.get_nowait()
                        except queue.Empty:
                            return
                        event = self._event(raw)
                        if event is not None:
                            yield event
                if deadline is not None and time.monotonic() >= deadline:
                    return
                continue
            event = self._event(raw)
            if event is not None:
                yield event
            if deadline is not None and time.monotonic() >= deadline:
                return

    def wait(self, timeout: Optional[float] = None, reraise_interrupt: bool = True) -> WiredResult:
        """Waits for the scan's end and returns its result. Ctrl-C while waiting stops the
        scan (a second one aborts it); once it has ended, KeyboardInterrupt is raised again
        unless ``reraise_interrupt`` is False (the result is in :attr:`result` either way).
        ``timeout`` raises TimeoutError when the scan still runs after so many seconds."""
        if self._result is not None:
            return self._result
        deadline = None if timeout is None else time.monotonic() + timeout
        presses = 0
        while True:
            try:
                for _ in self.progress(timeout=None if deadline is None else max(0.0, deadline - time.monotonic())):
                    pass
                if self.running:
                    raise TimeoutError(f"the wired scan through {self.where} still runs")
                break
            except KeyboardInterrupt:
                presses += 1
                self.interrupted = True
                if presses == 1:
                    self.stop("stopped with Ctrl-C")
                else:
                    self.abort()
                    self.stop_reason = "aborted with Ctrl-C"
        self._result = self._finish()
        if self.interrupted and reraise_interrupt:
            raise KeyboardInterrupt
        return self._result

    @property
    def result(self) -> Optional[WiredResult]:
        """The result once :meth:`wait` has returned."""
        return self._result

    def _finish(self) -> WiredResult:
        self.report.seconds = time.monotonic() - self._started
        self._take_outcome("wired")
        j = _Judgement(self.report)
        judge_wired(j, self.outcome, self.gateway, self.primary, self.begin, self.stop_reason, self.interrupted,
                    self.polled, self.bus)
        slaves = self._collect()
        j.result_file(self.outcome, self.scan_path)
        result = WiredResult(gateway=self.gateway, scan=self.kind, baud=self.baud, slaves=slaves,
                             outcome=self.outcome, report=self.report, addresses_polled=self.polled,
                             scan_file=self.scan_path if self._asked_file else None, bus=self.bus)
        result._error = j.error
        self._cleanup()
        return result

    def _collect(self) -> List[Slave]:
        _, count = self.library.in_scan()
        nodes = self._read_nodes(WIRED_ROOT)
        slaves: List[Slave] = []
        for i in range(count):
            try:
                primary, secondary = self.library.wired_id(i)
            except LookupError:
                break
            try:
                diagnosis: Optional[SlaveDiagnosis] = self.library.slave_diagnosis(i)
            except Exception:
                diagnosis = None
            if nodes is not None and i < len(nodes):
                node = nodes[i]
                manufacturer = node.attributes.get("Manufacturer", "")  # "KAM (11713)"
                letters, _, code = manufacturer.partition(" (")
                slave = Slave(primary_address=primary, secondary_address=secondary, manufacturer=letters,
                              manufacturer_code=_int(code.rstrip(")")), version=_int(node.attributes.get("Version")),
                              medium=_int(node.attributes.get("Type")), variables=tuple(node.variables),
                              diagnosis=diagnosis, scanned=True)
            else:
                slave = Slave(primary_address=primary, secondary_address=secondary, diagnosis=diagnosis,
                              scanned=True, in_file=False)
            slaves.append(slave)
        return slaves

    def __enter__(self) -> "WiredScan":
        return self

    def __exit__(self, *exc: Any) -> None:
        if self._result is None:
            if self.running:
                self.stop()
            self.wait(reraise_interrupt=False)


def _int(text: Optional[str]) -> int:
    try:
        return int((text or "").strip())
    except ValueError:
        return 0


# ---- wireless -----------------------------------------------------------------------------


class _MeterState:
    def __init__(self) -> None:
        self.meter: Optional[Meter] = None
        self.key = ""
        self.insertions = 0
        self.last_insertion = 0.0
        self.pending = ""  # why a key waits to be handed in
        self.settled = False  # decrypted, or proved wrong: not handed in again
        self.not_taken = False  # handed in the most times and never taken


class Reception(_Run):
    """A wireless reception that runs (see :meth:`Library.start_reception`).

    Iterating it (or :meth:`meters`) yields each :class:`Meter` as a telegram creates or
    refreshes it, on the iterating thread; keys are handed in between. :meth:`stop` ends the
    reception (a reception ends only so), :meth:`wait` returns its result. Leaving a ``with``
    block stops it and waits for its end."""

    def __init__(self, library: Library, gateway: str, *, port: int, mode: int, channel: int, keys: Dict[str, str],
                 remote_timeout: bool, scan_file: Optional[str], key_spacing: float, key_retry: float,
                 key_attempts: int, end_timeout: float = 45.0) -> None:
        super().__init__(library, gateway, scan_file, "wireless-scan.xml")
        self.port = int(port)
        self.mode = mode
        self.channel = int(channel)
        self.keys = keys
        self.key_spacing = key_spacing
        self.key_retry = key_retry
        self.key_attempts = key_attempts
        self.end_timeout = end_timeout
        self._queue: "queue.Queue[int]" = queue.Queue()
        self._in = _native.TScanWirelessDataIn()
        self._in.Port = self.port
        self._in.wMBus_Mode = int(mode)
        self._in.wMBus_Radio_Channel = self.channel
        self._in.RemoteTimeout = 1 if remote_timeout else 0
        self._in.IP_COM = ctypes.cast(self._gateway16, _native.Char16Pointer)
        self._in.Proc_Wireless = _HUB.wireless
        self._in.SaveXMLFile = ctypes.cast(self._path16, _native.Char16Pointer)
        self._states: List[_MeterState] = []
        self._last_insertion = 0.0
        self._running = False
        self._stop_time = 0.0
        self._result: Optional[WirelessResult] = None

    def _start(self) -> None:
        _HUB.wireless_queue = self._queue
        code = self.native.Start_Scan_Wireless(self._in)
        if code != 1:
            self._cleanup()
            raise result_error("Start_Scan_Wireless", code, f"reception through {self.gateway}:{self.port}")
        self._running = True
        self._started = time.monotonic()

    @property
    def running(self) -> bool:
        """Whether the library still runs the reception (In_Scan)."""
        if self._running:
            self._running = self.library.in_scan()[0]
        return self._running

    @property
    def heard(self) -> List[Meter]:
        """The meters heard so far, as last refreshed."""
        return [s.meter for s in self._states if s.meter is not None]

    def stop(self, reason: str = "stopped by the host") -> None:
        """Stop_Scan_Wireless: the library asks the gateway to leave configuration mode, then
        writes the scan result file."""
        if not self.stop_reason:
            self.stop_reason = reason
            self._stop_time = time.monotonic()
        self.native.Stop_Scan_Wireless()

    def abort(self) -> None:
        """Abort_Scan_Wireless: ends the reception without waiting for the gateway."""
        self.stop_reason = "aborted by the host"
        self._stop_time = self._stop_time or time.monotonic()
        self.native.Abort_Scan_Wireless()

    # -- meters and keys --

    def _key_for(self, meter: Meter) -> str:
        key = self.keys.get(meter.identification, "")
        if not key and meter.link_identification != meter.identification:
            key = self.keys.get(meter.link_identification, "")
        return key

    def _refresh(self, index: int) -> Optional[Meter]:
        try:
            record = self.library.wireless_id(index)
        except LookupError:
            return None
        while len(self._states) <= index:
            self._states.append(_MeterState())
        state = self._states[index]
        is_new = state.meter is None
        try:
            diagnosis: Optional[MeterDiagnosis] = self.library.meter_diagnosis(index)
        except Exception:
            diagnosis = None
        last_heard = datetime_of_days(record.DateTime)
        meter = Meter(
            index=index,
            identification=id_text(record.ALA_Address),
            manufacturer=self.library.manufacturer_name(record.ALA_Manufacturer),
            manufacturer_code=int(record.ALA_Manufacturer),
            version=int(record.ALA_Version),
            medium=int(record.ALA_DeviceType),
            message_type=int(record.Message_Type),
            link_identification=id_text(record.LLA_Address),
            link_manufacturer=self.library.manufacturer_name(record.LLA_Manufacturer),
            link_manufacturer_code=int(record.LLA_Manufacturer),
            link_version=int(record.LLA_Version),
            link_medium=int(record.LLA_DeviceType),
            rssi_dbm=int(record.RSSI),
            encrypted=record.Cripted == 1,
            diagnosis=diagnosis,
            telegrams=diagnosis.telegrams or 0 if diagnosis is not None else 0,
            first_heard=diagnosis.first_heard if diagnosis is not None else None,
            last_heard=diagnosis.last_heard if diagnosis is not None else last_heard,
            key=KeyState(bool(state.insertions), masked_key(state.key) if state.insertions else "", state.insertions),
        )
        state.meter = meter
        if is_new:
            state.key = self._key_for(meter)
            if state.key:
                state.pending = "first heard"
        return meter

    def _judge_key(self, state: _MeterState, now: float) -> None:
        meter = state.meter
        if meter is None or not state.key or state.insertions == 0 or state.settled or state.not_taken:
            return
        d = meter.diagnosis
        code = d.code if d is not None else ""
        if code == "key_pending":
            return  # taken: its verdict waits for the meter's next telegram
        if code != "no_key" or (d is not None and d.key_given):
            state.settled = True
            return
        if state.pending or now - state.last_insertion < self.key_retry:
            return
        if state.insertions < self.key_attempts:
            state.pending = "not taken yet"
        else:
            state.not_taken = True

    def _insert_waiting_key(self, now: float) -> Optional[Meter]:
        if self.stop_reason or not self._running:
            return None
        if self._last_insertion and now - self._last_insertion < self.key_spacing:
            return None
        for index, state in enumerate(self._states):
            if state.pending and state.meter is not None:
                state.pending = ""
                state.insertions += 1
                state.last_insertion = self._last_insertion = now
                code = self.native.Insert_MBus_Wireless_Key(index, utf16z(state.key))
                if code != 1:
                    state.not_taken = True
                    self.report.warn(EXIT_SCAN_FAILED,
                                     f"the library refused the key for meter {state.meter.identification} "
                                     f"(Insert_MBus_Wireless_Key returned {code}: "
                                     f"{_codes.meaning('Insert_MBus_Wireless_Key', code)})")
                # The meter's diagnosis tells at once whether the engine took it.
                return self._refresh(index)
        return None

    def _pump(self, wait: float) -> List[Meter]:
        """One pass: the meters the callback reported (and any new one), the keys."""
        indices: List[int] = []
        try:
            indices.append(self._queue.get(timeout=wait) if wait > 0 else self._queue.get_nowait())
        except queue.Empty:
            pass
        while True:
            try:
                indices.append(self._queue.get_nowait())
            except queue.Empty:
                break
        count, _ = self.library.wireless_count()
        for i in range(len(self._states), count):
            if i not in indices:
                indices.append(i)
        out: List[Meter] = []
        seen: Set[int] = set()
        for i in indices:
            if i < 0 or i in seen:
                continue
            seen.add(i)
            meter = self._refresh(i)
            if meter is not None:
                out.append(meter)
        now = time.monotonic()
        for state in self._states:
            self._judge_key(state, now)
        inserted = self._insert_waiting_key(now)
        if inserted is not None:
            out = [m for m in out if m.index != inserted.index] + [inserted]
        return out

    def meters(self, timeout: Optional[float] = None) -> Iterator[Meter]:
        """Each meter as a telegram creates or refreshes it, until the reception has ended (or
        ``timeout`` seconds have passed). Keys are handed in while this runs."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            left = _POLL_SECONDS if deadline is None else min(_POLL_SECONDS, deadline - time.monotonic())
            running = self.running
            for meter in self._pump(max(0.0, left) if running else 0.0):
                yield meter
            if not running:
                return
            if deadline is not None and time.monotonic() >= deadline:
                return

    __iter__ = meters

    def run_for(self, duration: float, on_meter: Optional[Callable[[Meter], None]] = None,
                until: Optional[Callable[[List[Meter]], bool]] = None, setup_timeout: float = 30.0) -> None:
        """Receives for ``duration`` seconds from the start, then stops (see
        :meth:`Library.receive` for ``on_meter``, ``until`` and ``setup_timeout``)."""
        while self.running:
            elapsed = time.monotonic() - self._started
            heard = self.heard
            end = duration if heard or elapsed >= setup_timeout else max(duration, setup_timeout)
            if elapsed >= end:
                break
            for meter in self.meters(timeout=min(_POLL_SECONDS * 5, end - elapsed)):
                if on_meter is not None:
                    on_meter(meter)
            if until is not None and until(self.heard):
                break
        if self.running:
            self.stop()

    def wait(self, timeout: Optional[float] = None, reraise_interrupt: bool = True) -> WirelessResult:
        """Waits for the reception's end (after :meth:`stop`, or when the library ends it) and
        returns its result with every meter's variables. A reception the library has not
        ended ``end_timeout`` seconds after the stop is given up on: the meters heard are
        saved (Save_Slaves_Wireless_XML) and the result says so. Ctrl-C while waiting gives
        up as well."""
        if self._result is not None:
            return self._result
        deadline = None if timeout is None else time.monotonic() + timeout
        given_up = ""
        while self.running:
            try:
                for _ in self.meters(timeout=0.5):
                    pass
            except KeyboardInterrupt:
                self.interrupted = True
                if not self.stop_reason:
                    self.stop("stopped with Ctrl-C")
                else:
                    given_up = "aborted with Ctrl-C before the gateway confirmed leaving configuration mode"
                    break
            if self.stop_reason and time.monotonic() - self._stop_time > self.end_timeout:
                given_up = (f"the library did not end the reception within {self.end_timeout:g} s of the stop; the "
                            "gateway may still be in configuration mode (restart it, or receive again)")
                break
            if deadline is not None and time.monotonic() >= deadline and self.running:
                raise TimeoutError(f"the reception through {self.gateway} still runs")
        self._result = self._finish(given_up)
        if self.interrupted and reraise_interrupt:
            raise KeyboardInterrupt
        return self._result

    @property
    def result(self) -> Optional[WirelessResult]:
        """The result once :meth:`wait` has returned."""
        return self._result

    def _finish(self, given_up: str) -> WirelessResult:
        self._pump(0.0)  # the telegrams of the last moments
        self.report.seconds = time.monotonic() - self._started
        self._take_outcome("wireless")
        j = _Judgement(self.report)
        nodes: Optional[List[Node]]
        if given_up:
            if self.interrupted:
                self.report.stop(EXIT_INTERRUPTED, given_up)
            else:
                j.fail(ScanError, EXIT_SCAN_FAILED, given_up)
            nodes = None
            try:
                self.library.save_wireless_list(self.scan_path)
                nodes = read_scan_file(self.scan_path, WIRELESS_ROOT)
                if self._asked_file:
                    self.report.files["scan"] = self.scan_path
            except Exception as error:
                self.report.warn(EXIT_FILES, f"the meters heard could not be saved: {error}")
        else:
            judge_wireless(j, self.outcome, self.gateway, self.port, self.stop_reason, self.interrupted,
                           len(self._states))
            nodes = self._read_nodes(WIRELESS_ROOT)
            j.result_file(self.outcome, self.scan_path)
        meters: List[Meter] = []
        for i, state in enumerate(self._states):
            meter = state.meter
            if meter is None:
                continue
            if nodes is not None and i < len(nodes) and nodes[i].attributes.get("Address") == meter.identification:
                meter = replace(meter, variables=tuple(nodes[i].variables))
            code = meter.diagnosis.code if meter.diagnosis is not None else ""
            if state.key and code == "wrong_key":
                assert meter.diagnosis is not None
                self.report.warn(EXIT_OK, f"the key given for meter {meter.identification} is wrong: "
                                          f"{meter.diagnosis.text}")
            elif state.not_taken and state.insertions and not (meter.diagnosis and meter.diagnosis.key_given):
                self.report.warn(EXIT_OK, f"the library did not take the key for meter {meter.identification} "
                                          f"(handed in {_count(state.insertions, 'time')})")
            meters.append(meter)
        for meter_id in self.keys:
            if not any(meter_id in (m.identification, m.link_identification) for m in meters):
                self.report.warn(EXIT_OK, f"no telegram of meter {meter_id} was heard, so its key was not used")
        result = WirelessResult(gateway=self.gateway, port=self.port, mode=self.mode, channel=self.channel,
                                meters=meters, outcome=self.outcome, report=self.report,
                                scan_file=self.scan_path if self._asked_file else None)
        result._error = j.error
        self._cleanup()
        return result

    def __enter__(self) -> "Reception":
        return self

    def __exit__(self, *exc: Any) -> None:
        if self._result is None:
            if self.running:
                self.stop()
            self.wait(reraise_interrupt=False)


# ---- without a Library of one's own ------------------------------------------------------


def scan_wired(gateway: Bus, **options: Any) -> WiredResult:
    """:meth:`Library.scan_wired` with an engine of its own for the call (``library_path``
    names the library file)."""
    with Library(options.pop("library_path", None)) as lib:
        return lib.scan_wired(gateway, **options)


def receive(gateway: str, **options: Any) -> WirelessResult:
    """:meth:`Library.receive` with an engine of its own for the call (``library_path`` names
    the library file)."""
    with Library(options.pop("library_path", None)) as lib:
        return lib.receive(gateway, **options)
