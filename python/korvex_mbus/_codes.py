"""The numbers of the C interface and what they mean.

Every constant has the value of the ``#define`` of the same name in
``include/Korvex_MBus_Scan.h``, and every result code the meaning the header gives it; the
test suite reads the header and checks both, so that the two cannot drift apart.
"""

from __future__ import annotations

from typing import Dict, Mapping

# ---- limits and versions ----------------------------------------------------------------

KORVEX_MAX_WIRELESS_METERS = 10000
KORVEX_DIAGNOSTICS_VERSION = 2

# ---- the outcome of the last scan of each kind --------------------------------------------

KORVEX_KIND_WIRED = 1
KORVEX_KIND_WIRELESS = 2

KORVEX_ENDED_NONE = 0
KORVEX_ENDED_RUNNING = 1
KORVEX_ENDED_COMPLETED = 2
KORVEX_ENDED_STOPPED = 3
KORVEX_ENDED_ABORTED = 4
KORVEX_ENDED_NOT_CONFIRMED = 5
KORVEX_ENDED_RADIO_SETUP = 6
KORVEX_ENDED_SOCKET = 7
KORVEX_ENDED_FAILURE = 8
# Only scans started by Start_Scan_Transport over a serial master or a TCP converter (version 2):
KORVEX_ENDED_NO_DEVICE = 9
KORVEX_ENDED_DEVICE_BUSY = 10
KORVEX_ENDED_DEVICE_REFUSED = 11
KORVEX_ENDED_NOT_CONNECTED = 12
KORVEX_ENDED_CONNECTION_LOST = 13

KORVEX_PHASE_MODULE_QUERY = 1
KORVEX_PHASE_MODULE_SETUP = 2
KORVEX_PHASE_KEY_LOADING = 3

KORVEX_RESTORE_NOT_TRIED = 0
KORVEX_RESTORE_CONFIRMED = 1
KORVEX_RESTORE_NOT_CONFIRMED = 2

KORVEX_FILE_NONE = 0
KORVEX_FILE_PENDING = 1
KORVEX_FILE_WRITTEN = 2
KORVEX_FILE_NOT_WRITTEN = 3

KORVEX_SCAN_OUTCOME_SIZE_1 = 432

# ---- wired slaves -------------------------------------------------------------------------

KORVEX_SLAVE_COMPLETE = 1
KORVEX_SLAVE_CUT_TIMEOUT = 2
KORVEX_SLAVE_CUT_LIMIT = 3
KORVEX_SLAVE_CUT_REFUSED = 4
KORVEX_SLAVE_CUT_ENDED = 5

KORVEX_REFUSED_CHECKSUM = 1
KORVEX_REFUSED_FRAMING = 2

KORVEX_SLAVE_DIAGNOSIS_SIZE_1 = 176

# ---- radio meters -------------------------------------------------------------------------

KORVEX_METER_DECODED = 1
KORVEX_METER_NO_KEY = 2
KORVEX_METER_KEY_PENDING = 3
KORVEX_METER_WRONG_KEY = 4
KORVEX_METER_UNSUPPORTED_SECURITY = 5
KORVEX_METER_UNSUPPORTED_LAYOUT = 6
KORVEX_METER_INCOMPLETE = 7

KORVEX_METER_DIAGNOSIS_SIZE_1 = 208

# ---- transports: a wired scan through a serial M-Bus master or an M-Bus/TCP converter ----

KORVEX_TRANSPORT_GATEWAY = 0
KORVEX_TRANSPORT_SERIAL = 1
KORVEX_TRANSPORT_TCP = 2

KORVEX_PARITY_EVEN = 0
KORVEX_PARITY_NONE = 1
KORVEX_PARITY_ODD = 2

KORVEX_SCAN_TRANSPORT_SIZE_1 = 24

# ---- the names the JSON summaries give these codes ---------------------------------------

ENDED_NAMES: Mapping[int, str] = {
    KORVEX_ENDED_NONE: "none",
    KORVEX_ENDED_RUNNING: "running",
    KORVEX_ENDED_COMPLETED: "completed",
    KORVEX_ENDED_STOPPED: "stopped",
    KORVEX_ENDED_ABORTED: "aborted",
    KORVEX_ENDED_NOT_CONFIRMED: "not_confirmed",
    KORVEX_ENDED_RADIO_SETUP: "radio_setup_failed",
    KORVEX_ENDED_SOCKET: "socket_failed",
    KORVEX_ENDED_FAILURE: "internal_failure",
    KORVEX_ENDED_NO_DEVICE: "no_device",
    KORVEX_ENDED_DEVICE_BUSY: "device_busy",
    KORVEX_ENDED_DEVICE_REFUSED: "device_refused",
    KORVEX_ENDED_NOT_CONNECTED: "not_connected",
    KORVEX_ENDED_CONNECTION_LOST: "connection_lost",
}

PHASE_NAMES: Mapping[int, str] = {
    KORVEX_PHASE_MODULE_QUERY: "module_query",
    KORVEX_PHASE_MODULE_SETUP: "module_setup",
    KORVEX_PHASE_KEY_LOADING: "key_loading",
}

RESTORE_NAMES: Mapping[int, str] = {
    KORVEX_RESTORE_NOT_TRIED: "not_tried",
    KORVEX_RESTORE_CONFIRMED: "confirmed",
    KORVEX_RESTORE_NOT_CONFIRMED: "not_confirmed",
}

FILE_NAMES: Mapping[int, str] = {
    KORVEX_FILE_NONE: "none",
    KORVEX_FILE_PENDING: "pending",
    KORVEX_FILE_WRITTEN: "written",
    KORVEX_FILE_NOT_WRITTEN: "not_written",
}

