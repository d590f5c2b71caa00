#!/usr/bin/env python3
"""Compares, frame by frame, what qvo-analyze and tshark decode from the same
captures: the committed samples and a seeded random capture made by
qvo-make-capture. Every value both decoders give with the same meaning is
compared; a difference passes only when a row of the table of known
differences (docs/conformance.md) explains it, and every row must explain at
least one difference."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

MOBILE_IP_PORT = 434
A11_PORT = 699
CRITICAL_VENDOR_SPECIFIC = 38
SESSION_SPECIFIC = 39
MN_FA_CHALLENGE = 132
NORMAL_VENDOR_SPECIFIC = 134


# --- What one decoder reports about one frame ------------------------------

@dataclass
class Extension:
    type: int
    values: dict = field(default_factory=dict)  # field name -> list of values, in wire order
    length: object = None  # tshark's reading of the Length field, for the rules below; not compared

    def add(self, name, value):
        self.values.setdefault(name, []).append(value)


@dataclass
class Decoded:
    values: dict = field(default_factory=dict)  # message field name -> value
    extensions: list = field(default_factory=list)


def dotted(number):
    return ".".join(str(number >> shift & 0xFF) for shift in (24, 16, 8, 0))


# --- qvo-analyze --json ------------------------------------------------------

# Attribute name without its "ATTR_ID_" prefix -> (field, conversion).
OUR_MESSAGE_ATTRIBUTES = {
    "MIP_MESSAGE_TYPE": ("message type", int),
    "A11_MESSAGE_TYPE": ("message type", int),
    "MIP_HOME_ADDRESS": ("home address", dotted),
    "MIP_HOME_AGENT": ("home agent", dotted),
    "MIP_CARE_OF_ADDRESS": ("care-of address", dotted),
    "MIP_IDENTIFICATION": ("identification", lambda value: f"{value:016x}"),
    "MIP_SESSION_LIFETIME": ("lifetime", int),
    "A11_SESSION_LIFETIME": ("lifetime", int),
    "MIP_REG_REPLY_CODE": ("reply code", int),
    "A11_REG_REPLY_CODE": ("reply code", int),
    "MIP_REG_UPDATE_STATUS": ("acknowledge status", int),
    "A11_REG_UPDATE_STATUS": ("acknowledge status", int),
}

OUR_EXTENSION_ATTRIBUTES = {
    # An extension of Length 0 is reported without a value (null).
    "MIP_MOBILE_NODE_NAI": ("NAI", lambda value: value or ""),
    "MIP_MN_FA_CHALLENGE": ("MN-FA challenge", lambda value: (value or "").encode("latin-1").hex()),
    "A11_PSI": ("SSE key", int),
    "A11_PANID": ("PANID", lambda value: f"{value:08x}"),
    "A11_CANID": ("CANID", lambda value: f"{value:08x}"),
    "CDMA_A11_RECTYPE": ("airlink record type", int),
    "CDMA_A11_SEQNUM": ("sequence number", int),
    "A11_CDMA_SERVICE_OPTION": ("service option", int),
    "CDMA_USERZONE": ("user zone", int),
    "CDMA_QOS": ("QoS", int),
    "A11_CDMA_FOR_RC_FCH": ("forward RC", int),
    "A11_CDMA_REV_RC_FCH": ("reverse RC", int),
    "CONN_DURATION": ("active connection time", int),
}

# Values our decoder shows in its text only, by the banner of the extension
# whose lines hold them.
SESSION_PROTOCOLS = {"PPP": "0x880b", "Unstructured Byte Stream": "0x8881"}
VENDOR_APPLICATIONS = {"Accounting": 1, "Mobility Event": 2, "Data Available": 3, "Access Network Identifiers": 4}
SESSION_BANNER = "Session Specific Extension"
VENDOR_BANNER = "Vendor/Organization Specific Extension"
BANNER = re.compile(r"^\*\*\* (.*) \*\*\*$", re.MULTILINE)


def text_sections(text, banner):
    """The text after each banner named `banner`, up to the next banner."""
    starts = list(BANNER.finditer(text))
    return [text[start.end():following.start() if following else len(text)]
            for start, following in zip(starts, starts[1:] + [None]) if start.group(1) == banner]


def our_text_values(text, extensions):
    sessions = iter(text_sections(text, SESSION_BANNER))
    vendors = iter(text_sections(text, VENDOR_BANNER))
    for extension in extensions:
        if extension.type == SESSION_SPECIFIC:
            section = next(sessions, "")
            protocol = re.search(r"^Protocol: (.*)$", section, re.MULTILINE)
            if protocol:
                extension.add("SSE protocol type", SESSION_PROTOCOLS.get(protocol.group(1), protocol.group(1)))
            digits = re.search(r"^Formatted IMSI: (.*)$", section, re.MULTILINE)
            if digits:
                extension.add("MSID digits", digits.group(1))
        elif extension.type == CRITICAL_VENDOR_SPECIFIC:
            section = next(vendors, "")
            application = re.search(r"^3GPP2 Vendor ID: .*\n(.*)$", section, re.MULTILINE)
            if application and application.group(1) in VENDOR_APPLICATIONS:
                extension.add("VSE application type", VENDOR_APPLICATIONS[application.group(1)])
            for bsid in re.finditer(r"^BSID:  -?\d+ \((.*)\),$", section, re.MULTILINE):
                extension.add("BSID", bsid.group(1))


def analyzer_frame(record):
    decoded = Decoded()
    for attribute in record["attributes"]:
        name = attribute["name"].removeprefix("ATTR_ID_")
        value = attribute.get("value", "")
        if name == "MIP_EXTENSION":
            decoded.extensions.append(Extension(value))
        elif decoded.extensions and name in OUR_EXTENSION_ATTRIBUTES:
            field_name, convert = OUR_EXTENSION_ATTRIBUTES[name]
            decoded.extensions[-1].add(field_name, convert(value))
        elif not decoded.extensions and name in OUR_MESSAGE_ATTRIBUTES:
            field_name, convert = OUR_MESSAGE_ATTRIBUTES[name]
            decoded.values[field_name] = convert(value)
    text = record.get("text", "")
    lifetime = re.search(r"^Lifetime: (\d+) $", text, re.MULTILINE)
    if "lifetime" not in decoded.values and lifetime:
        decoded.values["lifetime"] = int(lifetime.group(1))
    our_text_values(text, decoded.extensions)
    return decoded


def run_analyzer(analyzer, capture):
    output = subprocess.run([analyzer, "--json", str(capture)], check=True, capture_output=True, text=True).stdout
    records = (json.loads(line) for line in output.splitlines())
    return {record["frame"]: record for record in records}


# --- tshark -T json -x -------------------------------------------------------

class Node(list):
    """A JSON object as its (key, value) pairs, in order, duplicates kept."""


def descendants(node):
    """Every (key, value) pair below `node`, depth first, in order."""
    for key, value in node:
        yield key, value
        for child in value if isinstance(value, list) and not isinstance(value, Node) else [value]:
            if isinstance(child, Node):
                yield from descendants(child)


def subtrees(node):
    """`node` and every object below it, depth first, in order."""
    yield node
    for _, value in node:
        for child in value if isinstance(value, list) and not isinstance(value, Node) else [value]:
            if isinstance(child, Node):
                yield from subtrees(child)


def colon_hex(value):
    return value.replace(":", "")


# tshark field, after the protocol's prefix for a11 and mip fields -> (field, conversion).
THEIR_MESSAGE_FIELDS = {
    "type": ("message type", int),
    "homeaddr": ("home address", str),
    "haaddr": ("home agent", str),
    "coa": ("care-of address", str),
    "ident_raw": ("identification", lambda raw: raw[0]),
    "life": ("lifetime", int),
    "code": ("reply code", int),
    "ackstat": ("acknowledge status", int),
}

THEIR_EXTENSION_FIELDS = {
    "a11.nai": ("NAI", str),
    "mip.nai": ("NAI", str),
    "a11.ext.key": ("SSE key", lambda value: int(value, 16)),
    "a11.ext.ptype": ("SSE protocol type", lambda value: f"{int(value, 16):#06x}"),
    "a11.ext.msid": ("MSID digits", str),
    "a11.ext.apptype": ("VSE application type", lambda value: int(value, 16) >> 8),
    "a11.ext.panid": ("PANID", colon_hex),
    "a11.ext.canid": ("CANID", colon_hex),
    "radius.3GPP2_Airlink_Record_Type": ("airlink record type", int),
    "radius.3GPP2_Airlink_Sequence_Number": ("sequence number", int),
    "radius.3GPP2_Service_Option": ("service option", int),
    "radius.3GPP2_User_Id": ("user zone", int),
    "radius.3GPP2_Airlink_Priority": ("QoS", int),
    "radius.3GPP2_Forward_FCH_RC": ("forward RC", int),
    "radius.3GPP2_Reverse_FCH_RC": ("reverse RC", int),
    "radius.3GPP2_BSID": ("BSID", str),
    "radius.Acct_Session_Time": ("active connection time", int),
}

def tshark_extension(node, protocol):
    pairs = dict(node)
    extension = Extension(int(pairs[f"{protocol}.ext.type"]))
    if f"{protocol}.ext.len" in pairs:
        extension.length = int(pairs[f"{protocol}.ext.len"])
    for key, value in descendants(node):
        if key in THEIR_EXTENSION_FIELDS:
            field_name, convert = THEIR_EXTENSION_FIELDS[key]
            extension.add(field_name, convert(value))
        elif key == f"{protocol}.extension" and extension.type == MN_FA_CHALLENGE:
            extension.add("MN-FA challenge", colon_hex(value))
    return extension


def tshark_frame(layers):
    decoded = Decoded()
    for protocol in ("a11", "mip"):
        tree = dict(layers).get(protocol)
        if not isinstance(tree, Node):
            continue
        for key, value in tree:
            name = key.removeprefix(protocol + ".")
            if name in THEIR_MESSAGE_FIELDS:
                field_name, convert = THEIR_MESSAGE_FIELDS[name]
                decoded.values[field_name] = convert(value)
        extension_type = f"{protocol}.ext.type"
        decoded.extensions = [tshark_extension(node, protocol)
                              for node in subtrees(tree) if extension_type in dict(node)]
    return decoded


def tshark_environment(work):
    # An empty configuration folder: no personal preference changes a decode.
    configuration = work / "tshark-configuration"
    configuration.mkdir(exist_ok=True)
    return dict(os.environ, WIRESHARK_CONFIG_DIR=str(configuration))


def run_tshark(tshark, capture, work):
    output = subprocess.run([tshark, "-r", str(capture), "-T", "json", "-x", "-J", "frame a11 mip"], check=True,
                            capture_output=True, text=True, env=tshark_environment(work)).stdout
    frames = {}
    for packet in json.loads(output, object_pairs_hook=Node):
        layers = dict(dict(packet)["_source"])["layers"]
        frames[int(dict(dict(layers)["frame"])["frame.number"])] = layers
    return frames


# --- Comparison --------------------------------------------------------------

@dataclass
class Difference:
    capture: str
    frame: int
    port: int
    message_type: object
    field: str
    ours: object
    theirs: object
    extension_index: object = None  # position in the chain, for an extension's field
    extension_type: object = None
    their_extension: object = None

    def describe(self):
        where = "" if self.extension_index is None else \
            f" (extension {self.extension_index + 1}, type {self.extension_type})"
        return f"{self.field}{where}: ours {self.ours}, tshark {self.theirs}"


@dataclass
class Tally:
    """Values compared and values that agree, by field."""
    compared: Counter = field(default_factory=Counter)
    agreed: Counter = field(default_factory=Counter)

    def count(self, name, our_values, their_values):
        """Counts two lists of values position by position."""
        for index in range(max(len(our_values), len(their_values))):
            self.compared[name] += 1
            if index < len(our_values) and index < len(their_values) and our_values[index] == their_values[index]:
                self.agreed[name] += 1

    def add(self, other):
        self.compared.update(other.compared)
        self.agreed.update(other.agreed)


def compare_frame(capture, frame, port, ours, theirs, tally):
    """The differences between two decodings of one frame; counts the values in `tally`."""
    differences = []
    message_type = ours.values.get("message type", theirs.values.get("message type"))

    def compare(name, our_values, their_values, index=None, their_extension=None):
        tally.count(name, our_values, their_values)
        if our_values != their_values:
            extension_type = their_extension.type if their_extension else None
            differences.append(Difference(capture, frame, port, message_type, name, our_values, their_values,
                                          index, extension_type, their_extension))

    for name in sorted(ours.values.keys() | theirs.values.keys()):
        our_value, their_value = ours.values.get(name), theirs.values.get(name)
        compare(name, [] if our_value is None else [our_value], [] if their_value is None else [their_value])
    compare("extension types", [extension.type for extension in ours.extensions],
            [extension.type for extension in theirs.extensions])
    for index, (our_extension, their_extension) in enumerate(zip(ours.extensions, theirs.extensions)):
        if our_extension.type != their_extension.type:
            break
        for name in sorted(our_extension.values.keys() | their_extension.values.keys()):
            compare(name, our_extension.values.get(name, []), their_extension.values.get(name, []), index,
                    their_extension)
    return differences


def frame_port(record):
    return A11_PORT if A11_PORT in (record["sport"], record["dport"]) else MOBILE_IP_PORT


def compare_capture(capture, analyzer, tshark, work, tally):
    """The number of frames compared and the differences found; counts the values in `tally`."""
    records = run_analyzer(analyzer, capture)
    ours = {number: analyzer_frame(record) for number, record in records.items()}
    ports = {number: frame_port(record) for number, record in records.items()}
    theirs = {number: tshark_frame(layers) for number, layers in run_tshark(tshark, capture, work).items()}
    decoded_by_either = sorted(ours.keys() | {number for number, decoded in theirs.items() if decoded.values})
    differences = []
    for frame in decoded_by_either:
        differences += compare_frame(capture.name, frame, ports.get(frame), ours.get(frame, Decoded()),
                                     theirs.get(frame, Decoded()), tally)
    return len(decoded_by_either), differences


# --- Known differences ----------------------------------------------------------
#
# Each is a row of the table in docs/conformance.md, named by the key in its
# first column; the rule says which differences the row explains.

AIRLINK_FIELDS = {"airlink record type", "sequence number", "service option", "user zone", "QoS", "forward RC",
                  "reverse RC", "BSID", "active connection time"}
SESSION_FIELDS = {"SSE key", "SSE protocol type", "MSID digits"}
VENDOR_FIELDS = {"VSE application type", "PANID", "CANID"} | AIRLINK_FIELDS
IDENTIFIER_FIELDS = {"PANID", "CANID"}
# tshark reads a vendor-specific extension's RADIUS attributes only when this
# many bytes remain in the message from their start, which shorter data alone
# can fail.
TSHARK_SMALLEST_ACCOUNTING_DATA = 12
VENDOR_HEADER_BYTES = 6  # vendor identifier, application type and sub type


def missing_from_tshark(difference):
    return bool(difference.ours) and not difference.theirs


def missing_from_ours(difference):
    return not difference.ours and bool(difference.theirs)


def odd_digit_count_cut(difference):
    pairs = list(zip(difference.ours, difference.theirs))
    return len(difference.ours) == len(difference.theirs) and all(
        ours == theirs or (len(ours) % 2 == 1 and theirs == ours[:-1]) for ours, theirs in pairs)


def cut_at_zero_byte(difference):
    def text_part(challenge):
        octets = bytes.fromhex(challenge)
        return octets.split(b"\0")[0].hex()
    return len(difference.ours) == len(difference.theirs) and all(
        ours == text_part(theirs) for ours, theirs in zip(difference.ours, difference.theirs))


def short_accounting_data(difference):
    length = difference.their_extension.length if difference.their_extension else None
    return length is not None and length - VENDOR_HEADER_BYTES < TSHARK_SMALLEST_ACCOUNTING_DATA


KNOWN_DIFFERENCES = {
    "update-acknowledge-on-434": lambda difference:
        difference.port == MOBILE_IP_PORT and difference.message_type in (20, 21) and missing_from_tshark(difference),
    "session-specific-on-434": lambda difference:
        difference.port == MOBILE_IP_PORT and difference.extension_type == SESSION_SPECIFIC
        and difference.field in SESSION_FIELDS and missing_from_tshark(difference),
    "3gpp2-vendor-specific-on-434": lambda difference:
        difference.port == MOBILE_IP_PORT and difference.extension_type == CRITICAL_VENDOR_SPECIFIC
        and difference.field in VENDOR_FIELDS and missing_from_tshark(difference),
    "msid-odd-digit-count": lambda difference:
        difference.field == "MSID digits" and odd_digit_count_cut(difference),
    "challenge-zero-byte": lambda difference:
        difference.field == "MN-FA challenge" and cut_at_zero_byte(difference),
    "anid-in-critical-vse": lambda difference:
        difference.port == A11_PORT and difference.extension_type == CRITICAL_VENDOR_SPECIFIC
        and difference.field in IDENTIFIER_FIELDS and missing_from_tshark(difference),
    "anid-in-normal-vse": lambda difference:
        difference.port == A11_PORT and difference.extension_type == NORMAL_VENDOR_SPECIFIC
        and difference.field in IDENTIFIER_FIELDS | {"VSE application type"} and missing_from_ours(difference),
    "accounting-near-message-end": lambda difference:
        difference.port == A11_PORT and difference.extension_type == CRITICAL_VENDOR_SPECIFIC
        and difference.field in AIRLINK_FIELDS and missing_from_tshark(difference) and short_accounting_data(difference),
}

TABLE_ROW = re.compile(r"^\| `([a-z0-9-]+)` \|", re.MULTILINE)


def table_keys(table):
    return TABLE_ROW.findall(table.read_text(encoding="utf-8"))


def explain(differences, keys):
    """The differences each key explains, and those no row explains."""
    explained = {key: [] for key in keys}
    unexplained = []
    for difference in differences:
        key = next((key for key in keys if KNOWN_DIFFERENCES.get(key, lambda _: False)(difference)), None)
        if key is None:
            unexplained.append(difference)
        else:
            explained[key].append(difference)
    return explained, unexplained


# --- Report ------------------------------------------------------------------

MOST_FRAMES_SHOWN = 40


def print_unexplained(unexplained):
    by_frame = {}
    for difference in unexplained:
        by_frame.setdefault((difference.capture, difference.frame), []).append(difference)
    print(f"{len(unexplained)} differences in {len(by_frame)} frames are not in the table:")
    for (capture, frame), differences in list(by_frame.items())[:MOST_FRAMES_SHOWN]:
        first = differences[0]
        print(f"  {capture} frame {frame} (port {first.port}, message type {first.message_type}):")
        for difference in differences:
            print(f"    {difference.describe()}")
    if len(by_frame) > MOST_FRAMES_SHOWN:
        print(f"  ... and {len(by_frame) - MOST_FRAMES_SHOWN} more frames")


def tshark_version(tshark):
    return subprocess.run([tshark, "--version"], check=True, capture_output=True, text=True).stdout.splitlines()[0].rstrip(".")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--analyzer", required=True, help="the qvo-analyze executable")
    parser.add_argument("--generator", required=True, help="the qvo-make-capture executable")
    parser.add_argument("--samples", required=True, type=Path, help="the folder of the sample captures")
    parser.add_argument("--table", required=True, type=Path, help="docs/conformance.md")
    parser.add_argument("--work", required=True, type=Path, help="where the random capture is written")
    parser.add_argument("--seed", type=int, default=9)
    parser.add_argument("--frames", type=int, default=20000)
    parser.add_argument("--tshark", default="tshark")
    arguments = parser.parse_args()

    if shutil.which(arguments.tshark) is None:
        print(f"{arguments.tshark} is not installed; `make conformance` installs it")
        return SKIPPED
    arguments.work.mkdir(parents=True, exist_ok=True)
    random_capture = arguments.work / f"random-{arguments.seed}-{arguments.frames}.pcap"
    subprocess.run([arguments.generator, "--random", str(arguments.seed), str(arguments.frames), str(random_capture)],
                   check=True)
    # The hostile sample is broken on purpose: each decoder shows broken bytes
    # its own way, so only the well-formed captures are compared.
    well_formed = [path for path in sorted(arguments.samples.glob("*.pcap*")) if not path.name.startswith("hostile")]
    captures = well_formed + [random_capture]

    frames = 0
    differences = []
    tally = Tally()
    for capture in captures:
        capture_tally = Tally()
        capture_frames, capture_differences = compare_capture(capture, arguments.analyzer, arguments.tshark,
                                                              arguments.work, capture_tally)
        print(f"{capture.name}: {capture_frames} frames, {capture_tally.compared.total()} values, "
              f"{capture_tally.agreed.total()} agree")
        frames += capture_frames
        differences += capture_differences
        tally.add(capture_tally)
    print(f"Compared {tally.compared.total()} values in {frames} frames with {tshark_version(arguments.tshark)}:")
    for name in sorted(tally.compared):
        print(f"  {name}: {tally.compared[name]} compared, {tally.agreed[name]} agree")
    print(f"{len(differences)} fields differ in a frame; the rows of {arguments.table.name} explain:")

    keys = table_keys(arguments.table)
    explained, unexplained = explain(differences, keys)
    for key, matches in explained.items():
        print(f"  {key}: {len(matches)}")
    failed = False
    unknown_keys = [key for key in keys if key not in KNOWN_DIFFERENCES]
    if unknown_keys:
        failed = True
        print(f"{arguments.table} has rows this comparison has no rule for: {', '.join(unknown_keys)}")
    stale = [key for key, matches in explained.items() if key in KNOWN_DIFFERENCES and not matches]
    if stale:
        failed = True
        print(f"{arguments.table} has rows for differences that no longer occur: {', '.join(stale)}")
    if unexplained:
        failed = True
        print_unexplained(unexplained)
    return 1 if failed else 0


# CTest's code for a test that could not run.
SKIPPED = 77

if __name__ == "__main__":
    sys.exit(main())
