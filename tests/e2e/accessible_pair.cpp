// A window with the text view and a stock QPlainTextEdit side by side, both
// holding the same text, for comparing what an assistive technology hears of
// each through the AT-SPI bridge.
//   accessible_pair FILE
// The file's lines (LF or CR LF) go into both, as CR LF into the view; the
// view is named "View" and the QPlainTextEdit "Reference". Both keep a
// fixed-pitch font, a width no row wraps in, and Word Wrap off.
#include "text_view.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QWidget>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: accessible_pair FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "accessible_pair: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray lines = file.readAll().replace("\r\n", "\n");
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    QWidget window;
    window.setWindowTitle("Accessible pair");
    auto *layout = new QHBoxLayout(&window);

    auto *view = new TextView;
    view->setAccessibleName("View");
    auto text = std::make_shared<TextStorage>();
    const QByteArray crlf = QByteArray(lines).replace("\n", "\r\n");
    text->Append(crlf.constData(), size_t(crlf.size()));
    view->SetText(text);
    view->SetTextFont(font);
    layout->addWidget(view);

    auto *reference = new QPlainTextEdit;
    reference->setAccessibleName("Reference");
    reference->setFont(font);
    reference->setLineWrapMode(QPlainTextEdit::NoWrap);
    reference->setPlainText(QString::fromUtf8(lines));
    layout->addWidget(reference);

    window.resize(1200, 400);
    window.show();
    return app.exec();
}
