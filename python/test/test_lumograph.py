"""lumograph against plughost and peer readers: the same modules through
the same drivers give the same bytes; files round-trip; failures raise the
right class with plughost's words; Ctrl-C stops a module."""

import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest
from PIL import Image as PILImage

import lumograph
from conftest import PLUGHOST, peer_env, picture, plughost, run


# ---- modules and settings ----

def test_modules_lists_every_kind():
    found = lumograph.modules()
    kinds = {m["kind"] for m in found}
    assert {"filter", "format", "acquire", "export", "parser"} <= kinds
    twirl = [m for m in found if m["name"] == "Twirl"]
    assert twirl and twirl[0]["kind"] == "filter" and twirl[0]["path"].endswith("Twirl.so")
    assert all(m["kind"] == "format" for m in lumograph.modules("format"))
    gif = [m for m in lumograph.modules("format") if m["module"] == "gifformat"]
    assert gif and gif[0]["extensions"] == ["gif"] and "indexed" in gif[0]["writes"]
    with pytest.raises(lumograph.BadInput, match="expected filter, format"):
        lumograph.modules("lens")


def test_settings_name_value_default_range_and_reset():
    lumograph.reset("Twirl")
    fields = {f["name"]: f for f in lumograph.settings("Twirl")}
    angle = fields["angle"]
    assert angle["value"] == angle["default"] == 50
    assert angle["range"] == (-999, 999) and angle["choices"] is None
    lumograph.filter(picture(8, 8), "Twirl", angle=120)
    assert {f["name"]: f for f in lumograph.settings("Twirl")}["angle"]["value"] == 120
    # the same store as plughost's: it lists what the package stored
    assert "120" in plughost("settings", "Twirl").stdout
    assert lumograph.reset("Twirl") is True
    assert lumograph.reset("Twirl") is False
    wave = {f["name"]: f for f in lumograph.settings("Wave")}
    assert "square" in wave["waveType"]["choices"]


# ---- filters: the same bytes as plughost ----

FILTERS = [
    ("Twirl", {"angle": 120}, [], 3),
    ("Twirl", {"angle": -300}, ["--interpolation", "bicubic"], 3),
    ("Twirl", {"angle": 90}, ["--rect", "10,20,50,80"], 3),
    ("Wave", {"generators": 8, "waveType": "square"}, ["--seed", "3"], 3),
    ("Spherize", {"amount": -50, "mode": "horizontal"}, [], 3),
    ("Pinch", {"amount": 70}, [], 1),
    ("Crystallize", {"cellSize": 9}, ["--seed", "5"], 3),
    ("Clouds", {}, ["--seed", "2", "--fg", "20,40,200", "--bg", "255,255,255"], 3),
    ("Tiles", {"ground": "background"}, ["--seed", "1", "--bg", "255,255,255"], 3),
    ("Wind", {"method": "stagger"}, ["--seed", "1"], 3),
    ("Solarize", {}, [], 4),
    ("Ripple", {}, [], 1),
]


def _kwargs(extra):
    out = {}
    it = iter(extra)
    for opt in it:
        value = next(it)
        if opt == "--seed":
            out["seed"] = int(value)
        elif opt in ("--fg", "--bg"):
            out[opt[2:]] = tuple(int(v) for v in value.split(","))
        elif opt == "--interpolation":
            out["interpolation"] = value
        elif opt == "--rect":
            out["rect"] = tuple(int(v) for v in value.split(","))
    return out


@pytest.mark.parametrize("name,settings,extra,channels", FILTERS,
                         ids=["%s-%d" % (f[0], i) for i, f in enumerate(FILTERS)])
