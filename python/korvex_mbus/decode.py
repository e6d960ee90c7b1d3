"""Decoding captured frames and telegrams offline.

How: no export of the library decodes offline; its decoder is reached only through a scan.
Two routes could decode a frame the library's way: a simulated gateway on loopback with the
frame as its only slave, scanned through the exports, or ``mbus-scan decode --json``, which
runs the library's own decoder (the same sources, built into the program) on the bytes. This
module takes the second:

- it is fast (a few milliseconds, where a scan of one simulated slave takes about two
  seconds and a radio telegram with a key several, for the module set-up and key loading);
- it needs no network, no free loopback address or UDP port, and no time-outs that a busy
  machine could exceed;
- it gives exactly what ``mbus-scan decode`` gives, in the JSON schema this package's
  objects are read from, radio telegrams decrypted with a key the way the gateway's module
  and the library do it during a reception.

The program is looked for in this order: ``$KORVEX_MBUS_SCAN`` (its full path), a copy
bundled in the package's folder, beside the library named by ``$KORVEX_MBUS_LIBRARY`` (a build
tree's ``tools/mbus-scan/`` or an installation's ``../bin/``), and ``PATH``. Keys are handed
to it in a keys file readable only by the user, never on its command line, so that they do
not show in the process list.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from ._native import LIBRARY_ENV, PACKAGE_DIR
from ._values import id_text, normalise_id, normalise_key
from .errors import DecodeError, DecoderNotFoundError
from .results import Json, Meter, Slave

DECODER_ENV = "KORVEX_MBUS_SCAN"
_PROGRAM = "mbus-scan.exe" if sys.platform == "win32" else "mbus-scan"
_TIMEOUT = 60.0

Data = Union[bytes, bytearray, str]
Keys = Mapping[Any, Union[str, bytes]]


def _usable(path: Path) -> bool:
    return path.is_file() and os.access(path, os.X_OK)


def find_decoder() -> str:
    """The mbus-scan program offline decoding runs; DecoderNotFoundError says where it was
    looked for."""
    tried: List[Tuple[str, str]] = []
    env = os.environ.get(DECODER_ENV, "")
    if env:
        if _usable(Path(env)):
            return env
        raise DecoderNotFoundError([(f"${DECODER_ENV} = {env}", "not an executable file")])
    tried.append((f"${DECODER_ENV}", "not set"))
    candidates = [(PACKAGE_DIR / _PROGRAM, "bundled copy")]
    library = os.environ.get(LIBRARY_ENV, "")
    if library:
        folder = Path(library).resolve().parent
        candidates.append((folder / "tools" / "mbus-scan" / _PROGRAM, f"beside ${LIBRARY_ENV}"))
        candidates.append((folder.parent / "bin" / _PROGRAM, f"beside ${LIBRARY_ENV}"))
    for path, where in candidates:
        if _usable(path):
            return str(path)
        tried.append((f"{where} {path}", "none there"))
    found = shutil.which(_PROGRAM)
    if found:
        return found
    tried.append(("PATH", f"no {_PROGRAM}"))
    raise DecoderNotFoundError(tried)


def decoder_version() -> str:
    """The version line of the mbus-scan program decoding runs ("mbus-scan 1.0.12, ...")."""
    run = subprocess.run([find_decoder(), "--version"], capture_output=True, text=True, timeout=_TIMEOUT)
    return run.stdout.strip()


# ---- hex texts ----------------------------------------------------------------------------


def parse_hex(text: str) -> bytes:
    """The bytes of a hex text as mbus-scan reads them: with or without blanks, with 0x,
    separated by colons, commas or semicolons; lines starting with # are skipped."""
    out = bytearray()
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip(" \t\f\v\r").startswith("#"):
            continue
        for token in re.split(r"[\s,:;]+", line):
            if not token:
                continue
            digits = token[2:] if len(token) > 2 and token[:2] in ("0x", "0X") else token
            if not re.fullmatch(r"[0-9A-Fa-f]+", digits):
                raise DecodeError(f"line {number}: {token[:16]!r} is not a hex byte")
            if len(digits) <= 2:
                out.append(int(digits, 16))
            elif len(digits) % 2:
                raise DecodeError(f"line {number}: {token[:16]!r} has an odd number of hex digits ({len(digits)})")
            else:
                out.extend(bytes.fromhex(digits))
    if not out:
        raise DecodeError("no hex bytes")
    return bytes(out)


def _bytes_of(data: Data) -> bytes:
    if isinstance(data, (bytes, bytearray)):
        return bytes(data)
    return parse_hex(data)


def split_telegrams(data: bytes) -> List[bytes]:
    """Radio telegrams back to back, told apart by their L-fields."""
    out: List[bytes] = []
    p = 0
    while p < len(data):
        take = min(len(data) - p, data[p] + 1)
        out.append(data[p: p + take])
        p += take
    return out


def telegram_meters(telegram: bytes) -> List[str]:
    """The identification numbers a radio telegram carries: its link layer's (bytes 4..7)
    and, for CI 0x72, its transport header's."""
    ids: List[str] = []
    if len(telegram) >= 8:
        ids.append(id_text(int.from_bytes(telegram[4:8], "little")))
    if len(telegram) >= 15 and telegram[10] == 0x72:
        ids.append(id_text(int.from_bytes(telegram[11:15], "little")))
    return ids


# ---- running the decoder ------------------------------------------------------------------


class DecoderRun:
    """What one run of ``mbus-scan decode --json`` gave: one JSON object per frame or
    telegram decoded, and the messages about the ones it could not decode."""

    def __init__(self, objects: List[Json], messages: List[str], status: int) -> None:
        self.objects = objects
        self.messages = messages
        self.status = status


