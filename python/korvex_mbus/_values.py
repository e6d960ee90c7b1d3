"""Texts and numbers as the library and mbus-scan give them: identification numbers, medium
names, value texts read as numbers and dates, and the library's day counts as times."""

from __future__ import annotations

import datetime as _dt
import math
import re
from typing import Optional, Union

# The medium (device type) names of the library's decoder, by code; any other code is
# "Other". A name ending in a blank keeps it here; the JSON gives it without.
MEDIUM_NAMES = {
    0: "Other",
    1: "Oil",
    2: "Electricity",
    3: "Gas",
    4: "Heat (outlet)",
    5: "Steam",
    6: "Hot Water",
    7: "Water",
    8: "Heat Cost Allocator.",
    9: "Compressed Air",
    10: "Cooling load meter (outlet)",
    11: "Cooling load meter (inlet)",
    12: "Heat (inlet) ",
    13: "Heat/Cooling load meter",
    14: "Bus/System",
    15: "Unknown Medium",
    22: "Cold Water",
    23: "Dual Water",
    24: "Pressure",
    25: "A/D Converter",
}


def medium_name(code: int) -> str:
    """The library's name of a medium code, without trailing blanks ("Heat (outlet)")."""
    return MEDIUM_NAMES.get(code, "Other").rstrip(" ")


def id_text(bcd: int) -> str:
    """An identification number as the library hands it out (BCD digits in a 32-bit number)
    as it is printed on the meter: eight digits, "06855817"."""
    return f"{bcd & 0xFFFFFFFF:08X}"


def normalise_id(meter: Union[str, int]) -> str:
    """A meter's identification number as printed ("12345678", "345678" or the int 12345678)
    as the eight digits the library's lists show. Raises ValueError otherwise."""
    if isinstance(meter, bool):
        raise ValueError(f"{meter!r} is not a meter identification number")
    if isinstance(meter, int):
        if not 0 <= meter <= 99999999:
            raise ValueError(f"{meter} is not a meter identification number (0 to 99999999)")
        return f"{meter:08d}"
    text = str(meter).strip()
    if not re.fullmatch(r"[0-9]{1,8}", text):
        raise ValueError(f"{meter!r} is not a meter identification number (1 to 8 digits)")
    return text.rjust(8, "0")


def normalise_key(key: Union[str, bytes, bytearray]) -> str:
    """An AES-128 key as the 32 upper-case hex digits the library takes: 16 bytes, or a text
    of 32 hex digits in which blanks, colons and dashes are allowed. Raises ValueError."""
    if isinstance(key, (bytes, bytearray)):
        if len(key) != 16:
            raise ValueError(f"a key has 16 bytes, this one has {len(key)}")
        return bytes(key).hex().upper()
    digits = re.sub(r"[ :\-\t]", "", str(key))
    if not re.fullmatch(r"[0-9A-Fa-f]*", digits):
        raise ValueError("a key holds only hexadecimal digits")
    if len(digits) != 32:
        raise ValueError(f"a key has 32 hexadecimal digits (16 bytes), this one has {len(digits)}")
    return digits.upper()


def masked_key(hex_key: str) -> str:
    """A key for display: its first four digits and its size, never the whole key."""
    return f"{hex_key[:4]}\u2026 ({len(hex_key) // 2} bytes)"


# ---- value texts --------------------------------------------------------------------------

_NUMBER = re.compile(r"([+-]?)([0-9]+)(?:[.,]([0-9]+))?(?:([eE])([+-]?[0-9]+))?")


def number_of_value(text: str) -> Optional[Union[int, float]]:
    """The number a value text shows ("269", "-170.72", "3,5", "1E-3"), else None; whole
    numbers of up to 18 digits are ints."""
    match = _NUMBER.fullmatch(text)
    if match is None:
        return None
    sign, whole, fraction, exponent_mark, exponent = match.groups()
    if fraction is None and exponent_mark is None and len(whole) <= 18:
        return int(sign + whole)
    number = sign + whole
    if fraction is not None:
        number += "." + fraction
    if exponent_mark is not None:
        number += "e" + exponent
    return float(number)


def _days_in_month(year: int, month: int) -> int:
    leap = (year % 4 == 0 and year % 100 != 0) or year % 400 == 0
    return [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


def _time_iso(text: str) -> Optional[str]:
    match = re.fullmatch(r"([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?", text)
    if match is None:
        return None
    hour, minute = int(match.group(1)), int(match.group(2))
    second = -1 if match.group(3) is None else int(match.group(3))
    if hour > 23 or minute > 59 or second > 59:
        return None
    return f"{hour:02d}:{minute:02d}" if second < 0 else f"{hour:02d}:{minute:02d}:{second:02d}"


def date_time_of_value(text: str) -> Optional[str]:
    """A value text that is a date, a date and time or a time of day ("31/12/14",
    "05/01/11 15:26", "Friday 22/07/16 08:00:00", "12:04:59") in ISO 8601, else None.
    Two-digit years are read as 1981 to 2080."""
    weekday = re.match(r"[A-Za-z]+", text)
    rest = text
    if weekday is not None:
        rest = text[weekday.end():]
        if not rest.startswith(" "):
            return None
        rest = rest[1:]
    if "/" not in text:
        return _time_iso(rest) if weekday is None else None
    match = re.match(r"([0-9]{2})/([0-9]{2})/([0-9]{2})", rest)
    if match is None:
        return None
    day, month, year = int(match.group(1)), int(match.group(2)), int(match.group(3))
    year += 2000 if year <= 80 else 1900
    if not 1 <= month <= 12 or not 1 <= day <= _days_in_month(year, month):
        return None
    iso = f"{year:04d}-{month:02d}-{day:02d}"
    rest = rest[match.end():]
    if not rest:
        return iso
    if not rest.startswith(" "):
        return None
    time = _time_iso(rest[1:])
    return None if time is None else iso + "T" + time


def from_file_text(text: str) -> str:
    """A text of a scan result file as the meter sent it: the file writes a control byte b,
    which XML cannot carry, as the control picture U+2400 + b."""
    return "".join(chr(ord(c) - 0x2400) if 0x2400 <= ord(c) <= 0x241F else c for c in text)


# ---- the library's day counts -------------------------------------------------------------

_DAY_ZERO = _dt.datetime(1899, 12, 30)


def datetime_of_days(days: float) -> Optional[_dt.datetime]:
    """Days since 30 December 1899, the fraction the time of day (local time, as the library
    gives it) as a naive datetime to the second; None when the library gave none."""
    if not days > 1.0 or days > 2958465.0:
        return None
    whole = math.floor(days)
    seconds = math.floor((days - whole) * 86400.0 + 0.5)
    if seconds >= 86400:
        seconds = 86399
    return _DAY_ZERO + _dt.timedelta(days=whole, seconds=seconds)


def iso_local(moment: Optional[_dt.datetime]) -> str:
    """A local time as the JSON summaries write it ("2024-05-01T12:00:05"); "" for none."""
    return "" if moment is None else moment.strftime("%Y-%m-%dT%H:%M:%S")
