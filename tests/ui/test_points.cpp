// The editable grid and the table of stored points: what the table shows, what typing does, and
// which edits reach the measurement store.

#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "support/nullcommands.h"
#include "support/screenshot.h"
#include "support/tempdir.h"
#include "support/testaccess.h"
#include "ui/cmystringgrid.h"
#include "ui/udlgeditlistpoints.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace qm;

// Tests the points-list dialog and its string grid against a measurement store rebuilt for every
// test in a fresh temporary directory. FillStore seeds reference temperatures and one point per
// sample with values derived from the indices, so each expected cell text can be worked out by
// hand. OpenEditor drives the grid's cell editors the way a user would. The tests cover what the
// rows show, how the character filter works, which keys commit an edit, which cells stay
// read-only, how wide the columns are and what the header shows. init must run before each test
// body, and cleanup tears the objects down in reverse order.
class TestPoints : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> m_dir;
    // Rebuilt in init on an INI file inside m_dir, so no test sees another test's store or
    // settings.
    std::unique_ptr<GlobalValue> m_global;
    TNullCommands m_commands;
    std::unique_ptr<CMeasureSession> m_session;

    // Valid only between init and cleanup, because it reads through the current m_global.
    CMeasrueData& Store() { return m_global->MeasureData; }

    // count reference temperatures 300, 310, ...; point j of temperature k holds recognisable values.
    void FillStore(int count) {
        // With temperature k, sample j and mode m, T1 = 300+10k+j, T2 = T1+1, U = 100j+m, I = 10+j
        // and Tamb = 295+j. For k=2, j=0 this gives T1 320 and Tamb 295.
        for (int k = 0; k < count; ++k) {
            Store().AddTemperature(300 + 10 * k);
            for (auto* sample : m_global->Samples)
                Store().AddPoint(sample);
            // Only the AC mode is stored as unmeasured, so tests can detect whether its measured
            // flag gets rewritten.
            for (int j = 0; j < static_cast<int>(m_global->Samples.size()); ++j) {
                Store().SetTamb(k, j, 295 + j);
                for (int m = 0; m < MeasureModeCount; ++m)
                    Store().SetModeData(k, j, m, 300 + 10 * k + j, 301 + 10 * k + j, 100 * j + m, 10 + j,
                                        m != mmAc);
            }
        }
    }

    // Opens the editor of a cell and returns it.
    static QLineEdit* OpenEditor(QTableView* view, int col, int row) {
        const QModelIndex index = view->model()->index(row, col);
        view->setCurrentIndex(index);
        view->edit(index);
        // Returns null when the cell opened no QLineEdit, for example a read-only cell; callers
        // check this with QVERIFY.
        auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
        // Selecting the old text lets the keys typed next replace it instead of being appended to
        // it.
        if (editor)
            editor->selectAll();
        return editor;
    }

