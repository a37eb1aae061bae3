/*
 * A plain text editor for code with a gutter for line numbers, bracket matching, frames around the
 * selected word, completion, and menus for breakpoints and symbols. A key press goes through
 * completerKeyIntercept, then the text changes, then updateCompletionPopup, which reads the word
 * as it stands after the change. Cursor moves rebuild the extra selections from nothing, so marks
 * set by a search last only until the next move. Symbols and breakpoints are reached through the
 * parent tab and its host, either of which may be null. Popup menus go through runMenu, where one
 * runner set for all editors can take the place of QMenu::exec.
 */
#include "qcodeeditor.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QToolTip>

#include "editorhost.h"
#include "kteditor.h"
#include "prompts.h"
#include "qframedtextattribute.h"
#include "qlinenumberarea.h"
#include "qstylesyntaxhighlighter.h"
#include "qsyntaxstyle.h"

namespace {

// Held in a function so that it is built at first use; one runner serves every editor.
QCodeEditor::MenuRunner& menuRunnerSlot()
{
    static QCodeEditor::MenuRunner runner;
    return runner;
}

// Typing one of these ends the word, on which updateCompletionPopup hides the list.
const QString& wordEndCharacters()
{
    static const QString chars = QStringLiteral("(~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-=)");
    return chars;
}

// Null when the editor does not sit directly in a tab or the tab has no host, so callers test the
// result before they use it.
EditorHost* hostOf(const QCodeEditor* editor)
{
    KTEditor* tab = editor->editorTab();
    return tab ? tab->host() : nullptr;
}

} // namespace

// The quote has the same text on both sides, so code that tells opening from closing by comparing
// text needs a case of its own for it, as keyPressEvent has.
const QVector<QPair<QString, QString>>& QCodeEditor::bracketPairs()
{
    static const QVector<QPair<QString, QString>> pairs = {
        {"(", ")"}, {"{", "}"}, {"[", "]"}, {"\"", "\""}};
    return pairs;
}

QCodeEditor::QCodeEditor(QWidget* parent)
    : QPlainTextEdit(parent),
      m_highlighter(nullptr),
      m_syntaxStyle(nullptr),
      m_lineNumberArea(new QLineNumberArea(this)),
      m_completer(nullptr),
      m_framedAttribute(new QFramedTextAttribute(this)),
      followAction(nullptr),
      m_autoIndentation(true),
      m_autoParentheses(true),
      m_replaceTab(true),
      m_tabReplace(4, QLatin1Char(' '))
{
    // The handler is registered with the layout of this document, which asks it to deal with the
    // framed objects in the text.
    document()->documentLayout()->registerHandler(QFramedTextAttribute::objectType(), m_framedAttribute);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFixedPitch(true);
    font.setPointSize(10);
    setFont(font);

    connect(document(), &QTextDocument::blockCountChanged, this, &QCodeEditor::updateLineNumberAreaWidth);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &QCodeEditor::updateLineNumberAreaCurrent);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &QCodeEditor::updateExtraSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &QCodeEditor::onSelectionChanged);

    // Without tracking, Qt reports moves only while a button is held, and mouseMoveEvent would
    // never get to show a symbol's tooltip.
    setMouseTracking(true);
    followAction = followMenu.addAction("Follow Symbol Under Cursor");
    // This reaches the gutter and the framed attribute, so both must exist by now; the initializer
    // list has made them.
    setSyntaxStyle(QSyntaxStyle::defaultStyle());

    // With this policy the gutter emits the request instead of handling it, and the point
    // showBrkPtMenu gets is in gutter coordinates.
    m_lineNumberArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lineNumberArea, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(showBrkPtMenu(QPoint)));
    updateLineNumberAreaWidth(0);
}

QCodeEditor::~QCodeEditor() = default;

KTEditor* QCodeEditor::editorTab() const
{
    return qobject_cast<KTEditor*>(parentWidget());
}

