#!/usr/bin/env python3
"""clipbundle-inspect --html in a real browser: Debian's chromium, driven by
chromium-driver through python3-selenium, headless and offline.

For each bundle below the page is loaded from a file: URL and must show no
console error and make no network request; each device player must decode, last
the clip's length over its byte rate and hold exactly the clip's bytes; the
markers must sit at the problems' samples; the source's player must be there
exactly when the source packs to the clip, and play the source as it is.

Usage: browser_test.py INSPECTOR WORK_DIR [RESULTS_DIR]

Status 0 when every check passes, 1 when one fails. When the browser cannot be
started it fails under CI (CI set), and elsewhere skips (status 77), writing the
reason where the skipped cases are listed from (RESULTS_DIR).
"""

import base64
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback

SKIPPED = 77

# Headless, offline and with nothing of a user's own: no first-run pages, no
# background requests, a fresh profile.
FLAGS = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-quic", "--mute-audio",
         "--autoplay-policy=no-user-gesture-required", "--window-size=1024,900"]


# ---- WAV files and bundles ---------------------------------------------------

def wav(samples, rate, bits, channels, tag=1, chunks=b"", pad=False):
    """A RIFF WAVE file: 'fmt ', then chunks, then 'data' holding samples (and
    its pad byte after an odd count when pad is set)."""
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + chunks
    body += b"data" + struct.pack("<I", len(samples)) + samples
    if pad and len(samples) % 2:
        body += b"\0"
    return b"RIFF" + struct.pack("<I", len(body)) + body


def bundle(*clips):
    head = bytes([len(clips)]) + b"".join(len(c).to_bytes(2, "big") for c in clips)
    return head + b"".join(clips)


def pcm8(values):
    return bytes(max(0, min(255, 128 + round(v * 127))) for v in values)


def pcm16(values):
    return b"".join(struct.pack("<h", max(-32768, min(32767, round(v * 32767)))) for v in values)


def pcm24(values):
    return b"".join(struct.pack("<i", max(-8388608, min(8388607, round(v * 8388607))))[:3] for v in values)


def float32(values):
    return b"".join(struct.pack("<f", v) for v in values)


def tone(frequency, rate, count, amplitude=0.7, phase=0.0):
    return [amplitude * math.sin(2 * math.pi * frequency * i / rate + phase) for i in range(count)]


def interleave(*channels):
    return [v for frame in zip(*channels) for v in frame]


def noise(count, seed, amplitude=0.5):
    generator = random.Random(seed)
    return [amplitude * (generator.random() * 2 - 1) for _ in range(count)]


def decoded(clip, rate, bits, channels, is_float):
    """The clip's samples of channel 1 as a player decodes them: -1 to 1, each
    rail exactly (a positive value over the largest positive one)."""
    size = bits // 8
    frame = size * channels
    values = []
    for at in range(0, len(clip) - frame + 1, frame):
        b = clip[at:at + size]
        if is_float:
            values.append(struct.unpack("<f", b)[0])
        else:
            full = 1 << (bits - 1)
            v = b[0] - 128 if bits == 8 else int.from_bytes(b, "little", signed=True)
            values.append(v / (full - 1) if v >= 0 else v / full)
    return values


# ---- The cases -----------------------------------------------------------------

class Case:
    """A folder with a bundle (and setup.ini and sources, maybe) and what the page
    must show of it: per clip its format as played, the source it plays beside it
    (or None) and the markers (code, sample)."""

    def __init__(self, what, files, arguments, status, clips, bundle_name="wav.bin"):
        self.what = what
        self.files = files
        self.arguments = arguments
        self.status = status
        self.clips = clips
        self.bundle_name = bundle_name


def played(rate, bits, channels, is_float=False, source=None, markers=()):
    return {"rate": rate, "bits": bits, "channels": channels, "float": is_float, "source": source,
            "markers": sorted(markers)}


