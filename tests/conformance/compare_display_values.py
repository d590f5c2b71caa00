#!/usr/bin/env python3
"""Compares the display values of qvo-analyze -T fields with tshark's own
display of the same fields, frame by frame: the home address, home agent
and care-of address in dotted decimal, the Identification's NTP time (to the
microsecond), and the BSID's 12 hexadecimal digits (as a number: the wire
text may mix letter cases), on the samples and a seeded random capture."""

import argparse
import datetime
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Our field -> tshark's fields for it (A11, Mobile IP).
FIELDS = [
    ("home", ["a11.homeaddr", "mip.homeaddr"]),
    ("ha", ["a11.haaddr", "mip.haaddr"]),
    ("coa", ["a11.coa", "mip.coa"]),
    ("id", ["a11.ident", "mip.ident"]),
    ("bsid", ["radius.3GPP2_BSID"]),
]


def ours(analyzer, capture):
    arguments = [analyzer, "-T", "fields", "-e", "frame"]
    for name, _ in FIELDS:
        arguments += ["-e", name]
    arguments += ["-E", "occurrence=f", "-E", "separator=tab", capture]
    lines = subprocess.run(arguments, check=True, capture_output=True, text=True).stdout.splitlines()
    frames = {}
    for line in lines:
        cells = line.split("\t")
        frames[int(cells[0])] = dict(zip([name for name, _ in FIELDS], cells[1:]))
    return frames


def theirs(capture):
    arguments = ["tshark", "-r", capture, "-Y", "a11 || mip", "-T", "fields", "-E", "occurrence=f", "-e", "frame.number"]
    for _, names in FIELDS:
        for name in names:
            arguments += ["-e", name]
    lines = subprocess.run(arguments, check=True, capture_output=True, text=True).stdout.splitlines()
    frames = {}
    for line in lines:
        cells = line.split("\t")
        values, at = {}, 1
        for name, names in FIELDS:
            found = [cell for cell in cells[at:at + len(names)] if cell]
            values[name] = found[0] if found else ""
            at += len(names)
        frames[int(cells[0])] = values
    return frames


def identification_time(ours_display):
    """0xe8fe6f8000000000 (2023-11-14T22:13:20.000000Z) -> its time."""
    match = re.search(r"\((.*)Z\)", ours_display)
    return datetime.datetime.fromisoformat(match.group(1)).replace(tzinfo=datetime.timezone.utc)


def tshark_time(text):
    """Nov 14, 2023 22:13:20.029999999 UTC -> the time, to the microsecond."""
    match = re.fullmatch(r"(\w+ +\d+, \d+ \d+:\d+:\d+)\.(\d+) UTC", text)
    whole = datetime.datetime.strptime(match.group(1), "%b %d, %Y %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    return whole + datetime.timedelta(microseconds=int(match.group(2)[:6].ljust(6, "0")))


def differences(ours_frames, their_frames):
    found = []
    for number, their in sorted(their_frames.items()):
        our = ours_frames.get(number)
        if our is None:
            found.append(f"frame {number}: decoded by tshark only")
            continue
        for name, _ in FIELDS:
            mine, other = our[name], their[name]
            if name == "bsid" and not other:
                continue  # records tshark does not decode: docs/conformance.md
            if name == "bsid":
                mine, other = mine.upper(), other.upper()  # the wire's letter case; the number is the same
            if name == "id" and mine and other:
                if abs((identification_time(mine) - tshark_time(other)).total_seconds()) > 1e-6:
                    found.append(f"frame {number}: id {mine} against {other}")
            elif mine != other:
                found.append(f"frame {number}: {name} {mine!r} against {other!r}")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyzer", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    if shutil.which("tshark") is None:
        print("tshark is not installed")
        return 77
    work = Path(options.work)
    work.mkdir(parents=True, exist_ok=True)
    random_capture = work / "display-random.pcap"
    subprocess.run([options.generator, "--random", "31", "2000", str(random_capture)], check=True)
    captures = [Path(options.samples) / name for name in
                ("a11-session.pcap", "a11-session-ipv6.pcapng", "mip-session.pcapng", "mip-session-ipv6.pcap")]
    failed = False
    for capture in captures + [random_capture]:
        found = differences(ours(options.analyzer, str(capture)), theirs(str(capture)))
        print(f"{capture.name}: {len(found)} differences")
        for line in found[:20]:
            print("  " + line)
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
