"""The ways a wired scan reaches the bus besides an Ethernet gateway: a serial M-Bus master
(a USB or RS-232 level converter) and a transparent M-Bus/TCP converter.

A wired scan takes one of them where it takes a gateway's address; every other option is
the same (``baud`` is the rate of the serial line, or of the bus behind the converter, and
sizes the time-outs as it does through a gateway)::

    lib.scan_wired("192.168.1.50")                                   # the gateway, as always
    lib.scan_wired(SerialMaster("/dev/ttyUSB0"), baud=2400)
    lib.scan_wired(TcpConverter("192.168.1.60", 10001), baud=9600, primary=True)

Such a scan is started with Start_Scan_Transport. There is no analyzer mode: the library
opens the device, or makes the connection, on its own thread once the scan has started, and
the scan begins at once (the "begin" progress event says the bus is reached). A device or a
converter that cannot be reached ends the scan with the outcome ``no_device``,
``device_busy``, ``device_refused`` or ``not_connected`` (raised as
:class:`~korvex_mbus.BusNotReachedError`); one lost during the scan with
``connection_lost`` (:class:`~korvex_mbus.ConnectionLostError`). A value the library does
not take (a baud rate outside 300 to 38400, a TCP port outside 1 to 65535, a connect time-out
above 60 s, an empty device or host) is refused at the start with
:class:`~korvex_mbus.TransportRejectedError`: the values are handed in as given, and the
library judges them.
"""

from __future__ import annotations

import ctypes
import math
from dataclasses import dataclass
from typing import Any, Dict, Union

from . import _codes
from ._native import TScanTransport

#: The parities of a serial line by name (M-Bus uses even parity).
PARITIES: Dict[str, int] = {
    "even": _codes.KORVEX_PARITY_EVEN,
    "none": _codes.KORVEX_PARITY_NONE,
    "odd": _codes.KORVEX_PARITY_ODD,
}


def _record(transport: int, parity: int, echo_cancel: bool, tcp_port: int, connect_timeout_ms: int) -> TScanTransport:
    record = TScanTransport()
    record.Size = ctypes.sizeof(record)
    record.Transport = transport
    record.Parity = parity
    record.Keep_Echo = 0 if echo_cancel else 1
    record.Tcp_Port = tcp_port
    record.Connect_TimeOut = connect_timeout_ms
    return record


@dataclass(frozen=True)
class SerialMaster:
    """A serial M-Bus master on ``device`` ("/dev/ttyUSB0", "COM3"), opened by the library
    alone for the scan with 8 data bits, ``parity`` ("even", "none" or "odd", in any case)
    and 1 stop bit, at the scan's ``baud``.

    Many masters send back every byte the host writes: with ``echo_cancel`` (the default)
    the library recognises the echo of each request and discards it, and a master without an
    echo needs nothing; without it every byte is taken as received."""

    device: str
    parity: str = "even"
    echo_cancel: bool = True

    transport = "serial"

    def __post_init__(self) -> None:
        name = str(self.parity).strip().lower()
        if name not in PARITIES:
            raise ValueError(f"{self.parity!r} is not a parity: even (the M-Bus's own), none or odd")
        object.__setattr__(self, "parity", name)

    @property
    def address(self) -> str:
        """What goes to the library as IP_COM: the device."""
        return self.device

    @property
    def parity_code(self) -> int:
        """The parity as KORVEX_PARITY_*."""
        return PARITIES[self.parity]

    def named(self) -> str:
        """The master in a message: "the serial M-Bus master on /dev/ttyUSB0"."""
        return f"the serial M-Bus master on {self.device}"

    def record(self) -> TScanTransport:
        """The TScanTransport handed to Start_Scan_Transport."""
        return _record(_codes.KORVEX_TRANSPORT_SERIAL, self.parity_code, self.echo_cancel, 0, 0)

    def to_json(self) -> Dict[str, Any]:
        """The names mbus-scan's wired summary gives the way to the bus."""
        return {"transport": self.transport, "device": self.device, "parity": self.parity,
                "echo_cancel": self.echo_cancel}


@dataclass(frozen=True)
class TcpConverter:
    """A transparent M-Bus/TCP converter at ``host`` (a name, an IPv4 or an IPv6 address),
    TCP ``port``: what the host sends goes onto the bus unchanged, and the slaves' answers
    come back on the connection. The bus behind it runs at the scan's ``baud``, which is set
    in the converter. The connection may take ``connect_timeout`` seconds (at most 60);
    ``echo_cancel`` as for :class:`SerialMaster`."""

    host: str
    port: int
    connect_timeout: float = 3.0
    echo_cancel: bool = True

    transport = "tcp"

    @classmethod
    def parse(cls, text: str, **options: Any) -> "TcpConverter":
        """A converter given as "HOST:PORT" ("[ADDRESS]:PORT" for IPv6); ValueError when the
        text is not that. ``options`` are the other fields."""
        host, colon, digits = text.rpartition(":")
        if not colon:
            raise ValueError(f"{text!r} has no port: give the converter as HOST:PORT, its address and TCP port")
        if len(host) >= 2 and host[0] == "[" and host[-1] == "]":
            host = host[1:-1]
        elif ":" in host:
            raise ValueError(f"{text!r}: an IPv6 address goes in brackets, [ADDRESS]:PORT")
        if not host:
            raise ValueError(f"{text!r} has no host: give the converter as HOST:PORT")
        if not (digits.isdigit() and len(digits) <= 5 and 1 <= int(digits) <= 65535):
            raise ValueError(f"{text!r}: the port after the colon is a whole number from 1 to 65535")
        return cls(host, int(digits), **options)

    @property
    def address(self) -> str:
        """What goes to the library as IP_COM: the host."""
        return self.host

    @property
    def connect_timeout_ms(self) -> int:
        """The connect time-out in the library's milliseconds. A time-out below a millisecond
        is one (0 would ask for the library's default); a negative one goes in as it is and is
        refused."""
        ms = math.ceil(float(self.connect_timeout) * 1000)
        return 1 if self.connect_timeout >= 0 and ms < 1 else ms

    def where(self) -> str:
        """"10.0.0.7:10001", "[fd00::7]:10001"."""
        return f"[{self.host}]:{self.port}" if ":" in self.host else f"{self.host}:{self.port}"

    def named(self) -> str:
        """The converter in a message: "the M-Bus/TCP converter at 10.0.0.7:10001"."""
        return f"the M-Bus/TCP converter at {self.where()}"

    def record(self) -> TScanTransport:
        """The TScanTransport handed to Start_Scan_Transport."""
        return _record(_codes.KORVEX_TRANSPORT_TCP, _codes.KORVEX_PARITY_EVEN, self.echo_cancel, int(self.port),
                       self.connect_timeout_ms)

    def to_json(self) -> Dict[str, Any]:
        """The names mbus-scan's wired summary gives the way to the bus."""
        return {"transport": self.transport, "host": self.host, "tcp_port": int(self.port),
                "connect_timeout": self.connect_timeout_ms / 1000.0, "echo_cancel": self.echo_cancel}


#: A serial master or a TCP converter.
Transport = Union[SerialMaster, TcpConverter]
#: The way to the bus a wired scan takes: a gateway's address, a serial master or a TCP converter.
Bus = Union[str, SerialMaster, TcpConverter]


def gateway_json(address: str) -> Dict[str, Any]:
    """The way to the bus of a scan through a gateway, as mbus-scan's wired summary names it."""
    return {"transport": "gateway", "gateway": address}
