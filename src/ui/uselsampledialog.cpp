/*
 * Implements a numeric line edit and the samples dialog built from it. CNumericEdit keeps a double
 * m_value beside its text: SetValue writes both, and Commit, run when editing ends and before
 * every Value or HasNumber, parses changed text back into m_value, or tints the edit and keeps the
 * last good number. TSelSampleDialog lays out a stored-list group, a sample chooser, six field
 * edits with five uncertainty edits, and Apply and Ok. ShowSample fills the edits from a session
 * sample, CheckEdits validates them in a fixed order, and ApplyToSample copies them into a copy of
 * the sample that the session's EditSample takes or refuses. Add, Load and Delete go through
 * m_list, and every operator prompt goes through the InputName, AskYesNo and ShowError members.
 */
#include "ui/uselsampledialog.h"

#include "base/unumtext.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "ui/cmystringgrid.h"
#include "ui/unumberformat.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

namespace {
// The preset text of the name prompt; a name equal to it is never stored.
const QString DefaultName = QStringLiteral("Sample name");

// Tells the parser which separator the current locale uses: ',' or '.', and 0 for any other
// separator.
char LocaleDecimalHint() {
    const QString point = QLocale().decimalPoint();
    return point == QLatin1String(",") ? ',' : point == QLatin1String(".") ? '.' : 0;
}
} // namespace

// --- CStoredSampleList ---

// --- CNumericEdit ---

CNumericEdit::CNumericEdit(const QString& displayFormat, QWidget* parent)
    // A negative number is shown as one, with its sign and decimals: the format's own negative
    // section ("(,0)") would show -0.4 as "(0)" and read it back as 0.
    : QLineEdit(parent), m_format(displayFormat.section(QLatin1Char(';'), 0, 0)) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Editing ends on Return or when focus leaves, so typed text is parsed then, not on every
    // keystroke.
    connect(this, &QLineEdit::editingFinished, this, &CNumericEdit::Commit);
    // Starting at 0 makes the text match Shown(m_value) from the start; SetEmptyIsZero later
    // reshows it empty.
    SetValue(0.0);
}

// Not const: reading can change the value, the text and the mark through Commit.
double CNumericEdit::Value() {
    Commit();
    return m_value;
}

// Setting a value always clears the invalid mark, since the text is now the formatted value
// itself.
void CNumericEdit::SetValue(double value) {
    m_value = value;
    setText(Shown(value));
    MarkInvalid(false);
}

// Reshows the current value, so a 0 already held turns into an empty text with the placeholder
// visible.
void CNumericEdit::SetEmptyIsZero(const QString& placeholder) {
    m_emptyIsZero = true;
    setPlaceholderText(placeholder);
    SetValue(m_value);
}

// The text the value is expected to show; Commit compares against it to tell untouched text from
// typing.
QString CNumericEdit::Shown(double value) const {
    return m_emptyIsZero && value == 0.0 ? QString() : FormatLocaleNumber(value, m_format);
}

// Selecting everything on focus lets a new number be typed over the old one.
void CNumericEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    selectAll();
}

// Order matters: untouched text keeps the full value (1.23456 shown as 1.23 stays 1.23456), an
// empty edit with empty-is-zero becomes 0, and only then is the text parsed.
void CNumericEdit::Commit() {
    const QString shown = Shown(m_value);
    if (text() == shown) {
        MarkInvalid(false);
        return; // untouched: keep every digit of the value, not just the ones shown
    }
    if (m_emptyIsZero && text().trimmed().isEmpty()) {
        SetValue(0.0);
        return;
    }
    // On failure m_value and the typed text are both left as they are, so the typo stays visible
    // and marked.
    const std::optional<double> typed = ParseLooseNumber(text().toStdString(), LocaleDecimalHint());
    if (!typed) {
        MarkInvalid(true);
        return;
    }
    // SetValue rewrites the text in the display format, so what stays visible is what the new
    // value shows as.
    SetValue(*typed);
}

// False only while the text fails to parse; an empty uncertainty edit counts as the number 0.
bool CNumericEdit::HasNumber() {
    Commit();
    return !m_invalid;
}

