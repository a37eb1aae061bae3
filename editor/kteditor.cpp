#include "kteditor.h"

#include <algorithm>

#include "documentfill.h"
#include "filebackup.h"
#include "releasebeside.h"
#include "userfiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSaveFile>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextCodec>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "besidewindow.h"
#include "editorhost.h"
#include "globals.h"
#include "namesharing.h"
#include "prompts.h"
#include "linefollow.h"
#include "qcodeeditor.h"
#include "qlinenumberarea.h"
#include "qcxxhighlighter.h"
#include "qsyntaxstyle.h"
#include "statementsplitter.h"

namespace {

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Whether the file has breakpoints whose markers a read of it moves.
bool hasBreakpoints(EditorHost* h, const QString& file)
{
    const QVector<EditorBreakpoint> all = h ? h->breakpoints() : QVector<EditorBreakpoint>();
    return std::any_of(all.cbegin(), all.cend(),
                       [&file](const EditorBreakpoint& bp) { return bp.line > 0 && bp.file == file; });
}

// Whether two sets of lines are one: copies of the same lines share their text.
bool sameLines(const PackedLines& x, const PackedLines& y)
{
    const int n = x.size();
    return n == y.size()
           && (n == 0
               || (x.at(0).constData() == y.at(0).constData()
                   && x.at(n - 1).constData() == y.at(n - 1).constData()));
}

// A file read again: its breakpoints follow their lines from before to
// after. The read beside the window may have worked out where the lines
// went (followed, from the lines followedFrom); else it is done here.
void moveBreakpoints(EditorHost* h, const QString& file, const PackedLines& before, const PackedLines& after,
                     const PackedLines& followedFrom, const QVector<int>& followed)
{
    if (before.isEmpty() || !hasBreakpoints(h, file))
        return;
    const bool worked = !followed.isEmpty() && sameLines(before, followedFrom);
    h->breakpointLinesMoved(file, worked ? followed : followLines(before, after));
}

// Decodes a file's bytes: a byte-order mark selects its Unicode encoding;
// otherwise UTF-8 when the bytes are valid UTF-8, else Latin-1, which keeps
// every byte as it is.
QString decodeFile(const QByteArray& bytes, QTextCodec** codec, bool* byteOrderMark)
{
    QTextCodec* bomCodec = QTextCodec::codecForUtfText(bytes, nullptr);
    if (bomCodec) {
        *codec = bomCodec;
        *byteOrderMark = true;
        std::unique_ptr<QTextDecoder> decoder(bomCodec->makeDecoder(QTextCodec::IgnoreHeader));
        QString text = decoder->toUnicode(bytes);
        if (text.startsWith(QChar(QChar::ByteOrderMark)))
            text.remove(0, 1);
        return text;
    }
    *byteOrderMark = false;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0) {
        *codec = utf8;
        return text;
    }
    *codec = QTextCodec::codecForName("ISO-8859-1");
    return (*codec)->toUnicode(bytes);
}

QByteArray encodeFile(const QString& text, QTextCodec* codec, bool byteOrderMark)
{
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    std::unique_ptr<QTextEncoder> encoder(codec->makeEncoder(QTextCodec::IgnoreHeader));
    QByteArray bytes;
    if (byteOrderMark)
        bytes = encoder->fromUnicode(QString(QChar(QChar::ByteOrderMark)));
    bytes += encoder->fromUnicode(text);
    return bytes;
}

// Where the user is in an editor: the cursor's line and column, the view's
// scroll; no line without an editor.
struct Place
{
    int line = -1;
    int column = 0;
    int scroll = 0;
};

Place placeIn(const QCodeEditor* editor)
{
    Place place;
    if (editor) {
        const QTextCursor cursor = editor->textCursor();
        place.line = cursor.blockNumber();
        place.column = cursor.positionInBlock();
        place.scroll = editor->verticalScrollBar()->value();
    }
    return place;
}

// The same line (the last, when the text is shorter), column and scroll.
void restorePlace(QCodeEditor* editor, const Place& place)
{
    if (!editor || place.line < 0)
        return;
    QTextBlock block = editor->document()->findBlockByNumber(place.line);
    if (!block.isValid())
        block = editor->document()->lastBlock();
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + qMin(place.column, block.length() - 1));
    editor->setTextCursor(cursor);
    editor->verticalScrollBar()->setValue(place.scroll);
}

} // namespace

KTEditor::KTEditor(QString name, QWidget* parent)
    : QWidget(parent),
      mainWindow(nullptr),
      layout(nullptr),
      editor(nullptr),
      completer(nullptr),
      completerModel(nullptr),
      highlighter(nullptr),
      style(loadStyle()),
      fileName(name),
      debuggable(false),
      codec(nullptr),
      byteOrderMark(false),
      newLineEnd("\n"),
      readDeferred(false),
      readOnly(false),
      fontChosen(false),
      testHost(nullptr)
{
    updateTitle(fileName);
    layout = new QVBoxLayout;
    setLayout(layout);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    resize(800, 800);
    static const QIcon blankIcon = [] {
        QPixmap blank(1, 1);
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }();
    setWindowIcon(blankIcon);
}

KTEditor::~KTEditor()
{
    endBackgroundRead(false);
    // Withdrawn first: the tables below are then the tab's alone.
    NameSharing::withdraw(this);
    // A header of a million names: its tables are freed beside the window.
    releaseBeside(symbolLines);
    releaseBeside(namesToRegister);
    if (editor) {
        editor->setHighlighter(nullptr);
        editor->setCompleter(nullptr);
    }
    delete highlighter;
    delete completer;
    delete completerModel;
}