def run_decoder(inputs: Sequence[str], *, wireless: bool = False, keys: Optional[Mapping[str, str]] = None,
                stdin: Optional[str] = None) -> DecoderRun:
    """Runs ``mbus-scan decode --json --all`` on files (``-`` reads `stdin`). `keys` maps
    eight-digit identification numbers to 32 hex digits (radio telegrams only)."""
    program = find_decoder()
    command = [program, "decode", "--json", "--all"]
    key_file: Optional[str] = None
    try:
        if wireless:
            command.append("--wireless")
            if keys:
                fd, key_file = tempfile.mkstemp(prefix="korvex-keys-", suffix=".txt")
                with os.fdopen(fd, "w") as out:  # mkstemp makes it readable by the user only
                    for meter, key in keys.items():
                        out.write(f"{meter} {key}\n")
                command += ["--keys", key_file]
        command.append("--")
        command += list(inputs)
        try:
            run = subprocess.run(command, input=stdin, capture_output=True, text=True, encoding="utf-8",
                                 errors="replace", timeout=_TIMEOUT)
        except (OSError, subprocess.SubprocessError) as error:
            raise DecodeError(f"{program} could not be run: {error}") from None
    finally:
        if key_file is not None:
            os.unlink(key_file)
    objects = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    messages = []
    for line in run.stderr.splitlines():
        line = line.strip()
        if line.startswith("mbus-scan decode: "):
            line = line[len("mbus-scan decode: "):]
        if line:
            messages.append(line)
    if run.returncode not in (0, 1) or (not objects and run.returncode != 0 and not messages):
        raise DecodeError(f"{program} decode failed (exit status {run.returncode}): "
                          + ("; ".join(messages) or run.stdout.strip()))
    return DecoderRun(objects, messages, run.returncode)


def _without_stdin_name(message: str) -> str:
    return re.sub(r"^-(, (frame|telegram) \d+)?: ", "", message)


def decode_frames(data: Data) -> List[Slave]:
    """Every wired RSP_UD long frame in `data` (bytes, or a hex text as :func:`parse_hex`
    reads it), decoded as a scan decodes a slave's answer. DecodeError when one is not a valid
    long frame."""
    raw = _bytes_of(data)
    run = run_decoder(["-"], stdin=raw.hex(" "))
    if run.messages:
        raise DecodeError("; ".join(_without_stdin_name(m) for m in run.messages))
    slaves = []
    for j in run.objects:
        j = dict(j)
        j.pop("file", None)
        j.pop("frame", None)
        slaves.append(Slave.from_decoder_json(j))
    return slaves


def decode_frame(frame: Data) -> Slave:
    """One wired RSP_UD long frame (``68 L L 68 ... 16``) decoded as a scan decodes a slave's
    answer: the slave's identity, ``status`` and ``complete`` (False when DIF 0x1F announces
    more records), and every record as a :class:`Variable` with the library's texts.

    Raises DecodeError when it is not one valid long frame, DecoderNotFoundError when
    mbus-scan is not found (see the module's docstring for why and how it is used)."""
    slaves = decode_frames(frame)
    if len(slaves) != 1:
        raise DecodeError(f"the data hold {len(slaves)} frames, not one: use decode_frames")
    return slaves[0]


def _keys_for(telegrams: Iterable[bytes], key: Optional[Union[str, bytes]], keys: Optional[Keys]) -> Dict[str, str]:
    out: Dict[str, str] = {}
    if key is not None:
        hex_key = normalise_key(key)
        for telegram in telegrams:
            for meter in telegram_meters(telegram):
                out[meter] = hex_key
    for meter, value in (keys or {}).items():
        out[normalise_id(meter)] = normalise_key(value)
    return out


def decode_telegrams(data: Data, key: Optional[Union[str, bytes]] = None, keys: Optional[Keys] = None) -> List[Meter]:
    """Every radio telegram in `data` (L-field first, CRC blocks removed, L + 1 bytes each),
    decoded as a reception decodes it; `key` is used for every telegram, `keys` by meter."""
    raw = _bytes_of(data)
    telegrams = split_telegrams(raw)
    run = run_decoder(["-"], wireless=True, keys=_keys_for(telegrams, key, keys), stdin=raw.hex(" "))
    meters = []
    for j in run.objects:
        j = dict(j)
        j.pop("file", None)
        j.pop("frame", None)
        meters.append(Meter.from_decoder_json(j))
    if not meters:
        raise DecodeError("; ".join(_without_stdin_name(m) for m in run.messages) or "no telegram decoded")
    if len(meters) != len(telegrams):
        bad = [m for m in run.messages if "not a radio telegram" in m or "drops it" in m]
        if bad:
            raise DecodeError("; ".join(_without_stdin_name(m) for m in bad))
    return meters


def decode_telegram(telegram: Data, key: Optional[Union[str, bytes]] = None) -> Meter:
    """One radio telegram as radio tools print it (L-field first, CRC blocks removed,
    exactly L + 1 bytes) decoded as a reception decodes it, with the library's diagnosis.

    With `key` (32 hex digits or 16 bytes) it is decrypted as during a reception: handed in
    after the meter's first telegram, the module's way for CI 0x7A and 0x72, the library's
    for an extended link layer. A key that does not decrypt it is no error: the meter comes
    back ``encrypted`` with the diagnosis "wrong_key". DecodeError when it is not a telegram
    the library takes; DecoderNotFoundError when mbus-scan is not found."""
    meters = decode_telegrams(telegram, key=key)
    if len(meters) != 1:
        raise DecodeError(f"the data hold {len(meters)} telegrams, not one: use decode_telegrams")
    return meters[0]
