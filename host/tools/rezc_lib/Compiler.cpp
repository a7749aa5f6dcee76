/*
 * Compiles resource source text into a ResourceFile. CompileText tokenizes the text and walks its
 * lines: an import compiles another file once, and a resource header goes to CompileResource.
 * CompileResource reads the header's name and attributes, then the contents: a one-line form (a
 * STR string or an include) or the lines up to 'end', which it encodes. Add rejects a second
 * definition of a type and id. Names resolve against the including file's folder, then the include
 * folders; every file read joins the dependency list, and the public functions turn a thrown
 * RezError into false and a message.
 */
#include "rezc_lib/Compiler.h"

#include <map>

#include "protocol/Types.h"
#include "rezc_lib/Encoders.h"
#include "rezc_lib/FileIO.h"
#include "rezc_lib/LineReader.h"
#include "rezc_lib/RezError.h"

namespace rezc {

namespace {

namespace rsrc = ridedu::rsrc;

// "a/b.r" gives "a", "/b.r" gives "/", and "b.r" gives "", which Join treats as no folder.
std::string DirectoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An empty folder or an absolute name leaves the name unchanged; a folder already ending in '/'
// gets no second slash.
std::string Join(const std::string &dir, const std::string &name)
{
    if (dir.empty() || (!name.empty() && name[0] == '/')) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

struct Attribute {
    const char *word;
    uint8_t bit;
};
// Header words whose bits are ORed into the attributes byte; repeating a word sets the same bit
// again.
constexpr Attribute kAttributes[] = {
    {"sysheap", rsrc::kResSysHeap}, {"purgeable", rsrc::kResPurgeable}, {"locked", rsrc::kResLocked},
    {"protected", rsrc::kResProtected}, {"preload", rsrc::kResPreload},
};

class Compiler {
public:
    Compiler(const CompileOptions &options, CompileOutput &out) : options_(options), out_(out) {}

    void CompileFile(const std::string &path)
    {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadFile(path, bytes, why)) throw RezError("cannot read " + path + ": " + why);
        // Marked before its text is compiled, so an import that leads back to this file finds it
        // already compiled and does not recurse.
        MarkCompiled(path);
        // Pushed before its imports are compiled, which puts the source first in the dependency
        // list.
        out_.dependencies.push_back(path);
        CompileText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), path,
                    DirectoryOf(path));
    }

    void CompileText(std::string_view text, const std::string &name, const std::string &dir)
    {
        const std::vector<Line> lines = Tokenize(text, name);
        // Captures this text's folder by value, so includes resolve against it; included files are
        // not marked compiled and are added to the dependencies each time they are read.
        FileLoader loader = [this, dir](const std::string &file, const Line &line) {
            std::vector<uint8_t> bytes;
            std::string why;
            const std::string path = Find(file, dir, line);
            if (!ReadFile(path, bytes, why)) throw RezError(line.file, line.number, "cannot read " + path + ": " + why);
            out_.dependencies.push_back(path);
            return bytes;
        };
        size_t i = 0;
        while (i < lines.size()) {
            const Line &line = lines[i];
            LineReader r(line);
            if (r.TakeWord("import")) {
                const std::string file = r.String("the name of the file to import");
                r.End();
                const std::string path = Find(file, dir, line);
                // Imports are compared by canonical path, so a file imported along two routes is
                // compiled once.
                if (!AlreadyCompiled(path)) CompileFile(path);
                ++i;
            } else if (r.TakeWord("resource")) {
                i = CompileResource(lines, i, r, loader);
            } else {
                r.Fail("expected 'resource' or 'import', found " + Describe(r.Peek()));
            }
        }
    }

private:
    // Reads a resource header at lines[i] and its body; returns the index
    // of the line after it.
    size_t CompileResource(const std::vector<Line> &lines, size_t i, LineReader &r, const FileLoader &loader)
    {
        const Line &header = lines[i];
        Body body;
        body.file = header.file;
        body.headerLine = header.number;
        body.type = r.Code("the resource type");
        body.id = r.Int16("the resource id");
        body.load = &loader;

        rsrc::Resource res;
        res.type = body.type;
        res.id = body.id;
        bool raw = false, oneLine = false, haveName = false;
        // A STR resource may give its string on the header line in place of a body.
        const bool isString = body.type == FourCC("STR ");
        std::vector<uint8_t> data;
        while (!r.AtEnd()) {
            if (r.PeekIs(TokenKind::string)) {
                if (isString) {
                    if (oneLine) r.Fail("the string of " + body.Label() + " is given twice");
                    Token text = r.Next("the string");
                    // The string is wrapped in a line carrying the header's file and number, so
                    // encoder messages point at the header.
                    body.lines.push_back(Line{header.file, header.number, {text}});
                    data = EncodeResource(body, false);
                    oneLine = true;
                    continue;
                }
                // For other types a string on the header is the resource name.
                if (haveName) r.Fail("the name of " + body.Label() + " is given twice");
                res.name = r.PString("the resource name");
                res.hasName = haveName = true;
                continue;
            }
            const std::string word = r.Word("a resource attribute, 'name', 'raw' or 'include'");
            if (word == "name") {
                if (haveName) r.Fail("the name of " + body.Label() + " is given twice");
                res.name = r.PString("the resource name");
                res.hasName = haveName = true;
            } else if (word == "raw") {
                raw = true;
            } else if (word == "include") {
                if (oneLine) r.Fail(body.Label() + " has its contents twice");
                // The contents come from the named file, so the resource ends on its header line.
                data = IncludeFromHeader(body, r);
                oneLine = true;
            } else {
                bool known = false;
                for (const Attribute &a : kAttributes)
                    if (word == a.word) {
                        res.attributes = uint8_t(res.attributes | a.bit);
                        known = true;
                    }
                if (!known)
                    r.Fail("unknown word '" + word +
                           "' in the resource header (expected a name string, name, raw, include, sysheap, "
                           "purgeable, locked, protected or preload)");
            }
        }

        // The body starts on the line after the header; one-line resources skip the scan and
        // return i + 1.
        size_t next = i + 1;
        if (!oneLine) {
            for (;; ++next) {
                if (next >= lines.size())
                    throw RezError(header.file, header.number, body.Label() + " has no 'end'");
                LineReader b(lines[next]);
                if (b.TakeWord("end")) {
                    b.End();
                    break;
                }
                // A 'resource' or 'import' before 'end' is reported as a missing 'end', naming the
                // header's line.
                if (b.PeekWord("resource") || b.PeekWord("import"))
                    b.Fail("'end' missing for " + body.Label() + " (started on line " +
                           std::to_string(header.number) + ")");
                body.lines.push_back(lines[next]);
            }
            // Steps past the 'end' line so the caller resumes after it.
            ++next;
            // Only multi-line bodies use the raw flag; a STR string is always encoded without it,
            // and an include does not pass it.
            data = EncodeResource(body, raw);
        }
        res.data = std::move(data);
        Add(std::move(res), header);
        return next;
    }

