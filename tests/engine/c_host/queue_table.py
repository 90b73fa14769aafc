#!/usr/bin/env python3
"""Every kind of queue an installer meets, printed to through one road: the C host on the report
interface library (three A4 pages of a banner report, one to one). Each queue's row says what
must happen: the document arrives at the printer, with the job asking for the first page's paper
and named as the job was, or the host gets the error a user is shown, and no job is left behind.

    queue_table.py HOST INTERFACE CONTROLS REPORT CUPS_ENV
"""
import os
import re
import subprocess
import sys
import time

host, interface, controls, report, env_file = sys.argv[1:6]
env = dict(os.environ)
with open(env_file, encoding="utf-8") as f:
    for line in f:
        key, _, value = line.strip().partition("=")
        if key:
            env[key] = value

# arrives: the document reaches the printer. held: the scheduler keeps the job (the queue is
# stopped, or the job is). Otherwise the host's error line (the last error as the library reports it: the
# queue refuses jobs 12000, the document fails 12003), and the queue keeps no unfinished job.
# A job name of 300 UTF-8 bytes (100 half-width katakana, one byte each in Shift-JIS) is cut to
# 85 whole characters (255 bytes).
LONG_NAME = "ﾃ" * 100
ROWS = [
    {"queue": env["QZS_CUPS_QUEUE"], "expect": "arrives", "name": LONG_NAME,
     "arrives_as": "ﾃ" * 85},
    {"queue": env["QZS_CUPS_DRIVER"], "expect": "arrives"},
    {"queue": env["QZS_CUPS_POINTS"], "expect": "arrives"},
    {"queue": env["QZS_CUPS_EVERYWHERE"], "expect": "arrives"},  # Letter by default
    {"queue": env["QZS_CUPS_CLASS"], "expect": "arrives"},
    {"queue": env["QZS_CUPS_RAW"], "expect": "arrives"},
    {"queue": env["QZS_CUPS_STOPPED"], "expect": "held"},
    {"queue": env["QZS_CUPS_REJECTING"], "expect": "error 12000 KPPOpenPrinter"},
    {"queue": env["QZS_CUPS_RASTER"], "expect": "error 12003 KPPClosePrinter"},
    # The scheduler takes the document; pdftops cannot read the PPD and the job stays, stopped.
    {"queue": env["QZS_CUPS_BROKEN"], "expect": "held"},
    {"queue": env["QZS_CUPS_POSTSCRIPT"], "expect": "arrives"},  # the same real filter chain
]
A4 = (21000, 29700)  # the banner report's paper, 0.01 mm
failures = []


def unfinished(queue):
    out = subprocess.run(["lpstat", "-h", env["CUPS_SERVER"], "-W", "not-completed", "-o", queue],
                         capture_output=True, text=True, env=env).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def media_size(attrs):
    """The paper the printer was asked for, 0.01 mm: media-col's size, else the media name's."""
    m = re.search(r"^IPP_MEDIA_COL=.*?x-dimension=(\d+) y-dimension=(\d+)", attrs, re.M)
    if m:
        return int(m.group(1)), int(m.group(2))
    m = re.search(r"^IPP_MEDIA=\w+?_([\d.]+)x([\d.]+)(mm|in)$", attrs, re.M)
    if m:
        scale = 100 if m.group(3) == "mm" else 2540
        return round(float(m.group(1)) * scale), round(float(m.group(2)) * scale)
    return None


def first_page_size(pdf):
    if pdf.endswith(".ps"):  # the filter chain's PostScript: its first page's DSC bounding box
        with open(pdf, "rb") as f:
            m = re.search(rb"^%%PageBoundingBox: 0 0 (\d+) (\d+)$", f.read(), re.M)
        return (round(int(m.group(1)) * 2540 / 72), round(int(m.group(2)) * 2540 / 72)) if m else None
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "1", pdf], capture_output=True,
                          text=True).stdout
    m = re.search(r"Page\s+1 size:\s+([\d.]+) x ([\d.]+) pts", info)
    return (round(float(m.group(1)) * 2540 / 72), round(float(m.group(2)) * 2540 / 72)) if m else None


for row in ROWS:
    queue = row["queue"]
    before = len(os.listdir(env["QZS_CUPS_OUT"]))
    run_env = dict(env, QZS_C_HOST_PRINTER=queue)
    run_env.pop("QZS_C_HOST_JOB_NAME", None)
    run_env_b = {k.encode(): v.encode() for k, v in run_env.items()}
    if "name" in row:
        run_env_b[b"QZS_C_HOST_JOB_NAME"] = row["name"].encode("cp932")
    run = subprocess.run([host, interface, controls, report, "/dev/null", "kpcif"],
                         capture_output=True, text=True, env=run_env_b)
    said = [line for line in run.stdout.splitlines() if line.startswith("error ")]
    if row["expect"].startswith("error"):
        if said[:1] != [row["expect"]]:
            failures.append(f"{queue}: said {said}, want {row['expect']!r}\n{run.stderr}")
        left = unfinished(queue)
        if left:
            failures.append(f"{queue}: jobs left in the queue: {left}")
        continue
    if run.returncode != 0:
        failures.append(f"{queue}: the host failed ({run.returncode}): {run.stdout}{run.stderr}")
        continue
    if row["expect"] == "held":
        left = unfinished(queue)
        if len(left) != 1:
            failures.append(f"{queue}: want one job waiting, have {left}")
        subprocess.run(["cancel", "-h", env["CUPS_SERVER"], "-a", queue], env=env)
        continue
    deadline = time.time() + 30
    while len(os.listdir(env["QZS_CUPS_OUT"])) <= before and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(0.2)
    names = sorted(os.listdir(env["QZS_CUPS_OUT"]))
    if len(names) <= before:
        failures.append(f"{queue}: nothing arrived")
        continue
    doc = os.path.join(env["QZS_CUPS_OUT"], names[-1])
    with open(os.path.join(env["QZS_CUPS_ATTRS"], os.path.splitext(names[-1])[0] + ".env"),
              encoding="utf-8") as f:
        attrs = f.read()
    page = first_page_size(doc)
    # The filter chain's PostScript carries its paper in its pages; the printer is asked for none.
    media = page if doc.endswith(".ps") else media_size(attrs)
    # A driver's sizes in whole points lie up to half a point off the paper's own; the
    # PostScript's bounding boxes are cut to whole points, up to one off.
    near = 36 if doc.endswith(".ps") else 20
    if page is None or abs(page[0] - A4[0]) > near or abs(page[1] - A4[1]) > near:
        failures.append(f"{queue}: first page {page}, want A4")
    if media is None or page is None or abs(media[0] - page[0]) > near or \
            abs(media[1] - page[1]) > near:
        failures.append(f"{queue}: the job asked for {media}, its first page is {page}\n{attrs}")
    if "IPP_JOB_NAME=" + row.get("arrives_as", "無題") not in attrs.splitlines():
        failures.append(f"{queue}: job name: {re.findall(r'IPP_JOB_NAME=.*', attrs)}")

for failure in failures:
    print("FAILED:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
