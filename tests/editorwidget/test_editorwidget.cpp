/*
 * Drives a QCodeEditor with synthetic keys and direct calls, then compares its text, cursor, extra
 * selections, gutter width and frames with expected values. Many cases write a text and its cursor
 * as one string: setTextWithCursor turns it into editor state before the key, and textWithCursor
 * turns the state back into a string afterwards. The slots ending in _data fill tables, and Qt
 * Test runs the slot of the same name once for each row. Editors are local to a test, so only
 * process-wide state such as the clipboard outlasts it.
 */
#include <QtTest>

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QMimeData>
#include <QStringListModel>
#include <QTextBlock>

#include "documentfill.h"
#include "qcodeeditor.h"
#include "qframedtextattribute.h"
#include "qlinenumberarea.h"
#include "qsyntaxstyle.h"

namespace {

// Text with "|" marking the cursor.
void setTextWithCursor(QCodeEditor& editor, QString text)
{
    // The text must hold a marker, since indexOf gives -1 without one and that is no cursor
    // position. Only the first "|" is taken out: "f(|)" becomes the text "f()" with the cursor at
    // 2.
    const int cursor = text.indexOf('|');
    text.remove(cursor, 1);
    editor.setPlainText(text);
    // textCursor() returns a copy, so moving it has no effect until setTextCursor hands it back.
    // This comes after setPlainText, which puts the cursor at the start again.
    QTextCursor c = editor.textCursor();
    c.setPosition(cursor);
    editor.setTextCursor(c);
}

// The inverse of setTextWithCursor. It works on a copy of the text, and position() is the moving
// end of the cursor, so a selection does not show in the result.
QString textWithCursor(const QCodeEditor& editor)
{
    QString text = editor.toPlainText();
    text.insert(editor.textCursor().position(), '|');
    return text;
}

} // namespace

class TestEditorWidget : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void returnAfterTabIndentsWithBlanks();
    void readOnlyEditorIsNotChangedByKeys();
    void completionPopup();
    void completionKeysBelongToVisiblePopup_data();
    void completionKeysBelongToVisiblePopup();
    void bracketMatch_data();
    void bracketMatch();
    void readOnlyHasNoCurrentLine();
    void findText();
    void replaceText();
    void pastePlainTextOnly();
    void gutterWidth_data();
    void gutterWidth();
    void gutterKeepsWidthWhileTextComesIn_data();
    void gutterKeepsWidthWhileTextComesIn();
    void lineAtGutterPoint();
    void framesLeaveDocumentUnchanged();
    void frameAttribute();
    void styleSetsPalette();
};

void TestEditorWidget::keys_data()
{
    // The values of each row must follow in the order and with the types of these columns, because
    // QFETCH looks them up by name and type. Keys and modifiers travel as int.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");

    const int none = Qt::NoModifier;
    // The cursor goes from column 1 to column 5: Tab adds four blanks whatever the column, and
    // does not fill up to the next multiple of four.
    QTest::newRow("tab inserts blanks") << "x|" << int(Qt::Key_Tab) << none << "x    |";
    QTest::newRow("ctrl tab to base") << "x|" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "x|";
    QTest::newRow("backtab two blanks") << "  x|" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "x|";
    // Backtab takes at most four blanks, so six leave two, while the two blanks of the row above
    // go altogether.
    QTest::newRow("backtab six blanks") << "      x|" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "  x|";
    QTest::newRow("backtab tab only") << "\tabcd|" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "abcd|";
    // A tab counts as indentation like blanks do: here the blank and the tab behind it go in one
    // step.
    QTest::newRow("backtab blank and tab") << " \tab|" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "ab|";
    QTest::newRow("backtab no indentation") << "ab|" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "ab|";
    // All four blanks go although the cursor stands between them, and it ends at the start of the
    // line.
    QTest::newRow("backtab cursor in indentation") << "  |  x" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "|x";
    QTest::newRow("return keeps indentation") << "    x|" << int(Qt::Key_Return) << none << "    x\n    |";
    // The keypad's Enter is the way to a new line without indentation, where Return copies the
    // four blanks.
    QTest::newRow("keypad enter no indentation") << "    x|" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "    x\n|";
    QTest::newRow("parenthesis pair") << "f|" << int('(') << none << "f(|)";
    QTest::newRow("brace pair") << "|" << int('{') << none << "{|}";
    QTest::newRow("bracket pair") << "a|" << int('[') << none << "a[|]";
    QTest::newRow("closing steps over") << "f(|)" << int(')') << none << "f()|";
    // Stepping over depends on the next character being the same closing one. Before "x" the
    // parenthesis is inserted as usual.
    QTest::newRow("closing elsewhere") << "f|x" << int(')') << none << "f)|x";
    QTest::newRow("quote pair") << "|" << int('"') << none << "\"|\"";
    // A quote is opening and closing character in one, so what stands behind the cursor decides: a
    // quote there is stepped over, otherwise a pair goes in.
    QTest::newRow("closing quote steps over") << "\"hi|\"" << int('"') << none << "\"hi\"|";
}

