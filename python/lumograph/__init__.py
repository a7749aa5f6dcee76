"""lumograph: the suite's image modules on numpy arrays.

Every call runs in this process through the drivers the command-line host
``plughost`` uses, on the same modules::

    import lumograph
    out = lumograph.filter(pixels, "Twirl", angle=120)
    img = lumograph.open("in.gif")          # a lumograph.Image
    lumograph.save(lumograph.filter(img, "Pinch"), "out.png")

Arrays are uint8: H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGB with
alpha as transparency). A Pillow image is taken too, and one is given back
for it. Failures raise :class:`lumograph.Error` (or one of its subclasses);
Ctrl-C stops a running module and raises ``KeyboardInterrupt``.
"""

import builtins as _builtins
import os as _os
import sys as _sys

import numpy as _np

from ._errors import BadInput, Cancelled, Error, ModuleNotFound, OutOfMemory, ScriptStopped
from . import _lumograph

__all__ = [
    "Image", "Error", "Cancelled", "ScriptStopped", "BadInput", "OutOfMemory", "ModuleNotFound",
    "modules", "settings", "reset", "filter", "open", "save", "acquire", "export", "parse",
]
__version__ = _lumograph.version


def _plugin_directory():
    """The modules folder that goes with this copy of the package: the one
    inside it (a pip install), the installed prefix's lib/lumograph/plugins,
    or the build's plugins folder."""
    here = _os.path.dirname(_os.path.abspath(__file__))
    for candidate in (
        _os.path.join(here, "lib", "lumograph", "plugins"),                    # pip: lumograph/lib/lumograph/plugins
        _os.path.join(here, _os.pardir, _os.pardir, _os.pardir, "lumograph", "plugins"),  # PREFIX/lib/pythonX.Y/dist-packages
        _os.path.join(here, _os.pardir, _os.pardir, "plugins"),                # BUILD/python/lumograph
    ):
        if _os.path.isdir(candidate):
            return _os.path.normpath(candidate)
    return ""


def _default_folder():
    # Modules keep their own files (lighting styles) in the same per-user
    # folder as plughost's.
    data = _os.environ.get("XDG_DATA_HOME", "")
    if data.startswith("/"):
        return data + "/plughost"
    home = _os.environ.get("HOME", "")
    return home + "/.local/share/plughost" if home.startswith("/") else ""


_lumograph.set_plugin_directory(_plugin_directory())
if _default_folder():
    _lumograph.set_default_folder(_default_folder())


class Image:
    """An image as a file holds it: pixels and what goes with them.

    ``pixels`` is a uint8 array (H x W for grey, indexed and bitmap images,
    H x W x C otherwise), ``mode`` one of "grey", "rgb", "rgba", "indexed",
    "bitmap", "cmyk", "lab", "multichannel", "duotone", "hsl", "hsb";
    ``palette`` an N x 3 array for an indexed image (else None), with
    ``transparent_index`` the entry that stands for transparent pixels;
    ``resolution`` (horizontal, vertical) in pixels per inch; ``resources``
    the document's resources, {four-character type: [bytes, ...]};
    ``channels`` extra channels as (name, H x W array) pairs.
    ``numpy.asarray(image)`` gives the pixels.
    """

    __slots__ = ("pixels", "mode", "palette", "transparent_index", "resolution", "resources", "channels", "module",
                 "alerts")

    def __init__(self, pixels, mode=None, palette=None, resolution=(72.0, 72.0), resources=None, channels=(),
                 transparent_index=None):
        pixels = _np.asarray(pixels)
        self.pixels = pixels
        self.mode = mode or _mode_of(pixels)
        self.palette = None if palette is None else _np.asarray(palette, dtype=_np.uint8)
        self.transparent_index = transparent_index
        self.resolution = tuple(float(r) for r in resolution)
        self.resources = dict(resources or {})
        self.channels = list(channels)
        self.module = ""
        self.alerts = []

    @property
    def width(self):
        return self.pixels.shape[1]

    @property
    def height(self):
        return self.pixels.shape[0]

    @property
    def shape(self):
        return self.pixels.shape

    def __array__(self, dtype=None):
        return self.pixels if dtype is None else self.pixels.astype(dtype)

    def __repr__(self):
        return "<lumograph.Image %d x %d %s>" % (self.width, self.height, self.mode)

    def to_rgb(self):
        """The pixels as an H x W x 3 array (an indexed image through its palette)."""
        if self.mode == "indexed":
            return self.palette[self.pixels]
        if self.mode in ("grey", "bitmap"):
            return _np.repeat(self.pixels[:, :, None], 3, axis=2)
        if self.mode == "rgba":
            return self.pixels[:, :, :3]
        if self.mode == "rgb":
            return self.pixels
        raise BadInput("a %s image has no RGB form here; filter it with mode='rgb' first" % self.mode)

    def _description(self):
        return {"pixels": self.pixels, "mode": self.mode, "palette": self.palette, "resolution": self.resolution,
                "resources": self.resources, "transparent_index": self.transparent_index}

    @classmethod
    def _from(cls, d):
        image = cls(d["pixels"], d["mode"], d.get("palette"), d.get("resolution", (72.0, 72.0)),
                    d.get("resources"), [tuple(c) for c in d.get("channels", ())], d.get("transparent_index"))
        image.module = d.get("module", "")
        image.alerts = list(d.get("alerts", ()))
        return image


