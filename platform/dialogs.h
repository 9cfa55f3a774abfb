// Common dialogs. Each keeps the file name, filter choice or font of its last
// confirmed use; a cancelled dialog changes nothing.
#pragma once

#include "controls.h"
#include "font.h"

#include <string>
#include <vector>

class QWidget;

class TFileDialog : public TComponent {
public:
    std::string Title() const { return title_; }
    void SetTitle(const std::string &title) { title_ = title; }
    // "description|patterns|description|patterns..." with patterns joined by ";".
    std::string Filter() const { return filter_; }
    void SetFilter(const std::string &filter) { filter_ = filter; }
    int FilterIndex() const { return filterIndex_; }  // counted from 1
    void SetFilterIndex(int index) { filterIndex_ = index; }
    std::string FileName() const { return fileName_; }
    void SetFileName(const std::string &name) { fileName_ = name; }
    void SetOwner(QWidget *owner) { owner_ = owner; }

    // Runs the dialog modally; true when the user confirms a name.
    bool Execute();

    // The toolkit's name filters for a filter string: "All" (*.*) lists
    // every file, names without a dot included.
    static std::vector<std::string> NameFilters(const std::string &filter);

protected:
    TFileDialog(std::string name, bool save) : TComponent(std::move(name)), save_(save) {}

private:
    bool save_;
    std::string title_, filter_, fileName_;
    int filterIndex_ = 1;
    QWidget *owner_ = nullptr;
};

class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(std::string name) : TFileDialog(std::move(name), false) {}
};

class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(std::string name) : TFileDialog(std::move(name), true) {}
};

// Lists the screen fonts and offers face, style, size, underline, strikeout
// and a colour.
class TFontDialog : public TComponent {
public:
    explicit TFontDialog(std::string name) : TComponent(std::move(name)) {}
    const TFont &Font() const { return font_; }
    void SetFont(const TFont &font) { font_ = font; }
    void SetOwner(QWidget *owner) { owner_ = owner; }
    bool Execute();

    // The sixteen standard colours offered, with their names.
    struct NamedColor {
        const char *Name;
        TColor Color;
    };
    static const std::vector<NamedColor> &StandardColors();

private:
    TFont font_;
    QWidget *owner_ = nullptr;
};