void QCodeEditor::setMenuRunner(MenuRunner runner)
{
    menuRunnerSlot() = std::move(runner);
}

// Returns the action chosen, or null when the menu was dismissed; callers compare it with their
// own actions.
QAction* QCodeEditor::runMenu(QMenu* menu, const QPoint& globalPos)
{
    if (menuRunnerSlot())
        return menuRunnerSlot()(menu, globalPos);
    return menu->exec(globalPos);
}

// ---- setters and getters ----

void QCodeEditor::setHighlighter(QStyleSyntaxHighlighter* highlighter)
{
    // The old highlighter is only taken off the document, not deleted here.
    if (m_highlighter)
        m_highlighter->setDocument(nullptr);
    m_highlighter = highlighter;
    if (m_highlighter) {
        // The style goes in first, so that the highlighter has it when the document is attached
        // and highlighting starts.
        m_highlighter->setSyntaxStyle(m_syntaxStyle);
        m_highlighter->setDocument(document());
    }
}

QStyleSyntaxHighlighter* QCodeEditor::highlighter() const
{
    return m_highlighter;
}

// Hands the style to each part that draws with it and then has updateStyle redraw. A null style is
// allowed on this side: the palette then stays as it is and the selections get a plain format.
void QCodeEditor::setSyntaxStyle(QSyntaxStyle* style)
{
    m_syntaxStyle = style;
    m_framedAttribute->setSyntaxStyle(style);
    m_lineNumberArea->setSyntaxStyle(style);
    if (m_highlighter)
        m_highlighter->setSyntaxStyle(style);
    updateStyle();
}

QSyntaxStyle* QCodeEditor::syntaxStyle() const
{
    return m_syntaxStyle;
}

void QCodeEditor::setCompleter(QCompleter* completer)
{
    // Only the connections to this editor are cut, so a completer that also serves other editors
    // keeps theirs.
    if (m_completer)
        disconnect(m_completer, nullptr, this, nullptr);
    m_completer = completer;
    if (!m_completer)
        return;
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    connect(m_completer, QOverload<const QString&>::of(&QCompleter::activated),
            this, &QCodeEditor::insertCompletion);
}

QCompleter* QCodeEditor::completer() const { return m_completer; }
void QCodeEditor::setAutoIndentation(bool enabled) { m_autoIndentation = enabled; }
bool QCodeEditor::autoIndentation() const { return m_autoIndentation; }
void QCodeEditor::setAutoParentheses(bool enabled) { m_autoParentheses = enabled; }
bool QCodeEditor::autoParentheses() const { return m_autoParentheses; }
void QCodeEditor::setTabReplace(bool enabled) { m_replaceTab = enabled; }
bool QCodeEditor::tabReplace() const { return m_replaceTab; }
// A negative size counts as 0, and then Tab inserts nothing and Backtab removes nothing.
void QCodeEditor::setTabReplaceSize(int size) { m_tabReplace = QString(qMax(0, size), QLatin1Char(' ')); }
int QCodeEditor::tabReplaceSize() const { return m_tabReplace.size(); }
void QCodeEditor::setUserText(const QString& text) { m_userText = text; }
QString QCodeEditor::userText() const { return m_userText; }

// ---- text operations ----

void QCodeEditor::gotoLine(int line)
{
    // Lines count from 1 here and from 0 in the document. A number outside the text finds no valid
    // block, and the cursor goes to the start of the text.
    const QTextBlock block = document()->findBlockByLineNumber(line - 1);
    QTextCursor cursor(document());
    cursor.setPosition(block.isValid() ? block.position() : 0);
    setTextCursor(cursor);
    ensureCursorVisible();
    viewport()->update();
    m_lineNumberArea->update();
}

void QCodeEditor::highlightFound(const QTextCursor& found)
{
    // Moving the cursor comes first: it can set off updateExtraSelection, which would replace the
    // selection set below.
    setTextCursor(found);
    QTextEdit::ExtraSelection selection;
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = found;
    setExtraSelections({selection});
    ensureCursorVisible();
}