// Returning early keeps repeated calls with the same state from rebuilding the palette and tool
// tip.
void CNumericEdit::MarkInvalid(bool invalid) {
    if (invalid == m_invalid)
        return;
    m_invalid = invalid;
    QPalette pal = palette();
    // Back to the application's base colour rather than the edit's current palette, which may be
    // the tinted one.
    pal.setColor(QPalette::Base,
                 invalid ? QColor(255, 220, 220) : QApplication::palette(this).color(QPalette::Base));
    setPalette(pal);
    setToolTip(invalid ? QStringLiteral("Not a number. ") + m_hint : m_hint);
}

// Keeps the "Not a number." prefix while the text is marked, so a hint set later does not hide the
// error.
void CNumericEdit::SetHint(const QString& hint) {
    m_hint = hint;
    setToolTip(m_invalid ? QStringLiteral("Not a number. ") + m_hint : m_hint);
}

// --- TSelSampleDialog ---

namespace {
// Sets the object name and passes the widget through, so creating and naming fit in one
// assignment; findChild can match these names.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}
} // namespace

// Builds the widgets before filling them: the connections need the buttons that BuildStoredList
// and the code below create, and ShowSample needs every edit, so it runs last.
TSelSampleDialog::TSelSampleDialog(QWidget* owner, CMeasureSession& session, const CSample* sample,
                                   std::filesystem::path storedListPath)
    : QDialog(owner), m_session(session), m_pSample(sample), m_list(std::move(storedListPath)) {
    setObjectName("SelSampleDialog");
    // The dialogue members are set before anything else, since LoadStoredList further down may
    // already call ShowError.
    InputName = [this](const QString& prompt, const QString& defaultText) {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, QString(), prompt, QLineEdit::Normal, defaultText, &ok);
        // ok is false on Cancel; the default text then comes back instead of an empty string.
        return ok ? text : defaultText;
    };
    AskYesNo = [this](const QString& question) {
        return QMessageBox::question(this, "Question?", question, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    ShowError = [this](const QString& message) { QMessageBox::critical(this, "Error", message); };

    QGroupBox* stored = BuildStoredList();
    RzLabel7 = Named(new QLabel, "RzLabel7");
    RzComboBoxSample = Named(new QComboBox, "RzComboBoxSample");
    auto* chooser = new QHBoxLayout;
    chooser->addWidget(RzLabel7, 1);
    chooser->addWidget(RzComboBoxSample);

    // BuildDescriptionEdits also creates every edit that Edits and ToleranceEdits return, so it
    // must run before SetHints and ShowSample.
    const auto [geometry, wire, electrical] = BuildDescriptionEdits();

    RzCheckBox2 = Named(new QCheckBox("Use this sample in measure"), "RzCheckBox2");
    RzBitBtn4 = Named(new QPushButton("Apply"), "RzBitBtn4");
    RzBitBtn5 = Named(new QPushButton("Ok"), "RzBitBtn5");
    // As the default button, Ok is triggered by Return in an edit, and closes only when the checks
    // pass.
    RzBitBtn5->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RzCheckBox2, 1);
    buttons->addWidget(RzBitBtn4);
    buttons->addWidget(RzBitBtn5);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stored);
    layout->addLayout(chooser);
    layout->addWidget(geometry);
    layout->addWidget(wire);
    layout->addWidget(electrical);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetHints();

    connect(RzBitBtn1, &QPushButton::clicked, this, &TSelSampleDialog::RzBitBtn1Click);
    connect(RzBitBtn2, &QPushButton::clicked, this, &TSelSampleDialog::RzBitBtn2Click);
    connect(RzBitBtn3, &QPushButton::clicked, this, &TSelSampleDialog::RzBitBtn3Click);
    connect(RzBitBtn4, &QPushButton::clicked, this, &TSelSampleDialog::RzBitBtn4Click);
    connect(RzBitBtn5, &QPushButton::clicked, this, &TSelSampleDialog::RzBitBtn5Click);

    // FormCreate
    setWindowTitle("Samples edit dialog");
    // A failure to read the names is shown, but the dialog still opens.
    LoadStoredList();
    // One entry per session sample, so entry i is position i, the number PositionOf returns.
    for (int i = 0; i < static_cast<int>(m_session.SampleCount()); ++i)
        RzComboBoxSample->addItem(QString("Sample # %1").arg(i));
    // The chooser lists positions in the sample array, so the current sample is found by its
    // position: its iDevId may be anything after a measurement file was loaded.
    RzComboBoxSample->setCurrentIndex(PositionOf(m_pSample));
    // activated fires only on the operator's choice, not on setCurrentIndex above, so the
    // constructor does not show the sample twice.
    connect(RzComboBoxSample, &QComboBox::activated, this, &TSelSampleDialog::RzComboBoxSampleChange);
    // With no sample the edits keep 0 and the label stays empty; Apply and Ok then only check the
    // edits.
    if (m_pSample)
        ShowSample(*m_pSample);
}

