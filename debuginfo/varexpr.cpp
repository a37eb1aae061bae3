// Variable expressions: "n", "n[i]", "a.b.c[i]", "pts[2].x", resolved into the
// words to read, from the innermost scope outwards.

#include <QRegularExpression>

#include "afterread.h"
#include "cdeclparse.h"
#include "hexhelpers.h"
#include "ktproject.h"
#include "projecthost.h"

namespace {

// Takes one dimension off an array node. For a short [3][4] of size 24, count 3 and innerCounts
// {4}, the first call gives a row of size 8 and count 4, and a second call gives the element of
// size 2. The kind is kept from the array.
TypeNode elementOf(const TypeNode& array)
{
    TypeNode element = array;
    // A count of 0 would divide by zero, so such a node keeps its whole size.
    element.size = array.count > 0 ? array.size / array.count : array.size;
    element.count = 1;
    element.isArray = false;
    const int marker = element.name.lastIndexOf("_ARRAY_");
    if (!array.innerCounts.isEmpty()) {
        // A row of an array of arrays: the same node one dimension less.
        element.count = array.innerCounts.first();
        element.innerCounts = array.innerCounts.mid(1);
        element.isArray = true;
        // The text after "_ARRAY_" up to and including the first "][" is cut: "X_ARRAY_3][4"
        // becomes "X_ARRAY_4".
        const int inner = element.name.indexOf("][", marker);
        if (marker >= 0 && inner >= 0)
            element.name.remove(marker + 7, inner + 2 - marker - 7);
        return element;
    }
    if (marker >= 0)
        element.name.truncate(marker);
    return element;
}

// A one-element array has the same count as a plain variable, so only isArray tells them apart. A
// node with count 0 is no array here, even when isArray is set.
bool isArrayNode(const TypeNode& node)
{
    return node.count > 1 || (node.isArray && node.count == 1);
}

// The base is empty when evalVariable() starts the expansion, and the name then begins with the
// member, without a leading dot.
QString memberName(const QString& base, const QString& member)
{
    return base.isEmpty() ? member : base + "." + member;
}

// "cfg.ch[2].gain" -> name "cfg", selectors "ch", "[2]", "gain"; false when it is no such expression.
bool splitExpression(const QString& expression, QString* name, QStringList* selectors)
{
    // Read by position: copying the rest after every selector is quadratic.
    static const QRegularExpression identifier(QStringLiteral("\\s*([A-Za-z_]\\w*)\\s*"));
    const bool valid = expression.isValidUtf16();
    const auto identifierAt = [&expression, valid](int at) {
        return CDecl::matchAt(identifier, expression, at, valid);
    };
    QRegularExpressionMatch m = identifierAt(0);
    if (!m.hasMatch())
        return false;
    *name = m.captured(1);
    // The pattern takes in the blanks on both sides of the name, so this position is already past
    // them and must be the end, a '[' or a '.'.
    int at = m.capturedEnd();
    while (at < expression.size()) {
        if (expression.at(at) == '[') {
            // The first ']' closes the selector, so brackets don't nest: "a[b[1]]" gives "[b[1]"
            // and is then refused at the second ']'.
            const int close = expression.indexOf(']', at);
            if (close < 0)
                return false;
            selectors->append(expression.mid(at, close + 1 - at));
            at = close + 1;
            while (at < expression.size() && expression.at(at).isSpace())
                ++at;
        } else if (expression.at(at) == '.') {
            m = identifierAt(at + 1);
            if (!m.hasMatch())
                return false;
            selectors->append(m.captured(1));
            at = m.capturedEnd();
        } else {
            // On false the name and some selectors may already be filled in; the callers here drop
            // them.
            return false;
        }
    }
    return true;
}

// A member path as the evaluators take it ("ports[1]", "mode") as selectors.
QStringList pathSelectors(const QStringList& path)
{
    QStringList selectors;
    for (const QString& piece : path) {
        if (piece.isEmpty())
            break;   // an empty selector selects every member
        QString name;
        QStringList more;
        // A piece that doesn't begin with a name, such as "[2]", is passed on whole and serves as
        // an index selector; "ports[1]" becomes "ports" and "[1]".
        if (!splitExpression(piece, &name, &more))
            selectors.append(piece);
        else
            selectors << name << more;
    }
    return selectors;
}

} // namespace