bool QCodeEditor::searchFrom(const QString& text, int direction)
{
    // Direction 1 searches forward, any other value backward. The search starts at the cursor, or
    // past its selection, so repeated calls go from match to match; at the end of the text it
    // stops and does not wrap round.
    QTextDocument::FindFlags flags = QTextDocument::FindCaseSensitively;
    if (direction != 1)
        flags |= QTextDocument::FindBackward;
    const QTextCursor found = document()->find(text, textCursor(), flags);
    if (found.isNull() || !found.hasSelection())
        return false;
    highlightFound(found);
    return true;
}

void QCodeEditor::findText(const QString& text, int direction)
{
    if (text.isEmpty())
        return;
    searchFrom(text, direction);
}

void QCodeEditor::replaceText(const QString& find, const QString& with, int direction)
{
    if (find.isEmpty() || isReadOnly() || !searchFrom(find, direction))
        return;
    QTextCursor cursor = textCursor();
    QString replacement = cursor.selectedText();
    replacement.replace(find, with, Qt::CaseSensitive);
    // Taken before the insertion, which ends the selection. With "ab" found at 10 and replaced by
    // "xyz", start is 10 and 10 to 13 is selected afterwards. The next forward search begins at
    // 13, so a replacement that contains the searched text is not replaced again.
    const int start = cursor.selectionStart();
    cursor.insertText(replacement);  // in place of the match; the clipboard stays as it was
    setTextCursor(cursor);
    // Select what was inserted.
    QTextCursor inserted(document());
    inserted.setPosition(start);
    inserted.setPosition(start + replacement.size(), QTextCursor::KeepAnchor);
    highlightFound(inserted);
}

// ---- queries ----

QChar QCodeEditor::charAtCursor(int offset) const
{
    // Offset 0 is the character right of the cursor and -1 the one left of it. Beyond either end
    // of the line the result is a null QChar, which equals no bracket, so callers need no range
    // check.
    const QTextCursor cursor = textCursor();
    const QString text = cursor.block().text();
    const int index = cursor.positionInBlock() + offset;
    if (index < 0 || index >= text.size())
        return QChar();
    return text.at(index);
}

QString QCodeEditor::wordAtCursor() const
{
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    return cursor.selectedText();
}

// The width of the line's leading blanks in character cells. Each tab counts as a full tab stop
// wherever it stands: with characters 8 pixels wide and stops 80 apart, a tab and two blanks give
// 12. The lower limit of 1 keeps a font that reports no width from dividing by zero.
int QCodeEditor::lineIndentWidth() const
{
    const QString text = textCursor().block().text();
    const int average = qMax(1, fontMetrics().averageCharWidth());
    const int tabCells = int(tabStopDistance()) / average;
    int width = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char(' '))
            width += 1;
        else if (ch == QLatin1Char('\t'))
            width += tabCells;
        else
            break;
    }
    return width;
}

int QCodeEditor::firstVisibleBlockIndex() const
{
    const QTextBlock block = firstVisibleBlock();
    return block.isValid() ? block.blockNumber() : 0;
}

// ---- slots ----

void QCodeEditor::insertCompletion(QString s)
{
    // A read-only text takes no word either.
    if (!m_completer || m_completer->widget() != this || isReadOnly())
        return;
    // A completer shared by several editors signals all of them, hence the widget test above. The
    // whole word under the cursor is replaced, including any part to the right of it.
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    cursor.insertText(s);
    setTextCursor(cursor);
}

// The argument is only there to fit blockCountChanged; the width comes from the gutter's size
// hint.
void QCodeEditor::updateLineNumberAreaWidth(int)
{
    setViewportMargins(m_lineNumberArea->sizeHint().width(), 0, 0, 0);
}

void QCodeEditor::setLinesComing(int lines)
{
    // The margin is set again at once instead of waiting for the block count to change.
    m_linesComing = lines;
    updateLineNumberAreaWidth(0);
}