QSyntaxStyle* KTEditor::loadStyle()
{
    static QSyntaxStyle* shared = [] {
        QSyntaxStyle* loaded = QSyntaxStyle::defaultStyle();
        QFile file(":/styles/drakula.xml");
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            const int nul = bytes.indexOf('\0');
            if (nul >= 0)
                bytes.truncate(nul);
            auto* dracula = new QSyntaxStyle(qApp);
            if (dracula->load(QString::fromUtf8(bytes)))
                loaded = dracula;
            else
                delete dracula;
        }
        return loaded;
    }();
    return shared;
}

namespace {
// A text at least this large is highlighted in slices when first shown.
const int sliceHighlightSize = 256 * 1024;
} // namespace

void KTEditor::makeEditor(bool fillInSlices)
{
    if (editor)
        return;
    editor = new QCodeEditor(this);
    editor->installEventFilter(this);  // the click lands on the editor widget, not on the tab
    editor->viewport()->installEventFilter(this);   // a click into the text
    layout->addWidget(editor);
    editor->show();   // made while the tab shows: not shown with it
    completer = new QCompleter();
    completerModel = new QStringListModel();
    completer->setModel(completerModel);
    highlighter = new QCXXHighlighter(nullptr);
    editor->setSyntaxStyle(style);
    editor->setCompleter(completer);
    editor->setHighlighter(highlighter);
    // A large text is coloured in slices of the event loop, from its top;
    // at its first show it is also put in a slice at a time.
    const bool inSlices = shownText.size() >= sliceHighlightSize;
    if (inSlices)
        highlighter->attachInSlices(editor->document());
    if (fontChosen)
        setEditorFont(chosenFont);
    if (inSlices && fillInSlices) {
        fill = std::make_unique<DocumentFill>(editor, highlighter, [this] { endFill(); });
        fill->start(shownText);
    } else if (inSlices) {
        highlighter->fillUnreached([this] { editor->setPlainText(shownText); });
        highlighter->highlightSlice();
    } else {
        editor->setPlainText(shownText);
    }
    if (!isFilling())
        shownText.clear();
    editor->document()->setModified(false);
    // A text that took a change is no longer known to be a file's version
    // (the pieces of a fill are no change).
    connect(editor->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
        if (changed && !isFilling())
            shownDigest.clear();
    });
    if (readOnly || isFilling())
        setReadOnly(readOnly);
    updateCompleter();
}

bool KTEditor::isFilling() const
{
    return fill && fill->isRunning();
}

void KTEditor::completeFill()
{
    if (isFilling())
        fill->complete();
}

void KTEditor::endFill()
{
    // The document holds the whole text now: it is the tab's.
    shownText.clear();
    setReadOnly(readOnly);
    if (afterFill) {
        const std::function<void()> step = std::move(afterFill);
        afterFill = nullptr;
        step();
    }
}

QCodeEditor* KTEditor::codeEditor() const
{
    auto* self = const_cast<KTEditor*>(this);
    self->loadIfDeferred();
    self->makeEditor();
    self->completeFill();
    return editor;
}

QCompleter* KTEditor::getCompleter() const
{
    codeEditor();
    return completer;
}

void KTEditor::showEvent(QShowEvent* event)
{
    // The tab shows at once: a file read beside the window shows its text
    // when the read ends, names still to register go on in turns, and a
    // large text goes into the editor a slice at a time.
    if (!backgroundRead && readDeferred)
        loadIfDeferred();
    makeEditor(true);
    showReading();
    QWidget::showEvent(event);
}

void KTEditor::showReading()
{
    if (!editor)
        return;
    editor->setReadOnly(readOnly || backgroundRead || isFilling());
    editor->updateExtraSelection();
}

void KTEditor::setShownText(const QString& text)
{
    if (!editor) {
        shownText = text;
        return;
    }
    // A fill under way gives way to the new text.
    if (isFilling()) {
        fill->drop();
        shownText.clear();
        afterFill = nullptr;
    }
    if (text.size() < sliceHighlightSize && editor->document()->characterCount() < sliceHighlightSize) {
        editor->setPlainText(text);
    } else {
        // A large text read into a tab already made goes in as at a first
        // show: a slice at a time, coloured in slices; a large text it
        // replaces goes in slices first.
        shownText = text;
        highlighter->attachInSlices(editor->document());
        fill = std::make_unique<DocumentFill>(editor, highlighter, [this] { endFill(); });
        fill->start(shownText);
        if (!isFilling())
            shownText.clear();
    }
    setReadOnly(readOnly);
}

void KTEditor::whenFilled(std::function<void()> step)
{
    if (isFilling())
        afterFill = std::move(step);
    else
        step();
}

// A read beside the window: the worker fills result and touches nothing else.
struct KTEditor::ReadText
{
    bool read = false;
    QString problem;
    QByteArray bytes;
    QByteArray digest;         // of bytes, taken where they are read (50 MB: 40 ms)
    DiskStamp stamp;           // of the file, taken before its bytes
    QTextCodec* codec = nullptr;
    bool byteOrderMark = false;
    QStringList lineEnds;
    QString newLineEnd;
    QString content;           // as shown: line ends made "\n"
    PackedLines sourceLines;   // of content
    // Where each line of the tab's lines (followedFrom, as the read began)
    // stands in sourceLines: worked out beside the window with the read,
    // when the file had breakpoints to move.
    PackedLines followedFrom;
    QVector<int> linesFollowed;
    PackedLines statementLines;
    QVector<int> statementLineNumbers;
    QStringList statementErrors;
    bool namesRead = false;
    QStringList names;
    QHash<QString, int> symbolLines;
    // A file read again beside the window: its names merged into the tab's
    // table as the read began (base), freshNames of them new to it.
    QHash<QString, int> base;
    int freshNames = -1;
};