private slots:
    // The C locale fixes '.' as the decimal separator and the "320.00" formatting that the
    // expected strings rely on.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() {
        m_dir = std::make_unique<TempDir>();
        m_global = std::make_unique<GlobalValue>(*m_dir / "qm4750.INI");
        // This flag is cleared before the session is built on this global.
        m_global->bWriteBackAtExit = false;
        // The session holds references to m_global and m_commands, so it is created last.
        m_session = std::make_unique<CMeasureSession>(*m_global, m_commands);
    }
    void cleanup() {
        // Reset in reverse order of creation, so the session never outlives the global, and the
        // global never outlives its directory.
        m_session.reset();
        m_global.reset();
        m_dir.reset();
    }

    void emptyStoreGivesTheHeaderRowOnly() {
        TDlgEditListPoints dialog(nullptr, *m_session);
        QCOMPARE(dialog.windowTitle(), QString("Tempearture points list"));
        CMyStringGrid* grid = dialog.Grid();
        // There are 19 columns: #, Tref and Tamb, then four groups of T1, T2, U and I.
        QCOMPARE(grid->ColCount(), 19);
        QCOMPARE(grid->RowCount(), 1);
        QStringList headers;
        for (int c = 0; c < 19; ++c) {
            headers << grid->GetCell(c, 0)->GetText();
            // Header cells carry no flags, so the user cannot select or edit them.
            QCOMPARE(grid->pStringGrid->model()->flags(grid->pStringGrid->model()->index(0, c)),
                     Qt::NoItemFlags);
        }
        QCOMPARE(headers.join(' '), QString("# Tref Tamb T1 T2 U I T1 T2 U I T1 T2 U I T1 T2 U I"));
    }

    void rowsShowTheStoreWithoutWritingIt() {
        FillStore(5);
        const auto before = Store().Items;
        TDlgEditListPoints dialog(nullptr, *m_session);
        CMyStringGrid* grid = dialog.Grid();
        // Five temperatures give five data rows below the header row.
        QCOMPARE(grid->RowCount(), 6);
        // Row 3 is temperature index 2 (320 K) for sample 0, so Tamb is 295+0.
        QCOMPARE(grid->GetCell(0, 3)->GetText(), QString("2"));
        QCOMPARE(grid->GetCell(1, 3)->GetText(), QString("320.00"));
        QCOMPARE(grid->GetCell(2, 3)->GetText(), QString("295.00"));
        QCOMPARE(grid->GetCell(7, 3)->GetText(), QString("320.00")); // T1 of DC+
        // Row 1 is k=0, j=0, so U = 100*0 + m, and the text "3.0" is mmAc's index.
        QCOMPARE(grid->GetCell(17, 1)->GetText(), QString("3.0"));   // U of AC
        QCOMPARE(dialog.findChild<QLabel*>("RzLabel7")->text(), QString("Current sample selected #0"));
        // The #, Tref and Tamb columns are shown only; the mode values are editable.
        const QAbstractItemModel* model = grid->pStringGrid->model();
        for (int c : {0, 1, 2})
            QVERIFY(!(model->flags(model->index(1, c)) & Qt::ItemIsEditable));
        QVERIFY(model->flags(model->index(1, 3)) & Qt::ItemIsEditable);
        // Opening the dialog must not mark the measurement as changed.
        QVERIFY(m_global->IsMeasureSaved());
        // The AC flags were stored as false, and they stay false when the rows are filled in.
        for (std::size_t k = 0; k < before.size(); ++k)
            for (std::size_t j = 0; j < before[k].Points.size(); ++j)
                QCOMPARE(Store().Items[k].Points[j].Mode[mmAc].bMeasured,
                         before[k].Points[j].Mode[mmAc].bMeasured);
    }

    void numberCellCharacterFilter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("ch");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("digit") << "12" << 2 << 0 << "7" << true;
        QTest::newRow("minus into empty") << "" << 0 << 0 << "-" << true;
        QTest::newRow("plus into empty") << "" << 0 << 0 << "+" << true;
        QTest::newRow("minus after a digit") << "5" << 1 << 0 << "-" << false;
        // The whole text is selected, so the minus lands at the start of what would be an empty
        // field.
        QTest::newRow("minus over the whole selected text") << "301.50" << 0 << 6 << "-" << true;
        QTest::newRow("second sign") << "-5" << 0 << 0 << "-" << false;
        QTest::newRow("first separator") << "3" << 1 << 0 << "." << true;
        QTest::newRow("second separator") << "3.1" << 3 << 0 << "." << false;
        // Replacing the only separator leaves the text with one separator, so it is accepted.
        QTest::newRow("separator replacing the old one") << "3.1" << 1 << 1 << "." << true;
        QTest::newRow("comma is not this locale's separator") << "3" << 1 << 0 << "," << false;
        QTest::newRow("letter") << "3" << 1 << 0 << "a" << false;
        QTest::newRow("blank") << "3" << 1 << 0 << " " << false;
        // Control keys pass, so the editor can still delete text and commit.
        QTest::newRow("backspace") << "3" << 1 << 0 << "\b" << true;
        QTest::newRow("enter") << "3" << 1 << 0 << "\r" << true;
    }
    void numberCellCharacterFilter() {
        QFETCH(QString, text);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, ch);
        QFETCH(bool, accepted);
        // The separator is passed in explicitly, which keeps the filter independent of the default
        // locale.
        QCOMPARE(NumberCellAccepts(text, selStart, selLength, ch.front(), QChar('.')), accepted);
    }

    void enterCommitsIntoTheStore() {
        FillStore(2);
        TDlgEditListPoints dialog(nullptr, *m_session);
        int edits = 0;
        dialog.OnStoreEdited = [&edits] { ++edits; };
        dialog.show();
        QTableView* view = dialog.Grid()->pStringGrid;

        // Typed through the filter: refused characters never reach the editor.
        QLineEdit* editor = OpenEditor(view, 7, 1);
        QVERIFY(editor);
        // The 'a', the '-' after digits and the second '.' are refused, which leaves "301.5".
        QTest::keyClicks(editor, "3a0-1.5.");
        QCOMPARE(editor->text(), QString("301.5"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(Store().GetPoint(0, 0).Mode[mmDcPlus].dT1, 301.5);
        QVERIFY(Store().GetPoint(0, 0).Mode[mmDcPlus].bMeasured);
        QCOMPARE(dialog.Grid()->GetCell(7, 1)->GetText(), QString("301.50"));
        QCOMPARE(view->model()->data(view->model()->index(1, 7)).toString(), QString("301.50"));
        // A committed edit marks the measurement as unsaved and fires OnStoreEdited once.
        QVERIFY(!m_global->IsMeasureSaved());
        QCOMPARE(edits, 1);

        // A lone sign is no number: Enter changes nothing and the editor keeps its text.
        TestAccess::SetMeasureSaved(*m_global, true);
        editor = OpenEditor(view, 18, 2);
        QVERIFY(editor);
        QTest::keyClicks(editor, "-");
        QTest::keyClick(editor, Qt::Key_Return);
        // The same editor is still open on the cell, so the failed commit did not close it.
        QCOMPARE(view->indexWidget(view->model()->index(2, 18)), editor);
        QCOMPARE(editor->text(), QString("-"));
        QCOMPARE(Store().GetPoint(1, 0).Mode[mmAc].dI, 10.0);
        QVERIFY(m_global->IsMeasureSaved());
        // Escape closes the editor before the next cell is opened.
        QTest::keyClick(editor, Qt::Key_Escape);

        // Typed and left without Enter: neither the cell nor the store changes.
        editor = OpenEditor(view, 4, 2);
        QVERIFY(editor);
        QTest::keyClicks(editor, "999");
        // Tab moves focus away without committing, so the typed 999 is dropped.
        QTest::keyClick(editor, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QCOMPARE(Store().GetPoint(1, 0).Mode[mmOff].dT2, 311.0);
        QCOMPARE(dialog.Grid()->GetCell(4, 2)->GetText(), QString("311.00"));
        QVERIFY(m_global->IsMeasureSaved());
        QCOMPARE(edits, 1);

        // Read-only cells open no editor.
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        view->edit(view->model()->index(1, 1));
        // Row 0 is the header row; column 1 is Tref, which is shown only.
        view->edit(view->model()->index(0, 5));
        QVERIFY(!view->indexWidget(view->model()->index(1, 1)));
        QVERIFY(!view->indexWidget(view->model()->index(0, 5)));
    }

    void textCellsTakeAnyTextOnEnter() {
        QWidget panel;
        CMyStringGrid grid(&panel);
        grid.SetSize(2, 2);
        std::vector<std::pair<int, int>> changes;
        // Records every cell change, including changes made in code.
        grid.OnCellChange = [&](QTableView*, int c, int r) { changes.emplace_back(c, r); };
        grid.SetCellText(1, 1, "old");
        // Setting text in code already counts as one change.
        QCOMPARE(changes, (std::vector<std::pair<int, int>>{{1, 1}}));
        grid.Show();
        panel.show();
        QLineEdit* editor = OpenEditor(grid.pStringGrid, 1, 1);
        QVERIFY(editor);
        // This grid applies no number filter, so letters, signs and dots all pass.
        QTest::keyClicks(editor, "a-b.c.");
        // Key_Enter commits as well as Key_Return.
        QTest::keyClick(editor, Qt::Key_Enter);
        QCOMPARE(grid.GetCell(1, 1)->GetText(), QString("a-b.c."));
        QCOMPARE(changes.size(), std::size_t{2});
        // Shrinking frees the cells of the last row and column.
        grid.SetSize(1, 1);
        QVERIFY(!grid.GetCell(1, 1));
        QVERIFY(grid.GetCell(0, 0));
    }

    void chooserShowsTheSampleByItsPositionInTheArray() {
        FillStore(2);
        // The device number is made to differ from position 1, so the label and the chooser can be
        // told apart.
        m_global->Samples[1]->SetDevId(5); // a measurement file may carry any channel number
        TDlgEditListPoints dialog(nullptr, *m_session);
        auto* chooser = dialog.findChild<QComboBox*>("RzComboBoxSample");
        QCOMPARE(chooser->count(), 3);
        QCOMPARE(chooser->itemText(1), QString("Sample # 1"));
        QCOMPARE(chooser->currentIndex(), 0);
        chooser->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, so the signal is emitted here by hand.
        emit chooser->activated(1);
        QCOMPARE(dialog.SampleIndex(), 1);
        // The label shows the sample's device number, while the chooser shows its position.
        QCOMPARE(dialog.findChild<QLabel*>("RzLabel7")->text(), QString("Current sample selected #5"));
        // Row 2, column 3 is T1 of OFF for temperature 1 and sample 1: 300+10+1.
        QCOMPARE(dialog.Grid()->GetCell(3, 2)->GetText(), QString("311.00")); // point 1 of 310 K
        QCOMPARE(dialog.Grid()->GetCell(2, 1)->GetText(), QString("296.00"));

        // Column 5, row 2 is U of OFF for temperature 1; the write goes to the selected sample 1.
        dialog.Grid()->GetCell(5, 2)->SetNumber(-42.5);
        QCOMPARE(Store().GetPoint(1, 1).Mode[mmOff].dU, -42.5);
        // Sample 0 keeps its seeded 100*0+0, so the edit reached only the chosen sample.
        QCOMPARE(Store().GetPoint(1, 0).Mode[mmOff].dU, 0.0);
    }

    void columnsShareTheWidthEquallyWithRoomForTheNumbers() {
        FillStore(1);
        // A negative five-digit value with one decimal is the longest text the cells must fit.
        Store().SetModeData(0, 0, mmDcPlus, 300, 300, -12345.6, 40, true); // the widest text
        TDlgEditListPoints dialog(nullptr, *m_session);
        dialog.show();
        QTableView* view = dialog.Grid()->pStringGrid;
        const QFontMetrics fm(view->font());
        // The 8 pixels add a margin beyond the bare text width.
        const int room = fm.horizontalAdvance(QString("-12345.6")) + 8;
        QVERIFY(dialog.Grid()->MinColumnWidth() >= room);
        for (int width : {1600, 870, 640}) {
            dialog.resize(width, 500);
            QCoreApplication::processEvents();
            // Equal shares where they leave room for every number; otherwise the room, and the
            // table scrolls sideways.
            const int expected = std::max(view->viewport()->width() / 19, dialog.Grid()->MinColumnWidth());
            for (int c = 0; c < 19; ++c)
                QCOMPARE(view->columnWidth(c), expected);
        }
        // The editor shows the whole number.
        QLineEdit* editor = OpenEditor(view, 9, 1); // U of DC+
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("-12345.6"));
        // The editor's content area is wide enough to show every character of the widest value.
        QVERIFY(editor->fontMetrics().horizontalAdvance(editor->text()) <= editor->contentsRect().width());
    }

    void headerNamesTheModesAndUnits() {
        TDlgEditListPoints dialog(nullptr, *m_session);
        const std::vector<TColumnGroup>& groups = dialog.Grid()->ColumnGroups();
        QCOMPARE(groups.size(), std::size_t(5));
        QStringList names;
        for (std::size_t g = 1; g < groups.size(); ++g) {
            names << groups[g].sText;
            // The groups start at columns 3, 7, 11 and 15; group 0 covers the first three columns.
            QCOMPARE(groups[g].iFirst, 3 + 4 * int(g - 1));
            QCOMPARE(groups[g].iCount, 4);
        }
        QCOMPARE(names, (QStringList{"OFF", "DC+", "DC-", "AC"}));
        QVERIFY(dialog.Grid()->pStringGrid->horizontalHeader()->isVisibleTo(&dialog));
        // The established headers stay, each telling its unit.
        QAbstractItemModel* model = dialog.Grid()->pStringGrid->model();
        QCOMPARE(model->index(0, 9).data().toString(), QString("U"));
        // The cell text stays short, and the tooltip names the mode and the unit.
        QCOMPARE(model->index(0, 9).data(Qt::ToolTipRole).toString(), QString("U of mode DC+, uV"));
        QCOMPARE(model->index(0, 18).data(Qt::ToolTipRole).toString(), QString("I of mode AC, mA"));
        QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(), QString("Reference temperature, K"));
        // Screenshots are taken only when asked for. The store is filled afterwards, and
        // activating sample 0 reloads the rows.
        if (ScreenshotsWanted()) {
            FillStore(4);
            emit dialog.findChild<QComboBox*>("RzComboBoxSample")->activated(0);
            for (QSize size : {QSize(870, 640), QSize(1024, 700)}) {
                dialog.resize(size);
                dialog.show();
                QCoreApplication::processEvents();
                SaveScreenshot(dialog,
                               QStringLiteral("points-%1x%2.png").arg(size.width()).arg(size.height()));
            }
        }
    }
};

QTEST_MAIN(TestPoints)
#include "test_points.moc"
