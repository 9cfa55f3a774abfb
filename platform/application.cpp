#include "application.h"

#include "controls.h"
#include "qtconvert.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <unistd.h>

TApplication *Application = nullptr;

namespace {

const int endingSignals[] = {SIGTERM, SIGHUP, SIGINT};
// A signal handler may only write to a descriptor: the event loop reads
// the other end.
int signalPipe[2] = {-1, -1};

void noteSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void TApplication::EndOnSignals()
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {}
        for (int number : endingSignals) ::signal(number, SIG_DFL);
        Terminate();
    });
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : endingSignals) sigaction(number, &action, nullptr);
}

TApplication::TApplication(int &argc, char **argv)
{
    Application = this;
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    // Nothing is kept between runs: the toolkit's own settings (the file
    // dialog's history, last folder and view) are neither read nor written.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, "/dev/null");
    // When the desktop session ends the program ends as with Terminate:
    // nothing is saved and nothing is asked.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this](QSessionManager &manager) {
        sessionEnding_ = true;
        manager.release();
        Terminate();
    });
    QObject::connect(qApp, &QGuiApplication::saveStateRequest,
                     [](QSessionManager &manager) { manager.setRestartHint(QSessionManager::RestartNever); });
}

TApplication::~TApplication()
{
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::SetIdentity(const std::string &name, const std::string &version, const std::string &desktopFileName)
{
    QCoreApplication::setApplicationName(toQString(name));
    QCoreApplication::setApplicationVersion(toQString(version));
    QGuiApplication::setDesktopFileName(toQString(desktopFileName));
}

void TApplication::SetIcon(const std::vector<std::string> &images)
{
    QIcon icon;
    for (const std::string &image : images) icon.addFile(toQString(image));
    QApplication::setWindowIcon(icon);
}

// Only the program's own boxes show the title: a display name would make the
// toolkit add it to every window title.
void TApplication::SetTitle(const std::string &title) { title_ = title; }

void TApplication::Run(const std::function<void()> &started)
{
    if (terminated_) return;
    if (mainForm_) mainForm_->Show();
    if (started) QTimer::singleShot(0, qApp, [started] { Guarded(started); });
    QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    // exit() ends the loop without closing windows, so no close event runs.
    QCoreApplication::exit(0);
}

std::string TApplication::ErrorBoxText(const std::string &message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

namespace {

// Message texts separate lines with CR LF; names in them are never markup.
QString plainText(const std::string &text) { return toQString(text).replace("\r\n", "\n"); }

void centreOnScreen(QWidget &box)
{
    box.adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        box.move(area.center() - box.rect().center());
    }
}

// A modal box centred on the screen, its text never read as markup.
int runBox(QMessageBox::Icon icon, const std::string &caption, const std::string &text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
           QMessageBox::StandardButton escapeButton)
{
    QMessageBox box(icon, toQString(caption), plainText(text), buttons);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(escapeButton);
    centreOnScreen(box);
    return box.exec();
}

void showBox(QMessageBox::Icon icon, const std::string &caption, const std::string &text)
{
    runBox(icon, caption, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace

void TApplication::HandleException(const std::exception &error)
{
    std::string message = dynamic_cast<const std::bad_alloc *>(&error) ? "Out of memory" : error.what();
    showBox(QMessageBox::Critical, title_, ErrorBoxText(message));
}

void TApplication::HandleUnknownException() { showBox(QMessageBox::Critical, title_, "Unknown error."); }

void ShowMessage(const std::string &text)
{
    showBox(QMessageBox::NoIcon, Application ? Application->Title() : std::string(), text);
}

TModalResult MessageBoxYesNoCancel(const std::string &text, const std::string &caption, TMessageIcon icon)
{
    switch (runBox(icon == TMessageIcon::Question ? QMessageBox::Question : QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                   QMessageBox::Yes, QMessageBox::Cancel)) {
    case QMessageBox::Yes: return TModalResult::mrYes;
    case QMessageBox::No: return TModalResult::mrNo;
    default: return TModalResult::mrCancel;
    }
}
