"""What scans and offline decoding give back: slaves, meters, their variables and diagnoses,
and how a scan ended.

Every object has ``to_json()``, which gives the object of mbus-scan's JSON schema for the
same thing (the same names, types and order), so that a script's output and mbus-scan's can
be read by the same tools (``mbus-scan report`` among them).
"""

from __future__ import annotations

import datetime as _dt
import math
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Tuple, Union

from . import _codes
from ._values import date_time_of_value, iso_local, medium_name, number_of_value
from .transports import Transport, gateway_json

Json = Dict[str, Any]

#: The radio mode selectors of TScanWirelessDataIn.wMBus_Mode and the module settings they give.
RADIO_MODES: Dict[int, str] = {0: "S1", 1: "T1", 2: "N1", 3: "N2", 4: "T1+C1"}


def radio_mode(mode: Union[int, str]) -> int:
    """The selector of a radio mode given as 0..4 or by name ("T1", "t1+c1", "T1+C" too)."""
    if isinstance(mode, bool):
        raise ValueError(f"{mode!r} is not a radio mode")
    if isinstance(mode, int):
        if mode in RADIO_MODES:
            return mode
        raise ValueError(f"{mode} is not a radio mode selector (0 to 4)")
    upper = str(mode).strip().upper()
    for selector, name in RADIO_MODES.items():
        if upper in (name, str(selector)):
            return selector
    if upper == "T1+C":
        return 4
    if upper in ("C1", "C"):
        raise ValueError("C1 alone is not a setting of the module: T1+C1 (4) receives C1 and T1 meters together")
    raise ValueError(f"{mode!r} is not a radio mode: S1, T1, N1, N2, T1+C1, or the selector 0 to 4")


@dataclass(frozen=True)
class Variable:
    """One record of a slave or a meter, with the library's texts.

    ``value_text`` is the library's exact value text and the reference; ``value`` is the
    number it shows (else None) and ``date_time`` the ISO 8601 form of a date, a date and
    time or a time of day (else None). ``vif_text``, ``type_code``, ``vife_code``, ``error``
    and ``real`` are known only for records decoded offline."""

    number: int
    description: str
    value_text: str
    subunit: int = 0
    storage_number: int = 0
    tariff: int = 0
    function_field: str = ""
    data_field: str = ""
    dif: str = ""
    dife: str = ""
    vif: str = ""
    vife: str = ""
    data: str = ""
    ust: str = ""
    vif_text: Optional[str] = None
    type_code: Optional[int] = None
    vife_code: Optional[int] = None
    error: Optional[str] = None
    real: Optional[bool] = None

    @property
    def value(self) -> Optional[Union[int, float]]:
        """The number the value text shows, or None."""
        return number_of_value(self.value_text)

    @property
    def date_time(self) -> Optional[str]:
        """The value as an ISO 8601 date, date and time or time of day, or None."""
        return date_time_of_value(self.value_text)

    @property
    def filler(self) -> bool:
        """DIF 0x2F: an idle filler byte the library keeps a place for."""
        return self.dif == "$2F"

    def to_json(self) -> Json:
        j: Json = {
            "number": self.number,
            "description": self.description,
            "value_text": self.value_text,
            "value": self.value,
            "date_time": self.date_time,
            "subunit": self.subunit,
            "storage_number": self.storage_number,
            "tariff": self.tariff,
            "function_field": self.function_field,
            "data_field": self.data_field,
            "dif": self.dif,
            "dife": self.dife,
            "vif": self.vif,
            "vife": self.vife,
            "data": self.data,
        }
        if self.type_code is not None:
            j["vif_text"] = self.vif_text or ""
            j["type_code"] = self.type_code
            j["vife_code"] = self.vife_code or 0
            j["error"] = self.error or ""
        if self.real is not None:
            j["real"] = self.real
        return j

    @classmethod
    def from_json(cls, j: Json) -> "Variable":
        return cls(
            number=int(j["number"]),
            description=j.get("description", ""),
            value_text=j.get("value_text", ""),
            subunit=int(j.get("subunit", 0)),
            storage_number=int(j.get("storage_number", 0)),
            tariff=int(j.get("tariff", 0)),
            function_field=j.get("function_field", ""),
            data_field=j.get("data_field", ""),
            dif=j.get("dif", ""),
            dife=j.get("dife", ""),
            vif=j.get("vif", ""),
            vife=j.get("vife", ""),
            data=j.get("data", ""),
            ust=f"(U{j.get('subunit', 0)}S{j.get('storage_number', 0)}T{j.get('tariff', 0)})",
            vif_text=j.get("vif_text"),
            type_code=j.get("type_code"),
            vife_code=j.get("vife_code"),
            error=j.get("error"),
            real=j.get("real"),
        )


