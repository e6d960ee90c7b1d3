"""The C interface of include/Korvex_MBus_Scan.h in ctypes: its records, its callbacks, its
exports, and how the shared library is found.

Calling convention: the header's ``KORVEX_CALL`` is the C convention everywhere (``__cdecl``
on 32-bit Windows, where the caller removes the arguments), so the library is loaded with
``ctypes.CDLL`` and the callbacks are ``ctypes.CFUNCTYPE`` on every system, Windows included
(``WinDLL``/``WINFUNCTYPE`` would be ``__stdcall`` and unbalance the stack). A 32-bit Windows
DLL needs a 32-bit Python.

Texts passed in are NUL-terminated UTF-16: they are built as arrays of ``c_uint16`` (never
``c_wchar``, which is 4 bytes on Linux).

The records are built by functions of the pointer types so that the test suite can lay them
out for 32-bit targets too and check every offset the header asserts.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import sys
import threading
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple, Type

from .errors import LibraryNotFoundError

c_int32 = ctypes.c_int32
c_uint8 = ctypes.c_uint8
c_int8 = ctypes.c_int8
c_uint16 = ctypes.c_uint16
c_uint32 = ctypes.c_uint32
c_double = ctypes.c_double

#: const char16_t *: a pointer to NUL-terminated UTF-16.
Char16Pointer = ctypes.POINTER(c_uint16)

#: typedef void (KORVEX_CALL *TProc_Slave_List)(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind);
TProc_Slave_List = ctypes.CFUNCTYPE(None, c_int32, c_int32, c_int32, c_int32)
#: typedef void (KORVEX_CALL *TProc_Wireless)(int32_t Index);
TProc_Wireless = ctypes.CFUNCTYPE(None, c_int32)

LIBRARY_ENV = "KORVEX_MBUS_LIBRARY"


# ---- records ------------------------------------------------------------------------------


def define_scan_data_in(text_pointer: Any, callback: Any) -> Type[ctypes.Structure]:
    """TScanDataIn with the given types for its text pointers and its callback."""

    class TScanDataIn(ctypes.Structure):
        _fields_ = [
            ("ScanT", c_uint8),
            ("Reserved", c_uint8),
            ("AppReset", c_uint8),
            ("SNDNKE", c_uint8),
            ("Baud", c_int32),
            ("Par", c_int32),
            ("CutAfter", c_int32),
            ("FixCField", c_int32),
            ("FixCFieldValue", c_uint8),
            ("Pad", c_uint8 * 3),
            ("RemoteTimeout", c_int32),
            ("IP_COM", text_pointer),
            ("Proc_Slave_List", callback),
            ("SaveXMLFile", text_pointer),
        ]

    return TScanDataIn


def define_scan_wireless_data_in(text_pointer: Any, callback: Any) -> Type[ctypes.Structure]:
    """TScanWirelessDataIn with the given types for its text pointers and its callback."""

    class TScanWirelessDataIn(ctypes.Structure):
        _fields_ = [
            ("Reserved", c_uint8 * 2),
            ("Port", c_uint16),
            ("wMBus_Mode", c_int32),
            ("wMBus_Radio_Channel", c_int32),
            ("RemoteTimeout", c_int32),
            ("IP_COM", text_pointer),
            ("Proc_Wireless", callback),
            ("SaveXMLFile", text_pointer),
        ]

    return TScanWirelessDataIn


class TSlaveWirelessID(ctypes.Structure):
    """Result record of Get_ID_MBus_Wireless: 40 bytes on every target, DateTime at 24.

    The header aligns DateTime to 8; the explicit padding puts it at 24 whatever alignment a
    double has on the target (4 on 32-bit Linux, 8 elsewhere)."""

    _fields_ = [
        ("Message_Type", c_uint8),
        ("pad0", c_uint8),
        ("LLA_Manufacturer", c_uint16),
        ("LLA_Address", c_int32),
        ("LLA_Version", c_uint8),
        ("LLA_DeviceType", c_uint8),
        ("ALA_Manufacturer", c_uint16),
        ("ALA_Address", c_int32),
        ("ALA_Version", c_uint8),
        ("ALA_DeviceType", c_uint8),
        ("RSSI", c_int8),
        ("pad1", c_uint8 * 5),
        ("DateTime", c_double),
        ("Cripted", c_uint8),
        ("pad2", c_uint8 * 7),
    ]


class TScanOutcome(ctypes.Structure):
    """How the last scan of a kind ended (Get_Scan_Outcome): 432 bytes in this version."""

    _fields_ = [
        ("Size", c_uint32),
        ("Kind", c_int32),
        ("Ended", c_int32),
        ("Failed_Phase", c_int32),
        ("Failed_Exchange", c_int32),
        ("Failed_State", c_int32),
        ("Failed_Answer_Length", c_int32),
        ("Failed_Answer", c_uint8 * 32),
        ("Gateway_Restored", c_int32),
        ("Restore_Attempts", c_int32),
        ("Result_File", c_int32),
        ("Records", c_int32),
        ("Requests_Sent", c_uint32),
        ("Answers_Taken", c_uint32),
        ("Timeouts", c_uint32),
        ("Refused_Checksum", c_uint32),
        ("Refused_Length", c_uint32),
        ("Refused_Sender", c_uint32),
        ("Collisions", c_uint32),
        ("Telegrams_Received", c_uint32),
        ("Telegrams_Dropped", c_uint32),
        ("Text", ctypes.c_char * 160),
        ("Result_File_Text", ctypes.c_char * 160),
    ]


class TSlaveDiagnosis(ctypes.Structure):
    """Why a wired slave's read-out is complete or cut (Get_Slave_Diagnosis): 176 bytes."""

    _fields_ = [
        ("Size", c_uint32),
        ("Code", c_int32),
        ("Telegrams", c_int32),
        ("Refusal", c_int32),
        ("Text", ctypes.c_char * 160),
    ]


