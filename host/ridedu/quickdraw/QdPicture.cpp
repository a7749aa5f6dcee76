// Playing pictures: GetPicture, KillPicture and DrawPicture for version 1
// (byte opcodes) and version 2 (word opcodes, data padded to words)
// pictures. The picture's frame (or the extended header's source
// rectangle) maps onto the destination rectangle; coordinates, pen, oval
// and text sizes are scaled with it, and drawing is clipped to the port.
//
// Every opcode's data is checked against the handle before it is read. A
// malformed opcode ends the picture where it stands: what was drawn stays,
// and QDError reports paramErr. The port's drawing state is put back
// when the picture ends.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QdPictureInternal.h"
#include "ridedu/resources/Resources.h"

using namespace ridedu::qd;
using namespace ridedu::qd::pict;

namespace {

// The end opcode. In a version 1 picture it is the only byte opcode above 0xA1 that Play accepts.
constexpr uint16_t kOpEnd = 0x00FF;

// The port fields a picture may change.
struct SavedState {
    Point pnLoc, pnSize;
    int16_t pnMode;
    Pattern pnPat, bkPat, fillPat;
    PixPatHandle pnPixPat, bkPixPat, fillPixPat;
    int16_t txFont, txMode, txSize;
    Style txFace;
    Fixed spExtra;
    int32_t fgColor, bkColor;
    RGBColor rgbFgColor, rgbBkColor, opColor, hiliteColor;
    int16_t pnVis;

    // Copies every listed field when it is built. The Player builds one before its first opcode,
    // so it holds the port as it was before the picture began.
    explicit SavedState(GrafPtr p)
        : pnLoc(p->pnLoc), pnSize(p->pnSize), pnMode(p->pnMode), pnPat(p->pnPat), bkPat(p->bkPat),
          fillPat(p->fillPat), pnPixPat(p->pnPixPat), bkPixPat(p->bkPixPat), fillPixPat(p->fillPixPat),
          txFont(p->txFont), txMode(p->txMode), txSize(p->txSize), txFace(p->txFace), spExtra(p->spExtra),
          fgColor(p->fgColor), bkColor(p->bkColor), rgbFgColor(p->rgbFgColor), rgbBkColor(p->rgbBkColor),
          opColor(p->opColor), hiliteColor(p->hiliteColor), pnVis(p->pnVis)
    {
    }
    // Writes back the handle values it saved, so the port no longer points at any pix pat the
    // picture installed.
    void Restore(GrafPtr p) const
    {
        p->pnLoc = pnLoc;
        p->pnSize = pnSize;
        p->pnMode = pnMode;
        p->pnPat = pnPat;
        p->bkPat = bkPat;
        p->fillPat = fillPat;
        p->pnPixPat = pnPixPat;
        p->bkPixPat = bkPixPat;
        p->fillPixPat = fillPixPat;
        p->txFont = txFont;
        p->txMode = txMode;
        p->txSize = txSize;
        p->txFace = txFace;
        p->spExtra = spExtra;
        p->fgColor = fgColor;
        p->bkColor = bkColor;
        p->rgbFgColor = rgbFgColor;
        p->rgbBkColor = rgbBkColor;
        p->opColor = opColor;
        p->hiliteColor = hiliteColor;
        p->pnVis = pnVis;
    }
};

// Shape verbs, in opcode order.
enum Verb { kFrame, kPaint, kErase, kInvert, kFill };

// Walks one picture's opcodes. It keeps the state the picture holds apart from the port: the pen
// and text location in picture coordinates, the last shape of each kind for the Same opcodes, the
// text ratio and the font map. Its destructor puts the port back.
class Player {
public:
    // in_ is held by reference, so the BytesIn must outlive the Player. saved_ is taken here,
    // before any opcode runs.
    Player(const BytesIn &in, GrafPtr port, const Mapper &m) : in_(in), port_(port), m_(m), saved_(port) {}
    ~Player()
    {
        // Restore comes first. It repoints the port's pattern handles at the saved ones, so the
        // pix pats freed below are no longer the port's.
        saved_.Restore(port_);
        if (savedClip_) {
            // The saved clip is copied into the port's existing region rather than swapped in, so
            // the port keeps the same clipRgn handle.
            if (port_->clipRgn) CopyRgn(savedClip_, port_->clipRgn);
            DisposeRgn(savedClip_);
        }
        for (PixPatHandle pp : ownPats_) DisposePixPat(pp);
        if (poly_) DisposeHandle(reinterpret_cast<Handle>(poly_));
        if (rgn_) DisposeRgn(rgn_);
    }
    // Plays the opcodes from `at`; false when the picture is malformed.
    bool Play(size_t at, bool v2);

private:
    // Returns the offset past the opcode's data, or 0 when it is malformed;
    // sets done_ at the end opcode.
    size_t Op(uint16_t op, size_t p);
    size_t Text(size_t p, int32_t dh, int32_t dv, bool hasPoint);
    // kind: 0 rect, 1 round rect, 2 oval, 3 arc, 4 polygon, 5 region, matching the opcode groups
    // that Op decodes.
    void Shape(int kind, Verb verb);
    void SetPixPat(PixPatHandle *slot, Pattern *pat, const Pattern &fallback, bool isRgb, const RGBColor &rgb);
    bool SetClip(const RegionShape &r);
    // The region whose data starts at p (its size word), mapped onto the
    // port; false when the data is not a region.
    bool MappedRegion(size_t p, RegionShape &out) const;
    // Maps a picture point onto the port and clamps each part to 16 bits. Point is built v first,
    // then h.
    Point Pt(int16_t h, int16_t v) const { return {Clamp16(m_.Y(v)), Clamp16(m_.X(h))}; }
    // A point stored in the picture as v, then h.
    Point PtAt(size_t p) const { return Pt(in_.S16(p + 2), in_.S16(p)); }
    Rect Mapped(const Rect &r) const { return ToRect(m_.Map(r)); }
    // The first pair recorded for a picture font number wins. Numbers with no fontName entry pass
    // through unchanged.
    int16_t MapFont(int16_t id) const
    {
        for (const auto &f : fonts_)
            if (f.first == id) return f.second;
        return id;
    }