def cases():
    made = []

    # Two tones that start and end at a zero crossing: sound, both sources at hand.
    a = wav(pcm8(tone(440, 8000, 4000)), 8000, 8, 1)
    b = wav(pcm8(tone(880, 8000, 2000)), 8000, 8, 1)
    made.append(Case("two clean tones, both sources at hand",
                     {"a.wav": a, "b.wav": b, "setup.ini": b"[wavfiles]\nfile1=a.wav\nfile2=b.wav\n",
                      "wav.bin": bundle(a[44:], b[44:])},
                     [], 0, [played(8000, 8, 1, source="a.wav"), played(8000, 8, 1, source="b.wav")]))

    # A stereo tone cut mid-wave at both ends, its format from --format; a second
    # clip of no known format, played as 8000 Hz 8-bit mono; no setup.ini.
    frames = 3000
    left = tone(441, 22050, frames, 0.8, math.pi / 2)
    right = tone(441, 22050, frames, 0.5, math.pi / 2)
    stereo = pcm16(interleave(left, right))
    quiet = pcm8([0.02 * ((i % 6) - 2.5) / 2.5 for i in range(1001)])
    made.append(Case("clicks in a stereo clip of --format 1:, a clip of no known format",
                     {"wav.bin": bundle(stereo, quiet)},
                     ["--format", "1:22050,16,2"], 1,
                     [played(22050, 16, 2, markers=[("click", 0), ("click", frames - 1)]),
                      played(8000, 8, 1)]))

    # A source with a LIST chunk before its samples: the clip starts with 26
    # bytes of its header, which the device plays as samples.
    samples = pcm8(tone(500, 8000, 1600))
    info = b"LIST" + struct.pack("<I", 18) + b"INFOISFT" + struct.pack("<I", 5) + b"sox\0\0\0"
    listed = wav(samples, 8000, 8, 1, chunks=info)
    made.append(Case("header bytes at the clip's start",
                     {"listed.wav": listed, "setup.ini": b"[wavfiles]\nfile1=listed.wav\n",
                      "wav.bin": bundle(listed[44:])},
                     [], 1, [played(8000, 8, 1, source="listed.wav", markers=[("header_in_clip", 0)])]))

    # An odd count of 8-bit samples and the RIFF pad byte after them (as sox
    # writes it): the device plays the pad byte, 0x00, last.
    odd = pcm8(tone(400, 8000, 1201))
    padded = wav(odd, 8000, 8, 1, pad=True)
    made.append(Case("the pad byte of an odd 8-bit source",
                     {"odd.wav": padded, "setup.ini": b"[wavfiles]\nfile1=odd.wav\n", "wav.bin": bundle(padded[44:])},
                     [], 1, [played(8000, 8, 1, source="odd.wav", markers=[("pad_click", 1201)])]))

    # A quiet tone with one run at the rail, entered and left by a steep step:
    # clipping, marked where the run starts.
    clipped = tone(250, 8000, 1600, 0.4)
    clipped[1000:1012] = [1.0] * 12
    loud = wav(pcm16(clipped), 8000, 16, 1)
    made.append(Case("a run at the rail",
                     {"loud.wav": loud, "setup.ini": b"[wavfiles]\nfile1=loud.wav\n", "wav.bin": bundle(loud[44:])},
                     [], 1, [played(8000, 16, 1, source="loud.wav", markers=[("clipping", 1000)])]))

    # Float stereo (a 58-byte header for the device's player); a second source
    # that setup.ini names but that does not pack to clip 2: no player for it.
    fl = wav(float32(interleave(tone(300, 8000, 800, 0.5), tone(600, 8000, 800, 0.25))), 8000, 32, 2, tag=3)
    other = wav(pcm8(tone(700, 8000, 900)), 8000, 8, 1)
    clip2 = pcm8(tone(400, 8000, 900))
    made.append(Case("float stereo; a second source that packs to another clip",
                     {"f.wav": fl, "other.wav": other, "setup.ini": b"[wavfiles]\nfile1=f.wav\nfile2=other.wav\n",
                      "wav.bin": bundle(fl[44:], clip2)},
                     [], 1, [played(8000, 32, 2, True, source="f.wav"), played(8000, 8, 1)]))

    # 12-bit samples in 16-bit containers: played as the 16 bits a device reads.
    narrow = bytearray(wav(pcm16(tone(300, 8000, 800, 0.5)), 8000, 16, 1))
    narrow[34:36] = struct.pack("<H", 12)
    made.append(Case("12-bit samples in 16-bit containers",
                     {"n.wav": bytes(narrow), "setup.ini": b"[wavfiles]\nfile1=n.wav\n", "wav.bin": bundle(narrow[44:])},
                     [], None, [played(8000, 16, 1, source="n.wav")]))

    # A source that is not there: the clip plays as 8000 Hz 8-bit mono, alone.
    made.append(Case("a source that is not there",
                     {"setup.ini": b"[wavfiles]\nfile1=gone.wav\n", "wav.bin": bundle(pcm8(tone(440, 8000, 800)))},
                     [], 0, [played(8000, 8, 1)]))

    # A count byte of 3: the device's reader takes nothing; no clip to play.
    made.append(Case("a count byte the device refuses", {"wav.bin": b"\x03\x00\x01\x00\x01\x00\x01abc"},
                     [], 1, []))

    # The largest bundle, both sources at hand, noise that fills every column.
    n8 = wav(pcm8(noise(65535, 1)), 11025, 8, 1)
    n24 = wav(pcm24(noise(21845, 2)), 48000, 24, 1)
    made.append(Case("the largest bundle, both sources at hand",
                     {"n8.wav": n8, "n24.wav": n24, "setup.ini": b"[wavfiles]\nfile1=n8.wav\nfile2=n24.wav\n",
                      "wav.bin": bundle(n8[44:], n24[44:])},
                     [], None, [played(11025, 8, 1, source="n8.wav"), played(48000, 24, 1, source="n24.wav")]))
    return made