struct KTEditor::BackgroundRead
{
    QString name;
    ReadText result;
    std::unique_ptr<QThread> thread;
    DiskStamp stamp;           // of the file as the read began
    QHash<QString, int> base;  // the tab's table of names as the read began
    bool keepPlace = false;    // the cursor and the view stay where the user was
    bool again = false;        // the file changed since the read began: read once more
    // Set when the tab lets go of the read before it ended (another file,
    // the tab closed): its end then offers no names for the tab. Under the
    // lock, so that the tab's withdrawal of its names follows any offer.
    QMutex offering;
    std::atomic<bool> dropped{false};
};

namespace {
// A file at least this large is read beside the window.
const qint64 backgroundReadSize = 256 * 1024;
} // namespace

void KTEditor::deferLoad(QString name)
{
    // A read of this file under way goes on; one of another file is dropped.
    if (backgroundRead && backgroundRead->name != name)
        endBackgroundRead(false);
    setFileName(name);
    updateTitle(name);
    readDeferred = !backgroundRead;
}

bool KTEditor::isLoadDeferred() const
{
    return readDeferred || backgroundRead || !namesToRegister.isEmpty();
}

bool KTEditor::isReadingInBackground() const
{
    return backgroundRead != nullptr;
}

void KTEditor::readNow()
{
    readDeferred = false;
    // A listed file gone since it was listed: the project's read says so.
    if (!QFileInfo(fileName).isFile())
        return;
    loadFile(fileName);
}

void KTEditor::loadDeferred()
{
    if (backgroundRead) {
        while (backgroundRead)   // a read begun again is waited for too
            endBackgroundRead(true);
    } else if (readDeferred)
        readNow();
    registerNames(-1);
}

bool KTEditor::loadStep()
{
    if (backgroundRead) {
        if (!backgroundRead->thread->isFinished())
            return false;
        endBackgroundRead(true);
        if (backgroundRead)
            return false;   // begun again
    }
    if (readDeferred) {
        const QFileInfo info(fileName);
        if (!info.isFile() || info.size() < backgroundReadSize) {
            readNow();
            return true;
        }
        startBackgroundRead(false);
        return false;
    }
    registerNames(8);
    return namesToRegister.isEmpty();
}

void KTEditor::readFile(QString name, bool keepPlace)
{
    if (backgroundRead && backgroundRead->name == name) {
        // The later road's text wins: the file as it is now.
        backgroundRead->again = backgroundRead->again || DiskStamp::of(name) != backgroundRead->stamp;
        backgroundRead->keepPlace = keepPlace;
        return;
    }
    if (DiskStamp::of(name).size < backgroundReadSize) {
        const Place place = keepPlace ? placeIn(editor) : Place();
        loadFile(name);
        restorePlace(editor, place);
        return;
    }
    endBackgroundRead(false);
    namesToRegister.clear();
    if (name != fileName)
        diskDigest.clear();   // another file's text is not compared with this one
    setFileName(name);
    updateTitle(name);
    startBackgroundRead(keepPlace);
}

void KTEditor::sayWhenRead(const QString& text)
{
    if (backgroundRead)
        saidWhenRead = text;
    else if (EditorHost* h = host())
        h->showStatus(text, 2000);
}

void KTEditor::startBackgroundRead(bool keepPlace)
{
    readDeferred = false;
    EditorHost* h = host();
    auto read = std::make_unique<BackgroundRead>();
    read->name = fileName;
    read->stamp = DiskStamp::of(fileName);
    read->keepPlace = keepPlace;
    BackgroundRead* const started = read.get();
    const EditorHost::DefinesParser parser = h && h->hasProject() ? h->definesParser() : nullptr;
    const QStringList known = parser ? h->projectNames(fileName) : QStringList();
    // The file's breakpoints follow their lines: the diff of a large text
    // is worked out here too (a 38 MB text: over a second).
    if (!sourceLines.isEmpty() && hasBreakpoints(h, fileName))
        read->result.followedFrom = sourceLines;
    if (parser) {
        NameSharing::expect(this, fileName);
        read->base = symbolLines;
    }
    // The read touches only what it holds: the tab may go while it runs.
    ++BesideWindow::underWay;
    read->thread.reset(QThread::create(
        [started, parser, known, tab = static_cast<const void*>(this)]() {
            while (BesideWindow::held)
                QThread::msleep(1);
            ReadText& result = started->result;
            PackedLines before = std::move(result.followedFrom);
            result = readText(started->name, parser, known, &started->dropped);
            if (result.namesRead && !started->base.isEmpty())
                mergeNames(std::move(started->base), result);
            // What waits for these names need not wait for the take-up.
            {
                const QMutexLocker locked(&started->offering);
                if (!started->dropped)
                    NameSharing::offer(tab, started->name, result.symbolLines);
            }
            if (!before.isEmpty() && result.read && !started->dropped) {
                result.linesFollowed = followLines(before, result.sourceLines);
                result.followedFrom = std::move(before);
            }
            --BesideWindow::underWay;
        }));
    // The tab takes the read up as it ends; what waits for it goes on after.
    connect(read->thread.get(), &QThread::finished, this, &KTEditor::takeUpEndedRead, Qt::QueuedConnection);
    connect(read->thread.get(), &QThread::finished, this, &KTEditor::backgroundReadReady, Qt::QueuedConnection);
    backgroundRead = std::move(read);
    showReading();
    backgroundRead->thread->start();
}