    const BytesIn &in_;
    GrafPtr port_;
    // A copy, so the Origin opcode's shifts last only for this picture.
    Mapper m_;
    SavedState saved_;
    // v2_ picks the word-sized forms of opcodes. done_ is set by the end opcode and stops Play.
    bool v2_ = false, done_ = false;
    // Kept unmapped, so relative line offsets add up in picture units and each endpoint is mapped
    // afresh.
    Point pen_{0, 0};      // in picture coordinates
    // LongText sets it; DHText and DVText add to it.
    Point textLoc_{0, 0};
    // The text ratio (TxRatio): text sizes by numer.v / denom.v, widths
    // further by (numer.h / denom.h) / (numer.v / denom.v).
    Point ratioNumer_{1, 1}, ratioDenom_{1, 1};
    // Corner width and height for round rects, stored v then h in picture units; Shape scales them
    // as lengths.
    Point ovSize_{0, 0};
    // The Same opcodes redraw these. Each starts as an all-zero rect.
    Rect lastRect_{}, lastRRect_{}, lastOval_{}, lastArc_{};
    // Start and extent of arcs, passed to the arc calls without scaling.
    int16_t arcStart_ = 0, arcAngle_ = 0;
    // Owned by the Player, replaced by each new polygon or region opcode, and freed in the
    // destructor.
    PolyHandle poly_ = nullptr;
    RgnHandle rgn_ = nullptr;
    // Every RGB pix pat made for this picture. They are kept to the end because the port may point
    // at them until Restore.
    std::vector<PixPatHandle> ownPats_;
    // Pairs of picture font number and local font number, appended by each fontName opcode.
    std::vector<std::pair<int16_t, int16_t>> fonts_;
    RgnHandle savedClip_ = nullptr;   // the port's clip before the first Clip opcode
    // The saved port clip as a shape; each picture clip is intersected with it.
    RegionShape portClip_;
};

// The picture's clip region works inside the port's own.
bool Player::SetClip(const RegionShape &r)
{
    // A port with no clip region, or an empty master pointer, leaves the picture's clip unapplied.
    // This is not an error.
    if (!port_->clipRgn || !*port_->clipRgn) return true;
    // Only the first Clip opcode saves the port's clip. Later clips intersect that saved shape,
    // not the previous picture clip, so a picture clip can widen again within the port's.
    if (!savedClip_) {
        savedClip_ = NewRgn();
        if (!savedClip_) return false;
        CopyRgn(port_->clipRgn, savedClip_);
        portClip_ = ShapeOf(savedClip_);
    }
    StoreShape(port_->clipRgn, SectShapes(portClip_, r));
    return true;
}

bool Player::MappedRegion(size_t p, RegionShape &out) const
{
    // Op has already checked that the size is at least 10 and that its bytes are present. The size
    // word counts itself.
    const uint16_t size = in_.U16(p);
    RegionShape raw;
    if (!ParseRegion(in_.At(p), size, true, raw)) return false;
    // Horizontal edges go through m_.X and vertical ones through m_.Y, as for points.
    out = MapShape(raw, [this](int32_t x) { return m_.X(x); }, [this](int32_t y) { return m_.Y(y); });
    return true;
}

// The 8-byte pattern is always set and the slot cleared. Only an RGB pattern (type 2) gets a pix
// pat. Types 0 and 1, and a failed NewPixPat, draw with the plain pattern.
void Player::SetPixPat(PixPatHandle *slot, Pattern *pat, const Pattern &fallback, bool isRgb, const RGBColor &rgb)
{
    *pat = fallback;
    *slot = nullptr;
    if (!isRgb) return;
    PixPatHandle pp = NewPixPat();
    if (!pp) return;
    // Recorded before it is filled, so the destructor frees it whatever follows.
    ownPats_.push_back(pp);
    MakeRGBPat(pp, &rgb);
    *slot = pp;
}

void Player::Shape(int kind, Verb verb)
{
    // Read at draw time, so the latest FillPat or FillPixPat opcode applies. A pix pat, when set,
    // takes the place of the plain pattern.
    const Pattern fill = port_->fillPat;
    PixPatHandle fillPP = port_->fillPixPat;
    switch (kind) {
    case 0: {
        const Rect r = Mapped(lastRect_);
        switch (verb) {
        case kFrame: FrameRect(&r); break;
        case kPaint: PaintRect(&r); break;
        case kErase: EraseRect(&r); break;
        case kInvert: InvertRect(&r); break;
        case kFill: fillPP ? FillCRect(&r, fillPP) : FillRect(&r, &fill); break;
        }
        break;
    }
    case 1: {
        const Rect r = Mapped(lastRRect_);
        // Corner sizes are lengths: W and H scale them with no origin applied.
        const int16_t w = Clamp16(m_.W(ovSize_.h)), h = Clamp16(m_.H(ovSize_.v));
        switch (verb) {
        case kFrame: FrameRoundRect(&r, w, h); break;
        case kPaint: PaintRoundRect(&r, w, h); break;
        case kErase: EraseRoundRect(&r, w, h); break;
        case kInvert: InvertRoundRect(&r, w, h); break;
        case kFill: fillPP ? FillCRoundRect(&r, w, h, fillPP) : FillRoundRect(&r, w, h, &fill); break;
        }
        break;
    }
    case 2: {
        const Rect r = Mapped(lastOval_);
        switch (verb) {
        case kFrame: FrameOval(&r); break;
        case kPaint: PaintOval(&r); break;
        case kErase: EraseOval(&r); break;
        case kInvert: InvertOval(&r); break;
        case kFill: fillPP ? FillCOval(&r, fillPP) : FillOval(&r, &fill); break;
        }
        break;
    }
    case 3: {
        const Rect r = Mapped(lastArc_);
        switch (verb) {
        case kFrame: FrameArc(&r, arcStart_, arcAngle_); break;
        case kPaint: PaintArc(&r, arcStart_, arcAngle_); break;
        case kErase: EraseArc(&r, arcStart_, arcAngle_); break;
        case kInvert: InvertArc(&r, arcStart_, arcAngle_); break;
        case kFill: fillPP ? FillCArc(&r, arcStart_, arcAngle_, fillPP) : FillArc(&r, arcStart_, arcAngle_, &fill); break;
        }
        break;
    }
    case 4:
        // A Same polygon or region opcode before any polygon or region has been read draws
        // nothing.
        if (!poly_) return;
        switch (verb) {
        case kFrame: FramePoly(poly_); break;
        case kPaint: PaintPoly(poly_); break;
        case kErase: ErasePoly(poly_); break;
        case kInvert: InvertPoly(poly_); break;
        case kFill: fillPP ? FillCPoly(poly_, fillPP) : FillPoly(poly_, &fill); break;
        }
        break;
    case 5:
        if (!rgn_) return;
        switch (verb) {
        case kFrame: FrameRgn(rgn_); break;
        case kPaint: PaintRgn(rgn_); break;
        case kErase: EraseRgn(rgn_); break;
        case kInvert: InvertRgn(rgn_); break;
        case kFill: fillPP ? FillCRgn(rgn_, fillPP) : FillRgn(rgn_, &fill); break;
        }
        break;
    }
}

// LongText (a point), DHText, DVText, DHDVText: the count byte and text at p.
size_t Player::Text(size_t p, int32_t dh, int32_t dv, bool hasPoint)
{
    // LongText gives an absolute location. The DH and DV forms add signed byte offsets, clamped to
    // 16 bits: h at 32760 plus 20 stays 32767.
    if (hasPoint) {
        if (!in_.Has(p, 4)) return 0;
        textLoc_ = {in_.S16(p), in_.S16(p + 2)};
        p += 4;
    } else {
        textLoc_.h = Clamp16(int32_t(textLoc_.h) + dh);
        textLoc_.v = Clamp16(int32_t(textLoc_.v) + dv);
    }
    if (!in_.Has(p, 1)) return 0;
    // A single count byte, so at most 255 characters.
    const size_t n = *in_.At(p);
    if (!in_.Has(p + 1, n)) return 0;
    const Point at = Pt(textLoc_.h, textLoc_.v);
    const int16_t size = port_->txSize, font = port_->txFont;
    const int64_t nv = ratioNumer_.v, rv = ratioDenom_.v, nh = ratioNumer_.h, rh = ratioDenom_.h;
    // A size of 0 or less is drawn as 12. The size is then scaled by m_.H and by numer.v /
    // denom.v, rounded to nearest. If H gives 12 and the ratio is 3/2, the result is (12*3 + 1)/2
    // = 18.
    const int64_t scaled = (int64_t(m_.H(size > 0 ? size : 12)) * nv + rv / 2) / rv;
    port_->txSize = int16_t(std::clamp<int64_t>(scaled, 1, 32767));
    port_->txFont = MapFont(font);
    MoveTo(at.h, at.v);
    // Cross-multiplying compares the two ratios without dividing. Numer (v 2, h 4) over denom (1,
    // 1) gives 4*1 against 1*2, so the text is stretched 4/2 = 2 across.
    if (nh * rv == rh * nv) {
        DrawText(in_.At(p + 1), 0, int16_t(n));
    } else {
        // Across, the ratio's share beyond the size: (nh / rh) / (nv / rv)
        // (each part below 2^15, so the products fit 32 bits).
        DrawTextStretched(in_.At(p + 1), int32_t(n), int32_t(nh * rv), int32_t(rh * nv));
    }
    // Size and font go back to the picture's unscaled values, so the next text opcode scales from
    // them again.
    port_->txSize = size;
    port_->txFont = font;
    return p + 1 + n;
}

size_t Player::Op(uint16_t op, size_t p)
{
    // Every length check is from p, the first byte after the opcode.
    auto need = [&](size_t n) -> bool { return in_.Has(p, n); };
    // Reserved opcodes and those this player does not interpret, skipped
    // by their published lengths.
    auto skipWordLen = [&]() -> size_t { return need(2) && in_.Has(p + 2, in_.U16(p)) ? p + 2 + in_.U16(p) : 0; };
    auto skipLongLen = [&]() -> size_t {
        return need(4) && in_.Has(p + 4, in_.U32(p)) ? p + 4 + size_t(in_.U32(p)) : 0;
    };
    auto fixed = [&](size_t n) -> size_t { return need(n) ? p + n : 0; };

    if (op >= 0x0100) {
        if (op == 0x0C00) return fixed(24);
        // The reserved word opcodes carry twice their high byte in data bytes: 0x0200 takes 4 and
        // 0x7F00 takes 254.
        if (op <= 0x7FFF) return fixed(size_t(op >> 8) * 2);
        // 0x8000 to 0x80FF carry no data.
        if (op <= 0x80FF) return p;
        return skipLongLen();   // 0x8100 to 0xFFFF, QuickTime data included
    }
    switch (op) {
    case 0x00: return p;
    case 0x01: {   // Clip
        if (!need(2)) return 0;
        const uint16_t size = in_.U16(p);
        // Below 10 bytes there is no room for the size word and bounding box.
        if (size < 10 || !need(size)) return 0;
        RegionShape clip;
        if (!MappedRegion(p, clip) || !SetClip(clip)) return 0;
        return p + size;
    }
    // Clearing the pix pat lets the plain pattern take effect.
    case 0x02: if (!need(8)) return 0; std::memcpy(port_->bkPat.pat, in_.At(p), 8); port_->bkPixPat = nullptr; return p + 8;
    case 0x03: if (!need(2)) return 0; port_->txFont = in_.S16(p); return p + 2;
    case 0x04: if (!need(1)) return 0; port_->txFace = *in_.At(p); return p + 1;
    case 0x05: if (!need(2)) return 0; port_->txMode = in_.S16(p); return p + 2;
    case 0x06: if (!need(4)) return 0; port_->spExtra = Fixed(in_.U32(p)); return p + 4;
    case 0x07:
        if (!need(4)) return 0;
        // Stored as height, then width. Each is scaled as a length.
        PenSize(Clamp16(m_.W(in_.S16(p + 2))), Clamp16(m_.H(in_.S16(p))));
        return p + 4;
    case 0x08: if (!need(2)) return 0; port_->pnMode = in_.S16(p); return p + 2;
    case 0x09: if (!need(8)) return 0; std::memcpy(port_->pnPat.pat, in_.At(p), 8); port_->pnPixPat = nullptr; return p + 8;
    case 0x0A: if (!need(8)) return 0; std::memcpy(port_->fillPat.pat, in_.At(p), 8); port_->fillPixPat = nullptr; return p + 8;
    case 0x0B: if (!need(4)) return 0; ovSize_ = {in_.S16(p), in_.S16(p + 2)}; return p + 4;
    case 0x0C:
        if (!need(4)) return 0;
        // Each Origin opcode adds to the running shift. Clamping to ±2^30 keeps a long run of
        // shifts bounded.
        m_.originH = std::clamp<int64_t>(m_.originH + in_.S16(p), -(int64_t(1) << 30), int64_t(1) << 30);
        m_.originV = std::clamp<int64_t>(m_.originV + in_.S16(p + 2), -(int64_t(1) << 30), int64_t(1) << 30);
        return p + 4;
    // Stored unscaled; Text scales it when text is drawn.
    case 0x0D: if (!need(2)) return 0; port_->txSize = in_.S16(p); return p + 2;
    case 0x0E: if (!need(4)) return 0; ForeColor(int32_t(in_.U32(p))); return p + 4;
    case 0x0F: if (!need(4)) return 0; BackColor(int32_t(in_.U32(p))); return p + 4;
    case 0x10: {   // TxRatio: numerator and denominator points
        if (!need(8)) return 0;
        const Point numer{in_.S16(p), in_.S16(p + 2)}, denom{in_.S16(p + 4), in_.S16(p + 6)};
        // A ratio with a part that is not positive would turn or hide the
        // text: 1:1 stands instead.
        const bool usable = numer.v > 0 && numer.h > 0 && denom.v > 0 && denom.h > 0;
        ratioNumer_ = usable ? numer : Point{1, 1};
        ratioDenom_ = usable ? denom : Point{1, 1};
        return p + 8;
    }
    // The version opcode's data is a word in version 2 and a byte in version 1.
    case 0x11: return fixed(v2_ ? 2 : 1);
    case 0x12: case 0x13: case 0x14: {
        RGBColor rgb{};
        bool isRgb = false;
        // PixPatLength checks and measures the whole pattern, returning 0 when it is malformed.
        // The 8-byte plain pattern follows the type word.
        const size_t end = PixPatLength(in_, p, &rgb, &isRgb);
        if (!end) return 0;
        Pattern fallback;
        std::memcpy(fallback.pat, in_.At(p + 2), 8);
        if (op == 0x12) SetPixPat(&port_->bkPixPat, &port_->bkPat, fallback, isRgb, rgb);
        else if (op == 0x13) SetPixPat(&port_->pnPixPat, &port_->pnPat, fallback, isRgb, rgb);
        else SetPixPat(&port_->fillPixPat, &port_->fillPat, fallback, isRgb, rgb);
        return end;
    }
    case 0x15: return fixed(2);
    case 0x16: if (!need(2)) return 0; port_->chExtra = in_.S16(p); return p + 2;
    // These opcodes carry no data and are ignored.
    case 0x17: case 0x18: case 0x19: return p;
    case 0x1A: case 0x1B: {
        if (!need(6)) return 0;
        const RGBColor c{in_.U16(p), in_.U16(p + 2), in_.U16(p + 4)};
        op == 0x1A ? RGBForeColor(&c) : RGBBackColor(&c);
        return p + 6;
    }
    // The default hilite and op colour opcodes carry no data and are ignored.
    case 0x1C: case 0x1E: return p;
    case 0x1D: case 0x1F: {   // hilite and op colours
        if (!need(6)) return 0;
        const RGBColor c{in_.U16(p), in_.U16(p + 2), in_.U16(p + 4)};
        op == 0x1D ? HiliteColor(&c) : OpColor(&c);
        return p + 6;
    }
    case 0x20:
        if (!need(8)) return 0;
        // Line gives its start point and then shares LineFrom's drawing. Both endpoints are mapped
        // from pen_.
        pen_ = {in_.S16(p), in_.S16(p + 2)};
        [[fallthrough]];
    case 0x21: {
        const size_t q = op == 0x20 ? p + 4 : p;
        if (!in_.Has(q, 4)) return 0;
        const Point from = Pt(pen_.h, pen_.v);
        pen_ = {in_.S16(q), in_.S16(q + 2)};
        const Point to = Pt(pen_.h, pen_.v);
        MoveTo(from.h, from.v);
        LineTo(to.h, to.v);
        return q + 4;
    }
    case 0x22:
        if (!need(6)) return 0;
        pen_ = {in_.S16(p), in_.S16(p + 2)};
        [[fallthrough]];
    case 0x23: {
        const size_t q = op == 0x22 ? p + 4 : p;
        if (!in_.Has(q, 2)) return 0;
        const Point from = Pt(pen_.h, pen_.v);
        // Short line offsets are signed bytes, dh then dv, each clamped so the pen cannot wrap.
        pen_.h = Clamp16(int32_t(pen_.h) + int8_t(*in_.At(q)));
        pen_.v = Clamp16(int32_t(pen_.v) + int8_t(*in_.At(q + 1)));
        const Point to = Pt(pen_.h, pen_.v);
        MoveTo(from.h, from.v);
        LineTo(to.h, to.v);
        return q + 2;
    }
    // Skipped by their word length.
    case 0x24: case 0x25: case 0x26: case 0x27: case 0x2D: case 0x2E: case 0x2F: return skipWordLen();
    case 0x28: return Text(p, 0, 0, true);
    case 0x29: return need(1) ? Text(p + 1, int8_t(*in_.At(p)), 0, false) : 0;
    case 0x2A: return need(1) ? Text(p + 1, 0, int8_t(*in_.At(p)), false) : 0;
    case 0x2B: return need(2) ? Text(p + 2, int8_t(*in_.At(p)), int8_t(*in_.At(p + 1)), false) : 0;
    case 0x2C: {   // fontName: the picture's font number and its name
        const size_t end = skipWordLen();
        // The data holds a length word, the font number word and a Pascal name. A length under 3
        // cannot hold the number and the count byte.
        if (!end || in_.U16(p) < 3) return 0;
        const size_t nameAt = p + 4;
        const size_t n = *in_.At(nameAt);
        // The name must lie within the opcode's declared length.
        if (nameAt + 1 + n > end) return 0;
        Str255 name;
        name[0] = uint8_t(n);
        std::memcpy(name + 1, in_.At(nameAt + 1), n);
        int16_t local = 0;
        GetFNum(name, &local);
        // Duplicates are appended; MapFont uses the first.
        fonts_.emplace_back(in_.S16(p + 2), local);
        return end;
    }
    // ShortComment: a kind word only.
    case 0xA0: return fixed(2);
    case 0xA1:
        // LongComment: a kind word, then a length word, then data that is skipped.
        if (!need(4) || !in_.Has(p + 4, in_.U16(p + 2))) return 0;
        return p + 4 + in_.U16(p + 2);
    case 0x90: case 0x91: case 0x98: case 0x99: case 0x9A: case 0x9B:
        // The DirectBits opcodes exist only in version 2.
        if (!v2_ && op >= 0x9A) return 0;
        return PlayBits(op, in_, p, v2_, m_);
    // The end opcode returns p unchanged; Play sees done_ and stops.
    case 0xFF: done_ = true; return p;
    default: break;
    }
    if (op >= 0x92 && op <= 0x9F) return skipWordLen();
    if (op >= 0xA2 && op <= 0xAF) return skipWordLen();
    if (op >= 0xB0 && op <= 0xCF) return p;
    if (op >= 0xD0 && op <= 0xFE) return skipLongLen();

    // The shapes: 0x30 + 8 * kind + verb, with Same forms at + 8.
    if (op >= 0x30 && op <= 0x8F) {
        // (op - 0x30) / 16 gives the kind. For 0x59: 0x29 >> 4 = 2 (oval), bit 0x08 is set (Same),
        // verb 1 (paint). That is PaintSameOval, which has no data.
        const int kind = (op - 0x30) >> 4;
        const bool same = (op & 0x08) != 0;
        const int verb = op & 0x07;
        // Verbs 5 to 7 are reserved. They still use up their data but draw nothing and leave the
        // remembered shapes as they were.
        const bool reserved = verb > kFill;
        size_t q = p;
        if (kind <= 2) {   // rect, round rect, oval
            if (!same) {
                if (!need(8)) return 0;
                Rect &slot = kind == 0 ? lastRect_ : kind == 1 ? lastRRect_ : lastOval_;
                if (!reserved) slot = in_.RectAt(p);
                q = p + 8;
            }
        } else if (kind == 3) {   // arcs
            // The Same arc carries only the start angle and extent (4 bytes). The full form
            // carries a rect first (12 bytes). Either way the angles are the last 4 bytes.
            const size_t len = same ? 4 : 12;
            if (!need(len)) return 0;
            if (!reserved) {
                if (!same) lastArc_ = in_.RectAt(p);
                arcStart_ = in_.S16(p + len - 4);
                arcAngle_ = in_.S16(p + len - 2);
            }
            q = p + len;
        } else if (!same) {   // polygons and regions: a size word counting itself
            if (!need(2)) return 0;
            const uint16_t size = in_.U16(p);
            if (size < 10 || !need(size)) return 0;
            q = p + size;
            if (!reserved && kind == 4) {
                // Points follow the 10-byte header (size word and box). Size 22 holds 3 points;
                // size 24 also gives 3, and the 2 spare bytes are ignored.
                const int32_t n = (size - 10) / 4;
                // Room is kept for at least one point, so an empty polygon still gets a handle.
                PolyHandle poly = reinterpret_cast<PolyHandle>(NewHandle(Size(10 + 4 * std::max(n, 1))));
                if (!poly) return 0;
                // The old polygon is replaced only once the new handle exists.
                if (poly_) DisposeHandle(reinterpret_cast<Handle>(poly_));
                poly_ = poly;
                (**poly).polySize = int16_t(10 + 4 * n);
                // The box is rebuilt from the mapped points. It starts inverted, so the first
                // point sets it.
                Rect box{32767, 32767, -32768, -32768};
                for (int32_t i = 0; i < n; ++i) {
                    const Point pt = PtAt(p + 10 + 4 * size_t(i));
                    (**poly).polyPoints[i] = pt;
                    box = {std::min(box.top, pt.v), std::min(box.left, pt.h), std::max(box.bottom, pt.v),
                           std::max(box.right, pt.h)};
                }
                (**poly).polyBBox = n ? box : Rect{0, 0, 0, 0};
            } else if (!reserved) {
                RegionShape shape;
                if (!MappedRegion(p, shape)) return 0;
                // One region is reused for every region opcode.
                if (!rgn_) rgn_ = NewRgn();
                if (!rgn_) return 0;
                StoreShape(rgn_, shape);
            }
        }
        if (!reserved) Shape(kind, Verb(verb));
        return q;
    }
    return 0;
}

bool Player::Play(size_t at, bool v2)
{
    v2_ = v2;
    while (!done_) {
        uint16_t op;
        if (v2) {
            // Version 2 opcodes start on even offsets: an opcode ending at 15 puts the next one at
            // 16.
            at += at & 1;
            if (!in_.Has(at, 2)) return false;
            op = in_.U16(at);
            at += 2;
        } else {
            if (!in_.Has(at, 1)) return false;
            op = *in_.At(at);
            at += 1;
        }
        // Version 1 has no byte opcodes above 0xA1 except the end opcode.
        if (!v2 && op > 0xA1 && op != kOpEnd) return false;
        const size_t next = Op(op, at);
        // 0 marks a malformed opcode. A real next offset is never 0, since play starts at 10 or
        // beyond.
        if (!next) return false;
        at = next;
    }
    return true;
}

}  // namespace

