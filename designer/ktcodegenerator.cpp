// Generate Code: the configuration sources of the blocks in use, main.c and
// the regeneration of design files.

#include "ktcodegenerator.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegExp>
#include <QSet>
#include <QTextStream>
#include <functional>
#include <memory>

#include "filebackup.h"
#include "ktblock.h"
#include "ktdesign.h"
#include "ktproject.h"
#include "projecthost.h"
#include "projecttext.h"
#include "prompts.h"
#include "tarvik.h"
#include "userfiles.h"

namespace {

QString quotedInclude(const QString& name)
{
    return "#include \"" + name + "\"\n";
}

void cannotWrite(const QString& name, const QString& error)
{
    Prompts::warning(nullptr, QObject::tr("Application"),
                     QObject::tr("Cannot write file %1:\n%2.").arg(name, error));
}

// The text with the given line left out of the comparison.
QStringList comparable(const QString& text, int dateLine)
{
    // Emptying the line on both sides keeps the line count in the comparison. An index of -1
    // leaves every line in.
    QStringList lines = text.split('\n');
    if (dateLine >= 0 && dateLine < lines.size())
        lines[dateLine].clear();
    return lines;
}

} // namespace

// Works in three passes over all files: compare and check, back up, write. Files whose text is
// unchanged are skipped in the later passes, and true is returned even when nothing had to be
// written. A failure in the first two passes writes none of the files; one in the last pass leaves
// those before it written.
bool KTCodeGenerator::writeFiles(const QVector<GeneratedFile>& files, KTProject* project)
{
    const QString folder = project ? project->getPath() : QString();
    auto shown = [](const GeneratedFile& f) { return f.shownName.isEmpty() ? f.path : f.shownName; };
    // Every place is checked before anything is written: no file through a
    // link out of the project, none into a pipe or a device.
    QVector<bool> changed;
    for (const GeneratedFile& f : files) {
        QByteArray old;
        const bool exists = UserFiles::read(f.path, &old);
        // A file that cannot be read counts as changed and so goes through the write checks.
        changed << (!exists || comparable(QString::fromUtf8(old), f.dateLine) != comparable(f.text, f.dateLine));
        const QString problem = changed.last() ? UserFiles::prepareWrite(folder, f.path) : QString();
        if (!problem.isEmpty()) {
            cannotWrite(shown(f), problem);
            return false;
        }
    }
    // The versions they replace are kept first; a backup that cannot be
    // made writes nothing.
    for (int i = 0; i < files.size(); ++i) {
        QString problem;
        if (changed.at(i) && !FileBackup::keep(files.at(i).path, FileBackup::Writer::Generator, true, &problem)) {
            cannotWrite(shown(files.at(i)), "nothing is generated: " + problem);
            return false;
        }
    }
    for (int i = 0; i < files.size(); ++i) {
        if (!changed.at(i))
            continue;
        const QString& path = files.at(i).path;
        QString problem;
        if (!UserFiles::write(folder, path, files.at(i).text.toUtf8(), &problem)) {
            cannotWrite(shown(files.at(i)), problem);
            return false;
        }
        // An open editor of the file shows the new text.
        if (project && project->getHost())
            project->getHost()->fileRewritten(path);
    }
    return true;
}

// generateCode takes generated names out of both cSources and cSourceEntries, so the entry has to
// be put back here as well.
void KTCodeGenerator::addSource(KTProject* project, const QString& name)
{
    project->addCSource(name);
    if (!project->cSourceEntries.contains(name))
        project->cSourceEntries.append(name);
}

void KTCodeGenerator::addHeader(KTProject* project, const QString& name)
{
    project->addHeader(name);
    if (!project->headerEntries.contains(name))
        project->headerEntries.append(name);
}

