// A fresh main window per test, shown and active, and small ways to use it
// as a person would.
#pragma once

#include "main.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <string>

inline TfmMain *openWindow()
{
    auto *window = new TfmMain();
    window->Show();
    window->Widget()->activateWindow();
    if (!QTest::qWaitForWindowActive(window->Widget())) qWarning("window did not become active");
    return window;
}

inline void closeWindow(TfmMain *&window)
{
    delete window;
    window = nullptr;
    fmMain = nullptr;
}

// Chooses a menu item as the user does: through its action.
inline void choose(TMenuItem *item) { item->Action()->trigger(); }

inline void typeInto(TMemo *memo, const QString &text)
{
    memo->SetFocus();
    QTest::keyClicks(memo->Widget(), text);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

inline std::string str(const QString &s) { return s.toStdString(); }
