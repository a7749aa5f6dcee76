// Parser: reads Vectorforge drawing files and replays their artwork through
// the host's drawing procedures. Entry and selector dispatch.
#include "FormatDialogs.h"
#include "ParserInternal.h"
#include "protocol/Entry.h"
#include "ridedu/resources/Resources.h"

namespace vfp {

namespace {

// Reads only the header, with no progress procedure, then copies its four box values into
// artBounds and its black-and-white flag into the record.
OSErr GetStreamInfo(ParserRecord *record)
{
    LineStream ls;
    OSErr e = SetUpLineStream(ls, record->sourceStream, record->sourceLength, nullptr);
    if (e) return e;
    HeaderInfo h;
    if ((e = ParseHeader(ls, h))) return e;
    for (int i = 0; i < 4; ++i) record->artBounds[i] = h.box[i];
    record->blackAndWhite = h.blackAndWhite;
    return 0;
}

OSErr ParseStream(ParserRecord *record)
{
    // The drawing context and both procedure tables must be present before any body is parsed.
    if (!record->drawingContext || !record->zgmProcs || !record->memoryProcs) return resultParserUnsupported;
    LineStream ls;
    OSErr e = SetUpLineStream(ls, record->sourceStream, record->sourceLength, record->progressProc);
    if (e) return e;
    HeaderInfo h;
    if ((e = ParseHeader(ls, h))) return e;
    SetupState *setup = nullptr;
    e = ParseSetUp(record, ls, h, setup);
    if (!e) e = DoParsing(record, ls, h);
    // Runs even when setup or parsing failed, so partly built setup state is released; the first
    // error is still returned.
    ReleaseSetUp(record, setup);
    return e;
}

}  // namespace

}  // namespace vfp

PLUGIN_ENTRY(main, ParserEntry, ParserRecord)
{
    using namespace vfp;
    *result = 0;
    switch (selector) {
    case 0:
        // The about box is shown only when its dialog resource loads; a missing resource with no
        // ResError still yields -192.
        if (!GetResource(FourCC("DLOG"), fmtcommon::kAboutDialogID)) {
            OSErr e = ResError();
            *result = e ? e : OSErr(-192);  // resNotFound
            break;
        }
        fmtcommon::DoAbout();
        break;
    case 1:
        *result = CheckZGMProcs(record->zgmProcs) ? GetStreamInfo(record) : resultHostLacking;
        break;
    case 2:
    // Selectors 2 and 3 only confirm the host's procedures.
    case 3: *result = CheckZGMProcs(record->zgmProcs) ? 0 : resultHostLacking; break;
    // Unlike selector 1, this reads the header without checking the host's procedures.
    case 4: *result = GetStreamInfo(record); break;
    case 5: *result = ParseStream(record); break;
    // Selector 6 does nothing and leaves the result at 0.
    case 6: break;
    default: *result = resultParserUnsupported; break;
    }
}
