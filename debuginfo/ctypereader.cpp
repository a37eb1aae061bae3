/*
 * Turns the text of C declarations into type nodes. read takes the specifiers off the front and
 * leaves the declarators as rest; apply then adds the pointers, dimensions and bit width of one
 * parsed declarator. Struct bodies recurse: readRecord calls read and apply for its members, and
 * read calls readRecord for a body it meets. Dimensions, widths and enum values go through
 * constant, which calls read again for sizeof and casts. Types are looked up and added in the
 * project's latest reading, while local macros, the pack value, pending aliases and the nesting
 * depth live in the reader, so text must be read in source order.
 */
#include "ctypereader.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <limits>

#include "globals.h"
#include "ktproject.h"
#include "projecthost.h"
#include "projectsettings.h"
#include "slicedwalk.h"

namespace {

const QSet<QString>& storageWords()
{
    static const QSet<QString> words{"static", "extern", "register", "auto", "typedef", "inline", "__inline",
                                     "__inline__", "_Noreturn", "__extension__"};
    return words;
}

const QSet<QString>& qualifierWords()
{
    static const QSet<QString> words{"const", "volatile", "restrict", "__restrict", "__volatile__", "__const",
                                     "_Atomic"};
    return words;
}

const QSet<QString>& baseWords()
{
    static const QSet<QString> words{"unsigned", "signed", "short", "long", "int", "char", "void", "float",
                                     "double", "_Bool"};
    return words;
}

// The base-table key of a list of base type words; empty when the words make no type.
QString baseKey(const QStringList& words)
{
    // Words are counted and searched, not compared in order, because C allows any order: "long
    // unsigned int long" has two longs and a sign and gives "unsigned long long".
    const int longs = words.count("long");
    const bool isUnsigned = words.contains("unsigned");
    const bool isSigned = words.contains("signed");
    if (isUnsigned && isSigned)
        return QString();
    const QString sign = isUnsigned ? "unsigned " : isSigned ? "signed " : "";
    if (words.contains("void"))
        return words.size() == 1 ? "void" : QString();
    if (words.contains("_Bool"))
        return words.size() == 1 ? "_Bool" : QString();
    if (words.contains("float"))
        return words.size() == 1 ? "float" : QString();
    if (words.contains("double"))
        return words.size() == 1 ? "double" : (words.size() == 2 && longs == 1) ? "long double" : QString();
    // The sign stays in the key, so "char", "signed char" and "unsigned char" are three different
    // entries. One more word than the sign accounts for, as in "char int", gives no type.
    if (words.contains("char"))
        return words.size() == 1 + (sign.isEmpty() ? 0 : 1) ? sign + "char" : QString();
    if (words.contains("short"))
        return sign + "short";
    if (longs >= 2)
        return longs == 2 ? sign + "long long" : QString();
    if (longs == 1)
        return sign + "long";
    // What is left is int, written or implied: "unsigned" alone gives "unsigned int", and no sign
    // gives "int".
    return sign.isEmpty() ? QString("int") : sign + "int";
}

int skipSpace(const QString& text, int at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at;
}

QString wordAt(const QString& text, int at)
{
    int end = at;
    while (end < text.size() && (text.at(end).isLetterOrNumber() || text.at(end) == '_'))
        ++end;
    // The position test comes first, so text.at is not reached at the end of the text. A word that
    // starts with a digit is a number and gives an empty result.
    if (end == at || text.at(at).isDigit())
        return QString();
    return text.mid(at, end - at);
}

bool isAttributeWord(const QString& word)
{
    return word == "__attribute__" || word == "__attribute" || word == "__asm__" || word == "__asm"
           || word == "asm" || word == "__declspec";
}

// Skips blanks and attribute groups.
int skipSpaceAndAttributes(const QString& text, int at)
{
    // Several groups may follow one another, so the loop goes on until the next word is no
    // attribute word. An unclosed group ends at text.size(), where wordAt is empty and the loop
    // stops.
    for (;;) {
        at = skipSpace(text, at);
        const QString word = wordAt(text, at);
        if (!isAttributeWord(word))
            return at;
        at = skipSpace(text, at + word.size());
        if (at < text.size() && text.at(at) == '(')
            at = CDecl::groupEnd(text, at);
    }
}

} // namespace

QString CTypeReader::where() const
{
    const QString name = placeFile.isEmpty() ? file : placeFile;
    // A line of 0 means that no number is known (setPlace stores 0 for a missing one), so the name
    // stands alone.
    return line > 0 ? QString("%1:%2").arg(name).arg(line) : name;
}

// The message as its text is known, and the place on a line of its own.
void CTypeReader::error(const QString& text) const
{
    if (quiet || placeIsCompiler() || !project->getHost())
        return;
    project->getHost()->printError(text);
    project->getHost()->printError(where());
}

