#include "harness/DocumentFile.h"

#include <unistd.h>

#include <filesystem>

#include "harness/ImageIO.h"

namespace fs = std::filesystem;

namespace lghost {

bool LoadDocument(const std::string &path, Document &doc, std::string &error)
{
    return ReadImage(path, doc, error);
}

bool SaveDocument(const Document &doc, const std::string &path, std::string &error)
{
    ImageFormat format = FormatFromName(path);
    if (format == ImageFormat::FromName) {
        error = "cannot tell the format of '" + path + "' from its name (use .png, .pbm, .pgm, .ppm, .pnm or .pam)";
        return false;
    }
    fs::path target(path);
    fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(getpid()));
    std::error_code ec;
    if (!WriteImage(doc, tmp.string(), error, format)) {
        // Speak of the file the user named, not of the temporary one.
        for (size_t at; (at = error.find(tmp.string())) != std::string::npos;) error.replace(at, tmp.string().size(), path);
        fs::remove(tmp, ec);
        return false;
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        error = "cannot write '" + path + "': " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace lghost
