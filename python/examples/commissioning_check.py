"""Commissioning check of an M-Bus installation through its Ethernet gateway.

Searches the wired bus for its slaves, then receives the radio meters for a while and hands
each one its key as it is heard, and says whether every slave was read out completely and
every meter decoded:

    python commissioning_check.py 192.168.1.50 --port 10001 --keys keys.txt --seconds 120

keys.txt holds one meter a line, its identification number and its key (32 hex digits):

    12345678 00112233445566778899AABBCCDDEEFF

Exit status 0 when everything was read and decoded, 1 otherwise, 2 when the gateway could
not be scanned at all.
"""

import argparse
import sys

import korvex_mbus


def read_keys(path):
    keys = {}
    with open(path) as lines:
        for line in lines:
            if line.strip() and not line.lstrip().startswith("#"):
                meter, key = line.split(None, 1)
                keys[meter] = key.strip()
    return keys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("gateway", help="the gateway's IP address or host name")
    parser.add_argument("--port", type=int, default=10001, help="UDP port of its radio service")
    parser.add_argument("--mode", default="T1", help="radio mode: S1, T1, N1, N2 or T1+C1")
    parser.add_argument("--channel", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=60, help="how long to receive")
    parser.add_argument("--keys", help="file of meter keys")
    parser.add_argument("--meters", type=int, default=0, help="stop receiving once this many are decoded")
    parser.add_argument("--baud", type=int, default=2400)
    args = parser.parse_args()
    keys = read_keys(args.keys) if args.keys else {}
    problems = []

    with korvex_mbus.Library() as lib:
        print(f"Korvex_MBus_Scan {lib.version}, gateway {args.gateway}")

        # Wired: a secondary address search, each slave reported as it is read.
        def progress(event):
            if event.event == "slave":
                print(f"  slave {event.identification} read")

        try:
            wired = lib.scan_wired(args.gateway, baud=args.baud, progress=progress)
        except korvex_mbus.GatewayNotConfirmedError as error:
            print(f"The gateway cannot be scanned: {error}")
            return 2
        except korvex_mbus.ScanError as error:
            problems.append(str(error))  # e.g. it did not switch back: still report what was found
            wired = error.result
        print(f"Wired: {len(wired.slaves)} slave(s), {wired.outcome.text}")
        for slave in wired.slaves:
            state = slave.diagnosis.code if slave.diagnosis else "unknown"
            print(f"  {slave.secondary_address}  {slave.manufacturer}  {slave.medium_name:<24} "
                  f"{state:<12} {len(slave.values)} values")
            if not slave.diagnosis or not slave.diagnosis.complete:
                problems.append(f"slave {slave.secondary_address}: "
                                f"{slave.diagnosis.text if slave.diagnosis else 'no diagnosis'}")

        # Radio: the meters as they are heard; keys go in by identification number.
        try:
            with lib.start_reception(args.gateway, port=args.port, mode=args.mode, channel=args.channel,
                                     keys=keys) as reception:
                for meter in reception.meters(timeout=args.seconds):
                    print(f"  meter {meter.identification} heard ({meter.rssi_dbm} dBm): {meter.diagnosis.code}")
                    decoded = [m for m in reception.heard if m.diagnosis and m.diagnosis.decoded]
                    if args.meters and len(decoded) >= args.meters:
                        break
            radio = reception.result
            korvex_mbus.result_raise(radio)
        except korvex_mbus.ScanError as error:
            problems.append(str(error))
            radio = error.result
        print(f"Radio: {len(radio.meters)} meter(s)")
        for meter in radio.meters:
            print(f"  {meter.identification}  {meter.manufacturer}  {meter.medium_name:<24} "
                  f"{meter.diagnosis.code:<12} {len(meter.values)} values  {meter.rssi_dbm} dBm")
            if not meter.diagnosis.decoded:
                problems.append(f"meter {meter.identification}: {meter.diagnosis.text}")
        problems.extend(radio.report.warnings)

    if problems:
        print("To look at:")
        for problem in problems:
            print(f"  - {problem}")
        return 1
    print(f"All {len(wired.slaves)} slave(s) read out completely, all {len(radio.meters)} meter(s) decoded.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
