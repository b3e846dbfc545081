/*
 * A Qt table of cells owned by CMyStringGrid as a vector of rows, each a vector of cells. A model
 * reads the cells through GetCell. A delegate paints them and edits them in a line editor that
 * filters keys typed into number cells and commits only on Enter. An event filter spreads the
 * columns equally but keeps each one wide enough for the widest text, and a header draws captions
 * across column groups. Rows and columns change only at the end, each change wrapped in the
 * model's begin and end calls. Cell setters report through CellChanged, which signals dataChanged
 * and then calls OnCellChange. Without a panel the grid keeps its cells but makes no view.
 */
#include "ui/cmystringgrid.h"

#include "base/unumtext.h"
#include "ui/unumberformat.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

namespace qm {

QString FormatLocaleNumber(double value, const QString& pattern) {
    // Uses the default QLocale.
    return FormatLocaleNumber(value, pattern, QLocale());
}

QString FormatLocaleNumber(double value, const QString& pattern, const QLocale& locale) {
    // FormatNumber applies the pattern with the locale's decimal point and group separator, passed
    // in as strings.
    return QString::fromStdString(FormatNumber(value, pattern.toStdString(), LocaleNumberSeparators(locale)));
}

TNumberSeparators LocaleNumberSeparators(const QLocale& locale) {
    return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

// Backspace, CR, LF and digits always pass. A sign passes only at the start of a text without a
// sign, and the decimal point only when the rest of the text has none. Example: "-1.5" with the
// cursor at 0 refuses '+', because the rest starts with '-'.
bool NumberCellAccepts(const QString& text, int selStart, int selLength, QChar ch, QChar decimalPoint) {
    if (ch == QChar('\b') || ch == QChar('\r') || ch == QChar('\n'))
        return true;
    if (ch >= QChar('0') && ch <= QChar('9'))
        return true;
    // With no selection the insertion point is clamped into the text and the length set to 0.
    if (selStart < 0 || selLength <= 0) {
        selStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
        selLength = 0;
    }
    // What remains of the text beside the place the character goes to.
    const QString rest = text.left(selStart) + text.mid(selStart + selLength);
    if (ch == QChar('+') || ch == QChar('-'))
        return selStart == 0 && !rest.startsWith(QChar('+')) && !rest.startsWith(QChar('-'));
    if (ch == decimalPoint)
        return !rest.contains(decimalPoint);
    return false;
}

// --- the table model: the cells as Qt's view sees them ---

class CMyStringGridModel : public QAbstractTableModel {
public:
    explicit CMyStringGridModel(CMyStringGrid* grid) : m_grid(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // The table is flat, so a valid parent has no rows.
        return parent.isValid() ? 0 : m_grid->RowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_grid->ColCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // GetCell returns null out of range, so a stale index yields no data.
        CCell* cell = m_grid->GetCell(index.column(), index.row());
        // The hint is checked before the display roles, and an empty hint gives no tooltip.
        if (cell && role == Qt::ToolTipRole && !cell->sHint.isEmpty())
            return cell->sHint;
        if (!cell || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // Both display and edit get GetText, so a number cell is formatted in either.
        return cell->GetText();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const CCell* cell = m_grid->GetCell(index.column(), index.row());
        if (!cell || cell->bReadOnly)
            return Qt::NoItemFlags; // neither selectable nor editable; the cursor skips it
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

    // Each wrapper spans a single row or column, matching the grid's one-at-a-time changes at the
    // end.
    void BeginInsertRow(int row) { beginInsertRows({}, row, row); }
    void EndInsertRow() { endInsertRows(); }
    void BeginRemoveRow(int row) { beginRemoveRows({}, row, row); }
    void EndRemoveRow() { endRemoveRows(); }
    void BeginInsertCol(int col) { beginInsertColumns({}, col, col); }
    void EndInsertCol() { endInsertColumns(); }
    void BeginRemoveCol(int col) { beginRemoveColumns({}, col, col); }
    void EndRemoveCol() { endRemoveColumns(); }

private:
    CMyStringGrid* m_grid;
};

namespace {
// Pixels between a cell's text and its borders.
constexpr int CellPadding = 4;

// Draws the cells, hands the editor its text, filters what is typed and commits on Enter only.
class CCellDelegate : public QStyledItemDelegate {
public:
    CCellDelegate(CMyStringGrid* grid, QObject* parent) : QStyledItemDelegate(parent), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        CCell* cell = m_grid->GetCell(index.column(), index.row());
        if (!cell)
            return;
        QTableView* view = m_grid->pStringGrid;
        // The focus colour applies only to an editable cell that is current in a focused view. A
        // read-only cell takes the palette's button colour over both row colours.
        const bool focused = !cell->bReadOnly && view->hasFocus() && view->currentIndex() == index;
        QColor background = index.row() % 2 == 0 ? m_grid->EvenRowColor : m_grid->OddRowColor;
        if (cell->bReadOnly)
            background = view->palette().color(QPalette::Button);
        else if (focused)
            background = m_grid->FocusColor;
        painter->save();
        painter->fillRect(option.rect, background);
        painter->setFont(view->font());
        painter->setPen(view->palette().color(focused ? QPalette::HighlightedText : QPalette::Text));
        // Padding is taken off both sides and the text is centred.
        painter->drawText(option.rect.adjusted(CellPadding, 0, -CellPadding, 0), Qt::AlignCenter,
                          cell->GetText());
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        // All of the cell for the text: the editor's own margins hid the first digit of a number
        // in a narrow column.
        editor->setContentsMargins(0, 0, 0, 0);
        editor->setTextMargins(0, 0, 0, 0);
        editor->setAlignment(Qt::AlignCenter);
        editor->setMaxLength(1023);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        CCell* cell = m_grid->GetCell(index.column(), index.row());
        // Remembers the edited cell so eventFilter can check bNumber. DeleteRow and DeleteCol
        // clear it when that cell goes.
        m_grid->pEditCell = cell;
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && cell)
            line->setText(cell->GetText());
    }

    // Text typed without Enter never reaches the cell.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QLineEdit*>(object);
        if (!editor || event->type() != QEvent::KeyPress)
            return QStyledItemDelegate::eventFilter(object, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (Commit(editor))
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            // Enter is consumed either way; when Commit refuses, the editor stays open with its
            // text.
            return true; // a text that is no number stays in the editor
        }
        CCell* cell = m_grid->pEditCell;
        const QString text = key->text();
        // Only printable characters are filtered: editing keys and shortcuts keep working, and
        // whatever they leave that is no number is refused on Enter.
        if (!cell || !cell->bNumber || text.size() != 1 || !text.front().isPrint())
            return QStyledItemDelegate::eventFilter(object, event);
        // The first character of the current locale's decimal point is used.
        const QChar point = QLocale().decimalPoint().front();
        // With no selection, the cursor position stands for an empty selection.
        const int selStart = editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition();
        const int selLength = editor->hasSelectedText() ? static_cast<int>(editor->selectedText().size()) : 0;
        if (!NumberCellAccepts(editor->text(), selStart, selLength, text.front(), point))
            return true;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Writes the editor's text into the current cell; false when a number cell gets no number.
    bool Commit(QLineEdit* editor) const {
        // Writes to the view's current cell, not to pEditCell. With no cell there, the editor just
        // closes.
        const QModelIndex index = m_grid->pStringGrid->currentIndex();
        CCell* cell = m_grid->GetCell(index.column(), index.row());
        if (!cell)
            return true;
        if (!cell->bNumber) {
            cell->SetText(editor->text());
            return true;
        }
        QString text = editor->text().trimmed();
        // The locale's decimal point becomes '.' before parsing, so "1,5" in a comma locale reads
        // as 1.5.
        text.replace(QLocale().decimalPoint(), QStringLiteral("."));
        const std::optional<double> value = ParseDouble(text.toStdString());
        if (!value)
            return false;
        // Stores the value; the text shown is rebuilt by GetText.
        cell->SetNumber(*value);
        return true;
    }

    CMyStringGrid* m_grid;
};

// Keeps the columns sharing the visible width equally, none narrower than its texts need.
class CEqualColumns : public QObject {
public:
    CEqualColumns(QTableView* view, const CMyStringGrid* grid) : QObject(view), m_view(view), m_grid(grid) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        // The filter sits on the viewport, so any resize of the visible area redistributes the
        // widths.
        if (event->type() == QEvent::Resize)
            Apply();
        return QObject::eventFilter(object, event);
    }
    void Apply() {
        const int cols = m_view->model() ? m_view->model()->columnCount() : 0;
        if (cols <= 0)
            return;
        // Example: a 400 px viewport over 3 columns gives 133 px each; if the widest text needs
        // 150, all become 150.
        const int width = std::max(m_view->viewport()->width() / cols, m_grid->MinColumnWidth());
        // Later columns also start at this width; never below 1.
        m_view->horizontalHeader()->setDefaultSectionSize(std::max(width, 1));
        for (int c = 0; c < cols; ++c)
            m_view->setColumnWidth(c, std::max(width, 1));
    }

private:
    QTableView* m_view;
    const CMyStringGrid* m_grid;
};

// The header row of column groups: one caption over every group, drawn across its columns.
class CGroupHeader : public QHeaderView {
public:
    CGroupHeader(const CMyStringGrid* grid, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), m_grid(grid) {
        setSectionsClickable(false);
        setHighlightSections(false);
        setSectionResizeMode(QHeaderView::Fixed);
    }
    QSize sizeHint() const override {
        QSize size = QHeaderView::sizeHint();
        // The height is the font height plus 8 px.
        size.setHeight(fontMetrics().height() + 8);
        return size;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        const int sections = count();
        // Marks sections drawn under a group, so the rest get blank captions.
        std::vector<bool> covered(static_cast<std::size_t>(std::max(sections, 0)), false);
        auto paintSpan = [&](int first, int n, const QString& text) {
            int width = 0;
            // A span is cut off at the last section, and its width is the sum of its sections.
            for (int c = first; c < first + n && c < sections; ++c) {
                width += sectionSize(c);
                covered[static_cast<std::size_t>(c)] = true;
            }
            QStyleOptionHeader option;
            initStyleOption(&option);
            // Placed at the first section's viewport position, so captions follow horizontal
            // scrolling.
            option.rect = QRect(sectionViewportPosition(first), 0, width, height());
            option.text = text;
            option.textAlignment = Qt::AlignCenter;
            option.position = QStyleOptionHeader::Middle;
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        };
        for (const TColumnGroup& group : m_grid->ColumnGroups())
            if (group.iFirst >= 0 && group.iFirst < sections)
                paintSpan(group.iFirst, std::max(group.iCount, 1), group.sText);
        for (int c = 0; c < sections; ++c)
            if (!covered[static_cast<std::size_t>(c)])
                paintSpan(c, 1, QString());
    }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const int column = logicalIndexAt(help->pos());
            // Shows the first group over the column that has a hint; otherwise any tooltip is
            // hidden. The event is consumed either way.
            for (const TColumnGroup& group : m_grid->ColumnGroups())
                if (column >= group.iFirst && column < group.iFirst + group.iCount &&
                    !group.sHint.isEmpty()) {
                    QToolTip::showText(help->globalPos(), group.sHint, this);
                    return true;
                }
            QToolTip::hideText();
            return true;
        }
        return QHeaderView::viewportEvent(event);
    }

private:
    const CMyStringGrid* m_grid;
};
} // namespace

