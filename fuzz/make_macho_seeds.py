#!/usr/bin/env python3
"""Writes tiny hand-made Mach-O files into fuzz/corpus/macho_metadata: thin and universal images,
both byte orders, load commands of every kind read, and code signatures with entitlements."""
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "macho_metadata")


def command(number, body, end="<"):
    body += b"\0" * (-(len(body) + 8) % 8)
    return struct.pack(end + "II", number, len(body) + 8) + body


def text_command(number, text, numbers, end="<"):
    body = struct.pack(end + "I", 12 + 4 * len(numbers)) + struct.pack(end + "I" * len(numbers), *numbers)
    return command(number, body + text + b"\0", end)


def version(x, y, z=0):
    return x << 16 | y << 8 | z


def blob(magic, content):
    return struct.pack(">II", magic, len(content) + 8) + content


def signature(identifier=b"com.example.tool", team=b"TEAM123456", flags=0x10000, entitlements=None, wrapper=True):
    body = struct.pack(">IIII", 0x20400, flags, 0, 52)
    body += b"\0" * (40 - len(body))
    body += struct.pack(">I", 52 + len(identifier) + 1)
    directory = blob(0xFADE0C02, body + identifier + b"\0" + team + b"\0")
    blobs = [(0, directory)]
    if entitlements is not None:
        blobs.append((5, blob(0xFADE7171, entitlements)))
    if wrapper:
        blobs.append((0x10000, blob(0xFADE0B01, b"\x30" * 16)))
    header = 12 + 8 * len(blobs)
    index, content = b"", b""
    for kind, data in blobs:
        index += struct.pack(">II", kind, header + len(content))
        content += data
    return struct.pack(">III", 0xFADE0CC0, header + len(content), len(blobs)) + index + content


def image(cpu, subtype, file_type, commands, sig=None, wide=True, end="<"):
    header = 32 if wide else 28
    body = b"".join(commands)
    count = len(commands)
    if sig is not None:
        body += command(0x1D, struct.pack(end + "II", header + len(body) + 16, len(sig)), end)
        count += 1
    magic = 0xFEEDFACF if wide else 0xFEEDFACE
    out = struct.pack(end + "IIIIIII", magic, cpu, subtype, file_type, count, len(body), 0)
    if wide:
        out += b"\0\0\0\0"
    return out + body + (sig or b"")


def universal(images, wide=False):
    out = struct.pack(">II", 0xCAFEBABF if wide else 0xCAFEBABE, len(images))
    at, bodies = 4096, []
    for cpu, subtype, data in images:
        if wide:
            out += struct.pack(">IIQQII", cpu, subtype, at, len(data), 12, 0)
        else:
            out += struct.pack(">IIIII", cpu, subtype, at, len(data), 12)
        bodies.append(data)
        at += -(-len(data) // 4096) * 4096
    for data in bodies:
        out += b"\0" * (-len(out) % 4096)
        out += data
    return out


ENTITLEMENTS = (b'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>'
                b"<key>com.example.sandbox</key><true/><key>groups</key><array><string>a</string>"
                b"<string>b</string></array><key>n</key><integer>-3</integer><key>r</key><real>0.5</real>"
                b"<key>d</key><date>2024-01-02T03:04:05Z</date><key>blob</key><data>AAEC</data>"
                b"<key>empty</key><dict/></dict></plist>")

ARM64, X86_64 = 0x0100000C, 0x01000007
COMMANDS = [
    command(0x1B, bytes(range(16))),
    command(0x32, struct.pack("<IIII", 1, version(13, 0), version(14, 2, 1), 0)),
    command(0x2A, struct.pack("<Q", 1200 << 40 | 3 << 30)),
    text_command(0x0C, b"/usr/lib/libSystem.B.dylib", [2, version(1319, 0), version(1, 0)]),
    text_command(0x80000018, b"/usr/lib/libz.1.dylib", [2, version(1, 2, 12), version(1, 0)]),
    text_command(0x8000001F, b"@rpath/Inner", [2, version(2, 0), version(1, 0)]),
    text_command(0x0D, b"/usr/lib/libtool.dylib", [2, version(1, 0), version(1, 0)]),
    text_command(0x8000001C, b"@executable_path/../Frameworks", []),
    text_command(0x8000001C, b"@loader_path", []),
    command(0x24, struct.pack("<II", version(10, 15), version(11, 0))),
]

SEEDS = {
    "thin-signed": image(ARM64, 0, 2, COMMANDS, signature(entitlements=ENTITLEMENTS)),
    "thin-ad-hoc": image(ARM64, 2, 6, COMMANDS[:4], signature(flags=0x2, wrapper=False)),
    "thin-unsigned-32-big": image(18, 0, 8, [command(0x8000001C, struct.pack(">I", 12) + b"/Library\0", ">")],
                                  wide=False, end=">"),
    "universal": universal([(X86_64, 3, image(X86_64, 3, 6, COMMANDS[:3])),
                            (ARM64, 0x80000002, image(ARM64, 0x80000002, 6, COMMANDS, signature()))]),
    "universal-64": universal([(X86_64, 8, image(X86_64, 8, 2, COMMANDS[3:6])),
                               (ARM64, 0, image(ARM64, 0, 2, COMMANDS[6:]))], wide=True),
    "no-commands": image(7, 3, 1, [], wide=False),
    "unreadable-signature": image(ARM64, 0, 2, COMMANDS[:2], b"\xfa\xde\x0c\xc1 not a signature"),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