void TestEditorWidget::keys()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);

    QCodeEditor editor;
    setTextWithCursor(editor, before);
    // '(' is 40 and goes as a character, while Qt::Key_Tab is 0x01000001 and goes as a key code.
    // The range is tested first because QChar keeps only 16 bits, which could make a large key
    // code look printable.
    if (key < 128 && QChar(key).isPrint())
        QTest::keyClick(&editor, char(key), Qt::KeyboardModifiers(modifiers));
    else
        QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(textWithCursor(editor), after);
}

void TestEditorWidget::returnAfterTabIndentsWithBlanks()
{
    QCodeEditor editor;
    setTextWithCursor(editor, "\tx|");
    // Taken before Return, while the tab line is the only line there is.
    const int cells = editor.lineIndentWidth();
    // With a width of 0 the comparison below would also pass for a new line without any
    // indentation.
    QVERIFY(cells > 0);
    QTest::keyClick(&editor, Qt::Key_Return);
    // The old line keeps its tab and the new one gets blanks of the same width. The count comes
    // from the editor, so the test does not depend on how wide a tab is.
    QCOMPARE(textWithCursor(editor), "\tx\n" + QString(cells, ' ') + "|");
}

void TestEditorWidget::readOnlyEditorIsNotChangedByKeys()
{
    QCodeEditor editor;
    setTextWithCursor(editor, "  f|");
    editor.setReadOnly(true);
    QTest::keyClick(&editor, '(');
    QTest::keyClick(&editor, Qt::Key_Tab);
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(editor.toPlainText(), QString("  f"));
    // "f" is in the text, so it is the read-only state and not a failed search that keeps the text
    // as it was. The rule holds for calls as well as for keys.
    editor.replaceText("f", "g", 1);
    QCOMPARE(editor.toPlainText(), QString("  f"));
}

void TestEditorWidget::completionPopup()
{
    QCodeEditor editor;
    QStringListModel model({"alpha", "alpine", "beta"});
    // Declared after the model it points to, so it is destroyed before the model.
    QCompleter completer(&model);
    editor.setCompleter(&completer);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // One letter is too short a prefix to open the popup by itself; the second letter opens it.
    // "al" then fits "alpha" and "alpine" but not "beta".
    QTest::keyClick(&editor, 'a');
    QVERIFY(!completer.popup()->isVisible());
    QTest::keyClick(&editor, 'l');
    QVERIFY(completer.popup()->isVisible());
    QCOMPARE(completer.completionPrefix(), QString("al"));
    QCOMPARE(completer.completionCount(), 2);

    QTest::keyClick(&editor, '.');   // a word-end character hides it
    QVERIFY(!completer.popup()->isVisible());

    // Ctrl+Space asks for the popup whatever the prefix, and types nothing.
    editor.setPlainText("b");
    // setPlainText leaves the cursor at the start, where there is no word before it to complete.
    editor.moveCursor(QTextCursor::End);
    // The event carries a blank as its text, so an editor that passed it on as typing would end
    // with "b " and fail the comparison below.
    QKeyEvent ctrlSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, " ");
    QApplication::sendEvent(&editor, &ctrlSpace);
    QVERIFY(completer.popup()->isVisible());
    QCOMPARE(editor.toPlainText(), QString("b"));
    completer.popup()->hide();

    // Choosing a completion replaces the word under the cursor.
    editor.insertCompletion("beta");
    QCOMPARE(editor.toPlainText(), QString("beta"));
}

void TestEditorWidget::completionKeysBelongToVisiblePopup_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
    QTest::newRow("escape") << int(Qt::Key_Escape);
    QTest::newRow("tab") << int(Qt::Key_Tab);
    QTest::newRow("backtab") << int(Qt::Key_Backtab);
}

