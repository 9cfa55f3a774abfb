/*
 * Builds file and font dialogs on top of toolkit dialogs and returns whether the user accepted.
 * The file dialog turns a string of description|patterns pairs into name filters and keeps a
 * 1-based filter index. It uses the toolkit's non-native dialog, so its inner widgets can be found
 * by object name and its filter choice rewired to keep a typed name. The font dialog is assembled
 * from combo boxes and check boxes and previews every change on a sample label. It writes the
 * chosen font back only when accepted.
 */
#include "dialogs.h"

#include "qtconvert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>
#include <sstream>

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// Each family once: the toolkit names a family that several foundries make
// once for each ("Nimbus Sans [urw]", "Nimbus Sans [UKWN]").
QStringList fontFamilies()
{
    QStringList families;
    for (const QString &family : QFontDatabase::families()) {
        // Private families are left out. Cutting at " [" drops the foundry suffix before
        // duplicates are removed.
        if (!QFontDatabase::isPrivateFamily(family)) families << family.section(" [", 0, 0);
    }
    families.removeDuplicates();
    return families;
}

// Looks the combo box up by the toolkit's internal object name; the result is null when there is
// none, and callers check for that.
QComboBox *filterChoice(QFileDialog &dialog) { return dialog.findChild<QComboBox *>("fileTypeCombo"); }

// The toolkit's save dialog gives a typed name the extension of each filter
// the user then chooses; the name is put back as it was before the choice.
void keepTypedExtension(QFileDialog &dialog)
{
    auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
    QComboBox *types = filterChoice(dialog);
    // If either widget is missing, the dialog keeps its default reaction.
    if (!name || !types) return;
    // The toolkit's own reaction to a choice, run again below between
    // keeping the name and putting it back.
    if (!QObject::disconnect(types, SIGNAL(activated(int)), &dialog, SLOT(_q_useNameFilter(int)))) return;
    QObject::connect(types, &QComboBox::activated, &dialog, [&dialog, name](int index) {
        const QString typed = name->text();
        // value returns an empty string for an index out of range.
        dialog.selectNameFilter(dialog.nameFilters().value(index));
        name->setText(typed);
    });
}

}  // namespace

std::vector<std::string> TFileDialog::NameFilters(const std::string &filter)
{
    // For example, "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All (*)". A trailing
    // description with no patterns is dropped.
    std::vector<std::string> parts = split(filter, '|');
    std::vector<std::string> filters;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const std::string &pattern : split(parts[i + 1], ';')) {
            if (!patterns.empty()) patterns += ' ';
            // "*.*" becomes "*" so that names without a dot match as well.
            patterns += pattern == "*.*" ? "*" : pattern;
        }
        filters.push_back(parts[i] + " (" + patterns + ")");
    }
    return filters;
}