// The stored sample list: the name, and Add, Load and Delete.
QGroupBox* TSelSampleDialog::BuildStoredList() {
    auto* stored = new QGroupBox("Stored sample list");
    RzComboBox1 = Named(new QComboBox, "RzComboBox1");
    // Editable with NoInsert: a name can be typed for Load and Delete without being added; the
    // entries change only through LoadStoredList.
    RzComboBox1->setEditable(true);
    RzComboBox1->setInsertPolicy(QComboBox::NoInsert);
    RzComboBox1->setMinimumContentsLength(20);
    RzBitBtn1 = Named(new QPushButton("Add"), "RzBitBtn1");
    RzBitBtn2 = Named(new QPushButton("Load"), "RzBitBtn2");
    RzBitBtn3 = Named(new QPushButton("Delete"), "RzBitBtn3");
    auto* storedButtons = new QHBoxLayout;
    storedButtons->addWidget(RzBitBtn1);
    storedButtons->addWidget(RzBitBtn2);
    storedButtons->addWidget(RzBitBtn3);
    auto* storedLayout = new QVBoxLayout(stored);
    storedLayout->addWidget(RzComboBox1);
    storedLayout->addLayout(storedButtons);
    return stored;
}

// The edits of the description: the sizes, each with its tolerance, and the current.
std::array<QGroupBox*, 3> TSelSampleDialog::BuildDescriptionEdits() {
    // Only the part of each format before ';' is used (see the constructor): two optional decimals
    // for sizes and current, four for the wire diameter.
    RzNumericEdit_A = Named(new CNumericEdit(",0.##;(,0)"), "RzNumericEdit_A");
    RzNumericEdit_B = Named(new CNumericEdit(",0.##;(,0)"), "RzNumericEdit_B");
    RzNumericEdit_L = Named(new CNumericEdit(",0.##;(,0)"), "RzNumericEdit_L");
    RzNumericEdit_WL = Named(new CNumericEdit(",0.##;(,0)"), "RzNumericEdit_WL");
    RzNumericEdit_WD = Named(new CNumericEdit(",0.####;(,0)"), "RzNumericEdit_WD");
    RzNumericEdit_EC = Named(new CNumericEdit(",0.##;(,0)"), "RzNumericEdit_EC");

    // Each size with its standard uncertainty beside it; empty means not given.
    NumericEditUA = Named(new CNumericEdit(",0.####;(,0)"), "NumericEditUA");
    NumericEditUB = Named(new CNumericEdit(",0.####;(,0)"), "NumericEditUB");
    NumericEditUL = Named(new CNumericEdit(",0.####;(,0)"), "NumericEditUL");
    NumericEditUWL = Named(new CNumericEdit(",0.####;(,0)"), "NumericEditUWL");
    NumericEditUWD = Named(new CNumericEdit(",0.#####;(,0)"), "NumericEditUWD");
    // Empty-is-zero is set before any value is shown, so an uncertainty of 0 from ShowSample
    // appears empty with "not given".
    for (CNumericEdit* edit : ToleranceEdits()) {
        edit->SetEmptyIsZero(QStringLiteral("not given"));
        edit->setToolTip(QStringLiteral("Standard uncertainty of the size, mm; empty: not given"));
    }
    // The size takes three parts of the row's width and its uncertainty two, with a ± between
    // them.
    const auto withTolerance = [](CNumericEdit* size, CNumericEdit* tolerance) {
        auto* row = new QHBoxLayout;
        row->addWidget(size, 3);
        row->addWidget(new QLabel(QStringLiteral("\u00b1")));
        row->addWidget(tolerance, 2);
        return row;
    };
    auto* geometry = new QGroupBox("Sample geometrical paramters");
    auto* geometryLayout = new QFormLayout(geometry);
    geometryLayout->addRow("A, mm", withTolerance(RzNumericEdit_A, NumericEditUA));
    geometryLayout->addRow("B, mm", withTolerance(RzNumericEdit_B, NumericEditUB));
    geometryLayout->addRow("L, mm", withTolerance(RzNumericEdit_L, NumericEditUL));
    auto* wire = new QGroupBox("Leading wire");
    auto* wireLayout = new QFormLayout(wire);
    wireLayout->addRow("Length, mm", withTolerance(RzNumericEdit_WL, NumericEditUWL));
    wireLayout->addRow("Diameter, mm", withTolerance(RzNumericEdit_WD, NumericEditUWD));
    auto* electrical = new QGroupBox("Electrical parameters");
    auto* electricalLayout = new QFormLayout(electrical);
    electricalLayout->addRow("Current, mA", RzNumericEdit_EC);
    return {geometry, wire, electrical};
}