SLAVE_CODE_NAMES: Mapping[int, str] = {
    KORVEX_SLAVE_COMPLETE: "complete",
    KORVEX_SLAVE_CUT_TIMEOUT: "cut_timeout",
    KORVEX_SLAVE_CUT_LIMIT: "cut_limit",
    KORVEX_SLAVE_CUT_REFUSED: "cut_refused",
    KORVEX_SLAVE_CUT_ENDED: "cut_ended",
}

REFUSAL_NAMES: Mapping[int, str] = {
    KORVEX_REFUSED_CHECKSUM: "checksum",
    KORVEX_REFUSED_FRAMING: "framing",
}

METER_CODE_NAMES: Mapping[int, str] = {
    KORVEX_METER_DECODED: "decoded",
    KORVEX_METER_NO_KEY: "no_key",
    KORVEX_METER_KEY_PENDING: "key_pending",
    KORVEX_METER_WRONG_KEY: "wrong_key",
    KORVEX_METER_UNSUPPORTED_SECURITY: "unsupported_security",
    KORVEX_METER_UNSUPPORTED_LAYOUT: "unsupported_layout",
    KORVEX_METER_INCOMPLETE: "incomplete",
}


def name_of(table: Mapping[int, str], code: int) -> str:
    """The name of `code` in `table`, "unknown" for a code this version does not know."""
    return table.get(code, "unknown")


# ---- the result codes of the exports, in the header's words ------------------------------

RESULT_MEANINGS: Mapping[str, Mapping[int, str]] = {
    "Init_Scan": {
        1: "created",
        2: "already initialised (nothing changes)",
        0: "creation failed",
    },
    "DeInit_Scan": {
        1: "done (a running scan is ended, the engine and both lists freed)",
        0: "no engine, or an internal failure",
    },
    "Start_Scan": {
        1: "started",
        2: "no engine, or an internal failure",
        3: "a wired or wireless scan runs (nothing else happens: no folder made, the wired list kept), "
        "or the engine refused the start",
    },
    "In_Scan": {
        1: "a scan runs",
        0: "no scan runs (also without an engine, or on an internal failure)",
    },
    "Get_ID_MBus_Wired": {
        1: "filled",
        0: "no wired slave at Index, a null pointer or an internal failure (nothing is written)",
    },
    "Save_XML_Configuration": {
        1: "written",
        2: "Device_Code is neither 20158 nor 20252",
        3: "the file's folder cannot be made",
        4: "not written: no engine, no wired slave, the file to append to missing, unreadable, not a "
        "regular file (a FIFO, a device or a folder is refused at once, never waited on) or larger "
        "than 64 MB, saving failed, or an internal failure",
    },
    "Start_Scan_Wireless": {
        1: "started",
        2: "no engine, or an internal failure",
        3: "a wired or wireless scan runs, or the engine refused the start",
    },
    "Get_ID_MBus_Wireless": {
        1: "filled",
        2: "no meter at Index, a null pointer or an internal failure (nothing is written)",
    },
    "Insert_MBus_Wireless_Key": {
        1: "passed to the engine (whatever it makes of it: outside reception or for an unknown Index "
        "the key is not used)",
        2: "the key is null or not 32 characters",
        3: "a character is not one of 0-9 A-F",
        4: "no engine, or an internal failure",
    },
    "Save_Slaves_Wireless_XML": {
        1: "the writer ran (it reports no failure of its own)",
        2: "no engine",
        3: "the path is empty, or an internal failure",
    },
    "Save_XML_Configuration_Wireless": {
        1: "written",
        2: "Device_Code is not 20252",
        3: "the file's folder cannot be made",
        4: "not written: no engine, no meter, the file to append to missing, unreadable, not a regular "
        "file or larger than 64 MB (as for Save_XML_Configuration), saving failed (on Windows also "
        "when the calling thread has not initialised COM and the file appended to is not one in the "
        "form the library writes, which only a DOM reads), or an internal failure",
    },
    "Get_Scan_Outcome": {
        1: "filled",
        2: "no engine (before Init_Scan or after DeInit_Scan), or an internal failure",
        3: "Outcome is null, its Size is below KORVEX_SCAN_OUTCOME_SIZE_1, or Kind is not one of "
        "KORVEX_KIND_*",
    },
    "Get_Slave_Diagnosis": {
        1: "filled",
        2: "no slave at Index, or an internal failure",
        3: "Diagnosis is null or its Size is below KORVEX_SLAVE_DIAGNOSIS_SIZE_1",
    },
    "Get_Meter_Diagnosis": {
        1: "filled",
        2: "no meter at Index, or an internal failure",
        3: "Diagnosis is null or its Size is below KORVEX_METER_DIAGNOSIS_SIZE_1",
    },
    "Start_Scan_Transport": {
        1: "started (a device that cannot be opened, or a converter that cannot be reached, ends the scan "
        "afterwards, see above)",
        2: "no engine, or an internal failure",
        3: "a wired or wireless scan runs, or the engine refused the start",
        4: "Transport is null, its Size is below KORVEX_SCAN_TRANSPORT_SIZE_1, or a field is out of its range: an "
        "unknown transport or parity, a baud rate outside 300 to 38400, a TCP port outside 1 to 65535, a connect "
        "time-out outside 0 to 60000, or an empty IP_COM for a serial device or converter",
    },
}

# The code each export returns when it did what was asked.
SUCCESS: Dict[str, int] = {name: 1 for name in RESULT_MEANINGS}


def meaning(function: str, code: int) -> str:
    """What `code` returned by `function` means, in the header's words."""
    return RESULT_MEANINGS.get(function, {}).get(code, "a result code this version does not know")