    void Add(rsrc::Resource res, const Line &header)
    {
        // The key is type and id together, so the same id under two types is allowed.
        const auto key = std::make_pair(res.type, res.id);
        const auto found = defined_.find(key);
        if (found != defined_.end()) {
            Body b;
            b.type = res.type;
            b.id = res.id;
            throw RezError(header.file, header.number,
                           b.Label() + " is defined twice (first at " + found->second + ")");
        }
        // Keeps "file:line" of the first definition for the duplicate message.
        defined_[key] = header.file + ":" + std::to_string(header.number);
        out_.file.resources.push_back(std::move(res));
    }

    std::string Find(const std::string &name, const std::string &dir, const Line &line)
    {
        if (name.empty()) throw RezError(line.file, line.number, "empty file name");
        std::vector<std::string> tried;
        // An absolute name is tried as is; a relative one is tried in the including file's folder
        // and then in each include folder in order, and the first regular file wins.
        if (name[0] == '/') {
            tried.push_back(name);
        } else {
            tried.push_back(Join(dir, name));
            for (const std::string &d : options_.includeDirs) tried.push_back(Join(d, name));
        }
        for (const std::string &path : tried)
            if (IsRegularFile(path)) return path;
        std::string list;
        for (const std::string &path : tried) list += (list.empty() ? "" : ", ") + path;
        throw RezError(line.file, line.number, "cannot find \"" + name + "\" (looked for " + list + ")");
    }

    // Paths are compared through CanonicalPath, so spellings it maps alike count as one file.
    void MarkCompiled(const std::string &path) { compiled_.insert(CanonicalPath(path)); }
    bool AlreadyCompiled(const std::string &path) const { return compiled_.count(CanonicalPath(path)) > 0; }

    const CompileOptions &options_;
    CompileOutput &out_;
    std::map<std::pair<uint32_t, int16_t>, std::string> defined_;
    std::set<std::string> compiled_;
};

}  // namespace

// Each call uses a new Compiler, so duplicate and import tracking start empty, while `out` is
// appended to and not cleared.
bool CompileFile(const std::string &path, const CompileOptions &options, CompileOutput &out, std::string &error)
{
    try {
        Compiler(options, out).CompileFile(path);
        return true;
    } catch (const RezError &e) {
        error = e.what();
        return false;
    }
}

// The text itself is neither added to the dependencies nor marked compiled, so an import naming
// its own file still compiles that file.
bool CompileText(std::string_view text, const std::string &name, const std::string &dir, const CompileOptions &options,
                 CompileOutput &out, std::string &error)
{
    try {
        Compiler(options, out).CompileText(text, name, dir);
        return true;
    } catch (const RezError &e) {
        error = e.what();
        return false;
    }
}

}  // namespace rezc
