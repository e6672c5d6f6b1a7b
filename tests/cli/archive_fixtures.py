"""Archives for the case runner's 'archive NAME: FORMAT <<END' key, made by Python's zipfile,
tarfile, gzip, bz2 and lzma, and by the zstd and 7z commands.

Each line of the block is one member:
  file PATH [FLAGS]: TEXT      a file holding TEXT (no final line break)
  file PATH [FLAGS]            an empty file
  dir PATH [FLAGS]             a folder (its path gets a trailing "/" in ZIP archives)
  link PATH [FLAGS]: TARGET    a symbolic link
  hardlink PATH: TARGET        a hard link (TAR only)
FLAGS: 'mode OCTAL' (permission bits), 'mtime SECONDS', 'escaped' (TEXT takes escapes),
'repeat N' (TEXT N times), 'x N' (N members, '{}' in PATH numbered from 1), 'stored' (ZIP, no
compression), 'host N' (ZIP, the system that made it: 0 for MS-DOS).
FORMAT: zip, tar, tar.gz, tar.bz2, tar.xz, tar.zst, gz, bz2, xz, zst (the single compressed
formats hold the content of their one file line), 7z, rar (RAR 5) or rar4. A 7z format may add
options after commas ('7z,-m0=BZip2,-psecret,-v1k'): the 7z command's switches, and 'anti=PATH',
which makes the archive an update of a base holding PATH as well, so that it records PATH's
deletion as an anti-item. rar and rar4 take the options of rar_fixtures.py."""

from __future__ import annotations

import bz2
import gzip
import io
import lzma
import subprocess
import tarfile
import tempfile
import zipfile
from dataclasses import dataclass
from pathlib import Path

FORMATS = ("zip", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "gz", "bz2", "xz", "zst", "7z", "rar", "rar4")
KINDS = ("file", "dir", "link", "hardlink")
DEFAULT_MTIME = 1_577_836_800  # 2020-01-01


def known_format(text: str) -> bool:
    kind = text.split(",")[0]
    return kind in FORMATS and (kind == "7z" or kind == text)


class ArchiveError(Exception):
    """A block that cannot be read as written."""


@dataclass
class Member:
    kind: str
    path: str
    data: bytes
    mode: int | None
    mtime: int
    stored: bool
    host: int
    password: str | None = None  # RAR: the member is encrypted with it


def members(block: list[str], decode_escapes) -> list[Member]:
    out: list[Member] = []
    for line in block:
        if not line.strip() or line.split()[0] == "option":  # RAR archive options (rar_fixtures.py)
            continue
        head, sep, text = line.partition(": ")
        if not sep and head.endswith(":"):
            head = head[:-1]
        words = head.split()
        if len(words) < 2 or words[0] not in KINDS:
            raise ArchiveError(f"an archive line is 'file|dir|link|hardlink PATH [FLAGS][: TEXT]': {line!r}")
        kind, path, flags = words[0], words[1], words[2:]
        mode, mtime, repeat, count, host, password = None, DEFAULT_MTIME, 1, 1, 3, None
        escaped = stored = False
        i = 0
        while i < len(flags):
            word = flags[i]
            if word == "password" and i + 1 < len(flags):
                password = flags[i + 1]
                i += 2
                continue
            if word in ("mode", "mtime", "repeat", "x", "host") and i + 1 < len(flags):
                value = flags[i + 1]
                if word == "mode":
                    mode = int(value, 8)
                elif word == "mtime":
                    mtime = int(value)
                elif word == "repeat":
                    repeat = int(value)
                elif word == "x":
                    count = int(value)
                else:
                    host = int(value)
                i += 2
                continue
            if word == "escaped":
                escaped = True
            elif word == "stored":
                stored = True
            else:
                raise ArchiveError(f"unknown archive member flag {word!r}")
            i += 1
        data = (decode_escapes(text) if escaped else text.encode()) * repeat
        for number in range(1, count + 1):
            named = path.replace("{}", str(number)) if count > 1 else path
            out.append(Member(kind, named, data, mode, mtime, stored, host, password))
    return out


