#ifndef KTEDITOR_H
#define KTEDITOR_H

#include <QFont>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>
#include <atomic>
#include <memory>

#include "diskstamp.h"
#include "editorhost.h"
#include "packedlines.h"

class DocumentFill;
class QCodeEditor;
class QCompleter;
class QCXXHighlighter;
class QStringListModel;
class QSyntaxStyle;
class QTextCodec;
class QVBoxLayout;
class Tarvik;

// One source file open in an editor tab: the editor widget with its completer,
// highlighter and colour scheme, the file's lines and statement lines, the
// names it defines and its breakpoint markers.
class KTEditor : public QWidget
{
    Q_OBJECT
public:
    explicit KTEditor(QString fileName = QString(), QWidget* parent = nullptr);
    ~KTEditor() override;

    void loadFile(QString fileName);
    // Reads the file as loadFile does; one of 256 KB or more is read beside
    // the window: the tab takes its name now, its text, lines and names when
    // the read ends (what needs them first waits for it), and shows
    // read-only meanwhile. A road that reaches the tab while its read runs
    // has the file read once more when it changed since. keepPlace: the
    // cursor and the view stay where the user was.
    void readFile(QString fileName, bool keepPlace = false);
    // Says text in the status bar once the file's text is in the tab: now
    // when no read runs beside the window, else when that read is taken up.
    void sayWhenRead(const QString& text);
    // Takes the file's name now and reads the file at the first use of its
    // text, lines or markers (or at loadDeferred()); nothing is read yet.
    void deferLoad(QString fileName);
    bool isLoadDeferred() const;
    // Reads the file now when its read was deferred, or ends a read under way.
    void loadDeferred();
    // One step of a deferred read in the event loop: a small file is read at
    // once; a large one is read and split beside the window, then its names
    // are registered a slice at a time. True once the file is read.
    bool loadStep();
    // The file is being read beside the window (backgroundReadReady follows).
    bool isReadingInBackground() const;
    // True when the file on disk is no longer what the editor last read or
    // wrote (*digest: the digest of what is on disk then). A large file
    // whose size, times and node stayed is not read.
    bool changedOnDisk(QByteArray* digest = nullptr) const;
    enum class DiskState { Same, ReadAgain, Differs };
    // Brings the editor up to its file when another program (or another
    // window) wrote the file since the editor read or wrote it: read again
    // when the text holds no changes, else Differs (once for each version
    // on disk).
    DiskState catchUpWithDisk();
    // The same for each editor (a copy of the list: a file read again may
    // open the headers it includes); each that holds changes and differs
    // from its file says so in one output line.
    static void catchUpWithDisk(QVector<KTEditor*> editors);
    // Takes the file as it now stands on disk as the one the editor knows.
    void acceptDiskVersion();
    bool saveFile();
    bool saveFileAs();

    void setMainWindow(Tarvik* window);
    Tarvik* getMainWindow() const;
    // What the tab reaches of the main window and the project; a test may set
    // its own (not owned). Null without a main window.
    void setHost(EditorHost* host);
    EditorHost* host() const;

    QString getFileName() const;
    bool isModified() const;
    QString text() const;
    void setDebuggable(bool on);
    bool isDebuggable() const;
    QVector<int> getBreakpointLines() const;
    QVector<int> getDisabledBreakpointLines() const;
    // The markers the tab holds now, for a paint: a file still to read or
    // being read beside the window is not waited for.
    void markersNow(QVector<int>* enabled, QVector<int>* disabled) const;
    // Whether the file is debuggable, as the read under way will decide it.
    bool debuggableNow() const;
    // Repaints the gutter's markers of a tab made (a tab not made yet paints
    // them when it is made), without waiting for a read.
    void repaintMarkers();
    QStringList getSourceLines() const;
    QStringList getStatementLines() const;
    PackedLines getPackedStatementLines() const;   // the same, as kept (shared, not copied)
    QVector<int> getStatementLineNumbers() const;  // 1-based source line of each statement
    QStringList symbols() const;
    void gotoLine(int line);
    void setEditorFont(QFont font);
    void find(QString text, int direction);
    void replace(QString find, QString with, int direction);
    void paintDebugLine();
    void setReadOnly(bool on);
    void setUserText(QString text);
    QString userText() const;
    bool hasBreakpointLine(int line) const;
    bool hasDisabledBreakpointLine(int line) const;
    void removeBreakpointLine(int line);
    void removeDisabledBreakpointLine(int line);
    void addDisabledBreakpointLine(int line);
    void addBreakpointLine(int line);

    int currentDebugLine() const;
    // The 1-based line that defines the name, -1 when the file defines no such name.
    int symbolLine(QString name) const;
    QString findText(QString text);
    void updateTitle(QString name);

