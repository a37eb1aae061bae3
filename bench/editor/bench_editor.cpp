// Opening and editing a large C file in the code editor, against a plain
// QPlainTextEdit given the same text without a highlighter.
//
//   bench_editor            (QT_QPA_PLATFORM=offscreen when there is no display)
//
// BM_FrameCommonWord frames the 6,000 occurrences of a word and paints them.
// BM_Open reports plain_ms, editor_ms and their ratio (goal: ratio < 3);
// BM_Keystroke reports the blocks re-highlighted per key (goal: 1 for a key
// that changes no comment state) and its time per key (goal: < 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>

#include "../common/measuredrows.h"
#include "kteditor.h"
#include "qcodeeditor.h"
#include "qcxxhighlighter.h"
#include "qframedtextattribute.h"
#include "qsyntaxstyle.h"

namespace {

// About 1 MB (1.1 million characters) in 30,000 lines of ordinary embedded C.
QString generatedSource()
{
    static QString text;
    if (!text.isEmpty())
        return text;
    const QStringList pieces = {
        "/* Timer %1: ticks of channel %1 */",
        "#include \"board%1.h\"",
        "static volatile unsigned int counter_%1 = 0x%1;",
        "int read_channel_%1(int channel, const char *name)",
        "{",
        "    if (channel == %1 && name) // fast",
        "        return uart_puts(\"ch %1 ok\\r\\n\") + %1;",
        "    for (int i = 0; i < %1; i++) { counter_%1 += i * 3.5; }",
        "    return (int)(counter_%1 >> 2) & 0xff; /* low */",
        "}",
    };
    QStringList lines;
    for (int i = 0; lines.size() < 30000; ++i) {
        for (const QString& piece : pieces)
            lines << (piece.contains("%1") ? piece.arg(i) : piece);
    }
    text = lines.join('\n') + '\n';
    return text;
}

void BM_Open(benchmark::State& state)
{
    const QString text = generatedSource();
    const int lines = text.count('\n');
    double plainMs = 0;
    double editorMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        {
            QPlainTextEdit plain;
            timer.start();
            plain.setPlainText(text);
            plainMs += timer.nsecsElapsed() / 1e6;
            if (!measured(state, plain.blockCount() > lines, "the plain editor took no text"))
                return;
        }
        {
            QCodeEditor editor;
            QCXXHighlighter highlighter;
            editor.setSyntaxStyle(QSyntaxStyle::defaultStyle());
            editor.setHighlighter(&highlighter);
            timer.start();
            editor.setPlainText(text);   // highlights every block
            editorMs += timer.nsecsElapsed() / 1e6;
            editor.setHighlighter(nullptr);
            if (!measured(state, editor.blockCount() > lines, "the editor took no text"))
                return;
        }
    }
    state.counters["plain_ms"] = plainMs / state.iterations();
    state.counters["editor_ms"] = editorMs / state.iterations();
    state.counters["ratio"] = editorMs / plainMs;
    state.counters["bytes"] = text.size();
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);

class CountingHighlighter : public QCXXHighlighter
{
public:
    long calls = 0;

protected:
    void highlightBlock(const QString& text) override
    {
        ++calls;
        QCXXHighlighter::highlightBlock(text);
    }
};

void BM_Keystroke(benchmark::State& state)
{
    QCodeEditor editor;
    CountingHighlighter highlighter;
    editor.setSyntaxStyle(QSyntaxStyle::defaultStyle());
    editor.setHighlighter(&highlighter);
    editor.setPlainText(generatedSource());
    QTextCursor cursor(editor.document()->findBlockByNumber(15003));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    highlighter.calls = 0;
    long keys = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(&editor, &press);
        ++keys;
    }
    if (!measured(state, highlighter.calls > 0, "no keystroke was highlighted"))
        return;
    state.counters["blocks_per_key"] = double(highlighter.calls) / keys;
    editor.setHighlighter(nullptr);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// Selecting a word that occurs on many lines frames every occurrence; the
// frames are then painted (visible ones only) and removed again.
void BM_FrameCommonWord(benchmark::State& state)
{
    QCodeEditor editor;
    editor.resize(800, 600);
    editor.setPlainText(generatedSource());
    QTextBlock block = editor.document()->findBlockByNumber(15002);
    const int at = block.position() + block.text().indexOf("int");
    for (auto _ : state) {
        QTextCursor cursor(editor.document());
        cursor.setPosition(at);
        cursor.setPosition(at + 3, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);      // frames every "int"
        if (!measured(state, editor.framedAttribute()->frameCount(editor.document()) > 1, "no word was framed"))
            break;
        editor.viewport()->grab();         // paints them
        cursor.clearSelection();
        editor.setTextCursor(cursor);      // removes them
    }
}
BENCHMARK(BM_FrameCommonWord)->Unit(benchmark::kMillisecond);

void BM_LoadFileInTab(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.c";
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(generatedSource().toUtf8());
    }
    for (auto _ : state) {
        KTEditor tab(path);
        tab.loadFile(path);   // read, statement lines, highlighting
        if (!measured(state, tab.codeEditor()->blockCount() > 30000, "the tab took no text"))
            break;
    }
}
BENCHMARK(BM_LoadFileInTab)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return runRows();
}