def test_filter_equals_plughost(tmp, name, settings, extra, channels):
    pixels = picture(60, 90, channels, seed=len(extra) + channels)
    src = tmp / "in.png"
    PILImage.fromarray(pixels).save(src)
    sets = [a for k, v in settings.items() for a in ("--set", "%s=%s" % (k, v))]
    if not settings:
        sets = ["--no-dialog"]
        lumograph.reset(name) if lumograph.settings(name) else None
    ext = "pam" if channels == 4 else "ppm" if channels == 3 else "pgm"
    plughost("filter", name, src, tmp / ("cli." + ext), *sets, *extra)
    image = lumograph.open(src)
    out = lumograph.filter(image.pixels, name, **_kwargs(extra), settings=settings)
    assert isinstance(out, np.ndarray) and out.dtype == np.uint8 and out.shape == pixels.shape
    lumograph.save(out, tmp / ("py." + ext))
    assert (tmp / ("py." + ext)).read_bytes() == (tmp / ("cli." + ext)).read_bytes()
    assert not np.array_equal(out, pixels) or name == "Solarize"


def test_filter_leaves_input_and_takes_strided_arrays():
    pixels = picture(40, 50)
    before = pixels.copy()
    a = lumograph.filter(pixels, "Twirl", angle=200)
    assert np.array_equal(pixels, before)
    # a view with steps and the reversed channel order: the same result as a copy
    view = np.ascontiguousarray(pixels[:, :, ::-1].repeat(2, axis=1))[:, ::2, ::-1]
    assert not view.flags.c_contiguous
    assert np.array_equal(lumograph.filter(view, "Twirl", angle=200), a)


def test_filter_mask_selects():
    pixels = picture(40, 40)
    mask = np.zeros((40, 40), np.uint8)
    mask[:, :20] = 255
    out = lumograph.filter(pixels, "Twirl", angle=300, mask=mask)
    assert np.array_equal(out[:, 20:], pixels[:, 20:])
    assert not np.array_equal(out[:, :20], pixels[:, :20])


def test_filter_script_answers_the_dialog():
    out = lumograph.filter(picture(30, 30), "Twirl", script="type 4 120; ok", seed=1)
    assert np.array_equal(out, lumograph.filter(picture(30, 30), "Twirl", angle=120))


def test_progress_is_reported():
    seen = []
    lumograph.filter(picture(300, 300), "Twirl", angle=50, progress=lambda d, t: seen.append((d, t)))
    assert len(seen) > 3 and all(0 <= d <= t for d, t in seen)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)


def test_progress_exception_stops_the_run():
    def boom(done, total):
        raise RuntimeError("enough")
    with pytest.raises(RuntimeError, match="enough"):
        lumograph.filter(picture(300, 300), "Twirl", angle=50, progress=boom)
    lumograph.filter(picture(10, 10), "Twirl", angle=50)


# ---- files ----

