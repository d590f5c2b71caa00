#!/usr/bin/env python3
"""Writes the seed corpus of the decoder fuzz target: one file per message
kind, each a control byte (ports, decode operation, text on) and a payload."""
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

target = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/decode")
target.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (target / name).write_bytes(data)
