#!/usr/bin/env python3
"""Runs the built binary over the case tables (*.cases) of a folder.

Each case runs in a fresh temporary folder with its fixture files, a private HOME
and TMPDIR, and a fixed locale and time zone; its standard output, standard error,
exit status and, when asked, the files it leaves are checked. tests/cli/README.md
describes the case format. The last line printed is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import difflib
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from workbook_fixtures import WorkbookError, workbook_bytes  # noqa: E402
from numbers_fixtures import NumbersError, numbers_bytes  # noqa: E402

TMP_PLACEHOLDER = "{tmp}"
DEFAULT_TIMEOUT_SECONDS = 120.0
MAX_SHOWN_DIFF_LINES = 200
STREAMS = {"stdin": 0, "stdout": 1, "stderr": 2}
# The most copies a patterned fixture file may hold of its value.
MAX_REPEAT = 10_000_000

# Variables that would make a run depend on the machine or on the caller's shell.
DROPPED_VARIABLES = re.compile(
    r"^(NO_COLOR|FORCE_COLOR|CLICOLOR|CLICOLOR_FORCE|COLORTERM|TERM|COLUMNS|LINES|LANG|LANGUAGE|LC_.*|TZ|HOME|TMPDIR"
    r"|GIT_.*|XDG_.*|QUORVEL_.*)$"
)


class CaseError(Exception):
    """A case file that cannot be read as written."""


# ---------------------------------------------------------------- words and escapes

SIMPLE_ESCAPES = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "e": b"\x1b",
                  "\\": b"\\", '"': b'"', "'": b"'", " ": b" "}


def read_escape(text: str, at: int) -> tuple[bytes, int]:
    """Decodes the escape whose backslash is at text[at]; returns its bytes and the next index."""
    if at + 1 >= len(text):
        raise CaseError("a backslash ends the line")
    letter = text[at + 1]
    if letter in SIMPLE_ESCAPES:
        return SIMPLE_ESCAPES[letter], at + 2
    if letter == "x":
        digits = text[at + 2:at + 4]
        if not re.fullmatch(r"[0-9a-fA-F]{2}", digits):
            raise CaseError(f"\\x needs two hex digits: {text[at:at + 4]!r}")
        return bytes([int(digits, 16)]), at + 4
    if letter == "u":
        match = re.match(r"\{([0-9a-fA-F]{1,6})\}", text[at + 2:])
        if not match:
            raise CaseError(f"\\u needs {{HEX}}: {text[at:at + 10]!r}")
        return chr(int(match.group(1), 16)).encode("utf-8", "surrogatepass"), at + 2 + match.end()
    raise CaseError(f"unknown escape \\{letter}")


def decode_escapes(text: str) -> bytes:
    out = bytearray()
    at = 0
    while at < len(text):
        if text[at] == "\\":
            piece, at = read_escape(text, at)
            out += piece
        else:
            out += text[at].encode()
            at += 1
    return bytes(out)


def split_words(text: str) -> list[bytes]:
    """Splits like a shell: blanks separate words, '...' is literal, "..." and bare text take escapes."""
    words: list[bytes] = []
    word = bytearray()
    in_word = False
    at = 0
    while at < len(text):
        char = text[at]
        if char in " \t":
            if in_word:
                words.append(bytes(word))
                word, in_word = bytearray(), False
            at += 1
            continue
        in_word = True
        if char == "'":
            end = text.find("'", at + 1)
            if end < 0:
                raise CaseError("unclosed single quote")
            word += text[at + 1:end].encode()
            at = end + 1
        elif char == '"':
            at += 1
            while True:
                if at >= len(text):
                    raise CaseError("unclosed double quote")
                if text[at] == '"':
                    at += 1
                    break
                if text[at] == "\\":
                    piece, at = read_escape(text, at)
                    word += piece
                else:
                    word += text[at].encode()
                    at += 1
        elif char == "\\":
            piece, at = read_escape(text, at)
            word += piece
        else:
            word += char.encode()
            at += 1
    if in_word:
        words.append(bytes(word))
    return words


# ---------------------------------------------------------------- the case model

@dataclasses.dataclass
class Check:
    """One expectation on a byte text: exact, contains, not-contains, regex, any or absent."""
    kind: str
    data: bytes = b""

    def describe(self) -> str:
        return {"exact": "exactly", "contains": "to contain", "not-contains": "not to contain",
                "regex": "to match", "absent": "to be absent"}.get(self.kind, self.kind)


@dataclasses.dataclass
class Fixture:
    kind: str  # file, dir, link, fifo, device, mode, owner, mtime, xattr, database, zip, pdf, workbook, archive, numbers
    name: str
    data: bytes = b""


@dataclasses.dataclass
class Case:
    name: str
    where: str
    args: list[bytes] = dataclasses.field(default_factory=list)
    fixtures: list[Fixture] = dataclasses.field(default_factory=list)
    stdin: bytes | None = None
    env_set: dict[str, bytes] = dataclasses.field(default_factory=dict)
    env_unset: list[str] = dataclasses.field(default_factory=list)
    checks: dict[str, list[Check]] = dataclasses.field(default_factory=dict)
    status: int = 0
    stdout_closed: bool = False
    closed_fds: set[int] = dataclasses.field(default_factory=set)
    tmpdir_empty_after: bool = False
    umask: int | None = None
    timeout: float = DEFAULT_TIMEOUT_SECONDS
    skip: str | None = None


CHECK_KINDS = {"exact", "contains", "not-contains", "regex", "any", "empty", "file"}
CONTENT_FLAGS = {"nonl", "escaped"}


def content_of(flags: list[str], value: str | None, block: list[str] | None, *, line_break: bool) -> bytes:
    """The bytes a one-line value or a block stands for; a block's lines each end with a line break."""
    unknown = set(flags) - CONTENT_FLAGS
    if unknown:
        raise CaseError(f"unknown word {sorted(unknown)[0]!r}")
    decode = decode_escapes if "escaped" in flags else (lambda text: text.encode())
    if block is not None:
        data = b"".join(decode(line) + b"\n" for line in block)
        return data[:-1] if "nonl" in flags and data.endswith(b"\n") else data
    if value is None:
        raise CaseError("a value after ':' or a block after '<<TAG' is needed")
    data = decode(value)
    return data + b"\n" if line_break and "nonl" not in flags and "escaped" not in flags else data