void KTEditor::takeUpEndedRead()
{
    if (backgroundRead && backgroundRead->thread->isFinished())
        endBackgroundRead(true);
    registerNamesInTurns();
}

void KTEditor::registerNamesInTurns()
{
    registerNames(8);
    // A 1 ms timer lets the window's own timers in between two turns.
    if (!namesToRegister.isEmpty() && !backgroundRead)
        QTimer::singleShot(1, this, &KTEditor::registerNamesInTurns);
}

void KTEditor::endBackgroundRead(bool takeResult)
{
    if (!backgroundRead)
        return;
    std::unique_ptr<BackgroundRead> read = std::move(backgroundRead);
    if (!takeResult && !read->thread->isFinished()) {
        dropBackgroundRead(std::move(read));
        return;
    }
    read->thread->wait();
    const bool take = takeResult && read->name == fileName && !isModified();
    if (take && read->again) {
        startBackgroundRead(read->keepPlace);
    } else if (take) {
        showReading();
        const Place place = read->keepPlace ? placeIn(editor) : Place();
        takeUp(read->result, false, true);
        // A large text goes into the editor in slices: the place is found
        // once it is all in.
        whenFilled([this, place] { restorePlace(editor, place); });
        // A file that could not be read was warned of instead.
        if (!saidWhenRead.isEmpty() && read->result.read)
            sayWhenRead(saidWhenRead);
        saidWhenRead.clear();
    } else {
        showReading();
        NameSharing::withdraw(this);
        saidWhenRead.clear();
    }
    releaseRead(*read);
}

void KTEditor::releaseRead(BackgroundRead& read)
{
    // A table of a million names takes seconds to free.
    read.base = QHash<QString, int>();
    read.result.base = QHash<QString, int>();
    releaseBeside(read.result.symbolLines);
    releaseBeside(read.result.names);
}

void KTEditor::dropBackgroundRead(std::unique_ptr<BackgroundRead> read)
{
    {
        const QMutexLocker locked(&read->offering);
        read->dropped = true;
    }
    // Its end is not the tab's: the read goes on by itself beside the window
    // and is freed once it has ended; the window does not wait for it.
    read->thread->disconnect(this);
    showReading();
    NameSharing::withdraw(this);
    saidWhenRead.clear();
    BackgroundRead* const left = read.release();
    ReleaseBeside::whenEnded(left->thread.get(), [left]() {
        releaseRead(*left);
        delete left;
    });
}

void KTEditor::registerNames(qint64 sliceMs)
{
    if (namesToRegister.isEmpty())
        return;
    EditorHost* h = host();
    QElapsedTimer slice;
    slice.start();
    int done = 0;
    for (const QString& name : qAsConst(namesToRegister)) {
        if (sliceMs >= 0 && (done & 255) == 0 && slice.elapsed() >= sliceMs)
            break;
        ++done;
        if (!h)
            continue;
        h->registerSymbol(name, this);
        h->addSymbol(name);
    }
    namesToRegister.erase(namesToRegister.begin(), namesToRegister.begin() + done);
    if (namesToRegister.isEmpty())
        namesToRegister = QStringList();   // an emptied list keeps its room
}

void KTEditor::loadIfDeferred() const
{
    if (isLoadDeferred())
        const_cast<KTEditor*>(this)->loadDeferred();
}

// ---- main window ----

void KTEditor::setMainWindow(Tarvik* window)
{
    mainWindow = window;
    ownHost.reset(window ? createTarvikEditorHost(window) : nullptr);
}

Tarvik* KTEditor::getMainWindow() const { return mainWindow; }
void KTEditor::setHost(EditorHost* h) { testHost = h; }
EditorHost* KTEditor::host() const { return testHost ? testHost : ownHost.get(); }

// ---- loading and saving ----

bool KTEditor::changedOnDisk(QByteArray* digest) const
{
    if (fileName.isEmpty())
        return false;
    // Each build, upload and halt looks at every tab's file.
    const DiskStamp stamp = DiskStamp::of(fileName);
    if (!diskDigest.isEmpty() && stamp.size >= backgroundReadSize && stamp == diskStamp)
        return false;
    QByteArray bytes;
    if (!UserFiles::read(fileName, &bytes))
        return false;
    const QByteArray now = digestOf(bytes);
    if (now == diskDigest) {
        diskStamp = stamp;   // touched, the same bytes
        return false;
    }
    if (digest)
        *digest = now;
    return true;
}

KTEditor::DiskState KTEditor::catchUpWithDisk()
{
    // Read beside the window: a version written since the read began is
    // read once more.
    if (backgroundRead) {
        backgroundRead->again = backgroundRead->again || DiskStamp::of(fileName) != backgroundRead->stamp;
        return DiskState::Same;
    }
    // Not read yet: its first use reads the file as it is then.
    if (isLoadDeferred() || diskDigest.isEmpty())
        return DiskState::Same;
    const DiskStamp stamp = DiskStamp::of(fileName);
    const bool large = stamp.size >= backgroundReadSize;
    if (isModified()) {
        QByteArray digest;
        if ((large && stamp == toldStamp) || !changedOnDisk(&digest) || digest == toldDigest)
            return DiskState::Same;
        toldDigest = digest;
        toldStamp = stamp;
        return DiskState::Differs;
    }
    // A large file whose stamp moved is read again beside the window, its
    // digest taken there: the same bytes keep the tab's text.
    const bool readable = stamp.size >= 0 && stamp.size <= UserFiles::defaultReadLimit;
    if (!(large && readable && stamp != diskStamp) && !changedOnDisk())
        return DiskState::Same;
    // Read again where the user was; the breakpoint markers come from the
    // breakpoint list.
    readFile(fileName, true);
    return DiskState::ReadAgain;
}