void QCodeEditor::updateLineNumberArea(QRect rect)
{
    // Text and gutter share their vertical positions, so the strip repainted here lies beside the
    // area of text given. Only when that area covers the whole viewport is the margin worked out
    // again too.
    m_lineNumberArea->update(0, rect.y(), m_lineNumberArea->sizeHint().width(), rect.height());
    updateLineNumberAreaGeometry();
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void QCodeEditor::updateLineNumberAreaCurrent()
{
    updateLineNumberArea(QRect(QPoint(0, 0), m_lineNumberArea->size()));
}

void QCodeEditor::updateLineNumberAreaGeometry()
{
    // The width is the same size hint that sets the viewport's margin, so the gutter just fills
    // the space left free for it.
    const QRect cr = contentsRect();
    m_lineNumberArea->setGeometry(QRect(cr.left(), cr.top(), m_lineNumberArea->sizeHint().width(), cr.height()));
}

void QCodeEditor::updateExtraSelection()
{
    // The list starts empty and replaces whatever was set before, including the line marked by
    // highlightFound and the word marked by followSymbolUnderCursor.
    QList<QTextEdit::ExtraSelection> list;
    addCurrentLineSelection(list);
    addParenthesesSelections(list);
    setExtraSelections(list);
}

void QCodeEditor::addCurrentLineSelection(QList<QTextEdit::ExtraSelection>& list)
{
    if (isReadOnly())
        return;
    QTextEdit::ExtraSelection selection;
    selection.format = m_syntaxStyle ? m_syntaxStyle->formatFor("CurrentLine") : QTextCharFormat();
    // Without a foreground of its own the selection leaves the colours of the highlighted text
    // alone.
    selection.format.setForeground(QBrush());
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = textCursor();
    // A full-width selection marks the line its cursor is in, so the selected text itself is not
    // wanted here.
    selection.cursor.clearSelection();
    list.append(selection);
}

// Marks the bracket at the cursor and its partner. An opening bracket right of the cursor is
// followed forward and a closing one left of it backward. Nothing is added when no partner is
// found.
void QCodeEditor::addParenthesesSelections(QList<QTextEdit::ExtraSelection>& list)
{
    const QChar current = charAtCursor(0);
    const QChar previous = charAtCursor(-1);
    const int cursorPos = textCursor().position();
    int pos = cursorPos;
    int direction = 0;
    QChar active;
    QChar counterpart;
    for (const auto& pair : bracketPairs()) {
        if (pair.first == QString(current)) {
            direction = 1;
            active = current;
            counterpart = pair.second.at(0);
            break;
        }
        if (pair.second == QString(previous)) {
            direction = -1;
            active = previous;
            counterpart = pair.first.at(0);
            // The closing bracket starts one position before the cursor, and the walk has to set
            // out from the bracket itself.
            pos = pos - 1;
            break;
        }
    }
    if (direction == 0)
        return;

    // Depth counts the brackets still open, the one at the cursor included. In "f(a(b))" with the
    // cursor at 1, the bracket at 3 raises it to 2, the one at 5 lowers it to 1 and the one at 6
    // to 0, so 6 is the partner.
    int depth = 1;
    if (pos > 0) {
        const int last = document()->characterCount() - 1;
        while (pos < last) {
            pos += direction;
            const QChar ch = document()->characterAt(pos);
            if (ch == active)
                ++depth;
            else if (ch == counterpart)
                --depth;
            // Going backward, the start of the document ends the walk; going forward, the loop's
            // own condition does.
            if (depth == 0 || pos <= 0)
                break;
        }
    }
    if (depth != 0)
        return;

    const QTextCharFormat format = m_syntaxStyle ? m_syntaxStyle->formatFor("Parentheses") : QTextCharFormat();
    QTextEdit::ExtraSelection match;
    match.format = format;
    match.cursor = QTextCursor(document());
    match.cursor.setPosition(pos);
    match.cursor.setPosition(pos + 1, QTextCursor::KeepAnchor);
    list.append(match);
    QTextEdit::ExtraSelection own;
    own.format = format;
    own.cursor = QTextCursor(document());
    // From a cursor at 7, the closing bracket covers 6 to 7; from a cursor at 1, the opening one
    // covers 1 to 2.
    own.cursor.setPosition(direction > 0 ? cursorPos : cursorPos - 1);
    own.cursor.setPosition(direction > 0 ? cursorPos + 1 : cursorPos, QTextCursor::KeepAnchor);
    list.append(own);
}

void QCodeEditor::updateStyle()
{
    if (m_highlighter)
        m_highlighter->rehighlight();
    if (m_syntaxStyle) {
        QPalette pal = palette();
        const QTextCharFormat text = m_syntaxStyle->formatFor("Text");
        // Set for all colour groups, so that the text looks the same when the window is inactive
        // or the editor disabled.
        pal.setBrush(QPalette::All, QPalette::Text, QBrush(text.foreground().color()));
        pal.setBrush(QPalette::All, QPalette::Base, QBrush(text.background().color()));
        pal.setBrush(QPalette::All, QPalette::Highlight,
                     QBrush(m_syntaxStyle->formatFor("Selection").background().color()));
        setPalette(pal);
    }
    // The extra selections hold copies of the old style's formats and have to be made anew.
    updateExtraSelection();
}

void QCodeEditor::onSelectionChanged()
{
    const QString selected = textCursor().selectedText();
    QTextCursor cursor = textCursor();
    if (cursor.isNull())
        return;
    // Remembered before the frames are cleared: when the last ones go, the viewport needs a
    // repaint just as when new ones come.
    const bool hadFrames = m_framedAttribute->frameCount(document()) > 0;
    // After a word is selected from left to right the cursor stands behind its last letter. One
    // step left brings it inside: for "foo" at 0 to 3 it moves to 2, and the word found there is
    // "foo" again.
    cursor.movePosition(QTextCursor::Left);
    cursor.select(QTextCursor::WordUnderCursor);
    m_framedAttribute->clearFrames(cursor);
    // Frames appear only when the selection is exactly one whole word of at least two characters.
    if (selected.size() > 1 && cursor.selectedText() == selected)
        frameWordOccurrences(cursor);
    if (hadFrames || m_framedAttribute->frameCount(document()) > 0)
        viewport()->update();
}

// Frames every occurrence of the cursor's selected text, searched from the
// document's start without regard to case, as the document's find does (a
// no-break space counts as a blank), block by block.
void QCodeEditor::frameWordOccurrences(QTextCursor cursor)
{
    if (cursor.isNull())
        return;
    const QString word = cursor.selectedText();
    if (word.isEmpty())
        return;
    QTextDocument* doc = document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        // One character takes the place of one, so the indexes found below are still valid in the
        // block. The search goes on behind each match, so matches never overlap: "aa" in "aaa" is
        // framed once.
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        for (int i = text.indexOf(word, 0, Qt::CaseInsensitive); i >= 0;
             i = text.indexOf(word, i + word.size(), Qt::CaseInsensitive))
            m_framedAttribute->frameRange(doc, block.position() + i, word.size(), text.mid(i, word.size()));
    }
}

