// A TextStorage against a plain string that should hold the same bytes,
// with the line rule written plainly and apart from the storage: a line
// starts at 0 and just past every CR LF, and ends just before the next CR LF
// or at the end.
#pragma once

#include "text_storage.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<size_t> ModelLineStarts(const std::string &model)
{
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < model.size(); ++i)
        if (model[i] == '\r' && model[i + 1] == '\n') starts.push_back(i + 2);
    return starts;
}

// What differs first, or nothing: the bytes (whole, by chunks of two ranges,
// and one at a time), the length, the line count, every line start, and the
// line of every position when `everyPosition`, else of the positions around
// each line start and the end; where every line ends, and the lines read
// from the first and from the middle one.
inline std::string StorageDifference(const TextStorage &text, const std::string &model, bool everyPosition)
{
    const size_t length = model.size();
    if (text.LengthBytes() != length)
        return "length " + std::to_string(text.LengthBytes()) + ", expected " + std::to_string(length);
    if (text.Copy(0, length + 1) != model) return "the bytes differ";
    for (size_t from : {length / 3, size_t(1)}) {
        const size_t bytes = length > 2 * from ? length - 2 * from : 0;
        if (text.Copy(from, bytes) != model.substr(std::min(from, length), bytes))
            return "the bytes from " + std::to_string(from) + " differ";
    }
    for (size_t p = 0; p < length; p += everyPosition ? 1 : 1 + length / 64)
        if (text.ByteAt(p) != model[p]) return "the byte at " + std::to_string(p) + " differs";

    const std::vector<size_t> starts = ModelLineStarts(model);
    if (text.LineCount() != starts.size())
        return "line count " + std::to_string(text.LineCount()) + ", expected " + std::to_string(starts.size());
    for (size_t line = 0; line <= starts.size(); ++line) {
        const size_t expected = line < starts.size() ? starts[line] : length;
        if (text.LineStart(line) != expected)
            return "line " + std::to_string(line) + " starts at " + std::to_string(text.LineStart(line)) +
                   ", expected " + std::to_string(expected);
    }
    for (size_t line = 0; line <= starts.size(); ++line) {
        const size_t expected = line + 1 < starts.size() ? starts[line + 1] - 2 : length;
        if (text.LineEndBytes(line) != expected)
            return "line " + std::to_string(line) + " ends at " + std::to_string(text.LineEndBytes(line)) +
                   ", expected " + std::to_string(expected);
    }
    for (size_t first : {size_t(0), starts.size() / 2}) {
        std::string wrong;
        size_t next = first;
        text.ForEachLine(first, starts.size() + 1, [&](size_t line, std::string_view bytes) {
            const size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : length;
            if (line != next || bytes != std::string_view(model).substr(starts[line], end - starts[line]))
                wrong = "line " + std::to_string(line) + " read otherwise, after line " + std::to_string(next);
            ++next;
            return wrong.empty();
        });
        if (!wrong.empty()) return wrong;
        if (next != starts.size()) return "lines read from " + std::to_string(first) + " end before line " + std::to_string(next);
    }
    auto lineOf = [&](size_t position) {
        return size_t(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
    };
    std::vector<size_t> positions{length, length + 1};
    if (everyPosition) {
        for (size_t p = 0; p < length; ++p) positions.push_back(p);
    } else {
        for (size_t start : starts)
            for (size_t p = start > 2 ? start - 2 : 0; p <= std::min(start + 1, length); ++p) positions.push_back(p);
    }
    for (size_t p : positions)
        if (text.LineOf(p) != lineOf(std::min(p, length)))
            return "position " + std::to_string(p) + " on line " + std::to_string(text.LineOf(p)) + ", expected " +
                   std::to_string(lineOf(std::min(p, length)));
    return {};
}