def read_check(words: list[str], value: str | None, block: list[str] | None, base: Path) -> Check:
    kind = words[0] if words and words[0] in CHECK_KINDS | {"absent"} else "exact"
    flags = words[1:] if words and words[0] == kind else words
    if kind in ("any", "empty", "absent"):
        if flags or value or block is not None:
            raise CaseError(f"'{kind}' takes no value")
        return Check("exact" if kind == "empty" else kind)
    if kind == "file":
        if value is None or flags:
            raise CaseError("'file' takes a path: 'stdout file: expected/help.txt'")
        path = base / value.strip()
        try:
            return Check("exact", path.read_bytes())
        except OSError as error:
            raise CaseError(f"cannot read {path}: {error.strerror}") from None
    data = content_of(flags, value, block, line_break=(kind == "exact"))
    if kind == "regex":
        try:
            re.compile(data, re.M)
        except re.error as error:
            raise CaseError(f"bad regex: {error}") from None
    return Check(kind, data)


def add_check(case: Case, stream: str, check: Check) -> None:
    checks = case.checks.setdefault(stream, [])
    if check.kind in ("exact", "any", "absent") and any(c.kind in ("exact", "any", "absent") for c in checks):
        raise CaseError(f"{stream} is given two exact expectations")
    checks.append(check)


