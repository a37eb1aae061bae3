// The C type model: the base types of the target compiler (mipsel, o32),
// the type table and the declared-type lookup.

#include <QRegularExpression>

#include "ktproject.h"

// Turns a type into the mask and shift for its value, and keeps the table of types by name.
// baseTypes empties the types and macros of reading and enters the built-in names, so it has to
// run before addType and getType build on that table. declaredType works on the other record,
// inUse, and changes nothing there.
void typeMask(const TypeNode& node, quint64* mask, int* shift)
{
    if (node.kind == BitField && node.bitLow >= 0 && node.bitHigh >= node.bitLow && node.bitHigh < 64) {
        // Bits 3 to 5 give width 3, so the mask is 7 << 3 = 0x38 and the shift 3. Width 64 is
        // handled apart because shifting a 64-bit value by 64 is undefined.
        const int width = node.bitHigh - node.bitLow + 1;
        *mask = (width >= 64 ? ~quint64(0) : (quint64(1) << width) - 1) << node.bitLow;
        *shift = node.bitLow;
        return;
    }
    *shift = 0;
    // An array is masked by its element: 20 bytes in 10 elements give 2, hence 0xffff. Sizes other
    // than 1, 2 and 8 get 32 bits.
    switch (node.elementSize()) {
    case 1:
        *mask = 0xffu;
        break;
    case 2:
        *mask = 0xffffu;
        break;
    case 8:
        *mask = ~quint64(0);
        break;
    default:
        *mask = 0xffffffffu;
        break;
    }
}

QString staticBaseName(const QString& name)
{
    static const QRegularExpression suffix(QStringLiteral("\\.\\d+$"));
    QString base = name;
    return base.remove(suffix);
}

void KTProject::baseTypes()
{
    ReadingScope scope(this);
    reading.types.clear();
    // Macros come from the sources of this parse only.
    reading.defines.clear();
    const struct { const char* names; int kind; int size; } groups[] = {
        {"int|unsigned int|signed int|long|unsigned long|signed long|long int|unsigned long int|"
         "signed long int", Int, 4},
        {"long long|unsigned long long|signed long long", Int, 8},
        {"short|unsigned short|signed short|short int|unsigned short int|signed short int", Short, 2},
        {"char|unsigned char|signed char|_Bool", Char, 1},
        {"*|__builtin_va_list", Pointer, 4},
        {"void", Void, 4},
        {"float", Int, 4},
        {"double|long double", Int, 8},
    };
    TypeNode node;
    node.count = 1;
    for (const auto& group : groups) {
        node.kind = group.kind;
        node.size = group.size;
        node.align = group.size;
        for (const QString& key : QString(group.names).split('|')) {
            node.name = key;
            // Plain char is signed, as the target's compiler makes it (a char of -78 holds -78).
            node.isSigned = (group.kind == Int || group.kind == Short || group.kind == Char) && key != "_Bool"
                            && !key.startsWith("unsigned") && key != "float" && !key.endsWith("double");
            reading.types.insert(key, node);
        }
    }
}

bool KTProject::addType(const QString& typeName, const TypeNode& node)
{
    ReadingScope scope(this);
    // The first entry for a name stays; a placeholder that getType inserted counts as an entry
    // too.
    if (reading.types.contains(typeName))
        return false;
    reading.types.insert(typeName, node);
    return true;
}

TypeNode KTProject::getType(const QString& typeName)
{
    auto it = reading.types.find(typeName);
    if (it == reading.types.end()) {
        TypeNode unknown;
        unknown.count = 0;
        // The unknown name goes into the table as Unresolved, so a lookup can add an entry.
        it = reading.types.insert(typeName, unknown);
    }
    return *it;
}

TypeNode KTProject::declaredType(const QString& file, const QString& function, const QString& variable) const
{
    const auto fileScope = inUse.declarations.constFind(file);
    if (fileScope != inUse.declarations.constEnd()) {
        const auto functionScope = fileScope->constFind(function);
        if (functionScope != fileScope->constEnd()) {
            auto found = functionScope->constFind(variable);
            // A static inside a function is named "calls.0" by the compiler.
            if (found == functionScope->constEnd() && !function.isEmpty())
                found = functionScope->constFind(staticBaseName(variable));
            if (found != functionScope->constEnd())
                return *found;
        }
    }
    TypeNode unknown;
    // Count 1 with kind Unresolved marks a failed lookup here, where getType uses count 0.
    unknown.count = 1;
    return unknown;
}
