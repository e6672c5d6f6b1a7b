"""RAR archives for the case runner's 'archive NAME: rar|rar4 <<END' key, written here: no free tool
writes RAR. Members are stored (no compression); they may be encrypted (AES-256 with PBKDF2 for
RAR 5, AES-128 with the SHA-1 derivation for RAR 4) and split over volumes.

Besides the member lines of archive_fixtures.py, a block takes:
  option solid                 the archive is marked solid
  option volumes N             N volumes; NAME holds 'part1' and the others get part2...partN; the
                               last file of each volume but the last continues into the next
  option only N                of the volumes, only the Nth is written, as NAME
  option damaged               every file's CRC is off by one
  ... password TEXT            (member flag) the member is encrypted with TEXT
"""

from __future__ import annotations

import hashlib
import hmac
import os
import struct
import zlib
from pathlib import Path

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

RAR5_SIGNATURE = b"Rar!\x1a\x07\x01\x00"
RAR4_SIGNATURE = b"Rar!\x1a\x07\x00"
KDF_LOG2 = 1
DAMAGED = False


def vint(n: int) -> bytes:
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def aes_cbc(key: bytes, iv: bytes, data: bytes) -> bytes:
    data += b"\0" * (-len(data) % 16)
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def rar5_keys(password: str, salt: bytes, log2: int) -> tuple[bytes, bytes, bytes]:
    pw = password.encode()
    u = hmac.new(pw, salt + b"\0\0\0\1", hashlib.sha256).digest()
    f = bytearray(u)
    outputs = []
    for rounds in ((1 << log2) - 1, 16, 16):
        for _ in range(rounds):
            u = hmac.new(pw, u, hashlib.sha256).digest()
            f = bytearray(a ^ b for a, b in zip(f, u))
        outputs.append(bytes(f))
    check = bytearray(8)
    for i, b in enumerate(outputs[2]):
        check[i % 8] ^= b
    return outputs[0], outputs[1], bytes(check)


def rar5_mac_crc(hash_key: bytes, crc: int) -> int:
    digest = hmac.new(hash_key, struct.pack("<I", crc), hashlib.sha256).digest()
    out = 0
    for i, b in enumerate(digest):
        out ^= b << ((i & 3) * 8)
    return out