# ---- The browser ---------------------------------------------------------------

class CannotStart(Exception):
    pass


def start_browser(profile):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
    except ImportError as error:
        raise CannotStart("python3-selenium is not installed (%s)" % error)
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        raise CannotStart("chromium or chromium-driver is not installed")
    options = Options()
    options.binary_location = chromium
    for flag in FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    # Root cannot run the browser's sandbox.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    try:
        browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
    except Exception as error:  # the driver's own exceptions say why the browser did not start
        raise CannotStart("chromium did not start: %s" % str(error).strip().splitlines()[0])
    # Offline: a request the page makes fails at once (and is still seen in the log).
    browser.execute_cdp_cmd("Network.enable", {})
    browser.execute_cdp_cmd("Network.emulateNetworkConditions",
                            {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    browser.set_script_timeout(60)
    return browser


def load(browser, path):
    """Loads path from a file: URL; the console errors and the URLs of the
    requests that are not the page itself nor data: or blob: URLs."""
    browser.get_log("browser")
    browser.get_log("performance")
    url = "file://" + path
    browser.get(url)
    # Wait for every player to be ready or failed, so their requests are in the log.
    browser.execute_async_script(READY)
    errors = [entry["message"] for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    requests = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            requested = message["params"]["request"]["url"]
            if requested != url and not requested.startswith(("data:", "blob:")):
                requests.append(requested)
    return errors, requests


READY = """
const done = arguments[arguments.length - 1];
Promise.all(Array.from(document.querySelectorAll('audio')).map(a => new Promise(resolve => {
  if (a.readyState >= 1 || a.error) return resolve();
  a.addEventListener('loadedmetadata', resolve);
  a.addEventListener('error', resolve);
  setTimeout(resolve, 20000);
}))).then(() => done());
"""

PLAYERS = """
const done = arguments[arguments.length - 1];
const ready = a => new Promise(resolve => {
  if (a.readyState >= 1 || a.error) return resolve();
  a.addEventListener('loadedmetadata', resolve);
  a.addEventListener('error', resolve);
  setTimeout(resolve, 20000);
});
const base64 = bytes => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
const decode = async (a, rate) => {
  const bytes = await (await fetch(a.src)).arrayBuffer();
  const context = new OfflineAudioContext(1, 1, rate);
  const buffer = await context.decodeAudioData(bytes.slice(0));
  const first = Array.from(buffer.getChannelData(0).slice(0, 32));
  const last = Array.from(buffer.getChannelData(0).slice(-32));
  return {frames: buffer.length, channels: buffer.numberOfChannels, first, last, bytes: base64(new Uint8Array(bytes))};
};
(async () => {
  const audios = Array.from(document.querySelectorAll('audio'));
  await Promise.all(audios.map(ready));
  const out = [];
  for (const a of audios) {
    const section = a.closest('section');
    const entry = {kind: a.className, clip: section ? section.id : null, duration: a.duration,
                   error: a.error ? a.error.code : null, src: a.getAttribute('src') || '',
                   header: a.dataset.headerBytes || null};
    try { entry.decoded = await decode(a, arguments[0][entry.clip] || 8000); }
    catch (e) { entry.decoded = null; entry.decode_error = String(e); }
    out.push(entry);
  }
  done(out);
})();
"""

MARKERS = """
return Array.from(document.querySelectorAll('section.clip')).map(section => {
  const svg = section.querySelector('svg.waveform');
  const box = svg ? svg.getBoundingClientRect() : null;
  return {
    clip: section.id,
    width: box ? box.width : 0,
    paths: svg ? Array.from(svg.querySelectorAll('path.channel')).map(p => p.getAttribute('d')) : [],
    markers: svg ? Array.from(svg.querySelectorAll('g.problem')).map(g => {
      const line = g.querySelector('line').getBoundingClientRect();
      return {code: g.dataset.code, sample: Number(g.dataset.sample), x: line.left + line.width / 2 - box.left};
    }) : [],
    closeups: Array.from(section.querySelectorAll('figure.closeup')).map(f => [f.dataset.code, Number(f.dataset.sample)]),
    sources: section.querySelectorAll('audio.source').length,
  };
});
"""

PROBLEMS = """
return Array.from(document.querySelectorAll('li.problem')).map(li => [li.dataset.code, li.textContent]);
"""


def players(browser, rates=None):
    return browser.execute_async_script(PLAYERS, rates or {})


# ---- The checks ----------------------------------------------------------------

class Failures:
    def __init__(self):
        self.lines = []

    def check(self, ok, what):
        if not ok:
            self.lines.append(what)
        return ok


def points(d):
    """The points of a path's d: one for each M or L (x y), one for each V (y)."""
    return [tuple(float(n) for n in re.findall(r"-?[\d.]+", part))
            for part in re.findall(r"[MLV][^MLV]*", d)]


def run_inspector(inspector, folder, arguments):
    return subprocess.run([inspector] + arguments, cwd=folder, capture_output=True)


def check_case(browser, inspector, work, case, failures):
    folder = os.path.join(work, re.sub(r"[^a-z0-9]+", "-", case.what))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in case.files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    say = lambda text: "%s: %s" % (case.what, text)
    page_path = os.path.join(folder, "page.html")
    made = run_inspector(inspector, folder, ["--html", "page.html"] + case.arguments)
    checked = run_inspector(inspector, folder, ["--json"] + case.arguments)
    report = json.loads(checked.stdout)
    failures.check(made.returncode == checked.returncode, say("status %d, the check's %d" %
                                                              (made.returncode, checked.returncode)))
    if case.status is not None:
        failures.check(made.returncode == case.status, say("status %d, not %d" % (made.returncode, case.status)))
    if not failures.check(os.path.exists(page_path), say("no page: " + made.stderr.decode(errors="replace"))):
        return
    with open(page_path, "rb") as f:
        html = f.read().decode()
    bundle_bytes = case.files[case.bundle_name]

    # Nothing outside the page, in its text and in the browser.
    for pattern in (r"https?:", r"<script[^>]*\bsrc", r"<link(?![^>]*href=\"data:)[^>]*>", r"<img", r"<iframe",
                    r"@import", r"\burl\("):
        failures.check(not re.search(pattern, html, re.I), say("the page holds %s" % pattern))
    errors, requests = load(browser, page_path)
    failures.check(not errors, say("console errors: %s" % errors))
    failures.check(not requests, say("network requests: %s" % requests))

    # The players: the device's for each clip, decoding to exactly its bytes.
    rates = {"clip%d" % (i + 1): c["rate"] for i, c in enumerate(case.clips)}
    got = players(browser, rates)
    device = [p for p in got if p["kind"] == "device"]
    source = [p for p in got if p["kind"] == "source"]
    failures.check(len(device) == len(case.clips), say("%d device players for %d clips" % (len(device), len(case.clips))))
    offset = 1 + 2 * len(case.clips)
    for i, (player, want) in enumerate(zip(device, case.clips)):
        n = i + 1
        length = int.from_bytes(bundle_bytes[1 + 2 * i:3 + 2 * i], "big")
        clip = bundle_bytes[offset:offset + length]
        offset += length
        sayclip = lambda text: say("clip %d: %s" % (n, text))
        failures.check(player["clip"] == "clip%d" % n, sayclip("player in section %s" % player["clip"]))
        prefix = "data:audio/wav;base64,"
        if not failures.check(player["src"].startswith(prefix), sayclip("src is no WAV data: URI")):
            continue
        data = base64.b64decode(player["src"][len(prefix):])
        header = int(player["header"])
        failures.check(data[header:] == clip, sayclip("the player's samples are not the clip's bytes"))
        failures.check(data[header - 8:header - 4] == b"data" and
                       struct.unpack("<I", data[header - 4:header])[0] == length,
                       sayclip("the 'data' chunk does not hold the clip"))
        tag, channels, rate, byte_rate, block, bits = struct.unpack("<HHIIHH", data[20:36])
        failures.check((rate, bits, channels, tag == 3) == (want["rate"], want["bits"], want["channels"], want["float"]),
                       sayclip("plays as %d Hz %d-bit %d channels (tag %d)" % (rate, bits, channels, tag)))
        failures.check(player["error"] is None, sayclip("the player failed: error %s" % player["error"]))
        expected = length / byte_rate
        failures.check(abs(player["duration"] - expected) <= 1.0 / rate + 1e-6,
                       sayclip("lasts %s s, not %s s" % (player["duration"], expected)))
        dec = player["decoded"]
        if failures.check(dec is not None, sayclip("does not decode: %s" % player.get("decode_error"))):
            failures.check(dec["frames"] == length // block and dec["channels"] == channels,
                           sayclip("decodes to %d frames of %d channels, not %d of %d" %
                                   (dec["frames"], dec["channels"], length // block, channels)))
            values = decoded(clip, rate, bits, channels, tag == 3)
            close = lambda a, b: all(abs(x - y) < 1e-6 for x, y in zip(a, b))
            failures.check(close(dec["first"], values[:32]) and close(dec["last"], values[-32:]),
                           sayclip("decodes to other sample values than the clip's bytes"))
            failures.check(base64.b64decode(dec["bytes"]) == data, sayclip("plays other bytes than its src"))

    # The source's player: there exactly when the source packs to the clip, and
    # playing the source file as it is.
    want_sources = [(i + 1, c["source"]) for i, c in enumerate(case.clips) if c["source"]]
    failures.check([p["clip"] for p in source] == ["clip%d" % n for n, _ in want_sources],
                   say("source players in %s, not %s" % ([p["clip"] for p in source], want_sources)))
    for player, (n, name) in zip(source, want_sources):
        failures.check(player["error"] is None and player["decoded"] is not None,
                       say("clip %d: the source's player does not play: %s" % (n, player.get("decode_error"))))
        if player["decoded"]:
            failures.check(base64.b64decode(player["decoded"]["bytes"]) == case.files[name],
                           say("clip %d: the source's player does not play %s as it is" % (n, name)))

    # The waveform: a path per channel, at most a pair of points a pixel column,
    # and the markers at the problems' samples, each with its close-up.
    drawn = browser.execute_script(MARKERS)
    for i, (section, want) in enumerate(zip(drawn, case.clips)):
        sayclip = lambda text: say("clip %d: %s" % (i + 1, text))
        failures.check(len(section["paths"]) == want["channels"], sayclip("%d paths" % len(section["paths"])))
        frames = len(decoded(clip_of(bundle_bytes, i), want["rate"], want["bits"], want["channels"], want["float"]))
        for d in section["paths"]:
            p = points(d)
            columns = {pt[0] for pt in p if len(pt) == 2}
            failures.check(len(p) <= 2 * len(columns) and len(columns) <= section["width"],
                           sayclip("%d points in %d columns, %.0f pixels wide" % (len(p), len(columns), section["width"])))
        markers = sorted((m["code"], m["sample"]) for m in section["markers"])
        failures.check(markers == want["markers"], sayclip("markers %s, not %s" % (markers, want["markers"])))
        for m in section["markers"]:
            x = (m["sample"] + 0.5) / frames * section["width"]
            failures.check(abs(m["x"] - x) <= max(2.0, section["width"] / frames),
                           sayclip("the marker of sample %d is at %.1f px, not %.1f" % (m["sample"], m["x"], x)))
        failures.check(sorted(map(tuple, section["closeups"])) == want["markers"],
                       sayclip("close-ups %s" % section["closeups"]))
        failures.check(section["sources"] == (1 if want["source"] else 0), sayclip("%d source players" % section["sources"]))
    failures.check(len(drawn) == len(case.clips), say("%d clip sections" % len(drawn)))

    # Every problem of the check, with its code and words as --json gives them.
    listed = sorted(tuple(p) for p in browser.execute_script(PROBLEMS))
    reported = sorted((p["code"], p["message"]) for p in report["problems"])
    failures.check(listed == reported, say("problems %s, the check's %s" % (listed, reported)))

    # Readable in a phone's width, and printable without the players.
    browser.set_window_size(360, 800)
    overflow = browser.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
    failures.check(overflow <= 0, say("%d px wider than a 360 px window" % overflow))
    browser.set_window_size(1024, 900)
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    hidden = browser.execute_script(
        "return Array.from(document.querySelectorAll('audio')).every(a => a.getClientRects().length === 0)")
    failures.check(hidden, say("players show in print"))
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    pdf = browser.execute_cdp_cmd("Page.printToPDF", {})
    failures.check(base64.b64decode(pdf["data"]).startswith(b"%PDF"), say("does not print"))

    if len(bundle_bytes) == 131075:
        failures.check(len(html.encode()) <= 3 * len(bundle_bytes),
                       say("the page is %d bytes, more than 3x the bundle's %d" % (len(html.encode()), len(bundle_bytes))))


def clip_of(bundle_bytes, i):
    count = bundle_bytes[0]
    lengths = [int.from_bytes(bundle_bytes[1 + 2 * k:3 + 2 * k], "big") for k in range(count)]
    start = 1 + 2 * count + sum(lengths[:i])
    return bundle_bytes[start:start + lengths[i]]


def check_detectors(browser, work, failures):
    """The checks above would see a request and a console error: a page that makes one."""
    path = os.path.join(work, "leaky.html")
    with open(path, "w") as f:
        f.write('<!DOCTYPE html><title>x</title><img src="http://192.0.2.1/x.png">')
    errors, requests = load(browser, path)
    failures.check(requests == ["http://192.0.2.1/x.png"], "a request is not seen: %s" % requests)
    failures.check(len(errors) > 0, "a failed load is no console error")


def skip(results, reason):
    print("skipped: " + reason)
    if results:
        os.makedirs(results, exist_ok=True)
        text = reason.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")
        with open(os.path.join(results, "inspect_html_in_browser.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n<testsuite name="HtmlInBrowser">\n'
                    '<testcase name="inspect_html_in_browser" status="run" result="skipped" time="0" '
                    'classname="HtmlInBrowser">\n<skipped message="browser_test.py:1&#x0A;%s"/>\n'
                    '</testcase>\n</testsuite>\n</testsuites>\n' % text)
    return SKIPPED


def main(arguments):
    if len(arguments) < 2:
        print(__doc__)
        return 2
    inspector, work = os.path.abspath(arguments[0]), os.path.abspath(arguments[1])
    results = arguments[2] if len(arguments) > 2 else None
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    try:
        browser = start_browser(profile)
    except CannotStart as why:
        if os.environ.get("CI"):
            print("FAILED: the browser cannot start, and CI needs it: %s" % why)
            return 1
        return skip(results, str(why))
    failures = Failures()
    try:
        check_detectors(browser, work, failures)
        for case in cases():
            try:
                check_case(browser, inspector, work, case, failures)
            except Exception:
                failures.lines.append("%s: %s" % (case.what, traceback.format_exc()))
    finally:
        browser.quit()
    for line in failures.lines:
        print("FAILED: " + line)
    if not failures.lines:
        print("every page passed in the browser: %d bundles" % len(cases()))
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