// Writes the pair for the selected function only: for a block ADC these are ADCconf.h with the
// guard ADCCONF_H and ADCconf.c with the function configADC, which main.c calls after sys_init.
// mainSourceText and generateCode build the same names, so change them together.
void KTBlock::writeConf(KTProject* project)
{
    if (!used && !required)
        return;
    const QString n = getName();
    // The library is added before the body is looked at: a block without configuration calls still
    // gets it.
    if (library)
        project->addLibrary(n);
    const QList<BodyCallRecord> calls = bodies.value(selectedFunction);
    if (calls.isEmpty())
        return;

    const QString headerName = n + "conf.h";
    const QString sourceName = n + "conf.c";
    QString header = "#ifndef " + n + "CONF_H\n#define " + n + "CONF_H\n" + quotedInclude(n + ".h");
    for (const HelpFunctionRecord& help : helpFunctions.value(selectedFunction))
        header += quotedInclude(help.block->getName() + ".h");
    header += "\nvoid config" + n + "(void);\n#endif\n";

    QString source = quotedInclude(headerName) + "\nvoid config" + n + "(void)\n{\n";
    for (const BodyCallRecord& call : calls) {
        // A call without all its values cannot be written; say which one.
        if (!call.isComplete()) {
            QStringList missing;
            // A values list shorter than arguments, or an invalid value in it, makes the argument
            // count as missing.
            for (int k = 0; k < call.arguments.size(); ++k)
                if (k >= call.values.size() || !call.values.at(k).isValid())
                    missing << call.arguments.at(k);
            Prompts::information(nullptr, "Function parameter missing",
                                 n + ": " + call.function + " (" + missing.join(", ") + ")");
            // This call alone is dropped; the function is still written with the complete ones.
            continue;
        }
        QStringList values;
        for (const QVariant& v : call.values)
            values << v.toString();
        source += "\t" + call.function + "(" + values.join(", ") + ");\n";
    }
    source += "}\n";

    const QString folder = project->getPath() + "/";
    // Both files go in one call, so the check and backup of the second come before the first is
    // written. On failure neither name is added, as the project would otherwise list a file that
    // may not exist.
    if (!KTCodeGenerator::writeFiles({{folder + headerName, header, QString(), -1},
                                      {folder + sourceName, source, QString(), -1}},
                                     project))
        return;
    KTCodeGenerator::addHeader(project, headerName);
    KTCodeGenerator::addSource(project, sourceName);
}

void KTChipView::generateCode()
{
    Tarvik* window = design ? design->getMainWindow() : nullptr;
    generateCode(window ? window->getProject() : nullptr);
}

// Rebuilds the generated part of the project in a fixed order: take up the pane's edits, remove
// old generated names, let each block write its files and add its names again, write main.c, then
// show the new text. The checks that can stop the run come before the lists are cleaned.
void KTChipView::generateCode(KTProject* project)
{
    if (!project) {
        Prompts::information(this, "Generate Code", "No project is open: open or create a project first.");
        return;
    }
    // Edits of the user's own in the Project pane are taken up first, so that
    // the text shown afterwards holds them beside the generated lists; saving
    // them stays the user's choice.
    const bool paneEdited = project->projectEditor && project->projectEditor->document()->isModified();
    if (paneEdited) {
        if (!readProjectText(project, project->projectEditor->toPlainText())) {
            Prompts::information(this, "Generate Code",
                                 "The project text has an error: correct it in the Project pane, then "
                                 "Generate Code again.");
            return;
        }
        if (!project->awaitRead())
            return;
    }
    // The generated names of every block leave the lists; the user's own
    // sources, headers, include paths, libraries and DEBUG entries stay.
    for (const KTBlock* block : blocks) {
        const QString n = block->getName();
        for (QVector<QString>* list : {&project->cSources, &project->cSourceEntries})
            list->removeAll(n + "conf.c");
        for (QVector<QString>* list : {&project->headers, &project->headerEntries})
            list->removeAll(n + "conf.h");
        if (block->hasLibrary())
            project->libraries.removeAll(n);
        project->forgetDefines(n + "conf.h");
        project->forgetDefines(n + "conf.c");
    }
    project->resetDebugTables();
    for (KTBlock* block : blocks)
        if (block->isUsed() || block->isRequired())
            block->writeConf(project);
    project->addLibrary("CORE");
    // main.c calls sys_init and setMAC of the interrupt module, which the
    // build brings by itself only for T4.
    if (project->getTechIndex() != TechT4 && !project->modules.contains("interrupt"))
        project->modules.append("interrupt");
    project->addSystemSource("interrupt");
    KTCodeGenerator().writeMainSource(project, this);
    project->showText();
    // The project file holds what the next build uses: the lists changed
    // here are saved with it, and no build asks to save a file the user
    // did not edit.
    if (!paneEdited)
        project->save(false);
}