namespace {
// Shared by every reader in this file: limit stays silent while it is null, and Saying sets it for
// its own lifetime.
QStringList* limitsSaid = nullptr;   // while a build reads the compiler's views
} // namespace

CTypeReader::Saying::Saying(QStringList* said)
{
    // The list is borrowed, not owned, and has to outlive this object.
    limitsSaid = said;
}

CTypeReader::Saying::~Saying()
{
    // Resets to null, not to an earlier list, so two of these objects must not overlap.
    limitsSaid = nullptr;
}

void CTypeReader::limit(const QString& text) const
{
    if (!limitsSaid || quiet || placeIsCompiler() || !project->getHost())
        return;
    const QString said = text + " (" + where() + ")";
    // The place is part of the compared text: the same message at the same place is said once, at
    // another line it is said again. The list grows with the messages, so it also serves the
    // caller as a record of them.
    if (limitsSaid->contains(said))
        return;
    limitsSaid->append(said);
    project->getHost()->printError(said);
}

QString CTypeReader::deferredTag(const QString& alias) const
{
    // The map goes from tag to alias, so finding the tag of an alias means a walk over the
    // entries. An empty result means that the alias is not pending.
    for (auto it = pendingAliases.constBegin(); it != pendingAliases.constEnd(); ++it)
        if (it.value() == alias)
            return it.key();
    return QString();
}

bool CTypeReader::readPragmaPack(const QString& line)
{
    // Push, pop and the number are all optional captures, so one pattern takes "pack(1)",
    // "pack()", "pack(push)", "pack(push, 1)" and "pack(pop)".
    static const QRegularExpression pragma(
        QStringLiteral("^#\\s*pragma\\s+pack\\s*\\(\\s*(push)?\\s*,?\\s*(pop)?\\s*,?\\s*(\\d*)\\s*\\)"));
    const QRegularExpressionMatch m = pragma.match(line);
    if (!m.hasMatch())
        return false;
    // An empty capture converts to 0, which RecordLayout takes as no cap; so "pack()" goes back to
    // natural alignment.
    const int bytes = m.captured(3).toInt();
    if (!m.captured(1).isEmpty()) {
        // The old value is saved before the new one is set. "pack(push)" without a number saves it
        // and leaves the current cap in force.
        packStack.append(pack);
        if (!m.captured(3).isEmpty())
            pack = bytes;
    } else if (!m.captured(2).isEmpty()) {
        // A pop without a matching push falls back to 0, no cap.
        pack = packStack.isEmpty() ? 0 : packStack.takeLast();
    } else {
        pack = bytes;
    }
    return true;
}

QString CTypeReader::includePath(const QString& line, bool* compilerHeader, QString* named) const
{
    *compilerHeader = false;
    QString header = line.mid(line.indexOf("include") + 7).trimmed();
    // A computed include ('#include H'): the header the macro names, a few
    // macros deep.
    static const QRegularExpression macroName(QStringLiteral("^[A-Za-z_]\\w*$"));
    QString value;
    // A quoted or angled header does not match the name pattern, so the loop ends as soon as a
    // real header is reached. The limit of 8 stops macros that name each other in a circle.
    for (int depth = 0; depth < 8 && macroName.match(header).hasMatch() && macroValue(header, &value); ++depth)
        header = value.trimmed();
    // Compiled once: a compile at each include takes milliseconds on a heap a large read left.
    static const QRegularExpression space(QStringLiteral("\\s"));
    header.remove(space);
    // Quotes go but angle brackets stay: they are what tells the two forms apart below.
    header.remove('"');
    if (named)
        *named = header;
    // An angled header is looked up first with its brackets and then, if that finds nothing, by
    // its bare name.
    QString found = project->findInclude(header);
    const bool angled = header.startsWith('<') && header.endsWith('>');
    const QString bare = angled ? header.mid(1, header.size() - 2) : header;
    if (found.isEmpty() && angled)
        found = project->findInclude(bare);
    if (found.isEmpty() && buildForRom != 1 && !installDir.isEmpty()) {
        // The first directory that has the file wins, since found is tested again on every turn.
        for (const QString& dir : {installDir + "/include/std/", installDir + "/include/core/"}) {
            if (found.isEmpty() && QFileInfo(dir + bare).isFile())
                found = QFileInfo(dir + bare).absoluteFilePath();
        }
    }
    *compilerHeader = found.isEmpty() && angled;
    // An empty result has two meanings, told apart by compilerHeader: true for an angled header
    // that was not found, false for a quoted one.
    return found;
}

bool CTypeReader::macroValue(const QString& name, QString* value) const
{
    // Macros defined by the text being read come before those of the project, so a local
    // definition hides a project one of the same name.
    const auto local = localMacros.constFind(name);
    if (local != localMacros.constEnd()) {
        *value = *local;
        return true;
    }
    // The value is left untouched when the name is not defined; callers look at the result first.
    if (!KTProject::isDefinedIn(project->latestReading(), name))
        return false;
    *value = KTProject::defineValueIn(project->latestReading(), name);
    return true;
}