// ---- events ----

bool QCodeEditor::completerKeyIntercept(QKeyEvent* e)
{
    // True means that keyPressEvent must leave the text alone. While the list is open, the keys
    // that accept or close it are ignored here, so that the completer can act on them.
    if (!m_completer)
        return false;
    if (m_completer->popup()->isVisible()) {
        switch (e->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            e->ignore();
            return true;
        default:
            break;
        }
    }
    // Ctrl+Space asks for the list and must not put a blank into the text.
    return (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_Space;
}

void QCodeEditor::keyPressEvent(QKeyEvent* e)
{
    if (!completerKeyIntercept(e)) {
        const bool editable = !isReadOnly();
        // Only a plain Tab in an editable text is replaced; otherwise the base class gets the key.
        if (editable && m_replaceTab && e->key() == Qt::Key_Tab && e->modifiers() == Qt::NoModifier) {
            insertPlainText(m_tabReplace);
            return;
        }

        // Measured before the base class handles the key: after Return the cursor is on the new
        // line, whose indent is not the one to copy.
        const int indent = lineIndentWidth();

        if (editable && m_replaceTab && e->key() == Qt::Key_Backtab) {
            // Remove up to one tab width of the line's leading blanks and tabs,
            // never anything after them.
            QTextCursor cursor = textCursor();
            const QString text = cursor.block().text();
            const int average = qMax(1, fontMetrics().averageCharWidth());
            const int tabCells = qMax(1, int(tabStopDistance()) / average);
            int cells = 0;
            int chars = 0;
            // With a tab size of 4 and six leading blanks, cells reaches 4 after four characters
            // and two blanks remain. A tab adds its full cells at once and so may end the loop by
            // itself.
            while (chars < text.size() && cells < m_tabReplace.size()) {
                const QChar ch = text.at(chars);
                if (ch == QLatin1Char(' '))
                    cells += 1;
                else if (ch == QLatin1Char('\t'))
                    cells += tabCells;
                else
                    break;
                ++chars;
            }
            if (chars > 0) {
                cursor.movePosition(QTextCursor::StartOfBlock);
                cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, chars);
                cursor.removeSelectedText();
            }
            return;
        }

        QPlainTextEdit::keyPressEvent(e);

        // The indent comes back as blanks, one per cell, also where the line above used tabs.
        if (editable && m_autoIndentation && e->key() == Qt::Key_Return)
            insertPlainText(QString(indent, QLatin1Char(' ')));

        if (editable && m_autoParentheses && !e->text().isEmpty()) {
            // The base class has already inserted the typed character. After "(" the partner is
            // added and the cursor moves back between the two.
            const QString typed = e->text();
            for (const auto& pair : bracketPairs()) {
                // A quote that closes the pair steps over the one put there.
                const bool stepsOver = pair.first == pair.second && QString(charAtCursor(0)) == pair.second;
                if (typed == pair.first && !stepsOver) {
                    insertPlainText(pair.second);
                    moveCursor(QTextCursor::Left);
                    break;
                }
                if (typed == pair.second) {
                    // Typing ")" in front of an existing ")" leaves two of them with the cursor
                    // between. The typed one is deleted and the cursor moves past the other, so
                    // the text is as before.
                    if (QString(charAtCursor(0)) == pair.second) {
                        QTextCursor cursor = textCursor();
                        cursor.deletePreviousChar();
                        moveCursor(QTextCursor::Right);
                    }
                    break;
                }
            }
        }
    }
    updateCompletionPopup(e);
}