def apply_entry(case: Case, key: str, words: list[str], value: str | None, block: list[str] | None,
                base: Path) -> None:
    plain = value.strip() if value is not None else None

    def need_plain() -> str:
        if words or block is not None or not plain:
            raise CaseError(f"'{key}' takes one value: '{key}: ...'")
        return plain

    if key == "args":
        if words or value is None:
            raise CaseError("'args: WORD...'")
        case.args += split_words(value)
    elif key in ("stdout", "stderr"):
        add_check(case, key, read_check(words, value, block, base))
    elif key == "file-after":
        if not words:
            raise CaseError("'file-after NAME ...' needs a name")
        add_check(case, "file:" + words[0], read_check(words[1:], value, block, base))
    elif key == "mode-after":
        if len(words) != 1 or not plain or not re.fullmatch(r"[0-7]{3,4}", plain):
            raise CaseError("'mode-after NAME: OCTAL' takes an octal mode such as 0644")
        add_check(case, "mode:" + words[0], Check("exact", f"{int(plain, 8):04o}".encode()))
    elif key == "mtime-after":
        if len(words) != 1 or not plain or not re.fullmatch(r"\d+(\.\d{1,9})?", plain):
            raise CaseError("'mtime-after NAME: SECONDS' since 1970, with up to nine decimals")
        add_check(case, "mtime:" + words[0], Check("exact", seconds_text(nanoseconds_of(plain)).encode()))
    elif key == "link-after":
        if len(words) != 1 or not plain or block is not None:
            raise CaseError("'link-after NAME: TARGET' takes the link's target text")
        add_check(case, "link:" + words[0], Check("exact", plain.encode()))
    elif key == "zip-after":
        if not words or (len(words) > 1 and (words[1] != "member" or len(words) < 3)):
            raise CaseError("'zip-after NAME ...' or 'zip-after NAME member MEMBER ...'")
        if len(words) > 1:
            add_check(case, "zip:" + words[0] + "\0" + words[2], read_check(words[3:], value, block, base))
        else:
            add_check(case, "zip:" + words[0], read_check([], value, block, base))
    elif key == "listing-after":
        if not words:
            raise CaseError("'listing-after FOLDER ...' needs a folder")
        add_check(case, "listing:" + words[0], read_check(words[1:], value, block, base))
    elif key == "status":
        if not re.fullmatch(r"-?\d+", need_plain()):
            raise CaseError("'status' takes a number")
        case.status = int(plain)
    elif key == "file":
        if not words:
            raise CaseError("'file NAME ...' needs a name")
        count = 1
        flags = words[1:]
        if flags[:1] == ["repeat"]:
            if len(flags) < 2 or not re.fullmatch(r"\d+", flags[1]) or int(flags[1]) > MAX_REPEAT:
                raise CaseError(f"'file NAME repeat N ...' takes a count of at most {MAX_REPEAT}")
            if block is not None or value is None:
                raise CaseError("'file NAME repeat N: TEXT' repeats a one-line value")
            count, flags = int(flags[1]), flags[2:]
        data = b"" if flags == ["empty"] else content_of(flags, value, block, line_break=True)
        case.fixtures.append(Fixture("file", words[0], data * count))
    elif key == "database":
        if len(words) != 1 or block is None:
            raise CaseError("'database NAME <<END' takes the SQL that builds it as a block")
        case.fixtures.append(Fixture("database", words[0], "\n".join(block).encode()))
    elif key in ("word97", "compound"):
        case.fixtures.append(Fixture("file", *legacy_fixture(key, words, value, block)))
    elif key in ("image", "macho"):
        if len(words) != 1 or block is None:
            raise CaseError(f"'{key} NAME <<END' takes a Python block that sets data with the {key}_fixtures writers")
        case.fixtures.append(Fixture("file", words[0], image_fixture("\n".join(block), key + "_fixtures")))
    elif key == "zip":
        if len(words) != 1 or block is None:
            raise CaseError("'zip NAME <<END' takes its members as a block, each under a '--- PATH' line")
        zip_members(block)  # refuse a malformed block while reading the table
        case.fixtures.append(Fixture("zip", words[0], "\n".join(block).encode()))
    elif key == "pdf":
        if len(words) != 1 or block is None:
            raise CaseError("'pdf NAME <<END' takes its pages and objects as a block, each under a '--- KIND' line")
        pdf_parts(block)  # refuse a malformed block while reading the table
        case.fixtures.append(Fixture("pdf", words[0], "\n".join(block).encode()))
    elif key == "workbook":
        if len(words) != 1 or block is None:
            raise CaseError("'workbook NAME <<END' takes sheet text and directives as a block")
        try:
            workbook_bytes(words[0], "\n".join(block))  # refuse a malformed block while reading the table
        except WorkbookError as error:
            raise CaseError(str(error)) from error
        case.fixtures.append(Fixture("workbook", words[0], "\n".join(block).encode()))
    elif key == "archive":
        case.fixtures.append(archive_fixture(words, block))
    elif key == "numbers":
        if len(words) != 1 or block is None:
            raise CaseError("'numbers NAME <<END' takes sheets, tables and cells as a block")
        try:
            numbers_bytes("\n".join(block))  # refuse a malformed block while reading the table
        except NumbersError as error:
            raise CaseError(str(error)) from error
        case.fixtures.append(Fixture("numbers", words[0], "\n".join(block).encode()))
    elif key in ("dir", "fifo"):
        case.fixtures.append(Fixture(key, need_plain()))
    elif key in ("link", "hardlink", "mode"):
        if len(words) != 1 or not plain:
            raise CaseError(f"'{key} NAME: {'OCTAL' if key == 'mode' else 'TARGET'}'")
        if key == "mode" and not re.fullmatch(r"[0-7]{3,4}", plain):
            raise CaseError("'mode' takes an octal mode such as 0644")
        case.fixtures.append(Fixture(key, words[0], plain.encode()))
    elif key == "device":
        if len(words) != 1 or not plain or not re.fullmatch(r"[cb] \d+ \d+", plain):
            raise CaseError("'device NAME: c|b MAJOR MINOR', a character or block device node")
        case.fixtures.append(Fixture(key, words[0], plain.encode()))
    elif key in ("owner", "mtime", "xattr"):
        shapes = {"owner": r"\d+:\d+", "mtime": r"\d+(\.\d{1,9})?", "xattr": r"[^=\s]+=.*"}
        if len(words) != 1 or not plain or not re.fullmatch(shapes[key], plain):
            raise CaseError({"owner": "'owner NAME: UID:GID' with numeric ids",
                             "mtime": "'mtime NAME: SECONDS' since 1970, with up to nine decimals",
                             "xattr": "'xattr NAME: KEY=VALUE'"}[key])
        case.fixtures.append(Fixture(key, words[0], plain.encode()))
    elif key == "stdin":
        case.stdin = b"" if words == ["empty"] else content_of(words, value, block, line_break=True)
    elif key == "env":
        if words not in ([], ["escaped"]) or block is not None or not plain:
            raise CaseError("'env: NAME=VALUE' or 'env escaped: NAME=VALUE'")
        name, sep, rest = value.lstrip().partition("=")
        if not sep or not name:
            raise CaseError("'env: NAME=VALUE'")
        case.env_set[name] = decode_escapes(rest) if words else rest.encode()
    elif key == "unenv":
        case.env_unset.append(need_plain())
    elif key == "umask":
        if not re.fullmatch(r"[0-7]{3,4}", need_plain()):
            raise CaseError("'umask: OCTAL', the file mode creation mask of the run")
        case.umask = int(plain, 8)
    elif key == "stdout-closed":
        case.stdout_closed = need_plain() == "yes"
    elif key == "closed-fds":
        for name in need_plain().split():
            if name not in STREAMS:
                raise CaseError(f"'closed-fds' takes stdin, stdout or stderr, not {name!r}")
            case.closed_fds.add(STREAMS[name])
    elif key == "tmpdir-after":
        if need_plain() != "empty":
            raise CaseError("'tmpdir-after: empty'")
        case.tmpdir_empty_after = True
    elif key == "timeout":
        case.timeout = float(need_plain())
    elif key == "skip":
        case.skip = need_plain()
    else:
        raise CaseError(f"unknown key {key!r}")


# 'archive NAME: FORMAT <<END', the one block line whose head holds a colon.
ARCHIVE_BLOCK_LINE = re.compile(r"^archive\s+(?P<name>\S+):\s*(?P<format>\S+)\s*<<(?P<tag>[A-Za-z_][A-Za-z0-9_]*)\s*$")
BLOCK_LINE = re.compile(r"^(?P<head>[^:]*?)\s*<<(?P<tag>[A-Za-z_][A-Za-z0-9_]*)\s*$")


