// TextEdit, as dialogs use it: a one-line editor with an insertion point
// and a selection (typing replaces it; backspace, forward delete and the
// arrows; clicks place the caret, shift-clicks and drags extend, a double
// click selects a word), and TETextBox for wrapped static text.
//
// The text lives in hText (no length prefix); teLength is its length.
// The editor draws at once when its text or selection changes. The caret
// blinks only when a person watches (an interactive event source).
#pragma once

#include "protocol/Types.h"
#include "ridedu/quickdraw/QuickDraw.h"

struct TERec {
    Rect destRect;
    Rect viewRect;
    Rect selRect;
    int16_t lineHeight;
    int16_t fontAscent;
    Point selPoint;
    int16_t selStart;
    int16_t selEnd;
    int16_t active;
    int16_t just;
    int16_t teLength;
    Handle hText;
    uint32_t clickTime;
    Point clickLoc;
    uint32_t caretTime;
    int16_t caretState;     // nonzero while the caret shows
    int16_t txFont;
    Style txFace;
    int16_t txMode;
    int16_t txSize;
    GrafPtr inPort;
    // The host's own fields.
    int16_t scroll;         // pixels the text is moved left to keep the caret in view
    int16_t maxLength;      // 0: no limit but 32767
    int16_t anchor;         // the end of the selection that stays when it is extended
};
typedef TERec *TEPtr;
typedef TEPtr *TEHandle;
typedef char **CharsHandle;

enum : int16_t { teJustLeft = 0, teJustCenter = 1, teJustRight = -1 };

extern "C" {

TEHandle TENew(const Rect *destRect, const Rect *viewRect);
// Frees the record and its text handle (when it has one).
void TEDispose(TEHandle hTE);
void TESetText(const void *text, int32_t length, TEHandle hTE);
CharsHandle TEGetText(TEHandle hTE);
void TESetSelect(int32_t selStart, int32_t selEnd, TEHandle hTE);
void TEActivate(TEHandle hTE);
void TEDeactivate(TEHandle hTE);
void TEKey(int16_t key, TEHandle hTE);
void TEClick(Point pt, Boolean fExtend, TEHandle hTE);
void TEIdle(TEHandle hTE);
void TEUpdate(const Rect *rUpdate, TEHandle hTE);
void TEDelete(TEHandle hTE);
void TEInsert(const void *text, int32_t length, TEHandle hTE);
void TECut(TEHandle hTE);
void TECopy(TEHandle hTE);
void TEPaste(TEHandle hTE);
void TESetJust(int16_t just, TEHandle hTE);
void TECalText(TEHandle hTE);
// Draws text in box, erased first: lines break at carriage returns and
// wrap at spaces; justification teJustLeft, teJustCenter or teJustRight.
void TETextBox(const void *text, int32_t length, const Rect *box, int16_t just);

}  // extern "C"
