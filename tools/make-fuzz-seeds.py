#!/usr/bin/env python3
"""Writes seeds for the fuzz targets.

  make-fuzz-seeds.py decode [DIR]
      The decoder's seed corpus (fuzz/corpus/decode by default): one file
      per message kind, each a control byte (ports, decode operation, text
      on) and a payload.
  make-fuzz-seeds.py capture DIR CAPTURE...
      For the capture targets that take only short inputs: each classic
      pcap file longer than they take, cut into captures of its frames in
      order, each as long as they take at most, with the file's header.
"""
import pathlib
import struct
import sys

A11_TEXT = 0x21      # destination 699, source 434, text on
MIP_TEXT = 0x20      # destination 434, source 434, text on
A11_CONTEXT = 0x31   # as A11_TEXT, through DecodeInContext


def ext(kind, body):
    return bytes([kind, len(body)]) + body


def auth(kind, spi, authenticator):
    return ext(kind, struct.pack(">I", spi) + authenticator)


def radius_vsa(sub_attributes):
    body = struct.pack(">I", 5535) + b"".join(bytes([t, len(v) + 2]) + v for t, v in sub_attributes)
    return bytes([26, len(body) + 2]) + body


def vendor_specific(app_type, sub_type, data):
    body = struct.pack(">I", 5535) + bytes([app_type, sub_type]) + data
    return bytes([38, 0]) + struct.pack(">H", len(body)) + body


def session_specific(protocol, key, msid):
    body = struct.pack(">HI", protocol, key) + bytes(6) + bytes([len(msid)]) + msid
    return bytes([39, len(body)]) + body


def request(flags, lifetime, extensions):
    return struct.pack(">BBH4s4s4sQ", 1, flags, lifetime, bytes([10, 0, 0, 1]), bytes([192, 168, 1, 1]),
                       bytes([172, 16, 0, 9]), 0x00000001_00000002) + extensions


def reply(code, lifetime, extensions):
    return struct.pack(">BBH4s4sQ", 3, code, lifetime, bytes([10, 0, 0, 1]), bytes([192, 168, 1, 1]),
                       0x00000001_00000002) + extensions


def update(extensions):
    return struct.pack(">B3x4s4sQ", 20, bytes([10, 0, 0, 1]), bytes([192, 168, 1, 1]), 0x11) + extensions


def ack(status, extensions):
    return struct.pack(">B2xB4s4sQ", 21, status, bytes([10, 0, 0, 1]), bytes([172, 16, 0, 9]), 0x11) + extensions


accounting = vendor_specific(1, 1, radius_vsa([(40, struct.pack(">I", 1)), (10, b"0123456789AB"),
                                               (16, struct.pack(">I", 33)), (11, struct.pack(">I", 7)),
                                               (42, struct.pack(">I", 2)), (20, struct.pack(">I", 3))])
                             + bytes([31, 17]) + b"001010123456789" + bytes([46, 6]) + struct.pack(">I", 120))
sse = session_specific(0x880B, 1, bytes([0x0E, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98]))
mhae = auth(32, 256, bytes(range(16)))

SEEDS = {
    "a11-request-accounting": bytes([A11_TEXT]) + request(0x0A, 1800, sse + accounting + mhae),
    "a11-request-context": bytes([A11_CONTEXT]) + request(0x02, 0, sse + mhae),
    "a11-reply-accepted": bytes([A11_TEXT]) + reply(0, 1800, mhae),
    "a11-reply-denied": bytes([A11_TEXT]) + reply(136, 0, mhae),
    "a11-update": bytes([A11_TEXT]) + update(sse + auth(40, 256, bytes(16))),
    "a11-ack": bytes([A11_TEXT]) + ack(131, sse + auth(40, 256, bytes(16))),
    "a11-vse-kinds": bytes([A11_TEXT]) + request(0, 1800, vendor_specific(2, 1, b"") + vendor_specific(3, 1, b"")
                                                 + vendor_specific(4, 1, struct.pack(">II", 1, 5))),
    "mip-request-nai": bytes([MIP_TEXT]) + request(0x40, 600, ext(131, b"user@example.net")
                                                    + ext(132, b"challenge-bytes!")
                                                    + bytes([36, 1]) + struct.pack(">HI", 20, 2) + bytes(16)),
    "mip-announced": bytes([MIP_TEXT]) + request(0, 600, ext(44, b"ab") + ext(129, bytes(6)) + ext(130, b"")
                                                  + ext(144, bytes(4)) + ext(200, bytes(4))),
    "mip-reply": bytes([MIP_TEXT]) + reply(67, 0, auth(33, 1, bytes(8))),
}

# The longest input the in-memory capture targets take (their -max_len).
CAPTURE_BYTES = 4096
PCAP_HEADER_BYTES = 24
PCAP_RECORD_HEADER_BYTES = 16
PCAP_MAGICS = {b"\xd4\xc3\xb2\xa1": "<", b"\x4d\x3c\xb2\xa1": "<", b"\xa1\xb2\xc3\xd4": ">", b"\xa1\xb2\x3c\x4d": ">"}


def pcap_records(data, order):
    """The records of a classic pcap file, each with its header, up to the
    first one cut short."""
    at = PCAP_HEADER_BYTES
    while at + PCAP_RECORD_HEADER_BYTES <= len(data):
        (captured,) = struct.unpack_from(order + "I", data, at + 8)
        end = at + PCAP_RECORD_HEADER_BYTES + captured
        if end > len(data):
            return
        yield data[at:end]
        at = end


def pcap_windows(data):
    """The file's frames in order, as captures of at most CAPTURE_BYTES
    each (a frame longer than that alone), for a classic pcap file longer
    than that; nothing for another."""
    order = PCAP_MAGICS.get(data[:4])
    if order is None or len(data) <= CAPTURE_BYTES:
        return
    header = data[:PCAP_HEADER_BYTES]
    window = header
    for record in pcap_records(data, order):
        if len(window) > len(header) and len(window) + len(record) > CAPTURE_BYTES:
            yield window
            window = header
        window += record
    if len(window) > len(header):
        yield window


def write_decode_seeds(target):
    target.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (target / name).write_bytes(data)


def write_capture_seeds(target, captures):
    target.mkdir(parents=True, exist_ok=True)
    for capture in captures:
        for index, window in enumerate(pcap_windows(capture.read_bytes()), 1):
            (target / f"{capture.stem}-{index}.pcap").write_bytes(window)


if len(sys.argv) > 1 and sys.argv[1] == "capture":
    if len(sys.argv) < 3:
        sys.exit("usage: make-fuzz-seeds.py capture DIR CAPTURE...")
    write_capture_seeds(pathlib.Path(sys.argv[2]), [pathlib.Path(path) for path in sys.argv[3:]])
elif len(sys.argv) > 1 and sys.argv[1] == "decode":
    write_decode_seeds(pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "fuzz/corpus/decode"))
else:
    sys.exit(__doc__)
