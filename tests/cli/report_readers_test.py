"""Report files read by the programs that read them.

Writes HTML text pages (side by side and interleaved, both themes, both colour schemes), a folder
page, a table page, and Markdown and CSV reports with the built binary, then checks them:

  - every HTML page parses without a single error in html5lib's strict mode (python3-html5lib);
  - every HTML page passes html-validate (npm, pinned below, installed by this script into the
    git-ignored .cache folder) with its standard preset;
  - headless chromium opens every HTML page over --remote-debugging-pipe and the page asks for
    nothing but itself and logs nothing (a Content-Security-Policy breach is logged); a screenshot
    of each page is kept in the output folder;
  - Python's csv module reads every CSV field back, the formula guard included.

Usage: report_readers_test.py --binary build/sanitize/quorvel [--output DIR]
"""

import argparse
import base64
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HTML_VALIDATE = "html-validate@10.17.0"
ROOT = Path(__file__).resolve().parents[2]
NPM_FOLDER = ROOT / ".cache" / "report-readers-npm"
CHROMIUM_CANDIDATES = ("chromium", "chromium-browser")

failures: list[str] = []


def fail(message: str) -> None:
    failures.append(message)
    print(f"FAIL {message}")


def run_quorvel(binary: str, work: Path, *args: str) -> subprocess.CompletedProcess:
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8", "TZ": "UTC",
           "HOME": str(work), "TMPDIR": str(work)}
    done = subprocess.run([binary, *args], cwd=work, env=env, capture_output=True)
    if done.returncode not in (0, 1):
        fail(f"quorvel {' '.join(args)} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


def write_fixtures(work: Path) -> None:
    left = ["same line\n" for _ in range(3)] + ["a <b> & \"c\" 'd'\n", "tab\there\x07\n", "\ufeffmark\n"]
    right = ["same line\n" for _ in range(3)] + ["a <i> & \"c\" 'e'\n", "tab\there\n", "new line\n"]
    (work / "left.txt").write_text("".join(left + ["end"]), encoding="utf-8")
    (work / "right.txt").write_text("".join(right + ["end\n"]), encoding="utf-8")
    (work / "a.csv").write_text("id,=SUM(A1),note\n1,x,\"quoted \"\"text\"\"\"\n2,y,plain\n", encoding="utf-8")
    (work / "b.csv").write_text("id,=SUM(A1),note\n1,x,\"quoted \"\"text\"\"\"\n2,z,\"line\nbreak\"\n",
                                encoding="utf-8")
    (work / "a.json").write_text('{"name": "<script>alert(1)</script>", "n": 1}\n', encoding="utf-8")
    (work / "b.json").write_text('{"name": "</pre><img src=x>", "n": 2}\n', encoding="utf-8")
    for side, text in (("l", "one\ntwo <x>\n"), ("r", "one\nthree <y>\n")):
        (work / side / "sub").mkdir(parents=True)
        (work / side / "sub" / "page.txt").write_text(text, encoding="utf-8")
        (work / side / ".env").write_text(f"KEY={side}-secret\n", encoding="utf-8")
    (work / "r" / "added.txt").write_text("new\n", encoding="utf-8")


def write_reports(binary: str, work: Path) -> tuple[list[Path], list[Path], list[Path]]:
    html: list[Path] = []
    for layout in ("side-by-side", "unified"):
        for theme in ("light", "dark"):
            for colors in ("red-green", "blue-yellow"):
                name = work / f"text-{layout}-{theme}-{colors}.html"
                run_quorvel(binary, work, "left.txt", "right.txt", "--report", name.name, "--report-layout", layout,
                            "--report-theme", theme, "--report-colors", colors, "--report-paths", "--context", "1")
                html.append(name)
    run_quorvel(binary, work, "left.txt", "left.txt", "--report", "same.html")
    html.append(work / "same.html")
    run_quorvel(binary, work, "l", "r", "--report", "folder.html")
    html.append(work / "folder.html")
    run_quorvel(binary, work, "a.json", "b.json", "--report", "table.html", "--report-format", "html-table")
    html.append(work / "table.html")
    run_quorvel(binary, work, "left.txt", "right.txt", "--report", "text-table.html", "--report-format", "html-table")
    html.append(work / "text-table.html")
    run_quorvel(binary, work, "a.csv", "b.csv", "--report", "csv.html")
    html.append(work / "csv.html")
    markdown = []
    for first, second, name in (("left.txt", "right.txt", "text.md"), ("a.json", "b.json", "data.md")):
        run_quorvel(binary, work, first, second, "--report", name)
        markdown.append(work / name)
    run_quorvel(binary, work, "a.csv", "b.csv", "--report", "rows.csv")
    return html, markdown, [work / "rows.csv"]


def check_html5lib(pages: list[Path]) -> None:
    import html5lib  # python3-html5lib
    for page in pages:
        try:
            html5lib.HTMLParser(strict=True).parse(page.read_bytes())
        except Exception as error:  # the strict parser raises on the first parse error
            fail(f"html5lib: {page.name}: {error}")


def check_html_validate(pages: list[Path], work: Path) -> None:
    binary = NPM_FOLDER / "node_modules" / ".bin" / "html-validate"
    if not binary.exists():
        if shutil.which("npm") is None:
            fail("html-validate: npm is not installed")
            return
        NPM_FOLDER.mkdir(parents=True, exist_ok=True)
        installed = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--silent", "--prefix",
                                    str(NPM_FOLDER), HTML_VALIDATE], capture_output=True)
        if installed.returncode != 0:
            fail(f"html-validate could not be installed: {installed.stderr.decode(errors='replace')}")
            return
    config = work / "htmlvalidate.json"
    # The standard preset, since the recommended one refuses the lowercase doctype the pages use.
    # aria-label-misuse objects to aria-label on the <pre> of the table page's sources, which
    # screen readers announce; a lint rather than a fault, so that one rule is off.
    config.write_text(json.dumps({"extends": ["html-validate:standard"], "rules": {"aria-label-misuse": "off"}}))
    done = subprocess.run([str(binary), "--config", str(config), *[str(p) for p in pages]], capture_output=True)
    if done.returncode != 0:
        fail("html-validate:\n" + done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace"))


class Browser:
    """Chromium spoken to over --remote-debugging-pipe: NUL-ended JSON messages on fds 3 and 4."""

    def __init__(self, executable: str, profile: Path):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def wire() -> None:
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        args = [executable, "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--remote-debugging-pipe",
                f"--user-data-dir={profile}", "--window-size=1280,900"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.process = subprocess.Popen(args + ["about:blank"], preexec_fn=wire,
                                        pass_fds=tuple(sorted({3, 4, to_browser_read, from_browser_write})),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.reader = os.fdopen(self.from_browser, "rb")
        self.next_id = 0
        self.events: list[dict] = []

    def receive(self) -> dict:
        data = bytearray()
        while True:
            byte = self.reader.read(1)
            if not byte:
                raise RuntimeError("chromium closed its pipe")
            if byte == b"\0":
                return json.loads(data)
            data += byte

    def call(self, method: str, params: dict | None = None, session: str | None = None) -> dict:
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method: str, session: str) -> None:
        for index, event in enumerate(self.events):
            if event.get("method") == method and event.get("sessionId") == session:
                del self.events[index]
                return
        while True:
            event = self.receive()
            if event.get("method") == method and event.get("sessionId") == session:
                return
            self.events.append(event)

    def close(self) -> None:
        try:
            self.call("Browser.close")
        except Exception:
            pass
        self.process.wait(timeout=60)


def check_chromium(pages: list[Path], output: Path, work: Path) -> None:
    executable = next((shutil.which(c) for c in CHROMIUM_CANDIDATES if shutil.which(c)), None)
    if executable is None:
        fail("chromium is not installed")
        return
    browser = Browser(executable, work / "chromium-profile")
    try:
        for page in pages:
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Page", "Network", "Log", "Runtime"):
                browser.call(f"{domain}.enable", session=session)
            browser.events.clear()
            browser.call("Page.navigate", {"url": page.as_uri()}, session=session)
            browser.wait_for("Page.loadEventFired", session)
            # One more round trip, so that what the page logged while loading has arrived.
            browser.call("Runtime.evaluate", {"expression": "document.title"}, session=session)
            mine = [e for e in browser.events if e.get("sessionId") == session]
            requests = [e["params"]["request"]["url"] for e in mine if e.get("method") == "Network.requestWillBeSent"]
            logged = [e["params"] for e in mine
                      if e.get("method") in ("Log.entryAdded", "Runtime.consoleAPICalled", "Runtime.exceptionThrown")]
            if requests != [page.as_uri()]:
                fail(f"chromium: {page.name} asked for {requests}")
            if logged:
                fail(f"chromium: {page.name} logged {logged}")
            shot = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True},
                                session=session)
            (output / (page.stem + ".png")).write_bytes(base64.b64decode(shot["data"]))
            browser.call("Target.closeTarget", {"targetId": target})
    finally:
        browser.close()