void CTypeReader::defineLocal(const QString& name, const QString& value)
{
    static constexpr int manyMacros = 4096;
    // In a text of many lines the table is likely to go on growing, so room is made once for as
    // many macros as there are lines, in place of repeated rehashing. A small table costs nothing
    // extra.
    if (localMacros.size() == manyMacros && placeLines > manyMacros)
        localMacros.reserve(placeLines);
    QString key, text;
    // A macro with arguments is stored under its name plus "()", so that expandMacros can ask for
    // it separately and use it just where a parenthesis follows.
    if (CDecl::functionMacro(name, value, &key, &text))
        localMacros.insert(key, text);
    else
        localMacros.insert(name, value);
}

void CTypeReader::undefineLocal(const QString& name)
{
    // Both forms go, because a name may have been stored with or without "()".
    localMacros.remove(name);
    localMacros.remove(name + "()");
}

void CTypeReader::setPlace(const StatementText& text, int k)
{
    // Kept for defineLocal, which sizes its table by it; so this has to be called before the
    // macros of the text are defined.
    placeLines = text.lines.size();
    line = text.numbers.value(k, 0);
    // Without a file list the earlier placeFile stays in force.
    if (!text.files.isEmpty())
        placeFile = text.files.value(k);
}

QString CTypeReader::expandMacros(const QString& text) const
{
    // Object-like macros by their text, as the preprocessor puts it: a
    // macro may name a type ("#define BYTE unsigned char") or hold a cast.
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z_]\\w*\\b"));
    // A macro that expands to itself changes the text in every pass, so the number of passes must
    // be bounded.
    static constexpr int MaxPasses = 16;
    static constexpr int MaxSize = 1 << 16;
    QString expanded = text;
    // One pass replaces the words of the present text; macros inside the inserted bodies are met
    // by the next pass. With A as "B + 1" and B as "2", pass one turns "A" into "B + 1", pass two
    // into "2 + 1", blanks aside, and pass three changes nothing.
    for (int pass = 0; pass < MaxPasses; ++pass) {
        QString next;
        int from = 0;
        bool changed = false;
        const bool valid = expanded.isValidUtf16();
        for (QRegularExpressionMatch m = CDecl::matchFrom(word, expanded, 0, valid); m.hasMatch();
             m = CDecl::matchFrom(word, expanded, from, valid)) {
            QString macro;
            int end = m.capturedEnd(0);
            // A macro with arguments ("MAXOF(2, 4)"): its body with the arguments in place.
            const int open = skipSpace(expanded, end);
            // sizeof is kept for constant to resolve, even if a macro has that name. Otherwise the
            // plain macro is tried first, then the form with arguments, which needs an opening
            // parenthesis and a call that fits; a successful call also moves end past its closing
            // parenthesis.
            if (m.captured(0) == QLatin1String("sizeof")
                || (!macroValue(m.captured(0), &macro)
                && !(open < expanded.size() && expanded.at(open) == '('
                     && macroValue(m.captured(0) + "()", &macro)
                     && CDecl::applyFunctionMacro(macro, expanded, open, &macro, &end)))) {
                next += expanded.midRef(from, end - from);
                from = end;
                continue;
            }
            // The blanks keep neighbouring tokens apart: "-N" with N as "-1" becomes "- -1", where
            // "--1" would read as a decrement.
            next += expanded.midRef(from, m.capturedStart(0) - from) + ' ' + macro + ' ';
            from = end;
            changed = true;
        }
        if (!changed)
            break;
        next += expanded.midRef(from);
        // Growth past the cap gives back the text as it came in, not a half expanded one.
        if (next.size() > MaxSize)
            return text;
        expanded = next;
    }
    return expanded;
}