// --- CCell ---

void CCell::SetText(const QString& text) {
    sText = text;
    // Setting text turns a number cell into a text cell.
    bNumber = false;
    // A cell without a grid changes silently.
    if (pGrid)
        pGrid->CellChanged(iCol, iRow);
}

void CCell::SetNumber(double value) {
    dValue = value;
    bNumber = true;
    if (pGrid)
        pGrid->CellChanged(iCol, iRow);
}

QString CCell::GetText() {
    // Numbers are reformatted on every call, overwriting sText, so a format or locale change shows
    // at the next read. With no format the shortest round-trip form in the current locale is used.
    if (bNumber)
        sText = sFormat.isEmpty() ? QLocale().toString(dValue, 'g', QLocale::FloatingPointShortest)
                                  : FormatLocaleNumber(dValue, sFormat);
    return sText;
}

// --- CMyStringGrid ---

CMyStringGrid::CMyStringGrid(QWidget* panel) {
    // No view is made; the grid still starts with one cell.
    if (!panel) {
        AddRow();
        AddCol();
        return;
    }
    pStringGrid = new QTableView(panel);
    m_view = pStringGrid;
    pStringGrid->setObjectName("StringGrid");
    if (!panel->layout()) {
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    panel->layout()->addWidget(pStringGrid);
    // Hidden until Show.
    pStringGrid->hide();
    pStringGrid->horizontalHeader()->hide();
    pStringGrid->verticalHeader()->hide();
    pStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    pStringGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    pStringGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    m_model = new CMyStringGridModel(this);
    // Parented to the view, so deleting the view deletes the model.
    m_model->setParent(pStringGrid);
    pStringGrid->setItemDelegate(new CCellDelegate(this, pStringGrid));
    pStringGrid->setModel(m_model);
    // Hidden until SetColumnGroups supplies groups.
    pStringGrid->setHorizontalHeader(new CGroupHeader(this, pStringGrid));
    pStringGrid->horizontalHeader()->hide();
    m_columns = new CEqualColumns(pStringGrid, this);
    // On the viewport, so resizing the visible area triggers Apply.
    pStringGrid->viewport()->installEventFilter(m_columns);
    // AddRow runs with m_cols 0 and makes an empty row; AddCol then gives it its single cell.
    AddRow();
    AddCol();
}

CMyStringGrid::~CMyStringGrid() {
    // Cleared before the view is deleted, so its teardown neither calls back nor finds a stale
    // edit cell.
    OnCellChange = nullptr;
    pEditCell = nullptr;
    delete m_view.data(); // the model and delegate go with it; the cells after it
    m_cells.clear();
}

void CMyStringGrid::Show() {
    if (pStringGrid)
        pStringGrid->show();
}

void CMyStringGrid::SetSize(int cols, int rows) {
    // Sizes below 1 become 1, so SetSize(3, 0) gives 3 columns and 1 row. Columns change first, so
    // new rows get the final column count.
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    while (m_cols < cols)
        AddCol();
    while (m_cols > cols)
        DeleteCol();
    while (RowCount() < rows)
        AddRow();
    while (RowCount() > rows)
        DeleteRow();
}

void CMyStringGrid::AddRow() {
    const int row = RowCount();
    if (Model())
        Model()->BeginInsertRow(row);
    std::vector<std::unique_ptr<CCell>> cells;
    // Each cell keeps its column and row for CellChanged.
    for (int c = 0; c < m_cols; ++c)
        cells.push_back(std::make_unique<CCell>(this, c, row));
    m_cells.push_back(std::move(cells));
    if (Model())
        Model()->EndInsertRow();
}

void CMyStringGrid::AddCol() {
    if (Model())
        Model()->BeginInsertCol(m_cols);
    for (int r = 0; r < RowCount(); ++r)
        m_cells[static_cast<std::size_t>(r)].push_back(std::make_unique<CCell>(this, m_cols, r));
    ++m_cols;
    if (Model())
        Model()->EndInsertCol();
    // Widths are spread again over the new column count.
    if (m_view && m_columns)
        static_cast<CEqualColumns*>(m_columns)->Apply();
}

void CMyStringGrid::DeleteRow() {
    // Never below one row; only the last row is removed.
    if (RowCount() <= 1)
        return;
    const int row = RowCount() - 1;
    if (Model())
        Model()->BeginRemoveRow(row);
    // If the edited cell goes with the row, pEditCell is cleared.
    for (const auto& cell : m_cells.back())
        if (cell.get() == pEditCell)
            pEditCell = nullptr;
    m_cells.pop_back();
    if (Model())
        Model()->EndRemoveRow();
}

void CMyStringGrid::DeleteCol() {
    if (m_cols <= 1)
        return;
    if (Model())
        Model()->BeginRemoveCol(m_cols - 1);
    for (auto& row : m_cells) {
        if (row.back().get() == pEditCell)
            pEditCell = nullptr;
        row.pop_back();
    }
    --m_cols;
    if (Model())
        Model()->EndRemoveCol();
    if (m_view && m_columns)
        static_cast<CEqualColumns*>(m_columns)->Apply();
}

CCell* CMyStringGrid::GetCell(int col, int row) const {
    // Out-of-range coordinates give null.
    if (col < 0 || row < 0 || col >= m_cols || row >= RowCount())
        return nullptr;
    return m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].get();
}