def _indexed(h=40, w=50, colours=16):
    rng = np.random.default_rng(7)
    palette = rng.integers(0, 256, (colours, 3), dtype=np.uint8)
    pixels = (np.add.outer(np.arange(h) // 5, np.arange(w) // 7) % colours).astype(np.uint8)
    return lumograph.Image(pixels, "indexed", palette)


ROUND_TRIPS = [
    ("gif", "indexed"),
    ("pcx", "rgb"), ("pcx", "indexed"), ("pcx", "grey"),
    ("iff", "rgb"), ("iff", "indexed"),
    ("pxr", "rgb"), ("pxr", "grey"),
    ("sgi", "rgb"), ("sgi", "grey"),
    ("png", "rgba"), ("pam", "rgba"), ("tif", "rgb"),
]


@pytest.mark.parametrize("ext,mode", ROUND_TRIPS, ids=["%s-%s" % r for r in ROUND_TRIPS])
def test_round_trip_through_formats(tmp, ext, mode):
    if mode == "indexed":
        image = _indexed()
    else:
        image = lumograph.Image(picture(40, 50, {"rgb": 3, "grey": 1, "rgba": 4}[mode]), mode)
    path = tmp / ("x." + ext)
    told = lumograph.save(image, path)
    assert told == []
    back = lumograph.open(path)
    assert back.mode == mode
    assert np.array_equal(back.pixels, image.pixels)
    if mode == "indexed":
        assert np.array_equal(back.palette[: len(image.palette)], image.palette)
    # an independent reader sees the same picture
    if ext in ("gif", "png", "tif", "sgi") or (ext == "pcx" and mode != "indexed"):
        peer = np.asarray(PILImage.open(path).convert("RGBA" if mode == "rgba" else "RGB"))
        assert np.array_equal(peer, np.asarray(_peer_form(image, mode)))


def _peer_form(image, mode):
    if mode == "rgba":
        return image.pixels
    return image.to_rgb()


def test_jpeg_round_trip_within_tolerance(tmp):
    pixels = picture(64, 64)
    lumograph.save(pixels, tmp / "x.jpg", jpeg_quality=6)
    back = lumograph.open(tmp / "x.jpg").pixels
    assert back.shape == pixels.shape
    assert np.abs(back.astype(int) - pixels).mean() < 4
    peer = np.asarray(PILImage.open(tmp / "x.jpg").convert("RGB"))
    assert np.abs(peer.astype(int) - back).max() <= 4  # decoders' rounding differs


def test_grey_through_gif_comes_back_as_a_grey_palette(tmp):
    pixels = picture(30, 40, 1)
    lumograph.save(pixels, tmp / "x.gif")
    back = lumograph.open(tmp / "x.gif")
    assert back.mode == "indexed" and np.array_equal(back.to_rgb()[:, :, 0], pixels)


def _has_module(name):
    return any(m["module"] == name for m in lumograph.modules())


def _png(tmp, pixels, name="in.png"):
    PILImage.fromarray(pixels).save(tmp / name)
    return tmp / name


def test_open_keeps_resolution_palette_and_resources(tmp):
    image = _indexed()
    image.resolution = (150.0, 150.0)
    lumograph.save(image, tmp / "x.gif")
    gif = lumograph.open(tmp / "x.gif")
    assert gif.mode == "indexed" and gif.module == "gifformat" and gif.palette.shape[1] == 3
    rgb = lumograph.Image(picture(20, 30), resolution=(300, 200), resources={"8BIM": [b"\x01\x02\x03"]})
    lumograph.save(rgb, tmp / "x.pam")
    back = lumograph.open(tmp / "x.pam")
    assert back.resolution == (300.0, 200.0)
    assert back.resources.get("8BIM") == [b"\x01\x02\x03"]


def test_gif_from_rgb_reduces_colours(tmp):
    told = lumograph.save(picture(30, 30), tmp / "x.gif", colors=16, dither=False)
    assert any("16" in line for line in told)
    back = lumograph.open(tmp / "x.gif")
    assert back.mode == "indexed" and len(np.unique(back.pixels)) <= 16


def test_pillow_round_trip():
    im = PILImage.fromarray(picture(40, 60))
    out = lumograph.filter(im, "Twirl", angle=150)
    assert isinstance(out, PILImage.Image) and out.mode == "RGB" and out.size == (60, 40)
    assert np.array_equal(np.asarray(out), lumograph.filter(np.asarray(im), "Twirl", angle=150))
    grey = lumograph.filter(im.convert("L"), "Twirl", angle=150)
    assert grey.mode == "L"
    pal = im.convert("P", palette=PILImage.ADAPTIVE, colors=32)
    out = lumograph.filter(pal, "Pinch", amount=40)
    assert out.mode == "RGB"  # an indexed image is filtered as RGB


def test_rgba_alpha_is_transparency():
    pixels = picture(40, 40, 4)
    out = lumograph.filter(pixels, "Solarize")
    assert out.shape == (40, 40, 4)
    assert np.array_equal(out[:, :, 3], pixels[:, :, 3])
    expect = np.where(pixels[:, :, :3] >= 128, 255 - pixels[:, :, :3], pixels[:, :, :3])
    assert np.array_equal(out[:, :, :3], expect)


# ---- failures ----

def test_errors_carry_plughost_words(tmp):
    pixels = picture(10, 10)
    cases = [
        (lambda: lumograph.filter(pixels, "NoSuchFilter"), lumograph.ModuleNotFound, "NoSuchFilter"),
        (lambda: lumograph.filter(pixels, "Twirl", spin=3), lumograph.BadInput, None),
        (lambda: lumograph.filter(pixels, "Twirl", angle=5000), lumograph.BadInput, None),
        (lambda: lumograph.filter(pixels, "Wave", waveType="round"), lumograph.BadInput, None),
        (lambda: lumograph.filter(pixels.astype(np.uint16), "Twirl"), lumograph.BadInput, "uint8"),
        (lambda: lumograph.filter(pixels, "Twirl", interpolation="cubic"), lumograph.BadInput, "bicubic"),
    ]
    src = _png(tmp, pixels)
    cli_words = {
        1: plughost("filter", "Twirl", src, tmp / "o.png", "--set", "spin=3", check=False).stderr,
        2: plughost("filter", "Twirl", src, tmp / "o.png", "--set", "angle=5000", check=False).stderr,
        3: plughost("filter", "Wave", src, tmp / "o.png", "--set", "waveType=round", check=False).stderr,
    }
    for i, (call, cls, words) in enumerate(cases):
        with pytest.raises(cls) as raised:
            call()
        message = str(raised.value)
        if words:
            assert words in message
        if i in cli_words:
            assert message and message in cli_words[i], (message, cli_words[i])
    assert issubclass(lumograph.BadInput, ValueError)


def test_unreadable_and_missing_files(tmp):
    bad = tmp / "bad.gif"
    bad.write_bytes(b"GIF89a\x10\x00\x10\x00\x80\x00\x00" + b"\x00" * 5)
    with pytest.raises(lumograph.BadInput) as raised:
        lumograph.open(bad)
    cli = plughost("open", bad, tmp / "o.png", check=False)
    assert cli.returncode != 0 and str(raised.value) in cli.stderr
    with pytest.raises(FileNotFoundError):
        lumograph.open(tmp / "missing.png")
    with pytest.raises(lumograph.Error, match="not written"):
        lumograph.save(picture(10, 10, 4), tmp / "x.gif", mode="cmyk")


def test_dialog_without_script_raises_never_hangs():
    # Displace asks for its map in a file dialog at every run.
    with pytest.raises(lumograph.ScriptStopped, match="waiting for input"):
        lumograph.filter(picture(10, 10), "Displace")
    with pytest.raises(lumograph.Cancelled) as raised:
        lumograph.filter(picture(10, 10), "Twirl", script="cancel")
    assert isinstance(raised.value, lumograph.Error)
    lumograph.filter(picture(10, 10), "Twirl", angle=10)


# ---- Ctrl-C ----

@pytest.fixture
def ctrl_c():
    # A process started in the background by a shell without job control
    # ignores SIGINT from birth, and Python then keeps it ignored: give it
    # Python's usual handler for the test.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


def test_ctrl_c_reaches_the_module_and_the_next_run_works(ctrl_c):
    pixels = picture(2000, 2000)
    started = time.monotonic()
    lumograph.filter(pixels[:500, :500], "Crystallize", cellSize=80, seed=1)
    small = time.monotonic() - started  # a sixteenth of the picture
    timer = threading.Timer(0.1 + small / 4, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        lumograph.filter(pixels, "Crystallize", cellSize=80, seed=1)
    stopped = time.monotonic() - started
    timer.join()
    assert stopped < small * 12, (stopped, small)  # stopped well before the whole run
    out = lumograph.filter(pixels[:50, :50], "Twirl", angle=40)
    assert out.shape == (50, 50, 3)


def test_threads_run_modules_one_at_a_time():
    pixels = picture(120, 120)
    expect = lumograph.filter(pixels, "Twirl", angle=77)
    results, errors = [], []

    def work():
        try:
            results.append(lumograph.filter(pixels, "Twirl", angle=77))
            results.append(lumograph.filter(pixels, "Pinch", amount=30))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)
    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert all(np.array_equal(r, expect) for r in results[::2]) or len({r.tobytes() for r in results}) == 2


# ---- acquire, export, parse ----

def test_acquire_and_export(tmp):
    pixels = _indexed()
    lumograph.export("gifexport", pixels, script="file %s; ok" % (tmp / "e.gif"))
    back = lumograph.open(tmp / "e.gif")
    assert np.array_equal(back.to_rgb(), pixels.to_rgb())


SOURCE = os.environ.get("LG_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def _drawing(tmp):
    body = open(os.path.join(SOURCE, "plugins", "Parser", "test", "peer", "body.vf"), "rb").read()
    path = tmp / "drawing.vf"
    path.write_bytes(b"%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%BoundingBox: 0 0 100 100\n"
                     b"%%EndComments\n%%EndSetup\n" + body)
    return path


def test_parse_draws_as_plughost_does(tmp):
    drawing = _drawing(tmp)
    plughost("parse", drawing, tmp / "cli.png", "--dpi", "144")
    page = lumograph.parse(drawing, dpi=144)
    assert page.shape == (200, 200, 3)  # a white page, 2 pixels a point
    assert np.array_equal(page, np.asarray(PILImage.open(tmp / "cli.png").convert("RGB")))
    assert (page[0, 0] == 255).all() and len(np.unique(page.reshape(-1, 3), axis=0)) > 3
    svg = lumograph.parse(drawing, format="svg")
    assert svg.startswith(b"<?xml") and b"<svg" in svg
    assert lumograph.parse(drawing, format="pdf", out=tmp / "d.pdf") == str(tmp / "d.pdf")
    assert (tmp / "d.pdf").read_bytes().startswith(b"%PDF")
    with pytest.raises(lumograph.BadInput):
        lumograph.parse(drawing, format="eps")


def test_acquire_draws_a_picture_file(tmp):
    pict = os.path.join(SOURCE, "host", "ridedu", "test", "fixtures", "pict", "direct.pict")
    plughost("acquire", "smoothpict", tmp / "cli.ppm", "--do", "file %s; ok" % pict)
    image = lumograph.acquire("smoothpict", "file %s; ok" % pict)
    assert image.mode == "rgb"
    lumograph.save(image, tmp / "py.ppm")
    assert (tmp / "py.ppm").read_bytes() == (tmp / "cli.ppm").read_bytes()
    with pytest.raises(lumograph.ScriptStopped):
        lumograph.acquire("smoothpict")


def test_sixteen_colour_pcx_against_netpbm(tmp):
    # Four bit planes with the palette in the header, read by netpbm's
    # pcxtoppm (Pillow's and ImageMagick's readers do not take this layout).
    image = _indexed()
    lumograph.save(image, tmp / "x.pcx")
    (tmp / "x.ppm").write_bytes(subprocess.run(["pcxtoppm", str(tmp / "x.pcx")], env=peer_env(),
                                               capture_output=True, check=True).stdout)
    assert np.array_equal(np.asarray(PILImage.open(tmp / "x.ppm")), image.to_rgb())


def test_a_modules_alert_comes_with_the_result(tmp):
    rng = np.random.default_rng(1)
    lumograph.save(rng.integers(0, 255, (64, 64, 3), dtype=np.uint8), tmp / "x.pcx")
    (tmp / "cut.pcx").write_bytes((tmp / "x.pcx").read_bytes()[:1000])
    image = lumograph.open(tmp / "cut.pcx")
    assert len(image.alerts) == 1 and "ends before all of its pixels" in image.alerts[0]
    assert image.alerts[0] in plughost("open", tmp / "cut.pcx", tmp / "o.png").stderr
    assert lumograph.open(tmp / "x.pcx").alerts == []


def test_steps_the_run_never_reached_are_told():
    with pytest.warns(RuntimeWarning, match="the run ended before"):
        lumograph.filter(picture(10, 10), "Twirl", angle=20, script="type 4 99; ok")