def make_zip(target: Path, items: list[Member]) -> None:
    with zipfile.ZipFile(target, "w") as archive:
        for m in items:
            import time
            stamp = time.gmtime(max(m.mtime, 315_532_800))[:6]
            name = m.path + "/" if m.kind == "dir" and not m.path.endswith("/") else m.path
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = m.host
            kind_bits = {"dir": 0o040000, "link": 0o120000}.get(m.kind, 0o100000)
            default = 0o755 if m.kind == "dir" else 0o777 if m.kind == "link" else 0o644
            if m.host == 3:
                info.external_attr = (kind_bits | (m.mode if m.mode is not None else default)) << 16
            if m.kind == "dir":
                info.external_attr |= 0x10
            info.compress_type = zipfile.ZIP_STORED if m.stored or m.kind != "file" else zipfile.ZIP_DEFLATED
            archive.writestr(info, b"" if m.kind == "dir" else m.data)


def tar_bytes(items: list[Member]) -> bytes:
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for m in items:
            info = tarfile.TarInfo(m.path)
            info.mtime = m.mtime
            if m.kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, m.mode if m.mode is not None else 0o755
                archive.addfile(info)
            elif m.kind in ("link", "hardlink"):
                info.type = tarfile.SYMTYPE if m.kind == "link" else tarfile.LNKTYPE
                info.linkname = m.data.decode("utf-8", "surrogateescape")
                info.mode = m.mode if m.mode is not None else 0o777
                archive.addfile(info)
            else:
                info.size, info.mode = len(m.data), m.mode if m.mode is not None else 0o644
                archive.addfile(info, io.BytesIO(m.data))
    return buffer.getvalue()


def zstd(data: bytes) -> bytes:
    return subprocess.run(["zstd", "-q", "-c", "--no-progress"], input=data, stdout=subprocess.PIPE, check=True).stdout


def make_7z(target: Path, items: list[Member], options: list[str]) -> None:
    switches = [o for o in options if o.startswith("-")]
    removed = [o[len("anti="):] for o in options if o.startswith("anti=")]
    if len(switches) + len(removed) != len(options):
        raise ArchiveError("a 7z option is a switch starting with '-' or 'anti=PATH'")
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        for m in items:
            path = root / m.path
            if m.kind == "dir":
                path.mkdir(parents=True, exist_ok=True)
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            if m.kind == "link":
                path.symlink_to(m.data.decode())
            else:
                path.write_bytes(m.data)
        seven = ["7z", "a", "-bd", "-snl"]
        if not removed:
            subprocess.run(seven + switches + [str(target.resolve()), "."], cwd=root, stdout=subprocess.DEVNULL, check=True)
            return
        for name in removed:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_bytes(b"gone\n")
        with tempfile.TemporaryDirectory() as other:
            base = Path(other) / "base.7z"
            subprocess.run(seven + [str(base), "."], cwd=root, stdout=subprocess.DEVNULL, check=True)
            for name in removed:
                (root / name).unlink()
            update = ["7z", "u", "-bd", "-snl", str(base), "-u-", f"-up0q3r2x2y2z0w2!{target.resolve()}"] + switches + ["."]
            subprocess.run(update, cwd=root, stdout=subprocess.DEVNULL, check=True)


def make_archive(target: Path, kind: str, block: list[str], decode_escapes) -> None:
    if not known_format(kind):
        raise ArchiveError(f"an archive format is one of {', '.join(FORMATS)}")
    if kind in ("rar", "rar4"):
        import rar_fixtures
        rar_fixtures.make_rar(target, kind, block, decode_escapes, members)
        return
    kind, *options = kind.split(",")
    items = members(block, decode_escapes)
    if kind == "zip":
        make_zip(target, items)
    elif kind == "7z":
        make_7z(target, items, options)
    elif kind.startswith("tar"):
        data = tar_bytes(items)
        packers = {"tar": lambda d: d, "tar.gz": lambda d: gzip.compress(d, mtime=0), "tar.bz2": bz2.compress,
                   "tar.xz": lzma.compress, "tar.zst": zstd}
        target.write_bytes(packers[kind](data))
    else:
        content = items[0].data if items else b""
        packers = {"gz": lambda d: gzip.compress(d, mtime=0), "bz2": bz2.compress, "xz": lzma.compress, "zst": zstd}
        target.write_bytes(packers[kind](content))