// A depth-first walk: the blocks a block needs are visited before it is appended. If the first
// block on the chip is UART and its function includes one of SYSTEM, the result is SYSTEM, UART.
QVector<const KTBlock*> KTCodeGenerator::configOrder(const QVector<KTBlock*>& blocks)
{
    // The blocks with configuration code in chip order, except that a block
    // comes after the blocks whose functions its choice includes.
    QVector<const KTBlock*> ordered;
    QSet<const KTBlock*> visited;
    std::function<void(const KTBlock*)> visit = [&](const KTBlock* b) {
        if (!b || visited.contains(b) || !blocks.contains(const_cast<KTBlock*>(b)))
            return;
        // Marked before the recursion, so blocks that need each other end the walk instead of
        // repeating it for ever.
        visited.insert(b);
        for (const HelpFunctionRecord& help : b->getHelpFunctions(b->getSelectedFunction()))
            visit(help.block);
        // The test comes after the visits: a block without configuration code still brings in the
        // blocks it needs.
        if (b->needsConfig())
            ordered.append(b);
    };
    for (const KTBlock* b : blocks)
        visit(b);
    return ordered;
}

// Builds the text from its arguments alone, without touching a file; the time comes in as when.
// STANDALONE gets neither the command handling nor the communication notes, MASTER gets the notes,
// SLAVE both.
QString KTCodeGenerator::mainSourceText(const QString& target, ProcessorMode mode, const QVector<KTBlock*>& blocks,
                                        const QDateTime& when)
{
    const bool slave = mode == SLAVE;
    const bool linked = mode == SLAVE || mode == MASTER;
    const QVector<const KTBlock*> configured = configOrder(blocks);
    QStringList l;
    // The date must stay the fourth line: writeMainSource gives index 3 as the line to ignore.
    l << "//#################################################"
      << "// " + target
      << "// author: "
      << "// " + when.toString(Qt::TextDate)
      << "//#################################################"
      << "#include \"str.h\""
      << "#include \"mcu.h\"";
    for (const KTBlock* b : configured)
        l << "#include \"" + b->getName() + "conf.h\"";
    l << ""
      << "// define user interrupt function here"
      << "// it is used to handle the interrupt by the user"
      << "void user_interrupt(void)"
      << "{"
      << "}"
      << ""
      << "int main(void)"
      << "{"
      << ""
      << "\t// define your variables here";
    if (slave)
        l << "\tchar send_mcu_id; //the id of the mcu sending the command to this one"
          << "\tchar cmd[DATA_SIZE]; //the command vector to store the command send by send_mcu_id, DATA_SIZE is 256";
    l << ""
      << "\t// end define"
      << ""
      << "\t//initialize and config system"
      << "\tsys_init();";
    // Same order as the includes, so a block is configured after those it needs. The calls follow
    // sys_init in the text.
    for (const KTBlock* b : configured)
        l << "\tconfig" + b->getName() + "();";
    l << "\t//end of config"
      << ""
      << "\t//infinite loop to keep the system running"
      << "\tfor (;;) {";
    // Opens two braces, the if on CommRecv and the inner block, that the slave text near the end
    // closes; change both together.
    if (slave)
        l << "\t\t/***************************************************************"
          << "\t\t * This system is a slave."
          << "\t\t * It always listen to the uart to get command from master,"
          << "\t\t * then it will process the command received"
          << "\t\t * the following line receives the cmd"
          << "\t\t * send_mcu_id is the id of the mcu where the command is from,"
          << "\t\t * cmd is the body of the command"
          << "\t\t **************************************************************/"
          << "\t\tif (CommRecv(&send_mcu_id, cmd)) {"
          << ""
          << "\t\t\t/***************************************************************"
          << "\t\t\t * process command to set the slave id"
          << "\t\t\t ***************************************************************/"
          << "\t\t\tif (cmd[0] == 'S' && cmd[1] == 'S') "
          << "\t\t\t\tsetMAC(cmd[2]);"
          << "\t\t\t{";
    if (linked)
        l << ""
          << "\t\t\t\t/***************************************************************"
          << "\t\t\t\t * for communication between this mcu and other mcu"
          << "\t\t\t\t * use void CommSend(char receive_mcu_id, char cmd[]) "
          << "\t\t\t\t *\tto send command cmd to mcu with id of receive_mcu_id"
          << "\t\t\t * use int CommRecv(char & send_mcu_id, char cmd[]) "
          << "\t\t\t\t *\tto receive command cmd, "
          << "\t\t\t\t *\tsend_mcu_id will store the id of the mcu where the commande is from"
          << "\t\t\t\t **************************************************************/"
          << "";
    // Comments follow chip order rather than configuration order, and stand for used blocks only:
    // one that is merely required adds none.
    for (const KTBlock* b : blocks) {
        const QStringList comments = b->getComments(b->getSelectedFunction());
        if (!b->isUsed() || comments.isEmpty())
            continue;
        l << "" << "\t\t\t\t/***************************************************************";
        for (const QString& c : comments)
            l << "\t\t\t\t * " + c;
        l << "\t\t\t\t **************************************************************/" << "";
    }
    if (slave)
        l << "\t\t\t} //end of non slave id setting command"
          << "\t\t} //end of one command receive process";
    // main returns int: the loop never ends, but the function still returns a value.
    l << "\t} //end of the infinite loop to keep the system running"
      << "\t return 0;"
      << "}";
    return l.join('\n') + '\n';
}

