// 'CNTL': a control template.
#include "rezc_lib/ByteWriter.h"
#include "rezc_lib/Encoders.h"

namespace rezc {

// Fields arrive through ForEachField, so an unknown or repeated keyword fails before any byte is
// written. Only bounds is required; every other field keeps the default set above when it is
// absent: visible is true, the numbers are 0 and the title is empty.
std::vector<uint8_t> EncodeControl(const Body &body)
{
    RectValue bounds;
    int16_t value = 0, max = 0, min = 0, procID = 0;
    bool visible = true;
    int32_t refCon = 0;
    std::string title;
    auto seen = ForEachField(body, {"bounds", "value", "visible", "max", "min", "procid", "refcon", "title"}, {},
                             [&](const std::string &k, LineReader &r) {
                                 if (k == "bounds") bounds = r.Rect("bounds");
                                 else if (k == "value") value = r.Int16("value");
                                 else if (k == "visible") visible = r.Bool("visible");
                                 else if (k == "max") max = r.Int16("max");
                                 else if (k == "min") min = r.Int16("min");
                                 else if (k == "procid") procID = r.Int16("procid");
                                 else if (k == "refcon") refCon = r.Int32("refcon");
                                 else if (k == "title") title = r.PString("title");
                             });
    Require(body, seen, {"bounds"});
    ByteWriter w;
    w.Rect(bounds.top, bounds.left, bounds.bottom, bounds.right);
    w.I16(value);
    w.U8(visible ? 1 : 0);
    // A zero byte follows the one-byte visible flag, so flag and pad together take two bytes
    // before max.
    w.U8(0);
    w.I16(max);
    w.I16(min);
    w.I16(procID);
    w.I32(refCon);
    // The title is written last, with nothing after it, so the resource's length depends on the
    // title's length.
    w.PString(title);
    return std::move(w.bytes());
}

}  // namespace rezc
