// Clipboard and drag data of a stretch of a text, produced when another
// program (or Pairpad itself) asks for it. It keeps where the bytes lie, as
// spans of the storage's blocks, which never change: making it copies no
// byte, so a 100 MB selection costs no more than a short one, and its data
// stays what was selected however the text is edited afterwards, for it
// holds the storage.
//
// Formats: the text's own bytes as they are (PairpadTextMime, what a paste
// inside Pairpad takes, so bad bytes and NUL come back unchanged), and
// UTF-8 text for other programs with each CR LF made LF: a CR before each LF
// would reach a terminal as part of every command.
#pragma once

#include "text_storage.h"

#include <QMimeData>

#include <memory>
#include <vector>

// The text's own bytes, the format a paste inside Pairpad takes.
extern const char *const PairpadTextMime;

class TextMime : public QMimeData {
public:
    TextMime(std::shared_ptr<const TextStorage> text, size_t positionBytes, size_t bytes);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // The text's own bytes where the storage keeps them, in order: a paste
    // inside Pairpad reads them there, without a copy.
    ByteRuns Runs() const { return text_->RunsOf(spans_); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray bytes() const;

    std::shared_ptr<const TextStorage> text_;
    std::vector<ByteSpan> spans_;
    size_t lengthBytes_ = 0;
};
