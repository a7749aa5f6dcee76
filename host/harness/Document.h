// The host's in-memory document: planes of 8-bit samples, the colour mode,
// an optional layer (transparency and layer mask), extra channels, a
// selection mask, the palette, colours and document resources.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "protocol/FilterRecord.h"
#include "protocol/Types.h"

namespace lghost {

// Number of colour planes a mode has (bitmap, grey, indexed, duotone and
// multichannel count one; RGB, HSL, HSB and Lab three; CMYK four).
int ColorPlanesForMode(int mode);
const char *ModeName(int mode);
// The short word for a mode in module descriptions and options ("bitmap",
// "grey", "indexed", "rgb", "cmyk", "hsl", "hsb", "multichannel",
// "duotone", "lab"), and back; false for a word that names no mode.
const char *ModeWord(int mode);
bool ParseModeWord(const std::string &word, int16_t &mode);

// Revert information a file-format module asked the host to keep with the
// document: the module, the file it read or wrote (a canonical path), and
// the module's block. It is handed back to that module when it reads the
// same file again. An empty module name means there is none.
struct RevertRecord {
    std::string module;
    std::string file;
    std::vector<uint8_t> data;
    bool empty() const { return module.empty(); }
};

// One plane of 8-bit samples, a vector-like buffer whose storage comes
// zeroed from the system: a large plane's pages are committed only when
// something writes them, so the rows of a document that a reader never
// reached cost neither memory nor time. Planes of 16 MiB or more are
// mapped straight from the system, with a page after them that faults
// when touched. Plane(n) is n zeros; growing
// keeps the contents and adds zeros. It converts to and from
// std::vector<uint8_t> and compares with one.
class Plane {
public:
    using value_type = uint8_t;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = uint8_t &;
    using const_reference = const uint8_t &;
    using pointer = uint8_t *;
    using const_pointer = const uint8_t *;
    using iterator = uint8_t *;
    using const_iterator = const uint8_t *;

