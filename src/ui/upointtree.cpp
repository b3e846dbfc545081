/*
 * Builds and paints the tree of planned points from the store in m_global. Rebuild turns each
 * reference temperature into a top-level node with one child per sample point. drawRow lets
 * QTreeWidget paint a row, then, on child rows only, adds the highlight for the point named by the
 * current callback and a glyph cut from the strip loaded in the constructor; GlyphOf chooses that
 * glyph. ShowCurrent, GlyphOf and SelectedTemperature treat node positions as store indexes, which
 * holds only while the tree's order matches the store, so Rebuild must follow every change of the
 * store's temperatures or points.
 */
#include "ui/upointtree.h"

#include "model/uglobal.h"
#include "report/ucolors.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace qm {

TPointTree::TPointTree(const GlobalValue& global, std::function<std::pair<int, int>()> current,
                       QWidget* parent)
    : QTreeWidget(parent), m_global(global), m_current(std::move(current)) {
    setObjectName(QStringLiteral("RzTreeView1"));
    setColumnCount(1);
    header()->hide();
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(20);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::StyledPanel);
    // The pane's own colour behind the nodes.
    QPalette pal = palette();
    // Base is what the view fills behind its items; copying the Window colour into it gives the
    // effect described above.
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    setPalette(pal);
    // A strip of glyphs side by side, each GlyphWidth by GlyphHeight, in TGlyph order; drawRow
    // cuts one out by index.
    m_glyphs.load(QStringLiteral(":/TREEVIEWCHECK"));
}

void TPointTree::Rebuild() {
    clear();
    const CMeasrueData& store = m_global.MeasureData;
    QList<QTreeWidgetItem*> top;
    for (std::size_t t = 0; t < store.GetTemperatureCount(); ++t) {
        auto* node = new QTreeWidgetItem(
            QStringList(QString::asprintf("Temperature Point, K = %1.2f", store.GetTref(t))));
        for (std::size_t j = 0; j < store.GetPointCount(t); ++j)
            node->addChild(new QTreeWidgetItem(QStringList(QString::asprintf("Sample # %d", int(j)))));
        top.append(node);
    }
    addTopLevelItems(top);
    // Nodes can't be opened by hand (no decoration, not expandable), so without expandAll the
    // sample rows would stay hidden.
    expandAll();
}

void TPointTree::Repaint() {
    viewport()->update();
}

void TPointTree::ShowCurrent() {
    // A missing callback counts as no point being measured.
    const auto [t, j] = m_current ? m_current() : std::pair<int, int>{-1, -1};
    // topLevelItem gives null for an index past the end, so a current index the tree doesn't hold
    // does nothing.
    QTreeWidgetItem* node = t >= 0 ? topLevelItem(t) : nullptr;
    if (!node)
        return;
    node->setExpanded(true);
    QTreeWidgetItem* child = j >= 0 ? node->child(j) : nullptr;
    scrollToItem(child ? child : node);
}

TPointTree::TGlyph TPointTree::GlyphOf(int t, int j) const {
    if (t < 0 || j < 0)
        return glTodo;
    // t and j must lie inside the store; rows of a tree that was not rebuilt after a change can
    // break this.
    const _sMeasurePoint& point = m_global.MeasureData.GetPoint(std::size_t(t), std::size_t(j));
    // Complete is tested first, so a complete point shows as complete even when its sample is no
    // longer in use.
    if (point.IsComplete())
        return glComplete;
    if (point.pSample && !point.pSample->GetUse())
        return glNotUsed;
    return glTodo;
}

int TPointTree::SelectedTemperature() const {
    const QTreeWidgetItem* item = currentItem();
    // The current item can stay set after its selection is cleared; that counts as nothing
    // selected.
    if (!item || !item->isSelected())
        return -1;
    // A sample row stands for the temperature it belongs to.
    if (const QTreeWidgetItem* parent = item->parent())
        item = parent;
    return indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}

void TPointTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    const QModelIndex parent = index.parent();
    // Top-level rows get neither highlight nor glyph.
    if (!parent.isValid())
        return;
    const int t = parent.row();
    const int j = index.row();
    const QString text = index.data().toString();
    const QRect item = visualRect(index);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, this) + 1;
    // The rectangle is exactly as wide as the text, starting after the focus margin plus one
    // pixel, so the glyph can be placed right after the text.
    const QRect textRect(item.left() + margin, item.top(), option.fontMetrics.horizontalAdvance(text),
                         item.height());

    const auto [curT, curJ] = m_current ? m_current() : std::pair<int, int>{-1, -1};
    painter->save();
    if (t == curT && j == curJ) {
        // The point being measured: the whole row in the sample colours, its text on top.
        painter->setPen(ColorFromSetting(m_global.sTreeView.SamplePenColor));
        painter->setBrush(ColorFromSetting(m_global.sTreeView.SampleBrushColor));
        // Shrinking by one pixel keeps the pen's outline inside the row.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->setPen(option.palette.color(QPalette::Text));
        // The filled rectangle covers the text QTreeWidget drew, so the text is drawn again on
        // top.
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    const int glyph = GlyphOf(t, j);
    // Six pixels after the text, centred on it: a text centre at y = 50 puts the glyph's top at
    // 44.
    const QPoint at(textRect.right() + 6, textRect.center().y() - GlyphHeight / 2);
    // The glyph index picks the column in the strip: glComplete cuts from x = 13, glNotUsed from x
    // = 26.
    painter->drawPixmap(at, m_glyphs, QRect(glyph * GlyphWidth, 0, GlyphWidth, GlyphHeight));
    painter->restore();
}

void TPointTree::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        emit DeleteRequested();
        event->accept();
        return;
    }
    // Every other key keeps the tree's normal handling.
    QTreeWidget::keyReleaseEvent(event);
}

} // namespace qm
