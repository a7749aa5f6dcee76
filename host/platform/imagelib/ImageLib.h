// The image library the Unix-side format modules read and write files
// through (liblgimagelib.so). It knows images, not documents: an image has
// a size, a number of channels, a colour model, a page size and an
// orientation, and moves rectangles of samples between itself and a
// caller's buffer. Files are images too: ilOpenImgFile recognises a file's
// format by its content, ilCreateImgFile writes a new one. No threads, no
// global state beyond the table of file formats.
//
// API
//
//   ilHwAccelerate(int), ilMpSetMaxProcs(int, int)
//       Accepted for the callers' sake; they change nothing.
//
//   ilSize {x, y, z, c}
//       Columns, rows, depth (always 1 here) and channels.
//
//   ilConfig(type, order, channels, channelList, channelOffset, coordSpace, colorModel)
//       How a caller's buffer holds samples. The library takes type
//       ilUChar (2: unsigned 8-bit samples), order ilInterleaved (1), 1 to 4
//       channels, no channel list (null), channel offset 0, coordinate
//       space ilUpperLeftOrigin (1: row 0 is the top row as the image is
//       seen) or ilStoredOrigin (0: rows and columns as the image stores
//       them; an SGI file stores its bottom row first), colour model 0 (the
//       image's own). Anything else leaves `status` nonzero and every
//       transfer with it fails with that status.
//
//   ilImage
//       getXsize, getYsize, getCsize (channels as delivered), getSize,
//       getColorModel, getPageSize (the rectangle reads and writes are
//       best cut into), getOrientation (TIFF numbering: 1 for row 0 at the
//       top, column 0 at the left; SGI files report 1), getStatus (0, or
//       what went wrong when the image was opened, created or converted).
//       setColorModel(ilRGB) makes every colour model below deliver RGB:
//       grey replicated, alpha dropped, BGR and ABGR reordered; setting the
//       image's own model again undoes it. A model it cannot convert
//       leaves the image as it was, its status nonzero, and returns that.
//       readRect / writeRect(x, y, z, nx, ny, nz, buffer, bufX, bufY,
//       bufRowLength, config) move the rectangle of nx x ny pixels at
//       (x, y) of the image (z = 0, nz = 1) to or from the buffer, whose
//       pixel (bufX, bufY) takes the rectangle's first pixel and whose rows
//       are bufRowLength pixels apart. Any rectangle inside the image is
//       taken, whatever the page size. 0, or an error status (nothing
//       written outside the rectangle's pixels of the buffer). A converted
//       image cannot be written.
//
//   ilFileImg : ilImage (a file object is also its current image)
//       getFileFormatName ("SGI", "PhotoCD"), getNumImgs, setCurrentImg(index).
//       Deleting the object flushes and closes the file.
//   getColorImg(file, ilRGB, 0)
//       An RGB view of the file's current image, owned by the file (deleted
//       with it; valid until the next setCurrentImg). A file whose image is
//       RGB already is its own view; null for other arguments, or when the
//       current image cannot be decoded.
//   ilRotZoomImg(image, 0.0, 1.0, 1.0, 1, 6)
//       For an image of orientation 5 to 8: a new image (the caller deletes
//       it, before `image`) of the stored size and the model of `image`
//       whose pixels are the transpose of the upright picture: the rows of
//       `image` as stored with each row reversed (8), the order of the rows
//       reversed (6), both (7) or neither (5). Orientation 1, both
//       coordinate spaces alike. Null for any other image or argument.
//   ilOpenImgFile(path, "r")
//       Opens a file whose content one of the library's readers
//       recognises; null when none does or the file is damaged or cannot
//       be read.
//   ilCreateImgFile(path, size, ilUChar, ilInterleaved, "SGI", pageHint)
//       Creates (or truncates) a file of the named format for an image of
//       `size` (c = 1 to 4 channels). Always returns an object; its status
//       is nonzero when the file could not be created. The page hint is
//       ignored.
//
//   ilMemImg : ilImage
//       An image in memory of any size, channel count, colour model,
//       orientation (1 to 8) and page size, zeroed at creation; data()
//       holds its samples interleaved, rows as stored.
//
// Colour models: ilGrey (1) and ilGreyAlt (2) one grey channel, ilRGB (3),
// ilRGBA (5), ilBGR (9), ilABGR (10); ilNoModel (0) samples as stored (a
// created file of two channels). SGI files read as ilGrey (one channel),
// ilRGB (three) or ilRGBA (two: the grey replicated with its alpha; four or
// more: the first four).
//
// Pages of SGI files span the full width and R rows,
// R = max(1, min(height, 262144 / (width x channels))); so do PhotoCD pages.
//
// PhotoCD image packs (PhotoCDFile.h) read as ilYCC: luma, then the two
// chroma channels (stored at half size on each side, delivered replicated).
// Their images are numbered by resolution, 0 = 96 x 64 up to 5 = 3072 x
// 2048, as many as the pack holds; the current one is 0 after opening.
// Their size and both coordinate spaces are the image as stored; a pack to
// be turned a quarter reports orientation 8 (counter-clockwise) or 6
// (clockwise), and ilRotZoomImg gives the transpose of the upright picture.
// A pack stored upside down is turned by the library and reports 1.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int ilStatus;

enum : ilStatus {
    ilStatusOK = 0,
    ilStatusBadArgument = 1,  // a size, rectangle, buffer or configuration the call does not take
    ilStatusUnsupported = 2,  // a format, channel count or colour model the library does not handle
    ilStatusIOError = 3,      // the file could not be opened, created, read or written
    ilStatusDamaged = 4,      // the file's data contradicts its header
    ilStatusNoMemory = 5,
};

