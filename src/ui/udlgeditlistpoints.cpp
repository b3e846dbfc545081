/*
 * Shows the stored points of one sample in a CMyStringGrid and writes corrected mode values back
 * into the session's store. The constructor lays out the sample combo box and the grid panel.
 * InitGrid then builds the headers, column groups and change callback, and FillGrid adds one row
 * per reference temperature. Choosing a sample refills the grid. A committed cell reaches
 * GridCellChange, which maps its column to a mode and field and calls EditPoint. On failure the
 * table is refilled from the store and an error is reported. bLoading keeps FillGrid's own
 * SetNumber calls from counting as edits.
 */
#include "ui/udlgeditlistpoints.h"

#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "ui/uerrorbox.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace qm {

namespace {
// #, Tref, Tamb, then T1, T2, U and I of every mode.
constexpr int FirstModeColumn = 3;
// Field order T1, T2, U, I: GridCellChange casts the offset within a mode straight to TPointField,
// so this order must match it.
constexpr int ColumnsPerMode = 4;
// With four modes, 3 + 4 * 4 = 19 columns.
constexpr int ColumnCount = FirstModeColumn + ColumnsPerMode * MeasureModeCount;
// The dialog's size when its columns need no more room.
constexpr int DefaultWidth = 870;
constexpr int DefaultHeight = 640;
} // namespace

TDlgEditListPoints::TDlgEditListPoints(QWidget* owner, CMeasureSession& session)
    : QDialog(owner), m_session(session) {
    setObjectName("DlgEditListPoints");
    setWindowTitle("Tempearture points list");
    resize(DefaultWidth, DefaultHeight);
    setSizeGripEnabled(true);

    RzLabel7 = new QLabel(this);
    RzLabel7->setObjectName("RzLabel7");
    RzLabel7->setAlignment(Qt::AlignCenter);
    RzComboBoxSample = new QComboBox(this);
    RzComboBoxSample->setObjectName("RzComboBoxSample");
    RzComboBoxSample->setToolTip("The sample whose stored points the table shows.");
    RzPanel2 = new QWidget(this);
    RzPanel2->setObjectName("RzPanel2");

    auto* top = new QHBoxLayout;
    top->addWidget(RzLabel7, 1);
    top->addWidget(RzComboBoxSample);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(RzPanel2, 1);

    // FormCreate
    InitGrid();
    FillGrid();
    // Wide enough for every column's numbers where the screen allows it.
    const int needed = ColumnCount * pPointsGrid->MinColumnWidth() + 2 * layout->contentsMargins().left() + 4;
    int width = needed;
    // Capped at the available width of the owner's screen, or of the primary screen without an
    // owner.
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width());
    // Never below DefaultWidth; when the screen is narrower than needed, the grid scrolls instead.
    resize(std::max(width, DefaultWidth), DefaultHeight);
    // activated fires only on the user's choice, so setting the index in code does not refill the
    // grid.
    connect(RzComboBoxSample, &QComboBox::activated, this, &TDlgEditListPoints::RzComboBoxSampleChange);
}

TDlgEditListPoints::~TDlgEditListPoints() = default;

void TDlgEditListPoints::InitGrid() {
    // Entries are numbered from 0 in sample order, so the combo index is the sample index, which
    // is also the point index.
    for (int i = 0; i < static_cast<int>(m_session.SampleCount()); ++i)
        RzComboBoxSample->addItem(QString("Sample # %1").arg(i));

    pPointsGrid = std::make_unique<CMyStringGrid>(RzPanel2);
    pPointsGrid->pStringGrid->setToolTip("The stored averages of each mode; type into a cell to correct it.");
    // Only the header row matters here; FillGrid resizes the grid to the number of temperatures
    // plus one.
    pPointsGrid->SetSize(ColumnCount, 3);
    pPointsGrid->EvenRowColor = QColor(192, 192, 192);
    pPointsGrid->OddRowColor = QColor(255, 255, 255);
    static const char* const ModeHeaders[] = {"T1", "T2", "U", "I"};
    for (int col = 0; col < ColumnCount; ++col) {
        // Row 0 holds the headers and cannot be selected or edited.
        pPointsGrid->GetCell(col, 0)->bReadOnly = true;
        const QString header = col == 0   ? QStringLiteral("#")
                               : col == 1 ? QStringLiteral("Tref")
                               : col == 2 ? QStringLiteral("Tamb")
                                          : QString(ModeHeaders[(col - FirstModeColumn) % ColumnsPerMode]);
        pPointsGrid->SetCellText(col, 0, header);
    }
    // The established headers repeat T1, T2, U, I for every mode: a row above them names the
    // modes, and every header says its unit.
    std::vector<TColumnGroup> groups{
        {0, FirstModeColumn, QStringLiteral("Point"), QStringLiteral("Temperatures in K")}};
    static const char* const Units[] = {"K", "K", "uV", "mA"};
    for (int m = 0; m < MeasureModeCount; ++m) {
        const QString mode = QString::fromLatin1(MeasureModeLabel(m));
        const int first = FirstModeColumn + ColumnsPerMode * m;
        groups.push_back({first, ColumnsPerMode, mode,
                          QStringLiteral("Mode %1: T1, T2 in K, U in uV, I in mA").arg(mode)});
        // Each mode header gets its own tool tip, such as "U of mode <label>, uV".
        for (int f = 0; f < ColumnsPerMode; ++f)
            pPointsGrid->GetCell(first + f, 0)->sHint =
                QStringLiteral("%1 of mode %2, %3")
                    .arg(QLatin1String(ModeHeaders[f]), mode, QLatin1String(Units[f]));
    }
    pPointsGrid->GetCell(0, 0)->sHint = QStringLiteral("Number of the temperature point");
    pPointsGrid->GetCell(1, 0)->sHint = QStringLiteral("Reference temperature, K");
    pPointsGrid->GetCell(2, 0)->sHint = QStringLiteral("Ambient temperature, K");
    pPointsGrid->SetColumnGroups(std::move(groups));
    // This runs after every cell change, including those FillGrid makes; GridCellChange filters
    // them out.
    pPointsGrid->OnCellChange = [this](QTableView* grid, int col, int row) {
        GridCellChange(grid, col, row);
    };
    pPointsGrid->Show();

    m_iSampleIndex = 0;
    pCurSample = m_session.SampleCount() == 0 ? nullptr : &m_session.Sample(0);
    // Keeps the combo box from emitting signals while its first selection is set; with no samples
    // it shows none.
    const QSignalBlocker quiet(RzComboBoxSample);
    RzComboBoxSample->setCurrentIndex(pCurSample ? 0 : -1);
}

