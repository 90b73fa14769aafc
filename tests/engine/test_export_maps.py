"""What a PDF export maps: qzs-sheets --pdf, read from /proc/PID/maps while it exports.

The tool is held half-way through its export: its font configuration is a FIFO in the test's
folder, so fontconfig's first read of it (when the sheets' text is first measured, with the engine
loaded and its pages being filled) blocks until the test writes the real configuration. While it
waits, its maps must hold the engine and no Qt Widgets library nor the engine's window library;
once let go, the export ends with 0 and the PDF is whole. Nor does it map Qt Gui or the window
system under it: the drawing layer's QPainter back end is the windows' alone; nor libcups and
the libraries under it, which the printers' module loads when something prints; nor Qt Core,
which the engine asks only where the process has it. The libraries it
maps are printed for the record."""

import os
import subprocess
import tempfile
import time
import unittest

SHEETS = os.environ.get("QZS_SHEETS_TOOL", "qzs-sheets")
LAYOUTS = os.environ.get("QZS_LAYOUTS", ".")
# Far above the time the tool takes to reach its fonts, far below the test's limit.
DEADLINE = 120


def mapped_libraries(pid):
    names = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            if len(fields) == 6 and ".so" in fields[5]:
                names.add(os.path.basename(fields[5].strip()))
    return names


def open_writer_when_read(fifo, process):
    """The FIFO's write end, once the tool has opened its read end; None when it ended first."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # ENXIO: no reader yet
            if process.poll() is not None:
                return None
            time.sleep(0.01)
    return None


class ExportMaps(unittest.TestCase):
    def test_a_pdf_export_maps_no_widgets(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "fonts.conf")
            os.mkfifo(fifo)
            out = os.path.join(folder, "sheets.pdf")
            env = dict(os.environ, FONTCONFIG_FILE=fifo, TMPDIR=folder)
            env.pop("QT_QPA_PLATFORM", None)
            process = subprocess.Popen(
                [SHEETS, "--start-dir", LAYOUTS, "--date", "2026-03-09", "--kind", "2",
                 "--pdf", out],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                env=env)
            try:
                writer = open_writer_when_read(fifo, process)
                self.assertIsNotNone(writer, "the tool never read its font configuration")
                libraries = mapped_libraries(process.pid)
                with os.fdopen(writer, "w") as config:
                    os.set_blocking(writer, True)
                    config.write("<?xml version=\"1.0\"?>\n<fontconfig>"
                                 "<include>/etc/fonts/fonts.conf</include></fontconfig>\n")
                stdout, stderr = process.communicate(timeout=DEADLINE)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            self.assertEqual(process.returncode, 0, stderr.decode(errors="replace"))
            self.assertIn(b"kind 2:", stdout)
            with open(out, "rb") as pdf:
                self.assertTrue(pdf.read().rstrip().endswith(b"%%EOF"))

            print("mapped while exporting:", " ".join(sorted(libraries)))
            self.assertIn("libkpengn30.so", libraries, "held before the engine was loaded")
            for absent in ("libQt6Widgets", "libkpengn30ui", "libQt6Gui", "libX11", "libxcb",
                           "libEGL", "libGLX", "libOpenGL", "libcups", "libqzscups",
                           "libgnutls", "libQt6Core", "libkpengn30qt", "libicui18n"):
                self.assertEqual([n for n in libraries if n.startswith(absent)], [], absent)


if __name__ == "__main__":
    unittest.main()
