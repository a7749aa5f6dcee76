// _lumograph: the suite's modules in a Python process, through the same
// drivers plughost uses (libharness over libridedu). The pure-Python layer
// (lumograph/__init__.py) turns arrays, Images and Pillow images into the
// document description taken here and back.
//
// Every module run releases the GIL and holds the host lock: the host's
// event source, random generator, clock and memory budget belong to the
// whole process, and a module's globals to its shared object, so one module
// runs at a time while other Python threads go on. The abort poll takes the
// GIL now and then to let Python see a pending Ctrl-C (PyErr_CheckSignals):
// the module is then told to stop, cleans up, and KeyboardInterrupt is
// raised after it has returned.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness/AcquireDriver.h"
#include "harness/Document.h"
#include "harness/ExportDriver.h"
#include "harness/FilterDriver.h"
#include "harness/FormatFiles.h"
#include "harness/ModeConvert.h"
#include "harness/ModuleLoader.h"
#include "harness/ParserDriver.h"
#include "harness/RunSetup.h"
#include "harness/SettingsDescription.h"
#include "harness/SettingsStore.h"
#include "harness/WriteConvert.h"
#include "harness/ZGMBackends.h"
#include "protocol/Results.h"
#include "ridedu/files/Folders.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/AnsweredAlerts.h"

namespace py = pybind11;

namespace {

// The kinds of failure, each a class of lumograph._errors.
enum class Kind { error, cancelled, badInput, noMemory, notFound, script };

// A failure on its way to Python: `kind` picks the exception class, `code` is the module's result
// code (0 when none applies), and `alerts` are the dialog answers gathered during the run. It is
// not a std::exception, so the translator in PYBIND11_MODULE is what turns it into a Python error.
struct Failure {
    Kind kind;
    std::string message;
    int code = 0;
    std::vector<std::string> alerts;
};

// Throws instead of returning. Inside a released run, each call's lambda catches the Failure and
// keeps it until the GIL is back, because building the Python exception needs the GIL.
[[noreturn]] void Fail(Kind kind, const std::string &message, int code = 0, std::vector<std::string> alerts = {})
{
    throw Failure{kind, message, code, std::move(alerts)};
}

// The kind a module's result code stands for.
Kind KindOfResult(int16_t result)
{
    // Both user cancel and user stop become Cancelled. Codes that point at the input (bad mode,
    // unsupported, unreadable, parameter, end of file, file not found) become BadInput. Any code
    // not listed, including 0, falls to the generic Error.
    switch (result) {
    case resultCancelled:
    case resultUserStopped:
        return Kind::cancelled;
    case resultNoMemory:
        return Kind::noMemory;
    case resultBadMode:
    case resultBadExportMode:
    case resultUnsupported:
    case resultUnreadable:
    case paramErr:
    case eofErr:
    case fnfErr:
        return Kind::badInput;
    default:
        return Kind::error;
    }
}

// Held for the whole of every module run and released before any Python exception is raised. Two
// Python threads calling modules therefore run one after the other.
std::mutex gHostLock;

// One module run's link back to Python: progress reports and the abort
// poll, both taking the GIL only when they need it.
struct RunLink {
    // Called with the GIL taken inside report(). None turns progress reporting off.
    py::object progress;  // None or callable(done, total)
    // Latched: once set, poll() answers true at once and report() calls nothing more, so the
    // module is asked to stop at its next check.
    std::atomic<bool> stop{false};
    // Filled from inside the run by a pending signal or a raising progress callback. The calls
    // test it to skip their own failure checks, so the Python exception wins over the module's
    // result.
    std::optional<py::error_already_set> error;  // raised once the run is over
    // Starts at the clock's epoch, so the first poll always goes on to check for signals.
    std::chrono::steady_clock::time_point lastCheck{};

    // The module's abort callback. Signals are checked at most once every 20 ms. Taking the GIL
    // more often would slow the module and hold up other Python threads.
    bool poll()
    {
        if (stop) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck < std::chrono::milliseconds(20)) return false;
        lastCheck = now;
        // The GIL is needed for PyErr_CheckSignals. This runs while gHostLock is held, which is
        // fine because RunReleased let go of the GIL before taking the lock.
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            // Default-constructing error_already_set captures the exception PyErr_CheckSignals
            // just set, such as KeyboardInterrupt.
            error.emplace();
            stop = true;
        }
        return stop;
    }
    void report(int32_t done, int32_t total)
    {
        // Does nothing after a stop, so a callback that raised is not called again and a second
        // exception cannot replace the first.
        if (stop || progress.is_none()) return;
        py::gil_scoped_acquire gil;
        try {
            progress(done, total);
        } catch (py::error_already_set &e) {
            // The exception is kept, not thrown. Throwing through the module's C code and the
            // driver would skip their cleanup.
            error.emplace(std::move(e));
            stop = true;
        }
    }
    // After the run, with the GIL: the exception Python raised meanwhile.
    void rethrow()
    {
        if (!error) return;
        py::error_already_set e = std::move(*error);
        error.reset();
        throw e;
    }
};

// Runs `work` without the GIL, under the host lock, then raises what
// Python raised during it.
template <class F>
void RunReleased(RunLink &link, F &&work)
{
    {
        // The GIL is released before the host lock is taken. A thread holding the lock may need
        // the GIL in poll() or report(), so taking them in the other order could deadlock.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(gHostLock);
        // Failures must not leave `work`; each caller's lambda catches them into an optional and
        // rethrows after this returns.
        work();
    }
    // Runs after the scope ends, so the GIL is held again and the host lock is already released.
    link.rethrow();
}