QString CTypeReader::foldCasts(QString text) const
{
    // "(type)operand", innermost first: the operand cut to the type's width
    // and sign, a pointer's or a wider type's left whole.
    static const QRegularExpression typeName(QStringLiteral("^[A-Za-z_][\\w\\s]*[\\s*]*$"));
    // Goes from the last parenthesis to the first, so a cast inside an operand is folded before
    // the cast around it. A replacement changes text from open onwards, which leaves the positions
    // still to be visited valid.
    for (int open = text.lastIndexOf('('); open >= 0; open = open > 0 ? text.lastIndexOf('(', open - 1) : -1) {
        const int end = CDecl::groupEnd(text, open);
        if (end > text.size())
            return text;
        QString inner = text.mid(open + 1, end - open - 2).trimmed();
        // Cheap filter: "(2 + 3)" fails here. A lone name such as "(a)" passes and is left to
        // read, which does not find a type unless the name is one.
        if (!typeName.match(inner).hasMatch())
            continue;
        int stars = 0;
        for (; inner.endsWith('*'); ++stars)
            inner = inner.left(inner.size() - 1).trimmed();
        // read is not const because it can define types. The pattern above lets no brace through,
        // so no body is read and nothing is defined here.
        const Specifiers type = const_cast<CTypeReader*>(this)->read(inner);
        if (!type.found || !type.rest.trimmed().isEmpty() || type.node.kind == Unresolved)
            continue;
        // The operand: unary operators, then a number, a name or a group.
        int at = skipSpace(text, end);
        // Signs and "~" bind to the operand before the cast takes effect, so they are taken into
        // it: in "(unsigned char)-1" the operand is "-1", not an empty text.
        while (at < text.size() && QStringLiteral("-+~").contains(text.at(at)))
            at = skipSpace(text, at + 1);
        if (at >= text.size())
            continue;
        int operandEnd = at;
        if (text.at(at) == '(') {
            operandEnd = CDecl::groupEnd(text, at);
            if (operandEnd > text.size())
                return text;
        } else {
            while (operandEnd < text.size() && (text.at(operandEnd).isLetterOrNumber() || text.at(operandEnd) == '_'
                                                || text.at(operandEnd) == '\''))
                ++operandEnd;
            if (operandEnd == at)
                continue;
        }
        // The parentheses keep the operand whole among whatever operators surround the cast.
        const QString operand = "(" + text.mid(end, operandEnd - end) + ")";
        // A pointer has 4 bytes on the target, whatever it points to.
        const int size = stars > 0 ? 4 : type.node.size;
        QString folded = operand;
        // Relies on the order of the kinds: those up to Char are taken as scalar. float and the
        // double types fall in that range too and are excluded by name; for these the cast is
        // dropped and the operand stays as it is.
        const bool integer = stars > 0
                             || (!type.node.isArray && type.node.kind <= Char && type.node.name != "float"
                                 && !type.node.name.endsWith("double"));
        // Conversion to _Bool tests for nonzero and does not cut bits: 256 gives 1, where a cut to
        // 8 bits would give 0.
        if (integer && type.node.name == "_Bool")
            folded = "(!!" + operand + ")";
        else if (integer && (size == 1 || size == 2 || size == 4 || size == 8))
            // The constant reader cuts the operand to the type's width and sign.
            folded = QString("(__kt_cast_%1%2 %3)").arg(stars == 0 && type.node.isSigned ? "s" : "u").arg(size * 8).arg(operand);
        // For "(unsigned char)-1" the result is "(__kt_cast_u8 (-1))". A pointer cast folds as
        // "u32".
        text.replace(open, operandEnd - open, folded);
    }
    return text;
}

bool CTypeReader::constant(const QString& text, qint64* value) const
{
    const auto lookup = [this](const QString& name, QString* macro) { return macroValue(name, macro); };
    // "sizeof(type)" is the type's size.
    static const QRegularExpression sizeofWord("\\bsizeof\\b");
    QString expanded = expandMacros(text);
    // "sizeof s_frame" and "sizeof(s_frame)" the size of the variable.
    static const QRegularExpression operand(QStringLiteral("^[A-Za-z_]\\w*(\\s*(\\.|->)\\s*[A-Za-z_]\\w*)*"));
    // The search goes on from the same index, because the replaced text is now a number there and
    // can not match again.
    for (int at = expanded.indexOf(sizeofWord); at >= 0; at = expanded.indexOf(sizeofWord, at)) {
        const int open = skipSpace(expanded, at + 6);
        TypeNode variable;
        // Without a parenthesis the operand must be a variable or a member path such as "a.b->c".
        // Its type comes from the expressionType callback; without one, the expression is not a
        // constant.
        if (open < expanded.size() && expanded.at(open) != '(') {
            const QRegularExpressionMatch m = operand.match(expanded.midRef(open));
            if (!m.hasMatch() || !expressionType || !expressionType(m.captured(0), &variable) || variable.size <= 0)
                return false;
            expanded.replace(at, open + m.capturedLength(0) - at, QString::number(variable.size) + 'u');
            continue;
        }
        if (open >= expanded.size())
            return false;
        const int end = CDecl::groupEnd(expanded, open);
        if (end > expanded.size() || end < open + 2)
            return false;
        QString inner = expanded.mid(open + 1, end - open - 2).trimmed();
        int stars = 0;
        for (; inner.endsWith('*'); ++stars)
            inner = inner.left(inner.size() - 1).trimmed();
        // The type reading comes first; the operand is tried as an expression if this finds no
        // usable type.
        const Specifiers type = const_cast<CTypeReader*>(this)->read(inner);
        int size = stars > 0 ? 4 : type.node.size;
        // A remainder after the type means that the text was not a plain type name. With trailing
        // stars stripped there is no expression left to try, so that case fails.
        if (!type.found || !type.rest.trimmed().isEmpty() || size <= 0 || type.node.kind == Unresolved) {
            if (stars > 0 || !expressionType || !expressionType(inner, &variable) || variable.size <= 0)
                return false;
            size = variable.size;
        }
        // A size is a size_t, unsigned.
        expanded.replace(at, end - at, QString::number(size) + 'u');
    }
    // Casts are folded after sizeof has become a number: in "(int)sizeof(x)" the operand is then a
    // single token such as "4u", while before it would have ended at the word sizeof.
    return CDecl::evalConstant(foldCasts(expanded), lookup, value);
}