class TMeterDiagnosis(ctypes.Structure):
    """Why a radio meter is or is not decoded (Get_Meter_Diagnosis): 208 bytes."""

    _fields_ = [
        ("Size", c_uint32),
        ("Code", c_int32),
        ("Security_Mode", c_int32),
        ("CI", c_int32),
        ("Inner_CI", c_int32),
        ("Telegrams", c_uint32),
        ("Key_Given", c_int32),
        ("Records", c_int32),
        ("First_Heard", c_double),
        ("Last_Heard", c_double),
        ("Text", ctypes.c_char * 160),
    ]


class TScanTransport(ctypes.Structure):
    """How Start_Scan_Transport reaches the bus (a serial master or a TCP converter): 24
    bytes of 4-byte fields, laid out alike on every target."""

    _fields_ = [
        ("Size", c_uint32),
        ("Transport", c_int32),
        ("Parity", c_int32),
        ("Keep_Echo", c_int32),
        ("Tcp_Port", c_int32),
        ("Connect_TimeOut", c_int32),
    ]


TScanDataIn = define_scan_data_in(Char16Pointer, TProc_Slave_List)
TScanWirelessDataIn = define_scan_wireless_data_in(Char16Pointer, TProc_Wireless)

#: Every record of the header by its name, as this process lays it out.
RECORDS: Dict[str, Type[ctypes.Structure]] = {
    "TScanDataIn": TScanDataIn,
    "TScanWirelessDataIn": TScanWirelessDataIn,
    "TSlaveWirelessID": TSlaveWirelessID,
    "TScanOutcome": TScanOutcome,
    "TSlaveDiagnosis": TSlaveDiagnosis,
    "TMeterDiagnosis": TMeterDiagnosis,
    "TScanTransport": TScanTransport,
}


# ---- texts --------------------------------------------------------------------------------


def utf16z(text: str) -> "ctypes.Array[ctypes.c_uint16]":
    """`text` as a NUL-terminated UTF-16 array (surrogate pairs for characters past U+FFFF)."""
    data = text.encode("utf-16-le", errors="surrogatepass")
    units = struct.unpack(f"<{len(data) // 2}H", data)
    array = (c_uint16 * (len(units) + 1))()
    array[: len(units)] = list(units)
    return array


def field_text(raw: bytes) -> str:
    """A NUL-terminated text of a diagnostic record (ASCII by the header; anything else kept)."""
    return raw.split(b"\0", 1)[0].decode("latin-1")


# ---- the exports --------------------------------------------------------------------------

# name: (result type, argument types)
_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "Init_Scan": (c_int32, []),
    "DeInit_Scan": (c_int32, []),
    "Start_Scan": (c_int32, [TScanDataIn]),
    "Stop_Scan": (c_int32, []),
    "Abort_Scan": (c_int32, []),
    "In_Scan": (c_int32, [ctypes.POINTER(c_int32)]),
    "Get_ID_MBus_Wired": (c_int32, [c_int32, ctypes.POINTER(c_int32), ctypes.POINTER(c_int32)]),
    "Get_Version": (c_int32, []),
    "Get_Name_Manufacturer": (ctypes.c_char_p, [c_int32]),
    "Save_XML_Configuration": (c_int32, [c_int32, c_int32, c_int32, Char16Pointer, c_int32, c_uint8]),
    "Start_Scan_Wireless": (c_int32, [TScanWirelessDataIn]),
    "Stop_Scan_Wireless": (c_int32, []),
    "Abort_Scan_Wireless": (c_int32, []),
    "Get_ID_MBus_Wireless": (c_int32, [c_int32, ctypes.POINTER(TSlaveWirelessID)]),
    "Num_MBus_Wireless_Device": (c_int32, [ctypes.POINTER(c_uint8)]),
    "Insert_MBus_Wireless_Key": (c_int32, [c_int32, Char16Pointer]),
    "Save_Slaves_Wireless_XML": (c_int32, [Char16Pointer]),
    "Save_XML_Configuration_Wireless": (c_int32, [c_int32, c_int32, c_int32, Char16Pointer, c_int32, c_uint8]),
    "Get_Diagnostics_Version": (c_int32, []),
    "Get_Scan_Outcome": (c_int32, [c_int32, ctypes.POINTER(TScanOutcome)]),
    "Get_Slave_Diagnosis": (c_int32, [c_int32, ctypes.POINTER(TSlaveDiagnosis)]),
    "Get_Meter_Diagnosis": (c_int32, [c_int32, ctypes.POINTER(TMeterDiagnosis)]),
    "Start_Scan_Transport": (c_int32, [TScanDataIn, ctypes.POINTER(TScanTransport)]),
}