// The settings of the run: the seed, and the script that answers dialogs
// (no steps: a dialog stops the run instead of waiting).
void PrepareRun(std::optional<uint32_t> seed, const std::string &script)
{
    // With no seed, the choice of seed is lghost's own.
    lghost::SeedRun(seed);
    std::string error;
    // The script text is installed as a script source named "script". A script that does not parse
    // is the caller's bad input.
    if (!lghost::InstallScript(script, "", error, "script")) Fail(Kind::badInput, error);
    // The result is thrown away. This clears answered alerts left by an earlier run, so the next
    // TakeAnsweredAlerts returns only this run's.
    ridedu::dialogs::TakeAnsweredAlerts();
}

// After a run: a script that stopped it is a cancellation. Steps the run
// never reached go to `unused`.
void CheckScript(std::vector<std::string> *unused = nullptr)
{
    // `unused` is filled before the stop check. When the script stopped the run, the Failure is
    // thrown and the caller never warns about these steps.
    if (unused) *unused = lghost::UnusedScriptSteps();
    std::string message = lghost::ScriptStopMessage();
    if (message.empty()) return;
    // When the stop came from a dialog waiting for input, a hint is added on how to answer or
    // avoid it.
    if (message.find("waiting for input") != std::string::npos)
        message += " (answer it with script=..., or pass settings to run without the dialog)";
    // Reported with resultUserStopped as the code, so the Python side sees the same code as a user
    // stop.
    Fail(Kind::script, message, resultUserStopped, ridedu::dialogs::TakeAnsweredAlerts());
}

// A RuntimeWarning (an exception when warnings are made errors).
void Warn(const std::string &text)
{
    // Stack level 1 points the warning at the Python caller. A result below 0 means a warnings
    // filter turned it into an exception, which is raised as it stands.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) throw py::error_already_set();
}

// Steps a run never reached are worth a warning, as plughost gives one.
void WarnUnused(const std::vector<std::string> &unused)
{
    // One warning per step, for example "the run ended before <step>".
    for (const std::string &step : unused) Warn("the run ended before " + step);
}

// ---- documents and arrays ----

int16_t ModeFromWord(const std::string &word)
{
    // "rgba" is RGB colour; the caller tracks the alpha channel by comparing the word itself.
    if (word == "rgba") return kModeRGBColor;
    int16_t mode = 0;
    // "gray" is taken as the spelling "grey" before lghost parses it.
    if (!lghost::ParseModeWord(word == "gray" ? "grey" : word, mode)) Fail(Kind::badInput, "unknown mode '" + word + "'");
    return mode;
}

