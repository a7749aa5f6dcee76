// pathexport: writes the document's paths as a drawing file whose box is
// the image's size in points, so that the paths lie exactly over the image
// when the file is placed. Everything happens in the start call; no pixels
// are asked for.
#pragma once

#include <cstdint>

#include "PathText.h"
#include "protocol/AcquireExport.h"
#include "ridedu/windows/Menus.h"

namespace pathx {

// Resources.
constexpr int16_t kAboutDialogID = 17000;
constexpr int16_t kStringsID = 17000;         // 'STR#': 1 prompt, 2 suffix, 3 and 4 around the title, 5-7 box lines
constexpr int16_t kHeaderStringsID = 17001;   // the file's first lines
constexpr int16_t kCommentStringsID = 17002;  // after the title
constexpr int16_t kSetupStringsID = 17003;    // after the box lines
constexpr int16_t kTrailerStringsID = 17010;  // the end of the file
constexpr int16_t kPutDialogID = 17005;
constexpr int16_t kPathMenuID = 17005;
constexpr int16_t kPathMenuItem = 13;         // the pop-up in the put dialog
constexpr int16_t kTooLargeAlertID = 17002;
constexpr int16_t kOutOfRangeAlertID = 17003;
constexpr int16_t kMalformedAlertID = 17004;
constexpr OSType kCreator = FourCC("VFA3");
constexpr OSType kFileType = FourCC("TEXT");

// Menu choices.
constexpr int16_t kChoiceNoPaths = 1;
constexpr int16_t kChoiceAllPaths = 3;
constexpr int16_t kChoiceFirstPath = 5;

// The image's width and height in points (16.16, rounded); false when a
// resolution is not a positive number or a side comes to more than 32767
// points.
bool ConvertToPoints(const ExportRecord &r, Fixed &width, Fixed &height);

// The default output name: the document's name cut so that with `suffix`
// it fits a file name (63 characters).
void DefaultName(ConstStr255Param documentName, ConstStr255Param suffix, Str255 out);

// The paths' roles as the host reports them.
struct PathRoles {
    int32_t count = 0, work = -1, clipping = -1, target = -1;
};

// A path's name, length-prefixed.
struct PathName {
    uint8_t text[256];
};

// Fits menu 17005 to the document's paths: its first item alone without
// paths; its first 2 items and the path for one; else its first 4 and every
// path. Names are taken as they are (no menu metacharacters), the clipping
// path in outline style and the work path in italic. Returns the item to
// choose first.
int16_t BuildPathMenu(MenuHandle menu, const PathRoles &roles, const PathName *names);

}  // namespace pathx