void TestEditorWidget::completionKeysBelongToVisiblePopup()
{
    QFETCH(int, key);
    QCodeEditor editor;
    QStringListModel model({"alpha", "alpine"});
    QCompleter completer(&model);
    editor.setCompleter(&completer);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The four blanks make a wrongly handled Backtab visible, as it would remove them. Typing 'p'
    // as a key afterwards is what opens the popup, with both words fitting "alp".
    setTextWithCursor(editor, "    al|");
    QTest::keyClick(&editor, 'p');
    QVERIFY(completer.popup()->isVisible());

    // Built by hand because the accepted flag is read after delivery. An ignored event with
    // unchanged text shows that the editor left the key to the popup; Return, for one, would
    // otherwise have split the line.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&editor, &press);
    QVERIFY(!press.isAccepted());
    QCOMPARE(editor.toPlainText(), QString("    alp"));
}

void TestEditorWidget::bracketMatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selections"); // besides the cursor line
    // Position of the partner bracket in the text without the marker, or -1 where no pair is
    // expected and the position checks are skipped.
    QTest::addColumn<int>("matchAt");

    QTest::newRow("brace at document start") << "|{a}" << 0 << -1;
    QTest::newRow("brace further on") << "x|{a}" << 2 << 3;
    // The cursor stands behind the last character, so the search runs backwards from the
    // parenthesis at 6, passes the inner pair at 3 and 5, and ends at 1.
    QTest::newRow("after closing parenthesis") << "x(a(b))|" << 2 << 1;
    // Nesting is counted: the inner bracket closes at 4, and the partner of the one at 1 is at 5.
    QTest::newRow("nested") << "x|[[a]]" << 2 << 5;
    QTest::newRow("unmatched") << "x|(a" << 0 << -1;
    QTest::newRow("quote never matches") << "x|\"a\"" << 0 << -1;
}

void TestEditorWidget::bracketMatch()
{
    QFETCH(QString, text);
    QFETCH(int, selections);
    QFETCH(int, matchAt);

    QCodeEditor editor;
    setTextWithCursor(editor, text);
    editor.updateExtraSelection();
    const QList<QTextEdit::ExtraSelection> list = editor.extraSelections();
    // The extra 1 is the highlight of the cursor line, which comes first in the list. With a pair
    // there are three entries, and index 1 is the partner.
    QCOMPARE(list.size(), 1 + selections);
    if (matchAt >= 0) {
        QCOMPARE(list.at(1).cursor.selectionStart(), matchAt);
        QCOMPARE(list.at(1).cursor.selectionEnd(), matchAt + 1);
        // No style was set on this editor, so the default style supplies the format.
        QCOMPARE(list.at(1).format, QSyntaxStyle::defaultStyle()->formatFor("Parentheses"));
    }
}

void TestEditorWidget::readOnlyHasNoCurrentLine()
{
    QCodeEditor editor;
    editor.setPlainText("abc");
    editor.updateExtraSelection();
    QCOMPARE(editor.extraSelections().size(), 1);
    editor.setReadOnly(true);
    editor.updateExtraSelection();
    QVERIFY(editor.extraSelections().isEmpty());
}

void TestEditorWidget::findText()
{
    QCodeEditor editor;
    editor.setPlainText("Foo foo Foo");
    // The second argument gives the direction: 1 searches forwards from the cursor and 0
    // backwards.
    editor.findText("Foo", 1);
    QCOMPARE(editor.textCursor().selectionStart(), 0);
    QCOMPARE(editor.extraSelections().size(), 1);
    editor.findText("Foo", 1);
    QCOMPARE(editor.textCursor().selectionStart(), 8);     // "foo" differs in case
    editor.findText("Foo", 1);
    QCOMPARE(editor.textCursor().selectionStart(), 8);     // no wrap-around
    // Going back from 8 the search passes "foo" at 4, again because of its case, and lands on 0.
    // The failed search below leaves that selection in place.
    editor.findText("Foo", 0);
    QCOMPARE(editor.textCursor().selectionStart(), 0);
    editor.findText("missing", 1);
    QCOMPARE(editor.textCursor().selectionStart(), 0);
}

void TestEditorWidget::replaceText()
{
    QCodeEditor editor;
    editor.setPlainText("int count = count + 1;");
    // A known text put there first shows whether replacing goes by way of cut and paste.
    QApplication::clipboard()->setText("kept");
    editor.replaceText("count", "total", 1);
    QCOMPARE(editor.toPlainText(), QString("int total = count + 1;"));
    QCOMPARE(editor.textCursor().selectedText(), QString("total"));
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));  // the user's clipboard is not touched

    // The first call left "total" selected, so this search goes on behind it and meets the second
    // "count". An empty replacement deletes the word and leaves the blanks on both sides.
    editor.replaceText("count", "", 1);
    QCOMPARE(editor.toPlainText(), QString("int total =  + 1;"));
    editor.replaceText("nothing", "x", 1);
    QCOMPARE(editor.toPlainText(), QString("int total =  + 1;"));
}