def rar3_keys(password: str, salt: bytes) -> tuple[bytes, bytes]:
    raw = password.encode("utf-16-le") + salt
    h = hashlib.sha1()
    iv = bytearray(16)
    rounds = 0x40000
    for i in range(rounds):
        h.update(raw)
        h.update(bytes((i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF)))
        if i % (rounds // 16) == 0:
            iv[i // (rounds // 16)] = h.copy().digest()[19]
    d = h.digest()
    return b"".join(d[4 * w:4 * w + 4][::-1] for w in range(4)), bytes(iv)


class Item:
    def __init__(self, kind: str, path: str, data: bytes, password: str | None):
        self.kind, self.path, self.data, self.password = kind, path, data, password


# ---------------------------------------------------------------- RAR 5

def rar5_block(kind: int, flags: int, body: bytes, extra: bytes = b"", data: bytes | None = None) -> bytes:
    if extra:
        flags |= 0x0001
    if data is not None:
        flags |= 0x0002
    header = vint(kind) + vint(flags)
    if extra:
        header += vint(len(extra))
    if data is not None:
        header += vint(len(data))
    header += body + extra
    size = vint(len(header))
    return struct.pack("<I", zlib.crc32(size + header)) + size + header + (data or b"")


def rar5_record(kind: int, body: bytes) -> bytes:
    inner = vint(kind) + body
    return vint(len(inner)) + inner


def rar5_file(item: Item, data: bytes, size: int, crc: int | None, split_before: bool, split_after: bool,
              solid: bool) -> bytes:
    flags = (0x0008 if split_before else 0) | (0x0010 if split_after else 0)
    extra = b""
    if item.kind == "link":
        extra += rar5_record(5, vint(1) + vint(0) + vint(len(item.data)) + item.data)
        data = b""
    if item.password is not None:
        salt, iv = os.urandom(16), os.urandom(16)
        key, hash_key, check = rar5_keys(item.password, salt, KDF_LOG2)
        check_value = check + hashlib.sha256(check).digest()[:4]
        extra = rar5_record(1, vint(0) + vint(0x0003) + bytes([KDF_LOG2]) + salt + iv + check_value) + extra
        data = aes_cbc(key, iv, data)
        if crc is not None:
            crc = rar5_mac_crc(hash_key, crc)
    directory = item.kind == "dir"
    file_flags = (0x0001 if directory else 0) | (0x0004 if crc is not None and not directory else 0)
    compression = 0x0040 if solid else 0
    name = item.path.encode()
    mode = {"dir": 0o040755, "link": 0o120777}.get(item.kind, 0o100644)
    body = vint(file_flags) + vint(0 if directory else size) + vint(mode)
    if file_flags & 0x0004:
        body += struct.pack("<I", crc)
    body += vint(compression) + vint(1) + vint(len(name)) + name
    return rar5_block(2, flags, body, extra, data)


def rar5_volumes(items: list[Item], volumes: int, solid: bool) -> list[bytes]:
    groups = split_groups(items, volumes)
    out = []
    for number, group in enumerate(groups):
        arc_flags = (0x0004 if solid else 0) | (0x0001 if volumes > 1 else 0) | (0x0002 if number else 0)
        body = vint(arc_flags) + (vint(number) if number else b"")
        parts = [RAR5_SIGNATURE, rar5_block(1, 0, body)]
        for item, data, before, after in group:
            crc = ((zlib.crc32(item.data) if not after else zlib.crc32(data)) + DAMAGED) & 0xFFFFFFFF
            parts.append(rar5_file(item, data, len(item.data), None if item.kind == "dir" else crc, before, after, solid))
        parts.append(rar5_block(5, 0, vint(1 if number + 1 < len(groups) else 0)))
        out.append(b"".join(parts))
    return out


def split_groups(items: list[Item], volumes: int):
    """(item, its data in this volume, continues from before, continues after) per volume."""
    if volumes <= 1:
        return [[(item, item.data, False, False) for item in items]]
    per = max(1, -(-len(items) // volumes))
    groups = [[] for _ in range(volumes)]
    for index, item in enumerate(items):
        groups[min(index // per, volumes - 1)].append([item, item.data, False, False])
    for number in range(volumes - 1):
        if not groups[number]:
            continue
        last = groups[number][-1]
        if last[0].kind == "file" and len(last[0].data) >= 2 and last[0].password is None:
            half = len(last[0].data) // 2
            last[1], last[3] = last[0].data[:half], True
            groups[number + 1].insert(0, [last[0], last[0].data[half:], True, False])
    return [[tuple(entry) for entry in group] for group in groups]


# ---------------------------------------------------------------- RAR 4

def rar4_block(kind: int, flags: int, body: bytes) -> bytes:
    header = bytes([kind]) + struct.pack("<HH", flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(header) & 0xFFFF) + header


def rar4_file(item: Item, data: bytes, crc: int, before: bool, after: bool, solid: bool) -> bytes:
    flags = 0x8000 | (0x0001 if before else 0) | (0x0002 if after else 0) | (0x0010 if solid else 0)
    directory = item.kind == "dir"
    salt = b""
    if directory:
        flags |= 0x00E0
    if item.password is not None:
        salt = os.urandom(8)
        flags |= 0x0004 | 0x0400
        key, iv = rar3_keys(item.password, salt)
        data = aes_cbc(key, iv, data)
    name = item.path.encode()
    if any(b >= 0x80 for b in name):
        flags |= 0x0200  # a UTF-8 name without the packed form
    attributes = 0x10 if directory else 0x20
    body = struct.pack("<IIBIIBBHI", len(data), len(item.data), 2, crc, 0x50210000, 29, 0x30, len(name), attributes)
    return rar4_block(0x74, flags, body + name + salt) + data


def rar4_volumes(items: list[Item], volumes: int, solid: bool) -> list[bytes]:
    groups = split_groups(items, volumes)
    out = []
    for number, group in enumerate(groups):
        flags = (0x0008 if solid else 0) | ((0x0001 | 0x0010) if volumes > 1 else 0) | (0x0100 if number == 0 and volumes > 1 else 0)
        parts = [RAR4_SIGNATURE, rar4_block(0x73, flags, b"\0" * 6)]
        for item, data, before, after in group:
            if item.kind == "link":
                raise ValueError("RAR 4 fixtures hold no links")
            crc = 0 if item.kind == "dir" else (zlib.crc32(item.data if not after else data) + DAMAGED) & 0xFFFFFFFF
            parts.append(rar4_file(item, data, crc, before, after, solid))
        parts.append(rar4_block(0x7B, 0x0001 if number + 1 < len(groups) else 0, b""))
        out.append(b"".join(parts))
    return out


def make_rar(target: Path, kind: str, block: list[str], decode_escapes, members) -> None:
    solid, volumes, only = False, 1, None
    global DAMAGED
    DAMAGED = False
    for line in block:
        words = line.split()
        if words[:1] != ["option"]:
            continue
        if words[1:2] == ["solid"]:
            solid = True
        elif words[1:2] == ["volumes"]:
            volumes = int(words[2])
        elif words[1:2] == ["only"]:
            only = int(words[2])
        elif words[1:2] == ["damaged"]:
            DAMAGED = True
    items = [Item(m.kind, m.path, m.data, m.password) for m in members(block, decode_escapes)]
    blobs = (rar5_volumes if kind == "rar" else rar4_volumes)(items, volumes, solid)
    if only is not None:
        target.write_bytes(blobs[only - 1])
        return
    if len(blobs) == 1:
        target.write_bytes(blobs[0])
        return
    if "part1" not in target.name:
        raise ValueError("a RAR volume set is named NAME.part1.rar")
    for number, blob in enumerate(blobs, start=1):
        target.with_name(target.name.replace("part1", f"part{number}")).write_bytes(blob)
