#ifndef KTPROJECT_H
#define KTPROJECT_H

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "breakpointrecord.h"
#include "debugtables.h"
#include "compilerviews.h"
#include "projectrecords.h"
#include "recordfile.h"

class QElapsedTimer;
class QIODevice;
class QPlainTextEdit;
class QTextStream;
class Tarvik;
class processThread;
class CTypeReader;
struct StatementText;
struct DefinesQueue;
class ProjectHost;
struct ProjectReadState;
struct StepSession;
struct HaltedProgram;

// Output folders inside every project folder.
extern const char* const releaseDirName;
extern const char* const debugDirName;
extern const char* const libDirName;

// Technology indexes, in the order of the technology names.
enum TechIndex { TechT4 = 0, TechT5, TechD6, TechY5, TechY6, TechY7 };
enum ConvertOption : char { ConvertI = 'i', ConvertL = 'l', ConvertP = 'p' };

// The open project: the settings of its project file, its source lists, the
// MCU register table written into every image and its two debug records.
class KTProject : public QObject
{
    Q_OBJECT
    friend class DeclarationScan;   // the declaration parser (debuginfo/declparser.cpp)
    friend struct RecordSetup;      // tests that set a record up by hand
public:
    KTProject(Tarvik* mainWindow, QObject* parent = nullptr);
    // A project served by another host (tests); it owns nothing of the host.
    KTProject(ProjectHost* host, QObject* parent = nullptr);
    ~KTProject() override;

    // Accessors.
    void setMainWindow(Tarvik* window) { mainWindow = window; }
    Tarvik* getMainWindow() const { return mainWindow; }
    ProjectHost* getHost() const { return host; }
    void setPath(const QString& p) { path = p; }
    QString getPath() const { return path; }
    void setName(const QString& n) { name = n; }
    QString getName() const { return name; }
    QString getTech() const { return tech; }
    void setTarget(const QString& t) { target = t; }
    QString getTarget() const { return target; }
    void setTargetAddress(const QString& address);
    QString getTargetAddress() const { return targetAddress; }
    void setDataAddress(const QString& address) { dataAddress = address; }
    QString getDataAddress() const { return dataAddress; }
    QString getRodataAddress() const { return rodataAddress; }
    QString getBinaryPath() const { return binaryPath; }
    QString builtImage() const;
    void appendBuildOutput(const QString& text) { reading.buildOutput += text; }
    bool getAutoload() const { return autoload; }
    bool getUseEntry() const { return useEntry; }
    char getConvertOption() const { return convertOption; }
    bool isDebugBuild() const { return inUse.debugTablesValid; }
    int getDebugFileCount() const { return debugFiles.size(); }
    quint8 getMacAddress() const { return macAddress; }
    bool isBuiltForDebug() const { return builtForDebug || inUse.debugTablesValid; }
    int getMcuFreq() const { return mcuFreq; }
    int getXtalFreq() const { return xtalFreq; }
    int getPllFreq() const { return pllFreq; }
    bool getUseXtal() const { return useXtal; }
    bool getPllMode() const { return pllMode; }
    int getPllCode() const { return pllCode; }
    int getMcuDivider() const { return mcuDivider; }
    bool isLibraryBuild() const { return libraryBuild; }
    int getTechIndex() const { return techIndex; }
    QVector<VariableRecord> getRegisterTable() const { return registerTable; }
    // The names each file defines; files still queued (readDefinesLater) are read first.
    QHash<QString, QStringList> getHeaderDefines() const;

    void setTech(const QString& name);
    QString toolchainTech() const;
    void clean();
    void cleanLibrary();
    int wordIndex(const QString& address) const;
    QString wordAddress(int index) const;
    QStringList modifiedFiles() const;
    void clear();
    void resetDebugTables();
    void clearDebugTables() { resetDebugTables(); }  // the same reset, as a build's first step names it
    void clearSources();
    void scanSources(const QString& folder, QVector<QString>& cList, QVector<QString>& hList,
                     QVector<QString>& aList, QVector<QString>& includeList, const QString& relPath);

    // The project file.
    void open(const QString& fileName);
    void parseText(const QString& text);
    void parse(QTextStream& stream);
    QString toText() const;
    void showText();
    bool save(bool readPane = true);   // false when not written; readPane false: the lists as they stand
    // Writes text to a file so that a failed write leaves the old file in
    // place; the old file is kept by the backup rule (FileBackup), and
    // nothing is written when a needed backup cannot be made. writer writes
    // the text to the open device and says whether it succeeded. *error: why
    // nothing was written. changedElsewhere: the file on disk is not the
    // version the project read or wrote.
    static bool writeFileKeepingBackup(
        const QString& fileName, const QString& text,
        const std::function<bool(QIODevice&, const QString&)>& writer = nullptr, QString* error = nullptr,
        bool changedElsewhere = false);