void TestEditorWidget::pastePlainTextOnly()
{
    QCodeEditor editor;
    // Not deleted here, since the clipboard takes ownership in setMimeData.
    auto* mime = new QMimeData;
    mime->setHtml("<b>bold</b>");
    mime->setText("bold");
    QApplication::clipboard()->setMimeData(mime);
    editor.paste();
    QCOMPARE(editor.toPlainText(), QString("bold"));
    QTextCursor c(editor.document());
    // charFormat() describes the character before the position, so 2 looks inside the pasted word.
    c.setPosition(2);
    QVERIFY(c.charFormat().fontWeight() != QFont::Bold);
}

void TestEditorWidget::gutterWidth_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("digits");
    // An empty document still has one block, which is numbered 1 and needs one digit.
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("nine") << 9 << 1;
    QTest::newRow("ten") << 10 << 2;
    QTest::newRow("ninety-nine") << 99 << 2;
    QTest::newRow("hundred") << 100 << 3;
}

void TestEditorWidget::gutterWidth()
{
    QFETCH(int, lines);
    QFETCH(int, digits);
    QCodeEditor editor;
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QString::number(i);
    // join puts no line feed at the end, so the block count equals `lines`, except that 0 gives
    // one block.
    editor.setPlainText(text.join('\n'));
    const int nine = editor.fontMetrics().horizontalAdvance('9');
    // The width grows with the digits of the line count: 99 lines take two widths of '9' plus 13
    // pixels, 100 lines take three.
    QCOMPARE(editor.lineNumberArea()->sizeHint(), QSize(digits * nine + 13, 0));
}

void TestEditorWidget::gutterKeepsWidthWhileTextComesIn_data()
{
    QTest::addColumn<int>("oldLines");
    QTest::addColumn<int>("newLines");
    QTest::newRow("into an empty document") << 0 << 30000;
    QTest::newRow("replacing a larger text") << 30000 << 20000;
    // The line number goes from four digits to five here, so a gutter that followed the text as it
    // grew would change its width on the way.
    QTest::newRow("replacing a shorter text") << 9000 << 30000;
}

// Each change of the gutter's width lays out every line again: a large text
// going in a slice at a time keeps the width it ends with.
void TestEditorWidget::gutterKeepsWidthWhileTextComesIn()
{
    QFETCH(int, oldLines);
    QFETCH(int, newLines);
    const auto linesOf = [](int count) {
        const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
        QString text;
        text.reserve(count * line.size());
        for (int i = 0; i < count; ++i)
            text += line;
        return text;
    };
    QCodeEditor editor;
    editor.resize(400, 300);
    editor.show();
    editor.setPlainText(linesOf(oldLines));
    bool done = false;
    // The callback writes to `done` by reference. `fill` is declared later and so is destroyed
    // first.
    DocumentFill fill(&editor, nullptr, [&done] { done = true; });
    QSet<int> widths;
    fill.start(linesOf(newLines));
    QElapsedTimer watchdog;
    watchdog.start();
    // The width is read before the first events are processed, so it has to be right as soon as
    // start() returns. The limit of 60 seconds keeps a fill that never ends from hanging the run;
    // QVERIFY(done) then reports it.
    while (!done && watchdog.elapsed() < 60000) {
        widths << editor.lineNumberArea()->sizeHint().width();
        QCoreApplication::processEvents();
    }
    QVERIFY(done);
    // One more than the lines, because the line feed at the end of the text opens a last, empty
    // block.
    QCOMPARE(editor.document()->blockCount(), newLines + 1);
    const int width = editor.lineNumberArea()->sizeHint().width();
    // A set keeps each distinct value once, so a single other width during the fill would make it
    // differ.
    QCOMPARE(widths, QSet<int>{width});
    QCOMPARE(width, 5 * editor.fontMetrics().horizontalAdvance('9') + 13);
}

void TestEditorWidget::lineAtGutterPoint()
{
    QCodeEditor editor;
    editor.resize(400, 300);
    editor.setPlainText("a\nb\nc\nd\ne");
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTextCursor c(editor.document()->findBlockByNumber(3));
    const int border = editor.cursorRect(c).top();
    QCOMPARE(editor.lineAtGutterPoint(0, border), 3);
    QCOMPARE(editor.lineAtGutterPoint(0, border + 1), 4);
    QCOMPARE(editor.lineAtGutterPoint(0, 5), 1);
    // Inside the window of 300 pixels but below the fifth and last line, so no line is there.
    QCOMPARE(editor.lineAtGutterPoint(0, 290), -1);
}