enum { ilUChar = 2 };
enum { ilInterleaved = 1 };
enum { ilStoredOrigin = 0, ilUpperLeftOrigin = 1 };
enum { ilNoModel = 0, ilGrey = 1, ilGreyAlt = 2, ilRGB = 3, ilRGBA = 5, ilBGR = 9, ilABGR = 10, ilYCC = 16 };

extern "C" {
int ilHwAccelerate(int on);
int ilMpSetMaxProcs(int count, int reserved);
}

struct ilSize {
    int x = 0, y = 0, z = 1, c = 1;
    ilSize() = default;
    ilSize(int x_, int y_, int z_, int c_) : x(x_), y(y_), z(z_), c(c_) {}
};

struct ilConfig {
    int type, order, channels;
    const int *channelList;
    int channelOffset, coordSpace, colorModel;
    ilStatus status;
    ilConfig(int type, int order, int channels, const int *channelList = nullptr, int channelOffset = 0,
             int coordSpace = ilUpperLeftOrigin, int colorModel = 0);
};

// Channels of a colour model (0 for ilNoModel and models the library does
// not know).
int ilChannelsOfModel(int model);

class ilImage {
public:
    virtual ~ilImage();
    ilImage(const ilImage &) = delete;
    ilImage &operator=(const ilImage &) = delete;

    int getXsize() const { return size_.x; }
    int getYsize() const { return size_.y; }
    int getCsize() const;
    ilSize getSize() const;
    int getColorModel() const { return model_; }
    ilSize getPageSize() const { return page_; }
    int getOrientation() const { return orientation_; }
    ilStatus getStatus() const { return status_; }
    // Columns and rows as stored (coordinate space 0).
    ilSize getStoredSize() const
    {
        int w = 0, h = 0;
        storedExtent(w, h);
        return ilSize(w, h, 1, getCsize());
    }
    ilStatus setColorModel(int model);

    ilStatus readRect(int x, int y, int z, int nx, int ny, int nz, void *buffer, int bufX, int bufY,
                      int bufRowLength, const ilConfig &config);
    ilStatus writeRect(int x, int y, int z, int nx, int ny, int nz, const void *buffer, int bufX, int bufY,
                       int bufRowLength, const ilConfig &config);

protected:
    ilImage() = default;
    // Moves the rectangle between the image and `buf`, which holds the
    // image's own channels interleaved (nativeChannels_ bytes a pixel),
    // row k of the rectangle at buf + k x rowBytes (rowBytes may be
    // negative). `upright`: (x, y) in coordinate space 1, else as stored.
    // The rectangle has been checked against the image.
    virtual ilStatus transfer(bool write, int x, int y, int nx, int ny, bool upright, uint8_t *buf,
                              ptrdiff_t rowBytes) = 0;
    // Columns and rows of the stored order (coordinate space 0).
    virtual void storedExtent(int &w, int &h) const
    {
        w = size_.x;
        h = size_.y;
    }

    ilSize size_;             // c: the image's own channels
    int nativeChannels_ = 1;  // size_.c
    int nativeModel_ = ilNoModel;
    int model_ = ilNoModel;  // as delivered (setColorModel)
    ilSize page_;
    int orientation_ = 1;
    ilStatus status_ = ilStatusOK;

private:
    ilStatus check(int x, int y, int z, int nx, int ny, int nz, const void *buffer, int bufX, int bufY,
                   int bufRowLength, const ilConfig &config) const;
};

class ilFileImg : public ilImage {
public:
    virtual const char *getFileFormatName() const = 0;
    virtual int getNumImgs() const { return 1; }
    virtual ilStatus setCurrentImg(int index);
    // The RGB view getColorImg hands out (see above).
    virtual ilImage *colorView() { return getColorModel() == ilRGB ? this : nullptr; }
};

ilImage *getColorImg(ilFileImg *file, int colorModel, int flags);
ilImage *ilRotZoomImg(ilImage *image, double angle, double zoomX, double zoomY, int flip, int resampling);

ilFileImg *ilOpenImgFile(const char *path, const char *mode);
ilFileImg *ilCreateImgFile(const char *path, const ilSize &size, int type, int order, const char *format,
                           const ilSize &pageHint);

class ilMemImg : public ilImage {
public:
    // Orientation 1 to 8 (TIFF numbering); 5 to 8 store rows and columns
    // swapped. A page size of 0 on a side is the whole side.
    ilMemImg(const ilSize &size, int colorModel, int orientation = 1, int pageX = 0, int pageY = 0);
    ~ilMemImg() override;
    uint8_t *data() { return data_; }
    size_t dataBytes() const { return bytes_; }
    void storedExtent(int &w, int &h) const override;

protected:
    ilStatus transfer(bool write, int x, int y, int nx, int ny, bool upright, uint8_t *buf,
                      ptrdiff_t rowBytes) override;

private:
    uint8_t *data_ = nullptr;
    size_t bytes_ = 0;
};

// ---------------------------------------------------------------------------
// The table of file formats. A reader recognises a file by its first bytes
// and opens it; a writer creates one. Formats register here once (SGI is
// built in; other readers join with ilRegisterFormat).
struct ilFormatEntry {
    const char *name;
    // True when the first `n` bytes of a file are this format's.
    bool (*recognise)(const uint8_t *head, size_t n);
    // Opens the file (its descriptor passes to the object, which closes it);
    // null when it is damaged.
    ilFileImg *(*open)(int fd, const char *path);
    // Creates an object writing to `fd` (passed on as above); its status
    // tells whether it could. Null for read-only formats.
    ilFileImg *(*create)(int fd, const char *path, const ilSize &size);
};

void ilRegisterFormat(const ilFormatEntry &entry);