extern "C" {

PicHandle GetPicture(int16_t picID)
{
    return reinterpret_cast<PicHandle>(GetResource(FourCC("PICT"), picID));
}

void KillPicture(PicHandle pic)
{
    if (!pic) return;
    // A handle with no home resource file is disposed. A resource is released through the resource
    // manager.
    if (HomeResFile(reinterpret_cast<Handle>(pic)) != -1) ReleaseResource(reinterpret_cast<Handle>(pic));
    else DisposeHandle(reinterpret_cast<Handle>(pic));
}

void DrawPicture(PicHandle pic, const Rect *dstRect)
{
    GrafPtr port = ::qd.thePort;
    if (!port || !pic || !*pic || !dstRect) {
        SetQDError(paramErr);
        return;
    }
    // The handle stays locked while the picture plays: drawing may
    // allocate, and the picture may be an unlocked resource.
    Handle h = reinterpret_cast<Handle>(pic);
    const Size size = GetHandleSize(h);
    // 10 bytes hold the size word and the frame at offset 2.
    if (size < 10) {
        SetQDError(paramErr);
        return;
    }
    const int8_t state = HGetState(h);
    HLock(h);
    // Puts back the handle's earlier state on every return, so a handle that was already locked
    // stays locked.
    struct Unlock {
        Handle h;
        int8_t state;
        ~Unlock() { HSetState(h, state); }
    } unlock{h, state};
    const BytesIn in(reinterpret_cast<const uint8_t *>(*h), size_t(size));

    Mapper m;
    m.frame = ToIRect(in.RectAt(2));
    m.dst = ToIRect(*dstRect);
    bool v2 = false;
    size_t at = 10;
    // 0x11 0x01 is the version 1 version opcode, byte sized.
    if (in.Has(at, 2) && in.U16(at) == 0x1101) {
        at += 2;
    } else if (in.Has(at, 4) && in.U16(at) == 0x0011 && in.U16(at + 2) == 0x02FF) {
        v2 = true;
        at += 4;
        // The header: in the extended form (version -2) its source
        // rectangle is the picture's frame.
        if (in.Has(at, 26) && in.U16(at) == 0x0C00) {
            if (in.S16(at + 2) == -2) m.frame = ToIRect(in.RectAt(at + 2 + 12));
            at += 26;
        }
    } else {
        SetQDError(paramErr);
        return;
    }
    // An empty frame is an error, having nothing to map from. An empty destination just draws
    // nothing.
    if (m.frame.Empty() || m.dst.Empty()) {
        SetQDError(m.frame.Empty() ? paramErr : noErr);
        return;
    }
    SetQDError(noErr);
    bool ok;
    {
        // Scoped so the destructor restores the port and clip, even after a failed play, before
        // the error is reported. What was drawn stays.
        Player player(in, port, m);
        ok = player.Play(at, v2);
    }
    if (!ok) SetQDError(paramErr);
}

}  // extern "C"
