// The Samples submenu and the samples dialog with its stored sample list, driven through their
// controls with a temporary Pellets.ini.

#include "files/usaveloadfile.h"
#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "support/nullcommands.h"
#include "support/screenshot.h"
#include "support/tempdir.h"
#include "ui/usamplesmenu.h"
#include "ui/uselsampledialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace qm;

namespace {
// A dialog whose operator dialogue is scripted: names to type, answers to give, errors seen.
struct TScriptedDialog {
    // The three operator hooks become lambdas capturing this, so the struct must stay at the
    // address it was built at while the dialog lives; each test builds it in place and never
    // copies it.
    TScriptedDialog(CMeasureSession& session, CSample* sample, const std::filesystem::path& list)
        : Dialog(nullptr, session, sample, list) {
        Dialog.InputName = [this](const QString& prompt, const QString& defaultText) {
            Prompts << prompt + "|" + defaultText;
            // Names is a queue of replies; once it runs out, the prompt's default comes back,
            // which the dialog takes as no name given and stores nothing.
            return Names.isEmpty() ? defaultText : Names.takeFirst();
        };
        Dialog.AskYesNo = [this](const QString& question) {
            Questions << question;
            // Every question gets the same Answer, true unless a test changes it.
            return Answer;
        };
        Dialog.ShowError = [this](const QString& message) { Errors << message; };
    }
    CNumericEdit* Edit(const char* name) { return Dialog.findChild<CNumericEdit*>(name); }
    QComboBox* Combo(const char* name) { return Dialog.findChild<QComboBox*>(name); }
    // RzLabel7 names the current sample by its channel number, not its position: after
    // SetDevId(7), sample 1 shows as #7.
    QString Label() { return Dialog.findChild<QLabel*>("RzLabel7")->text(); }
    void Click(const char* name) { QTest::mouseClick(Dialog.findChild<QPushButton*>(name), Qt::LeftButton); }
    void Type(const char* edit, const QString& text) {
        Edit(edit)->setText(text);
        // editingFinished is emitted by hand so the dialog parses the text just as when the
        // operator leaves the edit.
        emit Edit(edit)->editingFinished();
    }
    QStringList Shown() {
        QStringList texts;
        // The order is A, B, L, wire length, wire diameter and current, the order every expected
        // list in these tests uses.
        for (const char* name : {"RzNumericEdit_A", "RzNumericEdit_B", "RzNumericEdit_L", "RzNumericEdit_WL",
                                 "RzNumericEdit_WD", "RzNumericEdit_EC"})
            texts << Edit(name)->text();
        return texts;
    }
    QStringList StoredNames() {
        QStringList names;
        // RzComboBox1 holds the names stored in the list file; RzComboBoxSample holds the window's
        // samples.
        for (int i = 0; i < Combo("RzComboBox1")->count(); ++i)
            names << Combo("RzComboBox1")->itemText(i);
        return names;
    }

    TSelSampleDialog Dialog;
    QStringList Names;
    bool Answer = true;
    QStringList Prompts, Questions, Errors;
};

void Describe(CSample& s, double a, double b, double l, double wl, double wd, double ma, bool use) {
    // Sizes are in millimetres, and with usMilli the current is in milliamperes, so 40 shows as 40
    // in the Current, mA edit and reads back as 0.04 in base units.
    s.SetA(a, usMilli);
    s.SetB(b, usMilli);
    s.SetL(l, usMilli);
    s.SetWireL(wl, usMilli);
    s.SetWireD(wd, usMilli);
    s.SetCurrent(ma, usMilli);
    s.SetUse(use);
}
} // namespace

class TestSamples : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<GlobalValue> m_global;
    TNullCommands m_commands;
    std::unique_ptr<CMeasureSession> m_session;
    // init points the stored list into the temporary directory but never creates it, so tests can
    // check that the file appears only when something is written.
    std::filesystem::path m_list;

    // Only indices 0 to 2 are described by init.
    CSample& Sample(int i) { return *m_global->Samples[static_cast<std::size_t>(i)]; }

