// A text read from a file (ReadTextFile) straight into a TextStorage, piece
// by piece.
#pragma once

#include "text_storage.h"
#include "textfile.h"

class TextStorageSink : public TextSink {
public:
    explicit TextStorageSink(TextStorage &text) : text_(text) {}
    void Reserve(size_t size) override { text_.Reserve(size); }
    void Append(const char *data, size_t size) override { text_.Append(data, size); }

private:
    TextStorage &text_;
};
