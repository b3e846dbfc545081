/*
 * A side pane where the operator plans reference temperatures and deletes them from the tree of
 * planned points. Temperatures are planned one at a time from a number box or as a range from
 * three coupled track bars with typed entries. Every change goes through the session:
 * CheckTemperature screens each value, AddTemperature or AddTemperatures plans it and
 * DeleteTemperature removes it. The pane reads the planned points from the store in the session's
 * global values, and PlannedIndex checks against that store with a tolerance so a temperature is
 * not planned twice. Range adds, deletions and PlanTemperatures emit PlanChanged; a single add
 * emits it only on success.
 */
#include "ui/uplanningpane.h"

#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "ui/ubuttonstrip.h"
#include "ui/uerrorbox.h"
#include "ui/uguide.h"
#include "ui/upointtree.h"
#include "ui/utrackbar.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
// Height of the Add/Del strip and the least width of the pane; FitWidth widens the pane beyond
// this when the start label needs more.
constexpr int AddDelStripHeight = 25;
constexpr int PlanningPaneWidth = 229;
// Reference temperatures closer than the entry's last decimal are the same set point.
constexpr double SameTemperature = 0.005;
} // namespace

// m_global comes from the session, so the pane and the session read the same store. The parts are
// built top to bottom in layout order, and InitTrackBars must follow BuildRangePanel because it
// reads and couples the bars created there.
TPlanningPane::TPlanningPane(CMeasureSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_global(session.Global()) {
    setObjectName(QStringLiteral("RzPanelPlanning"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(2, 2, 2, 2);
    m_column->setSpacing(2);
    m_column->addWidget(BuildModeGroup());
    m_column->addWidget(BuildSinglePanel());
    m_column->addWidget(BuildRangePanel());

    m_addDelStrip =
        new TButtonStrip(QStringLiteral("RzPanelAddDel"), AddDelStripHeight,
                         QStringLiteral("RzBitBtnTrefDel"), QStringLiteral("RzBitBtnTrefAdd"), this);
    // The strip's right button is Add and its left one Del; the tree's DeleteRequested reaches the
    // same handler as the Del button.
    connect(m_addDelStrip->Right(), &QPushButton::clicked, this, &TPlanningPane::OnAddClicked);
    connect(m_addDelStrip->Left(), &QPushButton::clicked, this, &TPlanningPane::OnDelClicked);
    m_column->addWidget(m_addDelStrip);

    // The tree holds no copy of where the run stands: it calls this lambda for the session's
    // current temperature and sample index.
    m_tree = new TPointTree(
        m_global,
        [this] {
            return std::pair<int, int>{m_session.Logic().GetTemperatureIndex(),
                                       m_session.Logic().GetSampleIndex()};
        },
        this);
    connect(m_tree, &TPointTree::DeleteRequested, this, &TPlanningPane::OnDelClicked);
    m_column->addWidget(m_tree, 1);

    m_pointCountLabel = new QLabel(this);
    m_pointCountLabel->setObjectName(QStringLiteral("RzLabel_TreeView"));
    m_column->addWidget(m_pointCountLabel);

    m_addDelStrip->Right()->setText(QStringLiteral("Add"));
    m_addDelStrip->Left()->setText(QStringLiteral("Del"));
    InitTrackBars();
    // The tips are keyed by the object names set on the widgets above.
    SetToolTips(
        this, {
                  {"RzRadioGroup1Item0", "Plan one reference temperature at a time."},
                  {"RzRadioGroup1Item1", "Plan a range of reference temperatures with a step."},
                  {"RzNumericEdit_Tref", "Reference temperature in kelvin, within the temperature limits."},
                  {"RzTrackBar_TStart", "First reference temperature of the range, kelvin."},
                  {"RzEdit_TStart", "First reference temperature of the range, kelvin."},
                  {"RzTrackBar_TEnd", "Last reference temperature of the range, kelvin."},
                  {"RzEdit_TEnd", "Last reference temperature of the range, kelvin."},
                  {"RzTrackBar_TStep", "Step between the reference temperatures of the range, kelvin."},
                  {"RzEdit_TStep", "Step between the reference temperatures of the range, kelvin."},
                  {"RzBitBtnTrefAdd", "Plan the temperature or range (one already planned is left out)."},
                  {"RzBitBtnTrefDel", "Delete the selected reference temperature (Delete key); asks when it "
                                      "holds measured points."},
                  {"RzTreeView1", "Planned reference temperatures and their samples: to measure, measured, "
                                  "not in use. The point being measured is highlighted."},
                  {"RzLabel_TreeView", "How many reference temperatures are planned."},
              });
}

// Button ids 0 (Single) and 1 (Range) are what OnModeChanged and OnAddClicked test. Single is
// checked at start, which matches the range panel that BuildRangePanel hides.
QWidget* TPlanningPane::BuildModeGroup() {
    auto* group = new QGroupBox(QStringLiteral(" The mode of temperature setting"), this);
    group->setObjectName(QStringLiteral("RzRadioGroup1"));
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(6, 2, 6, 2);
    m_modeGroup = new QButtonGroup(group);
    const char* items[] = {"Single", "Range"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(QLatin1String(items[i]), group);
        radio->setObjectName(QStringLiteral("RzRadioGroup1Item%1").arg(i));
        m_modeGroup->addButton(radio, i);
        groupRow->addWidget(radio, 1);
    }
    m_modeGroup->button(0)->setChecked(true);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &TPlanningPane::OnModeChanged);
    return group;
}

QWidget* TPlanningPane::BuildSinglePanel() {
    m_singlePanel = new QWidget(this);
    m_singlePanel->setObjectName(QStringLiteral("RzPanel_Single"));
    auto* single = new QVBoxLayout(m_singlePanel);
    single->setContentsMargins(0, 0, 0, 0);
    auto* label7 = new QLabel(QStringLiteral("Referense Temperature, K"), m_singlePanel);
    label7->setObjectName(QStringLiteral("RzLabel7"));
    single->addWidget(label7);
    m_trefEdit = new QDoubleSpinBox(m_singlePanel);
    m_trefEdit->setObjectName(QStringLiteral("RzNumericEdit_Tref"));
    // Any temperature can be typed; Add says when it lies outside the limits, instead of the box
    // refusing the third digit of 500 and Add taking the last valid value.
    m_trefEdit->setRange(std::min(0.0, m_global.TRange.Tmin), std::max(99999.0, m_global.TRange.Tmax));
    // Starts at the lower limit, with two decimals and digit grouping shown.
    m_trefEdit->setValue(m_global.TRange.Tmin);
    m_trefEdit->setDecimals(2);
    m_trefEdit->setGroupSeparatorShown(true);
    single->addWidget(m_trefEdit);
    return m_singlePanel;
}

QWidget* TPlanningPane::BuildRangePanel() {
    m_rangePanel = new QWidget(this);
    m_rangePanel->setObjectName(QStringLiteral("RzPanel_Range"));
    auto* range = new QVBoxLayout(m_rangePanel);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(1);
    // Each bar with a typed entry beside it: 300 to 320 is typed, not 90 key presses.
    auto addBar = [&](const char* labelName, const char* barName, const char* entryName, QLabel*& label,
                      TTrackBar*& bar, TTrackBarEntry*& entry) {
        label = new QLabel(m_rangePanel);
        label->setObjectName(QLatin1String(labelName));
        bar = new TTrackBar(m_rangePanel);
        bar->setObjectName(QLatin1String(barName));
        entry = new TTrackBarEntry(bar, m_rangePanel);
        entry->setObjectName(QLatin1String(entryName));
        // Wide enough for five digits plus a margin, the widest number the entries accept.
        entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(bar, 1);
        row->addWidget(entry, 0, Qt::AlignTop);
        range->addWidget(label);
        range->addLayout(row);
    };
    addBar("RzLabel_TStart", "RzTrackBar_TStart", "RzEdit_TStart", m_startLabel, m_startBar, m_entryTStart);
    addBar("RzLabel_TEnd", "RzTrackBar_TEnd", "RzEdit_TEnd", m_endLabel, m_endBar, m_entryTEnd);
    addBar("RzLabel_TStep", "RzTrackBar_TStep", "RzEdit_TStep", m_stepLabel, m_stepBar, m_entryTStep);
    // Hidden until Range is chosen in the mode group.
    m_rangePanel->hide();
    return m_rangePanel;
}

// The width fits the start label at its longest, with Tmax as its number. The result is at least
// PlanningPaneWidth, is set as the minimum width and is also returned.
int TPlanningPane::FitWidth() {
    const int widestText = m_startLabel->fontMetrics().horizontalAdvance(
        QString::asprintf("Started reference temperature, K = %d", static_cast<int>(m_global.TRange.Tmax)));
    const int paneWidth = std::max(PlanningPaneWidth, widestText + 8);
    setMinimumWidth(paneWidth);
    return paneWidth;
}

void TPlanningPane::AddBelow(QWidget* widget) {
    m_column->addWidget(widget);
}

void TPlanningPane::InitTrackBars() {
    // The bars plan whole kelvin within Tmin..Tmax exactly: 220.5 K starts them at 221 K.
    const auto whole = [](double kelvin) { return static_cast<int>(std::clamp(kelvin, 0.0, 1e9)); };
    const int tMax = whole(std::floor(m_global.TRange.Tmax));
    // tMin is capped at tMax so the range is never empty: with Tmin 220.5 and Tmax 220.7 the
    // ceiling 221 exceeds the floor 220, and both bars get 220..220.
    const int tMin = std::min(whole(std::ceil(m_global.TRange.Tmin)), tMax);
    m_startBar->SetEndLabels(true);
    m_endBar->SetEndLabels(true);
    m_startBar->setRange(tMin, tMax);
    m_startBar->setValue(tMin);
    // The end bar gets the start value as its minimum, as OnStartBarChanged would set it, and
    // starts at the top of the span.
    m_endBar->setRange(m_startBar->value(), tMax);
    m_endBar->setValue(m_endBar->maximum());
    // A step below 1 would never end the range loop of Add.
    const int stepMin = std::max(1, m_global.sTrackBar.TStepMin);
    m_stepBar->setRange(stepMin, std::max(stepMin, m_global.sTrackBar.TStepMax));
    // QSlider clamps this initial step into the step range when the settings make that range
    // narrower.
    m_stepBar->setValue(10);
    for (auto [entry, bar] : {std::pair{m_entryTStart, m_startBar}, std::pair{m_entryTEnd, m_endBar},
                              std::pair{m_entryTStep, m_stepBar}}) {
        // Wider than the bars, so that a number is typed whole and the bar shows where it goes.
        const QSignalBlocker quiet(entry);
        // The blocker keeps these initial settings from emitting the entry's signals.
        entry->setRange(std::min(0, bar->minimum()), std::max(99999, bar->maximum()));
        entry->setValue(bar->value());
    }
    // A typed start beyond the end takes the end along, a typed end below the start the start,
    // as moving the bars does.
    m_entryTStart->BeforeMove = [this](int v) {
        if (v > m_endBar->value())
            m_endBar->setValue(v);
    };
    m_entryTEnd->BeforeMove = [this](int v) {
        if (v < m_startBar->value())
            m_startBar->setValue(v);
    };
    // Connected only after the initial values are set, so the handlers are called once by hand
    // below.
    connect(m_startBar, &QSlider::valueChanged, this, &TPlanningPane::OnStartBarChanged);
    connect(m_endBar, &QSlider::valueChanged, this, &TPlanningPane::OnEndBarChanged);
    connect(m_stepBar, &QSlider::valueChanged, this, &TPlanningPane::OnStepBarChanged);
    // The labels show the initial values; the bars' coupled limits are already as set above.
    OnStartBarChanged(m_startBar->value());
    OnEndBarChanged(m_endBar->value());
    OnStepBarChanged(m_stepBar->value());
}

// The count label is refreshed from the store together with the tree.
void TPlanningPane::RebuildTree() {
    m_tree->Rebuild();
    m_pointCountLabel->setText(
        QString::asprintf("Summary points count = %d", int(m_global.MeasureData.GetTemperatureCount())));
}

void TPlanningPane::RepaintTree() {
    m_tree->Repaint();
}

void TPlanningPane::OnModeChanged(int mode) {
    m_singlePanel->setVisible(mode == 0);
    m_rangePanel->setVisible(mode == 1);
}

// The start and end bars bound each other: the start raises the end's minimum, and the end lowers
// the start's maximum. Pushing the end along re-enters OnEndBarChanged, which then updates the
// start's maximum.
void TPlanningPane::OnStartBarChanged(int p) {
    if (m_endBar->value() < p)
        m_endBar->setValue(p);
    m_endBar->setMinimum(p);
    m_startLabel->setText(QString::asprintf("Started reference temperature, K = %d", p));
}

// The mirror of OnStartBarChanged: the start is pulled down, then capped at the end.
void TPlanningPane::OnEndBarChanged(int p) {
    if (p < m_startBar->value())
        m_startBar->setValue(p);
    m_startBar->setMaximum(p);
    m_endLabel->setText(QString::asprintf("Ended reference temperature, K = %d", p));
}

void TPlanningPane::OnStepBarChanged(int p) {
    m_stepLabel->setText(QString::asprintf("Temperature step = %d", p));
}

// A value is kept only if it passes CheckTemperature, is not in the store and is not within
// SameTemperature of one kept earlier in this call; 300, 300.001 and a value outside the limits
// give just 300. The kept values go to the session in one AddTemperatures call. PlanChanged is
// emitted even when nothing was kept.
void TPlanningPane::PlanTemperatures(const std::vector<double>& trefs) {
    std::vector<double> planned;
    for (double tref : trefs)
        if (m_session.CheckTemperature(tref) && PlannedIndex(tref) < 0 &&
            std::none_of(planned.begin(), planned.end(),
                         [&](double p) { return std::abs(p - tref) < SameTemperature; }))
            planned.push_back(tref);
    if (!planned.empty())
        if (const CResult added = m_session.AddTemperatures(planned); !added)
            ShowError(QString::fromStdString(added.Message));
    emit PlanChanged();
}

// A range emits PlanChanged on its own; a single temperature emits it only when it was added.
void TPlanningPane::OnAddClicked() {
    if (m_modeGroup->checkedId() != 0)
        AddRange();
    else if (AddSingle())
        emit PlanChanged();
}

bool TPlanningPane::AddSingle() {
    // Text the box cannot read is reported as typed, and focus goes back to the box.
    if (!m_trefEdit->hasAcceptableInput()) {
        ShowError(QStringLiteral("\"%1\" is not a temperature.\nType a reference temperature in kelvin.")
                      .arg(m_trefEdit->text()));
        m_trefEdit->setFocus();
        return false;
    }
    // Commits the typed text to value(); without this, value() could still hold the previous
    // number.
    m_trefEdit->interpretText();
    const double v = m_trefEdit->value();
    if (const CResult within = m_session.CheckTemperature(v); !within) {
        ShowError(QString::fromStdString(within.Message));
        m_trefEdit->setFocus();
        m_trefEdit->selectAll();
        return false;
    }
    // PlannedIndex is the store index, shown as the T number of the existing point.
    if (const int planned = PlannedIndex(v); planned >= 0) {
        ShowError(QString::asprintf("%.2f K is already planned (T%d).\n"
                                    "Type another reference temperature.",
                                    v, planned));
        m_trefEdit->setFocus();
        m_trefEdit->selectAll();
        return false;
    }
    if (const CResult added = m_session.AddTemperature(v); !added) {
        ShowError(QString::fromStdString(added.Message));
        return false;
    }
    return true;
}

// Steps from start to end inclusive: 300 to 320 by 10 gives 300, 310 and 320, while 300 to 325 by
// 10 stops at 320. Values outside the limits are dropped without a message. Those already planned
// are listed in a message shown after PlanChanged.
void TPlanningPane::AddRange() {
    const int step = m_stepBar->value();
    // Guards the loop below, which would never end with a step below 1.
    if (step < 1)
        return;
    // Temperatures already planned are not planned twice; the operator is told which.
    std::vector<double> trefs;
    QStringList skipped;
    for (int t = m_startBar->value(); t <= m_endBar->value(); t += step) {
        if (!m_session.CheckTemperature(t))
            continue;
        if (PlannedIndex(t) >= 0)
            skipped << QString::number(t);
        else
            trefs.push_back(t);
    }
    if (!trefs.empty())
        if (const CResult added = m_session.AddTemperatures(trefs); !added)
            ShowError(QString::fromStdString(added.Message));
    emit PlanChanged();
    if (!skipped.isEmpty())
        ShowError(QStringLiteral("%1 of these temperatures %2 already planned and %3 left out: %4 K.")
                      .arg(skipped.size())
                      .arg(skipped.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                      .arg(skipped.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                      .arg(skipped.join(QStringLiteral(", "))));
}

// A linear scan in which the first stored reference temperature within SameTemperature wins; -1
// when there is none.
int TPlanningPane::PlannedIndex(double tref) const {
    const CMeasrueData& store = m_global.MeasureData;
    for (std::size_t k = 0; k < store.GetTemperatureCount(); ++k)
        if (std::abs(store.GetTref(k) - tref) < SameTemperature)
            return static_cast<int>(k);
    return -1;
}

// Nothing happens without a selected temperature. The question is asked only when one of its
// sample points is complete, and No is the default answer.
void TPlanningPane::OnDelClicked() {
    const int t = m_tree->SelectedTemperature();
    if (t < 0)
        return;
    if (RefuseWhileRunning(window(), m_session.IsRunning()))
        return;
    const CMeasrueData& store = m_global.MeasureData;
    bool anyComplete = false;
    for (std::size_t j = 0; j < store.GetPointCount(std::size_t(t)); ++j)
        anyComplete = anyComplete || store.GetPoint(std::size_t(t), j).IsComplete();
    // %1.2f is a printf field of width 1 with two decimals.
    if (anyComplete && AskQuestion(window(),
                                   QString::asprintf("Do you want to delete T%d = %1.2f point?", t,
                                                     store.GetTref(std::size_t(t))),
                                   QMessageBox::No) != QMessageBox::Yes)
        return;
    // The question pumps events: a run may have been started meanwhile.
    if (RefuseWhileRunning(window(), m_session.IsRunning()))
        return;
    // A deletion is a change like any other: New, Open and Exit ask, the recovery copy follows.
    m_session.DeleteTemperature(std::size_t(t));
    emit PlanChanged();
}

// Message boxes are parented to the top-level window rather than to the pane.
void TPlanningPane::ShowError(const QString& text) {
    ShowErrorBox(window(), text);
}

} // namespace qm