def finish_case(case: Case) -> None:
    if case.stdout_closed:
        if "stdout" in case.checks:
            raise CaseError("a case whose stdout is closed cannot check stdout")
        if 1 in case.closed_fds:
            raise CaseError("'stdout-closed' and 'closed-fds: stdout' exclude each other")
    for stream in ("stdout", "stderr"):
        if stream not in case.checks and not (stream == "stdout" and (case.stdout_closed or 1 in case.closed_fds)) \
                and not (stream == "stderr" and 2 in case.closed_fds):
            case.checks[stream] = [Check("exact")]


def parse_cases(path: Path, label: str) -> list[Case]:
    cases: list[Case] = []
    case: Case | None = None
    block: list[str] | None = None
    pending: tuple[str, list[str], str, int] | None = None
    lines = path.read_text(encoding="utf-8").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    number = 0
    try:
        for number, line in enumerate(lines, 1):
            if block is not None:
                key, words, tag, _ = pending
                if line != tag:
                    block.append(line)
                    continue
                apply_entry(case, key, words, None, block, path.parent)
                block = pending = None
                continue
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            if stripped.startswith("==="):
                if case is not None:
                    finish_case(case)
                name = stripped[3:].strip()
                if not name:
                    raise CaseError("a case needs a name after '==='")
                case = Case(name=name, where=f"{label}:{number}")
                cases.append(case)
                continue
            if case is None:
                raise CaseError("an entry before the first '=== NAME' line")
            match = ARCHIVE_BLOCK_LINE.match(stripped)
            if match:
                block = []
                pending = ("archive", [match.group("name") + ":", match.group("format")], match.group("tag"), number)
                continue
            match = BLOCK_LINE.match(stripped)
            if match:
                head = [w.decode("utf-8", "surrogateescape") for w in split_words(match.group("head"))]
                if not head:
                    raise CaseError("a block needs a key")
                block, pending = [], (head[0], head[1:], match.group("tag"), number)
                continue
            head_text, sep, value = stripped.partition(":")
            head = [w.decode("utf-8", "surrogateescape") for w in split_words(head_text)]
            if not head:
                raise CaseError("a line needs a key")
            if sep:
                value = line.partition(":")[2]
                value = value[1:] if value.startswith(" ") else value
            apply_entry(case, head[0], head[1:], value if sep else None, None, path.parent)
        if block is not None:
            number = pending[3]
            raise CaseError(f"block not closed by a line '{pending[2]}'")
        if case is not None:
            finish_case(case)
    except CaseError as error:
        raise CaseError(f"{label}:{number}: {error}") from None
    except UnicodeDecodeError as error:
        raise CaseError(f"{label}:{number}: {error}") from None
    return cases


# ---------------------------------------------------------------- running one case

def base_environment(home: Path, tmpdir: Path) -> dict[bytes, bytes]:
    env = {k: v for k, v in os.environb.items() if not DROPPED_VARIABLES.match(k.decode(errors="replace"))}
    env.update({b"HOME": bytes(home), b"TMPDIR": bytes(tmpdir), b"LANG": b"C.UTF-8", b"LC_ALL": b"C.UTF-8",
                b"TZ": b"UTC"})
    return env


# In a database fixture, the statements after this line stay in the write-ahead log.
LOG_MARKER = "-- only in the log"


def make_database(target: Path, sql: str) -> None:
    """Builds a SQLite database from SQL. With the log marker the database is in write-ahead-log
    mode and the statements after the marker are only in its "-wal" file: both files are copied
    while the writer is still open, before closing would move the log into the database."""
    import sqlite3
    import shutil
    in_file, marker, in_log = sql.partition(LOG_MARKER)
    scratch = target.with_name(target.name + ".building")
    db = sqlite3.connect(scratch, isolation_level=None)
    try:
        if marker:
            db.execute("PRAGMA journal_mode=WAL")
            db.execute("PRAGMA wal_autocheckpoint=0")
        db.executescript(in_file)
        if marker:
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            db.executescript(in_log)
            shutil.copyfile(f"{scratch}-wal", f"{target}-wal")
        shutil.copyfile(scratch, target)
    finally:
        db.close()
    for leftover in (scratch, Path(f"{scratch}-wal"), Path(f"{scratch}-shm")):
        leftover.unlink(missing_ok=True)


class FixtureRefused(Exception):
    """The system refused a fixture (an owner without privileges, extended attributes on a file
    system without them): the case is skipped."""


def nanoseconds_of(seconds: str) -> int:
    """'SECONDS' with up to nine decimals, as nanoseconds since 1970."""
    whole, _, fraction = seconds.partition(".")
    return int(whole) * 1_000_000_000 + int((fraction + "000000000")[:9])


def seconds_text(ns: int) -> str:
    """Nanoseconds since 1970 as 'SECONDS.NNNNNNNNN', all nine decimals."""
    return f"{ns // 1_000_000_000}.{ns % 1_000_000_000:09d}"


def set_fixture_metadata(fixture: Fixture, target: Path) -> None:
    text = fixture.data.decode()
    try:
        if fixture.kind == "owner":
            uid, gid = (int(part) for part in text.split(":"))
            os.chown(target, uid, gid, follow_symlinks=False)
        elif fixture.kind == "xattr":
            name, _, value = text.partition("=")
            os.setxattr(target, name, value.encode(), follow_symlinks=False)
        else:
            ns = nanoseconds_of(text)
            os.utime(target, ns=(ns, ns), follow_symlinks=False)
    except PermissionError as error:
        raise FixtureRefused(f"{fixture.kind} {fixture.name}: {error}") from error
    except OSError as error:
        if fixture.kind == "xattr":
            raise FixtureRefused(f"xattr {fixture.name}: {error}") from error
        raise