// Goes from word to word until one can not belong to the specifiers; there the declarators begin.
// On a type it can not read, found stays false and firstWord names the offending word, where there
// is one; failed reports a malformed struct, union or enum, or a body that could not be laid out.
CTypeReader::Specifiers CTypeReader::read(const QString& text, bool keepRest)
{
    Specifiers s;
    QStringList base;
    QString displayName;
    // Set once the type is settled. Base words are collected in base instead and looked up after
    // the loop; a second type word after either is taken as the start of the declarator.
    bool have = false;
    int at = 0;
    for (;;) {
        at = skipSpace(text, at);
        const QString word = wordAt(text, at);
        // A star, parenthesis, bitfield colon, digit or the end of the text gives no word and ends
        // the specifiers.
        if (word.isEmpty())
            break;
        const int after = at + word.size();
        // Storage words may stand anywhere among the specifiers, as in "int static x", so the
        // flags add up and the loop goes on.
        if (storageWords().contains(word)) {
            s.isStatic = s.isStatic || word == "static";
            s.isExtern = s.isExtern || word == "extern";
            s.isTypedef = s.isTypedef || word == "typedef";
            at = after;
            continue;
        }
        if (qualifierWords().contains(word)) {
            const int open = skipSpace(text, after);
            if (word == "_Atomic" && open < text.size() && text.at(open) == '(' && !have && base.isEmpty()) {
                // "_Atomic(type)": the type in the parentheses.
                const int close = CDecl::groupEnd(text, open);
                // The parentheses can nest, so this recursion shares the depth limit of the struct
                // bodies. The counter is raised and lowered around the call, with no return in
                // between.
                if (nesting >= MaxNesting) {
                    s.firstWord = word;
                    return s;
                }
                ++nesting;
                const Specifiers inner = read(text.mid(open + 1, close - open - 2));
                --nesting;
                // The parentheses must hold a complete specifier list and nothing else:
                // "_Atomic(int *)" leaves "*" as rest and is reported under the word _Atomic.
                if (!inner.found || !inner.rest.isEmpty()) {
                    s.firstWord = inner.firstWord.isEmpty() ? word : inner.firstWord;
                    return s;
                }
                s.node = inner.node;
                have = true;
                at = close;
                continue;
            }
            at = after;
            continue;
        }
        if (isAttributeWord(word)) {
            at = skipSpaceAndAttributes(text, at);
            continue;
        }
        if ((word == "__typeof__" || word == "__typeof" || word == "typeof") && !have && base.isEmpty()) {
            // The type of an expression, as far as the declarations tell it.
            const int open = skipSpace(text, after);
            const int close = open < text.size() && text.at(open) == '(' ? CDecl::groupEnd(text, open) : -1;
            TypeNode node;
            if (close < 0 || !expressionType || !expressionType(text.mid(open + 1, close - open - 2), &node)) {
                s.firstWord = word;
                return s;
            }
            s.node = node;
            have = true;
            at = close;
            continue;
        }
        if (word == "__auto_type" && !have && base.isEmpty()) {
            // The node keeps its default here; the flag tells the caller that the type has to come
            // from elsewhere.
            s.autoType = true;
            have = true;
            at = after;
            continue;
        }
        if (baseWords().contains(word)) {
            if (have)
                break;
            // Not looked up yet, since more words may follow, even after a qualifier: "long const
            // int".
            base.append(word);
            at = after;
            continue;
        }
        if (word == "struct" || word == "union" || word == "enum") {
            if (have || !base.isEmpty())
                break;
            const int tagAt = skipSpaceAndAttributes(text, after);
            // The packed attribute is accepted before the tag, after the tag and after the body;
            // the three tests add up.
            bool packed = text.mid(after, tagAt - after).contains("packed");
            at = tagAt;
            const QString tag = wordAt(text, at);
            at = skipSpaceAndAttributes(text, at + tag.size());
            packed = packed || text.mid(tagAt + tag.size(), at - tagAt - tag.size()).contains("packed");
            // The keyword is part of the key, so "struct node" and a typedef "node" are separate
            // entries in the type table.
            const QString key = tag.isEmpty() ? QString() : word + " " + tag;
            const QString kindWord = word;
            // Copied for a message only: every nested body would copy the rest of the text.
            const auto definition = [&text, after, &word] { return text.mid(after - word.size()); };
            if (tag.isEmpty() && (at >= text.size() || text.at(at) != '{')) {
                error(kindWord + " parsing error, missing { or content after { " + definition());
                s.failed = true;
                return s;
            }
            if (at < text.size() && text.at(at) == '{') {
                const int end = CDecl::groupEnd(text, at);
                // groupEnd gives the end of the text for an unclosed body, which looks like a
                // normal end; the balance tells the difference.
                if (CDecl::braceBalance(text, at) > 0) {
                    error(kindWord + " parsing error, missing } or content after } " + definition());
                    s.failed = true;
                    return s;
                }
                const QString body = text.mid(at + 1, end - at - 2);
                at = end;
                // Looks ahead for packed, which must be known before the layout is made. at itself
                // stays behind the brace, and the loop skips the attributes in its next turn.
                const int afterBody = skipSpaceAndAttributes(text, at);
                packed = packed || text.mid(at, afterBody - at).contains("packed");
                // An unnamed type is named in messages by its first declarator.
                int declarator = skipSpace(text, at);
                while (declarator < text.size() && text.at(declarator) == '*')
                    declarator = skipSpace(text, declarator + 1);
                displayName = wordAt(text, declarator);
                s.defines = true;
                if (word == "enum") {
                    // A tag already in the table keeps its first layout and the body is passed
                    // over; an unnamed body is laid out whenever it is met. Enum bodies are read
                    // each time.
                    readEnum(tag, body);
                } else if (!project->latestReading().types.contains(key) || key.isEmpty()) {
                    TypeNode node;
                    if (!readRecord(word == "struct" ? Struct : Union, key, body, &node,
                                    key.isEmpty() ? displayName : key, packed ? 1 : pack)) {
                        s.failed = true;
                        return s;
                    }
                    if (key.isEmpty()) {
                        s.node = node;
                        have = true;
                        // An unnamed type has no key, so it must not reach the table lookup below,
                        // which would replace its node.
                        continue;
                    }
                    project->addType(key, node);
                    // Typedefs that came before the body now get the finished layout, each as a
                    // copy under its own name. The tag is then no longer pending, and deferredTag
                    // stops answering for them.
                    for (const QString& alias : pendingAliases.values(key)) {
                        TypeNode aliased = project->latestReading().types.value(key);
                        aliased.name = alias;
                        project->addType(alias, aliased);
                    }
                    pendingAliases.remove(key);
                }
            }
            // An enum has the layout of int, whether or not its body has been seen.
            if (word == "enum") {
                s.node = project->latestReading().types.value("int");
                s.node.name = key;
            } else if (project->latestReading().types.contains(key)) {
                s.node = project->latestReading().types.value(key);
            } else {
                // Not defined (yet): only a pointer to it has a layout.
                s.node = TypeNode();
                s.node.name = key.isEmpty() ? word : key;
            }
            have = true;
            continue;
        }
        // A known name counts as the type just while none is settled, so in "BYTE BYTE" the second
        // word is the declarator's name.
        if (!have && base.isEmpty() && project->latestReading().types.contains(word)) {
            s.node = project->latestReading().types.value(word);
            have = true;
            at = after;
            continue;
        }
        if (!have && base.isEmpty() && !deferredTag(word).isEmpty()) {
            // An alias of a tag not defined yet ("link_t *next" inside struct
            // link_s itself): incomplete, only a pointer to it has a layout.
            s.node = TypeNode();
            s.node.name = deferredTag(word);
            have = true;
            at = after;
            continue;
        }
        if (!have && base.isEmpty())
            s.firstWord = word;
        break;
    }
    // All base words are in now, so the key can be made. Combinations such as "float int" have no
    // key and are reported with their words joined.
    if (!base.isEmpty()) {
        const QString key = baseKey(base);
        if (key.isEmpty() || !project->latestReading().types.contains(key)) {
            s.firstWord = base.join(' ');
            return s;
        }
        s.node = project->latestReading().types.value(key);
        have = true;
    }
    s.found = have;
    // The early returns above do not set this index, which is how readStatement knows whether
    // there is a rest to cut out.
    s.restAt = at;
    if (keepRest)
        s.rest = text.mid(at).trimmed();
    return s;
}