void KTEditor::catchUpWithDisk(QVector<KTEditor*> editors)
{
    for (KTEditor* e : qAsConst(editors)) {
        if (e->catchUpWithDisk() != DiskState::Differs)
            continue;
        if (EditorHost* h = e->host())
            h->printOutput("Info: " + e->fileName
                           + " on disk differs from the text in its tab, which holds changes not saved: builds "
                             "and halts go by the file on disk");
    }
}

void KTEditor::acceptDiskVersion()
{
    const DiskStamp stamp = DiskStamp::of(fileName);
    QByteArray bytes;
    if (!UserFiles::read(fileName, &bytes))
        return;
    diskDigest = digestOf(bytes);
    diskStamp = stamp;
}

namespace {

// The project reads the names of its folder's files too: when it has read
// the same names, the tab keeps its strings, and each name is held once.
// Else the names a tab offered before (this tab's table while it reads the
// file again) are taken where they are the same: the project and the record
// may hold those strings.
void shareNames(QStringList& names, QHash<QString, int>& lines, const QStringList& known)
{
    if (!known.isEmpty() && known == names) {
        names = known;
    } else {
        bool taken = false;
        for (QString& name : names) {
            const QString offered = NameSharing::take(name);
            taken = taken || offered.constData() != name.constData();
            name = offered;
        }
        if (!taken)
            return;
    }
    QHash<QString, int> shared;
    shared.reserve(lines.size());
    for (const QString& name : qAsConst(names))
        shared.insert(name, lines.value(name));
    lines.swap(shared);
}

} // namespace

void KTEditor::mergeNames(QHash<QString, int> base, ReadText& read)
{
    // The tab's table keeps the names it had and takes the read's.
    read.base = base;
    read.freshNames = 0;
    base.reserve(base.size() + read.symbolLines.size());
    for (auto it = read.symbolLines.cbegin(); it != read.symbolLines.cend(); ++it) {
        auto at = base.find(it.key());
        if (at == base.end()) {
            base.insert(it.key(), it.value());
            ++read.freshNames;
        } else {
            at.value() = it.value();
        }
    }
    read.symbolLines.swap(base);
}

KTEditor::ReadText KTEditor::readText(const QString& name, EditorHost::DefinesParser parser, const QStringList& known,
                                      const std::atomic<bool>* dropped)
{
    const auto droppedNow = [dropped] { return dropped && *dropped; };
    ReadText r;
    r.stamp = DiskStamp::of(name);
    // A pipe or a device is not read: it could hold the window up for good.
    if (!UserFiles::read(name, &r.bytes, &r.problem, UserFiles::defaultReadLimit, UserFiles::Say::Quiet))
        return r;
    r.read = true;
    r.digest = digestOf(r.bytes);
    r.content = decodeFile(r.bytes, &r.codec, &r.byteOrderMark);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    bool allLineFeeds = true;
    const bool hasCarriageReturn = r.content.contains(QLatin1Char('\r'));
    for (QRegularExpressionMatchIterator it = lineEnd.globalMatch(r.content); hasCarriageReturn && it.hasNext();) {
        r.lineEnds.append(it.next().captured());
        allLineFeeds = allLineFeeds && r.lineEnds.last().size() == 1 && r.lineEnds.last().at(0) == QLatin1Char('\n');
    }
    r.newLineEnd = r.lineEnds.isEmpty() ? QStringLiteral("\n") : r.lineEnds.first();   // LF-only files keep none
    if (allLineFeeds)
        r.lineEnds.clear();
    // "\r\n", "\n" and "\r" end a line: once "\r\n" is made "\n", each
    // line end is one character and the lines are those of the text shown.
    r.content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    r.sourceLines = PackedLines::ofText(r.content);
    if (droppedNow())
        return r;
    // The lines as a list only while the read splits and scans them.
    const QStringList lines = r.sourceLines.toList();
    // A statement that stands as it is on its line is kept as its place there.
    r.statementLines = PackedLines::ofList(StatementSplitter::split(lines, &r.statementErrors, &r.statementLineNumbers),
                                           &r.sourceLines, &r.statementLineNumbers);
    if (parser && !droppedNow()) {
        r.names = parser(lines, r.symbolLines);
        r.namesRead = true;
        // The project may have read the file's names since this read began.
        shareNames(r.names, r.symbolLines, known.isEmpty() ? NameSharing::listOf(name) : known);
    }
    return r;
}

void KTEditor::loadFile(QString name)
{
    endBackgroundRead(false);
    namesToRegister.clear();
    ReadText read = readText(name, nullptr);
    const bool sameFile = name == fileName;
    setFileName(name);
    takeUp(read, true, sameFile);
}

