/*
 * A horizontal slider that can print its minimum and maximum beneath the groove, paired with a
 * spin box bound to it. The label row is reserved by enlarging the size hints and shrinking the
 * style option's rectangle, so QSlider paints its groove above the row. The entry mirrors slider
 * moves without echoing them back, and passes typed values to the slider, then takes back the
 * value the slider accepted.
 */
#include "ui/utrackbar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace qm {

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    // One step per page click or PageUp press.
    setPageStep(1);
}

void TTrackBar::SetEndLabels(bool on) {
    m_endLabels = on;
    updateGeometry();
    update();
}

int TTrackBar::TickX(int value) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre moves across the groove less one handle width. For example, with the
    // groove at x 10, 200 wide, and a handle 20 wide, the minimum maps to 20 and the maximum to
    // 200.
    const int span = groove.width() - handle.width();
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, opt.upsideDown);
}

QSize TTrackBar::sizeHint() const {
    QSize size = QSlider::sizeHint();
    size.rheight() += TextRowHeight();
    return size;
}

QSize TTrackBar::minimumSizeHint() const {
    QSize size = QSlider::minimumSizeHint();
    size.rheight() += TextRowHeight();
    return size;
}

int TTrackBar::TextRowHeight() const {
    return m_endLabels ? fontMetrics().height() + 2 : 0;
}

void TTrackBar::initStyleOption(QStyleOptionSlider* option) const {
    QSlider::initStyleOption(option);
    // Every style query, here and in TickX, then sees only the slider's part of the widget.
    option->rect.setHeight(option->rect.height() - TextRowHeight());
}

void TTrackBar::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!m_endLabels)
        return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int xMin = TickX(minimum());
    const int xMax = TickX(maximum());
    const int yTick = opt.rect.bottom();
    painter.drawLine(xMin, yTick - 3, xMin, yTick);
    painter.drawLine(xMax, yTick - 3, xMax, yTick);
    // The minimum starts at its tick, the maximum ends at its tick; the background shows through.
    const int top = opt.rect.bottom() + 1;
    const int h = TextRowHeight();
    // The minimum's text box starts at its tick and runs right, and the maximum's box ends at its
    // tick, so the two labels line up with the ends of the handle's travel.
    painter.drawText(QRect(xMin, top, width() - xMin, h), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(minimum()));
    painter.drawText(QRect(0, top, xMax + 1, h), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(maximum()));
}

TTrackBarEntry::TTrackBarEntry(TTrackBar* bar, QWidget* parent) : QSpinBox(parent), m_bar(bar) {
    // valueChanged then fires only on Enter, the arrow keys or loss of focus, not on each digit
    // typed.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    connect(bar, &QSlider::valueChanged, this, [this](int value) {
        // Blocking the signal keeps a slider move from coming back through OnTyped.
        const QSignalBlocker quiet(this);
        setValue(value);
    });
    connect(this, &QSpinBox::valueChanged, this, &TTrackBarEntry::OnTyped);
    // Confirming an unchanged value emits no valueChanged, so this still runs BeforeMove and syncs
    // the slider.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { OnTyped(value()); });
}

void TTrackBarEntry::OnTyped(int value) {
    if (BeforeMove)
        BeforeMove(value);
    m_bar->setValue(value);
    // The slider clamps the value to its range; the entry then shows the clamped value without
    // signalling again.
    if (m_bar->value() != this->value()) {
        const QSignalBlocker quiet(this);
        setValue(m_bar->value());
    }
}

} // namespace qm