// The numeric edits get SetHint rather than setToolTip, so the hint survives the invalid mark's
// tool tip.
void TSelSampleDialog::SetHints() {
    RzComboBox1->setToolTip("Name of a stored sample description, for Load and Delete.");
    RzBitBtn1->setToolTip("Store the values of the edits under a name (a stored name is replaced).");
    RzBitBtn2->setToolTip("Fill the edits with the stored description named above; Apply or Ok uses it.");
    RzBitBtn3->setToolTip("Remove the stored description named above.");
    RzComboBoxSample->setToolTip("The sample to edit; values not applied are dropped.");
    RzNumericEdit_A->SetHint("Cross-section side A of the sample, millimetres.");
    RzNumericEdit_B->SetHint("Cross-section side B of the sample, millimetres.");
    RzNumericEdit_L->SetHint("Length of the sample between the probes, millimetres.");
    RzNumericEdit_WL->SetHint("Length of the lead wire, millimetres; 0 for none.");
    RzNumericEdit_WD->SetHint("Diameter of the lead wire, millimetres; 0 for none.");
    RzNumericEdit_EC->SetHint("Measuring current, milliamperes.");
    RzCheckBox2->setToolTip("Whether the sample is measured in a run.");
    RzBitBtn4->setToolTip("Write the values to the sample and keep the dialog open.");
    RzBitBtn5->setToolTip("Write the values to the sample and close.");
}

// The order must match SampleFields, since ShowSample and ApplyToSample index both with the same
// f, and Add and Load use the same order for the stored values.
std::array<CNumericEdit*, SampleFieldCount> TSelSampleDialog::Edits() const {
    return {RzNumericEdit_A,  RzNumericEdit_B,  RzNumericEdit_L,
            RzNumericEdit_WL, RzNumericEdit_WD, RzNumericEdit_EC};
}

// Same order as the first SampleSizeCount entries of SampleFields: GetU and SetU take
// SampleFields[f].Field for f below SampleSizeCount.
std::array<CNumericEdit*, SampleSizeCount> TSelSampleDialog::ToleranceEdits() const {
    return {NumericEditUA, NumericEditUB, NumericEditUL, NumericEditUWL, NumericEditUWD};
}

// The label shows the sample's device id, which may differ from its chooser position; SetValue
// clears every mark, so unfixed typos are dropped.
void TSelSampleDialog::ShowSample(const CSample& sample) {
    RzLabel7->setText(QString("Current sample selected #%1").arg(sample.GetDevId()));
    RzCheckBox2->setChecked(sample.GetUse());
    const auto edits = Edits();
    const auto toleranceEdits = ToleranceEdits();
    for (int f = 0; f < SampleFieldCount; ++f)
        edits[static_cast<std::size_t>(f)]->SetValue(sample.Get(SampleFields[f].Field, usMilli));
    for (int f = 0; f < SampleSizeCount; ++f)
        toleranceEdits[static_cast<std::size_t>(f)]->SetValue(sample.GetU(SampleFields[f].Field, usMilli));
}