void CMyStringGrid::SetCellText(int col, int row, const QString& text) {
    if (CCell* cell = GetCell(col, row))
        cell->SetText(text);
}

void CMyStringGrid::SetColumnGroups(std::vector<TColumnGroup> groups) {
    m_groups = std::move(groups);
    if (!m_view)
        return;
    // The header shows only while there are groups.
    pStringGrid->horizontalHeader()->setVisible(!m_groups.empty());
    pStringGrid->horizontalHeader()->viewport()->update();
}

int CMyStringGrid::MinColumnWidth() const {
    if (!m_view)
        return 1;
    const QFontMetrics fm(pStringGrid->font());
    int widest = 0;
    for (const auto& row : m_cells)
        for (const auto& cell : row)
            widest = std::max(widest, fm.horizontalAdvance(cell->GetText()));
    // The widest text plus padding on both sides plus 2 px. Number cells are formatted again by
    // GetText here.
    return widest + 2 * CellPadding + 2;
}

void CMyStringGrid::FitColumns() {
    if (m_view && m_columns)
        static_cast<CEqualColumns*>(m_columns)->Apply();
}

void CMyStringGrid::CellChanged(int col, int row) {
    if (Model()) {
        // The model indexes by (row, column); the grid's own calls take (column, row).
        const QModelIndex index = Model()->index(row, col);
        emit Model()->dataChanged(index, index);
    }
    if (OnCellChange)
        OnCellChange(pStringGrid, col, row);
}

} // namespace qm
