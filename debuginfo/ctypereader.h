#ifndef CTYPEREADER_H
#define CTYPEREADER_H

// Reads the type part of a C declaration (storage words, qualifiers, base
// type words, typedef names, struct/union/enum with or without a body) against
// the project's type table, defining the types and enumerators it meets, and
// applies declarators to the type it found.

#include <QString>

#include "cdeclparse.h"
#include "debugrecords.h"

class KTProject;

class CTypeReader
{
public:
    CTypeReader(KTProject* project, const QString& file) : project(project), file(file) {}

    void setLine(int number) { line = number; }
    // Definitions met again in a later pass give no second message.
    void setQuiet(bool on) { quiet = on; }
    void error(const QString& text) const;

    struct Specifiers
    {
        bool found = false;       // a type was read
        bool failed = false;      // a struct, union or enum body could not be read (reported)
        bool isStatic = false;
        bool isExtern = false;
        bool isTypedef = false;
        bool defines = false;     // the text held a struct, union or enum body
        QString firstWord;        // the word where no type was found
        TypeNode node;
        QString rest;             // the declarators after the type
    };
    Specifiers read(const QString& text);

    // The type of a declarator of the base type; false (with a message when
    // understood = false) when the declarator cannot be given a type.
    bool apply(const TypeNode& base, const CDecl::Declarator& d, bool flattenDimensions, TypeNode* node,
               QString* problem);
    bool constant(const QString& text, qint64* value) const;

private:
    bool readRecord(int kind, const QString& tag, const QString& body, TypeNode* node, const QString& displayName);
    void readEnum(const QString& tag, const QString& body);
    QString where() const;

    KTProject* project;
    QString file;
    int line = 0;
    bool quiet = false;
    static constexpr int MaxNesting = 64;  // struct and union bodies inside each other
    int nesting = 0;
};

#endif // CTYPEREADER_H