CTypeReader::Specifiers CTypeReader::readStatement(const QString& statement, bool keepRest)
{
    const int size = statement.size() - (statement.endsWith(';') ? 1 : 0);
    const QChar* const from = statement.constData();
    // Wraps the statement's own characters without a copy. The rest handed back points into them
    // too, so the caller must keep the statement alive and unchanged while it uses the result.
    const QString text = QString::fromRawData(from, size);
    // Called without a rest, because read would copy the whole remainder, which may hold a very
    // long initialiser.
    Specifiers s = read(text, false);
    // What read cut out of its text is a copy, unless it is the whole text:
    // that is copied now, so that only rest points into the line.
    if (!s.firstWord.isEmpty() && s.firstWord.constData() >= from && s.firstWord.constData() < from + size)
        s.firstWord = QString(s.firstWord.constData(), s.firstWord.size());
    if (keepRest && s.restAt >= 0) {
        const QStringView rest = QStringView(text).mid(s.restAt).trimmed();
        s.rest = QString::fromRawData(rest.data(), int(rest.size()));
    }
    return s;
}

bool CTypeReader::apply(const TypeNode& base, const CDecl::Declarator& d, bool flattenDimensions, TypeNode* node,
                        QString* problem)
{
    // Works on a copy and writes node at the end, so a refused declarator leaves the caller's node
    // as it was.
    TypeNode t = base;
    QStringList dimensions = d.dimensions;
    if (d.functionPointer || d.pointers > 0) {
        const QString pointee = base.name;
        // The pointer's layout comes from the "*" entry, so the pointee may be incomplete. The
        // name gets one star whatever the depth: "int *p" and "int **p" are both "int *".
        t = project->latestReading().types.value("*");
        t.name = pointee + " *";
        // For "(*fn[4])(int)" the array is one of pointers, so its dimensions come from inside the
        // parentheses.
        if (d.functionPointer)
            dimensions = d.pointerDimensions;
    }
    if (!dimensions.isEmpty()) {
        bool known = true;
        qint64 count = 1;
        QVector<int> counts;
        for (const QString& text : dimensions) {
            qint64 n = 0;
            // An empty first bracket takes its length from the initialiser: "int a[] = {1, 2, 3}"
            // gives 3. Without a count it is -1 and the length stays unknown.
            if (text.isEmpty() && counts.isEmpty()) {
                n = d.initialiserElements;
                if (n >= 0 && dimensions.size() > 1)
                    n = -1;   // rows of an initialiser are not counted
                known = known && n >= 0;
            } else if (!constant(text, &n) || n < 0) {
                known = false;
                // Taken as an array of unknown size; the caller may refuse it.
                *problem = "length not a constant: " + text;
            }
            // Checked at every step: [0x7fffffffffffffff][4] overflows before any cap.
            if (known && (__builtin_mul_overflow(count, qMax<qint64>(n, 0), &count) || count > (1 << 24)))
                known = false;
            counts.append(int(qBound<qint64>(0, n, 1 << 24)));
        }
        if (!known)
            count = 0;
        // Multiplied in 64 bits, since the element may be large itself: 200 bytes times 16777216
        // elements is beyond an int.
        if (qint64(t.size) * count > std::numeric_limits<int>::max()) {
            *problem = "array too large";
            return false;
        }
        const TypeNode element = t;
        // The element's name and all dimension texts go into the name: "int m[2][3]" is
        // "int_ARRAY_2][3".
        t.name = element.name + "_ARRAY_" + dimensions.join("][");
        t.size = element.size * int(count);
        t.isArray = true;
        t.align = element.align;
        // "int m[2][3]" flattened has count 6; as a variable it has count 2 and innerCounts {3}.
        // The size is 24 in both cases.
        if (flattenDimensions || counts.size() == 1 || !known) {
            t.count = int(count);
        } else {
            // A variable of several dimensions: an array of its rows.
            t.count = counts.first();
            t.innerCounts = counts.mid(1);
        }
    }
    if (d.bitField) {
        qint64 width = 0;
        // The kind first: the bits of a large array overflow an int.
        if (t.kind > Char || t.isArray || !constant(d.widthText, &width) || width < 0
            || width > qint64(t.size) * 8) {
            *problem = "bit field width";
            return false;
        }
        // The width goes into the name as written, for example "int_BIT_3". Its value is not kept
        // in the node, so readRecord evaluates it again.
        t.name += "_BIT_" + d.widthText;
    }
    *node = t;
    return true;
}

