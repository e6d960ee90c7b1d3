#!/usr/bin/env python3
"""Runs the demo against the frozen scenario next to this script and compares the four files
written with the golden copies, byte for byte.

    demo_golden.py host --simulator SIM --host PROGRAM --library LIB --out DIR [--wine] [--golden DIR]
    demo_golden.py cli --mbus-scan EXE --out DIR [--golden DIR]

`host` starts the gateway simulator (the mbus-gateway-sim tool, answering at once) and runs
the C host demo_host.c against it, natively or under wine; `cli` runs `mbus-scan demo`, whose
simulator runs in its own process at the bus's own pace. Either way the gateway is on
127.0.k.<octet> and the radio port is <port> + 100 k, for the first k whose address is free,
so that test runs from several build trees never share a socket.

Nothing in the files is normalised before the comparison: the four writers put no clock
reading into them (the decoding date and time of a record and a meter's reception time stay
in memory), the secondary search finds the slaves in the order of their numbers, and the
frozen scenario sends the meters' first telegrams at least 300 ms apart, which fixes the
order of the wireless list. The value texts of dates and numbers follow the regional formats
of the process: the native hosts never call setlocale and so run in the "C" locale, and
scripts/windows-test runs wine with LC_ALL=C.UTF-8, whose user locale gives the same texts;
the Linux build and the Windows build therefore share one set of golden files.

Exits with 1 and prints the first difference of each file when a file differs or is missing.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
import compare_xml  # noqa: E402

SCENARIO = os.path.join(HERE, "demo", "scenario.json")
FILES = ["wired-scan.xml", "wired-config.xml", "wireless-scan.xml", "wireless-config.xml"]
BAUD = 2400
METERS = 10
# The installer's keys of the encrypted meters, by the identification number of the link layer.
KEYS = {
    "80081991": "6B6B5EB80884328A7B1E45043D39FAAD",
    "61070071": "A004EB23329A477F1DD2D7820B56EB3D",
    "50496629": "FFEEDDCCBBAA00998877665544332211",
}


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_simulator(simulator, address, port, log_path):
    log = open(log_path, "w")
    sim = subprocess.Popen([simulator, "--address", address, "--wireless-port", str(port), "--scenario", SCENARIO,
                            "--fast"], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(200):
        if sim.poll() is not None:
            return None  # the address or the port is taken
        with open(log_path) as f:
            if any(line.startswith("gateway on") for line in f):
                return sim
        time.sleep(0.05)
    sim.kill()
    sim.wait()
    return None


def run_host(args, out):
    os.makedirs(out, exist_ok=True)
    for k in range(64):
        address, port = f"127.0.{k}.{args.octet}", args.port + 100 * k
        sim = start_simulator(args.simulator, address, port, os.path.join(out, "simulator.log"))
        if sim is None:
            continue
        try:
            command = args.host.split() + [winpath(args.library) if args.wine else args.library, address, str(port),
                                           winpath(out) if args.wine else out, str(BAUD), str(METERS)]
            command += [f"{meter}={key}" for meter, key in KEYS.items()]
            return subprocess.run(command, timeout=300).returncode
        finally:
            sim.terminate()
            sim.wait()
    print("no free loopback address for the simulated gateway")
    return 1


def run_cli(args, out):
    os.makedirs(out, exist_ok=True)
    for k in range(64):
        address, port = f"127.0.{k}.{args.octet}", args.port + 100 * k
        result = subprocess.run([args.mbus_scan, "demo", "--scenario", SCENARIO, "--address", address, "--port",
                                 str(port), "--out-dir", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, timeout=300)
        if "cannot start the simulated gateway" in result.stdout:
            continue
        if result.returncode != 0:
            print(result.stdout)
        return result.returncode
    print("no free loopback address for the simulated gateway")
    return 1


def compare(golden, out):
    failed = False
    for name in FILES:
        try:
            with open(os.path.join(golden, name), "rb") as f:
                expected = f.read()
            with open(os.path.join(out, name), "rb") as f:
                actual = f.read()
        except OSError as e:
            print(f"{name}: {e}")
            failed = True
            continue
        if actual == expected:
            print(f"{name}: identical to the golden file, {len(actual)} bytes")
            continue
        failed = True
        problems = compare_xml.conventions(name, actual)
        try:
            d = compare_xml.first_difference(compare_xml.ET.fromstring(expected), compare_xml.ET.fromstring(actual), "")
            problems.append(f"{name}: golden against written: {d}" if d else
                            f"{name}: the same elements, but not the same bytes")
        except compare_xml.ET.ParseError as e:
            problems.append(f"{name}: not well-formed ({e})")
        for p in problems:
            print(p)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="how", required=True)
    host = sub.add_parser("host")
    host.add_argument("--simulator", required=True)
    host.add_argument("--host", required=True, help="the host program, with a leading 'wine' under wine")
    host.add_argument("--library", required=True)
    host.add_argument("--wine", action="store_true", help="hand the host Windows paths")
    cli = sub.add_parser("cli")
    cli.add_argument("--mbus-scan", required=True)
    for p in (host, cli):
        p.add_argument("--out", required=True)
        p.add_argument("--golden", default=os.path.join(HERE, "demo"))
        p.add_argument("--octet", type=int, default=96)
        p.add_argument("--port", type=int, default=10096)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    for name in FILES:
        if os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    status = run_host(args, out) if args.how == "host" else run_cli(args, out)
    if status != 0:
        print(f"the demo run failed ({status})")
        return 1
    return compare(args.golden, out)


if __name__ == "__main__":
    sys.exit(main())
