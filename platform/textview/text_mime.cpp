/*
 * Takes the spans of the selected stretch once, at construction, and copies no byte then. Bytes
 * are joined into one array only when a format is asked for, anew on each request.
 */
#include "text_mime.h"

const char *const PairpadTextMime = "application/x-pairpad-text";

TextMime::TextMime(std::shared_ptr<const TextStorage> text, size_t positionBytes, size_t bytes)
    : text_(std::move(text)), spans_(text_->SpansOf(positionBytes, bytes))
{
    for (const ByteSpan &span : spans_) lengthBytes_ += span.lengthBytes;
}

QStringList TextMime::formats() const { return {PairpadTextMime, "text/plain;charset=utf-8", "text/plain"}; }

bool TextMime::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

QByteArray TextMime::bytes() const
{
    QByteArray bytes;
    bytes.reserve(qsizetype(lengthBytes_));
    for (const ByteSpan &span : spans_)
        text_->ForEachRunOf(span, [&](const char *data, size_t n) {
            bytes.append(data, qsizetype(n));
            return true;
        });
    return bytes;
}

QVariant TextMime::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType)) return {};
    if (mimeType == PairpadTextMime) return bytes();
    QByteArray desktopText = bytes();
    // Only formats other than PairpadTextMime get CR LF made LF. A QString request gets that
    // result decoded from UTF-8, and any other type gets the bytes.
    desktopText.replace("\r\n", "\n");
    if (type.id() == QMetaType::QString) return QString::fromUtf8(desktopText);
    return desktopText;
}