def legacy_fixture(key: str, words: list[str], value: str | None, block: list[str] | None) -> tuple[str, bytes]:
    """'word97 NAME [encrypted]: TEXT', a Word 97 document of one 8-bit piece whose TEXT takes
    escapes (\\r ends a paragraph, \\x13 \\x14 \\x15 mark fields); 'compound NAME: ENTRY ...', a
    compound file whose root storage holds empty streams of those names."""
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import legacy_fixtures
    if key == "word97":
        if not words or words[1:] not in ([], ["encrypted"]) or value is None or block is not None:
            raise CaseError("'word97 NAME [encrypted]: TEXT'")
        return words[0], legacy_fixtures.word97_bytes(decode_escapes(value.strip()), words[1:] == ["encrypted"])
    if len(words) != 1 or value is None or block is not None:
        raise CaseError("'compound NAME: ENTRY ...'")
    return words[0], legacy_fixtures.compound_bytes([(name, b"") for name in value.split()])


def archive_fixture(words: list[str], block: list[str] | None) -> Fixture:
    """'archive NAME: FORMAT <<END', an archive of the members the block lists (archive_fixtures.py)."""
    if len(words) != 2 or not words[0].endswith(":") or block is None:
        raise CaseError("'archive NAME: FORMAT <<END' takes its members as a block")
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import archive_fixtures
    try:  # refuse a malformed block while reading the table
        if not archive_fixtures.known_format(words[1]):
            raise archive_fixtures.ArchiveError(f"an archive format is one of {', '.join(archive_fixtures.FORMATS)}")
        archive_fixtures.members(block, decode_escapes)
    except (archive_fixtures.ArchiveError, ValueError) as error:
        raise CaseError(str(error)) from None
    return Fixture("archive", words[0][:-1], (words[1] + "\n" + "\n".join(block)).encode())


def image_fixture(code: str, module_name: str = "image_fixtures") -> bytes:
    """Runs a fixture block with the writers of a fixtures module beside this file (image_fixtures.py,
    macho_fixtures.py) in scope; it sets `data`."""
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import importlib
    module = importlib.import_module(module_name)
    kind = module_name.removesuffix("_fixtures")
    scope = {name: getattr(module, name) for name in dir(module) if not name.startswith("_")}
    try:
        exec(compile(code, f"<{kind} fixture>", "exec"), scope)
    except Exception as error:  # a broken block is a table error, not a crash of the runner
        raise CaseError(f"{kind} block failed: {error!r}") from None
    data = scope.get("data")
    if not isinstance(data, (bytes, bytearray)):
        article = "an" if kind[0] in "aeiou" else "a"
        raise CaseError(f"{article} {kind} block must set data to the file's bytes")
    return bytes(data)


ZIP_MEMBER = re.compile(r"^--- (?P<path>\S+)(?P<flags>(?: (?:escaped|stored|x \d+))*)$")


def zip_members(block: list[str]) -> list[tuple[str, bytes, bool]]:
    """The members of a 'zip' block: (path, content, stored). A member starts at a line
    '--- PATH' with the words 'escaped' (decode escapes), 'stored' (no compression) or 'x N'
    (N members, '{}' in PATH numbered from 1); its content is the lines up to the next one,
    joined by line breaks, without a final one."""
    members: list[tuple[str, bytes, bool]] = []
    head: re.Match[str] | None = None
    lines: list[str] = []

    def finish() -> None:
        if head is None:
            return
        flags = head.group("flags").split()
        text = "\n".join(lines)
        data = decode_escapes(text) if "escaped" in flags else text.encode()
        count = int(flags[flags.index("x") + 1]) if "x" in flags else 1
        if count > 100_000:
            raise CaseError("'--- PATH x N' takes at most 100,000 members")
        path = head.group("path")
        for number in range(1, count + 1):
            members.append((path.replace("{}", str(number)) if count > 1 else path, data, "stored" in flags))

    for line in block:
        match = ZIP_MEMBER.match(line) if line.startswith("--- ") else None
        if line.startswith("--- ") and match is None:
            raise CaseError(f"a zip member line is '--- PATH [escaped] [stored] [x N]': {line!r}")
        if match:
            finish()
            head, lines = match, []
        elif head is None:
            raise CaseError("a zip block starts with a '--- PATH' line")
        else:
            lines.append(line)
    finish()
    return members


def make_zip(target: Path, block: str) -> None:
    import zipfile
    with zipfile.ZipFile(target, "w") as archive:
        for path, data, stored in zip_members(block.split("\n")):
            info = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


# ---------------------------------------------------------------- PDF fixtures

PDF_PASSWORD_PAD = bytes.fromhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a")
PDF_PART_KINDS = ("page", "font", "object", "stream", "resources", "password", "no-header", "truncate", "compress")


def pdf_parts(block: list[str]) -> list[tuple[str, list[str], bytes]]:
    """The parts of a 'pdf' block: each '--- KIND ARGS' line and the lines up to the next one."""
    parts: list[tuple[str, list[str], list[str]]] = []
    for line in block:
        if line.startswith("--- "):
            words = line[4:].split(None, 2)
            if not words or words[0] not in PDF_PART_KINDS:
                raise CaseError(f"a pdf part is one of {', '.join(PDF_PART_KINDS)}: {line!r}")
            parts.append((words[0], words[1:], []))
        elif not parts:
            raise CaseError("a pdf block starts with a '--- KIND' line")
        else:
            parts[-1][2].append(line)
    return [(kind, args, decode_escapes("\n".join(lines))) for kind, args, lines in parts]