def _variables_json(variables: Tuple[Variable, ...], all_records: bool) -> List[Json]:
    return [v.to_json() for v in variables if all_records or not v.filler]


@dataclass(frozen=True)
class SlaveDiagnosis:
    """Why a wired slave's read-out is complete or cut (Get_Slave_Diagnosis).

    ``code`` is "complete", "cut_timeout", "cut_limit", "cut_refused" or "cut_ended" and
    ``number`` its KORVEX_SLAVE_* value; ``text`` is the library's own sentence."""

    code: str
    text: str
    number: int = 0
    telegrams: int = 0
    refusal: Optional[str] = None  # "checksum" or "framing" with cut_refused

    @property
    def complete(self) -> bool:
        return self.number == _codes.KORVEX_SLAVE_COMPLETE

    def to_json(self) -> Json:
        return {"code": self.code, "text": self.text}


@dataclass(frozen=True)
class MeterDiagnosis:
    """Why a radio meter is or is not decoded (Get_Meter_Diagnosis, or the decoder's verdict
    offline).

    ``code`` is "decoded", "no_key", "key_pending", "wrong_key", "unsupported_security",
    "unsupported_layout" or "incomplete"; ``text`` is the library's sentence with what to do.
    The numbers are known for meters of a reception only (None offline)."""

    code: str
    text: str
    number: Optional[int] = None
    security_mode: Optional[int] = None
    ci: Optional[int] = None
    inner_ci: Optional[int] = None
    telegrams: Optional[int] = None
    key_given: Optional[bool] = None
    records: Optional[int] = None
    first_heard: Optional[_dt.datetime] = None
    last_heard: Optional[_dt.datetime] = None

    @property
    def decoded(self) -> bool:
        return self.code == "decoded"

    def to_json(self) -> Json:
        return {"code": self.code, "text": self.text}


@dataclass(frozen=True)
class Slave:
    """A wired slave: found by a scan (``diagnosis`` set), or a frame decoded offline
    (``status`` and ``complete`` set, ``source`` the file and frame number it came from)."""

    primary_address: int
    secondary_address: str
    manufacturer: str = ""
    manufacturer_code: int = 0
    version: int = 0
    medium: int = 0
    variables: Tuple[Variable, ...] = ()
    diagnosis: Optional[SlaveDiagnosis] = None
    scanned: bool = False
    in_file: bool = True
    status: Optional[int] = None
    complete: Optional[bool] = None
    source: Optional[Tuple[str, int]] = None

    @property
    def medium_name(self) -> str:
        return medium_name(self.medium)

    @property
    def values(self) -> Tuple[Variable, ...]:
        """The variables without the 0x2F filler records."""
        return tuple(v for v in self.variables if not v.filler)

    def to_json(self, all_records: bool = False) -> Json:
        j: Json = {}
        if self.source is not None:
            j["file"], j["frame"] = self.source
        j.update(
            {
                "primary_address": self.primary_address,
                "secondary_address": self.secondary_address,
                "manufacturer": self.manufacturer,
                "manufacturer_code": self.manufacturer_code,
                "version": self.version,
                "medium": self.medium,
                "medium_name": self.medium_name,
            }
        )
        if self.status is not None:
            j["status"] = self.status
        if self.complete is not None:
            j["complete"] = self.complete
        if self.scanned:
            j["diagnosis"] = None if self.diagnosis is None else self.diagnosis.to_json()
        j["variables"] = _variables_json(self.variables, all_records)
        return j

    @classmethod
    def from_decoder_json(cls, j: Json) -> "Slave":
        return cls(
            primary_address=int(j["primary_address"]),
            secondary_address=j["secondary_address"],
            manufacturer=j.get("manufacturer", ""),
            manufacturer_code=int(j.get("manufacturer_code", 0)),
            version=int(j.get("version", 0)),
            medium=int(j.get("medium", 0)),
            variables=tuple(Variable.from_json(v) for v in j.get("variables", [])),
            status=j.get("status"),
            complete=j.get("complete"),
            source=(j["file"], int(j["frame"])) if "file" in j else None,
        )