def check_csv(files: list[Path]) -> None:
    for path in files:
        rows = list(csv.reader(io.StringIO(path.read_text(encoding="utf-8"), newline="")))
        if rows[0] != ["path", "type", "left", "right", "description", "reviewStatus", "reviewNote"]:
            fail(f"csv: {path.name}: header {rows[0]}")
        expected_row = ["Row 2", "Changed", "'=SUM(A1): y · note: plain", "'=SUM(A1): z · note: line\nbreak",
                        "Changed: =SUM(A1), note", "pending", ""]
        if expected_row not in rows[1:]:
            fail(f"csv: {path.name}: {rows[1:]} lacks {expected_row}")
        if any(len(row) != 7 for row in rows):
            fail(f"csv: {path.name}: a row without seven fields")


def check_markdown(files: list[Path]) -> None:
    for path in files:
        text = path.read_text(encoding="utf-8")
        if not text.startswith("# Quorvel report\n\n"):
            fail(f"markdown: {path.name} has no heading")
        outside_code = "".join(part for i, part in enumerate(text.split("`")) if i % 2 == 0)
        if "<" in outside_code:
            fail(f"markdown: {path.name} holds a raw < outside code spans")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--output", help="where the screenshots are kept (default: a new temporary folder)")
    options = parser.parse_args()
    binary = str(Path(options.binary).resolve())
    output = Path(options.output) if options.output else Path(tempfile.mkdtemp(prefix="quorvel-report-shots-"))
    output.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="quorvel-report-readers-") as folder:
        work = Path(folder)
        write_fixtures(work)
        html, markdown, csv_files = write_reports(binary, work)
        missing = [p.name for p in html + markdown + csv_files if not p.exists()]
        if missing:
            fail(f"reports not written: {missing}")
            return 1
        check_html5lib(html)
        check_html_validate(html, work)
        check_chromium(html, output, work)
        check_csv(csv_files)
        check_markdown(markdown)
    print(f"screenshots in {output}")
    print(f"{len(failures)} failures" if failures else "all report readers agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