// A document from the description the Python layer makes: pixels (uint8,
// H x W or H x W x C), mode word, palette (N x 3) and the rest.
lghost::Document ToDocument(const py::dict &d)
{
    // The cast succeeds for any array. The checks below narrow it to one-byte unsigned samples, so
    // int8 and wider types are refused and not converted.
    py::array pixels = d["pixels"].cast<py::array>();
    if (!py::isinstance<py::array_t<uint8_t>>(pixels) || pixels.dtype().kind() != 'u' || pixels.itemsize() != 1)
        Fail(Kind::badInput, "pixels must be uint8 (the document holds 8-bit samples)");
    const std::string modeWord = d["mode"].cast<std::string>();
    lghost::Document doc;
    doc.mode = ModeFromWord(modeWord);
    const bool alpha = modeWord == "rgba";
    const int colour = doc.colorPlanes();
    // For example, "rgba" gives 3 colour planes plus 1, so 4 channels; grey gives 1.
    const int channels = colour + (alpha ? 1 : 0);
    // One channel takes H x W or H x W x 1; more channels need H x W x C. For example, rgb with an
    // H x W array fails here with "H x W x 3".
    if (pixels.ndim() != (channels == 1 ? 2 : 3) && !(channels == 1 && pixels.ndim() == 3 && pixels.shape(2) == 1))
        Fail(Kind::badInput, "a " + modeWord + " image is an array of " +
                                 (channels == 1 ? std::string("H x W") : "H x W x " + std::to_string(channels)) +
                                 " samples");
    // Catches a third dimension of the wrong size, for example H x W x 4 given for rgb.
    if (pixels.ndim() == 3 && pixels.shape(2) != channels)
        Fail(Kind::badInput, "a " + modeWord + " image has " + std::to_string(channels) + " channels, not " +
                                 std::to_string(pixels.shape(2)));
    const py::ssize_t h = pixels.shape(0), w = pixels.shape(1);
    // Both sides are checked before the int32_t casts below, which keeps them in range.
    if (h < 1 || w < 1 || h > 30000 || w > 30000)
        Fail(Kind::badInput, "the image is " + std::to_string(w) + " x " + std::to_string(h) +
                                 " pixels; the host takes 1 to 30000 a side");
    doc.width = int32_t(w);
    doc.height = int32_t(h);
    const size_t n = doc.planeBytes();
    // Strides are in bytes, so the slow path below can read views, slices and transposes without
    // copying them first.
    const bool contiguous = (pixels.flags() & py::array::c_style) != 0;
    const uint8_t *base = static_cast<const uint8_t *>(pixels.data());
    const py::ssize_t sy = pixels.strides(0), sx = pixels.strides(1), sc = pixels.ndim() == 3 ? pixels.strides(2) : 0;

    // The fast path takes only C-contiguous arrays with no alpha that are either single-channel or
    // RGB. Such an array is already the interleaved layout of a packed document. Other modes such
    // as CMYK, and anything with alpha, go through the per-plane copy.
    if (contiguous && channels == colour && (doc.mode == kModeRGBColor || channels == 1)) {
        // As a packed file holds them: one copy, taken by the filter driver
        // and the writers as it is.
        if (channels == 1) {
            doc.planes.emplace_back(base, base + n);
        } else {
            // The whole interleaved buffer goes into `packed`. `planes` is resized to one entry
            // per channel to match the channel count.
            doc.packed = lghost::Plane(base, base + n * size_t(channels));
            doc.planes.resize(size_t(channels));
        }
    } else {
        // Here the samples are copied into separate planes. Sample (y, x) of channel c is at base
        // + y*sy + x*sx + c*sc. For a contiguous 2 x 2 RGBA array, sy = 8, sx = 4 and sc = 1.
        doc.setPlanes(size_t(channels));
        for (int c = 0; c < channels; ++c) {
            uint8_t *out = doc.planes[size_t(c)].data();
            for (py::ssize_t y = 0; y < h; ++y) {
                const uint8_t *row = base + y * sy + c * sc;
                for (py::ssize_t x = 0; x < w; ++x) *out++ = row[x * sx];
            }
        }
        // Only this path can carry alpha, because the fast path needs channels == colour.
        doc.hasTransparency = alpha;
    }
    if (d.contains("palette") && !d["palette"].is_none()) {
        // forcecast accepts a palette of any integer type, converted to uint8. Entries past the
        // given count are left as the Document sets them.
        auto pal = d["palette"].cast<py::array_t<uint8_t, py::array::c_style | py::array::forcecast>>();
        if (pal.ndim() != 2 || pal.shape(1) != 3 || pal.shape(0) < 1 || pal.shape(0) > 256)
            Fail(Kind::badInput, "a palette is an array of 1 to 256 x 3 samples");
        for (py::ssize_t i = 0; i < pal.shape(0); ++i) {
            doc.red[size_t(i)] = pal.at(i, 0);
            doc.green[size_t(i)] = pal.at(i, 1);
            doc.blue[size_t(i)] = pal.at(i, 2);
        }
        doc.paletteSize = int(pal.shape(0));
    }
    // Checked after the palette, so an indexed description without one is refused before the
    // module sees it.
    if (doc.mode == kModeIndexedColor && doc.paletteSize == 0) Fail(Kind::badInput, "an indexed image needs a palette");
    if (d.contains("transparent_index") && !d["transparent_index"].is_none())
        doc.transparentIndex = d["transparent_index"].cast<int>();
    if (d.contains("resolution") && !d["resolution"].is_none()) {
        auto r = d["resolution"].cast<std::pair<double, double>>();
        if (!(r.first > 0 && r.first < 32768 && r.second > 0 && r.second < 32768))
            Fail(Kind::badInput, "a resolution is above 0 and below 32768 pixels per inch");
        // Stored in 16.16 fixed point, rounded to nearest. For example, 72 gives 72 * 65536 + 0.5
        // = 4718592.5, stored as 4718592.
        doc.horizontalRes = Fixed(r.first * 65536.0 + 0.5);
        doc.verticalRes = Fixed(r.second * 65536.0 + 0.5);
    }
    if (d.contains("resources") && !d["resources"].is_none()) {
        for (auto item : d["resources"].cast<py::dict>()) {
            const std::string type = item.first.cast<std::string>();
            if (type.size() != 4) Fail(Kind::badInput, "a resource type is four characters, not '" + type + "'");
            // The four characters are packed big-endian, with the first character in the top byte,
            // so "abcd" becomes 0x61626364. TypeText undoes this.
            const OSType t = OSType(uint8_t(type[0])) << 24 | OSType(uint8_t(type[1])) << 16 |
                             OSType(uint8_t(type[2])) << 8 | OSType(uint8_t(type[3]));
            for (auto entry : item.second.cast<py::list>()) {
                // Each entry is cast to std::string, so bytes objects keep any zero bytes inside
                // them.
                std::string bytes = entry.cast<std::string>();
                doc.resources[t].emplace_back(bytes.begin(), bytes.end());
            }
        }
    }
    // Checked last, after every field is set, so the Document's own rules see the finished
    // description.
    std::string invalid = doc.validate();
    if (!invalid.empty()) Fail(Kind::badInput, invalid);
    return doc;
}

std::string TypeText(OSType t)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((t >> (24 - 8 * i)) & 0xFF);
    return s;
}

// The document as the Python layer takes it: pixels H x W or H x W x C
// (colour planes, then transparency), the mode word and the rest.
py::dict FromDocument(const lghost::Document &doc)
{
    py::dict d;
    const int colour = doc.colorPlanes();
    // A packed document is given back with its colour channels only, even when hasTransparency is
    // set.
    const bool alpha = doc.hasTransparency && !doc.isPacked();
    const int channels = colour + (alpha ? 1 : 0);
    const size_t n = doc.planeBytes();
    std::vector<py::ssize_t> shape{doc.height, doc.width};
    if (channels > 1) shape.push_back(channels);
    py::array_t<uint8_t> pixels(shape);
    uint8_t *out = pixels.mutable_data();
    if (doc.isPacked()) {
        // The packed buffer is already interleaved H x W x C, so one copy fills the array.
        std::memcpy(out, doc.packed.data(), n * size_t(colour));
    } else if (channels == 1) {
        std::memcpy(out, doc.planes[0].data(), n);
    } else {
        for (int c = 0; c < channels; ++c) {
            const uint8_t *in = doc.planes[size_t(c)].data();
            uint8_t *o = out + c;
            // Planar to interleaved: plane c goes to every `channels`-th byte starting at offset
            // c. For RGB, R lands at 0, 3, 6 and so on.
            for (size_t i = 0; i < n; ++i, o += channels) *o = in[i];
        }
    }
    d["pixels"] = pixels;
    std::string mode = lghost::ModeWord(doc.mode);
    // Only RGB with alpha gets "rgba". Other modes with transparency keep their own word and carry
    // one more channel.
    if (alpha && doc.mode == kModeRGBColor) mode = "rgba";
    d["mode"] = mode;
    if (doc.mode == kModeIndexedColor) {
        py::array_t<uint8_t> pal({py::ssize_t(doc.paletteSize), py::ssize_t(3)});
        for (int i = 0; i < doc.paletteSize; ++i) {
            pal.mutable_at(i, 0) = doc.red[size_t(i)];
            pal.mutable_at(i, 1) = doc.green[size_t(i)];
            pal.mutable_at(i, 2) = doc.blue[size_t(i)];
        }
        d["palette"] = pal;
        // A negative index means none and becomes None.
        d["transparent_index"] = doc.transparentIndex < 0 ? py::object(py::none()) : py::int_(doc.transparentIndex);
    } else {
        d["palette"] = py::none();
        d["transparent_index"] = py::none();
    }
    // 16.16 fixed point back to a double; 4718592 gives 72.0.
    d["resolution"] = py::make_tuple(doc.horizontalRes / 65536.0, doc.verticalRes / 65536.0);
    py::dict resources;
    for (const auto &[type, entries] : doc.resources) {
        py::list list;
        for (const auto &e : entries) list.append(py::bytes(reinterpret_cast<const char *>(e.data()), e.size()));
        resources[py::str(TypeText(type))] = list;
    }
    d["resources"] = resources;
    // Extra channels, each H x W.
    py::list extra;
    // Planes past the layer's colour and transparency planes are extra channels. Each one is
    // returned as its name with an H x W array.
    for (size_t p = size_t(doc.layerPlaneCount()); p < doc.planes.size(); ++p) {
        py::array_t<uint8_t> plane({py::ssize_t(doc.height), py::ssize_t(doc.width)});
        std::memcpy(plane.mutable_data(), doc.planes[p].data(), n);
        extra.append(py::make_tuple(py::str(doc.channelName(int(p))), plane));
    }
    d["channels"] = extra;
    return d;
}