bool CTypeReader::readRecord(int kind, const QString& key, const QString& body, TypeNode* node,
                             const QString& displayName, int maxAlign)
{
    const QString what = kind == Struct ? " struct has " : " union has ";
    const QString typeName = !displayName.isEmpty() ? displayName : kind == Struct ? "struct" : "union";
    // Each level reads its body again, so the depth bounds the time as well as the stack.
    // The outermost body is measured first: a body nested far too deeply is
    // refused in one pass, not after copying its text once per level (an
    // enum's braces at the innermost level are one more than its structs).
    if (nesting >= MaxNesting || (nesting == 0 && CDecl::braceDepth(body) > MaxNesting + 1)) {
        error(typeName + what + "bodies nested too deeply");
        return false;
    }
    // Lowers the depth on every way out, of which this method has many.
    struct Level
    {
        int& n;
        explicit Level(int& n) : n(n) { ++n; }
        ~Level() { --n; }
    } level(nesting);
    CDecl::RecordLayout layout(kind, maxAlign);
    // Splits at semicolons outside braces, so a nested body stays in one piece with its
    // declarators, and read recurses into it.
    for (const QString& piece : CDecl::splitTopLevel(body, ';')) {
        const QString member = piece.trimmed();
        if (member.isEmpty())
            continue;
        const Specifiers s = read(member);
        if (s.failed)
            return false;
        if (!s.found) {
            // An unknown type goes to limit, not to error: it is printed while a Saying exists,
            // and once per place.
            limit(typeName + what + "unknown type variable: " + s.firstWord);
            return false;
        }
        // No declarator is left, so the struct or union is an unnamed member whose fields are
        // reached through this record.
        if (s.rest.isEmpty()) {
            if (s.node.kind != Struct && s.node.kind != Union) {
                error(typeName + what + "a member without a name: " + member);
                return false;
            }
            layout.addAnonymous(s.node);
            continue;
        }
        // The declarators of one member share its specifiers but get their own pointers,
        // dimensions and widths: "int a, *b, c:3" makes three members.
        for (const QString& text : CDecl::splitTopLevel(s.rest, ',')) {
            const CDecl::Declarator d = CDecl::parseDeclarator(text);
            TypeNode memberNode;
            QString problem;
            if (!d.ok || d.function || !apply(s.node, d, true, &memberNode, &problem)) {
                error(typeName + what + "a member it can not handle: " + text.trimmed());
                return false;
            }
            // Tested after apply, because a pointer to an incomplete type has a layout: "struct
            // node *next" inside struct node passes, "struct node next" does not.
            if (memberNode.kind == Unresolved) {
                limit(typeName + what + "unknown type variable: " + s.node.name);
                return false;
            }
            // An empty first bracket, "char data[]", passes and takes no space. A bracket with
            // text whose count comes to 0 is refused, "[0]" included.
            if (memberNode.isArray && memberNode.count == 0 && !d.dimensions.value(0).isEmpty()) {
                error(typeName + what + "an array of unknown size: " + text.trimmed());
                return false;
            }
            // -1 marks a plain member for the layout; 0 is a real width and means padding.
            qint64 width = -1;
            if (d.bitField)
                constant(d.widthText, &width);
            layout.add(d.name, memberNode, int(width));
            // Checked after every member, before further ones can push the int offsets out of
            // range.
            if (layout.tooLarge()) {
                error(typeName + what + "a size it can not handle: " + text.trimmed());
                return false;
            }
        }
    }
    *node = layout.finish(key);
    return true;
}

