#pragma once

#include <QSlider>
#include <QSpinBox>

#include <functional>

namespace qm {

// A horizontal track bar that can write its minimum under its left end and its maximum under its
// right end, so the operator sees the range without moving the thumb.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);

    void SetEndLabels(bool on);
    bool EndLabels() const { return m_endLabels; }

    // The x of the tick of value within the widget (the centre of the thumb at that value).
    int TickX(int value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // With end labels the slider keeps the upper part of the widget, so that painting and mouse
    // hits agree on where the groove is.
    void initStyleOption(QStyleOptionSlider* option) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int TextRowHeight() const;
    bool m_endLabels = false;
};

// A typed entry kept in step with a track bar: the bar's position shows in it, and a number typed
// into it (taken on Enter or when the entry loses the focus) moves the bar. A number the bar cannot
// take is not dropped in silence: the entry then shows where the bar went.
class TTrackBarEntry : public QSpinBox {
    Q_OBJECT
public:
    TTrackBarEntry(TTrackBar* bar, QWidget* parent = nullptr);

    // Runs with a typed value before the bar is moved to it: the owner can first move a coupled
    // bar out of the way.
    std::function<void(int)> BeforeMove;

private:
    void OnTyped(int value);
    TTrackBar* m_bar;
};

} // namespace qm