// Uses up one selector per call and calls itself with the rest, moving the address along; once
// none is left, arrays and structures are opened down to their single values, one record each. For
// "pts[2].x" the calls see the array, then the structure, then the member. A selector that doesn't
// fit the type prints a message and gives no records.
QVector<VariableRecord> KTProject::expandVariable(const QString& address, const QString& displayName,
                                                  const TypeNode& node, QStringList selectors,
                                                  const QString& file, const QString& function,
                                                  const QString& expression)
{
    QVector<VariableRecord> records;
    if (node.kind == Unresolved) {
        host->printError((displayName.isEmpty() ? expression : displayName) + " not defined");
        return records;
    }
    // An empty next means that everything from here down is wanted. The list is this call's own
    // copy, so taking from it leaves the caller's list whole.
    const QString next = selectors.isEmpty() ? QString() : selectors.takeFirst();
    // Arrays must be tested before the kinds: an array of structures has the kind of its element,
    // and would otherwise be opened as a single structure.
    if (isArrayNode(node)) {
        const TypeNode element = elementOf(node);
        const int elementSize = element.size;
        if (next.startsWith('[')) {
            qint64 index = -1;
            // Lets an index be written with the project's macros, as in "pts[N]". The values come
            // from the record in use, whereas storeOffset() asks the one being read.
            const auto lookup = [this](const QString& macro, QString* value) {
                if (!isDefined(macro))
                    return false;
                *value = defineValue(macro);
                return true;
            };
            if (!CDecl::evalConstant(next.mid(1, next.size() - 2), lookup, &index) || index < 0
                || index >= node.count) {
                host->printError(expression + ": index " + next.mid(1, next.size() - 2).trimmed()
                                 + " is out of range 0 to " + QString::number(node.count - 1));
                return records;
            }
            // hexAdd() is given its second number in hex digits: index 3 of 12-byte elements is 36
            // bytes, passed as "24".
            const QString at = hexAdd(address, QString::number(index * elementSize, 16));
            return expandVariable(at, displayName + "[" + QString::number(index) + "]", element, selectors, file,
                                  function, expression);
        }
        if (!next.isEmpty()) {
            host->printError(expression + ": " + displayName + " is an array, not a structure");
            return records;
        }
        // Each element is opened in full before the next, so an array of arrays comes out row by
        // row: a [2][3] of two-byte values lies at offsets 0, 2, 4, 6, 8 and a.
        QString at = address;
        for (int i = 0; i < node.count; ++i) {
            records += expandVariable(at, displayName + "[" + QString::number(i) + "]", element, QStringList(),
                                      file, function, expression);
            at = hexAdd(at, QString::number(elementSize, 16));
        }
        return records;
    }
    if (node.kind == Struct || node.kind == Union) {
        if (next.startsWith('[')) {
            host->printError(expression + ": " + displayName + " is not an array");
            return records;
        }
        if (!next.isEmpty()) {
            int offset = 0;
            TypeNode member;
            if (!CDecl::findMember(node, next, &offset, &member)) {
                host->printError(expression + ": " + (displayName.isEmpty() ? QString("structure") : displayName)
                                 + " has no member " + next);
                return records;
            }
            return expandVariable(hexAdd(address, QString::number(offset, 16)), memberName(displayName, next), member,
                                  selectors, file, function, expression);
        }
        for (int i = 0; i < node.names.size(); ++i) {
            // An unnamed struct or union member shows its members as the outer one's.
            const QString& name = node.names.at(i);
            const QString at = hexAdd(address, QString::number(node.offsets.value(i, 0), 16));
            const QVector<VariableRecord> member =
                expandVariable(at, name.isEmpty() ? displayName : memberName(displayName, name), node.members.at(i),
                               selectors, file, function, expression);
            records += member;
            // An unresolved member has just printed its own message. The listing stops there, and
            // the records of the members before it are still returned.
            if (member.isEmpty() && node.members.at(i).kind == Unresolved)
                break;
        }
        return records;
    }
    if (!next.isEmpty()) {
        host->printError(expression + ": " + displayName
                         + (next.startsWith('[') ? " is not an array" : " is not a structure"));
        return records;
    }
    quint64 mask = 0;
    int shift = 0;
    typeMask(node, &mask, &shift);
    records.append(VariableRecord(address, displayName, file, function, node.kind, mask, shift));
    // The constructor doesn't take the sign, yet VariableRecord::number() needs it to tell a
    // negative value from a large one.
    records.last().isSigned = node.isSigned;
    return records;
}