@dataclass(frozen=True)
class KeyState:
    """Whether the host handed a key in for a meter, and how often (never the key itself)."""

    given: bool = False
    masked: str = ""
    insertions: int = 0

    def to_json(self) -> Json:
        j: Json = {"given": self.given}
        if self.given:
            j["masked"] = self.masked
            j["insertions"] = self.insertions
        return j


@dataclass(frozen=True)
class Meter:
    """A radio meter: heard during a reception (``index`` set), or a telegram decoded
    offline (``index`` None, no signal strength).

    ``identification`` and ``manufacturer`` are of the application layer (the meter); the
    ``link_*`` fields name the device that sent the telegram (the meter itself, a repeater or
    a radio converter). ``variables`` are filled once the reception has ended (they come from
    the scan result file); a meter yielded while the reception runs has none yet."""

    identification: str
    manufacturer: str = ""
    manufacturer_code: int = 0
    version: int = 0
    medium: int = 0
    message_type: int = 0
    link_identification: str = ""
    link_manufacturer: str = ""
    link_manufacturer_code: int = 0
    link_version: int = 0
    link_medium: int = 0
    rssi_dbm: Optional[int] = None
    encrypted: bool = False
    diagnosis: Optional[MeterDiagnosis] = None
    variables: Tuple[Variable, ...] = ()
    index: Optional[int] = None
    telegrams: int = 0
    first_heard: Optional[_dt.datetime] = None
    last_heard: Optional[_dt.datetime] = None
    key: KeyState = field(default_factory=KeyState)
    source: Optional[Tuple[str, int]] = None

    @property
    def medium_name(self) -> str:
        return medium_name(self.medium)

    @property
    def decoded(self) -> bool:
        """Its last telegram's records were decoded."""
        return not self.encrypted

    @property
    def values(self) -> Tuple[Variable, ...]:
        """The variables without the 0x2F filler records."""
        return tuple(v for v in self.variables if not v.filler)

    def to_json(self, all_records: bool = False) -> Json:
        scanned = self.index is not None
        j: Json = {}
        if self.source is not None:
            j["file"], j["frame"] = self.source
        if scanned:
            j["index"] = self.index
        j.update(
            {
                "identification": self.identification,
                "manufacturer": self.manufacturer,
                "manufacturer_code": self.manufacturer_code,
                "version": self.version,
                "medium": self.medium,
                "medium_name": self.medium_name,
                "message_type": self.message_type,
                "link_identification": self.link_identification or self.identification,
                "link_manufacturer": self.link_manufacturer
                if self.link_identification
                else self.manufacturer,
                "link_manufacturer_code": self.link_manufacturer_code,
                "link_version": self.link_version,
                "link_medium": self.link_medium,
                "rssi_dbm": self.rssi_dbm,
                "encrypted": self.encrypted,
            }
        )
        if scanned or self.diagnosis is not None:
            j["diagnosis"] = None if self.diagnosis is None else self.diagnosis.to_json()
        if scanned:
            j["telegrams"] = self.telegrams
            j["first_heard"] = iso_local(self.first_heard)
            j["last_heard"] = iso_local(self.last_heard)
            j["key"] = self.key.to_json()
        j["variables"] = _variables_json(self.variables, all_records)
        return j

    @classmethod
    def from_decoder_json(cls, j: Json) -> "Meter":
        d = j.get("diagnosis")
        return cls(
            identification=j["identification"],
            manufacturer=j.get("manufacturer", ""),
            manufacturer_code=int(j.get("manufacturer_code", 0)),
            version=int(j.get("version", 0)),
            medium=int(j.get("medium", 0)),
            message_type=int(j.get("message_type", 0)),
            link_identification=j.get("link_identification", ""),
            link_manufacturer=j.get("link_manufacturer", ""),
            link_manufacturer_code=int(j.get("link_manufacturer_code", 0)),
            link_version=int(j.get("link_version", 0)),
            link_medium=int(j.get("link_medium", 0)),
            rssi_dbm=j.get("rssi_dbm"),
            encrypted=bool(j.get("encrypted", False)),
            diagnosis=None if d is None else MeterDiagnosis(code=d["code"], text=d["text"]),
            variables=tuple(Variable.from_json(v) for v in j.get("variables", [])),
            source=(j["file"], int(j["frame"])) if "file" in j else None,
        )