private slots:
    // The C locale makes the edits show '.' as the decimal point and ',' as grouping, as in 1,000.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() {
        m_dir = std::make_unique<TempDir>();
        m_global = std::make_unique<GlobalValue>(*m_dir / "qm4750.INI");
        m_global->bWriteBackAtExit = false;
        m_session = std::make_unique<CMeasureSession>(*m_global, m_commands);
        m_list = *m_dir / "Pellets.ini";
        // Samples 0 and 2 start in use and sample 1 does not; sample 2 has a side of 1.23456 mm,
        // more digits than the captions show.
        Describe(Sample(0), 2.5, 2.5, 5, 100, 0.1, 40, true);
        Describe(Sample(1), 3, 3, 6, 120, 0.05, 25, false);
        Describe(Sample(2), 1.23456, 2, 4, 100, 0.1, 10, true);
    }
    void cleanup() {
        // Teardown runs in reverse order of construction: the session was built on the settings
        // object, and the settings file lives in the temporary directory.
        m_session.reset();
        m_global.reset();
        m_dir.reset();
    }

    void menuShowsEverySampleWithItsUse() {
        QMenu menu;
        bool repainted = false;
        InstallSamplesMenu(&menu, *m_session, nullptr, [&] { repainted = true; });
        const QList<QAction*> actions = menu.actions();
        // The entries are the three samples, a separator and Edit property.
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QString("#0 (2.50x2.50x5.00@40.00)"));
        QCOMPARE(actions[1]->text(), QString("#1 (3.00x3.00x6.00@25.00)"));
        // Captions use two decimals, yet 1.23456 shows as 1.2346 rather than 1.23.
        QCOMPARE(actions[2]->text(), QString("#2 (1.2346x2.00x4.00@10.00)"));
        QVERIFY(actions[0]->isChecked());
        QVERIFY(!actions[1]->isChecked());
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), QString("Edit property"));
        // Building the menu alone does not call the repaint callback.
        QVERIFY(!repainted);

        // A click switches the sample at once and is announced (the tree's marks show the use);
        // the use flag is not saved, so nothing becomes unsaved.
        actions[1]->trigger();
        QVERIFY(Sample(1).GetUse());
        QVERIFY(repainted);
        // Triggering toggles the use flag, so sample 0, already in use, goes out of use.
        actions[0]->trigger();
        QVERIFY(!Sample(0).GetUse());
        QVERIFY(m_global->IsMeasureSaved());

        // Changes made elsewhere show the next time the menu opens.
        Sample(1).SetUse(false);
        Sample(1).SetA(10, usMilli);
        // aboutToShow rebuilds the entries from the current samples; the count stays 5, so old
        // entries are not kept beside the new ones.
        emit menu.aboutToShow();
        QCOMPARE(menu.actions().size(), 5);
        QVERIFY(!menu.actions()[1]->isChecked());
        QCOMPARE(menu.actions()[1]->text(), QString("#1 (10.00x3.00x6.00@25.00)"));
    }

    void menuCaptionFollowsTheLocale() {
        QCOMPARE(SampleMenuCaption(0, Sample(0), QLocale(QLocale::German)),
                 QString("#0 (2,50x2,50x5,00@40,00)"));
    }

    void dialogShowsAndAppliesTheChosenSample() {
        Sample(1).SetDevId(7); // a loaded measurement file may set any channel number
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        QCOMPARE(d.Dialog.windowTitle(), QString("Samples edit dialog"));
        // There is one entry per sample, named by its position, while the label uses the channel
        // number.
        QCOMPARE(d.Combo("RzComboBoxSample")->count(), 3);
        QCOMPARE(d.Combo("RzComboBoxSample")->itemText(2), QString("Sample # 2"));
        QCOMPARE(d.Combo("RzComboBoxSample")->currentIndex(), 0);
        QCOMPARE(d.Label(), QString("Current sample selected #0"));
        QCOMPARE(d.Shown(), QStringList({"2.5", "2.5", "5", "100", "0.1", "40"}));
        QVERIFY(d.Dialog.findChild<QCheckBox*>("RzCheckBox2")->isChecked());

        // Typed but not applied is lost when another sample is chosen.
        d.Type("RzNumericEdit_A", "9");
        // Calling the slot switches to sample 1 and reloads the edits from it, so the typed 9 is
        // discarded and never reaches sample 0.
        d.Dialog.RzComboBoxSampleChange(1);
        QCOMPARE(d.Dialog.CurrentSample(), &Sample(1));
        QCOMPARE(d.Label(), QString("Current sample selected #7"));
        QCOMPARE(d.Shown(), QStringList({"3", "3", "6", "120", "0.05", "25"}));
        QCOMPARE(Sample(0).GetA(usMilli), 2.5);
        QVERIFY(m_global->IsMeasureSaved());

        // Apply with only the use flag changed leaves the measurement saved.
        d.Dialog.findChild<QCheckBox*>("RzCheckBox2")->setChecked(true);
        // RzBitBtn4 is Apply; the dialog stays usable after it.
        d.Click("RzBitBtn4");
        QVERIFY(Sample(1).GetUse());
        QVERIFY(m_global->IsMeasureSaved());

        // Ok applies (grouping and the comma are read) and closes.
        d.Type("RzNumericEdit_WL", "1,200");
        d.Type("RzNumericEdit_EC", "12,5");
        // RzBitBtn5 is Ok: it applies, then accepts.
        d.Click("RzBitBtn5");
        QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Sample(1).GetWireL(usBase), 1.2);
        QCOMPARE(Sample(1).GetCurrent(usBase), 0.0125);
        // Applying leaves the channel number alone.
        QCOMPARE(Sample(1).GetDevId(), 7);
        QVERIFY(!m_global->IsMeasureSaved());
    }

    void whatCannotBeASampleIsRefused_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Each row gives the edit, the text typed into it and the start of the expected error; the
        // rest of the message is not checked.
        QTest::newRow("typo") << "RzNumericEdit_A"
                              << "2..5"
                              << "\"2..5\" in A, mm is not a number.";
        QTest::newRow("letters") << "RzNumericEdit_EC"
                                 << "forty"
                                 << "\"forty\" in Current, mA is not a number.";
        // Negative numbers read as numbers, show with their sign and are refused in words.
        QTest::newRow("negative size") << "RzNumericEdit_B"
                                       << "-2"
                                       << "B, mm cannot be negative (-2).";
        QTest::newRow("negative below 1") << "RzNumericEdit_A"
                                          << "-0.4"
                                          << "A, mm cannot be negative (-0.4).";
        QTest::newRow("negative lead wire") << "RzNumericEdit_WD"
                                            << "-0.1"
                                            << "Diameter, mm cannot be negative (-0.1).";
        // Zero current is refused here because sample 0 is in use; the zero-size test shows it
        // passes once the sample is out of use.
        QTest::newRow("no current") << "RzNumericEdit_EC"
                                    << "0"
                                    << "Current, mA cannot be 0.";
    }

    void whatCannotBeASampleIsRefused() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const QByteArray name = edit.toLatin1();
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        // A copy taken before any edit, so the refused Apply can be shown to change nothing.
        const CSample before = Sample(0);
        d.Type("RzNumericEdit_WL", "80"); // a valid change beside the refused one
        d.Type(name.constData(), text);
        // A typo stays to be seen instead of the old value coming back; a number, negative ones
        // included, shows as typed.
        QCOMPARE(d.Edit(name.constData())->text(), text);

        // Apply checks every edit first: one refusal keeps even the valid wire length from
        // reaching the sample.
        d.Click("RzBitBtn4");
        QCOMPARE(d.Errors.size(), 1);
        QVERIFY2(d.Errors.last().startsWith(error), qPrintable(d.Errors.last()));
        QVERIFY(!SavedDescriptionDiffers(before, Sample(0))); // nothing of it applied
        QVERIFY(m_global->IsMeasureSaved());

        // Ok keeps the dialog open; once corrected, it applies and closes.
        d.Click("RzBitBtn5");
        QCOMPARE(d.Errors.size(), 2);
        QCOMPARE(d.Dialog.result(), int(QDialog::Rejected));
        // 1.5 is accepted in every edit the table uses, the current included.
        d.Type(name.constData(), "1.5");
        d.Click("RzBitBtn5");
        QCOMPARE(d.Errors.size(), 2);
        QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
        // The wire length typed before the refusal survives and is applied now.
        QCOMPARE(Sample(0).GetWireL(usMilli), 80.0);
    }

    // The stored list keeps every digit: 1.234 mm is stored and loaded as 1.234, not as the 1.23
    // the edit shows.
    void storedListKeepsEveryDigit() {
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        // The edit rounds what it shows (1.23 here) but keeps the full typed value.
        d.Type("RzNumericEdit_A", "1.234");
        d.Type("RzNumericEdit_WD", "0.123456");
        d.Type("RzNumericEdit_EC", "12.345");
        QCOMPARE(d.Edit("RzNumericEdit_A")->text(), QString("1.23"));
        d.Names << "precise";
        // RzBitBtn1 stores the edits under the next scripted name.
        d.Click("RzBitBtn1");
        const std::string text = TempDir::Read(m_list);
        // A stored line is name=A B L wire length, wire diameter and current, in millimetres and
        // milliamperes, separated by spaces.
        QVERIFY2(text.find("precise=1.234 2.5 5 100 0.123456 12.345") != std::string::npos, text.c_str());

        // Zeroing the edits first shows that the load, not leftover text, filled them.
        ShowAllZero(d);
        d.Combo("RzComboBox1")->setCurrentText("precise");
        // RzBitBtn2 loads the entry named in the combo into the edits.
        d.Click("RzBitBtn2");
        d.Click("RzBitBtn4");
        QVERIFY(d.Errors.isEmpty());
        QCOMPARE(Sample(0).GetA(usMilli), 1.234);
        QCOMPARE(Sample(0).GetWireD(usMilli), 0.123456);
        QCOMPARE(Sample(0).GetCurrent(usMilli), 12.345);
    }

    // Every control of the dialog says what it holds or does; a typo's mark keeps that text.
    void everyControlHasAToolTip() {
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        for (QWidget* w : d.Dialog.findChildren<QWidget*>()) {
            // Buttons, combos and numeric edits count as controls; labels do not.
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<CNumericEdit*>(w);
            QVERIFY2(!control || !w->toolTip().isEmpty(), qPrintable(w->objectName()));
        }
        d.Type("RzNumericEdit_A", "2..5");
        QVERIFY(!d.Edit("RzNumericEdit_A")->HasNumber());
        // The typo mark is put in front of the edit's own tooltip instead of replacing it.
        QCOMPARE(d.Edit("RzNumericEdit_A")->toolTip(),
                 QString("Not a number. Cross-section side A of the sample, millimetres."));
    }

    // A size of 0 is one not entered yet (a fresh window's samples): kept, in use or not. Any
    // sample can be switched out of use whatever its description; only a sample in use needs a
    // current.
    void sampleWithoutSizeIsKeptAndCanBeSwitchedOff() {
        Describe(Sample(0), 0, 0, 0, 0, 0, 40, true);
        {
            TScriptedDialog d(*m_session, &Sample(0), m_list);
            // Zero sizes with a nonzero current in use pass without any error.
            d.Click("RzBitBtn5");
            QCOMPARE(d.Errors, QStringList{});
            QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
            QVERIFY(Sample(0).GetUse());
        }
        Describe(Sample(0), 0, 2, 0, 0, 0, 0, true);
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        d.Click("RzBitBtn5");
        QCOMPARE(d.Errors.size(), 1);
        QVERIFY2(d.Errors.last().startsWith("Current, mA cannot be 0."), qPrintable(d.Errors.last()));
        // Out of use, the zero current is no longer refused, and the other values are applied too.
        d.Dialog.findChild<QCheckBox*>("RzCheckBox2")->setChecked(false);
        d.Click("RzBitBtn5");
        QCOMPARE(d.Errors.size(), 1);
        QCOMPARE(d.Dialog.result(), int(QDialog::Accepted));
        QVERIFY(!Sample(0).GetUse());
        QCOMPARE(Sample(0).GetB(usMilli), 2.0);
        QCOMPARE(Sample(0).GetA(usMilli), 0.0);
    }

    void zeroLeadWireMeansNone() {
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        // A lead wire of zero length and zero diameter is accepted as no wire at all.
        d.Type("RzNumericEdit_WL", "0");
        d.Type("RzNumericEdit_WD", "0");
        d.Click("RzBitBtn4");
        QVERIFY(d.Errors.isEmpty());
        QCOMPARE(Sample(0).GetWireL(usMilli), 0.0);
    }

    void untouchedEditsKeepEveryDigit() {
        Sample(0).SetWireD(0.123456, usMilli);
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        // The edit shows four decimals, 0.1235, of the 0.123456 mm diameter.
        QCOMPARE(d.Edit("RzNumericEdit_WD")->text(), QString("0.1235"));
        const double before = Sample(0).dWireD;
        // Apply with untouched edits keeps the exact stored value rather than the rounded text, so
        // nothing is marked unsaved.
        d.Click("RzBitBtn4");
        QCOMPARE(Sample(0).dWireD, before);
        QVERIFY(m_global->IsMeasureSaved());
    }

    void storedListAddLoadDelete() {
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        QVERIFY(d.StoredNames().isEmpty());

        // Default name untouched or cancelled: nothing is written.
        d.Click("RzBitBtn1");
        // Each prompt is recorded as text|default; no name was scripted, so the default came back
        // and nothing was stored.
        QCOMPARE(d.Prompts, QStringList({QString::fromUtf8("Название образца") + "|Sample name"}));
        QVERIFY(!std::filesystem::exists(m_list));

        // A wire of 1000 mm under a name with spaces and Cyrillic letters.
        const QString cyrillic = QString::fromUtf8("Образец Bi2Te3 № 5");
        d.Type("RzNumericEdit_WL", "1000");
        // Queued for the next two stores, in that order.
        d.Names << cyrillic << "plain one";
        d.Click("RzBitBtn1");
        d.Type("RzNumericEdit_A", "4");
        d.Click("RzBitBtn1");
        QCOMPARE(d.StoredNames(), QStringList({cyrillic, "plain one"}));
        // After a store, no entry is selected in the combo.
        QCOMPARE(d.Combo("RzComboBox1")->currentIndex(), -1);
        const std::string text = TempDir::Read(m_list);
        // The 1000 mm typed is stored as a plain 1000 without grouping, and the key keeps its
        // spaces and letters as given.
        QVERIFY2(text.find(cyrillic.toStdString() + "=2.5 2.5 5 1000 0.1 40") != std::string::npos,
                 text.c_str());

        // Overwriting keeps one entry of that name, in its place.
        d.Type("RzNumericEdit_L", "7.25");
        d.Names << cyrillic;
        d.Click("RzBitBtn1");
        QCOMPARE(d.StoredNames(), QStringList({cyrillic, "plain one"}));

        // Load fills the edits only; the sample changes on Apply.
        ShowAllZero(d);
        d.Combo("RzComboBox1")->setCurrentText(cyrillic);
        d.Click("RzBitBtn2");
        // The stored 1000 shows with grouping as 1,000 under the C locale.
        QCOMPARE(d.Shown(), QStringList({"4", "2.5", "7.25", "1,000", "0.1", "40"}));
        QCOMPARE(Sample(0).GetL(usMilli), 5.0);
        d.Click("RzBitBtn4");
        // 1000 mm reaches the sample as 1.0 in base units.
        QCOMPARE(Sample(0).GetWireL(usBase), 1.0);
        QCOMPARE(Sample(0).GetL(usMilli), 7.25);
        QVERIFY(d.Errors.isEmpty());

        // Delete answered No leaves the file as it was; Yes removes the entry.
        const std::string before = TempDir::Read(m_list);
        d.Combo("RzComboBox1")->setCurrentText("plain one");
        d.Answer = false;
        // RzBitBtn3 deletes the entry selected in the combo after asking.
        d.Click("RzBitBtn3");
        QCOMPARE(d.Questions, QStringList({"Do you want to delete plain one sample?"}));
        QCOMPARE(TempDir::Read(m_list), before);
        d.Answer = true;
        d.Click("RzBitBtn3");
        QCOMPARE(d.StoredNames(), QStringList({cyrillic}));
        QVERIFY(d.Errors.isEmpty());
    }

    // Tolerances: empty means not given (0), shown as not given; they reach the sample, mark the
    // measurement changed, and travel with a stored entry in a section of their own.
    void tolerancesAreOptionalAndTravelWithTheSample() {
        TScriptedDialog d(*m_session, &Sample(0), m_list);
        QCOMPARE(d.Edit("NumericEditUA")->text(), QString());
        QCOMPARE(d.Edit("NumericEditUA")->placeholderText(), QString("not given"));
        d.Type("NumericEditUA", "0.01");
        d.Type("NumericEditUWD", "0.002");
        d.Click("RzBitBtn4");
        QVERIFY(d.Errors.isEmpty());
        QCOMPARE(Sample(0).GetUA(usMilli), 0.01);
        QCOMPARE(Sample(0).GetUWireD(usMilli), 0.002);
        QCOMPARE(Sample(0).GetUB(usMilli), 0.0);
        // Setting tolerances marks the measurement changed, unlike the use flag.
        QVERIFY(!m_global->IsMeasureSaved());
        // Saves an image of the dialog in this state.
        SaveScreenshot(d.Dialog, QStringLiteral("samples-tolerances.png"));

        d.Type("NumericEditUL", "-0.1");
        d.Click("RzBitBtn4");
        QCOMPARE(d.Errors.size(), 1);
        // A negative tolerance is refused with a message naming the uncertainty of L.
        QVERIFY2(d.Errors[0].contains("the uncertainty of L"), qPrintable(d.Errors[0]));
        // Cleared again so the stores below carry only the tolerances of A and of the wire
        // diameter.
        d.Type("NumericEditUL", "");
        d.Errors.clear();

        d.Names << "with tolerances"
                << "without";
        d.Click("RzBitBtn1");
        d.Type("NumericEditUA", "");
        d.Type("NumericEditUWD", "");
        d.Click("RzBitBtn1");
        const std::string text = TempDir::Read(m_list);
        // The Tolerances section line begins with A, B, L, wire length and wire diameter, in that
        // order.
        QVERIFY2(text.find("[Tolerances]\nwith tolerances=0.01 0 0 0 0.002") != std::string::npos,
                 text.c_str());
        QVERIFY2(text.find("without=") == text.rfind("without="), text.c_str()); // no tolerances entry

        d.Combo("RzComboBox1")->setCurrentText("with tolerances");
        d.Click("RzBitBtn2");
        QCOMPARE(d.Edit("NumericEditUA")->text(), QString("0.01"));
        QCOMPARE(d.Edit("NumericEditUWD")->text(), QString("0.002"));
        d.Combo("RzComboBox1")->setCurrentText("without");
        d.Click("RzBitBtn2");
        // Loading an entry without tolerances clears the tolerance edits back to not given.
        QCOMPARE(d.Edit("NumericEditUA")->text(), QString());
        d.Combo("RzComboBox1")->setCurrentText("with tolerances");
        d.Click("RzBitBtn3");
        // Deleting an entry also removes its tolerances line.
        QVERIFY2(TempDir::Read(m_list).find("Tolerances]\nwith") == std::string::npos,
                 TempDir::Read(m_list).c_str());
        QVERIFY(d.Errors.isEmpty());
    }

    void entriesOfOlderListsLoadAsWellAsTheyCan() {
        // Lines end in CRLF; US writes 1,000 with comma grouping, and RU writes 2,5 with a decimal
        // comma and 1.000 with point grouping; both load the same values.
        TempDir::Write(m_list, "[Samples]\r\nUS=2.5 2.5 5 1,000 0.1 40\r\nRU=2,5 2,5 5 1.000 0,1 40\r\n"
                               "broken=2.5 2.5\r\nempty=\r\n");
        TScriptedDialog d(*m_session, &Sample(1), m_list);
        QCOMPARE(d.StoredNames(), QStringList({"US", "RU", "broken", "empty"}));
        for (const char* name : {"US", "RU"}) {
            ShowAllZero(d);
            d.Combo("RzComboBox1")->setCurrentText(name);
            d.Click("RzBitBtn2");
            // Each entry reloads the same six values after the edits were zeroed.
            QCOMPARE(d.Shown(), QStringList({"2.5", "2.5", "5", "1,000", "0.1", "40"}));
        }
        // What cannot be read is said, and the edits keep their values.
        for (const char* name : {"broken", "empty", "missing"}) {
            d.Errors.clear();
            d.Combo("RzComboBox1")->setCurrentText(name);
            d.Click("RzBitBtn2");
            // A short entry, an empty one and a name not in the file each give one error naming
            // it.
            QCOMPARE(d.Errors.size(), 1);
            QVERIFY2(d.Errors[0].contains(name), qPrintable(d.Errors[0]));
            QCOMPARE(d.Shown(), QStringList({"2.5", "2.5", "5", "1,000", "0.1", "40"}));
        }
    }

    void aListThatCannotBeWrittenIsSaid() {
        // The parent folder does not exist, so the write fails and no file is left.
        const std::filesystem::path nowhere = *m_dir / "no such folder" / "Pellets.ini";
        TScriptedDialog d(*m_session, &Sample(0), nowhere);
        d.Names << "x";
        d.Click("RzBitBtn1");
        QCOMPARE(d.Errors.size(), 1);
        QVERIFY(!std::filesystem::exists(nowhere));

        // A name the file cannot hold as a key is refused, not stored as something else.
        TScriptedDialog e(*m_session, &Sample(0), m_list);
        // '=' separates key and value in the list file, so such a name is refused with an error.
        e.Names << "a=b";
        e.Click("RzBitBtn1");
        QCOMPARE(e.Errors.size(), 1);
        QVERIFY(!std::filesystem::exists(m_list));
    }

    void defaultListLivesBesideTheSettingsFile() {
        // No settings file beside this program: both live in the user's configuration.
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        // Points the per-user configuration directory at the temporary one; the old value is put
        // back at the end.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_dir->Path().string()));
        QCOMPARE(CStoredSampleList::DefaultPath(), m_dir->Path() / "qm4750" / "Pellets.ini");
        QCOMPARE(GlobalValue::DefaultIniPath(), m_dir->Path() / "qm4750" / "qm4750.INI");
        qputenv("XDG_CONFIG_HOME", before);
    }

private:
    // Sets every size and current edit to 0 so a following load is seen to fill them.
    static void ShowAllZero(TScriptedDialog& d) {
        for (const char* name : {"RzNumericEdit_A", "RzNumericEdit_B", "RzNumericEdit_L", "RzNumericEdit_WL",
                                 "RzNumericEdit_WD", "RzNumericEdit_EC"})
            d.Edit(name)->SetValue(0);
    }
};

QTEST_MAIN(TestSamples)
#include "test_samples.moc"