def _mode_of(pixels):
    if pixels.ndim == 2:
        return "grey"
    if pixels.ndim == 3 and pixels.shape[2] == 1:
        return "grey"
    if pixels.ndim == 3 and pixels.shape[2] == 3:
        return "rgb"
    if pixels.ndim == 3 and pixels.shape[2] == 4:
        return "rgba"
    raise BadInput("an image array is H x W, H x W x 3 or H x W x 4, not %s" % (pixels.shape,))


def _check_array(pixels):
    if pixels.dtype == _np.uint8:
        return pixels
    if pixels.dtype == _np.bool_:
        return pixels.astype(_np.uint8) * 255
    raise BadInput("pixels must be uint8, not %s: the document holds 8-bit samples (scale a uint16 array "
                   "with (a >> 8).astype(numpy.uint8))" % pixels.dtype)


# Pillow modes and the document's.
_FROM_PIL = {"L": "grey", "RGB": "rgb", "RGBA": "rgba", "P": "indexed", "1": "bitmap", "CMYK": "cmyk"}
_TO_PIL = {"grey": "L", "rgb": "RGB", "rgba": "RGBA", "indexed": "P", "bitmap": "1", "cmyk": "CMYK"}


def _is_pil(image):
    mod = type(image).__module__
    return mod.startswith("PIL.") and hasattr(image, "getbands")


def _from_pil(image):
    mode = image.mode
    if mode not in _FROM_PIL:
        image = image.convert("RGBA" if "A" in image.getbands() else "RGB")
        mode = image.mode
    resolution = image.info.get("dpi", (72.0, 72.0))
    if mode == "P":
        if "transparency" in image.info and not isinstance(image.info["transparency"], int):
            image = image.convert("RGBA")
            return Image(_np.asarray(image), "rgba", resolution=resolution)
        pal = _np.frombuffer(bytes(image.getpalette() or []), dtype=_np.uint8).reshape(-1, 3)[:256]
        if len(pal) == 0:
            pal = _np.repeat(_np.arange(256, dtype=_np.uint8)[:, None], 3, axis=1)
        return Image(_np.asarray(image), "indexed", pal, resolution, transparent_index=image.info.get("transparency"))
    pixels = _np.asarray(image)
    if mode == "1":
        pixels = pixels.astype(_np.uint8) * 255
    return Image(pixels, _FROM_PIL[mode], resolution=resolution)