    // Source set and names.
    static QVector<QString> parseDefines(const QVector<QString>& lines, QHash<QString, int>& lineOf);
    void readDefines(const QString& file);
    // A project read queues its sources' names: the window's event loop reads
    // them a few at a time, or all at the first use (getHeaderDefines).
    void readDefinesLater(const QString& file);
    void readQueuedDefines();
    bool hasQueuedDefines() const;
    // The file's names are forgotten, queued or read.
    void forgetDefines(const QString& file);
    void addCSource(const QString& file);
    void addHeader(const QString& file);
    void addSystemSource(const QString& module);

    // Include resolution and per-file queries.
    void addLibrary(const QString& library);
    void addASource(const QString& file);
    QString findInclude(const QString& name) const;
    void openIncludedHeaders();
    bool isDebugFile(QString file) const;
    bool isDefined(const QString& macro) const;
    // Macros and block declarations of a given record (the readers of a
    // build or project read ask the reading).
    static bool isDefinedIn(const DebugRecord& record, const QString& macro);
    static QString defineValueIn(const DebugRecord& record, const QString& macro);
    static const BlockDeclaration* visibleDeclarationIn(const DebugRecord& record, const QString& file,
                                                        const QString& function, const QString& name, int line,
                                                        bool asWritten);
    int assemblyLine(QString file, int line);
    bool isType(const QString& typeName) const;
    QString fileTextAddress(const QString& file) const;
    QString assemblyText(QString file) const;
    QString lineAddress(QString file, int& line) const;
    QString nextLineAddress(const QString& file, int& line) const;
    // The code of a header's line in every source that compiles a copy of it
    // (a static inline function): each copy's address and source, for the
    // first line at or after line that has code (line moves there).
    QVector<QPair<QString, QString>> lineCopies(const QString& file, int& line) const;

    // Clock configuration.
    void checkClocks();

    // The debug records. The record in use is what the debugger reads of the
    // program on the MCU; builds and project reads fill the reading, each
    // inside a ReadingScope. Until the record is pinned (an upload installs a
    // record, or a debug session meets a reading) the record in use follows
    // each finished reading; afterwards only an upload changes it.
    const DebugRecord& record() const { return inUse; }
    const DebugRecord& latestReading() const { return reading; }
    class ReadingScope
    {
    public:
        // publish: at its end, an unpinned record in use takes the reading
        // (a build's own scope leaves that to the build's end).
        explicit ReadingScope(KTProject* project, bool publish = true);
        ~ReadingScope();
        ReadingScope(const ReadingScope&) = delete;
        ReadingScope& operator=(const ReadingScope&) = delete;

    private:
        KTProject* p;
        bool publish;
    };
    bool isRecordPinned() const { return recordPinned; }
    void pinRecord();
    // A session: once the project read has ended, a record with tables stops following the readings.
    void holdRecordForSession();
    // A build of this project ended, its image written or not.
    void buildFinished(bool imageWritten);
    bool buildRunning = false;    // the queue's steps read: whether to pin was decided at its start
    // A load of imageFile starts with bytes: its record is read meanwhile.
    void uploadStarts(const QString& imageFile, const QByteArray& bytes);
    // An upload of imageFile (the digest of the bytes it sent; empty: as on
    // disk): kept (a record installed for it before), else the record of the
    // build that wrote it, when it is this project's own output (RecordKeeper),
    // becomes the one in use, or none. True when it has debug tables.
    bool installRecord(const QString& imageFile, const QByteArray& uploaded = {}, const DebugRecord* kept = nullptr);
    // An upload that did not end: the MCU may hold part of a program, so no
    // record describes it: the one in use (until an upload ends) and the load's read are dropped.
    void dropRecord();
    // An upload from the window installed this project's record in use.
    bool isRecordInstalled() const { return recordInstalled; }
    // The last upload did not end (dropRecord) and none has since.
    bool isRecordDropped() const { return recordDropped; }

    // The build (the build queue and its driver fill these in).
    void build(bool debug);
    bool checkBuildable();   // false, with the reason printed, when a build cannot run
    bool hasNewSources();
    void buildRelease();
    void buildDebug();
    void buildLibrary();
    bool runConvert(int option);
    bool isOutOfDate(const QString& source, const QString& object) const;
    // The folders the compiler looks for headers in, each ending in "/": the
    // build's check follows a source's includes through them (a pipe, a
    // device or a link to nowhere is named; a header named by a macro noted).
    QStringList dependencyFolders() const;
    bool isAnyOutOfDate(const QVector<QString>& sources, const QString& target) const;