void CTypeReader::readEnum(const QString& tag, const QString& body)
{
    if (!tag.isEmpty()) {
        // The bare tag becomes a macro for int, so the tag used alone as a type name expands to
        // one.
        project->defineMacro(tag, "int");
        TypeNode node = project->latestReading().types.value("int");
        node.name = "enum " + tag;
        project->addType(node.name, node);
    }
    // One below the first value, so that an enumerator without a value starts the list at 0.
    qint64 value = -1;
    for (const QString& piece : CDecl::splitTopLevel(body, ',')) {
        const QString item = piece.trimmed();
        if (item.isEmpty())
            continue;
        // The first "=" is the one that assigns, even if the value holds a comparison, as in "A =
        // B == 2".
        const int eq = item.indexOf('=');
        const QString name = (eq < 0 ? item : item.left(eq)).trimmed();
        // The next value after the largest one has none.
        const auto next = [&] {
            if (__builtin_add_overflow(value, 1, &value))
                error("enum parsing error, value is not a constant " + item);
        };
        if (eq < 0) {
            next();
        } else if (!constant(item.mid(eq + 1), &value)) {
            // The enum is not given up: the error is printed, the item is numbered by counting on,
            // and the later names still get defined.
            error("enum parsing error, value is not a constant " + item);
            next();
        }
        project->defineMacro(name, QString::number(value));
        // Also defined locally, where macroValue looks first, so the next items can use it: in "A
        // = 2, B = A + 1" the second becomes "2 + 1" and gives 3.
        defineLocal(name, QString::number(value));
    }
}

// Frees the macro table in steps. count is the budget of entries, lowered by those erased, so what
// is left can go to another reader; the caller repeats the call until it gives true.
bool CTypeReader::releasePiece(int& count)
{
    // No macro is added once the release has begun: the place in the table holds.
    if (!releasing) {
        releasing = true;
        pendingAliases.clear();   // a few at most
        // A table shared with another copy is just let go. Taking begin() on it would first make a
        // deep copy, all the entries to be erased one by one.
        if (!localMacros.isDetached())
            localMacros = {};
        releaseAt = localMacros.begin();
    }
    // erase gives the next position, which is kept in releaseAt so that the following call goes on
    // there without a new search from the start.
    for (; count > 0 && releaseAt != localMacros.end(); --count)
        releaseAt = localMacros.erase(releaseAt);
    return releaseAt == localMacros.end();
}
