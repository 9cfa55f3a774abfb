// A stretch of a line's bytes as UTF-16 for Qt's text classes, each bad byte
// standing as one U+FFFD, with the byte offset of every UTF-16 unit and one past
// the end, so that positions Qt answers in UTF-16 units map back to bytes.
#pragma once

#include <QString>

#include <string_view>
#include <vector>

QString Utf16Of(std::string_view bytes, std::vector<size_t> &offsetsBytes);