void KTEditor::takeUp(ReadText& read, bool namesNow, bool sameFile)
{
    readDeferred = false;
    // The table of names is changed below, and offered again once it is.
    NameSharing::withdraw(this);
    const QString name = fileName;
    // An editor that shows the file's bytes exactly keeps its text and its
    // undo history; the rest is taken up again. A text that took no change
    // since it was read or written is known by that version's digest; else
    // only the version last read or written can be those bytes.
    const bool shownAsRead = sameFile && read.read
                             && ((!shownDigest.isEmpty() && shownDigest == read.digest)
                                 || (!diskDigest.isEmpty() && diskDigest == read.digest
                                     && encodeFile(textToSave(), codec, byteOrderMark) == read.bytes));
    updateTitle(name);
    diskDigest.clear();
    diskStamp = DiskStamp();
    shownDigest.clear();
    if (!read.read) {
        const QString& problem = read.problem;
        const QString kind = UserFiles::strangeKind(name);
        const QString why = !kind.isEmpty() ? "it is not a regular file (it is " + kind + ")"
                            : problem.startsWith(name) ? problem.mid(problem.indexOf(": ") + 2).chopped(1)
                                                       : problem;
        Prompts::warning(this, "Application", QString("Cannot read file %1:\n%2.").arg(name, why));
        return;
    }
    diskDigest = read.digest;
    diskStamp = read.stamp;
    codec = read.codec;
    byteOrderMark = read.byteOrderMark;
    lineEnds = std::move(read.lineEnds);
    newLineEnd = read.newLineEnd;
    if (sameFile && !shownAsRead)
        moveBreakpoints(host(), name, sourceLines, read.sourceLines, read.followedFrom, read.linesFollowed);
    sourceLines = std::move(read.sourceLines);
    if (!shownAsRead)
        setShownText(read.content);
    if (editor)
        editor->document()->setModified(false);
    shownDigest = read.digest;

    statementLines = std::move(read.statementLines);
    statementLineNumbers = std::move(read.statementLineNumbers);
    EditorHost* h = host();
    if (h) {
        for (const QString& error : qAsConst(read.statementErrors))
            h->printError(error);
    }
    if (h && h->hasProject()) {
        int fresh = -1;   // names the table did not hold
        if (read.namesRead) {
            // Merged beside the window into the table the tab still holds.
            if (read.freshNames >= 0 ? symbolLines.isSharedWith(read.base) : symbolLines.isEmpty()) {
                fresh = read.freshNames;
                symbolLines.swap(read.symbolLines);
            } else {
                for (auto it = read.symbolLines.cbegin(); it != read.symbolLines.cend(); ++it)
                    symbolLines.insert(it.key(), it.value());
            }
            namesToRegister = std::move(read.names);
        } else {
            namesToRegister = h->parseDefines(sourceLines.toList(), symbolLines);
        }
        h->expectSymbols(fresh >= 0 ? fresh : namesToRegister.size());
        NameSharing::offer(this, fileName, symbolLines);
    }
    if (namesNow)
        registerNames(-1);
    updateCompleter();

    if (!h)
        return;
    if (h->hasProject()) {
        debuggable = h->isDebugFile(fileName);
        if (h->isBuiltForDebug())
            debuggable = true;
    }
    if (debuggableAfterRead >= 0)
        debuggable = debuggableAfterRead == 1;
    debuggableAfterRead = -1;
    // The markers come from the breakpoint list, once each, also when the
    // file is loaded again.
    breakpointLines.clear();
    disabledBreakpointLines.clear();
    for (const EditorBreakpoint& bp : h->breakpoints()) {
        if (bp.line < 0 || bp.file != fileName)
            continue;
        if (bp.enabled)
            addBreakpointLine(bp.line);
        else
            disabledBreakpointLines.append(bp.line);
    }
    if (!h->hasProject())
        return;
    static const QRegularExpression dropped(QStringLiteral("[\\s\"]"));
    const PackedLines statements = statementLines;   // an include opened may read this file again
    for (int i = 0; i < statements.size(); ++i) {
        const QStringRef statement = statements.at(i);
        if (!statement.startsWith(QLatin1String("#include")))
            continue;
        const QString header = statement.mid(9).toString().remove(dropped);
        const QString path = h->findInclude(header);
        if (!path.isEmpty() && !h->findEditor(path))
            h->openFileInEditor(path, true);
    }
}

QString KTEditor::textToSave() const
{
    QString text = editor && !isFilling() ? editor->document()->toRawText() : shownText;
    text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    if (lineEnds.isEmpty() && newLineEnd == QLatin1String("\n"))
        return text;
    // Give every line the end it had in the file; lines beyond get the file's first.
    QString out;
    out.reserve(text.size() + text.size() / 16);
    int line = 0;
    int from = 0;
    for (int at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), from)) {
        out += text.midRef(from, at - from);
        out += line < lineEnds.size() ? lineEnds.at(line) : newLineEnd;
        ++line;
        from = at + 1;
    }
    out += text.midRef(from);
    return out;
}

bool KTEditor::writeDocument(QString* error, bool keepDiskVersion)
{
    const QByteArray bytes = encodeFile(textToSave(), codec, byteOrderMark);
    // The version on disk is kept first, by the one backup rule; the new
    // text then takes the file's place whole, or nothing changes.
    EditorHost* h = host();
    const QString folder = h && h->hasProject() && fileName.startsWith(h->projectPath() + "/") ? h->projectPath()
                                                                                               : QString();
    QString problem = UserFiles::prepareWrite(folder, fileName);
    int osError = 0;
    if (problem.isEmpty()
        && !FileBackup::keep(fileName, FileBackup::Writer::Editor, keepDiskVersion, &problem, &osError)) {
        *error = "it is not saved: " + problem + ". Your text is still in this tab: " + FileBackup::advice(osError);
        return false;
    }
    if (!problem.isEmpty() || !UserFiles::write(folder, fileName, bytes, &problem)) {
        *error = problem;
        return false;
    }
    diskDigest = digestOf(bytes);
    diskStamp = DiskStamp::of(fileName);
    shownDigest = diskDigest;   // saveFile clears the modified flag next
    return true;
}