    // Debug information (the parsers of the debug-information code).
    void baseTypes();
    bool addType(const QString& typeName, const TypeNode& node);
    TypeNode getType(const QString& typeName);
    TypeNode declaredType(const QString& file, const QString& function, const QString& variable) const;
    bool parseCSource(const QString& file, QStringList& parsedFiles);
    bool defineMacro(const QString& macro, const QString& value);
    QString defineValue(const QString& macro) const;
    // Sources the project reads have given the preprocessor (a run reads
    // several; a rerun of an unchanged source reuses its output).
    int preprocessorRunCount() const { return preprocessorStarts; }
    // A project read's compiler runs go on while the window answers (a host
    // that reads in background); the types, macros and declarations they
    // give are read when they end. What needs them calls awaitRead first.
    bool isReading() const { return pendingRead != nullptr; }
    // A command waits for the read (awaitRead): the project stays until it ends.
    bool isAwaitingRead() const { return awaitingRead > 0; }
    bool awaitRead();  // false: the read was dropped (the window closed) before it ended
    bool queueBehindRead(std::function<void(bool, const QString&)> then);  // the same, beside the window
    void dropRead(const QString& why = QString(), bool replaced = false);
    bool parseDeclarations(const QString& file, QStringList& parsedFiles);
    // Types, macros and declarations of a C source as its preprocessor output in the debug folder gives
    // them; the first source of a debug build starts the tables afresh. False when there is no such output.
    // With walk, only the output is read here: the rest goes on in slices (preprocessedwalk.h).
    struct PreprocessedWalk;
    bool parsePreprocessed(const QString& file, std::shared_ptr<PreprocessedWalk>* walk = nullptr);
    // Variable expressions ("n", "n[i]", "a.b.c[i]") and the variable lists.
    QVector<VariableRecord> findVariable(QString file, QString function, const QString& expression);
    // Byte offset of a store's target ("buf[i]", "r.pts[2].y") within its variable,
    // declared in file and function; an index that is no constant counts as 0 and
    // sets indexed; aggregate tells a structure or union. -1 when the path does not
    // fit the declared type or ends in a bit field.
    int storeOffset(const QString& file, const QString& function, const QString& path, bool* indexed,
                    bool* aggregate) const;
    QVector<VariableRecord> evalVariable(const QString& address, QStringList memberPath, const TypeNode& node,
                                         const QString& file, const QString& function);
    QVector<VariableRecord> evalUnion(const QString& address, QStringList memberPath, const TypeNode& node,
                                      const QString& file, const QString& function);
    QVector<VariableRecord> evalArray(const QString& address, const QString& arrayName, const TypeNode& node,
                                      int index, const QString& file, const QString& function);
    QString variableRecords(const QString& file, const QString& function, const QString& variable) const;
    QVector<VariableRecord> buildVariableList(const QString& file, const QString& function) const;
    QVector<VariableRecord> extractLocalVariables(const BreakpointRecord& stopLocation);
    QVector<VariableRecord> extractVariables(const BreakpointRecord& stopLocation, const QString& expression);
    bool parseListing(const QString& sourceFile, const CompilerLines* made = nullptr);   // made: by the job below
    std::function<CompilerLines()> compilerLinesJob(const QString& sourceFile) const;   // null: made at the parse
    bool parseFrames(const QString& sourceFile);
    bool parseMap();
    void fillVariableTree();
    // Lookups in the function table and the stop location and step targets.
    QString functionStart(const QString& name) const;
    QString functionFile(const QString& name, int& line) const;
    int functionIndexAt(const QString& address) const;
    QString functionStartAt(const QString& address) const;
    QString functionEndAt(const QString& address) const;
    QString functionAt(const QString& address) const;
    QString scopedLocalAt(const QString& file, const QString& function, const QString& name, int line) const;
    // The declaration of a name inside a function that is visible at a line;
    // null when the name is declared there no more than once. Halted, a
    // block's variable is its own from the block's start (as the compiler
    // scopes it); C's names from the declaration on (asWritten).
    const BlockDeclaration* visibleDeclaration(const QString& file, const QString& function, const QString& name,
                                               int line, bool asWritten = false) const;
    // The declared type of a variable as seen from a line of its function.
    TypeNode declaredTypeAt(const QString& file, const QString& function, const QString& variable, int line) const;
    // The variable is a local in the frame of the function where the target
    // halted last (not a static of that function).
    bool inFrameAtHalt(const QString& file, const QString& function, const QString& name) const;
    bool dumpFunctionMap() const;
    BreakpointRecord findCurrentBreakpoint(const QString& pc) const;
    // The step targets one walk over the static code gives; run control
    // plans its steps with planStep.
    bool findNextBreakpoint(const QString& pc, bool stepIn, QString& brk0, QString& brk1,
                            bool& endOfFunction);
    // One turn of a step (stepplan.h): at its start (first) or at a halt of
    // it; brk0 and brk1 are the register values to load for StepLoad.
    int planStep(StepSession& session, const HaltedProgram& halt, bool first, QString& brk0, QString& brk1);

