// The application object: title, event loop, termination and the default
// error handler that every event entering the program passes through.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class TForm;

class TApplication {
public:
    TApplication(int &argc, char **argv);
    ~TApplication();

    void Initialize();
    // Program name, version and desktop entry, as the desktop knows them.
    void SetIdentity(const std::string &name, const std::string &version, const std::string &desktopFileName);
    // The window icon, from images of several sizes.
    void SetIcon(const std::vector<std::string> &images);
    std::string Title() const { return title_; }
    void SetTitle(const std::string &title);
    template <class T> void CreateForm(T *&reference)
    {
        reference = new T();
        if (!mainForm_) mainForm_ = reference;
    }
    // Shows the main window and runs the event loop; started, when given, runs
    // as the loop's first event, under the default error handler.
    void Run(const std::function<void()> &started = {});
    // Ends the event loop when control returns to it; no close event runs.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Set while the desktop session ends: the program then ends as with
    // Terminate, without running the main window's close handler.
    bool SessionEnding() const { return sessionEnding_; }
    // SIGTERM, SIGHUP and SIGINT end the program as Terminate does, once
    // control returns to the event loop; a second one ends it at once.
    void EndOnSignals();

    // Shows an error in a message box with the error icon.
    void HandleException(const std::exception &error);
    void HandleUnknownException();
    // The text the error box shows: a full stop is added after a character
    // that sorts after ".".
    static std::string ErrorBoxText(const std::string &message);

private:
    std::unique_ptr<QApplication> app_;
    std::string title_;
    TForm *mainForm_ = nullptr;
    bool terminated_ = false;
    bool sessionEnding_ = false;
};

extern TApplication *Application;

// Runs an event handler; an error abandons the command and is shown by the
// default error handler, never unwinding through the toolkit.
template <class F> void Guarded(F &&handler) noexcept
{
    try {
        handler();
    } catch (const std::exception &error) {
        Application->HandleException(error);
    } catch (...) {
        Application->HandleUnknownException();
    }
}

// A modal message box centred on the screen: no icon, one OK button
// answering Enter and Esc, the application title as caption.
void ShowMessage(const std::string &text);

enum class TModalResult { mrNone, mrYes, mrNo, mrCancel };
enum class TMessageIcon { None, Question };
// A question box with Yes, No and Cancel, Yes the default, no icon unless
// asked for, owned by the application rather than by a window.
TModalResult MessageBoxYesNoCancel(const std::string &text, const std::string &caption,
                                   TMessageIcon icon = TMessageIcon::None);