RGBColor ColorFrom(const py::object &o)
{
    // Any sequence of ints is accepted. The cast raises pybind11's own error on anything else,
    // before the checks here run.
    auto c = o.cast<std::vector<int>>();
    if (c.size() != 3) Fail(Kind::badInput, "a colour is three numbers, 0 to 255");
    for (int v : c)
        if (v < 0 || v > 255) Fail(Kind::badInput, "a colour is three numbers, 0 to 255");
    // Scales 0–255 to 0–65535 by multiplying by 257: 255 gives 65535 and 128 gives 32896.
    return RGBColor{uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257)};
}

void FindEntry(const std::string &name, ModuleKind kind, lghost::ModuleDescription &desc, lghost::ModuleEntryInfo &entry)
{
    std::string error;
    // The lookup's own error message becomes a ModuleNotFound failure.
    if (!lghost::FindModuleEntry(name, kind, lghost::PluginDirectories(), desc, entry, error))
        Fail(Kind::notFound, error);
}

// ---- the calls ----

py::list Modules(std::optional<std::string> kindName)
{
    std::optional<ModuleKind> only;
    if (kindName) {
        ModuleKind k;
        if (!lghost::ParseKindName(*kindName, k))
            Fail(Kind::badInput, "kind: expected filter, format, acquire, export or parser, not '" + *kindName + "'");
        only = k;
    }
    py::list out;
    // Each module can hold several entries. One dict is made per entry that matches, so a module
    // can appear more than once.
    for (const auto &m : lghost::ListModules(lghost::PluginDirectories()))
        for (const auto &e : m.entries) {
            if (only && e.kind != *only) continue;
            py::dict d;
            // An entry with no menu name is listed under its module's name.
            d["name"] = e.menuName.empty() ? m.name : e.menuName;
            d["module"] = m.name;
            d["kind"] = lghost::KindName(e.kind);
            d["entry"] = e.symbol;
            d["path"] = m.modulePath;
            std::vector<std::string> modes;
            for (int16_t mode : m.writeModes) modes.push_back(lghost::ModeWord(mode));
            d["extensions"] = m.extensions;
            d["writes"] = modes;
            out.append(d);
        }
    return out;
}

py::list Settings(const std::string &name)
{
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    // Only filter entries are looked up, so settings and reset cannot name other kinds.
    FindEntry(name, ModuleKind::filter, desc, entry);
    std::string error;
    auto described = lghost::ReadSettingsDescription(desc, error);
    // A read error is reported before the empty-description check, so a broken description is not
    // shown as "declares no settings".
    if (!error.empty()) Fail(Kind::error, error);
    if (!described) Fail(Kind::badInput, "'" + entry.menuName + "' declares no settings");
    Handle stored = lghost::LoadSettings(desc.name, entry.symbol, error);
    if (!error.empty()) Fail(Kind::error, error);
    std::vector<uint8_t> record = described->defaults(0);
    bool hadStored = false;
    if (stored) {
        // Stored settings are used only when their size matches the description. A record of
        // another size is ignored and the defaults are shown, but the handle is still disposed.
        if (uint32_t(GetHandleSize(stored)) == described->size()) {
            std::memcpy(record.data(), *stored, record.size());
            hadStored = true;
        }
        DisposeHandle(stored);
    }
    py::list out;
    for (const auto &f : described->fields()) {
        py::dict d;
        // A field whose default is chosen at random has no fixed default to show. Its value is
        // None too, unless stored settings supplied one.
        const bool fresh = f.flags & lgsettings::kFieldRandomDefault;
        const bool internal = f.flags & lgsettings::kFieldInternal;
        auto value = [&f](int64_t v) -> py::object {
            // Choice fields report the choice's text, not its number.
            if (f.choiceCount) return py::str(lghost::SettingsDescription::ValueText(f, v));
            return py::int_(v);
        };
        d["name"] = f.name;
        d["value"] = !hadStored && fresh ? py::object(py::none())
                                         : value(lghost::SettingsDescription::Stored(f, record));
        d["default"] = fresh ? py::object(py::none()) : value(f.defaultValue);
        if (f.choiceCount) {
            py::list choices;
            for (size_t i = 0; i < f.choiceCount; ++i) choices.append(f.choices[i].name);
            d["choices"] = choices;
            d["range"] = py::none();
        } else {
            d["choices"] = py::none();
            d["range"] = py::make_tuple(f.min, f.max);
        }
        d["unit"] = f.unit ? f.unit : "";
        d["internal"] = internal;
        d["text"] = internal ? std::string("(the module's own state)") : lghost::SettingsDescription::RangeText(f);
        out.append(d);
    }
    return out;
}