// Matches by address, so samples with equal descriptions are still told apart; -1 for null or a
// foreign sample leaves the chooser with no current entry.
int TSelSampleDialog::PositionOf(const CSample* sample) const {
    for (std::size_t i = 0; i < m_session.SampleCount(); ++i)
        if (&m_session.Sample(i) == sample)
            return static_cast<int>(i);
    return -1;
}

// Works on a copy: current changes only through EditSample, which can refuse. Value commits each
// edit, so text still being typed counts.
bool TSelSampleDialog::ApplyToSample(const CSample& current) {
    CSample sample = current;
    sample.SetUse(RzCheckBox2->isChecked());
    const auto edits = Edits();
    const auto toleranceEdits = ToleranceEdits();
    for (int f = 0; f < SampleFieldCount; ++f)
        sample.Set(SampleFields[f].Field, edits[static_cast<std::size_t>(f)]->Value(), usMilli);
    for (int f = 0; f < SampleSizeCount; ++f)
        sample.SetU(SampleFields[f].Field, toleranceEdits[static_cast<std::size_t>(f)]->Value(), usMilli);
    // The description goes into the measurement file (the use flag does not): the session decides
    // what the change means for the saved state.
    const int position = PositionOf(&current);
    // A current that is not one of the session's samples by address is reported as a refusal
    // instead of editing some position.
    const CResult edited = position < 0 ? CResult::Failure("The sample is not one of the samples in use.")
                                        : m_session.EditSample(static_cast<std::size_t>(position), sample);
    if (!edited)
        ShowError(QString::fromStdString(edited.Message));
    return static_cast<bool>(edited);
}

// Cleared first, so rereading after Add or Delete lists each name once.
void TSelSampleDialog::LoadStoredList() {
    RzComboBox1->clear();
    std::vector<std::string> names;
    if (FileResult read = m_list.Names(names); !read)
        ShowError(QString::fromStdString(read.Message));
    for (const std::string& name : names)
        RzComboBox1->addItem(QString::fromStdString(name));
    // No current entry, so the editable text starts empty instead of naming the first stored
    // sample.
    RzComboBox1->setCurrentIndex(-1);
}

void TSelSampleDialog::RzBitBtn1Click() {
    const QString name = InputName(QString::fromUtf8("Название образца"), DefaultName);
    // Cancel returns the preset text, so Cancel, the untouched preset and blanks all mean no name.
    if (name == DefaultName || name.trimmed().isEmpty())
        return;
    // Checked before writing, since Value would return the last good number for a text that does
    // not parse.
    if (const QString problem = CheckEdits(); !problem.isEmpty()) {
        ShowError(problem);
        return;
    }
    TStoredSample values{};
    const auto edits = Edits();
    for (std::size_t i = 0; i < edits.size(); ++i)
        values[i] = edits[i]->Value();
    TStoredTolerances tolerances{};
    const auto toleranceEdits = ToleranceEdits();
    for (std::size_t i = 0; i < toleranceEdits.size(); ++i)
        tolerances[i] = toleranceEdits[i]->Value();
    // The names are reread only after a successful write; a failure leaves the list as it was.
    if (FileResult written = m_list.Write(name.toStdString(), values, tolerances); !written) {
        ShowError(QString::fromStdString(written.Message));
        return;
    }
    LoadStoredList();
}

// Reads by the combo's text, typed or chosen; a failed read leaves the edits untouched. Only the
// edits change: the sample gets the values at Apply or Ok.
void TSelSampleDialog::RzBitBtn2Click() {
    TStoredSample values{};
    TStoredTolerances tolerances{};
    if (FileResult read = m_list.Read(RzComboBox1->currentText().toStdString(), values, &tolerances); !read) {
        ShowError(QString::fromStdString(read.Message));
        return;
    }
    const auto edits = Edits();
    for (std::size_t i = 0; i < edits.size(); ++i)
        edits[i]->SetValue(values[i]);
    const auto toleranceEdits = ToleranceEdits();
    for (std::size_t i = 0; i < toleranceEdits.size(); ++i)
        toleranceEdits[i]->SetValue(tolerances[i]);
}