bool TFileDialog::Execute()
{
    QFileDialog dialog(owner_, toQString(title_));
    dialog.setObjectName(save_ ? "saveDialog" : "openDialog");
    // The filter choices show their descriptions only.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // No test that a typed name exists, and no extension added.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString());
    // Patterns match regardless of case.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

    QStringList nameFilters;
    for (const std::string &f : NameFilters(filter_)) nameFilters << toQString(f);
    dialog.setNameFilters(nameFilters);
    // filterIndex_ is 1-based; a value out of range leaves the toolkit's first filter selected.
    if (filterIndex_ >= 1 && filterIndex_ <= nameFilters.size()) dialog.selectNameFilter(nameFilters[filterIndex_ - 1]);
    if (!fileName_.empty()) {
        QFileInfo info(toQString(fileName_));
        // The dialog opens in the file's folder with its name preselected; a relative name is
        // resolved against the current directory.
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // Runs after the filters are set, since it rewires the filled filter choice.
    keepTypedExtension(dialog);

    // On cancel, fileName_ and filterIndex_ stay as they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName_ = fromQString(dialog.selectedFiles().first());
    // The choice as shown: with the patterns hidden the chosen filter's text
    // is its description only.
    QComboBox *types = filterChoice(dialog);
    int chosen = types ? types->currentIndex() : int(nameFilters.indexOf(dialog.selectedNameFilter()));
    // A filter that cannot be found (-1) leaves filterIndex_ unchanged.
    if (chosen >= 0) filterIndex_ = chosen + 1;
    return true;
}

const std::vector<TFontDialog::NamedColor> &TFontDialog::StandardColors()
{
    // Built once, on the first call, and shared by every dialog.
    static const std::vector<NamedColor> colors = {
        {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
        {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
        {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
    };
    return colors;
}

bool TFontDialog::Execute()
{
    // The widgets below are created without parents and become children of the dialog when the
    // layout is installed, so they die with it.
    QDialog dialog(owner_);
    dialog.setObjectName("fontDialog");
    dialog.setWindowTitle("Font");

    auto *face = new QComboBox;
    face->setObjectName("face");
    face->setEditable(true);
    // Typed names are not added to the list, but currentText still returns them.
    face->setInsertPolicy(QComboBox::NoInsert);
    face->addItems(fontFamilies());
    // The face the font is drawn with: a name no installed font has is drawn
    // with another.
    const QString drawn = QFontInfo(toQFont(font_)).family();
    const int drawnIndex = face->findText(drawn);
    if (drawnIndex >= 0) face->setCurrentIndex(drawnIndex);
    else face->setCurrentText(drawn);

    auto *style = new QComboBox;
    style->setObjectName("style");
    style->addItems({"Regular", "Italic", "Bold", "Bold Italic"});
    // The index is bold*2 + italic, so bold italic gives 3, "Bold Italic"; chosen reverses this.
    style->setCurrentIndex((font_.Bold ? 2 : 0) + (font_.Italic ? 1 : 0));

    auto *size = new QComboBox;
    size->setObjectName("size");
    size->setEditable(true);
    for (int points : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        size->addItem(QString::number(points));
    // A size not in the list still shows as typed text.
    size->setCurrentText(QString::number(font_.Size()));

    auto *strikeOut = new QCheckBox("Stri&keout");
    strikeOut->setObjectName("strikeout");
    strikeOut->setChecked(font_.StrikeOut);
    auto *underline = new QCheckBox("&Underline");
    underline->setObjectName("underline");
    underline->setChecked(font_.Underline);

    auto *color = new QComboBox;
    color->setObjectName("color");
    // The system colour entry comes first, and only when the font's colour is one.
    if (IsSystemColor(font_.Color)) color->addItem("Window Text", QVariant::fromValue(uint(font_.Color)));
    for (const NamedColor &c : StandardColors()) {
        QPixmap swatch(12, 12);
        swatch.fill(toQColor(c.Color, dialog.palette()));
        color->addItem(QIcon(swatch), c.Name, QVariant::fromValue(uint(c.Color)));
    }
    int current = color->findData(QVariant::fromValue(uint(font_.Color)));
    // A colour in neither the system nor the standard entries gets a Custom entry, so accepting
    // returns it unchanged.
    if (current < 0) {
        color->addItem("Custom", QVariant::fromValue(uint(font_.Color)));
        current = color->count() - 1;
    }
    color->setCurrentIndex(current);

    auto *sample = new QLabel("AaBbYyZz");
    sample->setObjectName("sample");
    sample->setAlignment(Qt::AlignCenter);

    auto chosen = [&] {
        // Starts from font_, so fields the dialog does not edit keep their values.
        TFont f = font_;
        f.Name = fromQString(face->currentText());
        f.Italic = style->currentIndex() % 2 == 1;
        f.Bold = style->currentIndex() >= 2;
        bool ok = false;
        int points = size->currentText().toInt(&ok);
        // Text that is not a number, or is zero or negative, keeps the previous size: "abc"
        // changes nothing.
        if (ok && points > 0) f.SetSize(points);
        f.StrikeOut = strikeOut->isChecked();
        f.Underline = underline->isChecked();
        f.Color = color->currentData().toUInt();
        return f;
    };
    auto preview = [&] {
        TFont f = chosen();
        const QFont shown = toQFont(f);
        sample->setFont(shown);
        // Room for the sample whole, at any size: the dialog grows to it.
        sample->setMinimumSize(QFontMetrics(shown).size(Qt::TextSingleLine, sample->text()).expandedTo(QSize(0, 48)));
        // The first preview runs before the layout is installed, so resizing is skipped then.
        if (dialog.layout()) {
            dialog.layout()->activate();
            // The dialog only grows, never shrinks back.
            dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
        }
        QPalette p = sample->palette();
        p.setColor(QPalette::WindowText, toQColor(f.Color, dialog.palette()));
        sample->setPalette(p);
    };
    // With the dialog as context, these connections end when the dialog is destroyed.
    QObject::connect(face, &QComboBox::currentTextChanged, &dialog, preview);
    QObject::connect(style, &QComboBox::currentIndexChanged, &dialog, preview);
    QObject::connect(size, &QComboBox::currentTextChanged, &dialog, preview);
    QObject::connect(strikeOut, &QCheckBox::toggled, &dialog, preview);
    QObject::connect(underline, &QCheckBox::toggled, &dialog, preview);
    QObject::connect(color, &QComboBox::currentIndexChanged, &dialog, preview);
    preview();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow("&Font:", face);
    form->addRow("Font st&yle:", style);
    form->addRow("&Size:", size);
    form->addRow("Effects:", strikeOut);
    form->addRow("", underline);
    form->addRow("&Colour:", color);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(sample);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted) return false;
    // Only an accepted dialog writes the font back.
    font_ = chosen();
    return true;
}