bool Reset(const std::string &name)
{
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    FindEntry(name, ModuleKind::filter, desc, entry);
    bool removed = false;
    std::string error;
    if (!lghost::ForgetSettings(desc.name, entry.symbol, removed, error)) Fail(Kind::error, error);
    // True only when stored settings existed and were removed.
    return removed;
}

py::dict Filter(const py::dict &image, const std::string &name, std::optional<std::vector<int32_t>> rect,
                std::optional<py::array> mask, std::optional<std::string> mode, bool keepMode, bool dialog,
                const std::string &script, std::optional<std::string> interpolation, std::optional<uint32_t> seed,
                py::object fg, py::object bg, py::object progress, const std::vector<std::string> &assignments)
{
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo entry;
    FindEntry(name, ModuleKind::filter, desc, entry);

    lghost::FilterRunOptions options;
    // Assignments given on the call turn the dialog off, so the assigned values are not overridden
    // in a dialog.
    options.showDialog = dialog && assignments.empty();
    if (rect) {
        if (rect->size() != 4) Fail(Kind::badInput, "rect: expected (top, left, bottom, right)");
        // Taken in the order (top, left, bottom, right).
        options.rect = VRect{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
    }
    if (interpolation) {
        if (*interpolation == "nearest")
            options.interpolationMethod = 1;
        else if (*interpolation == "bilinear")
            options.interpolationMethod = 2;
        else if (*interpolation == "bicubic")
            options.interpolationMethod = 3;
        else
            Fail(Kind::badInput, "interpolation: expected nearest, bilinear or bicubic, not '" + *interpolation + "'");
    }
    std::optional<int16_t> toMode;
    if (mode) {
        const int16_t m = ModeFromWord(*mode);
        if (m != kModeGrayScale && m != kModeRGBColor && m != kModeCMYKColor && m != kModeLabColor)
            Fail(Kind::badInput, "mode: expected grey, rgb, cmyk or lab, not '" + *mode + "'");
        toMode = m;
    }
    // Checked after the mode word has been parsed, so an unknown word is reported first.
    if (mode && keepMode) Fail(Kind::badInput, "mode and keep_mode cannot be combined");

    lghost::Document doc = ToDocument(image);
    std::string error;
    if (!keepMode) {
        // Without an explicit mode, the document goes to whatever FilterMode picks for its current
        // mode.
        const int16_t to = toMode ? *toMode : lghost::FilterMode(doc.mode);
        if (!lghost::ConvertMode(doc, to, error)) Fail(Kind::badInput, error);
    }
    if (mask) {
        // ensure() converts to C-contiguous uint8 where it can and returns a null array where it
        // cannot. The check below covers both that case and a wrong number of dimensions.
        auto m = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(*mask);
        if (!m || m.ndim() != 2) Fail(Kind::badInput, "mask: expected an H x W array of 0 (unselected) to 255 (selected)");
        // Compared against the document after any mode conversion.
        if (m.shape(0) != doc.height || m.shape(1) != doc.width)
            Fail(Kind::badInput, "the mask is " + std::to_string(m.shape(1)) + " x " + std::to_string(m.shape(0)) +
                                     " but the image is " + std::to_string(doc.width) + " x " +
                                     std::to_string(doc.height));
        // Copies H*W bytes, one per pixel; the C-contiguous layout makes that the whole mask.
        doc.selection.assign(m.data(), m.data() + doc.planeBytes());
    }
    if (!fg.is_none()) doc.foreground = ColorFrom(fg);
    if (!bg.is_none()) doc.background = ColorFrom(bg);

    RunLink link;
    link.progress = progress;
    std::vector<std::string> unused;
    lghost::FilterRunReport report;
    std::optional<Failure> failure;
    // Owned by this call. StartingSettings fills it, the module may change it through
    // parameterHandle, and it is disposed at the end of the lambda.
    Handle settings = nullptr;
    std::string warning;
    RunReleased(link, [&] {
        try {
            PrepareRun(seed, script);
            lghost::LoadedModule *module = lghost::LoadedModule::Load(desc, error);
            if (!module) Fail(Kind::error, error);
            // May set `warning` without failing; that warning is raised after the run.
            if (!lghost::StartingSettings(desc, entry, options.showDialog, assignments, settings, error, warning))
                Fail(Kind::badInput, error);
            options.parameterHandle = &settings;
            options.abortRequested = [&link] { return link.poll(); };
            options.progress = [&link](int32_t done, int32_t total) { link.report(done, total); };
            report = lghost::RunFilter(*module, entry.symbol, doc, options);
            // The handle is not disposed on this path, because the return leaves before the
            // dispose below.
            if (link.error) return;  // Ctrl-C or the progress callback: raised below
            CheckScript(&unused);
            if (!report.ok()) {
                // A plain cancel, with no host error, is a Cancelled failure. When the host
                // reported its own error, that error decides the kind.
                if (report.result == resultCancelled && report.hostError.empty())
                    Fail(Kind::cancelled, entry.menuName + " was cancelled", report.result,
                         ridedu::dialogs::TakeAnsweredAlerts());
                Fail(report.hostError.empty() ? KindOfResult(report.result) : Kind::error,
                     entry.menuName + ": " + report.message(), report.result, ridedu::dialogs::TakeAnsweredAlerts());
            }
            // Settings are saved only after a successful run. A failed save becomes a warning, so
            // the filtered image is still returned.
            if (!lghost::SaveSettings(desc.name, entry.symbol, settings, error)) warning = error;
        } catch (Failure &f) {
            failure = std::move(f);
        }
        // Reached after success and after any Failure, because the catch comes first.
        if (settings) DisposeHandle(settings);
    });
    // Thrown only after RunReleased has returned, so the GIL is held and a Python exception from
    // the link has already been raised in its place.
    if (failure) throw *failure;
    WarnUnused(unused);
    if (!warning.empty()) Warn(warning);
    py::dict out = FromDocument(doc);
    // Taken last, so the alerts from the whole run come back with the image.
    out["alerts"] = ridedu::dialogs::TakeAnsweredAlerts();
    return out;
}

lghost::FormatRunOptions RunOptionsFor(RunLink &link)
{
    lghost::FormatRunOptions o;
    o.abortRequested = [&link] { return link.poll(); };
    o.progress = [&link](int32_t done, int32_t total) { link.report(done, total); };
    return o;
}

py::dict Open(const std::string &path, std::optional<std::string> format, int page, bool autoOrient,
              const std::string &script, py::object progress)
{
    RunLink link;
    link.progress = progress;
    lghost::Document doc;
    lghost::FormatOpenResult opened;
    std::optional<Failure> failure;
    RunReleased(link, [&] {
        try {
            // Format reads take no seed; lghost's own choice applies.
            PrepareRun(std::nullopt, script);
            lghost::FormatRunOptions o = RunOptionsFor(link);
            o.page = page;
            o.autoOrient = autoOrient;
            // A named format reads through that module alone. Otherwise OpenImageFile chooses the
            // module and fills `opened` itself.
            if (format) {
                lghost::ModuleDescription desc;
                lghost::ModuleEntryInfo entry;
                FindEntry(*format, ModuleKind::format, desc, entry);
                std::string error;
                lghost::LoadedModule *module = lghost::LoadedModule::Load(desc, error);
                if (!module) Fail(Kind::error, error);
                lghost::FormatEntry fe;
                if (!lghost::ResolveFormatEntry(*module, entry.symbol, fe, error)) Fail(Kind::error, error);
                lghost::FormatRunReport r = lghost::ReadFormatFile(fe, path, doc, o);
                opened.ok = r.ok();
                opened.cancelled = r.cancelled;
                opened.module = desc.name;
                opened.error = r.message();
                // Failures are raised here with the module's result code. A cancel or a pending
                // Python exception falls through to the checks below.
                if (!r.ok() && !r.cancelled && !link.error)
                    Fail(KindOfResult(r.result), "'" + path + "': " + entry.menuName + ": " + r.message(), r.result,
                         ridedu::dialogs::TakeAnsweredAlerts());
            } else {
                opened = lghost::OpenImageFile(path, lghost::PluginDirectories(), doc, o);
            }
            if (link.error) return;
            if (opened.cancelled)
                Fail(Kind::cancelled, "reading '" + path + "' was cancelled", resultCancelled,
                     ridedu::dialogs::TakeAnsweredAlerts());
            // A read that was not cancelled but still failed is BadInput, with code 0, because
            // only the error text survives in `opened`.
            if (!opened.ok) Fail(Kind::badInput, opened.error, 0, ridedu::dialogs::TakeAnsweredAlerts());
            CheckScript();
        } catch (Failure &f) {
            failure = std::move(f);
        }
    });
    if (failure) throw *failure;
    // The reader's warnings are raised only after the run, with the GIL held.
    for (const auto &w : opened.warnings) Warn(w);
    py::dict out = FromDocument(doc);
    out["module"] = opened.module;
    out["notes"] = opened.notes;
    out["alerts"] = ridedu::dialogs::TakeAnsweredAlerts();
    return out;
}

py::list Save(const py::dict &image, const std::string &path, std::optional<std::string> format, int jpegQuality,
              std::optional<std::string> mode, int colors, bool dither, int compression, const std::string &script,
              py::object progress)
{
    lghost::Document doc = ToDocument(image);
    lghost::WriteConversion conversion;
    if (mode) {
        // "indexed" is set here directly instead of being parsed by ModeFromWord.
        if (*mode == "indexed")
            conversion.mode = kModeIndexedColor;
        else
            conversion.mode = ModeFromWord(*mode);
    }
    // colors must lie in 2 to 256. It is checked even when no reduction to indexed colour happens.
    if (colors < 2 || colors > 256) Fail(Kind::badInput, "colors: " + std::to_string(colors) + " is out of range (2 to 256)");
    if (jpegQuality < 0 || jpegQuality > 6)
        Fail(Kind::badInput, "jpeg_quality: " + std::to_string(jpegQuality) + " is out of range (0 to 6)");
    conversion.reduce.colors = colors;
    conversion.reduce.diffusion = dither;
    // An empty string stands for "no format named"; it is passed on as given.
    const std::string formatModule = format.value_or("");
    RunLink link;
    link.progress = progress;
    std::optional<Failure> failure;
    lghost::FitReport fit;
    RunReleased(link, [&] {
        try {
            PrepareRun(std::nullopt, script);
            // A writer that does not take the document's mode gets it converted.
            lghost::ModuleDescription desc;
            lghost::ModuleEntryInfo entry;
            std::vector<int16_t> modes;
            std::string writer = "'" + path + "'", error;
            // When a module writer matches, its write modes and menu name are used. Otherwise
            // `modes` stays empty and errors name the quoted path.
            if (lghost::ModuleWriterFor(path, lghost::PluginDirectories(), formatModule, desc, entry)) {
                modes = desc.writeModes;
                writer = entry.menuName;
            }
            // May convert `doc` in place, for example reducing it to `colors` entries with or
            // without dithering. Its remarks collect in `fit.told`.
            if (!lghost::FitDocumentToWriter(doc, modes, writer, conversion, fit, error))
                Fail(Kind::badInput, error + "; '" + path + "' was not written");
            lghost::FormatWriteOptions wo;
            // Assigns only the FormatRunOptions part of `wo`, so the compression set on the next
            // line is kept.
            static_cast<lghost::FormatRunOptions &>(wo) = RunOptionsFor(link);
            wo.tiffCompression = compression;
            lghost::FormatSaveResult saved =
                lghost::SaveImageFile(doc, path, lghost::PluginDirectories(), formatModule, jpegQuality, wo);
            if (link.error) return;
            if (saved.cancelled)
                Fail(Kind::cancelled, saved.module + " was cancelled; '" + path + "' was not written", resultCancelled,
                     ridedu::dialogs::TakeAnsweredAlerts());
            if (!saved.ok)
                Fail(saved.report.result ? KindOfResult(saved.report.result) : Kind::error, saved.error,
                     saved.report.result, ridedu::dialogs::TakeAnsweredAlerts());
            CheckScript();
        } catch (Failure &f) {
            failure = std::move(f);
        }
    });
    if (failure) throw *failure;
    // What the fitting step reported about changes to the document, as a list of strings.
    return py::cast(fit.told);
}

lghost::PluginEntryRef LoadEntry(const std::string &name, ModuleKind kind, std::string &menuName)
{
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo info;
    FindEntry(name, kind, desc, info);
    std::string error;
    lghost::LoadedModule *module = lghost::LoadedModule::Load(desc, error);
    if (!module) Fail(Kind::error, error);
    lghost::PluginEntryRef entry;
    if (!lghost::ResolvePluginEntry(*module, info.symbol, entry, error)) Fail(Kind::error, error);
    // A nameless entry falls back to the module's name, as in Modules.
    menuName = info.menuName.empty() ? desc.name : info.menuName;
    return entry;
}

template <class Report>
void FailForOutcome(const Report &report, const std::string &menuName)
{
    // Cancellation is checked before ok(), so a cancelled run is never reported as an ordinary
    // error.
    if (report.cancelled)
        Fail(Kind::cancelled, menuName + " was cancelled", report.result, ridedu::dialogs::TakeAnsweredAlerts());
    if (!report.ok())
        Fail(report.hostError.empty() ? KindOfResult(report.result) : Kind::error, menuName + ": " + report.message(),
             report.result, ridedu::dialogs::TakeAnsweredAlerts());
}

py::dict Acquire(const std::string &name, const std::string &script, std::optional<uint32_t> seed, py::object progress)
{
    RunLink link;
    link.progress = progress;
    lghost::Document doc;
    std::vector<std::string> unused;
    lghost::AcquireRunReport report;
    std::optional<Failure> failure;
    RunReleased(link, [&] {
        try {
            PrepareRun(seed, script);
            std::string menuName;
            lghost::PluginEntryRef entry = LoadEntry(name, ModuleKind::acquire, menuName);
            lghost::AcquireRunOptions o;
            o.abortRequested = [&link] { return link.poll(); };
            o.progress = [&link](int32_t done, int32_t total) { link.report(done, total); };
            // The document may come back packed. FromDocument then returns its colour channels
            // without alpha.
            o.keepPacked = true;
            report = lghost::RunAcquire(entry, doc, o);
            if (link.error) return;
            CheckScript(&unused);
            FailForOutcome(report, menuName);
        } catch (Failure &f) {
            failure = std::move(f);
        }
    });
    if (failure) throw *failure;
    WarnUnused(unused);
    py::dict out = FromDocument(doc);
    // The name the acquire module gave its document.
    out["name"] = report.documentName;
    out["alerts"] = ridedu::dialogs::TakeAnsweredAlerts();
    return out;
}

py::dict Export(const std::string &name, const py::dict &image, const std::string &script, std::optional<std::string> docName,
                std::optional<uint32_t> seed, py::object progress)
{
    lghost::Document doc = ToDocument(image);
    doc.unpack();
    RunLink link;
    link.progress = progress;
    std::vector<std::string> unused;
    lghost::ExportRunReport report;
    std::optional<Failure> failure;
    RunReleased(link, [&] {
        try {
            PrepareRun(seed, script);
            std::string menuName;
            lghost::PluginEntryRef entry = LoadEntry(name, ModuleKind::export_, menuName);
            lghost::ExportRunOptions o;
            o.documentName = docName.value_or("Untitled");
            o.abortRequested = [&link] { return link.poll(); };
            o.progress = [&link](int32_t done, int32_t total) { link.report(done, total); };
            report = lghost::RunExport(entry, doc, o);
            if (link.error) return;
            CheckScript(&unused);
            FailForOutcome(report, menuName);
        } catch (Failure &f) {
            failure = std::move(f);
        }
    });
    if (failure) throw *failure;
    WarnUnused(unused);
    py::dict out = FromDocument(doc);
    out["alerts"] = ridedu::dialogs::TakeAnsweredAlerts();
    return out;
}

// Draws a drawing file through the parser module onto a page of the kind
// "png", "svg" or "pdf" at `target`, as plughost parse does; the problems
// the module reports come back as warnings.
std::vector<std::string> Parse(const std::string &path, double dpi, const std::string &kindWord,
                               const std::string &target, const std::string &moduleName, py::object progress)
{
    // The negated form also refuses NaN, which fails every comparison.
    if (!(dpi >= 1 && dpi <= 7200)) Fail(Kind::badInput, "dpi: " + std::to_string(dpi) + " is out of range (1 to 7200)");
    lghost::ZGMCairo::Kind kind = lghost::ZGMCairo::Kind::png;
    if (kindWord == "svg")
        kind = lghost::ZGMCairo::Kind::svg;
    else if (kindWord == "pdf")
        kind = lghost::ZGMCairo::Kind::pdf;
    else if (kindWord != "png")
        Fail(Kind::badInput, "format: expected array, png, svg or pdf, not '" + kindWord + "'");
    lghost::ModuleDescription desc;
    lghost::ModuleEntryInfo info;
    // Looked up before the run, so a missing module is raised without taking the host lock.
    FindEntry(moduleName, ModuleKind::parser, desc, info);
    RunLink link;
    link.progress = progress;
    std::vector<std::string> problems;
    std::optional<Failure> failure;
    RunReleased(link, [&] {
        try {
            // Parser runs take no seed and no script; CheckScript is not called afterwards.
            PrepareRun(std::nullopt, "");
            std::string error;
            lghost::LoadedModule *m = lghost::LoadedModule::Load(desc, error);
            if (!m) Fail(Kind::error, error);
            lghost::ParserEntry entry;
            entry.symbol = info.symbol;
            entry.module = m;
            if (!(entry.proc = m->entry(info.symbol, error))) Fail(Kind::error, error);
            lghost::ParserRunOptions opts;
            // Fed during both passes, so problems found while measuring the box come back too.
            opts.report = [&problems](const std::string &msg, const std::string &detail) {
                problems.push_back(msg + (detail.empty() ? "" : " " + detail));
            };
            // The box first: the page is made from it.
            opts.parse = false;
            // The first pass does not parse. With NullProcs it only fills `head` through the
            // pointer given, and it has no progress or abort callback.
            lghost::ParserRunReport head = lghost::RunParserFile(entry, path, lghost::NullProcs(), &head, opts);
            if (!head.ok()) Fail(KindOfResult(head.result), "'" + path + "': " + head.message(), head.result);
            // The box needs index 2 above index 0 and index 3 above index 1. A zero or negative
            // extent cannot make a page.
            if (head.artBounds[2] <= head.artBounds[0] || head.artBounds[3] <= head.artBounds[1])
                Fail(Kind::badInput, "'" + path + "': the drawing's bounding box is empty");
            // The page's size comes from the box and `dpi`, and its output goes to `target`.
            lghost::ZGMCairo page(kind, target, head.artBounds, dpi);
            if (!page.ok()) Fail(Kind::error, "'" + path + "': " + page.error());
            opts.parse = true;
            opts.progress = [&link](int32_t done, int32_t total) { link.report(done, total); };
            // The second pass parses and draws through SinkProcs into `page`. Only this pass
            // reports progress.
            lghost::ParserRunReport report = lghost::RunParserFile(entry, path, lghost::SinkProcs(), &page, opts);
            if (link.error) return;
            if (!report.ok()) Fail(KindOfResult(report.result), "'" + path + "': " + report.message(), report.result);
            // Called only after a successful parse; it writes `target`, and a failure to finish is
            // an Error naming the target.
            if (!page.finish()) Fail(Kind::error, "'" + target + "': " + page.error());
        } catch (Failure &f) {
            failure = std::move(f);
        }
    });
    if (failure) throw *failure;
    return problems;
}

}  // namespace