void TDlgEditListPoints::FillGrid() {
    // Every SetNumber below ends in OnCellChange; while bLoading is set, GridCellChange ignores
    // these calls instead of writing the values back.
    bLoading = true;
    RzLabel7->setText(QString("Current sample selected #%1").arg(pCurSample ? pCurSample->GetDevId() : 0));
    const CMeasrueData& store = m_session.Store();
    const int count = static_cast<int>(store.GetTemperatureCount());
    // One header row plus one row per reference temperature.
    pPointsGrid->SetSize(ColumnCount, count + 1);
    const auto pointIndex = static_cast<std::size_t>(m_iSampleIndex);
    // Format and read-only flag are set before SetNumber, so the repaint it triggers already uses
    // them.
    auto setNumber = [this](int col, int row, double value, const char* format, bool readOnly) {
        CCell* cell = pPointsGrid->GetCell(col, row);
        cell->sFormat = QString::fromLatin1(format);
        cell->bReadOnly = readOnly;
        cell->SetNumber(value);
    };
    for (int k = 0; k < count; ++k) {
        const int row = k + 1;
        const auto temp = static_cast<std::size_t>(k);
        // Read through the const store: filling the table must not write anything.
        const _sMeasurePoint& point = store.GetPoint(temp, pointIndex);
        pPointsGrid->GetCell(0, row)->bReadOnly = true;
        // Column 0 shows the temperature index from 0, while the rows start at 1.
        pPointsGrid->SetCellText(0, row, QString::number(k));
        // Tref and Tamb are shown only: an edit there would show a value the store never gets.
        setNumber(1, row, store.GetTref(temp), "0.00", true);
        setNumber(2, row, point.dTamb, "0.00", true);
        for (int m = 0; m < MeasureModeCount; ++m) {
            const _sModeData& mode = point.Mode[static_cast<std::size_t>(m)];
            const int col = FirstModeColumn + ColumnsPerMode * m;
            setNumber(col, row, mode.dT1, "0.00", false);
            setNumber(col + 1, row, mode.dT2, "0.00", false);
            // Voltage and current get one decimal; temperatures get two.
            setNumber(col + 2, row, mode.dU, "0.0", false);
            setNumber(col + 3, row, mode.dI, "0.0", false);
        }
    }
    bLoading = false;
    // Widths follow the widest text, so they are fitted only after every cell has its text.
    pPointsGrid->FitColumns();
}

void TDlgEditListPoints::RzComboBoxSampleChange(int index) {
    // An index of -1 or one past the samples leaves the table as it is.
    if (index < 0 || index >= static_cast<int>(m_session.SampleCount()))
        return;
    m_iSampleIndex = index;
    pCurSample = &m_session.Sample(static_cast<std::size_t>(index));
    FillGrid();
}

void TDlgEditListPoints::GridCellChange(QTableView*, int col, int row) {
    // Ignores the grid's own filling, the read-only #, Tref and Tamb columns, and the header row.
    if (bLoading || col < FirstModeColumn || col >= ColumnCount || row < 1)
        return;
    // Row 1 is temperature 0.
    const auto temp = static_cast<std::size_t>(row - 1);
    // The point index is the sample's position in the array, which is how the store is laid out;
    // a point the store does not hold is not written at all.
    const auto pointIndex = static_cast<std::size_t>(m_iSampleIndex);
    if (!m_session.Store().HasPoint(temp, pointIndex))
        return;
    // Column 9 gives mode (9 - 3) / 4 = 1 and field 6 % 4 = 2, the U of the second mode.
    const int m = (col - FirstModeColumn) / ColumnsPerMode;
    const auto field = static_cast<TPointField>((col - FirstModeColumn) % ColumnsPerMode);
    if (const CResult edited =
            m_session.EditPoint(temp, pointIndex, m, field, pPointsGrid->GetCell(col, row)->GetNumber());
        !edited) {
        // The table goes back to what the store holds.
        FillGrid();
        // This box opens without waiting, so the callback returns at once with the table already
        // restored.
        ShowErrorBoxLater(this, QString::fromStdString(edited.Message));
        return;
    }
    // Reached only after the store accepted the value.
    if (OnStoreEdited)
        OnStoreEdited();
}

void ExecDlgEditListPoints(QWidget* parent, CMeasureSession& session, std::function<void()> onEdited) {
    // The dialog lives on the stack: exec blocks until it closes, and it is freed on return.
    TDlgEditListPoints dialog(parent, session);
    dialog.OnStoreEdited = std::move(onEdited);
    dialog.exec();
}

} // namespace qm
