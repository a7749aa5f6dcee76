// The host's drawing procedures for the vector-file parser: a table whose
// every slot forwards to a ZGMSink, and the sinks: a recorder (one line
// per call, arguments exact), a cairo renderer (PNG, SVG, PDF) and a tee.
// A null table (every slot a no-op) serves timing.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ZGMProcs.h"

namespace lghost {

class ZGMSink {
public:
    virtual ~ZGMSink() = default;
    virtual void newPath() {}
    virtual void moveTo(ZGMPoint) {}
    virtual void lineTo(ZGMPoint) {}
    virtual void curveTo(ZGMPoint, ZGMPoint, ZGMPoint) {}
    virtual void curveToFromCurrent(ZGMPoint, ZGMPoint) {}
    virtual void closePath() {}
    virtual void clip() {}
    virtual void gsave() {}
    virtual void grestore() {}
    virtual void translate(Fixed, Fixed) {}
    virtual void concatTransform(const Fixed *, int32_t) {}
    virtual void setLineWidth(Fixed) {}
    virtual void setDash(Fixed, int32_t, const Fixed *) {}
    virtual void setLineCap(int32_t) {}
    virtual void setLineJoin(int32_t) {}
    virtual void setMiterLimit(Fixed) {}
    virtual void setGray(Fixed) {}
    virtual void setCMYKColor(Fixed, Fixed, Fixed, Fixed) {}
    virtual void setOverprint(int32_t) {}
    virtual void fill() {}
    virtual void stroke() {}
    virtual void image(int32_t, int32_t, int32_t, int32_t) {}
    virtual void showText(const void *, int32_t) {}
    virtual void annotate(OSType, const void *, int32_t) {}
    virtual void unusedSlot(int) {}
};

// Version 1, count 42, no null slot; the context handed with it is the sink.
ZGMProcs SinkProcs();
// Every slot does nothing.
ZGMProcs NullProcs();

// Fixed as an exact decimal (every 16.16 value has a finite one).
std::string FormatFixed(Fixed f);

class ZGMRecorder : public ZGMSink {
public:
    explicit ZGMRecorder(std::FILE *out) : out_(out) {}
    explicit ZGMRecorder(std::string *text) : text_(text) {}
    void newPath() override { line("newPath"); }
    void moveTo(ZGMPoint p) override { line("moveTo " + pt(p)); }
    void lineTo(ZGMPoint p) override { line("lineTo " + pt(p)); }
    void curveTo(ZGMPoint a, ZGMPoint b, ZGMPoint c) override { line("curveTo " + pt(a) + " " + pt(b) + " " + pt(c)); }
    void curveToFromCurrent(ZGMPoint b, ZGMPoint c) override { line("curveToFromCurrent " + pt(b) + " " + pt(c)); }
    void closePath() override { line("closePath"); }
    void clip() override { line("clip"); }
    void gsave() override { line("gsave"); }
    void grestore() override { line("grestore"); }
    void translate(Fixed x, Fixed y) override { line("translate " + FormatFixed(x) + " " + FormatFixed(y)); }
    void concatTransform(const Fixed *m, int32_t flags) override;
    void setLineWidth(Fixed w) override { line("setLineWidth " + FormatFixed(w)); }
    void setDash(Fixed offset, int32_t count, const Fixed *lengths) override;
    void setLineCap(int32_t v) override { line("setLineCap " + std::to_string(v)); }
    void setLineJoin(int32_t v) override { line("setLineJoin " + std::to_string(v)); }
    void setMiterLimit(Fixed v) override { line("setMiterLimit " + FormatFixed(v)); }
    void setGray(Fixed g) override { line("setGray " + FormatFixed(g)); }
    void setCMYKColor(Fixed c, Fixed m, Fixed y, Fixed k) override
    {
        line("setCMYKColor " + FormatFixed(c) + " " + FormatFixed(m) + " " + FormatFixed(y) + " " + FormatFixed(k));
    }
    void setOverprint(int32_t v) override { line("setOverprint " + std::to_string(v)); }
    void fill() override { line("fill"); }
    void stroke() override { line("stroke"); }
    void image(int32_t a, int32_t b, int32_t c, int32_t d) override;
    // One line for the call, then one per record of the chain.
    void showText(const void *record, int32_t flags) override;
    void annotate(OSType selector, const void *data, int32_t length) override;
    void unusedSlot(int slot) override { line("slot" + std::to_string(slot)); }

private:
    static std::string pt(ZGMPoint p) { return FormatFixed(p.x) + " " + FormatFixed(p.y); }
    void line(const std::string &s);
    std::FILE *out_ = nullptr;
    std::string *text_ = nullptr;
};

class ZGMTee : public ZGMSink {
public:
    ZGMTee(ZGMSink &a, ZGMSink &b) : a_(a), b_(b) {}
#define LG_TEE(name, params, args)                                                                          \
    void name params override                                                                               \
    {                                                                                                       \
        a_.name args;                                                                                       \
        b_.name args;                                                                                       \
    }
    LG_TEE(newPath, (), ())
    LG_TEE(moveTo, (ZGMPoint p), (p))
    LG_TEE(lineTo, (ZGMPoint p), (p))
    LG_TEE(curveTo, (ZGMPoint p, ZGMPoint q, ZGMPoint r), (p, q, r))
    LG_TEE(curveToFromCurrent, (ZGMPoint p, ZGMPoint q), (p, q))
    LG_TEE(closePath, (), ())
    LG_TEE(clip, (), ())
    LG_TEE(gsave, (), ())
    LG_TEE(grestore, (), ())
    LG_TEE(translate, (Fixed x, Fixed y), (x, y))
    LG_TEE(concatTransform, (const Fixed *m, int32_t f), (m, f))
    LG_TEE(setLineWidth, (Fixed v), (v))
    LG_TEE(setDash, (Fixed o, int32_t n, const Fixed *l), (o, n, l))
    LG_TEE(setLineCap, (int32_t v), (v))
    LG_TEE(setLineJoin, (int32_t v), (v))
    LG_TEE(setMiterLimit, (Fixed v), (v))
    LG_TEE(setGray, (Fixed v), (v))
    LG_TEE(setCMYKColor, (Fixed c, Fixed m, Fixed y, Fixed k), (c, m, y, k))
    LG_TEE(setOverprint, (int32_t v), (v))
    LG_TEE(fill, (), ())
    LG_TEE(stroke, (), ())
    LG_TEE(image, (int32_t a, int32_t b, int32_t c, int32_t d), (a, b, c, d))
    LG_TEE(showText, (const void *t, int32_t f), (t, f))
    LG_TEE(annotate, (OSType s, const void *d, int32_t n), (s, d, n))
    LG_TEE(unusedSlot, (int s), (s))
#undef LG_TEE
private:
    ZGMSink &a_, &b_;
};

// Draws in PostScript's model on cairo: gsave and grestore keep the path,
// fill and stroke consume it, clip keeps it; nonzero winding. Grey g is
// (g, g, g); CMYK is R = 1 - min(1, C + K), G = 1 - min(1, M + K),
// B = 1 - min(1, Y + K). Nothing from the file reaches cairo unchecked, so
// its sticky error state is never set by a file value.
//
// A large PNG page is drawn by worker threads, one per horizontal band of
// the page: the calls are recorded in order, every worker replays the whole
// graphics state on a page of its own, and draws each painting whose device
// box touches its band (one crossing bands is drawn by each of their
// workers); at the end each band's rows are taken from its worker. Every
// pixel thus sees the same paintings in the same order as on one thread,
// each drawn by cairo unclipped with the same path and state: the pixels do
// not depend on the number of threads, and no worker waits for another.
class ZGMCairo : public ZGMSink {
public:
    enum class Kind { png, svg, pdf };
    static constexpr int kMaxSide = 30000;
    // bounds: left, bottom, right, top in points; dpi applies to PNG.
    // threads: 0 chooses (one thread for small pages, else up to the
    // processor count); more than 1 draws a PNG page in that many bands.
    ZGMCairo(Kind kind, const std::string &path, const Fixed bounds[4], double dpi, int threads = 0);
    ~ZGMCairo() override;
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    // Writes the file; false with error() set on any failure.
    bool finish();
    int width() const { return width_; }
    int height() const { return height_; }
    int threads() const;