@dataclass(frozen=True)
class ScanOutcome:
    """How the last scan of a kind ended (Get_Scan_Outcome), with its counters.

    ``ended`` is "completed", "stopped", "aborted", "not_confirmed", "radio_setup_failed",
    "socket_failed", "internal_failure", "running" or "none", and for a scan through a serial
    master or a TCP converter also "no_device", "device_busy", "device_refused",
    "not_connected" or "connection_lost" ("unknown" for a code this version does not know;
    ``ended_code`` is the number either way); ``text`` is the library's own account. With
    "radio_setup_failed" the ``failed_*`` fields tell which exchange failed. A scan through a
    serial master or a converter has no gateway to switch back: its ``restore`` is
    "not_tried"."""

    kind: int
    ended: str
    ended_code: int
    text: str
    gateway_restored: bool
    restore: str
    restore_attempts: int
    result_file: str
    result_file_error: Optional[str]
    records: int
    requests_sent: int = 0
    answers_taken: int = 0
    timeouts: int = 0
    refused_checksum: int = 0
    refused_length: int = 0
    refused_sender: int = 0
    collisions: int = 0
    telegrams_received: int = 0
    telegrams_dropped: int = 0
    failed_phase: Optional[str] = None
    failed_exchange: int = 0
    failed_state: int = 0
    failed_answer: Optional[bytes] = None

    @property
    def result_file_written(self) -> bool:
        return self.result_file == "written"

    @property
    def gateway_not_restored(self) -> bool:
        """The gateway did not confirm its switch back after Restore_Attempts commands."""
        return self.restore == "not_confirmed"

    def to_json(self) -> Json:
        j: Json = {"ended": self.ended}
        if self.ended_code == _codes.KORVEX_ENDED_RADIO_SETUP:
            j["failed_phase"] = self.failed_phase
            j["failed_exchange"] = self.failed_exchange
            j["failed_state"] = self.failed_state
            j["failed_answer"] = (
                None if self.failed_answer is None else " ".join(f"{b:02X}" for b in self.failed_answer)
            )
        j.update(
            {
                "gateway_restored": self.gateway_restored,
                "restore_attempts": self.restore_attempts,
                "result_file_written": self.result_file_written,
                "result_file_error": self.result_file_error,
                "text": self.text,
                "requests_sent": self.requests_sent,
                "answers_taken": self.answers_taken,
                "timeouts": self.timeouts,
                "refused_checksum": self.refused_checksum,
                "refused_length": self.refused_length,
                "refused_sender": self.refused_sender,
                "collisions": self.collisions,
                "telegrams_received": self.telegrams_received,
                "telegrams_dropped": self.telegrams_dropped,
            }
        )
        return j


@dataclass
class RunReport:
    """How a run went as a whole, as the summaries tell it: "completed", "stopped" or
    "failed", the exit status mbus-scan would give, the main message and the lesser ones."""

    result: str = "completed"
    exit_status: int = 0
    message: str = ""
    warnings: List[str] = field(default_factory=list)
    seconds: float = 0.0
    files: Dict[str, str] = field(default_factory=dict)

    def fail(self, status: int, text: str) -> None:
        self.result = "failed"
        if not self.message:
            self.message = text
        else:
            self.warnings.append(text)
        if self.exit_status in (0, 130):
            self.exit_status = status

    def stop(self, status: int, text: str) -> None:
        if self.result == "completed":
            self.result = "stopped"
            if not self.message:
                self.message = text
            if self.exit_status in (0, 130):
                self.exit_status = status
        elif text:
            self.warnings.append(text)

    def warn(self, status: int, text: str) -> None:
        self.warnings.append(text)
        if status != 0 and self.exit_status in (0, 130):
            self.exit_status = status

    def to_json(self) -> Json:
        return {
            "result": self.result,
            "exit_status": self.exit_status,
            "message": self.message,
            "warnings": list(self.warnings),
            "seconds": math.floor(self.seconds * 10 + 0.5) / 10,
            "files": dict(sorted(self.files.items())),
        }