namespace {
// A store through a computed index ("e.z[k] = v"): the bytes of its path's
// constant offsets that the compiler moves into the index it computes, the
// rest staying in the store's displacement. The constants join the index
// from the last selector of the path back to the variable; a sum of them
// that is a multiple of an element size of a power of two, and not below
// it, is folded in: "k * 4 + 8" becomes "(k + 2) * 4".
qint64 foldedIntoIndex(const QVector<qint64>& steps, int computedAt, qint64 elementSize)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. For
    // other sizes nothing is folded.
    const bool powerOfTwo = elementSize >= 2 && (elementSize & (elementSize - 1)) == 0;
    if (!powerOfTwo)
        return 0;
    qint64 folded = 0;
    qint64 pending = 0;
    const auto join = [&](qint64 bytes) {
        // Bytes that don't yet make a multiple wait for the next constant: with elements of 4, a 2
        // stays pending until a 6 joins it, and then all 8 are folded. What is still pending at
        // the end isn't returned, so it stays in the displacement.
        pending += bytes;
        if (pending >= elementSize && pending % elementSize == 0) {
            folded += pending;
            pending = 0;
        }
    };
    qint64 after = 0;   // the constants after the index, one constant when it joins
    for (int i = computedAt + 1; i < steps.size(); ++i)
        after += steps.at(i);
    join(after);
    for (int i = computedAt - 1; i >= 0; --i)
        join(steps.at(i));
    return folded;
}
} // namespace

// Gives the constant byte offset of a path from the start of its variable, or -1 when the path
// can't be followed. The name is looked up in exactly this file and function of the record being
// read, without the widening that findVariable() does. A computed index sets indexed, which may
// already be true when a later selector leads to -1.
int KTProject::storeOffset(const QString& file, const QString& function, const QString& path, bool* indexed,
                           bool* aggregate) const
{
    *indexed = *aggregate = false;
    QString name;
    QStringList selectors;
    if (!splitExpression(path, &name, &selectors))
        return -1;
    TypeNode node = reading.declarations.value(file).value(function).value(name);
    qint64 offset = 0;
    // What the compiler adds to an index it computes: each member's offset
    // in eight-byte steps and each constant index's bytes, in the order of
    // the path; the index's element size at a computed index (0 before it).
    QVector<qint64> steps;
    int computedAt = -1;
    qint64 elementSize = 0;
    for (const QString& selector : selectors) {
        if (node.kind == Unresolved)
            return -1;
        if (selector.startsWith('[')) {
            if (!isArrayNode(node))
                return -1;
            const TypeNode element = elementOf(node);
            qint64 index = 0;
            const auto lookup = [this](const QString& macro, QString* value) {
                if (!isDefinedIn(reading, macro))
                    return false;
                *value = defineValueIn(reading, macro);
                return true;
            };
            // An index that is no constant isn't an error here, as it is in expandVariable(): it
            // counts as computed at run time and adds nothing to the offset.
            if (CDecl::evalConstant(selector.mid(1, selector.size() - 2), lookup, &index)) {
                if (index < 0 || index >= node.count)
                    return -1;
                offset += index * element.size;
                steps.append(index * element.size);
            } else {
                computedAt = *indexed ? -2 : steps.size();   // -2: more than one
                elementSize = element.size;
                *indexed = true;
                // The zero keeps one step per selector, so that computedAt is the position of the
                // index in steps.
                steps.append(0);
            }
            node = element;
            continue;
        }
        // A member can't be taken from an array that has not been indexed first.
        if (isArrayNode(node) || (node.kind != Struct && node.kind != Union))
            return -1;
        int at = 0;
        TypeNode member;
        if (!CDecl::findMember(node, selector, &at, &member))
            return -1;
        offset += at;
        // The offset keeps the exact bytes, the step only the whole eights: a member at 12 adds 12
        // to the offset and 8 to the steps.
        steps.append(at & ~qint64(7));
        node = member;
    }
    if (node.kind == Unresolved || node.kind == BitField || offset > 0x7fffffff)
        return -1;
    // For "e.z[k]" with z at 12 and four-byte elements the steps are 8 and 0; the 8 is folded into
    // the index and 4 is returned. With two computed indexes computedAt is -2 and nothing is
    // folded.
    if (computedAt >= 0)
        offset -= foldedIntoIndex(steps, computedAt, elementSize);
    *aggregate = (node.kind == Struct || node.kind == Union) && !isArrayNode(node);
    return int(offset);
}

