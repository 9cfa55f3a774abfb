// Errors raised by the component layer. Only the application's default error
// handler, at the event boundary, catches them.
#pragma once

#include <stdexcept>
#include <string>

// What went wrong, for callers and tests that branch on it.
enum class ErrorKind {
    Open,  // a file that exists could not be opened for reading
    Create,  // a file could not be created or replaced
    Write,  // a write stopped short; the file may not hold the text
    NotDurable,  // the file holds the text, but it could not be made durable
    Capacity,  // a text too large for a memo
};

class Exception : public std::runtime_error {
public:
    Exception(ErrorKind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind Kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// A file that exists but cannot be opened for reading.
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string &fileName, const std::string &reason);
};

// A file read on demand that can no longer be read: cut short, or failing.
class EFReadError : public Exception {
public:
    EFReadError(const std::string &fileName, const std::string &reason);
};

// A file that cannot be created or replaced.
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string &fileName, const std::string &reason);
};

// A write that stopped short, or a save that could not be made durable.
class EWriteError : public Exception {
public:
    explicit EWriteError(const std::string &message = "Stream write error", ErrorKind kind = ErrorKind::Write)
        : Exception(kind, message)
    {}
};

// A text too large for a memo.
class EOutOfCapacity : public Exception {
public:
    EOutOfCapacity() : Exception(ErrorKind::Capacity, "Text exceeds memo capacity") {}
};

// The system's description of an error number, without trailing spaces,
// line breaks and full stops.
std::string SysErrorMessage(int errorNumber);
std::string TrimMessage(std::string text);