    // Members, in the order of the project's description.
    Tarvik* mainWindow = nullptr;
    QPlainTextEdit* projectEditor = nullptr;
    processThread* buildQueue = nullptr;
    QString projectFile;
    QByteArray projectFileDigest;   // the project file as last read or written; empty: unknown
    QString path;
    QString name;
    QString tech;
    QString target;
    QString targetAddress = "0";
    QString defaultTargetAddress;
    QString rodataAddress;
    QString defaultRodataAddress;
    QString dataAddress;
    QString defaultDataAddress;
    QString binaryPath;
    QVector<QString> libraries;
    QVector<QString> customLibraries;
    QVector<QString> cSourceEntries;
    QVector<QString> aSourceEntries;
    QVector<QString> headerEntries;
    QVector<QString> cSources;
    QVector<QString> aSources;
    QVector<QString> headers;
    QVector<QString> includePathEntries;
    QVector<QString> includeDirs;
    QVector<QString> systemSources;
    QVector<QString> usedSystemCSources;
    QVector<QString> systemCSources;
    QVector<QString> systemHeaders;
    QVector<QString> modules;
    bool autoload = false;
    int mcuFreq = 6;   // the PLL's 96 MHz divided by 16 (divider code 0)
    bool useXtal = true;
    int xtalFreq = 8;
    int pllFreq = 96;
    bool pllMode = false;
    int pllCode = 0;
    int mcuDivider = 0;
    quint8 macAddress = 0x20;
    bool useEntry = true;
    char convertOption = 'p';
    QHash<QString, int> debugFiles;
    QHash<QString, QString> functionTexts;
    bool builtForDebug = false;
    QHash<QString, QStringList> headerDefines;
    bool libraryBuild = false;
    int techIndex = TechT4;
    QVector<VariableRecord> registerTable;

    // Keys that the writer keeps only because the project text gave them.
    bool useXtalGiven = false;
    bool loadTypeGiven = false;
    bool useEntryGiven = false;
    bool convertOptionGiven = false;
    QStringList registerKeysGiven;

    // The last read reached the end of the text (no format error, no refused value).
    bool readComplete = false;