namespace {
// A name the program has, only not in the scopes seen from the halt: a local
// of another function or block, or a static of another source.
bool declaredElsewhere(const DebugTables& tables, const QString& name)
{
    // Only decides which message findVariable() prints. A key is compared both as it stands and
    // through staticBaseName(), so that a static also matches by its base name.
    for (const auto& functions : tables.variables) {
        for (const auto& names : functions) {
            for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
                if (it.key() == name || staticBaseName(it.key()) == name)
                    return true;
            }
        }
    }
    for (const auto& functions : tables.scopedLocals) {
        for (const auto& locals : functions) {
            for (const ScopedLocal& local : locals) {
                if (local.name == name)
                    return true;
            }
        }
    }
    return false;
}
} // namespace

// Looks for the name in the function, then in the file, then globally, by clearing first function
// and then file. The cleared values are handed on, because VariableRecord derives its scope from
// which of them are empty.
QVector<VariableRecord> KTProject::findVariable(QString file, QString function, const QString& expression)
{
    // This has to come before the lookups below, which use the record.
    if (AfterRead::recordAwaitsRead(this))
        awaitRead();
    QString name;
    QStringList selectors;
    if (!splitExpression(expression, &name, &selectors)) {
        host->printError("Could not find variable " + expression + " address");
        return QVector<VariableRecord>();
    }
    QString address = variableRecords(file, function, name);
    if (address.isEmpty()) {
        function.clear();
        address = variableRecords(file, function, name);
    }
    if (address.isEmpty()) {
        file.clear();
        address = variableRecords(file, function, name);
    }
    if (address.isEmpty()) {
        if (declaredElsewhere(inUse, name))
            host->printError(name + " is not visible here: it is declared in another function, block or source file");
        else
            host->printError("Could not find variable " + expression + " address");
        return QVector<VariableRecord>();
    }
    const TypeNode node = declaredTypeAt(file, function, name, haltLine);
    if (node.kind == Unresolved) {
        host->printError(expression + " not defined");
        return QVector<VariableRecord>();
    }
    return expandVariable(address, name, node, selectors, file, function, expression);
}

// Starts with no display name, so the records are named by the path alone, as in "ports[1]". The
// joined path serves only for messages.
QVector<VariableRecord> KTProject::evalVariable(const QString& address, QStringList memberPath, const TypeNode& node,
                                                const QString& file, const QString& function)
{
    return expandVariable(address, QString(), node, pathSelectors(memberPath), file, function,
                          memberPath.join('.'));
}

// Needs nothing of its own, as expandVariable() handles structures and unions in the same branch.
QVector<VariableRecord> KTProject::evalUnion(const QString& address, QStringList memberPath, const TypeNode& node,
                                             const QString& file, const QString& function)
{
    return evalVariable(address, memberPath, node, file, function);
}

// A negative index adds no selector and so gives the whole array; one that is too large is refused
// by expandVariable().
QVector<VariableRecord> KTProject::evalArray(const QString& address, const QString& arrayName, const TypeNode& node,
                                             int index, const QString& file, const QString& function)
{
    QStringList selectors;
    if (index >= 0)
        selectors.append("[" + QString::number(index) + "]");
    return expandVariable(address, arrayName, node, selectors, file, function, arrayName);
}
