/*
 * Builds the messages of the file errors: a fixed phrase, the quoted file name, then the reason
 * with its trailing spaces, line breaks and full stops removed.
 */
#include "exceptions.h"

#include <cstring>

// Strips from the end only: "No such file.\r\n" becomes "No such file", and a text made only of
// these characters becomes empty.
std::string TrimMessage(std::string text)
{
    while (!text.empty() && std::strchr(" \r\n.", text.back())) text.pop_back();
    return text;
}

std::string SysErrorMessage(int errorNumber) { return TrimMessage(std::strerror(errorNumber)); }

EFOpenError::EFOpenError(const std::string &fileName, const std::string &reason)
    : Exception(ErrorKind::Open, "Cannot open file \"" + fileName + "\". " + TrimMessage(reason))
{}

EFReadError::EFReadError(const std::string &fileName, const std::string &reason)
    : Exception(ErrorKind::Open, "Cannot read file \"" + fileName + "\". " + TrimMessage(reason))
{}

EFCreateError::EFCreateError(const std::string &fileName, const std::string &reason)
    : Exception(ErrorKind::Create, "Cannot create file \"" + fileName + "\". " + TrimMessage(reason))
{}
