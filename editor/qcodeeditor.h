#ifndef QCODEEDITOR_H
#define QCODEEDITOR_H

#include <QMenu>
#include <QPair>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVector>
#include <functional>

class QCompleter;
class QFramedTextAttribute;
class QLineNumberArea;
class QStyleSyntaxHighlighter;
class QSyntaxStyle;
class KTEditor;

// The source-text widget of an editor tab: gutter, colour scheme, highlighter,
// completion, indentation, brackets, find and replace.
class QCodeEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit QCodeEditor(QWidget* parent = nullptr);
    ~QCodeEditor() override;

    void setHighlighter(QStyleSyntaxHighlighter* highlighter);
    QStyleSyntaxHighlighter* highlighter() const;
    void setSyntaxStyle(QSyntaxStyle* style);
    QSyntaxStyle* syntaxStyle() const;
    void setCompleter(QCompleter* completer);
    QCompleter* completer() const;

    void setAutoIndentation(bool enabled);
    bool autoIndentation() const;
    void setAutoParentheses(bool enabled);
    bool autoParentheses() const;
    void setTabReplace(bool enabled);
    bool tabReplace() const;
    void setTabReplaceSize(int size);
    int tabReplaceSize() const;
    void setUserText(const QString& text);
    QString userText() const;

    void gotoLine(int line);
    void findText(const QString& text, int direction);
    void replaceText(const QString& find, const QString& with, int direction);

    QChar charAtCursor(int offset) const;
    QString wordAtCursor() const;
    int lineIndentWidth() const;
    int firstVisibleBlockIndex() const;

    // The line (from 1) at height y of the gutter, -1 when there is none.
    int lineAtGutterPoint(int x, int y) const;
    // Repaints the gutter so that it shows the debug-line bar of the tab.
    void paintLineMarker(int line);
    // The gutter is as wide as for this many lines while a text comes in
    // (0: the lines the document holds). Each change of the gutter's width
    // lays out every line again.
    void setLinesComing(int lines);

    QLineNumberArea* lineNumberArea() const { return m_lineNumberArea; }
    QFramedTextAttribute* framedAttribute() const { return m_framedAttribute; }
    // The editor tab holding this editor, null when the parent is not one.
    KTEditor* editorTab() const;

    // Runs a popup menu and gives the chosen entry (null: dismissed). Tests
    // replace it to answer without a modal loop.
    using MenuRunner = std::function<QAction*(QMenu* menu, const QPoint& globalPos)>;
    static void setMenuRunner(MenuRunner runner);

    static const QVector<QPair<QString, QString>>& bracketPairs();

public slots:
    void insertCompletion(QString s);
    void updateLineNumberAreaWidth(int);
    void updateLineNumberArea(QRect rect);
    void updateLineNumberAreaCurrent();
    void updateExtraSelection();
    void updateStyle();
    void onSelectionChanged();
    void showBrkPtMenu(QPoint pt);
    void followSymbolUnderCursor();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    friend class QLineNumberArea;

    bool completerKeyIntercept(QKeyEvent* e);
    void updateCompletionPopup(QKeyEvent* e);
    void updateLineNumberAreaGeometry();
    void addCurrentLineSelection(QList<QTextEdit::ExtraSelection>& list);
    void addParenthesesSelections(QList<QTextEdit::ExtraSelection>& list);
    void frameWordOccurrences(QTextCursor cursor);
    QTextCursor wordCursorAt(const QPoint& pos) const;
    void highlightFound(const QTextCursor& found);
    bool searchFrom(const QString& text, int direction);
    static QAction* runMenu(QMenu* menu, const QPoint& globalPos);

    QStyleSyntaxHighlighter* m_highlighter;
    QSyntaxStyle* m_syntaxStyle;
    QLineNumberArea* m_lineNumberArea;
    QCompleter* m_completer;
    QFramedTextAttribute* m_framedAttribute;
    QMenu followMenu;
    QAction* followAction;
    bool m_autoIndentation;
    bool m_autoParentheses;
    bool m_replaceTab;
    QString m_tabReplace;
    QString m_userText;
    int m_linesComing = 0;
};

#endif // QCODEEDITOR_H