    Plane() = default;
    explicit Plane(size_t n) { take(Zeroed(n), n); }
    Plane(size_t n, uint8_t value) : Plane(n) { std::memset(data_, value, n); }
    Plane(std::initializer_list<uint8_t> values) : Plane(values.begin(), values.end()) {}
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    Plane(It first, It last)
    {
        using Category = typename std::iterator_traits<It>::iterator_category;
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, Category>) {
            // The size is known up front: one copy, straight into the plane.
            const size_t n = size_t(std::distance(first, last));
            take(Zeroed(n), n);
            std::copy(first, last, data_);
        } else {
            std::vector<uint8_t> v(first, last);
            take(Zeroed(v.size()), v.size());
            if (!v.empty()) std::memcpy(data_, v.data(), v.size());
        }
    }
    Plane(const std::vector<uint8_t> &v) : Plane(v.begin(), v.end()) {}
    Plane(const Plane &o) : Plane(o.begin(), o.end()) {}
    Plane(Plane &&o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
    // n bytes whose values are unspecified, for a buffer its maker writes
    // from end to end before reading (a copy of the file, a snapshot). A
    // large one may take over the pages of the large plane released last,
    // which then need no clearing by the system.
    static Plane Scratch(size_t n)
    {
        Plane p;
        p.take(Unset(n), n);
        return p;
    }
    ~Plane() { Release(data_, size_); }
    Plane &operator=(Plane o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    Plane &operator=(const std::vector<uint8_t> &v) { return *this = Plane(v); }
    Plane &operator=(std::initializer_list<uint8_t> values) { return *this = Plane(values); }
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

    uint8_t *data() noexcept { return data_; }
    const uint8_t *data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    uint8_t &operator[](size_t i) { return data_[i]; }
    const uint8_t &operator[](size_t i) const { return data_[i]; }
    uint8_t &at(size_t i) { return i < size_ ? data_[i] : throw std::out_of_range("plane index"); }
    const uint8_t &at(size_t i) const { return i < size_ ? data_[i] : throw std::out_of_range("plane index"); }
    uint8_t &front() { return data_[0]; }
    uint8_t &back() { return data_[size_ - 1]; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }

    void clear() noexcept { *this = Plane(); }
    void assign(size_t n, uint8_t value) { *this = Plane(n, value); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    void assign(It first, It last)
    {
        *this = Plane(first, last);
    }
    // Keeps the first min(n, size()) samples; new ones are zero (or `value`).
    void resize(size_t n)
    {
        if (n == size_) return;
        uint8_t *p = Zeroed(n);
        if (size_ && n) std::memcpy(p, data_, std::min(n, size_));
        Release(data_, size_);
        take(p, n);
    }
    void resize(size_t n, uint8_t value)
    {
        const size_t old = size_;
        resize(n);
        if (n > old) std::memset(data_ + old, value, n - old);
    }

    friend bool operator==(const Plane &a, const Plane &b) { return Same(a.data_, a.size_, b.data_, b.size_); }
    friend bool operator==(const Plane &a, const std::vector<uint8_t> &b) { return Same(a.data_, a.size_, b.data(), b.size()); }
    friend bool operator==(const std::vector<uint8_t> &a, const Plane &b) { return b == a; }

private:
    // n zero bytes (nullptr for none; std::bad_alloc when there is no
    // memory), and their release.
    static uint8_t *Zeroed(size_t n);
    static uint8_t *Unset(size_t n);
    static void Release(uint8_t *p, size_t n) noexcept;
    static bool Same(const uint8_t *a, size_t an, const uint8_t *b, size_t bn)
    {
        return an == bn && (an == 0 || std::memcmp(a, b, an) == 0);
    }
    void take(uint8_t *p, size_t n)
    {
        data_ = p;
        size_ = n;
    }
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

struct Document {
    int16_t mode = kModeRGBColor;
    int32_t width = 0;
    int32_t height = 0;

    // Planes in document order: colour planes; then, when the target is a
    // layer, its transparency plane and its layer mask; then the extra
    // (alpha) channels. Each plane holds width x height bytes, row-major.
    // A bitmap-mode plane holds 0 for black and 255 for white.
    std::vector<Plane> planes;
    // The colour planes' samples may instead be kept packed: colorPlanes()
    // bytes a pixel side by side, row-major, as an interleaved file holds
    // them. Then `planes` holds only the colour planes, each empty, and
    // their samples are here. Only a reader asked for it makes this form
    // (a grey or RGB document read from a raw netpbm file), for a caller
    // that hands the document to the filter driver and the writers, which
    // take it as it is; anything else calls unpack() first.
    Plane packed;
    bool hasTransparency = false;  // the target is a layer with transparency
    bool hasLayerMask = false;
    std::vector<std::string> channelNames;  // one per plane; may be empty

    // Selection: width x height bytes, 0 unselected .. 255 selected; empty
    // when there is no selection.
    std::vector<uint8_t> selection;

    // Indexed mode: the colour table.
    std::array<uint8_t, 256> red{}, green{}, blue{};
    int paletteSize = 0;
    // The palette entry that stands for transparent pixels (a GIF's
    // Graphic Control Extension, a palette PNG's single transparent entry),
    // or -1 for none. Indexed documents only; kept by the writers that can
    // say so (PNG's tRNS, GIF89a's extension, a PAM's companion).
    int transparentIndex = -1;

    Fixed horizontalRes = 72 << 16;
    Fixed verticalRes = 72 << 16;
    RGBColor foreground{0, 0, 0};
    RGBColor background{0xFFFF, 0xFFFF, 0xFFFF};

    // Document resources (type -> entries in order), kept with the document.
    std::map<OSType, std::vector<std::vector<uint8_t>>> resources;

    // The last file-format module's revert information (kept in a lossless
    // PAM's companion as the host's own resource).
    RevertRecord revert;

    int colorPlanes() const { return ColorPlanesForMode(mode); }
    int layerPlaneCount() const { return colorPlanes() + (hasTransparency ? 1 : 0) + (hasLayerMask ? 1 : 0); }
    int extraChannels() const { return int(planes.size()) - layerPlaneCount(); }
    size_t planeBytes() const { return size_t(width) * size_t(height); }
    bool isLayered() const { return hasTransparency || hasLayerMask; }
    bool isPacked() const { return !packed.empty(); }
    // Moves packed samples into the colour planes (nothing when unpacked).
    void unpack();
    // Makes the colour planes from `samples`, laid out as `packed`, and
    // leaves the document unpacked (its own packed samples released).
    void unpackFrom(const Plane &samples);

    // Sets `count` planes of width x height bytes, each filled with `fill`
    // (each plane made on its own: no prototype copied into the others; a
    // fill of 0 writes nothing).
    void setPlanes(size_t count, uint8_t fill = 0);
    // A document of the given mode and size with `extra` extra channels,
    // every plane filled with `fill`.
    static Document Make(int16_t mode, int32_t width, int32_t height, int extra = 0, uint8_t fill = 0);
    // The channel's display name: the stored one, or a default ("Red", "Alpha 1" ...).
    std::string channelName(int plane) const;
    // Checks the invariants above; returns an empty string when they hold.
    std::string validate() const;
};

// `doc` itself when its samples are in planes, else an unpacked copy made
// in `scratch`: for code that only reads planes.
const Document &Unpacked(const Document &doc, Document &scratch);

}  // namespace lghost
