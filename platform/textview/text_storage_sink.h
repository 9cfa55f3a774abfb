// A text read from a file (ReadTextFile) straight into a TextStorage's
// blocks.
#pragma once

#include "text_storage.h"
#include "textfile.h"

class TextStorageSink : public TextSink {
public:
    explicit TextStorageSink(TextStorage &text) : text_(text) {}
    void Reserve(size_t size) override { text_.Reserve(size); }
    void Append(const char *data, size_t size) override { text_.Append(data, size); }
    char *Room(size_t least, size_t wanted, size_t &bytes) override { return text_.Room(least, wanted, bytes); }
    void Wrote(size_t bytes) override { text_.Wrote(bytes); }

private:
    TextStorage &text_;
};