// The functions take every argument without defaults; lumograph/__init__.py supplies them.
PYBIND11_MODULE(_lumograph, m)
{
    m.doc() = "The suite's modules in this process, through the drivers plughost uses.";

    // Failures become the classes of lumograph._errors.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Anything that is not a Failure falls through, and the next registered translator
            // handles it.
            if (p) std::rethrow_exception(p);
        } catch (const Failure &f) {
            // Indexed by Kind, so this list must keep the enum's order: error, cancelled,
            // badInput, noMemory, notFound, script.
            static const char *const kNames[] = {"Error", "Cancelled", "BadInput", "OutOfMemory", "ModuleNotFound",
                                                 "ScriptStopped"};
            py::object errors = py::module_::import("lumograph._errors");
            py::object cls = errors.attr(kNames[int(f.kind)]);
            // The class is called with (message, code, alerts) and the instance is set as the
            // pending exception. The translator runs with the GIL held, so import and construction
            // are allowed here.
            py::object exc = cls(f.message, f.code, f.alerts);
            PyErr_SetObject(cls.ptr(), exc.ptr());
        }
    });

    m.def("set_plugin_directory", &lghost::SetDefaultPluginDirectory, py::arg("dir"));
    m.def("set_default_folder", [](const std::string &dir) { ridedu::files::SetDefaultFolder(dir); }, py::arg("dir"));
    m.def("plugin_directories", &lghost::PluginDirectories);
    m.def("modules", &Modules, py::arg("kind") = py::none());
    m.def("settings", &Settings, py::arg("name"));
    m.def("reset", &Reset, py::arg("name"));
    m.def("settings_path", &lghost::SettingsDirectory);
    // `dialog` is ignored when `assignments` is not empty, and `mode` cannot be combined with
    // `keep_mode`.
    m.def("filter", &Filter, py::arg("image"), py::arg("name"), py::arg("rect"), py::arg("mask"), py::arg("mode"),
          py::arg("keep_mode"), py::arg("dialog"), py::arg("script"), py::arg("interpolation"), py::arg("seed"),
          py::arg("fg"), py::arg("bg"), py::arg("progress"), py::arg("assignments"));
    m.def("open", &Open, py::arg("path"), py::arg("format"), py::arg("page"), py::arg("auto_orient"),
          py::arg("script"), py::arg("progress"));
    m.def("save", &Save, py::arg("image"), py::arg("path"), py::arg("format"), py::arg("jpeg_quality"),
          py::arg("mode"), py::arg("colors"), py::arg("dither"), py::arg("compression"), py::arg("script"),
          py::arg("progress"));
    m.def("acquire", &Acquire, py::arg("name"), py::arg("script"), py::arg("seed"), py::arg("progress"));
    m.def("export", &Export, py::arg("name"), py::arg("image"), py::arg("script"), py::arg("doc_name"),
          py::arg("seed"), py::arg("progress"));
    m.def("parse", &Parse, py::arg("path"), py::arg("dpi"), py::arg("kind"), py::arg("target"), py::arg("module"),
          py::arg("progress"));
    // Set from the LG_VERSION macro when the module is built.
    m.attr("version") = LG_VERSION;
}
