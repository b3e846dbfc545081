#pragma once

#include <QPushButton>
#include <QWidget>

namespace qm {

// A strip of two buttons side by side, laid out by hand: the right one (Start, Add) takes half of
// the width, rounded down, the left one (Stop, Del) the rest; both take the whole height.
class TButtonStrip : public QWidget {
public:
    // The left button is made first, so that it comes first in the focus order.
    TButtonStrip(const QString& name, int height, const QString& leftName, const QString& rightName,
                 QWidget* parent)
        : QWidget(parent), m_left(new QPushButton(this)), m_right(new QPushButton(this)) {
        setObjectName(name);
        setFixedHeight(height);
        m_left->setObjectName(leftName);
        m_right->setObjectName(rightName);
    }

    QPushButton* Left() const { return m_left; }
    QPushButton* Right() const { return m_right; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int w = width();
        m_left->setGeometry(0, 0, w - w / 2, height());
        m_right->setGeometry(w - w / 2, 0, w / 2, height());
    }

private:
    QPushButton* m_left;
    QPushButton* m_right;
};

} // namespace qm