void TestEditorWidget::framesLeaveDocumentUnchanged()
{
    QCodeEditor editor;
    const QString text = "abc abc Abc xabc\nabc";
    editor.setPlainText(text);
    // Gives a clean starting point, so that a modified document further down can only come from
    // the frames.
    editor.document()->setModified(false);
    QTextCursor c = editor.textCursor();
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);      // selecting a word frames its occurrences

    QFramedTextAttribute* frames = editor.framedAttribute();
    // Matches are counted whatever their case and also inside longer words: "abc" stands at 0, 4,
    // 8 (as "Abc"), 13 (in "xabc") and 17.
    QCOMPARE(frames->frameCount(editor.document()), 5);
    QCOMPARE(editor.toPlainText(), text);
    QVERIFY(!editor.document()->isModified());
    QVERIFY(!editor.document()->isUndoAvailable());
    QCOMPARE(editor.textCursor().selectedText(), QString("abc"));

    c.clearSelection();
    editor.setTextCursor(c);      // the selection goes, so do the frames
    QCOMPARE(frames->frameCount(editor.document()), 0);
    QCOMPARE(editor.toPlainText(), text);
    QVERIFY(!editor.document()->isModified());

    // A one-character selection, or one that is not a whole word, frames nothing.
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    QCOMPARE(frames->frameCount(editor.document()), 0);
}

void TestEditorWidget::frameAttribute()
{
    QFramedTextAttribute attribute;
    QCOMPARE(QFramedTextAttribute::objectType(), 101);
    QTextDocument doc;
    doc.setPlainText("one two one");
    // No size of its own, so it takes no room in the layout of the text.
    QCOMPARE(attribute.intrinsicSize(&doc, 0, QTextCharFormat()), QSizeF(0, 0));
    QVERIFY(qobject_cast<QObject*>(&attribute));

    QTextCursor backwards(&doc);
    backwards.setPosition(7);
    // The anchor is at 7 and the position at 4, as when the user selects "two" from right to left.
    backwards.setPosition(4, QTextCursor::KeepAnchor);
    attribute.frameSelection(backwards);
    QTextCursor forwards(&doc);
    forwards.setPosition(8);
    forwards.setPosition(11, QTextCursor::KeepAnchor);
    attribute.frameSelection(forwards);
    const QList<QTextCursor> frames = attribute.frames(&doc);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).selectionStart(), 4);   // framed at its left end
    QCOMPARE(doc.toPlainText(), QString("one two one"));

    // Frames move with edits before them and grow with edits inside them.
    QTextCursor(&doc).insertText("xx");
    QCOMPARE(attribute.frames(&doc).at(0).selectedText(), QString("two"));
    QTextCursor inside(&doc);
    inside.setPosition(7);
    inside.insertText("-");
    QCOMPARE(attribute.frames(&doc).at(0).selectedText(), QString("t-wo"));
    QCOMPARE(attribute.frames(&doc).at(1).selectedText(), QString("one"));

    QTextDocument other;
    attribute.clearFrames(QTextCursor(&other));    // another document's frames stay
    QCOMPARE(attribute.frameCount(&doc), 2);
    // The cursor only names the document: it stands at the start with no selection, and yet both
    // frames go.
    attribute.clearFrames(QTextCursor(&doc));
    QCOMPARE(attribute.frameCount(&doc), 0);
}

void TestEditorWidget::styleSetsPalette()
{
    QCodeEditor editor;
    QSyntaxStyle style;
    // Three different colours, so that a palette role filled from the wrong entry would show.
    QVERIFY(style.load("<style-scheme><style name=\"Text\" foreground=\"#111111\" background=\"#222222\"/>"
                       "<style name=\"Selection\" background=\"#333333\"/></style-scheme>"));
    editor.setSyntaxStyle(&style);
    QCOMPARE(editor.palette().color(QPalette::Text), QColor("#111111"));
    QCOMPARE(editor.palette().color(QPalette::Base), QColor("#222222"));
    QCOMPARE(editor.palette().color(QPalette::Highlight), QColor("#333333"));
    // Compared by address: the gutter and the frames use the same style object as the editor and
    // not one of their own.
    QCOMPARE(editor.lineNumberArea()->syntaxStyle(), &style);
    QCOMPARE(editor.framedAttribute()->syntaxStyle(), &style);
}

// Supplies main() with a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestEditorWidget)
#include "test_editorwidget.moc"
