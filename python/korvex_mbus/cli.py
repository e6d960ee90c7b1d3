"""``python -m korvex_mbus``: scan, receive and decode from the command line.

    python -m korvex_mbus scan --gateway 192.168.1.50 [--primary] [--json]
    python -m korvex_mbus scan --serial /dev/ttyUSB0 [--parity even] [--no-echo-cancel] [--json]
    python -m korvex_mbus scan --tcp 192.168.1.60:10001 [--connect-timeout 3] [--json]
    python -m korvex_mbus receive --gateway 192.168.1.50 --port 10001 --mode T1 --channel 1 \\
                                  --duration 60 --key 12345678=KEY [--json]
    python -m korvex_mbus decode [--wireless] [--key KEY|METER=KEY] FILE... [--json]

``--json`` prints the summary mbus-scan prints for the same thing (``wired --json``,
``wireless --json``, ``decode --json``), with the same names. Progress goes to standard
error. The exit statuses are mbus-scan's: 0 done, 1 the scan failed or an input could not
be decoded, 2 a mistake on the command line, 3 a file asked for was not written, 4 a key or
the keys file is not usable, 130 cut short with Ctrl-C.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from typing import Any, Dict, List, Optional, Sequence, TextIO, Union

from . import decode as _decode
from ._values import normalise_id, normalise_key
from .errors import DecodeError, KorvexError, ResultError, TransportRejectedError, UnsupportedModelError
from .library import EXIT_FILES, Library
from .results import Meter, RunReport, Slave, Variable, WiredProgress, WiredResult, WirelessResult
from .transports import Bus, SerialMaster, TcpConverter

EXIT_BAD_INPUT = 2
EXIT_BAD_KEY = 4


class _KeyProblem(Exception):
    pass


class _BadInput(Exception):
    pass


def _say(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


def _dump(j: Any, out: TextIO, indent: Optional[int] = 2) -> None:
    out.write(json.dumps(j, indent=indent, ensure_ascii=False) + "\n")
    out.flush()


# ---- keys ---------------------------------------------------------------------------------


def _add_key(keys: Dict[str, str], meter: str, key: str, where: str) -> None:
    try:
        meter_id = normalise_id(meter)
    except ValueError:
        raise _KeyProblem(f"{where}: {meter!r} is not a meter identification number (1 to 8 digits)") from None
    try:
        keys[meter_id] = normalise_key(key)
    except ValueError as error:
        raise _KeyProblem(f"{where}: the key for meter {meter_id} is not usable: {error}") from None


def _read_keys_file(keys: Dict[str, str], path: str) -> None:
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise _KeyProblem(f"cannot read the keys file {path}: {error.strerror or error}") from None
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        parts = text.replace("=", " ").replace(";", " ").replace(",", " ").split(None, 1)
        if len(parts) != 2:
            raise _KeyProblem(f"{path}:{number}: expected METER KEY")
        _add_key(keys, parts[0], parts[1], f"{path}:{number}")


def _keys_of(args: argparse.Namespace, bare_allowed: bool) -> Dict[str, str]:
    keys: Dict[str, str] = {}
    if getattr(args, "keys_file", None):
        _read_keys_file(keys, args.keys_file)
    for option in getattr(args, "key", None) or []:
        meter, equals, key = option.partition("=")
        if equals:
            _add_key(keys, meter, key, "--key")
        elif bare_allowed:
            try:
                keys[""] = normalise_key(option)
            except ValueError as error:
                raise _KeyProblem(f"--key: the key is not usable: {error}") from None
        else:
            raise _KeyProblem("--key takes METER=KEY (identification number = 32 hex digits)")
    return keys


# ---- readable listings --------------------------------------------------------------------


def _print_variables(variables: Sequence[Variable], all_records: bool, out: TextIO) -> None:
    shown = [v for v in variables if all_records or not v.filler]
    if not shown:
        out.write("    (no variables)\n")
        return
    width = min(48, max(len(v.description or "-") for v in shown))
    for v in shown:
        out.write(f"    {(v.description or '-').ljust(width)}  {v.ust}  {v.value_text}\n")


def _print_slaves(slaves: Sequence[Slave], all_records: bool, out: TextIO) -> None:
    if not slaves:
        out.write("No slave found.\n")
        return
    out.write(f"{len(slaves)} slave{'s' if len(slaves) != 1 else ''} found:\n")
    for number, s in enumerate(slaves, 1):
        out.write(f"\n  Slave {number}: primary address {s.primary_address}, secondary address {s.secondary_address}")
        if s.in_file:
            out.write(f", {s.manufacturer} ({s.manufacturer_code}), version {s.version}, "
                      f"{s.medium_name} (0x{s.medium & 0xFF:02X})")
        out.write("\n")
        if s.diagnosis is not None and not s.diagnosis.complete:
            out.write(f"    {s.diagnosis.text}\n")
        if s.status is not None:
            out.write(f"    status 0x{s.status:02X}, {'complete' if s.complete else 'more records follow'}\n")
        _print_variables(s.variables, all_records, out)


def _print_meters(meters: Sequence[Meter], all_records: bool, out: TextIO) -> None:
    if not meters:
        out.write("No meter heard.\n")
        return
    out.write(f"{len(meters)} meter{'s' if len(meters) != 1 else ''}:\n")
    for m in meters:
        rssi = "" if m.rssi_dbm is None else f", {m.rssi_dbm} dBm"
        out.write(f"\n  Meter {m.identification} ({m.manufacturer}, version {m.version}, "
                  f"{m.medium_name} (0x{m.medium & 0xFF:02X})){rssi}\n")
        if m.diagnosis is not None and not m.diagnosis.decoded:
            out.write(f"    {m.diagnosis.text}\n")
        if not m.encrypted:
            _print_variables(m.variables, all_records, out)


def _print_report(report: RunReport) -> None:
    if report.message:
        _say(f"korvex_mbus: {report.message}")
    for warning in report.warnings:
        _say(f"korvex_mbus: {warning}")


# ---- the commands -------------------------------------------------------------------------


def _save_configuration(lib: Library, args: argparse.Namespace, report: RunReport, wireless: bool) -> None:
    if not args.config:
        return
    save = lib.save_wireless_configuration if wireless else lib.save_configuration
    try:
        report.files["config"] = save(args.config, model=args.model, mod_start=args.mod_start, append=args.append,
                                      check_bcd=args.check_bcd)
    except UnsupportedModelError as error:
        report.warn(EXIT_BAD_INPUT, f"no configuration file written: {error}")
    except ResultError as error:
        report.warn(EXIT_FILES, f"no configuration file written: {error}")


def _bus_of(args: argparse.Namespace) -> Bus:
    """The way to the bus the options give; _BadInput when they do not go together (checked
    before anything is sent, as mbus-scan checks them)."""
    if args.parity is not None and not args.serial:
        raise _BadInput("--parity goes with --serial only: it sets the serial device's line (a gateway or a TCP "
                        "converter has its own line settings)")
    if args.no_echo_cancel and args.gateway:
        raise _BadInput("--no-echo-cancel goes with --serial or --tcp, whose byte stream may carry the echo of each "
                        "request; a scan through the gateway has none to keep")
    if args.connect_timeout is not None and not args.tcp:
        raise _BadInput("--connect-timeout goes with --tcp only: it bounds how long the connection to the converter "
                        "may take")
    echo_cancel = not args.no_echo_cancel
    try:
        if args.serial is not None:
            if not args.serial:
                raise ValueError("an empty name is not a serial device")
            return SerialMaster(args.serial, parity=args.parity or "even", echo_cancel=echo_cancel)
        if args.tcp is not None:
            timeout = 3.0 if args.connect_timeout is None else args.connect_timeout
            return TcpConverter.parse(args.tcp, connect_timeout=timeout, echo_cancel=echo_cancel)
    except ValueError as error:
        raise _BadInput(f"--{'serial' if args.serial is not None else 'tcp'}: {error}") from None
    return str(args.gateway)


def _run_scan(args: argparse.Namespace) -> int:
    fixed = None if args.fcb is None else args.fcb == "set"
    bus = _bus_of(args)
    what = f"a {'primary address scan' if args.primary else 'secondary address search'}"
    echo = "echo cancel on" if not args.no_echo_cancel else "echo kept"
    if isinstance(bus, SerialMaster):
        reached, starting = "The serial device is open", (
            f"Opening the serial M-Bus master on {bus.device} ({args.baud} baud, 8 data bits, {bus.parity} parity, "
            f"1 stop bit; {echo}), then {what} (Ctrl-C stops).")
    elif isinstance(bus, TcpConverter):
        reached, starting = "Connected to the converter", (
            f"Connecting to {bus.named()} (at most {bus.connect_timeout_ms / 1000:g} s; the bus behind it at "
            f"{args.baud} baud; {echo}), then {what} (Ctrl-C stops).")
    else:
        reached, starting = f"The gateway at {bus} confirmed its analyzer mode", (
            f"Asking the gateway at {bus} for its analyzer mode, then {what} at {args.baud} baud (Ctrl-C stops).")

    def progress(p: WiredProgress) -> None:
        if p.event == "begin":
            _say(f"{reached}; " + ("polling addresses 0 to 250." if args.primary else "searching."))
        elif p.event == "address" and p.found:
            _say(f"  address {p.address}: slave read")
        elif p.event == "slave":
            _say(f"  slave {p.identification} read")

    with Library() as lib:
        try:
            scan = lib.start_wired(bus, primary=args.primary, baud=args.baud, app_reset=args.app_reset,
                                   snd_nke=args.snd_nke, cut_after=args.cut_after, fixed_fcb=fixed,
                                   remote_timeout=args.remote_timeout, scan_file=args.out,
                                   last_address=args.last_address)
        except TransportRejectedError as error:  # a value out of its range, refused before anything is sent
            raise _BadInput(str(error)) from None
        _say(starting)
        with scan:
            try:
                for event in scan.progress():
                    progress(event)
            except KeyboardInterrupt:
                scan.stop("stopped with Ctrl-C")
                scan.interrupted = True
            result: WiredResult = scan.wait(reraise_interrupt=False)
        _save_configuration(lib, args, result.report, False)
    if args.json:
        _dump(result.to_json(args.all), sys.stdout)
    else:
        _print_slaves(result.slaves, args.all, sys.stdout)
    _print_report(result.report)
    return result.report.exit_status


def _run_receive(args: argparse.Namespace) -> int:
    keys = _keys_of(args, bare_allowed=False)

    def heard(m: Meter) -> None:
        state = m.diagnosis.text if m.diagnosis is not None else ("not decoded" if m.encrypted else "decoded")
        _say(f"  meter {m.identification} ({m.manufacturer}, {m.medium_name}), RSSI {m.rssi_dbm} dBm: {state}")

    with Library() as lib:
        if keys:
            _say(f"{len(keys)} key(s) prepared; each is handed in when its meter is first heard.")
        with lib.start_reception(args.gateway, port=args.port, mode=args.mode, channel=args.channel, keys=keys,
                                 remote_timeout=args.remote_timeout, scan_file=args.out) as reception:
            _say(f"Setting up the radio module of the gateway at {args.gateway} (UDP port {args.port}), then "
                 f"receiving for {args.duration:g} s (Ctrl-C stops).")
            try:
                reception.run_for(args.duration, on_meter=heard)
            except KeyboardInterrupt:
                reception.interrupted = True
                reception.stop("stopped with Ctrl-C")
            result: WirelessResult = reception.wait(reraise_interrupt=False)
        _save_configuration(lib, args, result.report, True)
    if args.json:
        _dump(result.to_json(args.all), sys.stdout)
    else:
        _print_meters(result.meters, args.all, sys.stdout)
    _print_report(result.report)
    return result.report.exit_status


def _run_decode(args: argparse.Namespace) -> int:
    keys = _keys_of(args, bare_allowed=True) if args.wireless else {}
    bare = keys.pop("", None)
    if bare is not None:
        # A key for every telegram: by the meters the files' telegrams carry.
        for path in args.files:
            try:
                text = sys.stdin.read() if path == "-" else open(path, encoding="utf-8", errors="replace").read()
                for telegram in _decode.split_telegrams(_decode.parse_hex(text)):
                    for meter in _decode.telegram_meters(telegram):
                        keys.setdefault(meter, bare)
            except (OSError, DecodeError):
                pass  # the decoder reports what is wrong with the file
    stdin = None
    if "-" in args.files and bare is not None:
        raise _KeyProblem("a key for every telegram cannot be combined with - (standard input): give METER=KEY")
    if "-" in args.files:
        stdin = sys.stdin.read()
    run = _decode.run_decoder(args.files, wireless=args.wireless, keys=keys, stdin=stdin)
    objects: List[Union[Meter, Slave]] = [
        Meter.from_decoder_json(j) if args.wireless else Slave.from_decoder_json(j) for j in run.objects
    ]
    for obj in objects:
        if args.json:
            _dump(obj.to_json(args.all), sys.stdout, indent=None)
    if not args.json:
        for obj in objects:
            if obj.source is not None:
                sys.stdout.write(f"== {obj.source[0]}, frame {obj.source[1]}\n")
            if isinstance(obj, Meter):
                _print_meters([obj], args.all, sys.stdout)
            else:
                _print_slaves([obj], args.all, sys.stdout)
    for message in run.messages:
        _say(f"korvex_mbus decode: {message}")
    return 1 if run.status != 0 else 0


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python -m korvex_mbus",
                                     description="Scan and receive M-Bus meters through an Ethernet gateway (or scan "
                                                 "a wired bus through a serial master or a TCP converter) with the "
                                                 "Korvex_MBus_Scan library, or decode captured frames.")
    parser.add_argument("--library", help="the shared library file (default: $KORVEX_MBUS_LIBRARY, a bundled "
                                          "copy, or the system's library path)")
    commands = parser.add_subparsers(dest="command", required=True)

    def output(p: argparse.ArgumentParser) -> None:
        p.add_argument("-j", "--json", action="store_true", help="print the summary as JSON on standard output")
        p.add_argument("--all", action="store_true", help="also list the 0x2F filler records")

    def config(p: argparse.ArgumentParser, default_model: int) -> None:
        p.add_argument("--config", help="also write the gateway configuration file")
        p.add_argument("--model", type=int, default=default_model, help="gateway model code of the configuration "
                                                                        f"file (default {default_model})")
        p.add_argument("--mod-start", type=int, default=0, help="first Modbus register number")
        p.add_argument("--append", action="store_true", help="append to an existing configuration file")
        p.add_argument("--check-bcd", action="store_true", help="mark BCD values for conversion to integer")

    scan = commands.add_parser("scan", help="a wired scan: secondary search (default) or primary addresses")
    way = scan.add_mutually_exclusive_group(required=True)
    way.add_argument("-g", "--gateway", help="IPv4 address or host name of the gateway")
    way.add_argument("--serial", metavar="DEVICE", help="scan through a serial M-Bus master (a USB or RS-232 level "
                                                        "converter) on this device, at --baud with 8 data bits, "
                                                        "--parity and 1 stop bit")
    way.add_argument("--tcp", metavar="HOST:PORT", help="scan through a transparent M-Bus/TCP converter "
                                                        "([ADDRESS]:PORT for IPv6); --baud is the bus's behind it")
    scan.add_argument("--parity", type=str.lower, choices=("even", "none", "odd"),
                      help="with --serial: the parity of the line (even, the M-Bus's own)")
    scan.add_argument("--no-echo-cancel", action="store_true", help="with --serial or --tcp: take every byte as "
                                                                   "received (the echo of each request is discarded "
                                                                   "by default)")
    scan.add_argument("--connect-timeout", type=float, metavar="SECONDS",
                      help="with --tcp: how long the connection may take (3, at most 60)")
    kind = scan.add_mutually_exclusive_group()
    kind.add_argument("--primary", action="store_true", help="poll the primary addresses 0 to 250")
    kind.add_argument("--secondary", action="store_true", help="search the secondary addresses (the default)")
    scan.add_argument("-b", "--baud", type=int, default=2400, help="baud rate of the bus (sizes the time-outs)")
    scan.add_argument("--app-reset", action="store_true", help="application reset before reading each slave")
    scan.add_argument("--snd-nke", action="store_true", help="SND_NKE before reading each slave")
    scan.add_argument("--cut-after", type=int, default=3, help="most telegrams read from one slave (3)")
    scan.add_argument("--fcb", choices=("set", "clear"), help="give every request this frame count bit")
    scan.add_argument("--remote-timeout", action="store_true", help="add 10 s to every time-out")
    scan.add_argument("--last-address", type=int, default=250, choices=range(0, 251), metavar="N",
                      help="with --primary: stop once address N has been polled (250)")
    scan.add_argument("-o", "--out", help="keep the scan result file at this path")
    config(scan, 20252)
    output(scan)

    receive = commands.add_parser("receive", help="a wireless reception for a duration, with keys")
    receive.add_argument("-g", "--gateway", required=True, help="IPv4 address or host name of the gateway")
    receive.add_argument("-p", "--port", type=int, required=True, help="UDP port of the gateway's wireless service "
                                                                       "(also the local port)")
    receive.add_argument("-m", "--mode", default="T1", help="radio mode: S1, T1, N1, N2, T1+C1 or 0..4 (T1)")
    receive.add_argument("-c", "--channel", type=int, default=1, help="radio channel (1)")
    receive.add_argument("-d", "--duration", type=float, default=60.0, help="seconds to receive (60)")
    receive.add_argument("-k", "--key", action="append", metavar="METER=KEY", help="a meter's AES-128 key")
    receive.add_argument("--keys", dest="keys_file", metavar="FILE", help="file of keys: METER KEY per line")
    receive.add_argument("--remote-timeout", action="store_true", help="add 10 s to every time-out")
    receive.add_argument("-o", "--out", help="keep the scan result file at this path")
    config(receive, 20252)
    output(receive)

    dec = commands.add_parser("decode", help="decode captured frames (or radio telegrams) offline")
    dec.add_argument("files", nargs="+", metavar="FILE", help="hex files; - reads standard input")
    dec.add_argument("--wireless", action="store_true", help="radio telegrams (L-field first, no CRC blocks)")
    dec.add_argument("-k", "--key", action="append", metavar="KEY|METER=KEY", help="with --wireless: a key")
    dec.add_argument("--keys", dest="keys_file", metavar="FILE", help="with --wireless: file of keys")
    output(dec)
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    """The command line; returns the exit status."""
    args = _parser().parse_args(argv)
    if args.library:
        os.environ["KORVEX_MBUS_LIBRARY"] = args.library
    if args.command == "receive":
        from .results import radio_mode

        try:
            args.mode = radio_mode(args.mode)
        except ValueError as error:
            _say(f"korvex_mbus: --mode: {error}")
            return EXIT_BAD_INPUT
    if args.command == "decode" and (args.key or args.keys_file) and not args.wireless:
        _say("korvex_mbus decode: --key and --keys need --wireless")
        return EXIT_BAD_INPUT
    try:
        if args.command == "scan":
            return _run_scan(args)
        if args.command == "receive":
            return _run_receive(args)
        return _run_decode(args)
    except _KeyProblem as problem:
        _say(f"korvex_mbus: {problem}")
        return EXIT_BAD_KEY
    except _BadInput as problem:
        _say(f"korvex_mbus: {problem}")
        return EXIT_BAD_INPUT
    except KorvexError as error:
        _say(f"korvex_mbus: {error}")
        return 1
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:  # the output went to a pipe that was closed (| head)
        try:
            sys.stdout = open(os.devnull, "w")
        except OSError:
            pass
        return 1