// Asks first; the names are reread only when the removal succeeded.
void TSelSampleDialog::RzBitBtn3Click() {
    const QString name = RzComboBox1->currentText();
    if (!AskYesNo(QString("Do you want to delete %1 sample?").arg(name)))
        return;
    if (FileResult removed = m_list.Remove(name.toStdString()); !removed) {
        ShowError(QString::fromStdString(removed.Message));
        return;
    }
    LoadStoredList();
}

// Rules run in table order and the first problem wins, so an A that does not parse is reported
// before a current of 0.
QString TSelSampleDialog::CheckEdits(CNumericEdit** offending) {
    struct TRule {
        CNumericEdit* edit;
        const char* name;
        bool zeroAllowed;
        const char* why;
    };
    // A size of 0 is a size not entered yet: such a sample is measured and evaluated once its size
    // is known. A sample out of use may have any current; one in use is measured with it.
    const bool inUse = RzCheckBox2->isChecked();
    const TRule rules[] = {
        {RzNumericEdit_A, "A, mm", true, ""},
        {RzNumericEdit_B, "B, mm", true, ""},
        {RzNumericEdit_L, "L, mm", true, ""},
        {RzNumericEdit_WL, "Length, mm", true, ""},
        {RzNumericEdit_WD, "Diameter, mm", true, ""},
        {RzNumericEdit_EC, "Current, mA", !inUse,
         "A sample in use is measured with a current above 0; type one, or switch the sample out of use."},
        {NumericEditUA, "the uncertainty of A, mm", true, "Leave it empty when it is not known."},
        {NumericEditUB, "the uncertainty of B, mm", true, "Leave it empty when it is not known."},
        {NumericEditUL, "the uncertainty of L, mm", true, "Leave it empty when it is not known."},
        {NumericEditUWL, "the uncertainty of the lead wire length, mm", true,
         "Leave it empty when it is not known."},
        {NumericEditUWD, "the uncertainty of the lead wire diameter, mm", true,
         "Leave it empty when it is not known."},
    };
    // Per edit: no number, then not finite, then negative, then a forbidden 0. With the sample in
    // use and Current 0, the message is "Current, mA cannot be 0." and its reason; out of use the
    // same 0 passes.
    for (const TRule& rule : rules) {
        QString problem;
        if (!rule.edit->HasNumber())
            problem = QString("\"%1\" in %2 is not a number.\nType a number there.")
                          .arg(rule.edit->text(), rule.name);
        else if (const double v = rule.edit->Value(); !std::isfinite(v))
            problem = QString("%1 cannot be %2.\n%3").arg(rule.name, rule.edit->text(), rule.why);
        else if (v < 0.0)
            problem = QString("%1 cannot be negative (%2).\n%3").arg(rule.name, rule.edit->text(), rule.why);
        else if (v == 0.0 && !rule.zeroAllowed)
            problem = QString("%1 cannot be 0.\n%2").arg(rule.name, rule.why);
        if (!problem.isEmpty()) {
            if (offending)
                *offending = rule.edit;
            return problem;
        }
    }
    return {};
}

// Focus goes to the offending edit with its text selected, so retyping replaces it.
bool TSelSampleDialog::ApplyChecked() {
    CNumericEdit* offending = nullptr;
    if (const QString problem = CheckEdits(&offending); !problem.isEmpty()) {
        ShowError(problem);
        if (offending) {
            offending->setFocus();
            offending->selectAll();
        }
        return false;
    }
    // With no sample there is nothing to write, so true lets Ok close once the edits check.
    return m_pSample == nullptr || ApplyToSample(*m_pSample);
}

// The result is dropped: a refusal has already been shown, and the dialog stays open either way.
void TSelSampleDialog::RzBitBtn4Click() {
    ApplyChecked();
}

void TSelSampleDialog::RzBitBtn5Click() {
    // What cannot be a sample keeps the dialog open.
    if (ApplyChecked())
        accept();
}

// Positions the session does not have are ignored; switching shows the new sample at once,
// dropping unapplied edits of the old one.
void TSelSampleDialog::RzComboBoxSampleChange(int index) {
    if (index < 0 || index >= static_cast<int>(m_session.SampleCount()))
        return;
    m_pSample = &m_session.Sample(static_cast<std::size_t>(index));
    ShowSample(*m_pSample);
}

} // namespace qm