@dataclass
class WiredResult:
    """What a wired scan found: the slaves in the library's order, how the scan ended, and
    the run's report (``report.result``, ``report.message``, ``report.warnings``).

    ``gateway`` is the address the scan was given: the gateway's, or the serial device or
    the converter's host, which ``bus`` (None through a gateway) describes."""

    gateway: str
    scan: str  # "primary" or "secondary"
    baud: int
    slaves: List[Slave]
    outcome: Optional[ScanOutcome]
    report: RunReport
    addresses_polled: int = 0
    scan_file: Optional[str] = None
    bus: Optional[Transport] = None
    # The exception of its main failure and its message: what result_raise raises.
    _error: Optional[Tuple[type, str]] = field(default=None, repr=False, compare=False)

    @property
    def ok(self) -> bool:
        return self.report.result != "failed"

    @property
    def transport(self) -> str:
        """"gateway", "serial" or "tcp"."""
        return "gateway" if self.bus is None else self.bus.transport

    def to_json(self, all_records: bool = False) -> Json:
        """The summary of ``mbus-scan wired --json``."""
        j: Json = {"command": "wired"}
        j.update(gateway_json(self.gateway) if self.bus is None else self.bus.to_json())
        j.update({"scan": self.scan, "baud": self.baud})
        j.update(self.report.to_json())
        if self.scan == "primary":
            j["addresses_polled"] = self.addresses_polled
        j["outcome"] = None if self.outcome is None else self.outcome.to_json()
        j["slaves"] = [s.to_json(all_records) for s in self.slaves]
        return j


@dataclass
class WirelessResult:
    """What a reception heard: the meters in the library's order (with their variables), how
    it ended, and the run's report."""

    gateway: str
    port: int
    mode: int
    channel: int
    meters: List[Meter]
    outcome: Optional[ScanOutcome]
    report: RunReport
    scan_file: Optional[str] = None
    _error: Optional[Tuple[type, str]] = field(default=None, repr=False, compare=False)

    @property
    def ok(self) -> bool:
        return self.report.result != "failed"

    @property
    def mode_name(self) -> str:
        return RADIO_MODES.get(self.mode, "")

    def meter(self, identification: Union[str, int]) -> Meter:
        """The meter with this identification number; KeyError when it was not heard."""
        from ._values import normalise_id

        wanted = normalise_id(identification)
        for m in self.meters:
            if m.identification == wanted:
                return m
        raise KeyError(f"meter {wanted} was not heard")

    def to_json(self, all_records: bool = False) -> Json:
        """The summary of ``mbus-scan wireless --json``."""
        j: Json = {
            "command": "wireless",
            "gateway": self.gateway,
            "port": self.port,
            "mode": self.mode,
            "mode_name": self.mode_name,
            "channel": self.channel,
        }
        j.update(self.report.to_json())
        j["outcome"] = None if self.outcome is None else self.outcome.to_json()
        j["meters"] = [m.to_json(all_records) for m in self.meters]
        return j


@dataclass(frozen=True)
class WiredProgress:
    """One call of the wired callback, delivered on the caller's thread.

    ``event`` is "begin" (the gateway confirmed analyzer mode, the serial device is open or
    the connection to the converter made), "address" (primary scan: an
    address was polled, ``found`` whether a slave was read there), "slave" (secondary search:
    the slave ``address`` names, its identification number as BCD, was read) or "end"."""

    event: str
    address: int
    found: bool
    kind: str  # "primary" or "secondary"

    @property
    def identification(self) -> str:
        """For a "slave" event: the identification number read, as eight digits."""
        return f"{self.address & 0xFFFFFFFF:08X}"