    QHash<QString, QByteArray> sourceDigests() const;
    // The sources changed or gone since record's Build Debug, joined by commas; empty when none did.
    // Read beside the window: the action that asks waits for them in an event loop of its own.
    QString changedDebugSource(const DebugRecord& record) const;

private:
    void init();
    // Deletes and creates an output folder again; a linked one is left as it is.
    void recreateFolder(const char* folder);
    void beginReading();
    void endReading(bool publish);
    // An unpinned record in use takes the finished reading (giveBack: a build's end, see debugrecord.cpp).
    void publishReading(bool giveBack = false);
    DebugRecord reading;          // what builds and project reads fill
    DebugRecord inUse;            // the record in use, changed only as above
    bool recordPinned = false;
    bool recordInstalled = false;
    bool recordDropped = false;
    int readingDepth = 0;
    RecordKeeper records;   // writes, reads and chooses the records of this project's images
    QString imagePath(const QString& file) const;
    void formatError(const ProjectReadState& state, const QString& what);
    bool readKey(ProjectReadState& state, const QStringList& words, const QString& valueText,
                 bool keyLine);
    bool readListWord(ProjectReadState& state, const QString& key, const QString& word);
    void buildSourceSet(bool hadTargetAddress, const QString& lastTargetAddress,
                        bool hadDataAddress, const QString& lastDataAddress);
    QString relativeName(QString file) const;
    bool haltFunction(const BreakpointRecord& stopLocation, FunctionRecord* function, bool* outside);
    int haltLine = -1;   // source line of the last halt resolved, -1 when none
    bool statementLinesOf(const QString& file, QStringList* lines, QVector<int>* numbers, class LinesBeside*) const;
    // The declaration side's readers (debuginfo/typeparser.cpp, declparser.cpp, preprocessedsource.cpp).
    void scanTypes(CTypeReader& reader, const StatementText& text, QStringList& visited);
    // One line of a file's type parse: the header it includes when that is to be read next.
    QString scanTypeLine(CTypeReader& reader, const StatementText& text, int k);
    struct TypeWalk;   // a source's type parse that a project read goes on with in slices
    // Opens the file in the walk as parseCSource does; false when it is not parsed.
    bool enterTypeFile(TypeWalk& walk, const QString& file);
    // Null when the source is not parsed; text: its statement lines, read already.
    std::shared_ptr<TypeWalk> startTypeWalk(const QString& file, QStringList& visited, StatementText* text = nullptr);
    // Reads the walk's lines until it ends (true) or clock passes sliceMs (-1: no bound).
    bool stepTypeWalk(TypeWalk& walk, const QElapsedTimer& clock, qint64 sliceMs);
    struct DeclarationWalk;   // the same for a source's declaration scan (parseDeclarations)
    std::shared_ptr<DeclarationWalk> startDeclarationWalk(const QString& file, QStringList& parsedFiles,
                                                          StatementText* text = nullptr);
    bool stepDeclarationWalk(DeclarationWalk& walk, const QElapsedTimer& clock, qint64 sliceMs);
    void scanDeclarations(const QString& file, const StatementText& text, QStringList& headers,
                          const QString& header = QString());
    // A preprocessor output's statement lines in the project folder path (touches nothing else: runs beside).
    static void readPreprocessedText(QString output, const QString& path, StatementText* text);
    // The statement lines of a C source as the compiler reads it, from its
    // view while fresh; false (text untouched) when there is none.
    bool compilerView(const QString& file, StatementText* text) const;
    // The compiler and flags that a source's view is read with (a debug build's).
    QStringList preprocessCommand() const;
    // The fresh view of a source (relative to the project), loading the key
    // of the last Build Debug's output when none is held; null when none.
    QString freshView(const QString& file) const;
    QString freshView(const QString& file, const QStringList& command) const;
    // Reads the types, macros and declarations of the C sources, after the
    // preprocessor has run for each with no fresh view (each run bounded in
    // time, a failed run said once).
    void readSources(const QVector<QString>& sources);
    struct SourceRead;
    // Ending a read under way ends its runs and their thread.
    struct SourceReadEnd
    {
        void operator()(SourceRead* read) const;
    };
    std::unique_ptr<SourceRead, SourceReadEnd> pendingRead;   // runs under way, null when none
    quint64 readsStarted = 0;
    bool completingRead = false;
    int awaitingRead = 0;     // awaitRead's loops under way
    void runsEnded(quint64 number);
    // The runs start once the window has read the files it lists (or a wait for the read begins).
    void letRunsStart(quint64 number);
    // Keeps the runs' views and parses; the window's turn parses a slice of
    // the sources, whole parses them all.
    void completeRead(bool whole);
    // Parses the next sources for at most sliceMs (-1: all); true once done.
    bool parseSome(SourceRead& read, qint64 sliceMs);
    // The read under way asks for each source's view twice (types, then
    // declarations): each is split once (null: the source has none).
    mutable QHash<QString, std::shared_ptr<const StatementText>> compilerViews;
    bool keepCompilerViews = false;
    mutable CompilerViews views;            // the one owner of every source's view
    QSet<QString> failedRunsSaid;            // sources whose failed run was said
    mutable int preprocessorStarts = 0;   // sources given the preprocessor by project reads
public:
    int preprocessorTimeLimitMs = 30000;  // a preprocessor run at a project read, at most
    int preprocessorRunSources = 0;       // sources one run reads at most; 0: as the sources and cores need
private:
    int typeIncludeDepth = 0;             // includes open in parseCSource
    QStringList compilerViewSources, limitsSaid;   // read from their compiler views this build; types said unresolved
    void defineCompilerTypes();
    QVector<VariableRecord> expandVariable(const QString& address, const QString& displayName,
                                           const TypeNode& node, QStringList selectors, const QString& file,
                                           const QString& function, const QString& expression);

    QString compilerPathEntry;   // COMPILER_PATH as the project text writes it
    QString toolchainDirRead;    // the tool folder that the last read settled on
    QSet<QString> missingReported; // listed sources said to be gone, once each
    std::shared_ptr<DefinesQueue> queuedDefines;  // files whose names are still to be read (definescan.h)
    void readDefinesSlice();

    ProjectHost* host = nullptr;
    ProjectHost* ownHost = nullptr;
};

// The folder below base whose name matches name without regard to case
// (exact spelling first); base + "/" + name when none does.
QString findCaseInsensitive(const QString& base, const QString& name);

#endif // KTPROJECT_H