bool KTEditor::overwriteChangedFile(bool* changed)
{
    *changed = false;
    if (diskDigest.isEmpty())
        return true;
    // A file gone or unreadable holds nothing of another program to keep.
    *changed = changedOnDisk();
    if (!*changed)
        return true;
    const QString text = QString("The file %1 was changed on disk by another program since it was loaded.\n"
                                 "Save overwrites it; its disk version is kept as %2.")
                             .arg(fileName, FileBackup::nameFor(fileName));
    return Prompts::warning(this, "Application", text, QMessageBox::Save | QMessageBox::Cancel,
                            QMessageBox::Cancel) == QMessageBox::Save;
}

bool KTEditor::saveFile()
{
    if (fileName.isEmpty())
        return saveFileAs();
    if (!isModified())
        return true;
    bool changedOnDisk = false;
    if (!overwriteChangedFile(&changedOnDisk))
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool written = writeDocument(&error, changedOnDisk);
    QApplication::restoreOverrideCursor();
    if (!written) {
        Prompts::warning(this, "Application", QString("Cannot write file %1:\n%2.").arg(fileName, error));
        return false;
    }
    editor->document()->setModified(false);
    if (EditorHost* h = host())
        h->showStatus("File " + fileName + " saved", 2000);
    return true;
}

bool KTEditor::saveFileAs()
{
    EditorHost* h = host();
    const QString folder = (h && h->hasProject()) ? h->projectPath() : QString();
    const QString chosen = Prompts::saveFileName(this, QString(), folder);
    if (chosen.isEmpty())
        return false;
    setFileName(chosen);
    updateTitle(fileName);
    diskDigest.clear();  // another file: the save dialog asked before replacing it
    codeEditor()->document()->setModified(true);
    if (!saveFile())
        return false;
    // The file's history starts at the text it was saved with: an Undo
    // reaches no text of the editor's life before the file had it.
    editor->document()->clearUndoRedoStacks();
    return true;
}

void KTEditor::closeEvent(QCloseEvent* event)
{
    // A failed or cancelled save keeps the tab open, so the text is not lost.
    if (isModified() && !saveFile()) {
        event->ignore();
        return;
    }
    event->accept();
}

void KTEditor::focusInEvent(QFocusEvent*)
{
    if (EditorHost* h = host())
        h->setCurrentEditor(this);
}

