/*
 * Drives a real Tarvik main window through its printers, slots and key events, and compares what
 * its panes, command line, register tables and file tree hold afterwards. A test that needs the
 * window builds a Window of its own on the stack, so pane text from one data row does not reach
 * the next. Coloured text is compared as Runs: documentRuns() reads them from a pane, named()
 * brings the expected colour words into the same form, and the toString() specialization prints
 * them when they differ. The panes may take text later than it is printed, so tests flush a pane
 * or wait with QTRY_ macros where a check depends on the text being in.
 */
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QSocketNotifier>

#include <memory>
#include <unistd.h>

#include "panewriter.h"
#include "console.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "shellfixture.h"

namespace {

using Runs = QVector<PaneRun>;

// Both sides of a colour comparison have to be in the "#rrggbb" form that QColor::name() gives:
// "red" becomes "#ff0000". A word QColor does not know comes out as "#000000", the same as
// "black".
QString colourName(const QString& name)
{
    return QColor(name).name();
}

// The document's text as runs of one colour each; a line end joins the run before it.
Runs documentRuns(QTextDocument* doc)
{
    Runs runs;
    // Line ends that come before any text have no run to join, so they wait here for the first
    // fragment. Blocks "" and "gdb>" give one run "\ngdb>" in the colour of "gdb>".
    QString leadingBreaks;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Fragments do not contain the break between blocks, so it is added on entering each block
        // but the first. An empty last block therefore still gives the text its closing "\n".
        if (b != doc->begin()) {
            if (runs.isEmpty())
                leadingBreaks += "\n";
            else
                runs.last().text += "\n";
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            // Text with no foreground set reads as black, the colour of a default brush.
            const QString colour = it.fragment().charFormat().foreground().color().name();
            const QString text = leadingBreaks + it.fragment().text();
            leadingBreaks.clear();
            // Fragments end at every block and at any change of format, so neighbours of the same
            // colour are merged; only a change of colour starts a new run.
            if (!runs.isEmpty() && runs.last().colour == colour)
                runs.last().text += text;
            else
                runs.append({text, colour});
        }
    }
    // A document with no text at all has no colour to report, so its line breaks are dropped and
    // the list is empty.
    return runs;
}

Runs paneRuns(QTextBrowser* pane)
{
    return documentRuns(pane->document());
}

Runs paneRuns(KTLogPane* pane)
{
    // The log pane takes its text in batches. What is still waiting must go into the document
    // first, or the runs would lack the newest lines.
    pane->flush();
    return documentRuns(pane->document());
}

// Blocks of the document that have been laid out.
int laidOutBlocks(QTextDocument* doc)
{
    // Asking a block for its layout does not lay it out, so only a layout that already has lines
    // is counted.
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.layout() && b.layout()->lineCount() > 0)
            ++n;
    return n;
}