    void newPath() override;
    void moveTo(ZGMPoint p) override;
    void lineTo(ZGMPoint p) override;
    void curveTo(ZGMPoint a, ZGMPoint b, ZGMPoint c) override;
    void curveToFromCurrent(ZGMPoint b, ZGMPoint c) override;
    void closePath() override;
    void clip() override;
    void gsave() override;
    void grestore() override;
    void translate(Fixed x, Fixed y) override;
    void concatTransform(const Fixed *m, int32_t flags) override;
    void setLineWidth(Fixed w) override;
    void setDash(Fixed offset, int32_t count, const Fixed *lengths) override;
    void setLineCap(int32_t v) override;
    void setLineJoin(int32_t v) override;
    void setMiterLimit(Fixed v) override;
    void setGray(Fixed g) override;
    void setCMYKColor(Fixed c, Fixed m, Fixed y, Fixed k) override;
    void fill() override;
    void stroke() override;
    // Glyphs of the faces that gave the widths, at the record's font
    // matrix and start, with its extra advances: filled (1), stroked (2),
    // or, for the whole chain, intersected with the clip (4).
    void showText(const void *record, int32_t flags) override;

    struct Page;    // a cairo context and its graphics state
    struct Layout;  // text records to placed glyphs
    struct Bands;   // the recorder and the band workers

private:
    Kind kind_;
    std::string path_;
    cairo_surface_t *surface_ = nullptr;
    std::unique_ptr<Page> page_;     // drawing on this thread
    std::unique_ptr<Layout> layout_;
    std::unique_ptr<Bands> bands_;   // or drawing by workers
    int width_ = 0, height_ = 0;
    std::string error_;
};

}  // namespace lghost