void QCodeEditor::updateCompletionPopup(QKeyEvent* e)
{
    if (!m_completer)
        return;
    // Pressing Ctrl or Shift alone, or Delete, leaves the list as it is, open or closed.
    const bool ctrlOrShift = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if ((ctrlOrShift && e->text().isEmpty()) || e->key() == Qt::Key_Delete)
        return;
    const bool shortcut = (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_Space;
    // Read after the text has changed, so the character just typed is part of the prefix.
    const QString prefix = wordAtCursor();
    // Keys without text, such as the arrows, close the list, as does a prefix under two
    // characters. Ctrl+Space passes over these tests and can open it for a shorter one.
    if (!shortcut && (e->text().isEmpty() || prefix.size() < 2
                      || wordEndCharacters().contains(e->text().right(1)))) {
        m_completer->popup()->hide();
        return;
    }
    // Filtering again only for a new prefix keeps the row the user has chosen; a new prefix puts
    // the choice back on the first row.
    if (prefix != m_completer->completionPrefix()) {
        m_completer->setCompletionPrefix(prefix);
        m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    }
    QRect rect = cursorRect();
    // Room for the widest entry and the scroll bar, so that the bar does not cover the words.
    rect.setWidth(m_completer->popup()->sizeHintForColumn(0)
                  + m_completer->popup()->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
}

void QCodeEditor::focusInEvent(QFocusEvent* e)
{
    // A completer has one widget at a time, so the editor that gains the focus claims a shared one
    // back.
    if (m_completer)
        m_completer->setWidget(this);
    QPlainTextEdit::focusInEvent(e);
}

void QCodeEditor::insertFromMimeData(const QMimeData* source)
{
    // Paste reaches here also when the text is read-only.
    if (isReadOnly())
        return;
    // Only the plain text is taken, so formats from another program do not come in.
    insertPlainText(source->text());
}

void QCodeEditor::paintEvent(QPaintEvent* e)
{
    updateLineNumberArea(e->rect());
    QPlainTextEdit::paintEvent(e);
    // Frames are painted after the base class, over the finished text. The loop finds the last
    // block that begins within the viewport, so that only blocks on view are passed on.
    if (m_framedAttribute->frameCount(document()) > 0) {
        QTextBlock block = firstVisibleBlock();
        const int first = block.blockNumber();
        int last = first;
        qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
        while (block.isValid() && top <= viewport()->height()) {
            last = block.blockNumber();
            top += blockBoundingRect(block).height();
            block = block.next();
        }
        QPainter painter(viewport());
        m_framedAttribute->paintFrames(&painter, this, first, last);
    }
}

void QCodeEditor::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    // The gutter is in no layout and does not follow a resize by itself.
    updateLineNumberAreaGeometry();
}

// ---- gutter, breakpoint menu and symbol following ----

int QCodeEditor::lineAtGutterPoint(int, int y) const
{
    // Walks down the visible blocks until one spans y. With blocks 16 high and the first at 4, y
    // 20 still belongs to the first line and y 21 to the second. A point above the first or below
    // the last gives -1.
    QTextBlock block = firstVisibleBlock();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    while (block.isValid() && block.isVisible()) {
        if (top <= y && y <= bottom)
            return block.blockNumber() + 1;
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
    }
    return -1;
}

void QCodeEditor::paintLineMarker(int line)
{
    if (line < 0)
        return;
    // The gutter draws the bar of the tab's current debug line when it paints.
    m_lineNumberArea->update();
}

void QCodeEditor::showBrkPtMenu(QPoint pt)
{
    // The event gives a gutter point, but the menu needs a screen position.
    const QPoint globalPos = m_lineNumberArea->mapToGlobal(pt);
    const int line = lineAtGutterPoint(pt.x(), pt.y());
    KTEditor* tab = editorTab();
    // The markers the tab shows: a file read beside the window is not waited
    // for (its lines move with their code when its text comes in).
    QVector<int> enabled;
    QVector<int> disabled;
    if (tab)
        tab->markersNow(&enabled, &disabled);
    const bool enabledHere = enabled.contains(line);
    const bool disabledHere = disabled.contains(line);

    QMenu menu;
    QAction* setAction = menu.addAction("set breakpoint");
    QAction* disableAction = menu.addAction("disable breakpoint");
    QAction* enableAction = menu.addAction("enable breakpoint");
    QAction* deleteAction = menu.addAction("delete breakpoint");
    QAction* assemblyAction = menu.addAction("go to assembly code");
    assemblyAction->setEnabled(tab && tab->debuggableNow());
    // The breakpoint registers are not written inside an exchange with the MCU.
    const bool free = !(tab && tab->host() && tab->host()->mcuBusyNow());
    // A line without a marker offers only set, an enabled one disable and delete, a disabled one
    // enable and delete. While the MCU is busy none of the four can be chosen.
    setAction->setEnabled(free && !enabledHere && !disabledHere);
    disableAction->setEnabled(free && enabledHere);
    enableAction->setEnabled(free && !enabledHere && disabledHere);
    deleteAction->setEnabled(free && (enabledHere || disabledHere));

    QAction* chosen = runMenu(&menu, globalPos);
    // A dismissed menu, a click below the last line or no tab: nothing to do.
    if (!chosen || line < 0 || !tab)
        return;
    EditorHost* host = tab->host();
    if (!host)
        return;
    const QString file = tab->getFileName();
    // Handled before the checks of the MCU, which apply to the breakpoint actions alone.
    if (chosen == assemblyAction) {
        host->showAssemblyLine(file, line);
        return;
    }
    // Asked again, since the state may have changed while the menu was open.
    if (host->mcuBusy(chosen->text()))
        return;
    if (host->mcuState() != 3) {
        Prompts::information(this, "MCU not ready", "Please switch MCU to User debug program");
        return;
    }
    if (chosen == setAction)
        host->addBreakpoint(file, line);
    else if (chosen == disableAction)
        host->disableBreakpointAt(file, line);
    else if (chosen == enableAction)
        host->enableBreakpointAt(file, line);
    else if (chosen == deleteAction)
        host->deleteBreakpointAt(file, line);
}

void QCodeEditor::followSymbolUnderCursor()
{
    // Put back at the end; as nothing returns early, each path through the function gets there.
    setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu menu;
    QAction* follow = menu.addAction("Follow Symbol Under Cursor");
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    QList<QTextEdit::ExtraSelection> selections = extraSelections();
    QTextEdit::ExtraSelection word;
    word.format.setBackground(QBrush(Qt::green));
    word.cursor = cursor;
    selections.append(word);
    setExtraSelections(selections);
    // The count includes the word just added. With the current line marked it is 2 and the menu
    // may open; a matched pair of brackets adds two more, and at 4 it does not.
    if (selections.size() <= 2) {
        const QString name = cursor.selectedText();
        EditorHost* host = hostOf(this);
        if (!name.isEmpty() && host && host->symbolEditor(name)) {
            const QPoint at = mapToGlobal(cursorRect(cursor).bottomRight());
            if (runMenu(&menu, at) == follow)
                host->gotoSymbol(name);
        }
    }
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

QTextCursor QCodeEditor::wordCursorAt(const QPoint& pos) const
{
    // A separate cursor, so looking up the word under the mouse moves neither the editor's cursor
    // nor its selection.
    QTextCursor cursor = cursorForPosition(pos);
    cursor.select(QTextCursor::WordUnderCursor);
    return cursor;
}

void QCodeEditor::mouseMoveEvent(QMouseEvent* e)
{
    // With a button held the move is a drag, which the base class turns into a selection.
    if (e->buttons() != Qt::NoButton) {
        QPlainTextEdit::mouseMoveEvent(e);
        return;
    }
    const QString name = wordCursorAt(e->pos()).selectedText();
    EditorHost* host = hostOf(this);
    KTEditor* defining = (!name.isEmpty() && host) ? host->symbolEditor(name) : nullptr;
    if (!defining)
        return;
    QToolTip::showText(e->globalPos(), defining->getFileName() + "::" + name);
    QPlainTextEdit::mouseMoveEvent(e);
}

void QCodeEditor::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const QTextCursor cursor = wordCursorAt(e->pos());
        const QString name = cursor.selectedText();
        EditorHost* host = hostOf(this);
        // The menu comes before the base class sees the click. When it is dismissed, or the word
        // has no known definition, the usual selection of the word follows.
        if (!name.isEmpty() && host && host->symbolEditor(name)) {
            setContextMenuPolicy(Qt::CustomContextMenu);
            const QPoint at = mapToGlobal(cursorRect(cursor).bottomRight());
            const bool follow = runMenu(&followMenu, at) == followAction;
            if (follow)
                host->gotoSymbol(name);
            setContextMenuPolicy(Qt::DefaultContextMenu);
            // The cursor stands on the definition now: the click's own word
            // selection would put it back where the mouse was.
            if (follow) {
                e->accept();
                return;
            }
        }
    }
    QPlainTextEdit::mouseDoubleClickEvent(e);
}