    void splitStatements();
    static bool stripComments(QString& line, bool& inBlockComment);
    bool registerSymbols();
    bool updateCompleter();

    // The editor widget is made when the tab is first shown or asked for.
    // The first show of a large text puts the text in a slice at a time,
    // the tab read-only meanwhile; whatever asks for the widget here has the
    // whole text in it first.
    QCodeEditor* codeEditor() const;
    bool isFilling() const;
    bool hasCodeEditor() const { return editor != nullptr; }
    QSyntaxStyle* syntaxStyle() const { return style; }
    QCompleter* getCompleter() const;

    // The colour scheme (":/styles/drakula.xml"), read once and shared by every
    // tab; the built-in default when it does not load.
    static QSyntaxStyle* loadStyle();

signals:
    void backgroundReadReady();
    // The editor's file is another one (a deferred load, a load, Save As).
    void fileNameChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setFileName(const QString& name);
    bool writeDocument(QString* error, bool keepDiskVersion);
    // False when the user keeps a file that another program changed since it was read.
    bool overwriteChangedFile(bool* changed);
    QString textToSave() const;
    void makeEditor(bool fillInSlices = false);
    void completeFill();
    void endFill();
    // Runs step once the text is all in the editor (now when no fill runs).
    void whenFilled(std::function<void()> step);
    void setShownText(const QString& text);
    // Whatever reads the file's text, lines or markers reads the file first
    // when its read was deferred.
    void loadIfDeferred() const;
    struct ReadText;
    // The file's text, lines, statements and (with parser) names; touches no
    // member. Names equal to known (the project's of the file) are its strings.
    // Once dropped is set (the tab let go of the read) it stops at its next stage.
    static ReadText readText(const QString& name, EditorHost::DefinesParser parser,
                             const QStringList& known = QStringList(),
                             const std::atomic<bool>* dropped = nullptr);
    // A file read again: its names go into a copy of the tab's table (base).
    static void mergeNames(QHash<QString, int> base, ReadText& read);
    // Takes a read's result up as the file's text and registers its names
    // (all now, or later: registerNames).
    void takeUp(ReadText& read, bool namesNow, bool sameFile);
    void readNow();
    void startBackgroundRead(bool keepPlace);
    // The read beside the window ended: the tab takes it up, then registers
    // its names in turns of the event loop.
    void takeUpEndedRead();
    void registerNamesInTurns();
    // The editor is read-only while a read beside the window runs.
    void showReading();
    void registerNames(qint64 sliceMs);   // -1: all
    struct BackgroundRead;
    std::unique_ptr<BackgroundRead> backgroundRead;
    void endBackgroundRead(bool takeResult);
    // A read the tab lets go of before it ended is left to end by itself.
    void dropBackgroundRead(std::unique_ptr<BackgroundRead> read);
    static void releaseRead(BackgroundRead& read);
    QStringList namesToRegister;   // a large file's names not registered yet

    Tarvik* mainWindow;
    QVBoxLayout* layout;
    QCodeEditor* editor;
    QCompleter* completer;
    QStringListModel* completerModel;
    QCXXHighlighter* highlighter;
    QSyntaxStyle* style;
    QString fileName;
    // The file's lines as read (their text shared with the text shown until
    // the tab is first shown) and its statement lines.
    PackedLines sourceLines;
    PackedLines statementLines;
    QVector<int> statementLineNumbers;
    QHash<QString, int> symbolLines;
    QVector<int> breakpointLines;
    QVector<int> disabledBreakpointLines;
    bool debuggable;
    int debuggableAfterRead = -1;   // set while the file was still to read: 0, 1; -1: none

    // How the file was stored, so that a save writes it back the same way.
    QTextCodec* codec;
    bool byteOrderMark;
    QStringList lineEnds;      // each line's end as read, when not all are "\n"
    QString newLineEnd;        // the end of lines added since (the file's first)
    bool readDeferred;
    // What the editor widget shows once it is made, and how; while a fill
    // runs, the tab's text (the document holds part of it).
    QString shownText;
    std::unique_ptr<DocumentFill> fill;
    std::function<void()> afterFill;   // a step waiting for the fill's end
    QString saidWhenRead;              // a status waiting for the read's take-up
    bool readOnly;
    bool fontChosen;
    QFont chosenFont;
    QByteArray diskDigest;     // digest of the file as last read or written; empty: unknown
    QByteArray toldDigest;     // the version on disk the user was told differs from the text
    mutable DiskStamp diskStamp;   // of the file as last read or written
    DiskStamp toldStamp;       // of the version told of
    QByteArray shownDigest;    // of the version the text is while it takes no change; empty: unknown

    std::unique_ptr<EditorHost> ownHost; // forwards to mainWindow
    EditorHost* testHost;
};

#endif // KTEDITOR_H