def rc4(key: bytes, data: bytes) -> bytes:
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def make_pdf(target: Path, block: str) -> None:
    """Writes a small PDF: "--- page" parts are content streams; "--- font NAME BASEFONT" a
    standard Type 1 font with WinAnsiEncoding, or "--- font NAME" with the dictionary as its
    lines; "--- object N" a raw object N written as it stands; "--- stream N" a stream object N
    with the lines as its data; "--- resources" further entries
    of the shared resources; "--- password USER OWNER" RC4 (revision 2) encryption;
    "--- no-header", "--- truncate N" (bytes) and "--- compress" (Flate content)."""
    import hashlib
    import zlib
    parts = pdf_parts(block.split("\n"))
    flags = {kind: args for kind, args, _ in parts}
    pages = [data for kind, _, data in parts if kind == "page"]
    fonts = [(args, data) for kind, args, data in parts if kind == "font"]
    raw = [(int(args[0]), data) for kind, args, data in parts if kind == "object"]
    extra = b" ".join(data for kind, _, data in parts if kind == "resources")
    objects: dict[int, bytes] = {}
    streams: dict[int, bytes] = {}
    font_refs = b""
    number = 3
    for args, data in fonts:
        if len(args) > 1:
            data = b"<< /Type /Font /Subtype /Type1 /BaseFont /" + args[1].encode() + b" /Encoding /WinAnsiEncoding >>"
        objects[number] = data
        font_refs += b"/" + args[0].encode() + b" %d 0 R " % number
        number += 1
    resources = b"<< /Font << " + font_refs + b">> " + extra + b" >>"
    kids = []
    for content in pages:
        if "compress" in flags:
            streams[number + 1] = zlib.compress(content)
            objects[number + 1] = b"<< /Filter /FlateDecode >>"
        else:
            streams[number + 1] = content
            objects[number + 1] = b"<< >>"
        objects[number] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
                           b" /Contents %d 0 R >>" % (number + 1))
        kids.append(b"%d 0 R" % number)
        number += 2
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    for n, data in raw:
        objects[n] = data
    for kind, args, data in parts:
        if kind == "stream":
            objects[int(args[0])] = b"<< >>"
            streams[int(args[0])] = data
    file_id = hashlib.md5(target.name.encode()).digest()
    trailer_extra = b""
    key = None
    if "password" in flags:
        user = flags["password"][0].encode() if flags["password"] else b""
        owner = flags["password"][1].encode() if len(flags["password"]) > 1 else user
        pad = lambda p: (p + PDF_PASSWORD_PAD)[:32]
        o_value = rc4(hashlib.md5(pad(owner)).digest()[:5], pad(user))
        permissions = -4
        key = hashlib.md5(pad(user) + o_value + permissions.to_bytes(4, "little", signed=True) + file_id).digest()[:5]
        u_value = rc4(key, PDF_PASSWORD_PAD)
        encrypt = max(objects) + 1
        objects[encrypt] = (b"<< /Filter /Standard /V 1 /R 2 /O <" + o_value.hex().encode() + b"> /U <" +
                            u_value.hex().encode() + b"> /P %d >>" % permissions)
        trailer_extra = b" /Encrypt %d 0 R" % encrypt
    out = bytearray() if "no-header" in flags else bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(out)
        body = objects[n]
        if n in streams:
            data = streams[n]
            if key is not None:
                data = rc4(hashlib.md5(key + n.to_bytes(3, "little") + b"\0\0").digest()[:10], data)
            body = body[:-2] + b"/Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    out += (b"trailer\n<< /Size %d /Root 1 0 R /ID [<" % size + file_id.hex().encode() + b"> <" +
            file_id.hex().encode() + b">]" + trailer_extra + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    if "truncate" in flags:
        out = out[:int(flags["truncate"][0])]
    target.write_bytes(bytes(out))


def make_fixtures(case: Case, work: Path) -> None:
    for fixture in case.fixtures:
        target = work / fixture.name
        if fixture.kind in ("owner", "mtime", "xattr"):
            set_fixture_metadata(fixture, target)
            continue
        if fixture.kind != "mode":
            target.parent.mkdir(parents=True, exist_ok=True)
        if fixture.kind == "file":
            target.write_bytes(fixture.data)
        elif fixture.kind == "database":
            make_database(target, fixture.data.decode())
        elif fixture.kind == "zip":
            make_zip(target, fixture.data.decode())
        elif fixture.kind == "pdf":
            make_pdf(target, fixture.data.decode())
        elif fixture.kind == "workbook":
            target.write_bytes(workbook_bytes(fixture.name, fixture.data.decode()))
        elif fixture.kind == "archive":
            sys.path.insert(0, str(Path(__file__).resolve().parent))
            import archive_fixtures
            kind, _, block = fixture.data.decode().partition("\n")
            try:
                archive_fixtures.make_archive(target, kind, block.split("\n"), decode_escapes)
            except archive_fixtures.ArchiveError as error:
                raise CaseError(f"archive {fixture.name}: {error}") from error
        elif fixture.kind == "numbers":
            target.write_bytes(numbers_bytes(fixture.data.decode()))
        elif fixture.kind == "dir":
            target.mkdir(parents=True, exist_ok=True)
        elif fixture.kind == "fifo":
            os.mkfifo(target)
        elif fixture.kind == "link":
            os.symlink(fixture.data.replace(TMP_PLACEHOLDER.encode(), bytes(work)), target)
        elif fixture.kind == "hardlink":
            os.link(work / os.fsdecode(fixture.data), target)
        elif fixture.kind == "mode":
            mode = int(fixture.data, 8)
            os.chmod(target, mode, follow_symlinks=False)
            # A superuser reads what the mode forbids, so a case about an unreadable path is moot.
            if not mode & stat.S_IRUSR and os.access(target, os.R_OK, follow_symlinks=False):
                raise FixtureRefused(f"mode {fixture.name}: the run reads it all the same")
        elif fixture.kind == "device":
            kind, major, minor = fixture.data.decode().split()
            try:
                os.mknod(target, (stat.S_IFCHR if kind == "c" else stat.S_IFBLK) | 0o600,
                         os.makedev(int(major), int(minor)))
            except PermissionError as error:
                raise FixtureRefused(f"device {fixture.name}: {error}") from error


def command_line(binary: str, args: list[bytes], closed_fds: set[int]) -> list[bytes]:
    argv = [os.fsencode(binary)] + args
    if not closed_fds:
        return argv
    # The shell closes the descriptors for the binary alone, so the runner needs no pre-exec hook.
    closing = " ".join(f"{fd}>&-" if fd else "0<&-" for fd in sorted(closed_fds))
    return [b"/bin/sh", b"-c", f'exec {closing} "$0" "$@"'.encode()] + argv


@dataclasses.dataclass
class Outcome:
    stdout: bytes
    stderr: bytes
    status: int | None
    problem: str | None = None


def execute(case: Case, binary: str, work: Path, env: dict[bytes, bytes]) -> Outcome:
    argv = command_line(binary, [a.replace(TMP_PLACEHOLDER.encode(), bytes(work)) for a in case.args],
                        case.closed_fds)
    stdout_target: int = subprocess.PIPE
    reader = writer = None
    if case.stdout_closed:
        reader, writer = os.pipe()
        os.close(reader)
        stdout_target = writer
    try:
        process = subprocess.Popen(argv, cwd=work, env=env, stdout=stdout_target, stderr=subprocess.PIPE,
                                   stdin=subprocess.PIPE if case.stdin is not None else subprocess.DEVNULL,
                                   start_new_session=True, umask=-1 if case.umask is None else case.umask)
    except OSError as error:
        return Outcome(b"", b"", None, f"could not start {binary}: {error.strerror}")
    finally:
        if writer is not None:
            os.close(writer)
    try:
        stdout, stderr = process.communicate(case.stdin, timeout=case.timeout)
    except subprocess.TimeoutExpired:
        # The whole group, so that no child of the binary keeps the pipes open.
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
        return Outcome(stdout or b"", stderr or b"", None, f"still running after {case.timeout:g} s; killed")
    return Outcome(stdout or b"", stderr or b"", process.returncode)


def shown(data: bytes) -> str:
    """Text for a diff: invalid UTF-8 and control characters other than the line feed made visible."""
    text = data.decode("utf-8", "backslashreplace")
    return re.sub(r"[\x00-\x09\x0b-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", text)


def diff(expected: bytes, actual: bytes) -> str:
    def lines(data: bytes) -> list[str]:
        out = shown(data).splitlines(keepends=True)
        if out and not out[-1].endswith("\n"):
            out[-1] += "\n\\ no line break at the end\n"
        return out

    body = list(difflib.unified_diff(lines(expected), lines(actual), "expected", "actual", n=2))
    if len(body) > MAX_SHOWN_DIFF_LINES:
        body = body[:MAX_SHOWN_DIFF_LINES] + [f"... {len(body) - MAX_SHOWN_DIFF_LINES} more diff lines\n"]
    return "".join(body)


def check_text(label: str, check: Check, actual: bytes | None, work: Path) -> str | None:
    """Returns a report when the text does not meet the check."""
    if check.kind == "any":
        return None
    if check.kind == "absent":
        return None if actual is None else f"{label}: expected to be absent, but it exists"
    if actual is None:
        return f"{label}: expected {check.describe()} {shown(check.data)!r}, but it does not exist"
    expected = check.data.replace(TMP_PLACEHOLDER.encode(),
                                  re.escape(bytes(work)) if check.kind == "regex" else bytes(work))
    if check.kind == "exact":
        return None if actual == expected else f"{label} differs:\n{diff(expected, actual)}"
    if check.kind == "contains":
        found = expected in actual
    elif check.kind == "not-contains":
        found = expected not in actual
    else:
        found = re.search(expected, actual, re.M) is not None
    if found:
        return None
    return f"{label}: expected {check.describe()} {shown(expected)!r}; it was:\n{shown(actual)}"


def read_after(work: Path, name: str) -> bytes | None:
    try:
        return (work / name).read_bytes()
    except FileNotFoundError:
        return None
    except OSError as error:
        return f"<unreadable: {error.strerror}>".encode()


def mode_after(work: Path, name: str) -> bytes | None:
    try:
        return f"{stat.S_IMODE(os.lstat(work / name).st_mode):04o}".encode()
    except OSError:
        return None


def mtime_after(work: Path, name: str) -> bytes | None:
    try:
        return seconds_text(os.lstat(work / name).st_mtime_ns).encode()
    except OSError:
        return None


def link_after(work: Path, name: str) -> bytes | None:
    """A symbolic link's target text; a path that is no link reads as such."""
    try:
        return os.fsencode(os.readlink(work / name))
    except FileNotFoundError:
        return None
    except OSError:
        return b"<not a link>"


def zip_after(work: Path, label: str) -> bytes | None:
    """The member names of a ZIP file, one a line in archive order, or one member's bytes."""
    name, _, member = label.partition("\0")
    try:
        with zipfile.ZipFile(work / name) as archive:
            if not member:
                return "".join(f"{info.filename}\n" for info in archive.infolist()).encode()
            return archive.read(member)
    except (OSError, KeyError, zipfile.BadZipFile):
        return None


def listing_after(work: Path, name: str) -> bytes | None:
    """Every entry below a folder, one a line, sorted; folders end with "/"."""
    top = work / name
    if not top.is_dir():
        return None
    entries = []
    for path, dirs, files in os.walk(top):
        relative = Path(path).relative_to(top)
        entries += [f"{relative / d}/" for d in dirs] + [str(relative / f) for f in files]
    return "".join(f"{entry}\n" for entry in sorted(entries)).encode()


def status_text(status: int) -> str:
    if status < 0:
        try:
            return f"killed by {signal.Signals(-status).name}"
        except ValueError:
            return f"killed by signal {-status}"
    return str(status)


def run_case(case: Case, binary: str) -> list[str] | str:
    """Runs one case; returns the reports of what failed (none when it passed), or the reason
    the case was skipped."""
    with tempfile.TemporaryDirectory(prefix="quorvel-case-") as root_name:
        root = Path(os.path.realpath(root_name))
        work, home, tmpdir = root / "work", root / "home", root / "tmp"
        for folder in (work, home, tmpdir):
            folder.mkdir()
        try:
            make_fixtures(case, work)
        except FixtureRefused as refused:
            return str(refused)
        except OSError as error:
            return [f"could not make the fixtures: {error}"]
        env = base_environment(home, tmpdir)
        for name in case.env_unset:
            env.pop(name.encode(), None)
        for name, value in case.env_set.items():
            env[name.encode()] = value.replace(TMP_PLACEHOLDER.encode(), bytes(work))
        outcome = execute(case, binary, work, env)
        reports = [outcome.problem] if outcome.problem else []
        if outcome.status is None and not outcome.stderr:
            return reports
        if outcome.status is not None and outcome.status != case.status:
            reports.append(f"exit status {status_text(outcome.status)}, expected {case.status}")
        for label, checks in case.checks.items():
            if label.startswith("file:"):
                actual = read_after(work, label[5:])
                label = f"file {label[5:]}"
            elif label.startswith("mode:"):
                actual = mode_after(work, label[5:])
                label = f"mode of {label[5:]}"
            elif label.startswith("mtime:"):
                actual = mtime_after(work, label[6:])
                label = f"modification time of {label[6:]}"
            elif label.startswith("link:"):
                actual = link_after(work, label[5:])
                label = f"link {label[5:]}"
            elif label.startswith("zip:"):
                actual = zip_after(work, label[4:])
                label = "zip " + label[4:].replace("\0", " member ")
            elif label.startswith("listing:"):
                actual = listing_after(work, label[8:])
                label = f"listing of {label[8:]}"
            else:
                actual = outcome.stdout if label == "stdout" else outcome.stderr
            reports += [r for r in (check_text(label, c, actual, work) for c in checks) if r]
        if case.tmpdir_empty_after:
            left = sorted(p.name for p in tmpdir.iterdir())
            if left:
                reports.append(f"TMPDIR holds after the run: {', '.join(left)}")
        # Let the temporary folder go even where a case took away the write bit.
        for path, dirs, _ in os.walk(root):
            for name in dirs:
                full = Path(path) / name
                if not full.is_symlink():
                    full.chmod(full.stat().st_mode | stat.S_IRWXU)
        return reports


# ---------------------------------------------------------------- the run

def collect(folder: Path, only: str | None) -> tuple[list[Case], list[str]]:
    cases: list[Case] = []
    problems: list[str] = []
    seen: dict[str, str] = {}
    for path in sorted(folder.rglob("*.cases")):
        label = str(path.relative_to(folder))
        try:
            found = parse_cases(path, label)
        except (CaseError, OSError) as error:
            problems.append(str(error))
            continue
        for case in found:
            if case.name in seen:
                problems.append(f"{case.where}: the case name {case.name!r} is also used at {seen[case.name]}")
                continue
            seen[case.name] = case.where
            if only is None or only in case.name:
                cases.append(case)
    return cases, problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the quorvel binary to run")
    parser.add_argument("--cases", required=True, type=Path, help="the folder of *.cases files")
    parser.add_argument("--filter", help="run only the cases whose name holds this text")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), help="cases run at once")
    parser.add_argument("--verbose", "-v", action="store_true", help="also name the cases that pass")
    options = parser.parse_args()

    binary = os.path.abspath(options.binary)  # cases run in folders of their own
    cases, problems = collect(options.cases, options.filter)
    for problem in problems:
        print(f"FAIL case file: {problem}\n")
    if not cases and not problems:
        print(f"no cases found under {options.cases}")
        problems.append("no cases")
    to_run = [c for c in cases if c.skip is None]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        results = list(pool.map(lambda case: run_case(case, binary), to_run))
    passed = failed = 0
    refused = [(case, reports) for case, reports in zip(to_run, results) if isinstance(reports, str)]
    for case, reports in zip(to_run, results):
        if isinstance(reports, str):
            continue
        if reports:
            failed += 1
            print(f"FAIL {case.name} ({case.where})")
            for report in reports:
                print("  " + report.rstrip("\n").replace("\n", "\n  "))
            print()
        else:
            passed += 1
            if options.verbose:
                print(f"ok   {case.name}")
    skipped = len(cases) - len(to_run) + len(refused)
    for case in cases:
        if case.skip is not None:
            print(f"skip {case.name}: {case.skip}")
    for case, reason in refused:
        print(f"skip {case.name}: {reason}")
    failed += len(problems)
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