void KTCodeGenerator::writeMainSource(KTProject* project, KTChipView* view)
{
    const QString text = mainSourceText(project->getTarget(), view->processorMode(), view->getBlocks(),
                                        QDateTime::currentDateTime());
    // With index 3 left out of the comparison, a run that changes nothing but the date leaves
    // main.c alone and makes no backup.
    GeneratedFile main{project->getPath() + "/main.c", text, "main.c", 3};
    if (!writeFiles({main}, project))
        return;
    addSource(project, "main.c");
}

// Translates a design file line by line: door.tvd becomes door.c and door.h, main.tvd becomes
// main.c alone. Lines with :: become calls of a block's function, FUNC lines become function heads
// with a prototype, and the rest is copied with new indentation. Includes and configuration are
// gathered meanwhile and joined to the body at the end.
void KTCodeGenerator::regenerateSources(const QString& designFile, KTProject* project, KTChipView* view)
{
    QString base = designFile;
    base.remove(QRegExp(".tvd$"));
    const bool isMain = base == "main";
    const QString cName = base + ".c";
    const QString hName = base + ".h";

    QByteArray designBytes;
    QString problem;
    if (!UserFiles::read(designFile, &designBytes, &problem, UserFiles::defaultReadLimit, UserFiles::Say::Quiet)) {
        Prompts::warning(nullptr, QObject::tr("Application"),
                         QObject::tr("Cannot read file %1:\n%2.").arg(designFile, problem));
        return;
    }
    QString designText = QString::fromUtf8(designBytes).replace("\r\n", "\n");
    QString includes = quotedInclude("str.h");
    QString header;
    QString body;
    QString config;
    QString indent;
    // 64 characters are 32 levels of two: the 33rd open brace is counted in deeper instead, and
    // the first closing brace takes it back before the indent shrinks.
    const int MaxIndent = 64;
    const qint64 MaxConfigText = 1 << 24;
    int deeper = 0;   // open braces beyond the deepest indent
    const QRegExp funcHead("FUNC\\s+");
    QTextStream stream(&designText, QIODevice::ReadOnly);
    // Each block is included and configured once, after the blocks whose
    // functions it needs (SYSTEM's clocks before the rates that use them).
    QStringList included;
    auto include = [&](const QString& name) {
        if (!included.contains(name)) {
            included << name;
            includes += quotedInclude(name);
        }
    };
    QSet<QPair<const KTBlock*, QString>> seen;
    std::function<void(const KTBlock*, const QString&)> addConfig = [&](const KTBlock* block,
                                                                        const QString& function) {
        if (!block || seen.contains({block, function}))
            return;
        // Marked first, so functions that need each other do not recurse without end. The pair is
        // the key, because each function of a block has help functions of its own.
        seen.insert({block, function});
        for (const HelpFunctionRecord& help : block->getHelpFunctions(function))
            addConfig(help.block, help.function);
        include(block->getName() + ".h");
        // A function without body calls needs the block's header but no configuration.
        if (block->getBody(function).isEmpty())
            return;
        include(block->getName() + "conf.h");
        if (config.isEmpty())
            config = "/*****Configure Peripheral Modules*****/\n";
        config += indent + "config" + block->getName() + "();\n";
    };
    while (!stream.atEnd()) {
        QString line = stream.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // A closing brace steps out before its line is written, an opening one steps in after, so
        // "} else {" stands level with both. A line counts once for each kind of brace, however
        // many it holds.
        if (line.contains('}') && deeper > 0)
            --deeper;
        else if (line.contains('}'))
            indent.chop(2);
        if (line.contains("::")) {
            const QStringList words = line.split(QRegExp("\\s+"));
            QString d;
            int k = 0;
            // For "v = ADC::READ ch 2;" the loop collects "v = " into d and stops at ADC::READ.
            // Block ADC and function READ are looked up, and ch and 2 become the arguments: "v =
            // name(ch, 2);", where name is the block's call name for READ. Arguments are therefore
            // separated by blanks in the design file.
            for (; k < words.size(); ++k) {
                const QString word = QString(words.at(k)).remove(';');
                if (word.contains("::"))
                    break;
                d += word + ' ';
            }
            const QString call = QString(words.value(k)).remove(';');
            const QString blockName = call.section("::", 0, 0);
            const QString function = call.section("::", 1);
            const KTBlock* block = view->getBlockByName(blockName);
            if (!block) {
                // An unknown block is reported; the line is kept as written.
                Prompts::information(nullptr, "chip info undefined block ", line);
                body += indent + line + '\n';
            } else {
                addConfig(block, function);
                QStringList arguments;
                for (int a = k + 1; a < words.size(); ++a)
                    arguments << QString(words.at(a)).remove(';');
                d += block->getCallName(function) + "(" + arguments.join(", ") + ");";
                body += indent + d + '\n';
            }
        } else if (funcHead.indexIn(line) >= 0) {
            // "FUNC void blink() {" gives the body line "void blink() {" and the prototype "void
            // blink() ;" for the header. For main no header is written, so no prototype is kept.
            line.remove(funcHead);
            body += '\n' + indent + line + '\n';
            if (!isMain)
                header += QString(line).remove('{') + ";\n";
        } else {
            body += indent + line + '\n';
        }
        // Deeper blocks keep the deepest indent: the text stays in proportion to the file.
        if (line.contains('{') && indent.size() < MaxIndent)
            indent += "  ";
        else if (line.contains('{'))
            ++deeper;
    }
    // Every marker receives the whole configuration block: refuse a product out of proportion.
    if (qint64(body.count("CONFIG")) * config.size() > MaxConfigText) {
        // The product is worked out before the replacement and in 64 bits: 1000 markers and 20000
        // characters make 20000000, above 16777216, so no file is written.
        Prompts::information(nullptr, "Regenerate Code",
                             designFile + ": CONFIG stands too often for its configuration block");
        return;
    }
    // Replaced after the last line is read, because calls below a marker add to the configuration
    // too. With no configuration the markers vanish.
    body.replace("CONFIG", config);

    QVector<GeneratedFile> files{{cName, includes + body, QString(), -1}};
    if (!isMain)
        files.append({hName, header, QString(), -1});
    if (!writeFiles(files, project))
        return;
    // Reached also when the files were already up to date, so the names are added to the project
    // either way.
    project->addCSource(cName);
    if (!isMain)
        project->addHeader(hName);
}