#: The exports this package calls, in the header's order.
EXPORTS = tuple(_PROTOTYPES)


class Native:
    """One loaded copy of the shared library with its exports typed."""

    def __init__(self, dll: ctypes.CDLL, path: str) -> None:
        self.dll = dll
        self.path = path
        missing = [name for name in _PROTOTYPES if not hasattr(dll, name)]
        if missing:
            raise LibraryNotFoundError([(path, "loaded, but it does not export " + ", ".join(missing))])
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(dll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    def __getattr__(self, name: str) -> Any:  # for the type checker: the exports are set above
        raise AttributeError(name)


# ---- finding the library ------------------------------------------------------------------

PACKAGE_DIR = Path(__file__).resolve().parent

if sys.platform == "win32":
    _FILE_PATTERNS = ["Korvex_MBus_Scan.dll", "libKorvex_MBus_Scan.dll"]
    _SYSTEM_NAMES = ["Korvex_MBus_Scan.dll"]
elif sys.platform == "darwin":
    _FILE_PATTERNS = ["libKorvex_MBus_Scan*.dylib"]
    _SYSTEM_NAMES = ["libKorvex_MBus_Scan.1.dylib", "libKorvex_MBus_Scan.dylib"]
else:
    _FILE_PATTERNS = ["libKorvex_MBus_Scan.so.*", "libKorvex_MBus_Scan.so"]
    _SYSTEM_NAMES = ["libKorvex_MBus_Scan.so.1", "libKorvex_MBus_Scan.so"]


def bundled_candidates() -> List[Path]:
    """Library files shipped inside the package (its folder, or its lib/ folder)."""
    found: List[Path] = []
    for folder in (PACKAGE_DIR, PACKAGE_DIR / "lib"):
        for pattern in _FILE_PATTERNS:
            for path in sorted(folder.glob(pattern)):
                if path.is_file() and path not in found:
                    found.append(path)
    return found


def _load(path: str) -> ctypes.CDLL:
    # The C calling convention on every system (see the module's docstring).
    if sys.platform == "win32":
        return ctypes.CDLL(path, winmode=0)
    return ctypes.CDLL(path)


def locate_and_load(explicit: Optional[str] = None) -> Native:
    """Loads the library: `explicit`, else $KORVEX_MBUS_LIBRARY, else a copy bundled with the
    package, else the system's library path. Raises LibraryNotFoundError listing every place
    looked at and why it did not serve."""
    tried: List[Tuple[str, str]] = []

    def attempt(path: str, where: str) -> Optional[Native]:
        try:
            return Native(_load(path), path)
        except LibraryNotFoundError as error:
            tried.extend(error.tried)
        except OSError as error:
            tried.append((f"{where} {path}", str(error) or "could not be loaded"))
        return None

    if explicit is not None:
        native = attempt(explicit, "the path given")
        if native is None:
            raise LibraryNotFoundError(tried)
        return native

    env = os.environ.get(LIBRARY_ENV, "")
    if env:
        native = attempt(env, f"${LIBRARY_ENV} =")
        if native is not None:
            return native
        # A path set on purpose that does not load is an error, not a reason to take another.
        raise LibraryNotFoundError(tried)
    tried.append((f"${LIBRARY_ENV}", "not set"))

    bundled = bundled_candidates()
    for path in bundled:
        native = attempt(str(path), "bundled copy")
        if native is not None:
            return native
    if not bundled:
        tried.append((f"bundled copy in {PACKAGE_DIR}", "none there (" + ", ".join(_FILE_PATTERNS) + ")"))

    found = ctypes.util.find_library("Korvex_MBus_Scan")
    if found:
        native = attempt(found, "ctypes.util.find_library:")
        if native is not None:
            return native
    else:
        tried.append(("ctypes.util.find_library('Korvex_MBus_Scan')", "found nothing"))

    for name in _SYSTEM_NAMES:
        native = attempt(name, "the system's library path:")
        if native is not None:
            return native
    raise LibraryNotFoundError(tried)


_loaded: Dict[str, Native] = {}
_load_lock = threading.Lock()


def native_library(explicit: Optional[str] = None) -> Native:
    """The library for `explicit` (or the default search), loaded once per process."""
    key = explicit or ""
    with _load_lock:
        native = _loaded.get(key)
        if native is None:
            native = locate_and_load(explicit)
            _loaded[key] = native
        return native
