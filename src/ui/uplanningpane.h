#pragma once

#include <QWidget>

#include <vector>

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QVBoxLayout;

namespace qm {

class CMeasureSession;
class GlobalValue;
class TButtonStrip;
class TPointTree;
class TTrackBar;
class TTrackBarEntry;

// The planning pane on the left of the window: the mode of temperature setting (one reference
// temperature or a range of them), Add and Del, the tree of planned points and their count. The
// window puts the run's strips below it (AddBelow).
//
// Every change of the plan goes through the session; afterwards the pane emits PlanChanged.
class TPlanningPane : public QWidget {
    Q_OBJECT
public:
    TPlanningPane(CMeasureSession& session, QWidget* parent);

    // Makes the pane as wide as its widest text ("Started reference temperature, K = 400"), so
    // that nothing in it is cut or wrapped; returns that width.
    int FitWidth();
    // Adds widget at the bottom of the pane.
    void AddBelow(QWidget* widget);

    TPointTree* Tree() const { return m_tree; }
    // Builds the tree again from the store, with the count under it.
    void RebuildTree();
    void RepaintTree();
    // Plans the reference temperatures of trefs as Add does; those outside Tmin..Tmax or already
    // planned are left out.
    void PlanTemperatures(const std::vector<double>& trefs);

signals:
    // Reference temperatures were added or removed: the tree and the results follow.
    void PlanChanged();

private:
    QWidget* BuildModeGroup();
    QWidget* BuildSinglePanel();
    QWidget* BuildRangePanel();
    void InitTrackBars();
    void OnModeChanged(int mode);
    void OnStartBarChanged(int p);
    void OnEndBarChanged(int p);
    void OnStepBarChanged(int p);
    void OnAddClicked();
    // Add in the Single mode: false when the typed temperature was refused (the entry has the focus).
    bool AddSingle();
    void AddRange();
    void OnDelClicked();
    // The index of the reference temperature planned at tref, -1 when there is none.
    int PlannedIndex(double tref) const;
    void ShowError(const QString& text);

    CMeasureSession& m_session;
    const GlobalValue& m_global;
    QVBoxLayout* m_column = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QWidget* m_singlePanel = nullptr;
    QWidget* m_rangePanel = nullptr;
    QDoubleSpinBox* m_trefEdit = nullptr;
    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    QLabel* m_stepLabel = nullptr;
    TTrackBar* m_startBar = nullptr;
    TTrackBar* m_endBar = nullptr;
    TTrackBar* m_stepBar = nullptr;
    TTrackBarEntry* m_entryTStart = nullptr;
    TTrackBarEntry* m_entryTEnd = nullptr;
    TTrackBarEntry* m_entryTStep = nullptr;
    TButtonStrip* m_addDelStrip = nullptr;
    TPointTree* m_tree = nullptr;
    QLabel* m_pointCountLabel = nullptr;
};

} // namespace qm