// Shows the window with the information pane open at the tab.
bool showWithTab(Tarvik& w, QWidget* tab)
{
    // The pane and its tab are chosen before the window is shown, so that the tab's pane is the
    // one on view from the first exposure. The result is false if the window is not exposed in
    // time, which callers check with QVERIFY.
    w.ui->infoWidget->show();
    w.ui->tabWidget->setCurrentWidget(tab);
    w.resize(800, 600);
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

// The document's revision when the pane's view was last painted.
class PaintWatch : public QObject
{
public:
    // A scroll area paints on its viewport, so the filter has to sit there; on the pane itself it
    // would miss the text being painted. The pane is not owned.
    explicit PaintWatch(QPlainTextEdit* pane) : pane(pane) { pane->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The filter runs just before the view handles the event, so this is the revision that the
        // paint is about to show.
        if (e->type() == QEvent::Paint)
            revision = pane->document()->revision();
        // Returning false lets the event go on to the view, which still has to paint.
        return false;
    }
    QPlainTextEdit* pane;
    // No document has revision -1, so a comparison cannot succeed before the first paint.
    int revision = -1;
};

// Works on its own copy, so test data written with plain colour words can be passed in directly
// and stays as it is.
Runs named(Runs runs)
{
    for (PaneRun& r : runs)
        r.colour = colourName(r.colour);
    return runs;
}

// One line per item, indented by depth.
QStringList treeDump(QTreeWidget* tree)
{
    QStringList out;
    // The lambda calls itself, which needs a named std::function captured by reference. A parent
    // comes before its children, in the order the tree holds them: "src/" and then "  a.c".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out << QString(depth * 2, ' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

} // namespace

// Lets a whole run list be a column of test data and be read back with QFETCH.
Q_DECLARE_METATYPE(Runs)

namespace QTest {
// QCOMPARE calls this for the message when two run lists differ. Line ends are written as \n, so a
// run reads like [ERR: bad\n|#ff0000]. QTest frees the result with delete[], hence qstrdup().
template <> char* toString(const Runs& runs)
{
    QStringList parts;
    for (const PaneRun& r : runs)
        parts << QString("[%1|%2]").arg(QString(r.text).replace("\n", "\\n").replace("\r", "\\r"), r.colour);
    return qstrdup(parts.join(" ").toUtf8().constData());
}
} // namespace QTest

// QTest calls each private slot as a test, and takes the rows for a slot from the one of the same
// name with _data at its end. Q_OBJECT makes the slots known, so the moc output has to be included
// at the end.
class TestShellWindow : public QObject
{
    Q_OBJECT

private slots:
    // --- output printers

    void outputPrinters()
    {
        // Window holds the working directory before the main window, so the folder is changed
        // before Tarvik is constructed and changed back only after it is destroyed.
        Window win;
        Tarvik& w = win.w;
        QTextBrowser* pane = w.ui->textBrowser;
        // Each error takes a line of its own, also after an open line.
        w.printError("one");
        w.printError("two");
        QCOMPARE(pane->toPlainText(), QString("ERR: one\nERR: two\n"));
        // The character count includes the document's closing block separator: the two lines are
        // 18 characters, the count is 19 and the end position 18. The cursor has to be left at the
        // end.
        QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);
        QCOMPARE(paneRuns(pane), named({{"ERR: one\nERR: two\n", "red"}}));
        pane->clear();
        w.printOutput("gdb>");
        w.printError("three");
        w.printOutput("four");
        // The prompt "gdb>" starts on a fresh line and leaves it open. The error ends that line
        // before it writes its own, and "four" then follows as an ordinary line.
        QCOMPARE(pane->toPlainText(), QString("\ngdb>\nERR: three\nfour\n"));
        pane->clear();

        w.clearOutputWindow();
        w.printOutput("gdb>");
        w.printOutput("gdb> ");
        w.printOutput("done");
        w.printOutput("gdb>");
        // Only the exact text "gdb>" is a prompt. "gdb> " with a space is an ordinary line: it
        // continues the open one and ends it. The last prompt puts a line break ahead of itself
        // again, which gives the empty line after "done".
        QCOMPARE(pane->toPlainText(), QString("\ngdb>gdb> \ndone\n\ngdb>"));
        QCOMPARE(paneRuns(pane), named({{"\ngdb>gdb> \ndone\n\ngdb>", "black"}}));

        w.clearOutputWindow();
        // With debug messages off, both calls must leave the pane empty. Once they are on, the
        // same calls with an empty text still print nothing.
        w.printInfo("hidden");
        w.printElapsed("hidden ", QTime::currentTime());
        QCOMPARE(pane->toPlainText(), QString());
        w.setDebugMessages(true);
        w.printInfo("");
        w.printElapsed("", QTime::currentTime());
        QCOMPARE(pane->toPlainText(), QString());
        w.printInfo("step");
        // The start time is put 1500 ms in the past. The pattern below takes 1500 to 1999 msec,
        // which leaves a slow machine almost half a second.
        w.printElapsed("-> write memory done: ", QTime::currentTime().addMSecs(-1500));
        w.printError("bad");
        const QStringList lines = pane->toPlainText().split("\n");
        // Three printed lines split into four parts, the last one empty because the text ends with
        // a line end.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("INFO: step"));
        QVERIFY2(QRegularExpression("^INFO: -> write memory done: 1[5-9]\\d\\d msec$").match(lines[1]).hasMatch(),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QString("ERR: bad"));  // a line of its own, ended
        QCOMPARE(lines[3], QString());
        const Runs runs = paneRuns(pane);
        // Both INFO lines are blue and next to each other, so they make one run and the error the
        // second.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].colour, colourName("blue"));
        QCOMPARE(runs[1], PaneRun({"ERR: bad\n", colourName("red")}));
    }

    // Printing a line runs nothing that was waiting for the window's loop
    // (a timer, a queued call such as a halt report, a port's bytes): it
    // runs once the loop gets back.
    void printingRunsNothingElse_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::newRow("timer due") << "timer";
        QTest::newRow("queued call") << "queued call";
        QTest::newRow("bytes to read") << "bytes to read";
    }

    void printingRunsNothingElse()
    {
        QFETCH(QString, pending);
        Window win;
        Tarvik& w = win.w;
        bool ran = false;
        QTimer timer;
        // -1 marks a descriptor that was not opened, so the closing loop at the end skips it in
        // the rows that use no pipe.
        int fds[2] = {-1, -1};
        std::unique_ptr<QSocketNotifier> notifier;
        if (pending == "timer") {
            timer.setSingleShot(true);
            connect(&timer, &QTimer::timeout, [&ran] { ran = true; });
            timer.start(0);
            // The sleep makes sure the timer is due before anything is printed. A printer that ran
            // the event loop would then fire it.
            QThread::msleep(5);
        } else if (pending == "queued call") {
            QMetaObject::invokeMethod(&w, [&ran] { ran = true; }, Qt::QueuedConnection);
        } else {
            // A byte already in the pipe makes the reading end ready at once, as bytes arriving at
            // a port would.
            QCOMPARE(::pipe(fds), 0);
            QCOMPARE(::write(fds[1], "x", 1), ssize_t(1));
            notifier.reset(new QSocketNotifier(fds[0], QSocketNotifier::Read));
            connect(notifier.get(), &QSocketNotifier::activated, [&ran, &notifier] {
                ran = true;
                // The byte is not read, so the descriptor stays readable and the notifier would
                // fire on every turn of the loop.
                notifier->setEnabled(false);
            });
        }
        w.printOutput("a line");
        w.printOutput("gdb>");
        QVERIFY2(!ran, qPrintable(pending + " ran inside the printer"));
        // Shows that the waiting work was really ready to run. Without this, the check above would
        // also pass for work that had been set up wrongly and could not run at all.
        QTRY_VERIFY_WITH_TIMEOUT(ran, 60000);
        QCOMPARE(w.ui->textBrowser->toPlainText(), QString("a line\n\ngdb>"));
        // The notifier goes before the descriptor it watches is closed.
        notifier.reset();
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }

    void printersKeepTheScrollPosition_data()
    {
        QTest::addColumn<bool>("log");
        QTest::newRow("output pane") << false;
        QTest::newRow("log pane") << true;
    }

    void printersKeepTheScrollPosition()
    {
        QFETCH(bool, log);
        Window win;
        Tarvik& w = win.w;
        // The names mislead here: the tab logwindow holds the output pane textBrowser, and
        // statusWindow holds the log pane statusBrowser.
        QVERIFY(showWithTab(w, log ? w.ui->statusWindow : w.ui->logwindow));
        QAbstractScrollArea* pane = log ? static_cast<QAbstractScrollArea*>(w.ui->statusBrowser) : w.ui->textBrowser;
        auto print = [&](const QString& text) {
            if (log) {
                w.printLog(text + "\n", "blue");
                // The scroll bar is read right after printing, so the log's waiting text is put in
                // at once.
                w.ui->statusBrowser->flush();
            } else {
                w.printOutput(text);
            }
        };
        for (int i = 0; i < 200; ++i)
            print(QString("line %1").arg(i));
        QScrollBar* bar = pane->verticalScrollBar();
        // If the text fitted the pane, value and maximum would both be 0 and the next comparison
        // would prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());  // followed the text

        bar->setValue(10);
        print("more");
        QCOMPARE(bar->value(), 10);  // the user's view stays

        bar->setValue(bar->maximum());
        const int oldMax = bar->maximum();
        for (int i = 0; i < 20; ++i)
            print("tail");
        // The range must have grown, or a view that had not moved would also pass as one that
        // follows the text.
        QVERIFY(bar->maximum() > oldMax);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Full panes fed a stream through the window: every line shows once and
    // in order after the old ones, the pane keeps its line count, a view at
    // the bottom shows the newest line, and a view scrolled up in the log
    // stays where it was.
    void fullPanesFollowTheStream_data()
    {
        QTest::addColumn<bool>("log");
        QTest::newRow("terminal") << false;
        QTest::newRow("log pane") << true;
    }

    void fullPanesFollowTheStream()
    {
        QFETCH(bool, log);
        Window win;
        Tarvik& w = win.w;
        // The terminal sits in a dock and the log in a tab. Both are shown, so either row finds
        // its pane visible.
        w.ui->dockWidget->show(); // the terminal's
        QVERIFY(showWithTab(w, w.ui->statusWindow));
        QPlainTextEdit* pane = log ? static_cast<QPlainTextEdit*>(w.ui->statusBrowser) : w.sportWindow;
        QVERIFY(pane->isVisible());
        QScrollBar* bar = pane->verticalScrollBar();
        // The log shows each line with an empty one after it (the text's line end).
        const QString lineEnd = log ? "\n\n" : "\n";
        const auto send = [&](const QByteArray& line) {
            if (log)
                w.printLog(QString::fromLatin1(line), "blue");
            else
                w.writeUartConsole(line);
        };
        const int most = 10000;
        QByteArray old;
        for (int i = 0; i < most; ++i)
            old += "old " + QByteArray::number(i) + "\n";
        if (log) {
            send(old);
            w.ui->statusBrowser->flush();
        } else {
            // The terminal is filled directly through putData(); the stream further down goes
            // through writeUartConsole().
            w.sportWindow->putData(old, false);
        }
        // 10000 lines, each with its line end, would make at least 10001 blocks counting the empty
        // last one, so the pane has already dropped from the top here.
        QCOMPARE(pane->document()->blockCount(), most);
        QCOMPARE(bar->value(), bar->maximum());

        w.enableSportOutput();
        // Sends count numbered lines and returns the text the pane should show for them. In the
        // log "new 0\n" is expected as "new 0\n\n", in the terminal it stays as sent.
        const auto stream = [&](const QString& name, int count) {
            QString shown;
            for (int i = 0; i < count; ++i) {
                const QByteArray line = name.toLatin1() + " " + QByteArray::number(i) + "\n";
                send(line);
                shown += QString::fromLatin1(line).chopped(1) + lineEnd;
                // 500 lines give 13 such pauses, at 0, 40 and so on up to 480. Between them the
                // lines come without the event loop running.
                if (i % 40 == 0)
                    QTest::qWait(30); // the panes take some of it while it comes
            }
            return shown;
        };
        // A scroll bar at its maximum does not prove that the last line is on view, so the place
        // of the document's end is looked up in viewport coordinates.
        const auto newestInView = [&] {
            QTextCursor end(pane->document());
            end.movePosition(QTextCursor::End);
            return pane->viewport()->rect().contains(pane->cursorRect(end).center());
        };
        // The view is painted anew once the newest text is in.
        PaintWatch painted(pane);
        const QString shown = stream("new", 500);
        QTRY_VERIFY(pane->toPlainText().endsWith(shown));
        // Text in the document may not be on the screen yet. The wait ends once a paint has
        // happened at the document's current revision.
        QTRY_COMPARE(painted.revision, pane->document()->revision());
        QVERIFY(pane->toPlainText().endsWith("old 9999" + lineEnd + shown));
        QCOMPARE(pane->document()->blockCount(), most);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(newestInView());
        // The scroll range is the pane's own: up and back down shows the newest line.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QVERIFY(newestInView());
        // Only the log is checked with a view that is scrolled up.
        if (!log)
            return;
        bar->setValue(100);
        const QString more = stream("more", 200);
        QTRY_VERIFY(pane->toPlainText().endsWith(shown + more));
        // The 200 lines add 400 blocks to a full pane and push as many out at the top. What has to
        // stay is the bar's value, not the lines under it.
        QCOMPARE(bar->value(), 100);
        QCOMPARE(pane->document()->blockCount(), most);
    }

    // The log keeps its newest 10000 lines at most, dropping the oldest,
    // with no undo history growing behind them.
    void logKeepsItsNewestLines()
    {
        Window win;
        Tarvik& w = win.w;
        KTLogPane* pane = w.ui->statusBrowser;
        for (int i = 0; i < 12000; ++i)
            w.printLog(QString("line %1\n").arg(i), "blue");
        pane->flush();
        QVERIFY(pane->document()->blockCount() <= 10000);
        // Between 9000 and 10000 blocks may remain, so the pane is free to drop a batch of old
        // lines at a time instead of one for each new line.
        QVERIFY(pane->document()->blockCount() >= 9000);
        // Each line is followed by an empty one (the text's line end).
        const QStringList lines = pane->toPlainText().split("\n", Qt::SkipEmptyParts);
        const int first = 12000 - lines.size();
        QVERIFY(first > 0);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QString("line %1").arg(first + i));
        QVERIFY(!pane->document()->isUndoAvailable());
    }

    // The output pane keeps its newest 10000 lines too, with no undo history;
    // a long text goes in pieces, so the pane never holds much more than that.
    void outputKeepsItsNewestLines_data()
    {
        QTest::addColumn<int>("perPrint");
        QTest::addColumn<bool>("error");
        QTest::newRow("a line a print") << 1 << false;
        QTest::newRow("one long text") << 60000 << false;
        QTest::newRow("one long error") << 60000 << true;
    }
    void outputKeepsItsNewestLines()
    {
        QFETCH(int, perPrint);
        QFETCH(bool, error);
        Window win;
        Tarvik& w = win.w;
        QVERIFY(showWithTab(w, w.ui->logwindow));
        w.printOutput("before the pane was emptied");
        w.clearOutputWindow();   // the cap holds on
        QTextDocument* doc = w.ui->textBrowser->document();
        int most = 0;
        // Records the highest block count on the way, since the final count alone would not show a
        // pane that grew far too big and was trimmed afterwards.
        connect(doc, &QTextDocument::blockCountChanged, this, [&most](int count) { most = qMax(most, count); });
        const int total = perPrint == 1 ? 12000 : 60000;
        for (int from = 0; from < total; from += perPrint) {
            QString text;
            // The last line of a print gets no line end, because the printer adds that itself.
            // With perPrint 1 no text has one.
            for (int i = from; i < from + perPrint; ++i)
                text += QString("line %1").arg(i, 5, 10, QChar('0')) + (i + 1 < from + perPrint ? "\n" : "");
            if (error)
                w.printError(text);
            else
                w.printOutput(text);
        }
        w.ui->textBrowser->flush();   // what waits for the next frame
        QVERIFY2(doc->blockCount() <= 10000, qPrintable(QString::number(doc->blockCount())));
        QVERIFY(doc->blockCount() >= 9000);
        QVERIFY2(most <= 10000 + PanePieceChars / 10, qPrintable(QString::number(most)));
        QStringList lines = w.ui->textBrowser->toPlainText().split("\n");
        QCOMPARE(lines.takeLast(), QString());
        const int first = total - lines.size();
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QString("line %1").arg(first + i, 5, 10, QChar('0')));
        QCOMPARE(paneRuns(w.ui->textBrowser).last().colour, colourName(error ? "red" : "black"));
        QVERIFY(!doc->isUndoAvailable());
        const QScrollBar* bar = w.ui->textBrowser->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        QVERIFY(w.ui->textBrowser->viewport()->rect().contains(w.ui->textBrowser->cursorRect(end).center()));
    }

    // A flood of printing in one turn of the event loop neither paints the
    // output pane line by line nor lays it all out at once: the pane takes a
    // slice a frame and then shows every line in order and in its colour. A
    // line longer than the pane shows whole keeps its beginning and a note
    // of how much was left out.
    void outputShowsAFloodAFrameAtATime_data()
    {
        QTest::addColumn<int>("lines");      // printed one a call, output and error in turn
        QTest::addColumn<int>("lineChars");
        QTest::newRow("2,000 short lines") << 2000 << 60;
        QTest::newRow("a line of 1 MB") << 1 << (1 << 20);
        QTest::newRow("20 lines of 64K characters") << 20 << 65536;
    }
    void outputShowsAFloodAFrameAtATime()
    {
        QFETCH(int, lines);
        QFETCH(int, lineChars);
        Window win;
        Tarvik& w = win.w;
        QVERIFY(showWithTab(w, w.ui->logwindow));
        // A local struct can be an event filter without Q_OBJECT, as eventFilter() is a plain
        // virtual method. It is declared after the window, so it goes first, and Qt then takes it
        // off the viewport's filters.
        struct PaintCount : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } count;
        w.ui->textBrowser->viewport()->installEventFilter(&count);
        QStringList printed;
        for (int i = 0; i < lines; ++i) {
            // The number in front makes each line different, so a missing or swapped line shows
            // up. The filling only brings the line to its length.
            const QString line = QString("%1 ").arg(i, 5, 10, QChar('0')).leftJustified(lineChars, 'x');
            if (i % 2) {
                w.printError(line);
                printed << "ERR: " + line;
            } else {
                w.printOutput(line);
                printed << line;
            }
        }
        // The event loop has not run since the window was exposed, so a paint counted here could
        // only come from inside a printer.
        QCOMPARE(count.paints, 0);
        // The qualified call goes to the base class's document() and counts what the pane has put
        // in so far, which may be two slices at most.
        QVERIFY(w.ui->textBrowser->QTextBrowser::document()->characterCount() <= 2 * KTOutputPane::SliceChars);
        QTRY_VERIFY(count.paints > 0);

        QStringList shown = w.ui->textBrowser->toPlainText().split('\n');
        QCOMPARE(shown.takeLast(), QString());
        QCOMPARE(shown.size(), printed.size());
        const QRegularExpression note(" \\[\\.\\.\\. (\\d+) more characters of this line not shown\\]$");
        for (int i = 0; i < shown.size(); ++i) {
            const QRegularExpressionMatch cut = note.match(shown.at(i));
            const QString kept = cut.hasMatch() ? shown.at(i).left(cut.capturedStart()) : shown.at(i);
            QVERIFY2(kept.size() <= KTOutputPane::MaxLineChars, qPrintable(QString::number(kept.size())));
            QVERIFY(printed.at(i).startsWith(kept));
            // The part shown and the number in the note must add up to the whole line. For an
            // error the "ERR: " counts too: 65536 characters are printed as 65541.
            QCOMPARE(kept.size() + (cut.hasMatch() ? cut.captured(1).toInt() : 0), printed.at(i).size());
        }
        const Runs runs = paneRuns(w.ui->textBrowser);
        // Output and error take turns, so no two neighbouring lines share a colour and each line
        // is a run of its own.
        QCOMPARE(runs.size(), printed.size());
        for (int i = 0; i < runs.size(); ++i)
            QCOMPARE(runs.at(i).colour, colourName(i % 2 ? "red" : "black"));
    }

    // A stream of small pieces reaches the log in a few edits, and the lines
    // that went by without being in view were never laid out: the cost of a
    // line does not grow with what the pane holds.
    void logTakesTextInBatches()
    {
        Window win;
        Tarvik& w = win.w;
        QVERIFY(showWithTab(w, w.ui->statusWindow));
        QTextDocument* doc = w.ui->statusBrowser->document();
        int edits = 0;
        // Each change of the document counts as one edit, however much text it brings. 30000
        // pieces have to arrive in fewer than 300 edits while the printing goes on.
        connect(doc, &QTextDocument::contentsChange, this, [&edits](int, int, int) { ++edits; });
        const int pieces = 30000;
        for (int i = 0; i < pieces; ++i)
            w.printLog(QString("%1\n").arg(i, 8, 16, QChar('0')), "blue");
        QVERIFY2(edits < pieces / 100, qPrintable(QString("%1 edits").arg(edits)));
        // The rest is shown without a further call.
        const QString last = QString("%1").arg(pieces - 1, 8, 16, QChar('0'));
        // The last line, "0000752f", is followed by its own line end and the one the log adds. The
        // document thus ends in two empty blocks and the text is in the third from the end.
        QTRY_VERIFY(doc->lastBlock().previous().previous().text() == last);
        QVERIFY(doc->blockCount() <= 10000);
        // Events still waiting are handled first, so that layout work they cause is in the count.
        QCoreApplication::processEvents();
        const int laidOut = laidOutBlocks(doc);
        QVERIFY2(laidOut < 1000, qPrintable(QString("%1 lines laid out").arg(laidOut)));
        QCOMPARE(paneRuns(w.ui->statusBrowser).last().colour, colourName("blue"));
    }

    // --- log printer

    void logLines_data()
    {
        QTest::addColumn<QStringList>("texts");   // text, colour, text, colour ...
        QTest::addColumn<QString>("plain");
        // An empty list means that the row does not check colours; logLines() then compares only
        // the plain text and the held line.
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QString>("pending");
        QTest::newRow("unfinished line is held")
            << QStringList({"abc", "blue"}) << "" << Runs() << "abc";
        // A text ending in a line end shows two of them, its own and one from the log: "abc" and
        // "def\n" give "abcdef\n\n".
        QTest::newRow("held line joins the next of its colour")
            << QStringList({"abc", "blue", "def\n", "blue"}) << "abcdef\n\n" << Runs({{"abcdef\n\n", "blue"}}) << "";
        // A held line pushed out by another colour gets just one line end, and the new text is
        // held in its place.
        QTest::newRow("other colour flushes the held line")
            << QStringList({"abc", "blue", "<Reset>", "green"}) << "abc\n" << Runs({{"abc\n", "blue"}}) << "<Reset>";
        QTest::newRow("ack in purple")
            << QStringList({"\n<dbg_ack>\n", "purple"}) << "\n<dbg_ack>\n\n" << Runs({{"\n<dbg_ack>\n\n", "purple"}})
            << "";
        QTest::newRow("CR LF gives one more line")
            << QStringList({"ok\r\n", "blue"}) << "ok\n\n\n" << Runs({{"ok\n\n\n", "blue"}}) << "";
        // The break before an unfinished rest shows as a single line end: "a", NUL, "b" gives
        // "a\n" and holds "b". The row with "a\nb\rc" follows the same rule.
        QTest::newRow("NUL ends a line")
            << QStringList({QString("a") + QChar(0) + "b", "red"}) << "a\n" << Runs({{"a\n", "red"}}) << "b";
        // The empty text comes with another colour, yet it must not push out the held "abc", which
        // still joins "d\n".
        QTest::newRow("empty text changes nothing")
            << QStringList({"abc", "blue", "", "green", "d\n", "blue"}) << "abcd\n\n" << Runs({{"abcd\n\n", "blue"}})
            << "";
        // With 10001 characters and no line end, the text is shown instead of held, so a source
        // that sends no breaks cannot make the held line grow without limit.
        QTest::newRow("endless line shown in pieces")
            << QStringList({QString(10001, 'x'), "blue"}) << QString(10001, 'x') + "\n" << Runs() << "";
        QTest::newRow("lines and an unfinished one in one text")
            << QStringList({"a\nb\rc", "blue"}) << "a\nb\n" << Runs({{"a\nb\n", "blue"}}) << "c";
        // The address is cut in the middle of "EPC=", so it can only be found after the held part
        // and the new text are joined. No location is known here, so nothing follows the arrow.
        QTest::newRow("exception address over two texts")
            << QStringList({"trap EP", "blue", "C=80001234 cause\n", "blue"}) << "trap EPC=80001234 cause--> \n\n"
            << Runs({{"trap EPC=80001234 cause", "blue"}, {"--> \n\n", "green"}}) << "";
        QTest::newRow("held exception address ends later")
            << QStringList({"EPC=8000", "blue", "1234\nnext", "blue"}) << "EPC=80001234--> \n"
            << Runs({{"EPC=80001234", "blue"}, {"--> \n", "green"}}) << "next";
        QTest::newRow("exception address without project")
            << QStringList({"trap EPC=80001234 cause\n", "blue"}) << "trap EPC=80001234 cause--> \n\n"
            << Runs({{"trap EPC=80001234 cause", "blue"}, {"--> \n\n", "green"}}) << "";
    }

    void logLines()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, plain);
        QFETCH(Runs, runs);
        QFETCH(QString, pending);
        Window win;
        Tarvik& w = win.w;
        // The list holds text and colour in turn, so each step takes two entries.
        for (int i = 0; i < texts.size(); i += 2)
            w.printLog(texts[i], texts[i + 1]);
        QCOMPARE(w.ui->statusBrowser->toPlainText(), plain);
        if (!runs.isEmpty())
            QCOMPARE(paneRuns(w.ui->statusBrowser), named(runs));
        QCOMPARE(w.pendingLogLine, pending);
    }

    void logOffKeepsEverything()
    {
        Window win;
        Tarvik& w = win.w;
        w.printLog("abc", "blue");
        w.disableLogOutput();
        w.printLog("xyz\n", "red");
        // Text printed while the log is off is dropped. Although it is red and ends a line, it
        // neither pushes out the held "abc" nor changes the held colour, so "d\n" can still
        // complete the line afterwards.
        QCOMPARE(w.ui->statusBrowser->toPlainText(), QString());
        QCOMPARE(w.pendingLogLine, QString("abc"));
        QCOMPARE(w.logColour, QString("blue"));
        w.enableLogOutput();
        w.printLog("d\n", "blue");
        QCOMPARE(w.ui->statusBrowser->toPlainText(), QString("abcd\n\n"));
    }

    void exceptionAddressesBecomeLocations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("one address") << "EPC=80001234 ra=0\n"
                                     << Runs({{"EPC=80001234 ra=0", "blue"}, {"--> main.c::main\n", "green"},
                                              {"\n", "blue"}})
                                     << QStringList({"80001234"});
        // The locations come after the whole line, one for each address and in the same order. An
        // address that locate() cannot place, here 20, still gets its arrow.
        QTest::newRow("two addresses, second at the end")
            << "x EPC=10 y EPC=20\n"
            << Runs({{"x EPC=10 y EPC=20", "blue"}, {"--> main.c::main\n", "green"}, {"--> \n", "green"}, {"\n", "blue"}})
            << QStringList({"10", "20"});
        QTest::newRow("case matters") << "epc=10\n" << Runs({{"epc=10\n\n", "blue"}})
                                      << QStringList();
    }

    void exceptionAddressesBecomeLocations()
    {
        QFETCH(QString, text);
        QFETCH(Runs, runs);
        QFETCH(QStringList, asked);
        // logRuns() keeps the held text and its colour in these two variables of the caller, so it
        // can be tested here without a window.
        QString pending, colour;
        QStringList seen;
        const auto locate = [&seen](const QString& address) {
            seen << address;
            return address == "20" ? QString() : QString("main.c::main");
        };
        // logRuns() returns the colour words as they were given, so the expected runs are not
        // passed through named().
        QCOMPARE(logRuns(text, "blue", pending, colour, locate), runs);
        QCOMPARE(seen, asked);
        QCOMPARE(pending, QString());
        QCOMPARE(colour, QString("blue"));
    }

    // --- command line

    void commandHistory()
    {
        Window win;
        Tarvik& w = win.w;
        QLineEdit* edit = w.ui->lineEdit;
        w.show();

        // Empty history: the keys do nothing and are consumed.
        edit->setText("xy");
        // The cursor is put inside the text, where a key that reached the edit could move it.
        edit->setCursorPosition(1);
        QTest::keyClick(edit, Qt::Key_Up);
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(edit->text(), QString("xy"));
        edit->clear();

        // Three lines that the interpreter carries out without a word.
        const QString a = "set brp 1", b = "set brp 2", c = "set brp 3";
        for (const QString& line : {a, b, c}) {
            QTest::keyClicks(edit, line);
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(edit->text(), QString());
        }
        QCOMPARE(w.commandHistory, QVector<QString>({a, b, c}));
        QCOMPARE(w.ui->textBrowser->toPlainText(), a + "\n" + b + "\n" + c + "\n");
        // The value of the last command shows that the lines were carried out and not just echoed.
        QCOMPARE(w.brp, QString("3"));

        QStringList shown;
        auto press = [&](Qt::Key key) {
            QTest::keyClick(edit, key);
            shown << edit->text();
        };
        for (int i = 0; i < 4; ++i)
            press(Qt::Key_Up);
        for (int i = 0; i < 4; ++i)
            press(Qt::Key_Down);
        // Up gives c, b, a and stays at the oldest line. The first Down repeats a, then come b and
        // c, and the last press stays at the newest.
        QCOMPARE(shown, QStringList({c, b, a, a, a, b, c, c}));

        // Entering resets the position; the first key of a new direction repeats.
        QTest::keyClick(edit, Qt::Key_Return);  // enters c again
        shown.clear();
        press(Qt::Key_Up);
        press(Qt::Key_Down);
        // The history is now a, b, c, c. Up starts again from the newest entry, and Down, as the
        // first key in its direction, shows that same entry once more.
        QCOMPARE(shown, QStringList({c, c}));

        // Other keys reach the edit.
        edit->setText("ab");
        edit->setCursorPosition(2);
        QTest::keyClick(edit, Qt::Key_Left);
        QCOMPARE(edit->cursorPosition(), 1);
    }

    void commandLineSpecialLines()
    {
        Window win;
        Tarvik& w = win.w;
        w.ui->lineEdit->setText("");
        w.on_lineEdit_returnPressed();
        w.ui->lineEdit->setText("gdb>");
        w.on_lineEdit_returnPressed();
        // Every entered line goes into the history, the empty one and the prompt text included,
        // and the index points at the newest entry.
        QCOMPARE(w.commandHistory, QVector<QString>({"", "gdb>"}));
        QCOMPARE(w.commandHistoryIndex, 1);
        // The empty line does nothing; "gdb>" is shown as "\ngdb>" and is no command.
        QCOMPARE(w.ui->textBrowser->toPlainText(), QString("\n\ngdb>\nERR: unknown command\n\n"));
    }

    // --- core-register tables

    void coreRegisterTable()
    {
        Window win;
        const QVector<VariableRecord> regs = win.w.getCoreRegList();
        QCOMPARE(regs.size(), 23);
        const QStringList names = {"at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
                                   "t5", "t6", "t7", "t8", "t9", "ra", "pc", "hi", "lo", "fp", "sp"};
        // Register numbers are in hexadecimal without a prefix: t8 is register 24 and so "18", ra
        // is 31 and so "1f". pc, hi and lo have no such number and hold a single space.
        const QStringList numbers = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c",
                                     "d", "e", "f", "18", "19", "1f", " ", " ", " ", "1e", "1d"};
        for (int i = 0; i < regs.size(); ++i) {
            QCOMPARE(regs[i].name, names[i]);
            QCOMPARE(regs[i].address, numbers[i]);
        }
    }

    void registerAliases_data()
    {
        QTest::addColumn<QString>("name");
        // An offset is 16 plus 4 for each place in the order of coreRegisterTable(): t7 is at
        // place 14, so 16 + 56 = 72. Registers 16 to 23 are not in that list, so $24 follows
        // directly at 76.
        QTest::addColumn<int>("offset");  // -1: not an alias
        QTest::newRow("$1") << "$1" << 16;
        QTest::newRow("$at") << "$at" << 16;
        QTest::newRow("$t7") << "$t7" << 72;
        QTest::newRow("$24") << "$24" << 76;
        QTest::newRow("$31") << "$31" << 84;
        QTest::newRow("$lr") << "$lr" << 84;
        QTest::newRow("$26") << "$26" << 88;
        QTest::newRow("$pc") << "$pc" << 88;
        QTest::newRow("$hi") << "$hi" << 92;
        QTest::newRow("$lo") << "$lo" << 96;
        QTest::newRow("$fp") << "$fp" << 100;
        QTest::newRow("$ra") << "$ra" << -1;
        QTest::newRow("$sp") << "$sp" << -1;
        QTest::newRow("$0") << "$0" << -1;
        QTest::newRow("$16") << "$16" << -1;
        QTest::newRow("$V0") << "$V0" << -1;
    }

    void registerAliases()
    {
        QFETCH(QString, name);
        QFETCH(int, offset);
        Window win;
        QCOMPARE(win.w.regAliases.size(), 41);
        // The default of -1 tells a name that is missing from one with an offset. "$V0" is
        // expected to be missing, so case counts.
        QCOMPARE(win.w.regAliases.value(name, -1), offset);
    }

    // --- action slots

    void helpAndSettingsWindowsOpen()
    {
        Window win;
        Tarvik& w = win.w;
        w.ui->actionAboutTarvik->trigger();
        QVERIFY(w.aboutWindow.isVisible());
        w.ui->actionUser_Guide->trigger();
        QVERIFY(w.userGuide.isVisible());
        QComboBox* ports = w.settingsDialog->ui->serialPortInfoListBox;
        ports->setCurrentIndex(ports->count() - 1);
        // A typed port name replaces the text of the last entry. Opening the dialog with the
        // button must bring back "Custom" there and select the first entry.
        ports->setEditText("/dev/pts/3");
        w.ui->sportconfbtn->click();  // the port list is refreshed first
        QVERIFY(w.settingsDialog->isVisible());
        QCOMPARE(ports->itemText(ports->count() - 1), QString("Custom"));
        QCOMPARE(ports->currentIndex(), 0);
        w.aboutWindow.close();
        w.userGuide.close();
        w.settingsDialog->close();
    }

    void clearOperationsEmptyTheirPane()
    {
        Window win;
        Tarvik& w = win.w;
        const QList<QWidget*> panes = {w.ui->textBrowser, w.sportWindow, w.ui->searchBrowser};
        // The order matches the list of panes, so clears[i] is the operation for panes[i].
        const QList<std::function<void()>> clears = {[&] { w.clearOutputWindow(); }, [&] { w.clearSportWindow(); },
                                                     [&] { w.clearSearchWindow(); }};
        // The two kinds of text widget have no common base with toPlainText(), so the type is
        // found at run time.
        auto text = [](QWidget* pane) {
            if (auto* b = qobject_cast<QTextBrowser*>(pane))
                return b->toPlainText();
            return qobject_cast<QPlainTextEdit*>(pane)->toPlainText();
        };
        for (int i = 0; i < panes.size(); ++i) {
            // All three panes are filled again in each round, as the round before has emptied one.
            // Only the pane with the cleared index may then be empty.
            w.ui->textBrowser->setPlainText("out");
            w.sportWindow->setPlainText("uart");
            w.ui->searchBrowser->setPlainText("hits");
            clears[i]();
            for (int j = 0; j < panes.size(); ++j)
                QCOMPARE(text(panes[j]).isEmpty(), i == j);
        }
        w.ui->actionClear->trigger();  // does nothing
    }

    // --- accessors

    void standaloneFlagWithClosedPort()
    {
        Window win;
        Tarvik& w = win.w;
        w.setMasterSlave(true);
        QVERIFY(w.usePortIds());
        w.setRomStandalone(true);  // port closed: only the flag changes
        QVERIFY(w.isRomStandalone());
        // The master/slave flag is still set, but standalone mode takes precedence over it.
        QVERIFY(!w.usePortIds());
    }

    void nameTreeOfTheWindow()
    {
        Window win;
        Tarvik& w = win.w;
        w.addSymbol("ab");
        w.addSymbol("abc");
        QStringList found = w.symbolCompletions("a");
        // The completions are sorted because the test does not depend on the order in which they
        // are returned.
        found.sort();
        QCOMPARE(found, QStringList({"ab", "abc"}));
        QVERIFY(w.symbolCompletions("x").isEmpty());
    }

    // --- file tree

    void fileTree_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("tree");
        // The files are added as b.c and then a.c but expected the other way round, so the tree
        // has to sort its items.
        QTest::newRow("two files of one folder")
            << QStringList({"E:/p/src/b.c", "E:/p/src/a.c"}) << QStringList({"E:/p/src/", "  a.c", "  b.c"});
        QTest::newRow("sub-folder below a folder")
            << QStringList({"E:/p/x.c", "E:/p/src/a.c"}) << QStringList({"E:/p/", "  src/", "    a.c", "  x.c"});
        // drv/ has no file or second branch of its own, so both levels share the item "drv/io/".
        QTest::newRow("deeper folder in one item")
            << QStringList({"/w/x.c", "/w/drv/io/a.c"}) << QStringList({"/w/", "  drv/io/", "    a.c", "  x.c"});
        QTest::newRow("same file once") << QStringList({"/w/a.c", "/w/a.c"}) << QStringList({"/w/", "  a.c"});
        // Read as a pattern, "c++" would not match itself. /w/c+/ is also no parent of /w/c++/
        // although the names start alike, and no item for /w/ is made above them.
        QTest::newRow("regular-expression characters are text")
            << QStringList({"/w/c++/a.c", "/w/c++/b.c", "/w/c+/c.c"})
            << QStringList({"/w/c++/", "  a.c", "  b.c", "/w/c+/", "  c.c"});
        QTest::newRow("folders differing in case stay apart")
            << QStringList({"/w/Src/a.c", "/w/src/b.c"}) << QStringList({"/w/Src/", "  a.c", "/w/src/", "  b.c"});
        QTest::newRow("file names differing in case")
            << QStringList({"/w/A.c", "/w/a.c"}) << QStringList({"/w/", "  A.c", "  a.c"});
        // After the second path, src/io/ has to be split: the shared src/ becomes an item with
        // drv/ and io/ below it.
        QTest::newRow("folder sharing only its front")
            << QStringList({"/p/x.c", "/p/src/io/a.c", "/p/src/drv/b.c"})
            << QStringList({"/p/", "  src/", "    drv/", "      b.c", "    io/", "      a.c", "  x.c"});
        QTest::newRow("relative path") << QStringList({"src/a.c"}) << QStringList({"src/", "  a.c"});
        // A path without a folder, or an empty one, adds nothing.
        QTest::newRow("no folder") << QStringList({"a.c", ""}) << QStringList();
    }

    void fileTree()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, tree);
        Window win;
        for (const QString& p : paths)
            win.w.addFileToTree(p);
        QCOMPARE(treeDump(win.w.ui->fileTree), tree);
        QVERIFY(win.w.ui->fileTree->isHeaderHidden());  // no stray column header
    }
};

// Creates the QApplication before any test runs; Window hands it to Tarvik as qApp.
QTEST_MAIN(TestShellWindow)
#include "test_shellwindow.moc"