def _to_pil(image):
    from PIL import Image as PILImage
    mode = image.mode
    if mode not in _TO_PIL:
        raise BadInput("a %s image has no Pillow mode" % mode)
    if mode == "indexed":
        out = PILImage.fromarray(image.pixels, "P")
        out.putpalette(image.palette.tobytes())
        if image.transparent_index is not None:
            out.info["transparency"] = image.transparent_index
    elif mode == "bitmap":
        out = PILImage.fromarray(image.pixels > 127).convert("1")
    else:
        out = PILImage.fromarray(image.pixels, _TO_PIL[mode])
    out.info["dpi"] = image.resolution
    return out


def _as_image(image):
    """(description, how to give the result back)."""
    if isinstance(image, Image):
        pixels = _check_array(_np.asarray(image.pixels))
        d = image._description()
        d["pixels"] = pixels
        return d, "image"
    if _is_pil(image):
        return _from_pil(image)._description(), "pil"
    pixels = _check_array(_np.asarray(image))
    return {"pixels": pixels, "mode": _mode_of(pixels)}, "array"


def _give_back(d, kind):
    if kind == "array":
        return d["pixels"]
    image = Image._from(d)
    return _to_pil(image) if kind == "pil" else image


def _setting_text(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def _steps(script):
    if script is None:
        return ""
    if isinstance(script, (list, tuple)):
        return "\n".join(script)
    return script


def modules(kind=None):
    """Every module found: a list of dicts with ``name`` (menu name),
    ``module`` (file name), ``kind`` (filter, format, acquire, export,
    parser), ``entry``, ``path``, ``version`` and ``description``.

    Modules are looked up in $PLUGHOST_PLUGINS (colon-separated), then in
    the folder that goes with this package (the build's or the installed one).
    """
    out = []
    for m in _lumograph.modules(kind):
        m["version"] = __version__
        if m["kind"] == "format":
            exts = " ".join("." + x for x in m["extensions"])
            m["description"] = "%s files (%s); %s" % (m["name"], exts or "any",
                                                     ("writes " + ", ".join(m["writes"])) if m["writes"] else "reads only")
        else:
            m["description"] = "%s %s" % (m["name"], m["kind"])
        out.append(m)
    return out


def settings(name):
    """The declared settings of the filter ``name``: a list of dicts with
    ``name``, ``value`` (stored, the next run's start), ``default``,
    ``range`` (min, max) or ``choices``, ``unit`` and ``text`` (what
    ``plughost settings`` shows)."""
    return _lumograph.settings(name)


def reset(name):
    """Forgets the stored settings of the filter ``name``; True when some were stored."""
    return _lumograph.reset(name)


def filter(image, name, *, rect=None, mask=None, mode=None, keep_mode=False, script=None, interpolation=None,
           seed=None, fg=None, bg=None, progress=None, settings=None, **fields):
    """Runs the filter ``name`` on ``image`` and returns the result, a new
    array (or Image, or Pillow image, as given); ``image`` is not changed.

    Settings are given by name (``angle=120``; ``lumograph.settings(name)``
    lists them), or in the mapping ``settings`` for a field whose name is
    one of this call's own (Spherize's ``settings={"mode": "horizontal"}``), and start from the stored ones or the defaults; a name the
    filter lacks or a value out of range raises ``BadInput`` (a ValueError).
    Without settings the filter runs on the stored settings. ``script``
    answers the module's dialogs with the steps of ``plughost --do`` (a
    string, ';' or newline separated, or a list); without one a module that
    insists on its dialog raises ``ScriptStopped``. Settings and a script
    together run without the dialog; steps the run never reaches are told
    as a RuntimeWarning.

    ``rect`` (top, left, bottom, right) filters only that rectangle;
    ``mask`` (H x W uint8, 255 selected) is the selection; ``mode`` converts
    first (grey, rgb, cmyk, lab); ``keep_mode`` hands an indexed or bitmap
    image over as it is; ``interpolation`` is nearest, bilinear or bicubic;
    ``seed`` fixes the random generator and clock; ``fg`` and ``bg`` are
    (r, g, b) colours; ``progress(done, total)`` is called as the module
    reports.
    """
    d, kind = _as_image(image)
    fields = {**(settings or {}), **fields}
    assignments = [k + "=" + _setting_text(v) for k, v in fields.items()]
    if mask is not None:
        mask = _np.asarray(mask)
        if mask.dtype == _np.bool_:
            mask = mask.astype(_np.uint8) * 255
    if rect is not None:
        rect = [int(v) for v in rect]
    out = _lumograph.filter(d, name, rect, mask, mode, keep_mode, script is not None, _steps(script), interpolation,
                            seed, fg, bg, progress, assignments)
    if kind != "array":
        # What the filter does not change goes with the result.
        out.setdefault("resolution", d.get("resolution"))
    return _give_back(out, kind)


def open(path, format=None, *, page=1, auto_orient=False, script=None, progress=None):
    """Reads any image the suite reads (PNG, JPEG, TIFF, netpbm, and every
    format module's: GIF, PCX, IFF, Pixar, SGI ...) into an Image.
    ``format`` names the format module to read it with (else the content
    decides)."""
    path = _os.fspath(path)
    if not _os.path.exists(path):
        raise FileNotFoundError(2, "No such file or directory", path)
    return Image._from(_lumograph.open(path, format, page, auto_orient, _steps(script), progress))


def save(image, path, format=None, *, jpeg_quality=5, mode=None, colors=256, dither=True, compression="lzw",
         script=None, progress=None):
    """Writes ``image`` (an array, Image or Pillow image) to ``path`` in the
    format its extension names, or through the format module ``format``.
    An image whose mode the format lacks is converted as ``plughost save``
    does (to a palette of ``colors`` for GIF, ``dither`` by error
    diffusion). Returns the lines that tell of a conversion."""
    d, _ = _as_image(image)
    codes = {"none": 1, "lzw": 5, "jpeg": 7, "deflate": 8, "packbits": 32773}
    if compression not in codes:
        raise BadInput("compression: '%s' is none of lzw, deflate, packbits, jpeg and none" % compression)
    return _lumograph.save(d, _os.fspath(path), format, jpeg_quality, mode, colors, dither, codes[compression],
                           _steps(script), progress)


def acquire(name, script=None, *, seed=None, progress=None):
    """Brings a new image in through the acquire module ``name``, its
    dialogs answered by ``script``; returns an Image."""
    return Image._from(_lumograph.acquire(name, _steps(script), seed, progress))


def export(name, image, script=None, *, doc_name=None, seed=None, progress=None):
    """Hands ``image`` to the export module ``name``, its dialogs answered
    by ``script`` (a file dialog by ``file PATH``)."""
    d, _ = _as_image(image)
    _lumograph.export(name, d, _steps(script), doc_name, seed, progress)


def parse(path, dpi=72, format="array", out=None, *, module="Vectorforge Parser", progress=None):
    """Draws a Vectorforge drawing through the suite's parser module, as
    ``plughost parse`` does: at ``dpi``, its page the drawing's bounding box.
    ``format="array"`` gives the page as an H x W x 3 array (RGB, a
    white page); "png",
    "svg" and "pdf" give the file's bytes, or with ``out`` write that file
    (only once it is complete) and give its path. Problems the module
    reports come as warnings."""
    import tempfile
    import warnings
    path = _os.fspath(path)
    if not _os.path.exists(path):
        raise FileNotFoundError(2, "No such file or directory", path)
    if format not in ("array", "svg", "pdf", "png"):
        raise BadInput("format: expected array, png, svg or pdf, not '%s'" % format)
    kind = "png" if format == "array" else format
    where = _os.path.dirname(_os.path.abspath(_os.fspath(out))) if out is not None else None
    with tempfile.TemporaryDirectory(dir=where) as tmp:
        target = _os.path.join(tmp, "page." + kind)
        for problem in _lumograph.parse(path, float(dpi), kind, target, module, progress):
            warnings.warn(problem, RuntimeWarning, stacklevel=2)
        if format == "array":
            return open(target).pixels
        if out is not None:
            _os.replace(target, _os.fspath(out))
            return _os.fspath(out)
        with _builtins.open(target, "rb") as f:
            return f.read()