bool KTEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The editor the user clicks or types in is the one the actions take,
    // also when no focus moved with the click (a window of its own that the
    // keys reach while another window keeps the keyboard's focus).
    const QEvent::Type type = event->type();
    const bool focused = watched == editor && type == QEvent::FocusIn;
    const bool used = (watched == editor && type == QEvent::KeyPress)
                      || (editor && watched == editor->viewport() && type == QEvent::MouseButtonPress);
    if (focused || used) {
        EditorHost* h = host();
        if (h && (focused || h->currentEditor() != this))
            h->setCurrentEditor(this);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- accessors ----

QString KTEditor::getFileName() const { return fileName; }

void KTEditor::setFileName(const QString& name)
{
    if (name == fileName)
        return;
    fileName = name;
    emit fileNameChanged();
}
bool KTEditor::isModified() const { return editor && editor->document()->isModified(); }
QString KTEditor::text() const { return codeEditor()->toPlainText(); }
void KTEditor::setDebuggable(bool on)
{
    // A file still to read, or read beside the window, is not waited for:
    // its read decides first and this stands over it.
    if (readDeferred || backgroundRead)
        debuggableAfterRead = on ? 1 : 0;
    debuggable = on;
}
bool KTEditor::isDebuggable() const
{
    loadIfDeferred();
    return debuggable;
}
QVector<int> KTEditor::getBreakpointLines() const
{
    loadIfDeferred();
    return breakpointLines;
}
QVector<int> KTEditor::getDisabledBreakpointLines() const
{
    loadIfDeferred();
    return disabledBreakpointLines;
}
void KTEditor::markersNow(QVector<int>* enabled, QVector<int>* disabled) const
{
    *enabled = breakpointLines;
    *disabled = disabledBreakpointLines;
}
void KTEditor::repaintMarkers()
{
    if (editor)
        editor->lineNumberArea()->update();
}
bool KTEditor::debuggableNow() const
{
    // What the take-up of a read still to come decides, from what it asks.
    if (!readDeferred && !backgroundRead)
        return debuggable;
    if (debuggableAfterRead >= 0)
        return debuggableAfterRead == 1;
    EditorHost* h = host();
    if (h && h->hasProject())
        return h->isBuiltForDebug() || h->isDebugFile(fileName);
    return debuggable;
}
QStringList KTEditor::getSourceLines() const
{
    loadIfDeferred();
    return sourceLines.toList();
}
QStringList KTEditor::getStatementLines() const
{
    loadIfDeferred();
    return statementLines.toList();
}
PackedLines KTEditor::getPackedStatementLines() const
{
    loadIfDeferred();
    return statementLines;
}
QVector<int> KTEditor::getStatementLineNumbers() const
{
    loadIfDeferred();
    return statementLineNumbers;
}
QStringList KTEditor::symbols() const
{
    loadIfDeferred();
    return symbolLines.keys();
}
void KTEditor::gotoLine(int line) { codeEditor()->gotoLine(line); }
void KTEditor::setEditorFont(QFont font)
{
    fontChosen = true;
    chosenFont = font;
    if (!editor)
        return;
    editor->setFont(font);
    editor->updateLineNumberAreaWidth(0);   // the gutter is measured in the font
}
void KTEditor::find(QString text, int direction) { codeEditor()->findText(text, direction); }
void KTEditor::replace(QString find, QString with, int direction) { codeEditor()->replaceText(find, with, direction); }
void KTEditor::paintDebugLine()
{
    // A tab not made yet paints its line when it is made; one that stops
    // in this file has all its lines first.
    if (!editor)
        return;
    const int line = currentDebugLine();
    if (line >= 0)
        completeFill();
    editor->paintLineMarker(line);
}

void KTEditor::setReadOnly(bool on)
{
    readOnly = on;
    if (!editor)
        return;
    // A tab still reading or taking its text in takes no edit.
    editor->setReadOnly(on || backgroundRead || isFilling());
    editor->updateExtraSelection();
}

void KTEditor::setUserText(QString text)
{
    codeEditor()->setUserText(text);
}

QString KTEditor::userText() const
{
    return editor ? editor->userText() : QString();
}

bool KTEditor::hasBreakpointLine(int line) const
{
    loadIfDeferred();
    return breakpointLines.contains(line);
}
bool KTEditor::hasDisabledBreakpointLine(int line) const
{
    loadIfDeferred();
    return disabledBreakpointLines.contains(line);
}
// The markers are made again from the breakpoint list when a read is taken
// up: a change to them is not held up by a read under way, and stands.
void KTEditor::removeBreakpointLine(int line)
{
    breakpointLines.removeAll(line);
}
void KTEditor::removeDisabledBreakpointLine(int line)
{
    disabledBreakpointLines.removeAll(line);
}
void KTEditor::addDisabledBreakpointLine(int line)
{
    disabledBreakpointLines.append(line);
}

void KTEditor::addBreakpointLine(int line)
{
    if (debuggableNow()) {
        breakpointLines.append(line);
    } else if (EditorHost* h = host()) {
        h->printOutput("Info: file is not debuggable, need to set it debuggable in project file");
    }
}

// ---- debug line, symbols, search ----

int KTEditor::currentDebugLine() const
{
    EditorHost* h = host();
    if (!h || !h->hasProject())
        return -1;
    const QString stopFile = h->stopFile();
    if (stopFile.isEmpty())
        return -1;
    const QString own = h->projectPath() + "/" + stopFile;
    if (own == fileName) {
        // The line counts the lines of the text the program was built
        // from: a tab that stands on other text has no bar.
        const QByteArray built = h->stopVersion();
        return built.isEmpty() || built == diskDigest ? h->stopLine() : -1;
    }
    // A runtime source of the installation, which the project build compiled.
    if (installDir.isEmpty() || QFileInfo(fileName).fileName() != QFileInfo(stopFile).fileName()
        || QFileInfo::exists(own))
        return -1;
    const QString runtime = QFileInfo(installDir + "/src").canonicalFilePath();
    return !runtime.isEmpty() && QFileInfo(fileName).canonicalFilePath().startsWith(runtime + "/") ? h->stopLine()
                                                                                                 : -1;
}

namespace {
// How far above its opening brace a function's name is looked for: the head
// is the brace's line or the nearest line with text above it.
const int HeadLinesAbove = 8;
} // namespace

int KTEditor::symbolLine(QString name) const
{
    loadIfDeferred();
    const auto it = symbolLines.constFind(name);
    if (it == symbolLines.constEnd())
        return -1;
    // A function is recorded at its opening brace, which may stand below the
    // head that names it: the line of the name is the one to show.
    const QRegularExpression word("\\b" + QRegularExpression::escape(name) + "\\b");
    const int recorded = it.value();
    for (int i = qMin(recorded, sourceLines.size() - 1); i >= 0 && i >= recorded - HeadLinesAbove; --i) {
        if (sourceLines.at(i).toString().contains(word))
            return i + 1;
    }
    return recorded + 1;
}

QString KTEditor::findText(QString text)
{
    if (text.isEmpty())
        return QString();
    loadIfDeferred();
    static const QRegularExpression leadingSpace(QStringLiteral("^\\s+"));
    // Line by line, so that a tab not shown yet is searched without making its widget.
    const QStringList lines =
        (editor && !isFilling() ? editor->document()->toPlainText() : shownText).split(QLatin1Char('\n'));
    QString report;
    int count = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(text, Qt::CaseInsensitive))
            continue;
        QString line = lines.at(i);
        line.remove(leadingSpace);
        report += "  " + QString::number(i + 1) + "\t" + line + "\n";
        ++count;
    }
    if (count == 0)
        return QString();
    return fileName + " (" + QString::number(count) + ")\n" + report;
}

void KTEditor::updateTitle(QString name)
{
    const int n = width() / 10;
    setWindowTitle(name.size() <= n ? name : "..." + name.right(n));
}

void KTEditor::splitStatements()
{
    QStringList errors;
    const QStringList statements = StatementSplitter::split(sourceLines.toList(), &errors, &statementLineNumbers);
    statementLines = PackedLines::ofList(statements, &sourceLines, &statementLineNumbers);
    if (EditorHost* h = host()) {
        for (const QString& error : errors)
            h->printError(error);
    }
}

bool KTEditor::stripComments(QString& line, bool& inBlockComment)
{
    return StatementSplitter::stripComments(line, inBlockComment);
}

bool KTEditor::registerSymbols()
{
    EditorHost* h = host();
    if (!h)
        return false;
    NameSharing::withdraw(this);
    const QStringList names = h->hasProject() ? h->parseDefines(sourceLines.toList(), symbolLines) : QStringList();
    if (h->hasProject())
        NameSharing::offer(this, fileName, symbolLines);
    for (const QString& name : names) {
        h->registerSymbol(name, this);
        h->addSymbol(name);
    }
    return true;
}

bool KTEditor::updateCompleter()
{
    // The words are taken when the editor widget is made.
    if (!completerModel)
        return true;
    EditorHost* h = host();
    completerModel->setStringList((h && h->hasProject()) ? h->completionWords() : QStringList());
    return true;
}
