// The one kind of error the compiler raises: a message tied to a place in a
// source file, printed as "file:line: error: message".
#pragma once

#include <stdexcept>
#include <string>

namespace rezc {

class RezError : public std::runtime_error {
public:
    RezError(const std::string &file, int line, const std::string &message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message), file_(file), line_(line)
    {
    }
    // An error about the whole run rather than one line (a missing source).
    explicit RezError(const std::string &message) : std::runtime_error("error: " + message) {}

    const std::string &file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_ = 0;
};

}  // namespace rezc
