#ifndef CTYPEREADER_H
#define CTYPEREADER_H

// Reads the type part of a C declaration (storage words, qualifiers, base
// type words, typedef names, struct/union/enum with or without a body) against
// the project's type table, defining the types and enumerators it meets, and
// applies declarators to the type it found.

#include <QHash>
#include <functional>
#include <QString>
#include <QStringList>
#include <QVector>

#include "cdeclparse.h"
#include "debugrecords.h"

class KTProject;

// Statement lines of one C source with the line each begins on. Read from the
// compiler's preprocessor output, they carry the file each line came from and
// name no #include.
struct StatementText
{
    QStringList lines;
    QVector<int> numbers;
    QStringList files;       // per line: the file for messages; empty when there is no such list
    bool expanded = false;   // includes are already in the text (preprocessor output)
};

// A file as the project in folder names it: relative to the folder when it
// lies below it, otherwise as given.
QString projectRelativeName(const QString& folder, const QString& name);
// The compiler's lines (CompilerLines) of file, a source of the project in
// folder, from its statement lines as its preprocessor output gives them.
// Touches nothing else: it runs beside the window too.
CompilerLines compilerLinesOf(const StatementText& text, const QString& folder, const QString& file);

class CTypeReader
{
public:
    CTypeReader(KTProject* project, const QString& file) : project(project), file(file) {}

    void setLine(int number) { line = number; }
    // The file named in messages (a header met through the preprocessor or an include).
    void setPlaceFile(const QString& name) { placeFile = name; }
    // Structures laid out from now on have members aligned to at most this
    // many bytes (#pragma pack); 0 for the natural alignment.
    void setPack(int bytes) { pack = bytes; }
    // Reads a "#pragma pack" line; false when the line is none.
    bool readPragmaPack(const QString& line);
    // The path of the header an #include line names (the project's include
    // folders, then the installation's library headers); empty when it is not
    // found. compilerHeader: a header of the compiler itself (<stdint.h>).
    // A computed include ('#include H') looks for the header its macro names;
    // *named: the header name looked for.
    QString includePath(const QString& line, bool* compilerHeader, QString* named = nullptr) const;
    // The value of a macro defined in this file or the project; false when none.
    bool macroValue(const QString& name, QString* value) const;
    // Definitions met again in a later pass give no second message.
    void setQuiet(bool on) { quiet = on; }
    // The type of an expression ("&q->head", "*p"), for "__typeof__"; none when not set.
    void setExpressionTypes(const std::function<bool(const QString&, TypeNode*)>& types) { expressionType = types; }
    void error(const QString& text) const;
    // A type this reader cannot resolve where the compiler can: its limit,
    // not the user's error. Said only while a build reads the compiler's
    // views (a Saying lives), once per build, with its file and line.
    void limit(const QString& text) const;
    class Saying
    {
    public:
        explicit Saying(QStringList* said);   // the build's texts said so far
        ~Saying();
    };

    struct Specifiers
    {
        bool found = false;       // a type was read
        bool failed = false;      // a struct, union or enum body could not be read (reported)
        bool isStatic = false;
        bool isExtern = false;
        bool isTypedef = false;
        bool defines = false;     // the text held a struct, union or enum body
        bool autoType = false;    // "__auto_type": each declarator takes its initialiser's type
        QString firstWord;        // the word where no type was found
        TypeNode node;
        QString rest;             // the declarators after the type
        int restAt = -1;          // where rest begins in the text read; -1: not read to its end
    };
    // keepRest false: the declarators are not wanted and rest stays empty.
    Specifiers read(const QString& text, bool keepRest = true);
    // The same for a statement line without its ';', read where it stands:
    // a statement of megabytes (a table's initialiser) is not copied for it.
    // Its rest points into statement: it holds while statement is kept unchanged.
    Specifiers readStatement(const QString& statement, bool keepRest = true);

    // The type of a declarator of the base type; false (with a message when
    // understood = false) when the declarator cannot be given a type. A
    // length that is no constant gives an array of unknown size (count 0),
    // and true with the problem set.
    bool apply(const TypeNode& base, const CDecl::Declarator& d, bool flattenDimensions, TypeNode* node,
               QString* problem);
    // The value of a constant expression as the compiler folds it: macros,
    // enumerators, sizeof, casts, parentheses and the operators of C.
    bool constant(const QString& text, qint64* value) const;
    // An alias of a struct or union tag not defined yet: entered when the tag is.
    void deferAlias(const QString& tagKey, const QString& alias) { pendingAliases.insert(tagKey, alias); }
    // The tag an alias deferred so names ("struct link_s" of link_t); empty when none.
    QString deferredTag(const QString& alias) const;
    // Macros and enumerators of this source alone, looked up before the project's.
    // A table grown a doubling at a time is copied whole at each: one of a
    // million macros would hold the window for tens of milliseconds. Past a
    // few thousand, it takes room at once for the lines of the text read.
    void defineLocal(const QString& name, const QString& value);
    // A macro with arguments is kept under its name and "()" (see CDecl::functionMacro).
    void undefineLocal(const QString& name);
    // Follows the place of statement line k of the text.
    void setPlace(const StatementText& text, int k);
    // The current line comes from the compiler (a system header, a built-in macro).
    bool placeIsCompiler() const { return placeFile.startsWith('<'); }

    // Frees up to count of the file's own macros and pending aliases (count
    // goes down by those freed); true once none is left.
    bool releasePiece(int& count);

private:
    bool readRecord(int kind, const QString& tag, const QString& body, TypeNode* node, const QString& displayName,
                    int maxAlign);
    void readEnum(const QString& tag, const QString& body);
    QString expandMacros(const QString& text) const;
    QString foldCasts(QString text) const;
    QString where() const;

    KTProject* project;
    QString file;
    QString placeFile;
    int line = 0;
    int placeLines = 0;   // the lines of the text setPlace follows
    bool quiet = false;
    int pack = 0;
    QVector<int> packStack;
    QHash<QString, QString> localMacros;
    bool releasing = false;
    QHash<QString, QString>::iterator releaseAt;   // the next macro releasePiece frees
    QMultiHash<QString, QString> pendingAliases;
    std::function<bool(const QString&, TypeNode*)> expressionType;
    static constexpr int MaxNesting = 64;  // struct and union bodies inside each other
    int nesting = 0;
};

#endif // CTYPEREADER_H
