#pragma once

#include "base/uatomicfile.h"
#include "ui/ustoredsamplelist.h"

#include <QDialog>
#include <QLineEdit>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace qm {

class CSample;
class CMeasureSession;
class GlobalValue;

// A line edit holding a number: it shows the value in its display format and reads what the
// operator typed when editing ends (the locale's or a point decimal separator, grouping allowed).
class CNumericEdit : public QLineEdit {
    Q_OBJECT
public:
    CNumericEdit(const QString& displayFormat, QWidget* parent = nullptr);

    // Commits pending typing first; while the text is no number, the last number it held.
    double Value();
    void SetValue(double value);
    // Whether the text reads as a number. A typo is not replaced by the old value: it stays, marked,
    // until it is corrected, so that the operator sees it.
    bool HasNumber();
    const QString& DisplayFormat() const { return m_format; }
    // An empty text stands for 0 and 0 is shown empty, with placeholder as the hint ("not given").
    void SetEmptyIsZero(const QString& placeholder);
    // What the edit holds, shown as its tool tip (after "Not a number." while the text is none).
    void SetHint(const QString& hint);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void Commit();
    void MarkInvalid(bool invalid);
    QString m_format;
    QString m_hint;
    double m_value = 0.0;
    bool m_invalid = false;
    bool m_emptyIsZero = false;

    QString Shown(double value) const;
};

// The samples dialog: edits the description of the configured samples and keeps the stored
// sample list.
class TSelSampleDialog : public QDialog {
    Q_OBJECT
public:
    TSelSampleDialog(QWidget* owner, CMeasureSession& session, const CSample* sample,
                     std::filesystem::path storedListPath = CStoredSampleList::DefaultPath());

    void ShowSample(const CSample& sample);
    // The edits go to sample through the session; false (and the reason shown) when it refuses them.
    bool ApplyToSample(const CSample& sample);
    void LoadStoredList();

    const CSample* CurrentSample() const { return m_pSample; }

    // The operator dialogue, replaceable by tests. InputName returns the typed name, or the default
    // text when cancelled; AskYesNo answers a "Question?" box; ShowError shows an "Error" box.
    std::function<QString(const QString& prompt, const QString& defaultText)> InputName;
    std::function<bool(const QString& question)> AskYesNo;
    std::function<void(const QString& message)> ShowError;

    // Handlers of the buttons and the sample chooser.
    void RzBitBtn1Click(); // Add
    void RzBitBtn2Click(); // Load
    void RzBitBtn3Click(); // Delete
    void RzBitBtn4Click(); // Apply
    void RzBitBtn5Click(); // Ok
    void RzComboBoxSampleChange(int index);

    // What keeps the edits from describing a sample (a text that is no number, a size that is not
    // above 0, a negative lead wire, no current), with the edit to correct; empty when nothing does.
    QString CheckEdits(CNumericEdit** offending = nullptr);

private:
    // Parts of the constructor: the stored list's group, the description's groups (geometry, lead
    // wire, electrical) and the edits' hints.
    QGroupBox* BuildStoredList();
    std::array<QGroupBox*, 3> BuildDescriptionEdits();
    void SetHints();
    // The edits of the sample's fields, in the order of the sample field table.
    std::array<CNumericEdit*, SampleFieldCount> Edits() const;
    // The standard uncertainties of the sizes: A, B, L, lead wire length and diameter.
    std::array<CNumericEdit*, SampleSizeCount> ToleranceEdits() const;
    // Apply after CheckEdits: false (and the reason shown) when the edits are refused.
    bool ApplyChecked();
    // The position of sample in the sample array, or -1.
    int PositionOf(const CSample* sample) const;

    CMeasureSession& m_session;
    const CSample* m_pSample;
    CStoredSampleList m_list;

    QComboBox* RzComboBox1 = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;
    QPushButton* RzBitBtn3 = nullptr;
    QLabel* RzLabel7 = nullptr;
    QComboBox* RzComboBoxSample = nullptr;
    CNumericEdit* RzNumericEdit_A = nullptr;
    CNumericEdit* RzNumericEdit_B = nullptr;
    CNumericEdit* RzNumericEdit_L = nullptr;
    CNumericEdit* RzNumericEdit_WL = nullptr;
    CNumericEdit* RzNumericEdit_WD = nullptr;
    CNumericEdit* RzNumericEdit_EC = nullptr;
    CNumericEdit* NumericEditUA = nullptr;
    CNumericEdit* NumericEditUB = nullptr;
    CNumericEdit* NumericEditUL = nullptr;
    CNumericEdit* NumericEditUWL = nullptr;
    CNumericEdit* NumericEditUWD = nullptr;
    QCheckBox* RzCheckBox2 = nullptr;
    QPushButton* RzBitBtn4 = nullptr;
    QPushButton* RzBitBtn5 = nullptr;
};

} // namespace qm
