"""Writers of small Mach-O files for the case runner: thin images with the load commands the
metadata reader knows, an embedded code signature, and universal files of several slices.
Only struct; every number little-endian except where the format says big-endian."""

from __future__ import annotations

import struct

ARM64 = 0x0100000C
X86_64 = 0x01000007
PROGRAM, DYLIB, BUNDLE = 2, 6, 8


def command(number: int, body: bytes) -> bytes:
    body += b"\0" * (-(len(body) + 8) % 8)
    return struct.pack("<II", number, len(body) + 8) + body


def text_command(number: int, text: str, numbers: list[int]) -> bytes:
    head = struct.pack("<I", 12 + 4 * len(numbers)) + struct.pack("<" + "I" * len(numbers), *numbers)
    return command(number, head + text.encode() + b"\0")


def version(x: int, y: int = 0, z: int = 0) -> int:
    return x << 16 | y << 8 | z


def library(name: str, current=(1, 0), number: int = 0x0C) -> bytes:
    return text_command(number, name, [2, version(*current), version(1, 0)])


def build_version(minimum=(13, 0), sdk=(14, 0), platform: int = 1) -> bytes:
    return command(0x32, struct.pack("<IIII", platform, version(*minimum), version(*sdk), 0))


def install_name(name: str) -> bytes:
    return text_command(0x0D, name, [2, version(1, 0), version(1, 0)])


def run_path(path: str) -> bytes:
    return text_command(0x8000001C, path, [])


def uuid(sixteen: bytes) -> bytes:
    return command(0x1B, sixteen)


def _blob(magic: int, content: bytes) -> bytes:
    return struct.pack(">II", magic, len(content) + 8) + content


def signature(identifier: str = "com.example.tool", team: str = "", hardened: bool = False,
              certificate: bool = True) -> bytes:
    """An embedded signature: a code directory (version 0x20400) with the identifier and, when
    given, the team; a certificate wrapper unless `certificate` is false (an ad hoc one)."""
    flags = (0x10000 if hardened else 0) | (0 if certificate else 0x2)
    ident = identifier.encode() + b"\0"
    body = struct.pack(">IIII", 0x20400, flags, 0, 52) + b"\0" * 24
    body += struct.pack(">I", 52 + len(ident) if team else 0)
    directory = _blob(0xFADE0C02, body + ident + (team.encode() + b"\0" if team else b""))
    blobs = [(0, directory)]
    if certificate:
        blobs.append((0x10000, _blob(0xFADE0B01, b"\x30" * 16)))
    header = 12 + 8 * len(blobs)
    index, content = b"", b""
    for kind, data in blobs:
        index += struct.pack(">II", kind, header + len(content))
        content += data
    return struct.pack(">III", 0xFADE0CC0, header + len(content), len(blobs)) + index + content


def image(commands: list[bytes], *, cpu: int = ARM64, subtype: int = 0, file_type: int = DYLIB,
          sig: bytes | None = None) -> bytes:
    """A thin 64-bit image: its header, the commands, and the signature after them."""
    body = b"".join(commands)
    count = len(commands)
    if sig is not None:
        body += command(0x1D, struct.pack("<II", 32 + len(body) + 16, len(sig)))
        count += 1
    header = struct.pack("<IIIIIIII", 0xFEEDFACF, cpu, subtype, file_type, count, len(body), 0, 0)
    return header + body + (sig or b"")


def dylib(*, name: str = "/usr/local/lib/libfoo.dylib", minimum=(11, 0), sdk=(14, 0),
          libraries=("/usr/lib/libSystem.B.dylib",), team: str = "", cpu: int = ARM64) -> bytes:
    """A dynamic library as a build would leave it: its install name, versions, linked libraries
    (version 1.0 each) and a signature, with a team when one is given."""
    commands = [install_name(name), build_version(minimum, sdk)]
    commands += [library(path) for path in libraries]
    return image(commands, cpu=cpu, sig=signature(identifier=name.rsplit("/", 1)[-1], team=team))


def universal(*slices: tuple[int, int, bytes]) -> bytes:
    """A universal file (32-bit table) of (CPU type, subtype, image) slices, each 4 KiB aligned."""
    out = struct.pack(">II", 0xCAFEBABE, len(slices))
    at = 4096
    for cpu, subtype, data in slices:
        out += struct.pack(">IIIII", cpu, subtype, at, len(data), 12)
        at += -(-len(data) // 4096) * 4096
    for _, _, data in slices:
        out += b"\0" * (-len(out) % 4096) + data
    return out
