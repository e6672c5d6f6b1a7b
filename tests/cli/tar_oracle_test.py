#!/usr/bin/env python3
"""TAR archives of every header kind, read by the archive comparison and by Python's tarfile: pax
global headers (twice, under one name), Solaris "X" headers, GNU sparse files in the old GNU form
and the pax forms 0.0, 0.1 and 1.0, long names, links and folders. Each archive is compared with a
plain archive that tarfile writes of what tarfile reads from it: the two must agree member for
member, with no warning. Archives GNU tar writes are checked too, when it is installed."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

BINARY = None
BLOCK = 512

# The sparse file of every sparse member: 86,016 bytes, ten stored parts of 4,096 bytes.
SPARSE_PARTS = [(i * 8192, 4096) for i in range(10)]
SPARSE_SIZE = 86016


def sparse_content() -> bytes:
    data = bytearray(SPARSE_SIZE)
    for number, (offset, size) in enumerate(SPARSE_PARTS):
        data[offset:offset + size] = bytes([0x41 + number]) * size
    return bytes(data)


def stored_parts() -> bytes:
    content = sparse_content()
    return b"".join(content[offset:offset + size] for offset, size in SPARSE_PARTS)


def padded(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % BLOCK)


def octal(value: int, width: int) -> bytes:
    return b"%0*o\0" % (width - 1, value)


def header(name: str, kind: bytes, size: int, *, link: str = "", gnu: bool = False, sparse: bytes = b"") -> bytes:
    """One header block: ustar, or old GNU with its sparse fields laid from offset 386."""
    block = bytearray(BLOCK)
    block[0:len(name)] = name.encode()
    block[100:108] = octal(0o644, 8)
    block[108:116] = octal(1000, 8)
    block[116:124] = octal(1000, 8)
    block[124:136] = octal(size, 12)
    block[136:148] = octal(1_500_000_000, 12)
    block[156:157] = kind
    block[157:157 + len(link)] = link.encode()
    block[257:265] = b"ustar  \0" if gnu else b"ustar\x0000"
    block[386:386 + len(sparse)] = sparse
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def pax_record(key: str, value: str) -> bytes:
    rest = len(key) + len(value) + 3
    length = rest + 1
    while len(str(length)) + rest != length:
        length += 1
    return f"{length} {key}={value}\n".encode()


def extension(name: str, kind: bytes, records: list[tuple[str, str]]) -> bytes:
    data = b"".join(pax_record(key, value) for key, value in records)
    return header(name, kind, len(data)) + padded(data)


def member(name: str, data: bytes = b"", kind: bytes = b"0", link: str = "") -> bytes:
    return header(name, kind, len(data), link=link) + padded(data)


def old_gnu_sparse(name: str) -> bytes:
    """An "S" member: four parts in the header, the rest and the end in an extension block."""
    entries = SPARSE_PARTS + [(SPARSE_SIZE, 0)]
    field = lambda offset, size: octal(offset, 12) + octal(size, 12)
    in_header = b"".join(field(*part) for part in entries[:4])
    sparse = in_header + b"\1" + octal(SPARSE_SIZE, 12)
    extended = bytearray(BLOCK)
    rest = b"".join(field(*part) for part in entries[4:])
    extended[0:len(rest)] = rest
    data = stored_parts()
    return header(name, b"S", len(data), gnu=True, sparse=sparse) + bytes(extended) + padded(data)


def pax_sparse(name: str, version: str) -> bytes:
    data = stored_parts()
    flat = [str(number) for part in SPARSE_PARTS for number in part]
    if version == "0.0":
        records = [("GNU.sparse.size", str(SPARSE_SIZE)), ("GNU.sparse.numblocks", str(len(SPARSE_PARTS)))]
        for offset, size in SPARSE_PARTS:
            records += [("GNU.sparse.offset", str(offset)), ("GNU.sparse.numbytes", str(size))]
        records.append(("path", name))
        stored_name = name
    elif version == "0.1":
        records = [("GNU.sparse.size", str(SPARSE_SIZE)), ("GNU.sparse.numblocks", str(len(SPARSE_PARTS))),
                   ("GNU.sparse.map", ",".join(flat)), ("GNU.sparse.name", name)]
        stored_name = f"gnu/GNUSparseFile.18567/{Path(name).name}"
    else:
        records = [("GNU.sparse.major", "1"), ("GNU.sparse.minor", "0"), ("GNU.sparse.name", name),
                   ("GNU.sparse.realsize", str(SPARSE_SIZE))]
        data = padded(("\n".join([str(len(SPARSE_PARTS))] + flat) + "\n").encode()) + data
        stored_name = f"gnu/GNUSparseFile.18567/{Path(name).name}"
    return extension(f"gnu/PaxHeaders.18567/{Path(name).name}", b"x", records) + member(stored_name, data)


def every_kind() -> bytes:
    """An archive of the header kinds real archives hold."""
    long_name = "long/" + "n" * 120 + "/file.txt"
    global_records = [("comment", "written by hand")]
    parts = [
        extension("tmp/GlobalHead.23988.1", b"g", global_records),
        member("ustar/", kind=b"5"),
        member("ustar/regtype", b"regular file\n"),
        member("ustar/symtype", kind=b"2", link="regtype"),
        member("ustar/lnktype", kind=b"1", link="ustar/regtype"),
        extension("tmp/PaxHeaders.378/solaris", b"X", [("path", "solaris/renamed.txt"), ("mtime", "1.5")]),
        member("solaris/stored-name.txt", b"solaris\n"),
        extension("tmp/GlobalHead.23988.1", b"g", [("comment", "")]),
        extension("pax/PaxHeaders/long", b"x", [("path", long_name)]),
        member("pax/short", b"long name\n"),
        old_gnu_sparse("gnu/sparse"),
        pax_sparse("gnu/sparse-0.0", "0.0"),
        pax_sparse("gnu/sparse-0.1", "0.1"),
        pax_sparse("gnu/sparse-1.0", "1.0"),
    ]
    return b"".join(parts) + b"\0" * (2 * BLOCK)


def plain_copy(source: Path, target: Path) -> list[str]:
    """What tarfile reads of `source`, written again as plain members; returns the member names."""
    names = []
    with tarfile.open(source) as reader, tarfile.open(target, "w", format=tarfile.PAX_FORMAT) as writer:
        for info in reader.getmembers():
            copy = tarfile.TarInfo(info.name)
            copy.mode, copy.mtime, copy.linkname = info.mode, int(info.mtime), info.linkname
            copy.type = tarfile.REGTYPE if info.type == tarfile.GNUTYPE_SPARSE else info.type
            data = reader.extractfile(info).read() if info.isreg() else b""
            copy.size = len(data)
            writer.addfile(copy, tarfile.io.BytesIO(data) if data else None)
            names.append(info.name)
    return names


class TarOracleTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
        self.env.update(LC_ALL="C.UTF-8", HOME=str(self.folder))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def agree(self, archive: Path):
        plain = archive.with_name("plain-" + archive.name)
        names = plain_copy(archive, plain)
        run = subprocess.run([BINARY, "--mode", "archive", "--format", "json", str(archive), str(plain)],
                             cwd=self.folder, capture_output=True, env=self.env, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        result = json.loads(run.stdout)
        self.assertEqual(result["summary"]["total"], 0, json.dumps(result["differences"], indent=1)[:4000])
        self.assertEqual(result["warnings"], [])
        return names

    def test_every_header_kind_by_hand(self):
        archive = self.folder / "every-kind.tar"
        archive.write_bytes(every_kind())
        names = self.agree(archive)
        self.assertIn("solaris/renamed.txt", names)
        self.assertIn("gnu/sparse-1.0", names)
        self.assertNotIn("tmp/GlobalHead.23988.1", names)
        with tarfile.open(archive) as reader:
            for name in ("gnu/sparse", "gnu/sparse-0.0", "gnu/sparse-0.1", "gnu/sparse-1.0"):
                self.assertEqual(reader.extractfile(name).read(), sparse_content(), name)

    @unittest.skipUnless(shutil.which("tar"), "GNU tar is not installed")
    def test_sparse_files_gnu_tar_writes(self):
        source = self.folder / "sparse.bin"
        with open(source, "wb") as out:
            for offset, size in SPARSE_PARTS:
                out.seek(offset)
                out.write(sparse_content()[offset:offset + size])
            out.truncate(SPARSE_SIZE)
        for name, options in [("gnu.tar", ["--format=gnu"]), ("pax-0.0.tar", ["--format=pax", "--sparse-version=0.0"]),
                              ("pax-0.1.tar", ["--format=pax", "--sparse-version=0.1"]),
                              ("pax-1.0.tar", ["--format=pax", "--sparse-version=1.0"])]:
            with self.subTest(name):
                subprocess.run(["tar", "--sparse", *options, "-cf", name, "sparse.bin"], cwd=self.folder, check=True,
                               capture_output=True)
                self.assertEqual(self.agree(self.folder / name), ["sparse.bin"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = str(Path(known.binary).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
